// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DocumentSplit.h"

#include <algorithm>
#include <cmath>

namespace DocumentSplit {

namespace {

double total(const QList<double> &shares)
{
    double t = 0;
    for (double s : shares)
        t += s;
    return t;
}

// The next even number of points at or below a length.
double evenFloor(double v)
{
    return double(qint64(std::floor(v)) & ~qint64(1));
}

// Odd results go up by one, so 333.3 gives 334; testing for != 0 also catches negative odd
// numbers, whose remainder is -1.
double evenCeil(double v)
{
    const qint64 c = qint64(std::ceil(v));
    return double(c % 2 != 0 ? c + 1 : c);
}

} // namespace

bool normalizeShares(QList<double> *shares, int count)
{
    // Only the length is checked: a list of the right length stays as it is, whatever its sum, so
    // readers divide by the total.
    if (shares->size() == count)
        return false;
    shares->clear();
    for (int i = 0; i < count; ++i)
        shares->append(1.0 / count);
    return true;
}

double splitLength(const Input &in)
{
    return in.horizontal ? in.bounds.width() - in.margin : in.bounds.height() + in.bottomInset;
}

// The shares come by value, so evening them out here leaves the caller's list alone.
QRectF frameForView(const Input &in, QList<double> shares, int index)
{
    const int n = std::max(1, in.count);
    normalizeShares(&shares, n);
    const double T = total(shares);
    const double L = splitLength(in);
    QRectF r = in.bounds;
    r.setHeight(r.height() + in.bottomInset);
    r.setWidth(r.width() - in.margin);
    // Sizes round down and starts round up to even points, so neighbours never overlap. Three
    // equal shares of 1000 give starts 0, 334 and 668, each 332 long. An index past the end never
    // breaks out, leaving the frame moved beyond the last view.
    for (int k = 0; k < n; ++k) {
        const double e = T > 0 ? shares.at(k) * L / T : 0;
        if (in.horizontal)
            r.setWidth(evenFloor(e));
        else
            r.setHeight(evenFloor(e));
        if (k == index)
            break;
        if (in.horizontal)
            r.moveLeft(evenCeil(r.x() + e));
        else
            r.moveTop(evenCeil(r.y() + e));
    }
    if (n < 2)
        return r;
    const bool inside = index >= 0 && index < n;
    const double along = inside ? 5 : 6;
    const double across = inside ? 6 : 5;
    return in.horizontal ? r.adjusted(along, across, -along, -across)
                         : r.adjusted(across, along, -across, -along);
}

double splitFromIndex(const Input &in, QList<double> shares, int index)
{
    const int n = std::max(1, in.count);
    normalizeShares(&shares, n);
    const double L = splitLength(in);
    // The outer ends don't depend on the shares, so they hold even when the total is 0.
    if (index <= 0)
        return 0;
    if (index >= n)
        return L;
    const double T = total(shares);
    double sum = 0;
    for (int k = 0; k < index; ++k)
        sum += shares.at(k);
    return T > 0 ? sum * L / T : 0;
}

QList<QLineF> handles(const QList<QRectF> &frames)
{
    QList<QLineF> out;
    for (int i = 0; i + 1 < frames.size(); ++i) {
        // Frames are inset 5 points along the axis, so growing each by 10 makes neighbours overlap
        // in a thin strip centred near the split. Its longer side gives the handle's direction.
        const QRectF g =
            frames.at(i).adjusted(-10, -10, 10, 10) & frames.at(i + 1).adjusted(-10, -10, 10, 10);
        const QPointF c = g.center();
        if (g.width() > g.height()) {
            const double len = std::min(g.width() / 2, 200.0);
            out.append(QLineF(c.x() - len / 2, c.y(), c.x() + len / 2, c.y()));
        } else {
            const double len = std::min(g.height() / 2, 200.0);
            out.append(QLineF(c.x(), c.y() - len / 2, c.x(), c.y() + len / 2));
        }
    }
    return out;
}

Drag drag(const Input &in, QList<double> shares, int splitIndex, double pointer)
{
    const int n = std::max(1, in.count);
    normalizeShares(&shares, n);
    const double a = splitFromIndex(in, shares, splitIndex - 1);
    const double b = splitFromIndex(in, shares, splitIndex + 1);
    // A third of the span at most, so the two limits can't cross. With neighbours at 0 and 1000
    // the margin is 100, and a pointer at 50 lands on 100.
    const double m = std::min((b - a) / 3, 100.0);
    Drag d;
    d.position = std::min(b - m, std::max(a + m, pointer));
    const double L = splitLength(in);
    for (int k = 0; k < n; ++k) {
        // Only the two views touching the dragged split change size; the new shares are fractions
        // of the whole length.
        const double end = k + 1 == splitIndex ? d.position : splitFromIndex(in, shares, k + 1);
        const double start = k == splitIndex ? d.position : splitFromIndex(in, shares, k);
        d.shares.append(L != 0 ? (end - start) / L : 0);
    }
    return d;
}

} // namespace DocumentSplit
