// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OutlineHost.h"
#include <platform/foundation/ProviderSlot.h>

// Keeps two process-wide registrations, the hot-word marker and the window services, beside one
// shared fallback host; registering again replaces the earlier entry.
OutlineHost *OutlineHost::unavailable()
{
    static OutlineHost none;
    return &none;
}

namespace {
OutlineWindowServices *g_services = nullptr;

OutlineHost::HotWordMarker &hotWordMarker()
{
    // Built on the first call, so a marker can be set even during another file's static
    // initialisation.
    static OutlineHost::HotWordMarker marker;
    return marker;
}
} // namespace

QVariantMap OutlineHost::processHotwords(const AttributedString &text, const QVariantMap &,
                                         bool hashtags)
{
    // Row texts arrive attributed already; the marker keeps their attributes.
    const HotWordMarker &marker = hotWordMarker();
    return marker ? marker(*this, text, hashtags) : QVariantMap();
}

void OutlineHost::setHotWordMarker(HotWordMarker marker)
{
    hotWordMarker() = std::move(marker);
}

PROVIDER_SLOT("OutlineHost::setHotWordMarker", [] { return !hotWordMarker(); });

OutlineWindowServices *OutlineWindowServices::instance()
{
    return g_services;
}

void OutlineWindowServices::registerInstance(OutlineWindowServices *services)
{
    // The pointer is not owned, so it must be replaced or set to null before its object is
    // destroyed.
    g_services = services;
}
