// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NodeShapes.h"

#include "MindMapNote.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mindmap {

// Builds the geometry and colours of a node as plain records and paints them. elbowPath and the
// box outlines get their rounded corners from arcToPoint; childShapes, summaryShape and boxShapes
// wrap such paths in records with colour, width and cap, and paintShape draws one record. The
// builders only read the node state passed in and share no state of their own. Positions are
// relative to the node's top-left corner, except in pathToNoteFrame, whose result stays in the
// coordinates of the two frames given.
void paintShape(QPainter &painter, const ShapeRecord &shape)
{
    if (!shape.hasPath)
        return;
    if (shape.fill.isValid() && shape.fill.alpha() > 0)
        painter.fillPath(shape.path, shape.fill);
    // Stopping at width 0 matters twice: Qt draws a pen of width 0 as a one-pixel line, and the
    // dash lengths below are divided by the width.
    if (!shape.stroke.isValid() || shape.stroke.alpha() == 0 || shape.lineWidth <= 0)
        return;
    QPen pen(shape.stroke, shape.lineWidth);
    pen.setCapStyle(shape.cap);
    pen.setJoinStyle(Qt::MiterJoin);
    if (!shape.dash.isEmpty()) {
        // QPen counts dashes in line widths.
        QVector<qreal> dash;
        // A 30-unit dash on a 12-unit line becomes 2.5; on a 2-unit line it becomes 15.
        for (qreal d : shape.dash)
            dash << d / shape.lineWidth;
        pen.setDashPattern(dash);
    }
    painter.strokePath(shape.path, pen);
}

void arcToPoint(QPainterPath &path, QPointF corner, QPointF towards, double r)
{
    const QPointF p0 = path.currentPosition();
    const QPointF v1 = p0 - corner;
    const QPointF v2 = towards - corner;
    const double l1 = std::hypot(v1.x(), v1.y());
    const double l2 = std::hypot(v2.x(), v2.y());
    if (r <= 0 || l1 == 0 || l2 == 0) {
        path.lineTo(corner);
        return;
    }
    const QPointF u1 = v1 / l1, u2 = v2 / l2;
    // Rounding can push the product just past 1 or -1, where acos would answer NaN.
    const double cosA = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const double angle = std::acos(cosA); // between the two legs
    if (angle < 1e-9 || std::fabs(angle - M_PI) < 1e-9) {
        path.lineTo(corner);
        return;
    }
    // Distance from the corner to both tangent points. At a right angle tan(45°) is 1, so the arc
    // starts and ends exactly r from the corner; sharper angles need more room on each leg.
    const double d = r / std::tan(angle / 2);
    const QPointF t1 = corner + u1 * d;
    const QPointF t2 = corner + u2 * d;
    // A circular arc of turn phi as one cubic: handles of 4/3 tan(phi / 4) r along the tangents.
    const double phi = M_PI - angle;
    // For a right angle with r = 20 this is 4/3 × tan(22.5°) × 20, about 11.05.
    const double k = 4.0 / 3.0 * std::tan(phi / 4) * r;
    path.lineTo(t1);
    path.cubicTo(t1 - u1 * k, t2 - u2 * k, t2);
}

// Modes 0 and 1 leave a horizontally, cross over at the middle x and arrive horizontally; other
// modes do the same vertically. The radius is at most half the middle leg, so the two arcs can
// meet but not overlap: from (0,0) to (100,30) it is 15, and both arcs touch at (50,15). Ends on
// one level give radius 0 and a straight line.
QPainterPath elbowPath(int mode, QPointF a, QPointF b)
{
    const QPointF m = (a + b) / 2;
    QPointF c1, c2;
    double r;
    if (mode == 0 || mode == 1) {
        r = std::min(std::fabs(a.y() - b.y()) / 2, 20.0);
        c1 = QPointF(m.x(), a.y());
        c2 = QPointF(m.x(), b.y());
    } else {
        r = std::min(std::fabs(a.x() - b.x()) / 2, 20.0);
        c1 = QPointF(a.x(), m.y());
        c2 = QPointF(b.x(), m.y());
    }
    QPainterPath path(a);
    arcToPoint(path, c1, m, r);
    arcToPoint(path, c2, b, r);
    path.lineTo(b);
    return path;
}

// The control points lie at two thirds and one third of the summed coordinates, which are
// fractions of the way to b only while a is 0 on that axis, as summaryShape passes it. With a.x =
// 0 and b.x = -300 they sit at x = -200 and -100; this crossed order makes the S bend steep in the
// middle.
QPainterPath summaryCurvePath(int mode, QPointF a, QPointF b)
{
    QPainterPath path(a);
    if (mode == 0 || mode == 1)
        path.cubicTo(QPointF((a.x() + b.x()) * 2 / 3, a.y()), QPointF((a.x() + b.x()) / 3, b.y()),
                     b);
    else
        path.cubicTo(QPointF(a.x(), (a.y() + b.y()) * 2 / 3), QPointF(b.x(), (a.y() + b.y()) / 3),
                     b);
    return path;
}

QPainterPath pathToNoteFrame(int mode, const QRectF &n, const QRectF &f)
{
    if (mode == 0 || mode == 1)
        return elbowPath(mode, QPointF(n.right() + 50, n.y() + n.height() / 2),
                         QPointF(f.x(), f.y() + f.height() / 2));
    return elbowPath(mode, QPointF(n.x() + n.width() / 2, n.bottom() + 50),
                     QPointF(f.x() + f.width() / 2, f.y()));
}

namespace {

// The outline common to the three box forms: top-left arc r1, then either arcs of r at the
// bottom corners or square ones, and the top-right arc r2.
QPainterPath outline(const QRectF &R, double r1, double rBottom, bool squareBottom, double r2)
{
    const double minX = R.x() + 2, minY = R.y() + 2;
    const double maxX = R.right() - 2, maxY = R.bottom() - 2;
    const double midX = R.x() + R.width() / 2, midY = R.y() + R.height() / 2;
    // Starting mid-edge leaves arcToPoint a leg on both sides of the first corner. The path then
    // runs left, down, along the bottom and up, and each target is an edge's midpoint because only
    // the direction of the second leg counts.
    QPainterPath p(QPointF(midX, minY));
    arcToPoint(p, QPointF(minX, minY), QPointF(minX, midY), r1);
    if (squareBottom) {
        p.lineTo(minX, maxY);
        p.lineTo(maxX, maxY);
        // Brings the current point up the right edge, so that the last arc has a leg to start
        // from.
        p.lineTo(maxX, midY);
    } else {
        arcToPoint(p, QPointF(minX, maxY), QPointF(midX, maxY), rBottom);
        arcToPoint(p, QPointF(maxX, maxY), QPointF(maxX, midY), rBottom);
    }
    arcToPoint(p, QPointF(maxX, minY), QPointF(midX, minY), r2);
    p.closeSubpath();
    return p;
}

// Flat caps end the line exactly at its end point and keep dashes from growing into their gaps.
ShapeRecord connectorRecord(const QColor &color, double width)
{
    ShapeRecord s;
    s.stroke = color;
    s.lineWidth = width;
    s.cap = Qt::FlatCap;
    return s;
}

} // namespace

QPainterPath roundBoxPath(const QRectF &r, double radius)
{
    return outline(r, radius, radius, false, radius);
}

QPainterPath halfRoundBoxPath(const QRectF &r, double radius)
{
    return outline(r, radius, 0, true, radius);
}

// Only the top-left corner is rounded: a radius of 0 turns the top-right arc into a plain corner.
QPainterPath cornerRoundBoxPath(const QRectF &r, double radius)
{
    return outline(r, radius, 0, true, 0);
}

QPainterPath circlePath(const QRectF &r)
{
    QPainterPath p;
    p.addEllipse(r);
    return p;
}

ChildShapes childShapes(const NodeDrawState &node,
                        const std::vector<const NodeDrawState *> &children,
                        const QColor &nullColor)
{
    ChildShapes out;
    const double w = node.frame.width(), h = node.frame.height();
    const int mode = node.look->layoutMode;
    const bool nullMode = node.look->flags.nullMode;
    // In modes 0, 1 and the rest this is the outer edge of the fold switch placed below: its
    // centre at w + 29 plus its radius 25 gives w + 54. Group mode moves the switch but not this
    // start.
    const QPointF start = mode == 0 ? QPointF(w + 54, h / 2)
                          : mode == 1 ? QPointF(100, h + 50)
                                      : QPointF(w / 2, h + 54);
    out.connectors.reserve(children.size());
    for (const NodeDrawState *c : children) {
        ShapeRecord s;
        if (c) {
            s = connectorRecord(nullMode ? nullColor : c->content->pathColor, nullMode ? 2 : 12);
            s.noteid = c->content->noteid;
            // Child frames are counted from this node's origin already.
            const QRectF f = c->frame;
            const QPointF end = (mode == 0 || mode == 1) ? QPointF(f.x(), f.y() + f.height() / 2)
                                                         : QPointF(f.x() + f.width() / 2, f.y());
            // A child with summary links keeps its record, colour and id but gets no path, so
            // paintShape draws nothing for it.
            if (!c->look->hasSummaryLinks) {
                s.path = elbowPath(mode, start, end);
                s.hasPath = true;
            }
        }
        // Also pushed for a null child, so that connector i still belongs to child i.
        out.connectors.push_back(std::move(s));
    }
    // Null mode has connectors only: no switch parts, and plus stays false.
    if (nullMode)
        return out;
    QPointF p;
    if (node.look->groupMode)
        p = QPointF(w - 36, 36);
    else if (mode == 0)
        p = QPointF(w + 29, h / 2);
    else if (mode == 1)
        p = QPointF(100, h + 25);
    else
        p = QPointF(w / 2, h + 29);
    const QColor color = node.content->pathColor;
    auto part = [&](QPainterPath path) {
        ShapeRecord s;
        s.stroke = color;
        s.lineWidth = 5;
        s.cap = Qt::RoundCap;
        s.path = std::move(path);
        s.hasPath = true;
        out.switchParts.push_back(std::move(s));
    };
    // The bars stop a third of the radius short of the circle, reaching about 16.7 to each side of
    // its centre.
    const double r = 25, inset = 25.0 / 3;
    part(circlePath(QRectF(p.x() - r, p.y() - r, 2 * r, 2 * r)));
    QPainterPath bar(QPointF(p.x() - r + inset, p.y()));
    bar.lineTo(p.x() + r - inset, p.y());
    part(bar);
    const NodeContent &content = *node.content;
    const bool storedChildren = content.noteValues.hasMindlinks;
    // A plus means children are not shown: the node is folded, or it is read-only with stored
    // links but no loaded children and is not a summary.
    out.plus = !node.look->expandSwitch || (node.look->flags.readOnly && node.children.empty() &&
                                      storedChildren && !content.noteSummary);
    if (out.plus) {
        QPainterPath vbar(QPointF(p.x(), p.y() - r + inset));
        vbar.lineTo(p.x(), p.y() + r - inset);
        part(vbar);
    }
    return out;
}

ShapeRecord summaryShape(int mode, bool nullMode, const QRectF &s, const QRectF &t,
                         const QColor &pathColor, const QColor &nullColor)
{
    ShapeRecord rec = connectorRecord(nullMode ? nullColor : pathColor, nullMode ? 2 : 12);
    rec.dash = {30, 30};
    // The curve is relative to s and runs from its left (or top) middle back to the right (or
    // bottom) middle of t. With s at (500,100) sized 200×80 and t at (100,60) sized 300×100, it
    // goes from (0,40) to (-100,10).
    const QPointF a = (mode == 0 || mode == 1) ? QPointF(0, s.height() / 2)
                                               : QPointF(s.width() / 2, 0);
    const QPointF e = (mode == 0 || mode == 1)
                          ? QPointF(t.right() - s.x(), t.y() + t.height() / 2 - s.y())
                          : QPointF(t.x() + t.width() / 2 - s.x(), t.bottom() - s.y());
    rec.path = summaryCurvePath(mode, a, e);
    rec.hasPath = true;
    return rec;
}

BoxShapes boxShapes(const NodeDrawState &node, bool hasParent, const BoxColors &colors)
{
    BoxShapes out;
    const NodeContent &c = *node.content;
    const QRectF R(0, 0, node.frame.width(), node.frame.height());
    const double radius = node.look->cornerRadius;
    const bool group = node.look->groupMode;
    const QColor title = node.look->titleColor;

    ShapeRecord &box = out.box;
    box.hasPath = true;
    box.cap = Qt::RoundCap;
    box.path = roundBoxPath(R, radius);
    if (group) {
        box.fill = title;
        box.fill.setAlphaF(0.2f);
        box.lineWidth = 0;
    } else if (node.look->flags.questionMode) {
        box.fill = title;
        box.lineWidth = 0;
    } else {
        box.fill = colors.highlightBlend;
        box.lineWidth = 6;
    }
    // Set even where the width is 0 and no border is drawn, because the title band takes its fill
    // from this colour.
    box.stroke = c.draft ? blendColors(title, colors.text, 0.8) : title;
    if (group) {
        box.stroke = blendColors(title, colors.text, 0.5);
        box.lineWidth = 3;
    } else if (c.draftMerge && c.draft && hasParent) {
        // Comes after the fill choice on purpose: a merged draft under a parent gets its 6-unit
        // border back even in question mode.
        box.stroke = blendColors(title, colors.tint, 0.2);
        box.lineWidth = 6;
    }

    ShapeRecord &band = out.titleBand;
    band.hasPath = true;
    band.cap = Qt::RoundCap;
    band.fill = group ? QColor(Qt::transparent) : box.stroke;
    band.lineWidth = 0;
    bool otherComments = false;
    for (const NodeContent::DrawnComment &v : c.drawComments)
        if (v.type() != QLatin1String("AudioNote")) {
            otherComments = true;
            break;
        }
    const bool hasTitle = !c.noteValues.notetitle.isEmpty();
    // With anything below the title, the band ends in a square edge there; otherwise it covers the
    // whole box. A text height of 30 gives a band rectangle 90 high with a title and 76 without.
    const bool separate = !c.highlightPic().isEmpty() || !c.highlightString.isEmpty() ||
                          otherComments ||
                          (group && node.look->expandSwitch && !node.children.empty());
    if (separate)
        band.path = halfRoundBoxPath(
            QRectF(0, 0, R.width(), 20 + c.noteTextHeight + 20 + (hasTitle ? 20 : 6)), radius);
    else
        band.path = roundBoxPath(R, radius);

    ShapeRecord &ex = out.excerptBox;
    const double inner = node.innerFrame().width();
    // With a text height of 30 and highlightH0 of 200, the box starts at y = 90 and is 90 high.
    QRectF b(24, c.noteTextHeight + 60, inner - 48,
             c.highlightH0 - 40 - (c.noteTextHeight + 40));
    // Capped at half the side, so a box under 10 units shrinks to its middle instead of turning
    // inside out.
    const double dx = std::min(b.width() / 2, 5.0), dy = std::min(b.height() / 2, 5.0);
    b.adjust(dx, dy, -dx, -dy);
    ex.hasPath = true;
    ex.cap = Qt::RoundCap;
    ex.fill = group ? QColor(Qt::transparent) : colors.highlightBlend;
    ex.lineWidth = 0;
    ex.path = roundBoxPath(b, 5);
    return out;
}

} // namespace mindmap
