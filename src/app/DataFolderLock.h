// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <thread>

class QLockFile;

// One process at a time opens a user's notebooks. The session bus keeps one program per
// session, but a start that finds no bus, one whose running program does not answer in time,
// or a second login of the same user would otherwise run beside it on the same store, each
// with its own picture of the notes, each saving over what the other changed.
//
// The lock is a file beside the support folder, not inside it: backups copy that folder.
// A lock left by a process that has ended is taken over.
class DataFolderLock final
{
public:
    enum class Outcome {
        Held,       // this process holds it until release() or the end of the object
        Busy,       // another process that is still running holds it
        Unlockable, // no lock can be made there (a folder nobody may write)
    };

    DataFolderLock();
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    static QString pathFor(const QString &supportFolder);

    // Starts taking the lock on a thread of its own, without waiting for another holder: the
    // lock file's disk sync then runs beside what the start does before it needs the folder.
    // acquire() takes the attempt's answer. Nothing here touches the folder but the lock.
    void startAcquiring(const QString &supportFolder);
    // Waits up to waitMs for another holder to let go.
    Outcome acquire(const QString &supportFolder, int waitMs);
    void release();
    // After Busy: the machine of the holder when it is another one (a home folder shared
    // between machines), else empty. Whether such a holder still runs cannot be told from
    // here, so its lock stays until it ends or the user removes the file.
    QString otherHost() const { return m_otherHost; }

private:
    // Ends a started attempt; true when it took the lock for `path` (it is then held).
    bool finishAttempt(const QString &path);

    std::unique_ptr<QLockFile> m_lock;
    QString m_otherHost;
    std::thread m_attempt;
    QString m_attemptPath;
    // Written by the attempt's thread only, until it is joined.
    std::unique_ptr<QLockFile> m_attempted;
};
