// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DataFolderLock.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QLockFile>

#include <system_error>

namespace {

std::unique_ptr<QLockFile> lockFileAt(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    auto lock = std::make_unique<QLockFile>(path);
    // The lock is held for the whole run: only a holder that is gone makes it stale, never
    // its age.
    lock->setStaleLockTime(0);
    return lock;
}

} // namespace

DataFolderLock::DataFolderLock() = default;

DataFolderLock::~DataFolderLock()
{
    // A start that handed its arguments over lets go of what the attempt took.
    finishAttempt({});
}

QString DataFolderLock::pathFor(const QString &supportFolder)
{
    return QDir::cleanPath(supportFolder) + QStringLiteral(".lock");
}

void DataFolderLock::startAcquiring(const QString &supportFolder)
{
    if ((m_lock && m_lock->isLocked()) || m_attempt.joinable())
        return;
    m_attemptPath = pathFor(supportFolder);
    try {
        m_attempt = std::thread([this, path = m_attemptPath] {
            auto lock = lockFileAt(path);
            if (lock->tryLock(0))
                m_attempted = std::move(lock);
        });
    } catch (const std::system_error &) {
        // No thread: acquire() takes the lock itself, as without this.
    }
}

bool DataFolderLock::finishAttempt(const QString &path)
{
    if (m_attempt.joinable())
        m_attempt.join();
    std::unique_ptr<QLockFile> taken = std::move(m_attempted);
    if (!taken || path != m_attemptPath)
        return false; // a lock taken for another folder goes with `taken`
    m_lock = std::move(taken);
    return true;
}

DataFolderLock::Outcome DataFolderLock::acquire(const QString &supportFolder, int waitMs)
{
    if (m_lock && m_lock->isLocked())
        return Outcome::Held;
    const QString path = pathFor(supportFolder);
    m_otherHost.clear();
    if (finishAttempt(path))
        return Outcome::Held;
    // The attempt found a holder (or none was started): wait for it here.
    auto lock = lockFileAt(path);
    if (lock->tryLock(qMax(0, waitMs))) {
        m_lock = std::move(lock);
        return Outcome::Held;
    }
    if (lock->error() != QLockFile::LockFailedError)
        return Outcome::Unlockable;
    qint64 pid = 0;
    QString host, application;
    if (lock->getLockInfo(&pid, &host, &application) && !host.isEmpty() &&
        host != QSysInfo::machineHostName())
        m_otherHost = host;
    return Outcome::Busy;
}

void DataFolderLock::release()
{
    finishAttempt({});
    m_lock.reset();
}
