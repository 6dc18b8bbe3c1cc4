// SPDX-License-Identifier: AGPL-3.0-or-later
// Which area excerpts an ink or box change touches (their images include the page's ink), and
// a tap on a stroke. There is no platform ink here: drawings touch nothing and taps skip them.

#include "pageview/ExcerptKeys_p.h"
#include "pageview/PDFPageView.h"

#include <ink/VectorRenderer.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>

#include <QSet>

#include <optional>

namespace K = excerptkeys;

namespace {

// A note that starts and ends at the same page and position spans no selection.
bool isPointNote(QlBookNote *note)
{
    return note->startpage().toLongLong() == note->endpage().toLongLong() &&
           note->startpos() == note->endpos();
}

} // namespace

// The loop shared by the queries below: it offers the rectangles of each area excerpt on this page
// to the test and gathers the ids of notes with a hit. The ids come from a set, so their order
// means nothing.
QStringList PDFPageView::notesTouched(const std::function<bool(const QRectF &)> &touches)
{
    QSet<QString> ids;
    for (QlBookNote *note : m_bookNotes) {
        if (!note || isPointNote(note) || !hasSelectionData(note))
            continue;
        const QVariantMap data = selectionData(note);
        if (data.value(K::texSelMode).toBool())
            continue;
        for (const QVariant &v : data.value(K::selLst).toList()) {
            const QVariantMap e = v.toMap();
            // An excerpt can run over several pages; only its pieces on this page count.
            if (e.value(K::pageNo).toInt() != m_pageNo)
                continue;
            if (touches(e.value(K::rect).toRectF())) {
                ids.insert(note->noteid());
                break;
            }
        }
    }
    return QStringList(ids.begin(), ids.end());
}

// Rectangles that merely share an edge do not intersect, so such an excerpt is not reported.
QStringList PDFPageView::updateNotesFromRect(const QRectF &rect)
{
    return notesTouched([&](const QRectF &r) { return r.intersects(rect); });
}

QStringList PDFPageView::updateNotesFromDrawing(const QVariant &)
{
    return {};
}

// No value means the record is not a sketch at all; an empty list means it is one but touches no
// excerpt. A text box counts by its bounds, a stroke by its segments, and other subtypes touch
// nothing.
std::optional<QStringList> PDFPageView::updateNotesFromStroke(const QVariantMap &record)
{
    if (record.value(QStringLiteral("type")).toString() != QLatin1String("SketchNote"))
        return std::nullopt;
    const QRectF bounds = QlStrokeRecord::rect(record);
    const QString sub = record.value(QStringLiteral("subType")).toString();
    // The points are unpacked only for an excerpt the stroke's bounds meet: a long erase asks
    // this of every stroke it cuts, and most pages have no excerpt under most strokes.
    std::optional<QVector<QPointF>> unpacked;
    QVector<double> weights;
    return notesTouched([&](const QRectF &r) {
        if (!bounds.intersects(r))
            return false;
        if (sub == QLatin1String("TextBox"))
            return true;
        if (sub != QLatin1String("Stroke"))
            return false;
        if (!unpacked) {
            unpacked = QlStrokeRecord::points(record);
            weights = QlStrokeRecord::weights(record);
        }
        const QVector<QPointF> &points = *unpacked;
        // Each segment is tested as the box around the squares of its two ends, each as wide as
        // the weight there. Points (10,10) and (20,30) with weights 4 and 2 give x 8 to 21 and y 8
        // to 31. For a slanting segment this box is larger than the ink, so an excerpt in its
        // corner counts as touched.
        for (int i = 0; i + 1 < points.size(); ++i) {
            const double a = weights.value(i), b = weights.value(i + 1);
            const QRectF square(points[i].x() - a / 2, points[i].y() - a / 2, a, a);
            const QRectF next(points[i + 1].x() - b / 2, points[i + 1].y() - b / 2, b, b);
            if (square.united(next).intersects(r))
                return true;
        }
        return false;
    });
}

// Finds the first stroke under the tap among the hidden, annotated point notes. With check set it
// only answers; otherwise it also selects the stroke, or deselects it, and redraws.
bool PDFPageView::tapSketchAtPosCheck(QPointF pos, bool check)
{
    const QPointF P = viewToCvt(pos);
    const VectorRenderer renderer;
    for (QlBookNote *note : m_bookNotes) {
        if (!note || !note->hidden() || !note->annotation() || !isPointNote(note))
            continue;
        for (const QVariant &v : note->notes()) {
            const QVariantMap c = v.toMap();
            const double w = QlStrokeRecord::tapMaxWeight(c);
            // A cheap refusal before the points are unpacked: with w of 8 the box reaches 2 units
            // to each side of the tap. Records without a stored rectangle go straight to the exact
            // test.
            if (QlStrokeRecord::hasRect(c)) {
                const QRectF around(P.x() - w / 4, P.y() - w / 4, w / 2, w / 2);
                if (!QlStrokeRecord::rect(c).intersects(around))
                    continue;
            }
            if (!QlStrokeRecord::isStroke(c))
                continue;
            // The tap is passed as a stroke of zero length, with both ends at P, so the
            // stroke-against-stroke test serves for a point.
            if (!renderer.checkIntersectionBetweenPoints(
                    {P, P}, {w / 2, w / 2}, QlStrokeRecord::points(c), QlStrokeRecord::weights(c)))
                continue;
            if (check)
                return true;
            // A second tap on the selected stroke clears the selection; the records are compared
            // by value.
            setTapObject(tapObject() == QVariant(c) ? QVariant() : QVariant(c));
            refreshUserLayer();
            return true;
        }
    }
    return false;
}
