// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class UserDefaults;

// The folder a file panel (open, import, save, export) starts in. A panel given no folder
// starts in the process's working directory, which for a program started from a launcher or a
// terminal is wherever that happened to be; a desktop user expects the folder last used, else
// their documents folder. Exports are saved where their caller names, the downloads folder.
namespace FilePanelFolder {

// The folder last chosen in a panel while it still exists; else `preferred` (a caller's own
// default) when it exists; else `documents` when it exists; else the home folder.
QString startIn(const UserDefaults &defaults, const QString &preferred, const QString &documents);
// Where a save panel starts: `named`, the folder its caller gives (the downloads folder for
// exports), while it exists, whatever was chosen in a panel before; else as startIn() gives.
QString savingStartIn(const UserDefaults &defaults, const QString &named, const QString &documents);
// Keeps the folder of `chosen` (a file, or a folder chosen as such) as the one last used.
// Nothing is kept for an empty path.
void rememberIn(UserDefaults &defaults, const QString &chosen);

// The same over the standard user defaults and the user's documents folder.
QString start(const QString &preferred = QString());
QString savingStart(const QString &named);
void remember(const QString &chosen);
void remember(const QStringList &chosen);

// Points `dialog` at start(preferred); call it before the caller selects a file name in it.
void prepare(QFileDialog &dialog, const QString &preferred = QString());

} // namespace FilePanelFolder
