// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Whether the earlier major version of the application is installed: a desktop entry of the
// session's application folders opens its "corvanelleapp:" addresses (as that version's own
// entry declares). Plain file reads; any thread.
namespace MigrationPointer {

// The scheme the earlier version's addresses use.
inline constexpr const char *kEarlierScheme = "corvanelleapp";

// The "applications" folders of the XDG data folders, the user's first.
QStringList applicationFolders();
// True when a desktop entry in `folders` (or their desktop-database caches) declares the
// handler type of `scheme`.
bool handlerInstalled(const QString &scheme, const QStringList &folders);
inline bool earlierVersionInstalled(const QStringList &folders)
{
    return handlerInstalled(QString::fromLatin1(kEarlierScheme), folders);
}

} // namespace MigrationPointer
