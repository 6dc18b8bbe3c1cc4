// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QVariantMap>

namespace inktest {

// One stroke sample as a stroke record keeps it: a point drawn with the given pen width.
inline QVariantMap entry(QPointF p, double width)
{
    return {{"touchPoint", p}, {"timestamp", 0.0}, {"force", 0.0}, {"penSize", width}};
}

} // namespace inktest
