// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

namespace addons {

// Where the running add-on may reach: its own folder (read), its data folder
// "Addon Data/<addonid>" of the support folder and its temporary folder (read and write), a
// file the user picked in the call's dialog and a folder the application handed to the call. Paths are resolved with every link followed before
// they are compared, so neither "../" nor a link leads out.
namespace AddonSandbox {

enum class Access { Read, Write };

// The add-on's data folder and temporary folder, made on first use; empty without an add-on.
QString dataFolder(const QString &addonId);
QString tempFolder(const QString &addonId);

// The resolved path when the running add-on may reach `path` (relative paths start in its
// data folder); empty when not. A path to write need not exist, but its folder must.
QString allowed(const QString &path, Access access);

} // namespace AddonSandbox
} // namespace addons
