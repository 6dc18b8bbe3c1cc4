// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QString>
#include <QStringList>

#include <functional>

namespace store {
class Store;
}

// The files of the notebook database in its folder ($XDG_DATA_HOME/Ambrel.CorvanelleMac):
// "Corvanelles.sqlite" with its "-wal" and "-shm" companions and the media folder
// "Corvanelles.sqlite.files"; "ReplaceDirect/" holds a replacement store placed by a restore,
// "Temp/" the compacted copy made by a defragmentation. Both are swapped in at the next start,
// before anything opens the store.
//
// A swap never deletes a live file before its successor is in place: the live files move into
// "SwapAside/" first, the new ones move in (companions first, the main file last), and only
// then is "SwapAside/" deleted. A failure at any step moves everything back, so the folder
// always holds a usable store. A process killed in the middle leaves "SwapAside/" behind;
// recoverInterruptedSwap() at the next start finishes or undoes the swap by whether the new
// main file made it into place.
class NotebookStoreFiles
{
public:
    // File operations, replaceable so tests can make the Nth one fail.
    struct FileOps
    {
        std::function<bool(const QString &from, const QString &to)> rename;
        std::function<bool(const QString &path)> remove; // a file or a folder with its content
        std::function<bool(const QString &path)> exists;
        static FileOps real();
    };

    explicit NotebookStoreFiles(QString folder, FileOps ops = FileOps::real());

    const QString &folder() const { return m_folder; }
    QString storePath() const;     // <folder>/Corvanelles.sqlite
    QString replaceFolder() const; // <folder>/ReplaceDirect
    QString tempFolder() const;    // <folder>/Temp
    QString asideFolder() const;   // <folder>/SwapAside
    // The names that make up a store in a folder, main file first.
    static QStringList storeFileNames();

    enum class SwapOutcome { NothingToDo, Swapped, Failed };

    // Finishes or undoes a swap a killed process left half done.
    void recoverInterruptedSwap();
    // A replacement in "ReplaceDirect" takes the place of the live store, its media folder
    // included. Live companions the replacement lacks are removed with the old store.
    SwapOutcome applyReplacement();
    // The compacted copy in "Temp" takes the place of the live store (the media folder stays).
    SwapOutcome applyVacuumCopy();

    // The folder exists, or is created; a plain file at its path is an error.
    Result<void> ensureFolder() const;

    // Writes a compacted copy of the live store's saved content into "Temp" (emptied first),
    // through SQLite, never by copying open files.
    Result<void> makeVacuumCopy(const store::Store &live) const;

private:
    // Moves `names` from `fromDir` over the live files; `withMedia` also swaps the media folder.
    SwapOutcome swapIn(const QString &fromDir, const QStringList &names);

    QString m_folder;
    FileOps m_ops;
};
