// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LinkLines.h"

#include "MindMapNote.h"
#include "NodePainter.h"
#include "TextMeasure.h"

#include <ink/PolylineHelpers.h>

#include <QPainter>
#include <QSet>
#include <QTextLayout>

#include <cmath>
#include <list>
#include <memory>
#include <unordered_map>

namespace mindmap {

namespace {

// Measuring in snapshotLinks and layout in layOutLabel must both use this font, or the measured
// label height would not fit the lines actually drawn.
QFont labelFont()
{
    return MapEnvironment::font(QStringLiteral("Helvetica"), 60);
}

QPointF centre(const QRectF &r)
{
    return r.center();
}

// u must be a unit vector from the tip back along the line; the wings are u turned about 30° to
// either side. With tip (100, 0) and u (-1, 0) they end near (39.4, 35) and (39.4, -35).
void setWings(LinkDrawItem &e, QPointF tip, QPointF u)
{
    const double c = kLinkWingCos, s = kLinkWingSin;
    e.hasArrow = true;
    e.tip = tip;
    e.wing1 = tip + kLinkWing * QPointF(u.x() * c + u.y() * s, u.y() * c - u.x() * s);
    e.wing2 = tip + kLinkWing * QPointF(u.x() * c - u.y() * s, u.y() * c + u.x() * s);
}

// The alpha is set after blending, so the result is half transparent whatever the alphas of the
// two inputs.
QColor mixedColor(const QColor &a, const QColor &b)
{
    QColor c = blendColors(a, b, 0.5);
    c.setAlphaF(0.5f);
    return c;
}

QVector<QPointF> pointsOf(const QVariantList &list)
{
    QVector<QPointF> out;
    out.reserve(list.size());
    for (const QVariant &v : list)
        out << v.toPointF();
    return out;
}

// How far a straight label's box can reach from its anchor on the line.
double labelReach(double h)
{
    // The anchor is the middle of one long edge of the box, so the farthest corner is half the
    // width along and the full height across, at any rotation. A height of 150 gives hypot(200,
    // 150) = 250.
    return std::hypot(kLinkLabelWidth / 2, h);
}

} // namespace

// Fills in the geometry only; key, colour and reach are left to the caller. labelHeight is stored
// as given, so it must have been measured with the direction mark included.
LinkDrawItem straightLinkGeometry(QPointF S, QPointF D, const QRectF &dstInner,
                                  const QString &linkText, double labelHeight)
{
    LinkDrawItem e;
    e.S = S;
    e.D = D;
    const QPointF delta = D - S;
    const double L = std::hypot(delta.x(), delta.y());
    // Coincident centres have no direction: no arrow and no label.
    if (L == 0)
        return e;
    const double a = std::min(L / 3, std::hypot(dstInner.width(), dstInner.height()) / 2);
    setWings(e, D - (a / L) * delta, (S - D) / L);
    if (!linkText.isEmpty()) {
        // theta lies within ±90°, so the label is never upside down, and k tells whether the
        // destination lies ahead in reading direction. From (0, 0) to (300, 400) theta is 53.1°
        // and k is 500, giving ">>"; the reverse link keeps the angle but has k = -500, giving
        // "<<".
        const double theta = S.x() < D.x() ? std::asin(delta.y() / L) : -std::asin(delta.y() / L);
        const double k = std::cos(theta) * delta.x() + std::sin(theta) * delta.y();
        e.label = k > 0 ? linkText + QStringLiteral(" >>") : QStringLiteral("<< ") + linkText;
        e.labelAngle = theta;
        // A link and its reverse get opposite sides of the line they share, so their labels do not
        // cover each other.
        e.labelAbove = k >= 0;
        e.labelHeight = labelHeight;
        e.labelAt = (S + D) / 2;
    }
    return e;
}

// Reads the live notes and copies plain values out of them, so drawing needs no access to the
// nodes. A link is left out when an end is missing or hidden or the source has no id; the others
// keep their order, which is the drawing order.
std::shared_ptr<const LinkSnapshot> snapshotLinks(const std::vector<LinkPtr> &links,
                                                  const std::vector<MindMapNote *> &notes,
                                                  const MapPalette &palette)
{
    auto snap = std::make_shared<LinkSnapshot>();
    QColor nullColor = palette.text;
    nullColor.setAlphaF(0.5f);
    // The frames are collected once, at the first straight label, and reused for later links; a
    // map without such labels does not pay for them.
    std::vector<QRectF> frames;
    bool framesTaken = false;
    for (const LinkPtr &link : links) {
        if (!link || !link->srcNote || !link->dstNote)
            continue;
        MindMapNote *src = link->srcNote;
        MindMapNote *dst = link->dstNote;
        if (src->isHidden() || dst->isHidden() || src->noteid().isEmpty())
            continue;
        LinkDrawItem e;
        e.key = src->noteid() + dst->noteid();
        // A link flagged as a summary whose destination is outside the branch of the source's
        // parent falls through and is drawn as an ordinary line.
        if (link->summary && src->parentNote() && dst->isDescendantOfNote(src->parentNote())) {
            e.summary = true;
            const QRectF sf = src->frame();
            // Rounds down to even coordinates, also below zero: 101 becomes 100 and -3 becomes -4.
            // The reach below and drawLinks both move the shapes by this same origin.
            e.summaryOrigin = QPointF(std::floor(sf.x() / 2) * 2, std::floor(sf.y() / 2) * 2);
            for (const NodePtr &t : src->summaryLinks()) {
                if (t.get() != dst || t->isHidden())
                    continue;
                // The target must lie in the parent's branch without being the parent, and must
                // have no summary links of its own.
                const bool connects = t.get() != src->parentNote() &&
                                      t->isDescendantOfNote(src->parentNote()) &&
                                      t->summaryLinks().empty() && !t->hasSummaryLinks();
                if (!connects)
                    continue;
                ShapeRecord shape = summaryShape(src->layoutMode(), src->flags().nullMode, sf,
                                                 t->frame(), t->pathColor(), nullColor);
                e.reach |= shape.path.boundingRect().translated(e.summaryOrigin)
                               .adjusted(-6, -6, 6, 6);
                e.summaryShapes.push_back(std::move(shape));
            }
            // An entry that gained no shape has a null reach, so any non-empty clip box skips it.
            snap->items.push_back(std::move(e));
            continue;
        }
        const QRectF dstInner = dst->innerFrame();
        const QPointF S = centre(src->innerFrame());
        const QPointF D = centre(dstInner);
        const QPointF delta = D - S;
        const double L = std::hypot(delta.x(), delta.y());
        const QColor color = mixedColor(src->pathColor(), dst->pathColor());
        const QString text = link->hasLinkText ? link->linkText : QString();
        const QVector<QPointF> raw = pointsOf(link->path);
        if (!raw.isEmpty()) {
            e.curved = true;
            e.S = S;
            e.D = D;
            e.color = color;
            // Coincident centres give the polyline no span to be mapped onto, so the link is
            // dropped.
            if (L == 0)
                continue;
            // The mapped points are relative to S. The tip, the reach and the drawing transform
            // must each add S.
            e.path = polyline::G_transformPoints(raw, QPointF(), delta);
            const double a =
                std::min(L / 3, std::hypot(dstInner.width(), dstInner.height()) / 2);
            // When no point is found at that distance the entry stays without an arrowhead, and
            // the line is still drawn.
            if (auto end = polyline::G_distPointFromEnd(e.path, a))
                setWings(e, end->pos + S, end->dir);
            e.reach = polyline::G_rectFromPoints(e.path).adjusted(-70, -70, 70, 70).translated(S);
            if (!text.isEmpty()) {
                // The direction mark is added only when drawing, since it depends on which way the
                // curve runs at its middle.
                e.label = text;
                e.reach.adjust(-80, -80, 80, 80);
            }
        } else {
            double h = 0;
            if (!text.isEmpty()) {
                // Measured with a mark because the drawn text carries one, and those extra
                // characters can push the text onto another line.
                const QString probe = text + QStringLiteral(" >>");
                h = std::min(TextMeasure::heightFromString(probe, labelFont(), kLinkLabelWidth).height(),
                             kLinkLabelMaxHeight);
            }
            e = straightLinkGeometry(S, D, dstInner, text, h);
            // The assignment above replaced the whole entry, so the key has to be set again.
            e.key = src->noteid() + dst->noteid();
            e.color = color;
            // This must come before the label shift, which divides by L.
            if (L == 0)
                continue;
            if (!e.label.isEmpty()) {
                if (!framesTaken) {
                    for (MindMapNote *n : notes)
                        frames.push_back(n->frame());
                    framesTaken = true;
                }
                const QPointF M = (S + D) / 2;
                for (const QRectF &f : frames)
                    if (f.contains(M)) {
                        const double a = std::min(
                            L / 3, std::hypot(dstInner.width(), dstInner.height()) / 2);
                        e.labelAt = D - ((a + kLinkLabelShift) / L) * delta;
                        break;
                    }
            }
            // The bare centre-to-centre box is empty for a level or upright line: grow it by
            // the width, the arrowhead and the label so no tile edge cuts them off.
            const double grow = std::max(kLinkWidth / 2 + kLinkWing,
                                         e.label.isEmpty() ? 0.0 : labelReach(e.labelHeight) + 4);
            e.reach = QRectF(std::min(S.x(), D.x()), std::min(S.y(), D.y()), std::fabs(delta.x()),
                             std::fabs(delta.y()))
                          .adjusted(-grow, -grow, grow, grow);
        }
        snap->items.push_back(std::move(e));
    }
    return snap;
}

namespace {

// Qt counts dash lengths in pen widths, hence the division: 30 / 8 = 3.75 widths. The round caps
// lengthen each dash by half a width at both ends.
QPen linkPen(const QColor &color, bool dashed)
{
    QPen pen(color, kLinkWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (dashed)
        pen.setDashPattern({30 / kLinkWidth, 30 / kLinkWidth});
    return pen;
}

// The part of the segment a..b inside the rectangle, as parameters 0 <= t0 <= t1 <= 1 along
// it; false when no part is inside.
bool clipSegment(QPointF a, QPointF b, const QRectF &r, double &t0, double &t1)
{
    // Each side of the rectangle narrows the range: a negative p means the segment enters across
    // that side and raises t0, a positive one means it leaves and lowers t1. From x = 0 to 100
    // with sides at 25 and 75 the result is 0.25 and 0.75.
    t0 = 0;
    t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            // A segment parallel to this side never crosses it, so it is either wholly outside or
            // not limited by it.
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

// The label drawn one character at a time along the curve, centred on its length, read left
// to right whatever way the curve runs.
void drawTextAlongPath(QPainter &g, const QPainterPath &path, const QString &text,
                       const QFont &font, const QColor &color)
{
    const double length = path.length();
    if (length <= 0 || text.isEmpty())
        return;
    const QFontMetricsF fm(font);
    const double width = fm.horizontalAdvance(text);
    // A path's percent is not proportional to length on curved parts, so positions are worked out
    // as lengths and converted.
    const double mid = path.percentAtLength(length / 2);
    const double angle = path.angleAtPercent(mid);
    // Qt's angles run anticlockwise from 3 o'clock: a middle running right to left reads from
    // the other end.
    const bool backwards = angle > 90 && angle < 270;
    // Negative when the text is longer than the curve: length 500 and width 700 start at -100.
    // Characters whose centre falls off either end are then skipped, so the text loses both its
    // ends.
    double at = (length - width) / 2;
    g.setFont(font);
    g.setPen(color);
    for (int i = 0; i < text.size(); ++i) {
        const QString ch = text.mid(i, 1);
        const double w = fm.horizontalAdvance(ch);
        const double centreAt = at + w / 2;
        at += w;
        if (centreAt < 0 || centreAt > length)
            continue;
        const double t = path.percentAtLength(backwards ? length - centreAt : centreAt);
        const QPointF p = path.pointAtPercent(t);
        // Path angles run anticlockwise while the painter rotates clockwise, hence the sign. The
        // half turn keeps characters upright on a curve walked from its far end.
        double a = -path.angleAtPercent(t);
        if (backwards)
            a += 180;
        g.save();
        g.translate(p);
        g.rotate(a);
        g.drawText(QPointF(-w / 2, -fm.descent() - 6), ch);
        g.restore();
    }
}

// A label's lines in the label box, lines past its height cut.
std::unique_ptr<QTextLayout> layOutLabel(const QString &label, double H)
{
    // The line width must equal the one used for measuring, or the text would wrap differently
    // from the measured height.
    auto layout = std::make_unique<QTextLayout>(label, labelFont());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(kLinkLabelWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // The line that crosses H is kept and cut by the clip in drawStraightLabel; no further
        // lines are made.
        if (y > H)
            break;
    }
    layout->endLayout();
    return layout;
}

// Labels laid out on this drawing thread (text layouts hold the thread's font engines), kept
// for every tile the thread draws them into: 4,000 at most and, with the node texts the thread
// keeps, its share of what every thread keeps. The least recently drawn go first, the newest
// stays; all go when laid-out text is cleared.
class LabelLayouts
{
public:
    static constexpr std::size_t kMax = 4000;

    // The account is made first so that it outlives the labels on the thread's way out.
    LabelLayouts() : m_account(KeptLayoutAccount::onThisThread()) {}
    LabelLayouts(const LabelLayouts &) = delete;
    LabelLayouts &operator=(const LabelLayouts &) = delete;
    ~LabelLayouts() { clear(); }

    // The reference holds only until the next call, which may evict the layout or clear them all.
    const QTextLayout &get(const QString &label, double H)
    {
        if (const quint64 gen = laidOutTextGeneration(); gen != m_generation) {
            clear();
            m_generation = gen;
        }
        // Seventeen digits tell any two heights apart, and the number holds no line break, so the
        // last break in the key always separates label from height.
        const QString key = label + QLatin1Char('\n') + QString::number(H, 'g', 17);
        if (const auto it = m_index.find(key); it != m_index.end()) {
            // Splicing moves the list node without invalidating the iterators kept in the index.
            m_lru.splice(m_lru.begin(), m_lru, it->second);
            return *it->second->layout;
        }
        const qint64 cost = KeptLayoutAccount::bytesFor(key.size());
        m_lru.push_front(Kept{key, layOutLabel(label, H), cost});
        m_index.emplace(key, m_lru.begin());
        m_cost += cost;
        m_account.charge(cost);
        // The entry just added is at the front and survives even when the share is exceeded. last
        // refers into the back node, so its key must leave the index before the node is popped.
        while (m_lru.size() > 1 && (m_lru.size() > kMax || m_account.overShare())) {
            const Kept &last = m_lru.back();
            m_cost -= last.cost;
            m_account.refund(last.cost);
            m_index.erase(last.key);
            m_lru.pop_back();
        }
        return *m_lru.front().layout;
    }

private:
    // The key is repeated here so that an evicted entry can be found in the index.
    struct Kept
    {
        QString key;
        std::unique_ptr<QTextLayout> layout;
        qint64 cost = 0;
    };

    // m_cost is the sum of the kept entries' costs, so a single refund settles them all.
    void clear()
    {
        m_account.refund(m_cost);
        m_cost = 0;
        m_index.clear();
        m_lru.clear();
    }

    KeptLayoutAccount &m_account;
    std::list<Kept> m_lru; // most recent first
    std::unordered_map<QString, std::list<Kept>::iterator> m_index;
    qint64 m_cost = 0;
    quint64 m_generation = 0;
};

void drawStraightLabel(QPainter &g, const LinkDrawItem &e, const QColor &color)
{
    const double W = kLinkLabelWidth, H = e.labelHeight;
    if (H <= 0)
        return;
    thread_local LabelLayouts kept;
    const QTextLayout &layout = kept.get(e.label, H);
    g.save();
    g.translate(e.labelAt);
    g.rotate(e.labelAngle * 180 / M_PI);
    // After the move and rotation the anchor is the origin, so the box spans -H to 0 above the
    // line or 0 to H below it.
    const QRectF box(-W / 2, e.labelAbove ? -H : 0, W, H);
    g.setClipRect(box, Qt::IntersectClip);
    g.setPen(color);
    layout.draw(&g, box.topLeft() + QPointF(0, 10));
    g.restore();
}

} // namespace

int drawLinks(QPainter &g, const LinkSnapshot &links, const QRectF &clip, const MapPalette &palette)
{
    // Holds the keys of drawn summaries only: later entries with the same key are skipped, while
    // several ordinary links between the same notes are all drawn.
    QSet<QString> summaries;
    int drawn = 0;
    g.save();
    g.setRenderHint(QPainter::Antialiasing);
    for (const LinkDrawItem &e : links.items) {
        if (!clip.isEmpty() && !e.reach.intersects(clip))
            continue;
        if (summaries.contains(e.key))
            continue;
        if (e.summary) {
            summaries.insert(e.key);
            g.save();
            g.translate(e.summaryOrigin);
            for (const ShapeRecord &s : e.summaryShapes)
                paintShape(g, s);
            g.restore();
            ++drawn;
            continue;
        }
        // The body is stroked left to right, or downwards when upright, whichever end is the
        // source. The dashes of a straight link and its reverse therefore fall on the same places.
        const bool forward = e.D.x() > e.S.x() || (e.D.x() == e.S.x() && e.D.y() > e.S.y());
        QPainterPath body;
        QPainterPath curve;
        if (e.curved) {
            // This curve keeps the direction from source to destination because the label's mark
            // is read from it; only the dashed body may be reversed.
            curve = polyline::G_createPathFromPoints(e.path, QTransform::fromTranslate(e.S.x(), e.S.y()),
                                                     true)
                        .toPainterPath();
            if (forward) {
                body = curve;
            } else {
                QVector<QPointF> back(e.path.rbegin(), e.path.rend());
                body = polyline::G_createPathFromPoints(back, QTransform::fromTranslate(e.S.x(), e.S.y()),
                                                        true)
                           .toPainterPath();
            }
        } else {
            body.moveTo(forward ? e.S : e.D);
            body.lineTo(forward ? e.D : e.S);
        }
        QPen dashed = linkPen(e.color, true);
        bool bodyShown = true;
        if (!e.curved && !clip.isEmpty()) {
            // A long line is stroked only across the clip box (grown by the pen, its caps and
            // a few pixels): dashing and filling the rest would draw nothing there. The dashes
            // keep their places: the pattern starts as far into its period as the cut-off part
            // was long.
            const QPointF a = forward ? e.S : e.D, b = forward ? e.D : e.S;
            const double pixel = clip.width() / 64;
            const QRectF grown = clip.adjusted(-2 * kLinkWidth - pixel, -2 * kLinkWidth - pixel,
                                               2 * kLinkWidth + pixel, 2 * kLinkWidth + pixel);
            double t0 = 0, t1 = 1;
            if (!clipSegment(a, b, grown, t0, t1)) {
                // Only the line is left out; the arrowhead and label reach farther and may still
                // meet the clip box.
                bodyShown = false;
            } else if (t0 > 0 || t1 < 1) {
                const QPointF d = b - a;
                const double cut = t0 * std::hypot(d.x(), d.y());
                // The offset is counted in pen widths as well. With 100 cut off, 100 mod 60 = 40,
                // which is 5 widths into the pattern.
                dashed.setDashOffset(std::fmod(cut, 2 * 30.0) / kLinkWidth);
                body = QPainterPath(a + t0 * d);
                body.lineTo(a + t1 * d);
            }
        }
        if (bodyShown)
            g.strokePath(body, dashed);
        if (e.hasArrow) {
            const QPen solid = linkPen(e.color, false);
            QPainterPath w2(e.tip);
            w2.lineTo(e.wing2);
            g.strokePath(w2, solid);
            QPainterPath w1(e.tip);
            w1.lineTo(e.wing1);
            g.strokePath(w1, solid);
        }
        if (!e.label.isEmpty()) {
            if (e.curved) {
                // A negative cosine means the curve runs leftwards at its middle, so the mark goes
                // in front and points left.
                const double slopeX = std::cos(curve.angleAtPercent(0.5) * M_PI / 180);
                const QString text = slopeX < 0 ? QStringLiteral("<< ") + e.label
                                                : e.label + QStringLiteral(" >>");
                QFont font;
                font.setPointSizeF(60);
                drawTextAlongPath(g, curve, text, font, palette.text);
            } else {
                drawStraightLabel(g, e, palette.text);
            }
        }
        // Counts entries, not strokes: a summary adds one however many shapes it has.
        ++drawn;
    }
    g.restore();
    return drawn;
}

} // namespace mindmap
