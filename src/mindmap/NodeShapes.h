// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The shapes a mind-map node is drawn from: elbow connectors to its children, dashed summary
// curves, the round fold switch and the outlines of its box, title band and excerpt box.
// Each shape is a plain record (path, fill, stroke, width, dash, caps) that any thread may
// build from values and paint with a QPainter. Positions are in node space: origin at the
// node frame's top-left corner, y down.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

#include <vector>

class QPainter;

namespace mindmap {

struct NodeDrawState;

struct ShapeRecord
{
    bool hasPath = false;
    QPainterPath path;
    QColor fill;        // invalid: not filled
    QColor stroke;      // invalid: not stroked
    double lineWidth = 1;
    QVector<qreal> dash; // lengths in map units (on, off, ...); empty: solid
    Qt::PenCapStyle cap = Qt::FlatCap;
    QString noteid;
};

// Strokes and fills the record's path; nothing for a record without a path.
void paintShape(QPainter &painter, const ShapeRecord &shape);

// Continues the path from its current point with a line towards `corner` that turns, by an
// arc of radius r tangent to both lines, towards `towards` (the arc ends on the second line).
// A radius of 0, coincident points or a straight run give a line to the corner.
void arcToPoint(QPainterPath &path, QPointF corner, QPointF towards, double r);

// Elbow connector from a to b for a parent of the given layout mode.
QPainterPath elbowPath(int layoutMode, QPointF a, QPointF b);
// Dashed summary curve from a to b.
QPainterPath summaryCurvePath(int layoutMode, QPointF a, QPointF b);
// Connector from a node of frame n to another frame f (map coordinates).
QPainterPath pathToNoteFrame(int layoutMode, const QRectF &n, const QRectF &f);
// Box outlines inset by 2, starting at the top middle and running left first.
QPainterPath roundBoxPath(const QRectF &r, double radius);
QPainterPath halfRoundBoxPath(const QRectF &r, double radius);
QPainterPath cornerRoundBoxPath(const QRectF &r, double radius);
QPainterPath circlePath(const QRectF &r);

// Connectors and switch of one node, from its own state and its children's states (in child
// order; a child that is gone is null). Colours: the connector of child C is C's path colour,
// or in null mode `nullColor` (the default text colour at half opacity).
struct ChildShapes
{
    std::vector<ShapeRecord> connectors; // one per child
    std::vector<ShapeRecord> switchParts; // circle, bar, and the vertical bar of a plus
    bool plus = false;
};
ChildShapes childShapes(const NodeDrawState &node,
                        const std::vector<const NodeDrawState *> &children,
                        const QColor &nullColor);

// Summary curve from a summary node of frame s (map coordinates, layout mode of the node) to
// a summarised sibling of frame t; stroke t's path colour, or the null colour in null mode.
ShapeRecord summaryShape(int layoutMode, bool nullMode, const QRectF &s, const QRectF &t,
                         const QColor &pathColor, const QColor &nullColor);

// The theme colours the box layers use.
struct BoxColors
{
    QColor highlightBlend;
    QColor text; // the theme's default text colour
    QColor tint;
};

// The three shape layers of a node's box: the box, the title band and the excerpt box.
struct BoxShapes
{
    ShapeRecord box;
    ShapeRecord titleBand;
    ShapeRecord excerptBox;
};
BoxShapes boxShapes(const NodeDrawState &node, bool hasParent, const BoxColors &colors);

} // namespace mindmap
