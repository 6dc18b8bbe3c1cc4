// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VideoOverlays.h"

#include <app/QlTheme.h>
#include <ink/DrawingHelpers.h>
#include <ink/VectorRenderer.h>
#include <model/QlStrokeRecord.h>
#include <widgets/QlWidgetHost.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace media {

namespace {

// Accepts what converts to a double and is neither NaN nor infinite; a NaN time would break the
// sorting and binary search over the times. `*out` is written even when the answer is false, so
// callers read it only after true.
bool finiteNumber(const QVariant &v, double *out)
{
    bool ok = false;
    *out = v.toDouble(&ok);
    return ok && std::isfinite(*out);
}

// Takes a Qt size or a map with "width" and "height". A missing side reads as 0, and paint() then
// leaves the stroke out because its picture has no size.
QSizeF sizeOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QSizeF || v.typeId() == QMetaType::QSize)
        return v.toSizeF();
    const QVariantMap m = v.toMap();
    return QSizeF(m.value(QStringLiteral("width")).toDouble(),
                  m.value(QStringLiteral("height")).toDouble());
}

OverlayStroke strokeOf(const QVariantMap &m)
{
    OverlayStroke s;
    s.points = QlStrokeRecord::drawnPoints(m);
    s.weights = QlStrokeRecord::drawnWeights(m);
    s.color = m.value(QStringLiteral("color")).toString();
    s.size = sizeOf(m.value(QStringLiteral("size")));
    return s;
}

} // namespace

// The colours are a snapshot of the theme at the call, so a theme change needs a new call. The
// fills are stored in the order of the mask modes, since paint() indexes them by mode.
OverlayColors OverlayColors::fromTheme()
{
    const QString theme = QlWidgetHost::shared()->currentTheme();
    OverlayColors c;
    c.maskStroke = QlTheme::color(QlTheme::Role::MaskStroke, theme);
    c.maskFill[0] = QlTheme::color(QlTheme::Role::MaskFill, theme);
    c.maskFill[1] = QlTheme::color(QlTheme::Role::MaskFillForCloze, theme);
    c.maskFill[2] = QlTheme::color(QlTheme::Role::MaskFillForTest, theme);
    c.shadow = QlTheme::color(QlTheme::Role::DarkBookHeader, theme);
    return c;
}

// Replaces the whole collection. The strokes of an earlier contentAt() result point into the old
// entries, so content must be fetched again after this call.
void VideoOverlays::setStrokesInfo(const QVariantMap &info)
{
    m_times.clear();
    m_entries.clear();
    // Without this the kept bounds would describe the old times, and a position inside them would
    // report no change although the entries differ.
    resetTimeSlot();
    for (const QVariant &v : info.value(QStringLiteral("timeArray")).toList()) {
        double t;
        if (finiteNumber(v, &t))
            m_times.append(t);
    }
    // slotFor() searches by halves and needs ascending times; with duplicates removed, each slot
    // covers a real span. Times 5, 2, 5 become 2, 5.
    std::sort(m_times.begin(), m_times.end());
    m_times.erase(std::unique(m_times.begin(), m_times.end()), m_times.end());
    for (const QVariant &v : info.value(QStringLiteral("notesArray")).toList()) {
        if (v.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap m = v.toMap();
        OverlayEntry e;
        // An entry needs both times to be kept; one with a missing or non-finite time is dropped
        // whole, strokes and masks included.
        if (!finiteNumber(m.value(QStringLiteral("startTime")), &e.startTime)
            || !finiteNumber(m.value(QStringLiteral("endTime")), &e.endTime))
            continue;
        for (const QVariant &s : m.value(QStringLiteral("strokes")).toList())
            if (s.typeId() == QMetaType::QVariantMap)
                e.strokes.append(strokeOf(s.toMap()));
        for (const QVariant &r : m.value(QStringLiteral("maskRects")).toList())
            if (r.typeId() == QMetaType::QVariantMap)
                e.maskRects.append(r.toMap());
        e.drawing = m.value(QStringLiteral("drawing")).toByteArray();
        e.noteid = m.value(QStringLiteral("noteid")).toString();
        m_entries.append(std::move(e));
    }
    // The walk stops at the first entry starting after the position: keep them in order even
    // when the collection was not.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const OverlayEntry &a, const OverlayEntry &b) {
                         // The stable sort leaves entries with equal start times in their given
                         // order, which is also the order their strokes are painted in.
                         return a.startTime < b.startTime;
                     });
}

int VideoOverlays::slotFor(double t) const
{
    // upper_bound finds the first time after t, so a time equal to t counts. With times 2 and 5,
    // position 1 gives slot 0, 2 and 4.9 give 1, and 5 gives 2.
    return int(std::upper_bound(m_times.begin(), m_times.end(), t) - m_times.begin());
}

bool VideoOverlays::refreshTimeSlot(double t)
{
    // Most ticks stay in the slot they were in: two comparisons with its kept bounds.
    if (t >= m_slotLow && t < m_slotHigh)
        return false;
    const int slot = slotFor(t);
    const qsizetype n = m_times.size();
    const double *times = m_times.constData();
    // With times 2 and 5, position 3 keeps the bounds 2 and 5. The outer slots are open-ended, so
    // an empty time list gives slot 0 for every finite position.
    m_slotLow = slot > 0 ? times[slot - 1] : -std::numeric_limits<double>::infinity();
    m_slotHigh = slot < n ? times[slot] : std::numeric_limits<double>::infinity();
    if (slot == m_slot)
        return false;
    m_slot = slot;
    return true;
}

void VideoOverlays::resetTimeSlot()
{
    // slotFor() returns 0 or more, so -1 makes the next refreshTimeSlot() report a change.
    m_slot = -1;
    // Empty bounds: the next position always finds its slot.
    m_slotLow = std::numeric_limits<double>::infinity();
    m_slotHigh = -std::numeric_limits<double>::infinity();
}

// Strokes are returned as pointers into the entries, while masks and drawings are copied. The
// result starts without a shadow layer; the first paint() makes it.
OverlayContent VideoOverlays::contentAt(double t, int *visited) const
{
    OverlayContent c;
    int n = 0;
    for (const OverlayEntry &e : m_entries) {
        // Counted before the tests, so the entry that stops the walk is included. For entries 0–4,
        // 3–8 and 10–12 at position 5, three are visited and only the second is taken.
        ++n;
        if (e.startTime > t)
            break;
        // Entries are ordered by start, not by end, so one that is over says nothing about those
        // after it: skip it and go on.
        if (e.endTime < t)
            continue;
        for (const OverlayStroke &s : e.strokes)
            c.strokes.append(&s);
        c.maskRects += e.maskRects;
        if (!e.drawing.isEmpty())
            c.drawings.append(e.drawing);
    }
    if (visited)
        *visited = n;
    return c;
}

QPainterPath VideoOverlays::maskPath(const QVector<QVariantMap> &maskRects, const QSizeF &size)
{
    QPainterPath path;
    const QRectF bounds(QPointF(0, 0), size);
    for (const QVariantMap &m : maskRects) {
        if (m.value(QStringLiteral("isText")).toBool())
            continue;
        const QRectF unit = m.value(QStringLiteral("rect")).toRectF();
        // In a 200 by 100 picture, a rect at 0.25, 0.5 sized 0.5 by 0.75 becomes 50, 50, 100 by
        // 75, and clipping cuts its height to 50. One wholly outside comes out empty and is
        // skipped.
        const QRectF r = QRectF(unit.x() * size.width(), unit.y() * size.height(),
                                unit.width() * size.width(), unit.height() * size.height())
                             .intersected(bounds);
        if (!r.isEmpty())
            path.addRect(r);
    }
    return path;
}

QColor VideoOverlays::strokeColor(const QString &colorString, int maskMode, bool *shadow)
{
    QColor c = QlStrokeRecord::colorFromString(colorString);
    const double alpha = c.alphaF();
    // Taken from the stroke's own alpha before it is changed below, so a translucent stroke keeps
    // its shadow in mode 2, where it is drawn opaque.
    if (shadow)
        *shadow = alpha < 1;
    if (maskMode == 2)
        c.setAlphaF(1);
    else if (alpha < 1)
        c.setAlphaF(float(std::sqrt(alpha)));
    return c;
}

void VideoOverlays::paint(QPainter *p, const QSizeF &size, const OverlayContent &content,
                          int maskMode, const OverlayColors &colors)
{
    if (size.isEmpty())
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const VectorRenderer renderer;
    // A stroke whose picture has no size cannot be placed: it is left out.
    const auto placed = [](const OverlayStroke *s) { return s->size.width() > 0 && s->size.height() > 0; };
    // Each axis is scaled on its own: points from a 1920 by 1080 picture are halved both ways in a
    // 960 by 540 view, and other proportions stretch them.
    const auto toPicture = [&size](QPainter *q, const OverlayStroke *s) {
        q->scale(size.width() / s->size.width(), size.height() / s->size.height());
    };
    // Translucent strokes cast a soft shadow, 4 points right and down, blurred by 6, so they
    // stay legible over the picture. The shadows lie in one layer under the strokes.
    QColor shade = colors.shadow;
    shade.setAlphaF(0.3f);
    const double dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // The layer is made in device pixels: a 300 by 200 view at ratio 2 gets 600 by 400.
    const QSize pixels = (size * dpr).toSize();
    auto &layer = content.shadows;
    // The strokes are not compared, so content altered after its first paint would keep its old
    // shadows. Changing mode, pixel size or shadow colour makes a new layer.
    if (!layer || layer->pixels != pixels || layer->maskMode != maskMode || layer->colour != shade) {
        layer = std::make_shared<OverlayContent::ShadowLayer>();
        layer->pixels = pixels;
        layer->maskMode = maskMode;
        layer->colour = shade;
        QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        bool any = false;
        {
            // The inner block ends this painter before the blur reads the image.
            QPainter q(&drawn);
            q.setRenderHint(QPainter::Antialiasing);
            q.scale(dpr, dpr);
            // Set before the stroke's own scale, so the offset stays 4 view points whatever the
            // size of the stroke's picture.
            q.translate(4, 4);
            for (const OverlayStroke *s : content.strokes) {
                bool shadow = false;
                strokeColor(s->color, maskMode, &shadow);
                if (!placed(s) || !shadow)
                    continue;
                q.save();
                toPicture(&q, s);
                renderer.renderWeightedCatmullRom(s->points, s->weights, &q, shade, true, true);
                q.restore();
                any = true;
            }
        }
        // With no translucent stroke the layer is kept with a null image, so later frames skip
        // both the search and the blur.
        if (any) {
            layer->image = drawlib::GaussianBlurImage(drawn, int(std::lround(6 * dpr)));
            layer->image.setDevicePixelRatio(dpr);
        }
    }
    if (!layer->image.isNull())
        p->drawImage(QRectF(QPointF(0, 0), size), layer->image);
    for (const OverlayStroke *s : content.strokes) {
        if (!placed(s))
            continue;
        const QColor color = strokeColor(s->color, maskMode, nullptr);
        p->save();
        toPicture(p, s);
        renderer.renderWeightedCatmullRom(s->points, s->weights, p, color, true, true);
        p->restore();
    }
    const QPainterPath masks = maskPath(content.maskRects, size);
    if (!masks.isEmpty()) {
        QPen pen(colors.maskStroke, 2);
        pen.setDashPattern({5, 1.5}); // 10 and 3 points at width 2
        pen.setCapStyle(Qt::RoundCap);
        p->setPen(pen);
        // The clamp keeps the index inside the three fills: mode -1 takes the first, 7 the last.
        p->setBrush(colors.maskFill[std::clamp(maskMode, 0, 2)]);
        p->drawPath(masks);
    }
    p->restore();
}

} // namespace media
