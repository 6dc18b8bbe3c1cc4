// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the node drawing's files share: the per-drawing values and the helpers of text, icons
// and colours.

#include "NodePainter.h"

#include <platform/text/AttributedString.h>

#include <QFont>
#include <QImage>
#include <QVariantMap>

namespace mindmap {

struct NodeContent;

// One node's drawing in progress, in node space (origin at the node's rounded origin).
struct NodeDrawing
{
    const NodeDrawState &s;
    const NodeContent &c;
    const DrawParams &p;
    QPainter &g;
    QRectF frameAbs;      // the node's frame in map coordinates
    double innerWidth = 0;
    double scale = 1;     // font scale
    QColor textColor;     // the node's text colour
    QColor maskFill;
    bool lightBackground = true;
};

inline QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

inline QFont fontNamed(const QString &name, double size)
{
    return MapEnvironment::font(name, size);
}

// Draws text wrapped into bounds (top-left at bounds' origin), lines past the bottom cut.
void drawText(QPainter &g, const AttributedString &text, const QFont &font, const QColor &color,
              const QRectF &bounds);
void drawPlainText(QPainter &g, const QString &text, const QFont &font, const QColor &color,
                   const QRectF &bounds);

// The small vector icons of the nodes, tinted with one colour.
void drawIcon(QPainter &g, const QString &name, const QRectF &rect, const QColor &color);

// The excerpt picture at the cursor; answers the height used (h + 40).
double drawExcerptPicture(NodeDrawing &d, double cursorY);
// The comment list from the cursor on.
void drawComments(NodeDrawing &d, double cursorY);

} // namespace mindmap
