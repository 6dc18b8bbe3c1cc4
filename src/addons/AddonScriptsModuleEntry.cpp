// SPDX-License-Identifier: AGPL-3.0-or-later
// The entry of the add-on scripts' module: the program loads it the first time an add-on needs
// the script engine and takes the engine's loader from it.
#include "AddonManagerLoader.h"
#include "AddonScripts.h"

namespace {

AddonLoader *makeLoader()
{
    return new addons::ScriptAddonLoader;
}

const addons::AddonScriptsTable table{addons::AddonScriptsTable::Version, &makeLoader};

} // namespace

extern "C" Q_DECL_EXPORT const void *corvanelle_addon_scripts()
{
    return &table;
}
