// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MigrationPointer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

namespace MigrationPointer {

QStringList applicationFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

namespace {

// The types a "MimeType=" line (of a desktop entry) or a "type=entries" line (of the cache)
// names on its own, compared without case.
bool lineDeclares(const QByteArray &line, const QByteArray &type)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith("MimeType=")) {
        for (const QByteArray &t : trimmed.mid(9).split(';'))
            if (t.trimmed().toLower() == type)
                return true;
        return false;
    }
    const int eq = trimmed.indexOf('=');
    return eq > 0 && trimmed.left(eq).trimmed().toLower() == type && eq + 1 < trimmed.size();
}

bool fileDeclares(const QString &path, const QByteArray &type, bool desktopEntry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Entries are small; a huge file is not one.
    if (file.size() > 4 * 1024 * 1024)
        return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (desktopEntry && !line.trimmed().startsWith("MimeType="))
            continue;
        if (lineDeclares(line, type))
            return true;
    }
    return false;
}

} // namespace

bool handlerInstalled(const QString &scheme, const QStringList &folders)
{
    if (scheme.isEmpty())
        return false;
    const QByteArray type = "x-scheme-handler/" + scheme.toLower().toUtf8();
    for (const QString &folder : folders) {
        if (folder.isEmpty() || !QDir(folder).exists())
            continue;
        // The desktop database's cache, where there is one, stands for the folder's entries.
        const QString cache = QDir(folder).filePath(QStringLiteral("mimeinfo.cache"));
        if (QFile::exists(cache)) {
            if (fileDeclares(cache, type, false))
                return true;
            continue;
        }
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            if (fileDeclares(it.next(), type, true))
                return true;
    }
    return false;
}

} // namespace MigrationPointer
