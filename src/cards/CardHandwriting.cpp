// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardHandwriting.h"

#include <ink/DrawAction.h>

#include <QPainter>

#include <algorithm>

namespace CardHandwriting {

namespace {

// An absent point or timestamp gives nullopt, which keeps it apart from a real time of 0.
std::optional<double> timeOf(const QVariantMap &action, const char *key)
{
    const QVariantMap p = action.value(QLatin1String(key)).toMap();
    const QVariant t = p.value(QStringLiteral("timestamp"));
    if (!t.isValid())
        return std::nullopt;
    return t.toDouble();
}

// Missing path entries read as 0, so an empty path means the index 0, 0.
TableIndex indexOf(const QVariant &pageIndex)
{
    const QVariantList path = pageIndex.toList();
    return TableIndex{path.value(0).toInt(), path.value(1).toInt()};
}

} // namespace

// A card 680 wide gives 1 and one 380 wide gives 0.5. The 80 is the same margin newCommentSize
// takes off.
double lineWidthScale(double cardWidth)
{
    return (cardWidth - 80) / 600;
}

bool rowTakesInk(int row, const QVariantList &comments, bool showsExcerptPicture, bool textFirst)
{
    // Row 1 is the excerpt, and comments start at row 2: with 3 comments, rows 2 to 4 hold them
    // and row 5 onwards takes new ink. Testing both ends first keeps the comment lookup below in
    // range.
    const int count = int(comments.size());
    if (row >= count + 2)
        return true;
    if (row <= 0)
        return false;
    if (row == 1)
        return showsExcerptPicture;
    const QVariantMap c = comments.at(row - 2).toMap();
    const QString type = c.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("PaintNote"))
        return c.contains(QStringLiteral("size"));
    if (type == QLatin1String("LinkNote") && c.contains(QStringLiteral("q_hpic")))
        return !textFirst;
    return false;
}

QList<Step> writeSteps(const QVariantList &actions, const QString &firstNoteId)
{
    QList<Step> steps;
    Step pending;
    std::optional<double> t =
        actions.isEmpty() ? std::nullopt : timeOf(actions.first().toMap(), "endPoint");
    for (const QVariant &v : actions) {
        const QVariantMap a = v.toMap();
        const std::optional<double> start = timeOf(a, "startPoint");
        // Actions of other notes or without a start time are passed over, and do not move the time
        // the next pause is measured from.
        if (!start || a.value(QStringLiteral("noteid")).toString() != firstNoteId)
            continue;
        if (DrawAction::isEraser(a)) {
            Step e;
            e.eraser = a;
            steps.append(e);
            continue;
        }
        // A pause of more than a second starts a new batch (its own undo step).
        if (*start > t.value_or(0) + 1 && !pending.strokes.isEmpty()) {
            // If the last stroke ended at 10.0, one starting at 10.8 joins its batch, while one
            // starting at 11.5 closes it.
            steps.append(pending);
            pending = Step();
        }
        // Pauses run from the end of one stroke to the start of the next, so a long stroke does
        // not split a batch.
        t = timeOf(a, "endPoint");
        const std::optional<QVariantMap> record = DrawAction::strokeRecord(a);
        if (record)
            pending.strokes[indexOf(a.value(QStringLiteral("pageIndex")))].append(*record);
    }
    // No later pause closes the last batch, so it is added here.
    if (!pending.strokes.isEmpty())
        steps.append(pending);
    return steps;
}

bool hasStrokes(const QList<Step> &steps)
{
    return std::any_of(steps.cbegin(), steps.cend(), [](const Step &s) { return !s.isEraser(); });
}

QRectF strokesRect(const QVariantList &strokes)
{
    QRectF r;
    for (const QVariant &v : strokes) {
        const QRectF s = v.toMap().value(QStringLiteral("rect")).toRectF();
        r = r.isNull() ? s : r.united(s);
    }
    return r;
}

std::optional<QSizeF> grownSize(const QSizeF &size, const QRectF &reach)
{
    // Ink keeps 10 units of room below it. With a height of 100, ink reaching 90 still fits and
    // gives nullopt, while ink reaching 95 grows the picture to 105. The width never changes.
    const double need = reach.bottom() + 10;
    if (need <= size.height())
        return std::nullopt;
    return QSizeF(size.width(), std::max(20.0, need));
}

QSizeF newCommentSize(double cardWidth, const QRectF &reach)
{
    // The height is at least 20: ink reaching 5 needs 15 and gets 20.
    return QSizeF(cardWidth - 80, std::max(20.0, reach.bottom() + 10));
}

QImage extendedPicture(const QImage &old, const QSizeF &oldSize, const QSizeF &newSize)
{
    QImage canvas(newSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the area below the old picture must be cleared
    // before drawing.
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.drawImage(QRectF(QPointF(0, 0), oldSize), old);
    return canvas;
}

EraseResult afterErase(const QVariantMap &picture, const QVariantList &remaining)
{
    const QRectF f = strokesRect(remaining);
    const double need = remaining.isEmpty() || f.isNull() ? 0 : f.bottom() + 10;
    const bool image = picture.contains(QStringLiteral("paint")) ||
                       picture.contains(QStringLiteral("drawing"));
    EraseResult out;
    const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    // Only a comment of ink alone is dropped when nothing remains; one with a picture under the
    // ink stays.
    if ((remaining.isEmpty() || need <= 0) && !image) {
        out.dropped = true;
        out.size = size;
        return out;
    }
    if (!image) {
        // Ink alone is fitted to what is left, so the height can shrink here, unlike in grownSize.
        out.size = QSizeF(size.width(), std::max(20.0, need));
    } else if (picture.contains(QStringLiteral("originSize"))) {
        // The picture never falls below its original size: with an original height of 200, ink
        // needing 150 gives 200 and ink needing 260 gives 260.
        const QSizeF origin = picture.value(QStringLiteral("originSize")).toSizeF();
        out.size = QSizeF(std::max(origin.width(), size.width()),
                          std::max(origin.height(), std::max(20.0, need)));
    } else {
        // With no original size recorded, the current size is kept.
        out.size = size;
    }
    return out;
}

} // namespace CardHandwriting
