// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebViewsModule.h"

#include <platform/foundation/Modules.h>

#include <QString>

bool loadWebViewsModule()
{
    // Every symbol it takes from the program is bound as it loads: a module built for another
    // program is refused here rather than failing at its first call.
    const auto *table = loadModuleTable<WebViewsTable>(QStringLiteral("corvanelle_web_views"),
                                                       "corvanelle_web_views", true);
    if (!table || !table->install)
        return false;
    table->install();
    return true;
}
