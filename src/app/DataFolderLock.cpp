// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DataFolderLock.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QLockFile>

DataFolderLock::DataFolderLock() = default;

DataFolderLock::~DataFolderLock() = default;

QString DataFolderLock::pathFor(const QString &supportFolder)
{
    return QDir::cleanPath(supportFolder) + QStringLiteral(".lock");
}

DataFolderLock::Outcome DataFolderLock::acquire(const QString &supportFolder, int waitMs)
{
    if (m_lock && m_lock->isLocked())
        return Outcome::Held;
    const QString path = pathFor(supportFolder);
    QDir().mkpath(QFileInfo(path).path());
    auto lock = std::make_unique<QLockFile>(path);
    // The lock is held for the whole run: only a holder that is gone makes it stale, never
    // its age.
    lock->setStaleLockTime(0);
    m_otherHost.clear();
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
    m_lock.reset();
}
