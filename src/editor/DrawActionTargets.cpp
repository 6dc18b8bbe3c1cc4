// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DrawActionTargets.h"
#include <ink/DrawAction.h>

#include <model/QlStrokeRecord.h>

#include <QColor>

#include <algorithm>

namespace DrawTargets {

namespace {

using namespace DrawActionKeys;

// A point without a timestamp reads as 0, the very start of the recording.
double timestampOf(const QVariantMap &point)
{
    return point.value(kTimestamp, 0.0).toDouble();
}

} // namespace

QRectF actionBounds(const QVariantMap &action)
{
    if (!action.contains(kStart))
        return {};
    const QPointF s = action.value(kStart).toMap().value(kTouch).toPointF();
    // The box starts as the start point alone and only grows, so a tap without moves gives a
    // zero-size rectangle there. A start at (10, 20) with moves to (4, 25) and (12, 18) gives the
    // corners (4, 18) and (12, 25).
    double x0 = s.x(), y0 = s.y(), x1 = s.x(), y1 = s.y();
    for (const QVariant &v : action.value(kMoved).toList()) {
        const QPointF p = v.toMap().value(kTouch).toPointF();
        x0 = std::min(x0, p.x());
        y0 = std::min(y0, p.y());
        x1 = std::max(x1, p.x());
        y1 = std::max(y1, p.y());
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

CardRowAt cardRowForPoint(std::optional<CardRowAt> hit, int lastNoteSection,
                          const QVariantList &lastNoteComments)
{
    const int count = int(lastNoteComments.size());
    // The first row after the comments: with three comments they fill rows 2 to 4, and this is row
    // 5.
    const CardRowAt below{lastNoteSection, count + 2};
    const CardRowAt at = hit.value_or(below);
    // A hit on exactly that row is treated like no hit at all; a hit anywhere else stands. Without
    // comments there is no row to redirect to.
    if (at.section != below.section || at.row != below.row || count == 0)
        return at;
    const QVariantMap last = lastNoteComments.last().toMap();
    if (last.value(QStringLiteral("type")).toString() == QLatin1String("PaintNote") &&
        !last.contains(QStringLiteral("multiquestionindices")))
        return {lastNoteSection, count + 1};
    return at;
}

QRectF cardRowDrawRect(const QRectF &rowRect)
{
    // Taking 5 from both edges of a row 8 high would leave a negative height.
    const double dy = rowRect.height() < 10 ? 0 : 5;
    return rowRect.adjusted(40, dy, -40, -dy);
}

std::optional<double> cardRowPictureWidth(int row, const CardRowNote &note, double drawRectWidth)
{
    const int count = int(note.comments.size());
    // Tested before the comments are read, so the highest row reaching them is count + 1, which is
    // index count - 1.
    if (row >= count + 2)
        return drawRectWidth;
    std::optional<double> w;
    if (row == 1) {
        if (note.excerptPictureSize)
            w = note.excerptPictureSize->width();
    } else if (row >= 2) {
        const QVariantMap c = note.comments.at(row - 2).toMap();
        const QString type = c.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("PaintNote") && c.contains(QStringLiteral("size")))
            w = c.value(QStringLiteral("size")).toSizeF().width();
        else if (type == QLatin1String("LinkNote") && c.contains(QStringLiteral("q_hpic")) &&
                 !note.textFirst)
            w = c.value(QStringLiteral("q_hpic")).toMap().value(QStringLiteral("size")).toSizeF().width();
    }
    // A picture without a width cannot take ink.
    if (w && *w <= 0)
        return std::nullopt;
    return w;
}

std::optional<DrawAction::Placement> cardRowPlacement(const std::function<QPointF(QPointF)> &toCard,
                                                      const QRectF &rowRect, int row,
                                                      const CardRowNote &note, int section,
                                                      const QString &firstNoteId)
{
    const QRectF r = cardRowDrawRect(rowRect);
    // Keeps the division by this width valid: a row 80 wide or narrower has nothing left after the
    // two insets of 40.
    if (r.width() <= 0)
        return std::nullopt;
    const std::optional<double> w = cardRowPictureWidth(row, note, r.width());
    if (!w)
        return std::nullopt;
    // Picture units per card unit. A picture 600 wide on a drawing rectangle 300 wide gives 2, so
    // a point 10 right of the origin is stored at 20.
    const double u = *w / r.width();
    const QPointF origin = r.topLeft();
    DrawAction::Placement p;
    // Captured by value because the placement outlives this call; references to these locals would
    // dangle.
    p.map = [toCard, origin, u](QPointF q) { return (toCard(q) - origin) * u; };
    p.scale = u;
    p.where = {{QStringLiteral("pageIndex"), QVariantList{section, row}},
               {QStringLiteral("noteid"), firstNoteId}};
    return p;
}

QVariantMap replayForm(const QVariantMap &stored, const std::function<QPointF(QPointF)> &toPaint,
                       double scale, const QRectF &bounds)
{
    // Rebuilds a point with just these five keys, so anything else stored on it is dropped.
    // Position and pen size change units, while time and force stay as recorded.
    auto point = [&](const QVariant &v) {
        const QVariantMap m = v.toMap();
        return QVariantMap{{kTouch, toPaint(m.value(kTouch).toPointF())},
                           {kTimestamp, m.value(kTimestamp, 0.0).toDouble()},
                           {QStringLiteral("force"), m.value(QStringLiteral("force"), 0.0).toDouble()},
                           {QStringLiteral("bounds"), bounds},
                           {QStringLiteral("penSize"),
                            m.value(QStringLiteral("penSize"), 0.0).toDouble() * scale}};
    };
    // Starting from a copy lets keys that are not handled below pass through unchanged.
    QVariantMap out = stored;
    for (const QString &key : {kStart, kEnd}) {
        if (stored.contains(key))
            out.insert(key, point(stored.value(key)));
    }
    for (const QString &key : {kMoved, kPredicted}) {
        QVariantList points;
        for (const QVariant &v : stored.value(key).toList())
            points.append(point(v));
        // An action without such points ends up without the key, not with an empty list.
        if (points.isEmpty())
            out.remove(key);
        else
            out.insert(key, points);
    }
    for (const char *key : {"lineWidth", "eraserWidth"}) {
        const QString k = QLatin1String(key);
        // Widths are in page units like the points and need the same factor: 3 at scale 2 becomes
        // 6.
        if (out.contains(k))
            out.insert(k, out.value(k).toDouble() * scale);
    }
    for (const char *key : {"brushColor", "backColor"}) {
        const QString k = QLatin1String(key);
        // Only strings are converted; a value that already is a colour stays as it is.
        if (out.value(k).typeId() == QMetaType::QString)
            out.insert(k, QlStrokeRecord::colorFromString(out.value(k).toString()));
    }
    return out;
}

double firstReplayCheckDelay(double t)
{
    // A start at 2 waits 3 seconds; a start at 7 checks at once.
    return std::max(0.0, 5.0 - t);
}

QVariantMap nextReplayPoint(const QVariantMap &action, double T)
{
    const QVariantMap start = action.value(kStart).toMap();
    if (timestampOf(start) >= T)
        return start;
    const QVariantList moved = action.value(kMoved).toList();
    // Takes the first match in list order, so the moved points must be stored in time order for
    // this to be the next one.
    for (const QVariant &v : moved) {
        if (timestampOf(v.toMap()) > T)
            return v.toMap();
    }
    return moved.isEmpty() ? start : moved.last().toMap();
}

ReplayCheck checkReplay(const QVariantList &actions, double T, double lastJump, double lastVerify,
                        const ReplayView &view)
{
    ReplayCheck out;
    // The caller's times are carried over, so a check that neither jumps nor verifies returns them
    // unchanged for the next call.
    out.lastJump = lastJump;
    out.lastVerify = lastVerify;
    for (const QVariant &v : actions) {
        const QVariantMap action = v.toMap();
        const QVariantMap next = nextReplayPoint(action, T);
        const double t = timestampOf(next);
        // Looks one second ahead: at T = 10 a point at 10.8 is handled, while one at 11.5 ends the
        // scan. Ending it here relies on the actions being in time order.
        if (t > T + 1)
            break;
        if (t <= T)
            continue; // already drawn
        const QString md5 = action.value(QStringLiteral("bookmd5")).toString();
        // The scan goes on, so a later action in the current document can still verify or jump in
        // the same check. Two actions of one foreign document list it twice.
        if (!view.isCurrentDocument(md5)) {
            out.changeDocuments.append(md5);
            continue;
        }
        const int pageNo = action.value(QStringLiteral("pageNo")).toInt();
        const QPointF p = next.value(kTouch).toPointF();
        if (view.pointVisible(md5, pageNo, p)) {
            if (T - out.lastVerify > 5) {
                out.verifyVisible = true;
                out.lastVerify = T;
            }
            // The first upcoming action in the current document decides the check; later ones are
            // not looked at.
            break;
        }
        // At most one jump per 5 s of recording time, however long the page stays out of view.
        if (T - out.lastJump > 5) {
            out.verifyVisible = true;
            out.jumpPage = pageNo;
            out.jumpPoint = p;
            out.lastJump = T;
            // A jump also asks for the verify step, so both clocks restart, and the next check
            // waits 5 seconds instead of the default 0.2.
            out.lastVerify = T;
            out.nextCheckDelay = 5;
        }
        break;
    }
    return out;
}

} // namespace DrawTargets
