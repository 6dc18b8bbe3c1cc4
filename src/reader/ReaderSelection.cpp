// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReaderSelection.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace ReaderSelection {

QPointF startPoint(const PDF_Selection &s)
{
    return {s.startX, s.startY};
}

QPointF endPoint(const PDF_Selection &s)
{
    return {s.endX, s.endY};
}

void setStart(PDF_Selection &s, int page, QPointF p)
{
    s.startPage = page;
    s.startX = p.x();
    s.startY = p.y();
}

void setEnd(PDF_Selection &s, int page, QPointF p)
{
    s.endPage = page;
    s.endX = p.x();
    s.endY = p.y();
}

float pointSquareHalfSide(const QRectF &media)
{
    return float(std::min(media.width(), media.height()) * 5.0 / 600.0);
}

namespace {
bool turned(int rotation)
{
    // The C++ remainder keeps the sign, so -90 % 360 is -90; adding 360 and reducing again gives
    // 270, a quarter turn. 450 gives 90.
    const int r = ((rotation % 360) + 360) % 360;
    return r == 90 || r == 270;
}
} // namespace

bool shouldWiden(const QList<AreaItem> &items, bool allowed)
{
    double H = 0;
    double M = 0;
    for (const AreaItem &i : items) {
        // The rect is in unrotated page coordinates, so on a quarter-turned page its width is the
        // displayed height.
        const double h = turned(i.rotation) ? i.rect.width() : i.rect.height();
        const double w = turned(i.rotation) ? i.rect.height() : i.rect.width();
        H += h;
        M = std::max(M, w);
    }
    // Three items 100 high and 40 wide give H = 300 and M = 40, a ratio of 0.133, so they widen;
    // at 50 wide the ratio is 0.167 and they do not. Testing H first also keeps an empty list from
    // dividing by zero.
    return H > 10 && M / H < 0.15 && allowed;
}

QRectF widenedRect(const AreaItem &item)
{
    QRectF r = item.rect;
    const QRectF &m = item.media;
    if (turned(item.rotation)) {
        const double margin = std::min(0.1 * m.height(), 20.0);
        r.setY(m.y() + margin);
        r.setHeight(m.height() - margin);
    } else {
        const double margin = std::min(0.1 * m.width(), 20.0);
        // setX moves the left edge and leaves the right one where it was, which changes the width,
        // so setWidth has to come after it. On a page 612 wide the margin is min(61.2, 20) = 20:
        // the strip starts 10 in and is 592 wide.
        r.setX(m.x() + margin / 2);
        r.setWidth(m.width() - margin);
    }
    return r;
}

void stretchToLines(double startLeft, double startRight, double endLeft, double endRight,
                    QPointF &start, QPointF &end)
{
    // Only the x values change. Equal x counts as running forward, so a bare point also grows to
    // its whole line.
    if (end.x() < start.x()) {
        start.setX(startRight);
        end.setX(endLeft);
    } else {
        start.setX(startLeft);
        end.setX(endRight);
    }
}

int pickHandle(double dStart, double dEnd, double radius)
{
    // With both handles in reach the nearer one wins. A distance equal to the radius is already
    // out of reach.
    if (dStart < radius && dEnd < radius)
        return dStart < dEnd ? 1 : 2;
    if (dStart < radius)
        return 1;
    if (dEnd < radius)
        return 2;
    return 0;
}

bool checkRectSameWithStart(const QRectF &a, const QRectF &b, bool start)
{
    // 0.001 apart is the same corner; the slack absorbs the binary rounding of the decimal
    // coordinates (20.001 - 20 is a little above 0.001 in doubles).
    constexpr double kSame = 0.001 + 1e-9;
    if (start)
        return std::abs(b.x() - a.x()) <= kSame &&
               std::abs((b.y() + b.height()) - (a.y() + a.height())) <= kSame;
    return std::abs((b.x() + b.width()) - (a.x() + a.width())) <= kSame &&
           std::abs(b.y() - a.y()) <= kSame;
}

QPointF farthestCorner(QPointF point, const QRectF &rect)
{
    const QPointF corners[4] = {rect.topLeft(), rect.topRight(), rect.bottomLeft(),
                                rect.bottomRight()};
    QPointF best = corners[0];
    // Lower than every distance, so the first corner is taken at once. The strict comparison then
    // keeps the earlier corner on a tie: for a point at the centre, the top left.
    double bestD = -1;
    for (const QPointF &c : corners) {
        const double d = std::hypot(c.x() - point.x(), c.y() - point.y());
        if (d > bestD) {
            bestD = d;
            best = c;
        }
    }
    return best;
}

QString posString(QPointF p)
{
    // Six decimals are written, so finer differences are lost on the way through
    // pointFromPosString.
    return QString::asprintf("%f,%f", p.x(), p.y());
}

QPointF pointFromPosString(const QString &s)
{
    const QStringList parts = s.split(QLatin1Char(','));
    // Text without a comma gives (0, 0). Past this test, a part that is no number becomes 0 for
    // its own coordinate, and parts after the second are ignored.
    if (parts.size() < 2)
        return {};
    return {parts.at(0).toDouble(), parts.at(1).toDouble()};
}

} // namespace ReaderSelection
