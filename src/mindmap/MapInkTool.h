// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The tool a stroke drawn by hand on the map is made with: the study board's current pen or
// highlighter brush, as the drawing bar and its palette last set them (the same settings the
// handwriting over document pages draws with). Main thread only.

#include <ink/InkDrawing.h>

#include <QColor>
#include <QPointF>
#include <QVector>

namespace mindmap {

struct MapInkTool
{
    // A plain (not premultiplied) colour; the highlighter's keeps its translucency.
    QColor color = Qt::black;
    // Points on screen: a stroke keeps its width on screen whatever the map's zoom.
    double width = 3.0;
    bool highlighter = false;
    // The tool draws straight lines: a stroke goes from its first point to its last.
    bool straight = false;

    // The current pen (brush: highlighter brush) from the stored tool settings; a setting that
    // is missing or unreadable takes the tool's default (black 3-point pen, yellow 22-point
    // brush at 30 %).
    static MapInkTool fromSettings(bool brush);

    // The stroke through these canvas points at the map's zoom scale: one point per sample,
    // or the two ends for a straight line. An empty list gives a stroke without points.
    ink::InkStroke stroke(const QVector<QPointF> &points, double zoomScale) const;
};

} // namespace mindmap
