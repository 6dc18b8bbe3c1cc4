// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/AddonLoader.h>

#include <functional>
#include <memory>

class UserDefaults;

// The add-ons' script engine (and the QML library under it) lives in a module of its own, loaded
// the first time an add-on runs, is switched or installed: a start with no add-on that may run
// maps none of it. What needs no engine (which add-ons may run, signatures, staged
// replacements, the manager's screen) stays in the program.
namespace addons {

// What the add-on scripts' module hands the program: a maker of the script engine's loader.
struct AddonScriptsTable
{
    static constexpr int Version = 1;
    int version;
    AddonLoader *(*makeLoader)();
};

using ScriptLoaderMaker = std::function<std::unique_ptr<AddonLoader>()>;

// Installs the loader that asks `make` for the script engine's loader when an add-on first needs
// it, and the panes' add-on hooks; main() calls it at start-up. Until then, and when `make`
// fails, no add-on is loaded (the answers of a loader with none).
void installDeferredAddons(ScriptLoaderMaker make);
// The program's maker: loads the module beside the program or from the build tree.
std::unique_ptr<AddonLoader> loadAddonScriptsModule();
// The panes' hooks of the add-ons, whichever loader is installed (once per process).
void installAddonHooks();

// Whether the add-on folder may run: a valid identity, a folder with a "main.js", not disabled,
// and certified or unverified add-ons allowed.
bool mayRunAddon(const QString &path, UserDefaults *defaults);
// The loader's rules for an installed folder, with the settings of `defaults`.
bool isCertifiedAddon(const QString &folder, UserDefaults *defaults);
QString addonCertificationDigest(const QString &folder, UserDefaults *defaults);
// The names the user switched off ("quillon_disabled_extensions").
QStringList disabledAddons(UserDefaults *defaults);
// Moves replacements staged while their add-on ran into place, and clears what an install cut
// short left (at start-up).
void applyPendingAddonReplacements();
// Swaps `replacement` into `target` by renames: the old folder goes aside first and is deleted
// only once the new one is in place, so a crash leaves one whole copy.
bool swapAddonFolders(const QString &replacement, const QString &target);

} // namespace addons
