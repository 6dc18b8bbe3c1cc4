// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QVariantMap>

namespace inktest {

// One stroke sample as a stroke record keeps it: a point drawn with the given pen width.
inline QVariantMap entry(QPointF p, double width)
{
    return {{"touchPoint", p}, {"timestamp", 0.0}, {"force", 0.0}, {"penSize", width}};
}

// How many pixels of the area carry any ink.
inline int inked(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}

} // namespace inktest
