// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FilePanelFolder.h"

#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace FilePanelFolder {

namespace {

const QString kLastFolder = QStringLiteral("FilePanelLastFolder");

bool isFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

// Takes the first candidate that is a folder now. With the remembered folder deleted, an empty
// `preferred` and an existing `documents`, the panel starts in `documents`.
QString startIn(const UserDefaults &defaults, const QString &preferred, const QString &documents)
{
    for (const QString &candidate : {defaults.stringForKey(kLastFolder), preferred, documents})
        if (isFolder(candidate))
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    // The last resort is answered without a check, so the result is not empty when all three
    // candidates fail.
    return QDir::homePath();
}

// Puts `named` ahead of the remembered folder. If that one is gone, the empty `preferred` passed
// on drops out in isFolder(), which leaves the remembered folder and then `documents`.
QString savingStartIn(const UserDefaults &defaults, const QString &named, const QString &documents)
{
    if (isFolder(named))
        return QDir::cleanPath(QFileInfo(named).absoluteFilePath());
    return startIn(defaults, QString(), documents);
}

void rememberIn(UserDefaults &defaults, const QString &chosen)
{
    if (chosen.isEmpty())
        return;
    // For a chosen /a/b/out.pdf that is not written yet, isDir() is false and /a/b is kept; for
    // the folder /a/b itself, /a/b is kept.
    const QFileInfo info(chosen);
    // A save panel answers a file that does not exist yet: its folder is what was used.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    defaults.setStringForKey(QDir::cleanPath(folder), kLastFolder);
}

QString start(const QString &preferred)
{
    return startIn(*UserDefaults::standardUserDefaults(), preferred,
                   QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString savingStart(const QString &named)
{
    return savingStartIn(*UserDefaults::standardUserDefaults(), named,
                         QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void remember(const QString &chosen)
{
    rememberIn(*UserDefaults::standardUserDefaults(), chosen);
}

void remember(const QStringList &chosen)
{
    // Only the first of several chosen paths counts; an empty list, as from a dismissed panel,
    // leaves the remembered folder as it was.
    if (!chosen.isEmpty())
        remember(chosen.constFirst());
}

void prepare(QFileDialog &dialog, const QString &preferred)
{
    dialog.setDirectory(start(preferred));
}

} // namespace FilePanelFolder
