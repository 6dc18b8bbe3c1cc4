// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

// Copies a file or a folder tree to a target name so that a failure half-way does not leave a
// partial copy under that name. placeCopy checks both ends, has copyTree build the copy in a
// hidden sibling, moves an existing target aside, renames the sibling into place and only then
// deletes the old one. copyTree descends through folders and hands files to copyOne, which moves
// the bytes with writeCopy and then carries over permissions and "user." extended attributes. The
// helpers report the reason through a string and leave partial results for placeCopy to remove.
// Attributes are copied as far as possible, and a failure there is not reported.
void copyUserAttributes(const QString &source, const QString &target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    const ssize_t size = listxattr(from.constData(), nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(size));
    const ssize_t got = listxattr(from.constData(), names.data(), names.size());
    if (got <= 0)
        return;
    // The list holds names packed one after another, each ended by a NUL. For "user.a" and
    // "user.bc" the steps are 7 and 8 bytes.
    for (const char *name = names.data(); name < names.data() + got; name += strlen(name) + 1) {
        if (strncmp(name, "user.", 5) != 0)
            continue;
        const ssize_t length = getxattr(from.constData(), name, nullptr, 0);
        if (length < 0)
            continue;
        // An attribute may change between the two calls. If its length no longer matches, it is
        // skipped rather than written cut short; an empty value has length 0 and is still copied.
        std::vector<char> value(static_cast<size_t>(length));
        if (getxattr(from.constData(), name, value.data(), value.size()) == length)
            setxattr(to.constData(), name, value.data(), value.size(), 0);
    }
}

namespace {

// Removes what a failed or replaced copy left: a folder with all it holds, never through a link.
void removeCopy(const QString &path)
{
    // exists() follows links and is false for one that points nowhere, so isSymLink() is asked as
    // well. A link to a folder is removed as a link, and the folder behind it stays.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

// Copies one file's bytes into `out` (already open), with the system's reason on failure. With
// `sync` the bytes are on disk before it answers, where a full disk may show only then; the files
// of a folder are not synced one by one, which for a library's documents would hold the window.
bool writeCopy(QFile &in, QFile &out, QString *reason, bool sync)
{
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() && in.error() != QFileDevice::NoError) {
            *reason = in.errorString();
            return false;
        }
        // Flushing each block makes a write error, such as a full disk, show up at the block that
        // caused it.
        if (out.write(block) != block.size() || !out.flush()) {
            *reason = out.errorString();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        *reason = in.errorString();
        return false;
    }
    // Only regular files are synced: placeCopy() also writes to devices and pipes with sync set,
    // and fsync() fails on a pipe. The flush in the loop has already emptied Qt's own buffer.
    if (sync && QFileInfo(out.fileName()).isFile() && ::fsync(out.handle()) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool copyOne(const QString &source, const QString &target, QString *reason, bool sync)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *reason = QObject::tr("\u201C%1\u201D could not be read: %2").arg(source, in.errorString());
        return false;
    }
    QFile out(target);
    // NewOnly makes the open fail when something already has this name, so a copy never writes
    // over an existing file.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *reason = out.errorString();
        return false;
    }
    const bool ok = writeCopy(in, out, reason, sync);
    out.close();
    // Closing can still report a write error, so success is decided only after it.
    if (ok && out.error() != QFileDevice::NoError) {
        *reason = out.errorString();
        return false;
    }
    if (ok) {
        out.setPermissions(in.permissions());
        copyUserAttributes(source, target);
    }
    return ok;
}

bool copyTree(const QString &source, const QString &target, QString *reason, bool sync)
{
    const QFileInfo info(source);
    if (!info.isDir())
        return copyOne(source, target, reason, sync);
    // mkdir() makes one level and fails when the folder exists, so a copy is never mixed into
    // older contents.
    if (!QDir().mkdir(target)) {
        *reason = QObject::tr("the folder \u201C%1\u201D could not be made").arg(target);
        return false;
    }
    copyUserAttributes(source, target); // a package's tags are its folder's
    // Without Hidden, names starting with a dot would be left out of the copy.
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // Links inside a folder are left out, which also keeps the recursion from following one in
        // a circle. A source that is itself a link is followed.
        if (entry.isSymLink())
            continue;
        if (!copyTree(entry.filePath(), target + QLatin1Char('/') + entry.fileName(), reason, false))
            return false;
    }
    return true;
}

QString uniqueTag()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

Result<void> placeCopy(const QString &source, const QString &target)
{
    const QFileInfo from(source);
    if (!from.exists())
        return Error(QObject::tr("\u201C%1\u201D is missing").arg(source));
    const QFileInfo to(target);
    const QFileInfo place(to.absolutePath());
    if (!place.exists())
        return Error(QObject::tr("the folder \u201C%1\u201D does not exist").arg(place.filePath()));
    if (!place.isDir())
        return Error(QObject::tr("\u201C%1\u201D is not a folder").arg(place.filePath()));
    // Comes before the check for a writable folder, because writing to something like /dev/null
    // needs no right to make files in /dev.
    if (to.exists() && !to.isFile() && !to.isDir()) {
        // A device or a pipe the user named: written to where it is, nothing put beside it.
        if (from.isDir())
            return Error(QObject::tr("\u201C%1\u201D cannot hold a folder").arg(target));
        QFile in(source);
        QFile out(target);
        QString reason;
        if (!in.open(QIODevice::ReadOnly))
            return Error(QObject::tr("\u201C%1\u201D could not be read: %2").arg(source, in.errorString()));
        if (!out.open(QIODevice::WriteOnly))
            return Error(out.errorString());
        if (!writeCopy(in, out, &reason, true))
            return Error(reason);
        return {};
    }
    // A real folder gives way only to another folder. A link to a folder may be replaced by a
    // file, as just the link is moved aside.
    if (to.isDir() && !to.isSymLink() && !from.isDir())
        return Error(QObject::tr("a folder \u201C%1\u201D is in the way").arg(target));
    if (!place.isWritable())
        return Error(QObject::tr("the folder \u201C%1\u201D cannot be written to").arg(place.filePath()));
    const QString folder = to.absolutePath() + QLatin1Char('/');
    // For "book.epub" this gives ".book.epub.part-" and 32 hex digits. Being in the target's own
    // folder, it can be put in place by a rename.
    const QString staging = folder + QStringLiteral(".%1.part-%2").arg(to.fileName(), uniqueTag());
    QString reason;
    if (!copyTree(source, staging, &reason, true)) {
        removeCopy(staging);
        return Error(reason);
    }
    QString aside;
    // exists() is false for a link that points nowhere, yet such a link still holds the name,
    // hence the second test. The old target is moved rather than deleted, so that it can come back
    // if the next rename fails.
    if (to.exists() || to.isSymLink()) {
        aside = folder + QStringLiteral(".%1.old-%2").arg(to.fileName(), uniqueTag());
        if (!QDir().rename(target, aside)) {
            removeCopy(staging);
            return Error(QObject::tr("\u201C%1\u201D could not be replaced").arg(target));
        }
    }
    if (!QDir().rename(staging, target)) {
        if (!aside.isEmpty())
            QDir().rename(aside, target);
        removeCopy(staging);
        return Error(QObject::tr("the copy could not be put in place as \u201C%1\u201D").arg(target));
    }
    // The new copy is in place by now, so a failure to delete the old one does not turn the result
    // into an error.
    if (!aside.isEmpty())
        removeCopy(aside);
    return {};
}
