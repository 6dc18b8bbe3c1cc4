// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebViewsModule.h"

#include <platform/foundation/Modules.h>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>

Q_LOGGING_CATEGORY(lcWebViewsModule, "app.webviews", QtInfoMsg)

bool loadWebViewsModule()
{
    QElapsedTimer timer;
    timer.start();
    // Every symbol it takes from the program is bound as it loads: a module built for another
    // program is refused here rather than failing at its first call.
    const auto *table = loadModuleTable<WebViewsTable>(QStringLiteral("corvanelle_web_views"),
                                                       "corvanelle_web_views", true);
    if (!table || !table->install)
        return false;
    table->install();
    // What the first web view of a run waits for.
    qCInfo(lcWebViewsModule) << "web views loaded in" << timer.elapsed() << "ms";
    return true;
}
