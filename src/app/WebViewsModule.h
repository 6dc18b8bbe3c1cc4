// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QtGlobal>

// What the web views' module hands the program: its installers, run once on the main thread.
struct WebViewsTable
{
    static constexpr int Version = 1;
    int version;
    void (*install)();
};

// The program's loader of the module (main): loads it beside the program or from the build
// tree and runs its installers; false when it cannot be loaded.
bool loadWebViewsModule();
