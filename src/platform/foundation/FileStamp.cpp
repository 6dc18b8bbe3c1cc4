// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FileStamp.h"

#include <QFile>
#include <QDateTime>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#  include <sys/stat.h>
#endif

// Fills a stamp from a single stat call where the system has one, else from QFileInfo; a failed
// lookup returns the default stamp, so two missing files compare equal.
FileStamp fileStampOf(const QString &path)
{
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat st;
    // stat follows symbolic links: the stamp is that of the file linked to.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.inode = qint64(st.st_ino);
    stamp.size = qint64(st.st_size);
#  ifdef Q_OS_MACOS
    stamp.modifiedNs = qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#  else
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#  endif
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    // Here the time is exact only to the millisecond, and inode stays 0.
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
}
