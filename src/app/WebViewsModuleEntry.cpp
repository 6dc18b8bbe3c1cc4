// SPDX-License-Identifier: AGPL-3.0-or-later
// The entry of the web views' module: the program loads it the first time a web view is asked
// for and runs its installers, which put the engine's makers in the lower libraries' slots.
#include "Composition.h"
#include "WebViewsModule.h"

namespace {

void installWebViews()
{
    composeWebViews();
}

const WebViewsTable table{WebViewsTable::Version, &installWebViews};

} // namespace

extern "C" Q_DECL_EXPORT const void *corvanelle_web_views()
{
    return &table;
}
