// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OutlineHost.h"

OutlineHost *OutlineHost::unavailable()
{
    static OutlineHost none;
    return &none;
}

namespace {
OutlineWindowServices *g_services = nullptr;
} // namespace

OutlineWindowServices *OutlineWindowServices::instance()
{
    return g_services;
}

void OutlineWindowServices::registerInstance(OutlineWindowServices *services)
{
    g_services = services;
}
