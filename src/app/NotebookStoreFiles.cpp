// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookStoreFiles.h"

#include "AppLog.h"

#include <model/QlStorePaths.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>
#include <vector>

// Replaces the notebook database's files as a set by renaming them, so that a stopped or failed
// swap can be told apart from a finished one by where the main file lies. A new store is prepared
// in a side folder, by makeVacuumCopy() or from outside, and a later applyReplacement() or
// applyVacuumCopy() hands it to swapIn(). recoverInterruptedSwap() has to run before either of
// them, because swapIn() starts by deleting whatever the aside folder holds. The swap steps go
// through the FileOps functions, while preparing folders uses Qt directly.
NotebookStoreFiles::FileOps NotebookStoreFiles::FileOps::real()
{
    FileOps ops;
    ops.rename = [](const QString &from, const QString &to) { return QDir().rename(from, to); };
    // A link to a folder is removed as a link; without the isSymLink() test the content of the
    // folder it points to would be deleted.
    ops.remove = [](const QString &path) {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            return QDir(path).removeRecursively();
        return QFile::remove(path);
    };
    // QFileInfo::exists() follows links and says false for a dangling one. The second test counts
    // it as present, so it is still moved or removed and does not block a rename.
    ops.exists = [](const QString &path) {
        return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    };
    return ops;
}

NotebookStoreFiles::NotebookStoreFiles(QString folder, FileOps ops)
    : m_folder(std::move(folder))
    , m_ops(std::move(ops))
{}

QString NotebookStoreFiles::storePath() const
{
    return m_folder + QLatin1Char('/') + QlStorePaths::mainStoreFileName();
}

QString NotebookStoreFiles::replaceFolder() const
{
    return m_folder + QStringLiteral("/ReplaceDirect");
}
QString NotebookStoreFiles::tempFolder() const
{
    return m_folder + QStringLiteral("/Temp");
}
QString NotebookStoreFiles::asideFolder() const
{
    return m_folder + QStringLiteral("/SwapAside");
}

// The order is relied on by position: index 0 is the main file, 0 to 2 are the database files and
// 3 is the media folder.
QStringList NotebookStoreFiles::storeFileNames()
{
    const QString main = QlStorePaths::mainStoreFileName();
    return {main, main + QStringLiteral("-wal"), main + QStringLiteral("-shm"),
            main + QStringLiteral(".files")};
}

void NotebookStoreFiles::recoverInterruptedSwap()
{
    const QString aside = asideFolder();
    if (!m_ops.exists(aside))
        return;
    // The main file moves in last: when it is in place the swap was complete and the old files
    // only wait for deletion; otherwise the old store goes back.
    const QString main = QlStorePaths::mainStoreFileName();
    // Killed just after the aside folder was made, the main file is still live and the folder is
    // empty, so dropping it is right too. Killed after the main file went aside, the first test
    // fails and the restore below runs.
    if (m_ops.exists(storePath()) && !m_ops.exists(aside + QLatin1Char('/') + main)) {
        m_ops.remove(aside);
        return;
    }
    bool restored = true;
    for (const QString &name : storeFileNames()) {
        const QString old = aside + QLatin1Char('/') + name;
        if (!m_ops.exists(old))
            continue;
        const QString live = m_folder + QLatin1Char('/') + name;
        // A new file that had already moved in has to go first, since the rename does not replace
        // an existing target.
        if (m_ops.exists(live))
            m_ops.remove(live);
        // The rename stands before the && so that it still runs for the remaining names after one
        // has failed.
        restored = m_ops.rename(old, live) && restored;
    }
    if (restored)
        m_ops.remove(aside);
    else
        qCWarning(lcApp) << "could not restore the store files kept in" << aside;
}

NotebookStoreFiles::SwapOutcome NotebookStoreFiles::swapIn(const QString &fromDir,
                                                           const QStringList &names)
{
    const QString aside = asideFolder();
    // Old files left by an earlier swap are lost here, hence the need to recover first.
    if (m_ops.exists(aside) && !m_ops.remove(aside))
        return SwapOutcome::Failed;
    if (!QDir().mkpath(aside))
        return SwapOutcome::Failed;

    auto live = [this](const QString &name) { return m_folder + QLatin1Char('/') + name; };
    std::vector<QString> movedAside;
    std::vector<QString> movedIn;
    // New files go back to their source first, which frees the live names for the old ones.
    // Reverse order returns the old main file last, so until then its presence aside still marks
    // the swap as unfinished.
    auto undo = [&] {
        for (auto it = movedIn.rbegin(); it != movedIn.rend(); ++it)
            m_ops.rename(live(*it), fromDir + QLatin1Char('/') + *it);
        for (auto it = movedAside.rbegin(); it != movedAside.rend(); ++it)
            m_ops.rename(aside + QLatin1Char('/') + *it, live(*it));
        m_ops.remove(aside);
        return SwapOutcome::Failed;
    };

    // Every live file of the set goes aside (the media folder only when it is replaced).
    QStringList set = storeFileNames().mid(0, 3);
    if (names.contains(storeFileNames().at(3)))
        set << storeFileNames().at(3);
    // Companions go aside even when the new store has none: SQLite finds a "-wal" by the main
    // file's name and would pair the old one with the new database.
    for (const QString &name : set) {
        if (!m_ops.exists(live(name)))
            continue;
        if (!m_ops.rename(live(name), aside + QLatin1Char('/') + name)) {
            qCWarning(lcApp) << "store swap: cannot move aside" << live(name);
            return undo();
        }
        movedAside.push_back(name);
    }
    // The new files move in, the main file last.
    QStringList order = names;
    // {main, -wal, -shm} becomes {-wal, -shm, main}. The main file's arrival is the sign of
    // completion that recoverInterruptedSwap() looks for, so nothing may move in after it.
    order.removeAll(storeFileNames().at(0));
    order << storeFileNames().at(0);
    for (const QString &name : order) {
        const QString from = fromDir + QLatin1Char('/') + name;
        // A missing companion is normal, as SQLite usually deletes both when the last connection
        // closes.
        if (!m_ops.exists(from))
            continue;
        if (!m_ops.rename(from, live(name))) {
            qCWarning(lcApp) << "store swap: cannot move in" << from;
            return undo();
        }
        movedIn.push_back(name);
    }
    // Only now the old files go.
    if (!m_ops.remove(aside))
        qCWarning(lcApp) << "store swap: old files left in" << aside;
    return SwapOutcome::Swapped;
}

NotebookStoreFiles::SwapOutcome NotebookStoreFiles::applyReplacement()
{
    const QString main = QlStorePaths::mainStoreFileName();
    // The main file alone decides; companions or media without it are left where they are.
    if (!m_ops.exists(replaceFolder() + QLatin1Char('/') + main))
        return SwapOutcome::NothingToDo;
    return swapIn(replaceFolder(), storeFileNames());
}

NotebookStoreFiles::SwapOutcome NotebookStoreFiles::applyVacuumCopy()
{
    const QString main = QlStorePaths::mainStoreFileName();
    if (!m_ops.exists(tempFolder() + QLatin1Char('/') + main))
        return SwapOutcome::NothingToDo;
    // Leaving out the fourth name keeps swapIn() from setting the live media folder aside.
    return swapIn(tempFolder(), storeFileNames().mid(0, 3));
}

Result<void> NotebookStoreFiles::ensureFolder() const
{
    const QFileInfo info(m_folder);
    if (info.exists() && !info.isDir())
        return Error(
            QStringLiteral("Expected a folder to store application data, found a file (%1).")
                .arg(m_folder));
    if (!info.exists() && !QDir().mkpath(m_folder))
        return Error(
            QStringLiteral("There was an error creating or loading the application's saved data."));
    return {};
}

Result<void> NotebookStoreFiles::makeVacuumCopy(const store::Store &live) const
{
    const QString temp = tempFolder();
    if (QFileInfo::exists(temp) && !QDir(temp).removeRecursively())
        return Error(QStringLiteral("cannot empty %1").arg(temp));
    if (!QDir().mkpath(temp))
        return Error(QStringLiteral("cannot create %1").arg(temp));
    // The copy must bear the main file's name, because applyVacuumCopy() looks for exactly that in
    // the folder.
    return live.copyTo(temp + QLatin1Char('/') + QlStorePaths::mainStoreFileName());
}
