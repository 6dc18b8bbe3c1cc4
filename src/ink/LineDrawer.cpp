// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/LineDrawer.h"
#include "ink/DrawAction.h"

#include "ink/VectorRenderer.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <cmath>
#include <numbers>

namespace ink {

namespace {

using namespace DrawActionKeys;
// Turns pointer samples into smoothed strokes, paints them into image layers and records finished
// strokes as maps that can be run again. The touch methods feed addPoint(); draw() then takes the
// stretch to be kept from calculateSmoothLinePoints() and paints it into a layer, while a pen's
// unsettled tail goes on the canvas alone. Opaque strokes and the eraser work on m_main,
// translucent strokes on m_translucent. Undo, redo and replay send recorded samples through the
// same touch methods, with m_inUndoOrReplay set so that nothing is recorded again. A stroke's
// points must be drawn before the next touch-down clears them.
const QString kBounds = QStringLiteral("bounds");
const QString kEstimation = QStringLiteral("estimationUpdateIndex");

// A zero vector comes back as zero instead of being divided by its length, so a stroke that has
// not moved yields no NaN coordinates.
QPointF normalised(QPointF v)
{
    const double len = std::hypot(v.x(), v.y());
    return len > 0 ? v / len : QPointF(0, 0);
}


// A full disc of 32 wedges starting at the direction's perpendicular.
QPolygonF capDisc(QPointF centre, QPointF direction, double radius)
{
    // With a unit direction the first corner lies at centre + radius * p. The angle is measured
    // from the y axis, which is why atan2 gets x first and the loop pairs sine with x. Dividing by
    // 31 makes corner 31 fall on corner 0. A zero direction gives angle 0 and still a whole disc.
    const QPointF p(-direction.y(), direction.x());
    const double theta0 = std::atan2(p.x(), p.y());
    QPolygonF polygon;
    polygon.reserve(32);
    for (int k = 0; k < 32; ++k) {
        const double a = theta0 + k * 2 * std::numbers::pi / 31;
        polygon << centre + radius * QPointF(std::sin(a), std::cos(a));
    }
    return orientedPolygon(polygon);
}

bool finiteNumber(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d);
}

// A colour as the capture form holds it, or as the placed form's "r g b a" string.
QColor colorValue(const QVariant &v)
{
    // The exact type is compared because a string can convert to QColor too, and strings have to
    // reach the branch below. There "0 0 1 0.5" gives half-transparent blue, 1.2 is cut to 1, and
    // a string without four finite numbers gives an invalid colour.
    if (v.canConvert<QColor>() && v.metaType().id() == QMetaType::QColor)
        return v.value<QColor>();
    if (v.metaType().id() == QMetaType::QString) {
        const QStringList parts = v.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 4)
            return {};
        double c[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            c[i] = parts[i].toDouble(&ok);
            if (!ok || !std::isfinite(c[i]))
                return {};
        }
        return QColor::fromRgbF(float(std::clamp(c[0], 0.0, 1.0)),
                                float(std::clamp(c[1], 0.0, 1.0)),
                                float(std::clamp(c[2], 0.0, 1.0)),
                                float(std::clamp(c[3], 0.0, 1.0)));
    }
    return {};
}

// Checks one recorded sample before replay relies on it: the point and bounds must hold their
// exact types with finite members, and time, force and pen size must be finite numbers. A missing
// key fails too. The estimation index is optional and is not looked at.
bool validEntry(const QVariant &v)
{
    if (v.metaType().id() != QMetaType::QVariantMap)
        return false;
    const QVariantMap e = v.toMap();
    const QVariant touch = e.value(kTouch);
    const QVariant bounds = e.value(kBounds);
    if (touch.metaType().id() != QMetaType::QPointF || bounds.metaType().id() != QMetaType::QRectF)
        return false;
    const QPointF p = touch.toPointF();
    const QRectF r = bounds.toRectF();
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(r.x()) ||
        !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return false;
    return finiteNumber(e.value(kTimestamp)) && finiteNumber(e.value(kForce)) &&
           finiteNumber(e.value(kPenSize));
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

LineDrawer::LineDrawer() = default;
LineDrawer::~LineDrawer() = default;

void LineDrawer::setInvarWidth(bool on)
{
    m_invarWidth = on;
    m_fringeWidth = 0.5;
}

double LineDrawer::filterX() const
{
    return m_filter ? m_filter->x() : 0;
}

// The first matching mode decides: eraser, fixed width, straight line or ball pen, pressure, then
// speed. Pressure at line width 15 and force 0.6 gives 0.5 * (3 + 3) = 3; forces under 0.025 count
// as 0.025 so that a light touch keeps some width.
double LineDrawer::widthFor(double force, double v) const
{
    if (m_eraserMode != 0)
        return m_eraserWidth;
    if (m_invarWidth)
        return m_lineWidth;
    if (m_straightLineMode != 0 || m_ballPen)
        return m_lineWidth * 0.5;
    if (m_pressureMode)
        return 0.5 * (m_lineWidth / 5 + std::max(force, 0.025) * m_lineWidth / 3);
    // Faster movement gives a thinner line. At v = 0 the arctangent is 0 and the full line width
    // remains; near v = 335 the power reaches 600, the arctangent is a quarter of pi, and a width
    // of 10 falls to 5. The limits of 1 and 40 apply to this branch alone.
    const double halfPi = 1.5707963268;
    const double w = m_lineWidth * (halfPi - std::atan(std::pow(v, 1.1) / 600)) / halfPi;
    return std::clamp(w, 1.0, 40.0);
}

// Clamps the point to m_limitBounds, unless those are empty, and returns it in both coordinate
// systems. Records use the canvas one, with y down; stroke geometry uses the drawing one, with y
// up: at a bounds height of 100, y = 30 becomes 70.
LineDrawer::Sample LineDrawer::intake(QPointF p, const QRectF &bounds) const
{
    if (!m_limitBounds.isEmpty()) {
        p.setX(std::clamp(p.x(), m_limitBounds.left(), m_limitBounds.right()));
        p.setY(std::clamp(p.y(), m_limitBounds.top(), m_limitBounds.bottom()));
    }
    // Positions are single precision inside the drawer.
    const QPointF drawing(float(p.x()), float(bounds.height() - p.y()));
    return {p, drawing};
}

// Pulls a nearly upright or level straight line onto the axis through its start. From (0, 0), the
// point (10, 100) has 10 / 100.5 = 0.1 and becomes (0, 100), while (30, 100) has 0.29 and stays. A
// zero length matches neither test, which avoids the division.
QPointF LineDrawer::snap(QPointF point) const
{
    if (m_straightLineMode == 0)
        return point;
    const QPointF d = point - m_startPoint;
    const double len = std::hypot(d.x(), d.y());
    if (len > 0 && std::abs(d.x()) / len < 0.2)
        point.setX(m_startPoint.x());
    else if (len > 0 && std::abs(d.y()) / len < 0.2)
        point.setY(m_startPoint.y());
    return point;
}

QPointF LineDrawer::toCanvas(QPointF drawing, const QRectF &bounds) const
{
    return {drawing.x(), bounds.height() - drawing.y()};
}

// Turns the move samples from m_movesRecorded on into maps and appends them to the action's kMoved
// list. Code that reads or finishes m_current has to call this first, as ccTouchesMoved() leaves
// plain samples in m_moves.
void LineDrawer::flushMoves() const
{
    if (m_movesRecorded >= m_moves.size())
        return;
    // take() removes the list from the map, so it is no longer shared with it and appending does
    // not copy it; the insert after the loop puts it back.
    QVariantList moved = m_current.take(kMoved).toList();
    moved.reserve(m_moves.size());
    for (qsizetype i = m_movesRecorded; i < m_moves.size(); ++i) {
        const MoveSample &m = m_moves.at(i);
        QVariantMap e; // in key order with end hints
        e.insert(e.cend(), kBounds, m.bounds);
        if (m.estimation.isValid())
            e.insert(e.cend(), kEstimation, m.estimation);
        e.insert(e.cend(), kForce, m.force);
        e.insert(e.cend(), kPenSize, m.penSize);
        e.insert(e.cend(), kTimestamp, m.timestamp);
        e.insert(e.cend(), kTouch, m.touchPoint);
        moved.append(e);
    }
    m_current.insert(kMoved, moved);
    m_movesRecorded = m_moves.size();
}

QVariantMap LineDrawer::entry(QPointF canvas, double timestamp, double force,
                              const QRectF &bounds, double penSize) const
{
    // Built in key order with end hints (one per sample: no searching).
    QVariantMap e;
    e.insert(e.cend(), kBounds, bounds);
    e.insert(e.cend(), kForce, force);
    e.insert(e.cend(), kPenSize, double(float(penSize)));
    e.insert(e.cend(), kTimestamp, m_timestampAdjust + timestamp);
    e.insert(e.cend(), kTouch, canvas);
    return e;
}

void LineDrawer::writeSettings(QVariantMap &action) const
{
    action.insert(QStringLiteral("lineWidth"), m_lineWidth);
    action.insert(QStringLiteral("eraserWidth"), m_eraserWidth);
    action.insert(QStringLiteral("eraserMode"), m_eraserMode);
    action.insert(QStringLiteral("invarWidth"), m_invarWidth);
    action.insert(QStringLiteral("straightMode"), m_straightLineMode);
    action.insert(QStringLiteral("ballPen"), int(m_ballPen ? 1 : 0));
    action.insert(QStringLiteral("brushColor"), m_brushColor);
    if (m_backColor.isValid())
        action.insert(QStringLiteral("backColor"), m_backColor);
    else
        action.remove(QStringLiteral("backColor"));
}

// Reverses writeSettings(). A missing number reads as 0 and a missing colour as invalid, and a
// straight mode other than 0 becomes 1.
void LineDrawer::takeSettings(const QVariantMap &action)
{
    m_lineWidth = action.value(QStringLiteral("lineWidth")).toDouble();
    m_eraserWidth = action.value(QStringLiteral("eraserWidth")).toDouble();
    m_eraserMode = action.value(QStringLiteral("eraserMode")).toLongLong();
    setInvarWidth(action.value(QStringLiteral("invarWidth")).toDouble() != 0);
    m_straightLineMode = action.value(QStringLiteral("straightMode")).toDouble() != 0 ? 1 : 0;
    m_ballPen = action.value(QStringLiteral("ballPen")).toDouble() != 0;
    m_brushColor = colorValue(action.value(QStringLiteral("brushColor")));
    m_backColor = colorValue(action.value(QStringLiteral("backColor")));
}

// m_actionIndex counts the actions that are in the picture. With 5 actions and an index of 3,
// after two undos, the last two are removed and the new one becomes the fourth, with the index at
// 4.
void LineDrawer::commit(const QVariantMap &action)
{
    if (m_actionIndex > m_actions.size())
        m_actionIndex = m_actions.size();
    else
        while (m_actionIndex < m_actions.size())
            m_actions.removeLast(); // the redo tail is dropped
    m_actions.append(action);
    ++m_actionIndex;
}

// Predicted points sit at the end of the list. m_rawWidths has to shrink with them, because its
// size must stay m_pointOffset + m_points.size() for recomputeWidth() to find the right entry.
void LineDrawer::dropPredicted()
{
    while (!m_points.isEmpty() && m_points.last().predict) {
        m_points.removeLast();
        if (!m_rawWidths.isEmpty())
            m_rawWidths.removeLast();
    }
}

// Takes the speed filter and last pen position back to where they were before the first predicted
// sample, so that guesses do not affect the real stroke. The backup holds at least the pen time
// and point, so an empty map means there was no prediction.
void LineDrawer::restoreFilter()
{
    if (m_filterBackup.isEmpty())
        return;
    if (m_filter)
        m_filter->setFilterStatus(m_filterBackup);
    m_lastPenTime = m_filterBackup.value(QStringLiteral("lastPenDate")).toDouble();
    m_lastPenPoint = m_filterBackup.value(QStringLiteral("lastPenPoint")).toPointF();
    m_filterBackup.clear();
}

void LineDrawer::ccTouchesBegan(QPointF p, double timestamp, double force, const QRectF &bounds,
                                double penSize)
{
    const Sample s = intake(p, bounds);
    m_startPoint = m_lastPenPoint = s.drawing;
    m_startTime = m_lastPenTime = timestamp;
    m_filterBackup.clear();
    m_points.clear();
    m_rawWidths.clear();
    m_pointOffset = 0;
    m_finishing = false;

    double width = 0;
    // The force of the touch-down settles the width mode for the whole stroke: above 0 there is no
    // speed filter and widths do not depend on speed, otherwise a new filter starts from speed 0.
    if (force > 0) {
        m_pressureMode = true;
        m_filter.reset();
        width = widthFor(force, 0);
    } else {
        m_pressureMode = false;
        const double cutoff = m_invarWidth || m_straightLineMode != 0 || m_ballPen ? 10 : 100;
        m_filter = std::make_unique<LowpassFilter>(cutoff);
        m_filter->addAcceleration(QPointF(0, 0), 0);
        width = widthFor(force, 0);
    }

    // Translucent strokes gather opaque in their own layer, composed once at the brush alpha.
    const bool erasing = m_eraserMode != 0;
    if (m_renders && !erasing && m_brushColor.isValid() && m_brushColor.alphaF() < 1 &&
        !m_translucentInUse) {
        if (m_translucent.isNull())
            m_translucent = makeLayer();
        m_translucent.fill(Qt::transparent);
        m_translucentInUse = true;
    }
    if (erasing) {
        m_eraserTrailMode = true;
        m_eraserTrail.clear();
    }
    m_contentDirty = true;

    if (!m_inUndoOrReplay) {
        // A stroke that never got its touch-up is committed when it had moves.
        flushMoves();
        if (m_current.contains(kStart) && !m_current.value(kMoved).toList().isEmpty()) {
            m_current.insert(kEnd, m_current.value(kMoved).toList().last());
            writeSettings(m_current);
            m_current.insert(kPredicted, QVariantList());
            commit(m_current);
        }
        m_current = {{kStart, entry(s.canvas, timestamp, force, bounds, width)},
                     {kMoved, QVariantList()},
                     {kPredicted, QVariantList()}};
        forgetMoves();
        writeSettings(m_current);
    }
    m_active = true;
    const double size = penSize > 0 ? penSize : width;
    // The touch-down point enters twice, here and by the next call, so two points exist at once
    // and calculateSmoothLinePoints() has a segment to return before the first move.
    startNewLineFrom(s.drawing, timestamp, size);
    addPoint(s.drawing, timestamp, size);
}

void LineDrawer::ccTouchesMoved(QPointF p, double timestamp, double force, const QRectF &bounds,
                                const QVariant &estimationUpdateIndex, double penSize,
                                bool predict)
{
    if (!m_active)
        return; // no stroke: cancelled, or its touch-down never came
    const Sample s = intake(p, bounds);
    if (predict) {
        if (m_filterBackup.isEmpty()) {
            m_filterBackup = m_filter ? m_filter->filterStatus() : QVariantMap();
            m_filterBackup.insert(QStringLiteral("lastPenDate"), m_lastPenTime);
            m_filterBackup.insert(QStringLiteral("lastPenPoint"), m_lastPenPoint);
        }
    } else {
        dropPredicted();
        restoreFilter();
    }
    const QPointF drawing = snap(s.drawing);
    const QPointF canvas = toCanvas(drawing, bounds);

    double width = 0;
    if (m_pressureMode || !m_filter) {
        width = widthFor(force, 0);
    } else {
        // Samples with the same time count as speed 0, which avoids dividing by zero. A quarter of
        // the filtered speed goes to widthFor(), so a filtered speed of about 1340 halves the
        // line.
        const double dt = timestamp - m_lastPenTime;
        const double speed =
            dt > 0 ? std::hypot(drawing.x() - m_lastPenPoint.x(), drawing.y() - m_lastPenPoint.y()) / dt
                   : 0;
        m_filter->addAcceleration(QPointF(speed, 0), timestamp - m_startTime);
        width = widthFor(force, m_filter->x() * 0.25);
    }
    m_lastPenPoint = drawing;
    m_lastPenTime = timestamp;

    if (!m_inUndoOrReplay && !predict && m_straightLineMode == 0) {
        // Kept as plain values; the records are made when the action is read.
        m_moves.append(MoveSample{canvas, m_timestampAdjust + timestamp, force, bounds, double(float(width)),
                                  estimationUpdateIndex});
        if (m_hasPredicted)
            m_current.insert(kPredicted, QVariantList());
        m_hasPredicted = false;
    } else if (!m_inUndoOrReplay) {
        // Reached by predicted samples and by straight lines. Predictions are kept in their own
        // list, which the next real sample empties; a straight line holds one move that each real
        // sample replaces.
        flushMoves();
        QVariantMap e = entry(canvas, timestamp, force, bounds, width);
        if (predict) {
            m_hasPredicted = true;
            QVariantList list = m_current.value(kPredicted).toList();
            list.append(e);
            m_current.insert(kPredicted, list);
        } else {
            // Taken out while it grows, so appending never copies the points drawn so far.
            QVariantList moved =
                m_straightLineMode != 0 ? QVariantList() : m_current.take(kMoved).toList();
            if (estimationUpdateIndex.isValid())
                e.insert(kEstimation, estimationUpdateIndex);
            moved.append(e);
            m_current.insert(kMoved, moved);
            // A straight line's one move, recorded already.
            m_moves = {MoveSample{canvas, m_timestampAdjust + timestamp, force, bounds, double(float(width)),
                                  estimationUpdateIndex}};
            m_movesRecorded = 1;
            if (m_hasPredicted)
                m_current.insert(kPredicted, QVariantList());
            m_hasPredicted = false;
        }
    }
    addPoint(drawing, timestamp, penSize > 0 ? penSize : width, predict);
}

void LineDrawer::ccTouchesEnded(QPointF p, double timestamp, double force, const QRectF &bounds,
                                double penSize)
{
    if (!m_active)
        return;
    const Sample s = intake(p, bounds);
    dropPredicted();
    restoreFilter();
    const QPointF drawing = snap(s.drawing);
    const QPointF canvas = toCanvas(drawing, bounds);
    m_lastPenPoint = drawing;
    m_lastPenTime = timestamp;
    const double width =
        m_pressureMode ? widthFor(force, 0) : widthFor(force, filterX() * 0.25);

    m_eraserTrail.clear();
    m_eraserTrailMode = false;

    if (!m_inUndoOrReplay) {
        flushMoves();
        const QVariantMap e = entry(canvas, timestamp, force, bounds, width);
        m_current.insert(kEnd, e);
        if (m_straightLineMode != 0)
            m_current.insert(kMoved, QVariantList{e});
        writeSettings(m_current);
        m_current.insert(kPredicted, QVariantList());
        commit(m_current);
        m_current.clear();
        forgetMoves();
    }
    m_active = false;
    endLineAt(drawing, timestamp, penSize > 0 ? penSize : width);
    m_filter.reset();
    if (m_renders && m_translucentInUse)
        draw(nullptr);
}

void LineDrawer::cancelTempDraw()
{
    m_points.clear();
    m_rawWidths.clear();
    m_eraserTrail.clear();
    m_eraserTrailMode = false;
    m_pointOffset = 0;
    m_finishing = false;
    m_active = false;
    m_current.clear();
    forgetMoves();
    if (!m_renders) {
        m_actions.clear();
        m_actionIndex = 0;
    }
}

void LineDrawer::startNewLineFrom(QPointF p, double timestamp, double size)
{
    m_connection.connecting = false;
    addPoint(p, timestamp, size);
}

void LineDrawer::addPoint(QPointF p, double timestamp, double size, bool predict)
{
    LinePoint point{p, p, size - 0.5, timestamp - m_startTime, predict};
    if (!predict)
        dropPredicted();
    const qsizetype n = m_points.size();
    // The joint between curve pieces weights the neighbours 1, 4, 1: x values 0, 6 and 18 give 7.
    // The newest point has no successor yet, so its jpos remains its own position until the next
    // call.
    if (n >= 2)
        m_points[n - 1].jpos = (m_points[n - 2].pos + 4 * m_points[n - 1].pos + p) / 6;
    if (m_straightLineMode != 0 && m_points.size() >= 2) {
        m_points.resize(1);
        m_rawWidths.resize(std::min<qsizetype>(m_rawWidths.size(), m_pointOffset + 1));
    }
    m_points.append(point);
    m_rawWidths.append(size - 0.5);
    const int last = int(m_points.size()) - 1;
    for (int i = last; i >= last - 3 && i >= 0; --i)
        recomputeWidth(i);
}

void LineDrawer::endLineAt(QPointF p, double timestamp, double size)
{
    addPoint(p, timestamp, size);
    m_finishing = true;
}

// Averages the raw widths of seven neighbours with the weights 1, 2, 4, 16, 4, 2, 1, which add up
// to 30. A raw width of 10 among 4s gives (56 + 160) / 30 = 7.2. Neighbours outside the list count
// as the point's own width, so the ends of a stroke are not pulled towards zero.
void LineDrawer::recomputeWidth(int i)
{
    // i counts from the first point still held, while m_rawWidths keeps the whole stroke, so the
    // number of removed points is added.
    const qsizetype a = i + m_pointOffset;
    if (a < 0 || a >= m_rawWidths.size())
        return;
    auto w = [&](qsizetype k) {
        return k >= 0 && k < m_rawWidths.size() ? m_rawWidths[k] : m_rawWidths[a];
    };
    m_points[i].width = (w(a - 3) + 2 * w(a - 2) + 4 * w(a - 1) + 16 * w(a) + 4 * w(a + 1) +
                         2 * w(a + 2) + w(a + 3)) /
                        30;
}

void LineDrawer::appendSegment(QVector<LinePoint> &out, const LinePoint &a,
                               const LinePoint &b) const
{
    if (m_pressureMode) {
        // Pressure strokes follow their samples without curve smoothing.
        if (out.isEmpty())
            out.append(a);
        out.append(b);
        return;
    }
    const QPointF p0 = a.jpos;
    const QPointF p3 = b.jpos;
    // With the jpos values as ends, these control points make a cubic Bezier curve that is one
    // piece of a uniform B-spline, so neighbouring pieces join without a kink.
    const QPointF p1 = (2 * a.pos + b.pos) / 3;
    const QPointF p2 = (a.pos + 2 * b.pos) / 3;
    // About one step per two units of length, between 32 and 128: a length of 100 gives 50, 10
    // gives 32 and 400 gives 128.
    const int n = std::min(
        128, std::max(32, int(std::floor(std::hypot(p3.x() - p0.x(), p3.y() - p0.y()) * 0.5))));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        const double u = 1 - t;
        const QPointF pos = u * u * u * p0 + 3 * t * u * u * p1 + 3 * t * t * u * p2 + t * t * t * p3;
        out.append(LinePoint{pos, pos, a.width + t * t * t * (b.width - a.width)});
    }
    out.append(LinePoint{p3, p3, b.width});
}

// Returns the tail at index 0 and the finished stretch at index 1. It removes the points of the
// finished stretch, so that stretch is returned once and must be painted by the caller then. Fewer
// than two points give an empty result.
QVector<QVector<LinePoint>> LineDrawer::calculateSmoothLinePoints()
{
    const int count = int(m_points.size());
    if (count < 2)
        return {};
    int predicted = 0;
    for (int i = count - 1; i >= 0 && m_points[i].predict; --i)
        ++predicted;
    // The newest points are held back because the next sample still changes their curve and
    // widths, and predicted ones may vanish. With 10 real points keep is 3: segments 0-1 to 6-7
    // are finished, and 7-8 and 8-9 form the tail. At the end of a stroke keep is 1 and all
    // segments are finished.
    int keep = (m_finishing ? 1 : 3) + predicted;
    if (predicted == count)
        keep = count + (m_finishing ? 1 : 3);

    QVector<LinePoint> tail;
    QVector<LinePoint> committed;
    const int from = keep < count ? count - keep : 0;
    for (int i = from + 1; i < count; ++i)
        appendSegment(tail, m_points[i - 1], m_points[i]);
    if (count > keep) {
        const int upto = count - keep;
        for (int i = 1; i <= upto; ++i)
            appendSegment(committed, m_points[i - 1], m_points[i]);
        m_points.remove(0, upto);
        m_pointOffset += upto;
    }
    return {tail, committed};
}

// --- Layers ---

QImage LineDrawer::makeLayer() const
{
    // The small subtraction stops rounding from adding a pixel: 100 * 1.1 is slightly above 110 in
    // doubles and would round up to 111.
    const int w = std::max(1, int(std::ceil(m_size.width() * m_scale - 1e-6)));
    const int h = std::max(1, int(std::ceil(m_size.height() * m_scale - 1e-6)));
    QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(m_scale);
    layer.fill(Qt::transparent);
    return layer;
}

// When rendering, makes new layers and draws the old content into them at the top left, unscaled.
// The old picture becomes the new base image through setUiImage(), which empties the history
// outside undo and replay, so earlier strokes can no longer be undone.
void LineDrawer::resize(QSizeF size)
{
    if (m_renders && std::abs(size.width() - m_size.width()) < 0.01 &&
        std::abs(size.height() - m_size.height()) < 0.01 && !m_main.isNull())
        return;
    m_size = QSizeF(std::max(1.0, size.width()), std::max(1.0, size.height()));
    if (!m_renders)
        return;
    QImage oldMain;
    QImage oldTranslucent;
    if (m_contentDirty) {
        oldMain = m_main;
        oldTranslucent = m_translucent;
    }
    // Read before the calls below, because setUiImageBackBuffer() resets the flag.
    const bool translucentInUse = m_translucentInUse && !oldTranslucent.isNull();
    m_main = makeLayer();
    m_translucent = makeLayer();
    setUiImage(oldMain);
    setUiImageBackBuffer(oldTranslucent, m_translucent);
    // The translucent strokes stay shown after a resize.
    m_translucentInUse = translucentInUse;
}

void LineDrawer::setUiImageBackBuffer(const QImage &image, QImage &layer)
{
    if (m_renders) {
        if (layer.isNull())
            layer = makeLayer();
        layer.fill(Qt::transparent);
        if (!image.isNull()) {
            QPainter p(&layer);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QPointF(0, 0), image);
        }
        m_translucentInUse = false;
    }
    m_contentDirty = true;
}

// Loading a picture starts a new history on top of it. During undo and replay the base image and
// the actions stay, as they are what the picture is rebuilt from.
void LineDrawer::setUiImage(const QImage &image)
{
    if (!m_inUndoOrReplay) {
        m_baseImage = image;
        m_actions.clear();
        m_actionIndex = 0;
        m_current.clear();
        forgetMoves();
    }
    setUiImageBackBuffer(image, m_main);
}

void LineDrawer::clear()
{
    if (!m_renders)
        return;
    if (m_main.isNull())
        m_main = makeLayer();
    m_main.fill(Qt::transparent);
    m_translucentInUse = false;
}

QImage LineDrawer::uiImage() const
{
    if (!m_renders)
        return {};
    QImage out = m_main.isNull() ? makeLayer() : m_main.copy();
    // Translucent strokes live in their own layer until the next clear or image load; the
    // picture given out holds them as shown, or the brush and marker strokes would be lost.
    if (m_translucentInUse && !m_translucent.isNull()) {
        QPainter p(&out);
        p.setOpacity(translucentOpacity());
        p.drawImage(QPointF(0, 0), m_translucent);
    }
    return out;
}

double LineDrawer::translucentOpacity() const
{
    // A translucent brush shows the layer at its alpha (a new alpha recomposes every
    // translucent stroke); an opaque pen or the eraser leaves it at the alpha it was drawn at.
    if (m_brushColor.isValid() && m_brushColor.alphaF() < 1 && m_eraserMode == 0)
        return m_brushColor.alphaF();
    return m_translucentAlpha;
}

// Builds a chain of quads across the points, with round caps, and fills it as one path.
// m_connection holds the edge of the last quad, so the next call continues from it without a gap
// or a second start cap.
void LineDrawer::drawLines(QPainter *p, const QVector<LinePoint> &points, const QColor &color,
                           bool finishing, bool erase)
{
    const qsizetype n = points.size();
    if (n < 2)
        return;
    QPainterPath path;
    // Quads and discs overlap. Under this rule they add up to a solid shape as long as they all
    // turn the same way; pieces of opposite direction would cancel and leave holes.
    path.setFillRule(Qt::WindingFill);
    QVector<QPair<LinePoint, LinePoint>> caps;
    LinePoint prev = points[0];
    bool first = true;
    bool made = false;
    // In drawing units: at a scale of 2 this is 0.45. A skip leaves prev in place, so short steps
    // add up until one is long enough.
    const double minStep = 0.9 / m_scale;
    for (qsizetype i = 1; i < n; ++i) {
        const LinePoint &cur = points[i];
        // Taken before the distance checks, so a tap whose points all coincide still gets a disc
        // and shows as a dot.
        if (finishing && i == n - 1)
            caps.append({points[i - 1], cur});
        if (std::abs(cur.pos.x() - prev.pos.x()) < 0.0001 &&
            std::abs(cur.pos.y() - prev.pos.y()) < 0.0001)
            continue;
        // Curve samples a fraction of a device pixel apart add nothing visible but cost a
        // piece each: they are merged into the next one (the last point always counts).
        if (i < n - 1 && std::abs(cur.pos.x() - prev.pos.x()) < minStep &&
            std::abs(cur.pos.y() - prev.pos.y()) < minStep)
            continue;
        const QPointF delta = cur.pos - prev.pos;
        const QPointF d = normalised(QPointF(-delta.y(), delta.x()));
        const double cw = std::max(0.0, cur.width);
        const QPointF curA = cur.pos + d * cw / 2;
        const QPointF curB = cur.pos - d * cw / 2;
        QPointF prevA;
        QPointF prevB;
        if (m_connection.connecting || !first) {
            prevA = m_connection.bodyA;
            prevB = m_connection.bodyB;
        } else {
            const double pw = std::max(0.0, prev.width);
            prevA = prev.pos + d * pw / 2;
            prevB = prev.pos - d * pw / 2;
            caps.append({cur, prev}); // a start cap
        }
        // One quad, always turning the same way (see orientedPolygon()).
        const double turn = (curA.x() - prevA.x()) * (curB.y() - prevA.y()) -
                            (curA.y() - prevA.y()) * (curB.x() - prevA.x());
        path.moveTo(prevA);
        // For a level step to the right, from (0, 0) to (10, 0) at width 2, turn is -20 and the
        // corners run (0, 1), (0, -1), (10, -1), (10, 1). The first branch applies when that order
        // would turn the opposite way.
        if (turn >= 0) {
            path.lineTo(curA);
            path.lineTo(curB);
            path.lineTo(prevB);
        } else {
            path.lineTo(prevB);
            path.lineTo(curB);
            path.lineTo(curA);
        }
        path.closeSubpath();
        m_connection.bodyA = curA;
        m_connection.bodyB = curB;
        first = false;
        made = true;
        prev = cur;
    }
    for (const auto &cap : caps) {
        const double radius = std::max(0.0, cap.second.width) / 2;
        if (radius <= 0)
            continue;
        path.addPolygon(capDisc(cap.second.pos, normalised(cap.second.pos - cap.first.pos), radius));
        path.closeSubpath();
    }
    if (!path.isEmpty()) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        if (erase)
            p->setCompositionMode(QPainter::CompositionMode_Clear);
        p->fillPath(path, erase ? QColor(255, 255, 255, 255) : color);
        p->restore();
    }
    if (made)
        m_connection.connecting = true;
}

// Paints the finished stretch into its layer and, given a canvas, shows layers, tail and eraser
// trail on it. A null canvas just brings the layers up to date, as rebuild() needs.
void LineDrawer::draw(QPainter *canvas)
{
    if (!m_renders)
        return;
    if (m_main.isNull())
        m_main = makeLayer();
    QColor color = m_brushColor.isValid() ? m_brushColor : QColor(Qt::black);
    if (m_grayTheme && m_onBook) {
        // Dark pens on the grey page: same hue and alpha at full brightness.
        const float a = color.alphaF();
        color = QColor::fromHsvF(color.hsvHueF(), color.hsvSaturationF(), 1, a);
    }
    const bool erasing = m_eraserMode != 0;
    const bool translucent = !erasing && color.alphaF() < 1;
    QImage &target = translucent ? m_translucent : m_main;
    if (target.isNull())
        target = makeLayer();
    // The layer holds full colour and gets its alpha when shown; with alpha here, the overlaps
    // between stretches would show denser.
    QColor segmentColor = color;
    if (translucent)
        segmentColor.setAlphaF(1);

    const auto drawingToLayer = [this](QPainter &p) {
        p.translate(0, m_size.height());
        p.scale(1, -1);
    };
    const QVector<QVector<LinePoint>> split = calculateSmoothLinePoints();
    const bool hasSplit = split.size() == 2;
    if (hasSplit && !split[1].isEmpty()) {
        QPainter p(&target);
        drawingToLayer(p);
        const bool finishing = m_finishing && split[0].isEmpty();
        drawLines(&p, split[1], segmentColor, finishing, erasing);
        if (translucent)
            m_translucentAlpha = color.alphaF();
        if (finishing)
            m_finishing = false;
    }
    if (canvas) {
        const QRectF area(QPointF(0, 0), m_size);
        canvas->save();
        canvas->setCompositionMode(QPainter::CompositionMode_SourceOver);
        canvas->drawImage(area, m_main);
        if (m_translucentInUse && !m_translucent.isNull()) {
            canvas->setOpacity(translucentOpacity());
            canvas->drawImage(area, m_translucent);
            canvas->setOpacity(1);
        }
        drawingToLayer(*canvas);
        if (hasSplit && !split[0].isEmpty() && !erasing) {
            // The tail is drawn anew on each call, so its edge must not become the start of the
            // next finished stretch.
            const Connection saved = m_connection;
            drawLines(canvas, split[0], m_translucentInUse ? color : segmentColor, m_finishing,
                      false);
            m_connection = saved;
        }
        canvas->restore();
    }
    if (m_eraserTrailMode) {
        if (hasSplit)
            m_eraserTrail += split[1];
        if (!m_eraserTrail.isEmpty() && canvas) {
            // Where the eraser has passed, in light grey.
            const Connection saved = m_connection;
            m_connection.connecting = false;
            canvas->save();
            drawingToLayer(*canvas);
            drawLines(canvas, m_eraserTrail, QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1), true, false);
            canvas->restore();
            m_connection = saved;
        }
    }
}

// --- History and replay ---

bool LineDrawer::canUndo() const
{
    return m_actionIndex > 0 && m_actionIndex <= m_actions.size();
}

bool LineDrawer::canRedo() const
{
    return m_actionIndex >= 0 && m_actionIndex < m_actions.size();
}

void LineDrawer::undo()
{
    if (canUndo())
        rebuild(-1);
}

void LineDrawer::redo()
{
    if (canRedo())
        rebuild(1);
}

// Rebuilds the picture from the base image by replaying the first m_actionIndex actions; undoing
// one of five strokes replays four. Each action brings its own settings, so the current ones are
// saved first and restored last.
void LineDrawer::rebuild(int delta)
{
    QVariantMap saved;
    writeSettings(saved);
    m_inUndoOrReplay = true;
    m_actionIndex += delta;
    setUiImageBackBuffer(m_baseImage, m_main);
    const QVariantList actions = m_actions;
    for (qsizetype i = 0; i < m_actionIndex && i < actions.size(); ++i) {
        perfDrawAction(actions[i].toMap());
        // Needed after each action, because the next touch-down clears the points not yet painted.
        draw(nullptr);
    }
    m_inUndoOrReplay = false;
    takeSettings(saved);
}

void LineDrawer::setUndoList(const QVariantList &list)
{
    m_actions = list;
    m_actionIndex = m_actions.size();
}

// Runs one action at full speed: the timestamps serve the speed calculation, not a delay. The
// recorded width is passed as pen size and, when above 0, is used as it stands. Predicted samples
// are not replayed.
void LineDrawer::perfDrawAction(const QVariantMap &action)
{
    takeSettings(action);
    const QVariantMap start = action.value(kStart).toMap();
    ccTouchesBegan(start.value(kTouch).toPointF(), start.value(kTimestamp).toDouble(),
                   start.value(kForce).toDouble(), start.value(kBounds).toRectF(),
                   start.value(kPenSize).toDouble());
    const QVariantList moved = action.value(kMoved).toList();
    for (const QVariant &v : moved) {
        const QVariantMap e = v.toMap();
        ccTouchesMoved(e.value(kTouch).toPointF(), e.value(kTimestamp).toDouble(),
                       e.value(kForce).toDouble(), e.value(kBounds).toRectF(),
                       e.value(kEstimation), e.value(kPenSize).toDouble());
    }
    const QVariantMap end = action.value(kEnd).toMap();
    ccTouchesEnded(end.value(kTouch).toPointF(), end.value(kTimestamp).toDouble(),
                   end.value(kForce).toDouble(), end.value(kBounds).toRectF(),
                   end.value(kPenSize).toDouble());
}

// Keeps the usable actions in their order. One bad part drops the whole action, as half a stroke
// could not be replayed. The sample count is compared before the entries are walked, so an
// oversized list costs little.
QVariantList LineDrawer::sanitizedActionList(const QVariantList &list)
{
    static const char *const settingKeys[] = {"lineWidth",    "eraserWidth", "eraserMode",
                                              "invarWidth",   "straightMode", "ballPen"};
    QVariantList out;
    for (const QVariant &v : list) {
        if (v.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap action = v.toMap();
        bool ok = validEntry(action.value(kStart)) && validEntry(action.value(kEnd)) &&
                  action.value(kMoved).metaType().id() == QMetaType::QVariantList;
        for (const char *key : settingKeys)
            ok = ok && finiteNumber(action.value(QLatin1String(key)));
        ok = ok && colorValue(action.value(QStringLiteral("brushColor"))).isValid();
        if (action.contains(QStringLiteral("backColor")))
            ok = ok && colorValue(action.value(QStringLiteral("backColor"))).isValid();
        if (!ok)
            continue;
        const QVariantList moved = action.value(kMoved).toList();
        if (moved.size() > MaxSamplesPerAction)
            continue;
        for (const QVariant &e : moved)
            if (!validEntry(e)) {
                ok = false;
                break;
            }
        if (ok)
            out.append(action);
    }
    return out;
}

void LineDrawer::playDrawActionList(const QVariantList &list, double timestamp)
{
    // An earlier replay ends first, so that the backup below holds the caller's settings and not
    // those of a replayed action.
    stopPlayDrawActionList();
    m_inUndoOrReplay = true;
    m_actions = sanitizedActionList(list);
    m_actionIndex = 0;
    m_replayBackup = {{QStringLiteral("backLineWidth"), m_lineWidth},
                      {QStringLiteral("backEraserWidth"), m_eraserWidth},
                      {QStringLiteral("backInvarWidth"), int(m_invarWidth ? 1 : 0)},
                      {QStringLiteral("backEraserMode"), m_eraserMode},
                      {QStringLiteral("backStraightMode"), m_straightLineMode != 0},
                      {QStringLiteral("backBallPen"), m_ballPen},
                      {QStringLiteral("backBrushColor"), m_brushColor}};
    if (m_backColor.isValid())
        m_replayBackup.insert(QStringLiteral("backBackColor"), m_backColor);
    setUiImageBackBuffer(m_baseImage, m_main);
    if (m_renders) {
        if (m_translucent.isNull())
            m_translucent = makeLayer();
        m_translucent.fill(Qt::transparent);
    }
    runDrawActionListFromTime(0, timestamp);
    m_lastTimeStamp = timestamp;
    m_lastDateMs = nowMs();
    m_lastDateValid = true;
}

// Plays the entries whose time lies in the window, including from but not end, so windows that
// follow on play an entry once: time 5 falls in 5 to 6 and not in 4 to 5. A stroke may span
// several windows, its points waiting in m_points.
bool LineDrawer::runDrawActionListFromTime(double from, double end)
{
    const auto inWindow = [&](const QVariantMap &e) {
        const double t = e.value(kTimestamp).toDouble();
        return from <= t && t < end;
    };
    const QVariantList actions = m_actions;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const QVariantMap action = actions[i].toMap();
        const QVariantMap start = action.value(kStart).toMap();
        if (inWindow(start)) {
            takeSettings(action);
            ccTouchesBegan(start.value(kTouch).toPointF(), start.value(kTimestamp).toDouble(),
                           start.value(kForce).toDouble(), start.value(kBounds).toRectF(),
                           start.value(kPenSize).toDouble());
        }
        for (const QVariant &v : action.value(kMoved).toList()) {
            const QVariantMap e = v.toMap();
            if (inWindow(e))
                ccTouchesMoved(e.value(kTouch).toPointF(), e.value(kTimestamp).toDouble(),
                               e.value(kForce).toDouble(), e.value(kBounds).toRectF(),
                               e.value(kEstimation), e.value(kPenSize).toDouble());
        }
        const QVariantMap endEntry = action.value(kEnd).toMap();
        if (inWindow(endEntry)) {
            ccTouchesEnded(endEntry.value(kTouch).toPointF(), endEntry.value(kTimestamp).toDouble(),
                           endEntry.value(kForce).toDouble(), endEntry.value(kBounds).toRectF(),
                           endEntry.value(kPenSize).toDouble());
            draw(nullptr);
        }
        // True comes one window late: with a last end at 4.9, window 4 to 5 plays it and window 5
        // to 6 reports the end.
        if (i == actions.size() - 1 && endEntry.value(kTimestamp).toDouble() < from)
            return true;
    }
    return actions.isEmpty();
}

bool LineDrawer::runDrawActionList()
{
    if (!m_lastDateValid)
        return false;
    return runDrawActionListElapsed(double(nowMs() - m_lastDateMs) / 1000.0);
}

// Plays the window from the last position to elapsed seconds later and then moves the position on.
// False means either still playing or no replay; true leaves the replay's settings in place until
// stopPlayDrawActionList() is called.
bool LineDrawer::runDrawActionListElapsed(double elapsed)
{
    if (!m_lastDateValid)
        return false;
    const double end = m_lastTimeStamp + elapsed;
    if (runDrawActionListFromTime(m_lastTimeStamp, end))
        return true;
    m_lastTimeStamp = end;
    m_lastDateMs = nowMs();
    return false;
}

void LineDrawer::stopPlayDrawActionList()
{
    // Without a running replay the backup is empty, and reading it would set the widths to 0.
    if (!m_lastDateValid)
        return;
    m_lastDateValid = false;
    m_lineWidth = m_replayBackup.value(QStringLiteral("backLineWidth")).toDouble();
    m_eraserWidth = m_replayBackup.value(QStringLiteral("backEraserWidth")).toDouble();
    setInvarWidth(m_replayBackup.value(QStringLiteral("backInvarWidth")).toInt() != 0);
    m_eraserMode = m_replayBackup.value(QStringLiteral("backEraserMode")).toLongLong();
    m_straightLineMode = m_replayBackup.value(QStringLiteral("backStraightMode")).toBool() ? 1 : 0;
    m_ballPen = m_replayBackup.value(QStringLiteral("backBallPen")).toBool();
    m_brushColor = m_replayBackup.value(QStringLiteral("backBrushColor")).value<QColor>();
    m_backColor = m_replayBackup.value(QStringLiteral("backBackColor")).value<QColor>();
    m_actions.clear();
    m_actionIndex = 0;
    m_replayBackup.clear();
    m_inUndoOrReplay = false;
}

} // namespace ink
