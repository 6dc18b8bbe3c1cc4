// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/BookPageGeometry.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace BookPages {

// Turns slots into page numbers and back, lays the slots out and picks those to keep around the
// view. The vertical layout rests on one list of slot sizes: viewportSizes builds it, correctSizes
// replaces estimates in it, and the frame, content, offset and tiling functions add up its
// heights. Those sizes are unzoomed; contentSize and verticalOffsetForIndex apply the zoom
// themselves. With an empty list, slots are taken to be as high as the viewport, or as the given
// extent when tiling.
int pageNoFromIndex(const QVector<PageMapEntry> &map, long long index)
{
    if (index >= 0 && index < map.size())
        return map.at(index).pageNo;
    return int(index + 1);
}

QList<long long> indicesFromPageNo(const QVector<PageMapEntry> &map, int pageNo)
{
    QList<long long> out;
    if (map.isEmpty()) {
        // There is no range check without a map, as the page count is not known here; a caller
        // that needs one must test the number itself.
        out << (pageNo - 1);
        return out;
    }
    for (int i = 0; i < map.size(); ++i) {
        if (map.at(i).pageNo == pageNo)
            out << i;
    }
    return out;
}

long long indexFromPageNo(const QVector<PageMapEntry> &map, int pageNo)
{
    const QList<long long> all = indicesFromPageNo(map, pageNo);
    // The answer 0 means either the first slot or a page shown nowhere. Callers that must tell
    // these apart need indicesFromPageNo.
    return all.isEmpty() ? 0 : all.first();
}

QRectF frameForPageAtIndex(long long index, bool horizontal, QSizeF viewport,
                           const QVector<QSizeF> &sizes)
{
    if (horizontal)
        return QRectF(double(index) * viewport.width(), 0, viewport.width(), viewport.height());
    if (index >= 0 && index < sizes.size()) {
        double y = 0;
        for (long long i = 0; i < index; ++i)
            y += sizes.at(i).height();
        return QRectF(QPointF(0, y), sizes.at(index));
    }
    return QRectF(0, double(index) * viewport.height(), viewport.width(), viewport.height());
}

QSizeF contentSize(bool horizontal, long long count, QSizeF viewport,
                   const QVector<QSizeF> &sizes, double zoom)
{
    if (horizontal)
        return QSizeF(double(count) * viewport.width(), viewport.height());
    double total = 0;
    if (!sizes.isEmpty()) {
        // Slots beyond the list add no height, so the total covers measured or estimated slots
        // only.
        for (long long i = 0; i < count && i < sizes.size(); ++i)
            total += sizes.at(i).height();
    } else {
        total = double(count) * viewport.height();
    }
    return QSizeF(zoom * viewport.width(), zoom * total);
}

double verticalOffsetForIndex(long long index, QSizeF viewport, const QVector<QSizeF> &sizes,
                              double contentHeight, double boundsHeight, double zoom)
{
    double y = 0;
    if (!sizes.isEmpty()) {
        for (long long i = 0; i < index && i < sizes.size(); ++i)
            y += sizes.at(i).height();
    } else {
        y = double(index) * viewport.height();
    }
    if (zoom > 0)
        y = std::min(y, (contentHeight - boundsHeight) / zoom);
    return std::max(0.0, zoom * y);
}

TileRange tileRange(const TileInput &in)
{
    // The default range has last = -1, so a loop from first to last does nothing when there are no
    // slots or no extent.
    TileRange r;
    const float e = float(in.extent);
    if (e <= 0 || in.count <= 0)
        return r;
    // Half a slot is kept on either side of the view. With extent 100 and a horizontal view of 200
    // to 300, slots 1 to 3 are kept and 2 is the centre.
    float before = e * 0.5f;
    float after = e * 0.5f;
    if (in.lowMemory) {
        after = 0;
        if (!in.epub)
            before = 0;
    }
    if (in.horizontal && in.twoPage) {
        before *= 3;
        after *= 3;
    }
    const float lo = float(in.low);
    // The upper edge is exclusive, so the sums below use hi - 1; otherwise a view ending exactly
    // on a slot border would count the next slot as visible.
    const float hi = float(in.high);
    r.anchor = (long long)std::floor(lo / e);
    if (in.horizontal) {
        r.first = (long long)std::floor((lo - before) / e);
        r.last = (long long)std::floor((hi - 1 + after) / e);
        r.centre = (long long)((std::floor((lo - e / 2) / e) + std::floor((hi - 1 + e / 2) / e)) * 0.5);
    } else if (!in.sizes.isEmpty()) {
        float s = 0;
        r.first = 0;
        r.centre = 0;
        r.last = in.count;
        for (long long i = 0; i < in.count; ++i) {
            // Here s is the bottom edge of slot i. With heights 100, 200, 100, extent 100 and a
            // view of 150 to 350, the loop stops at slot 2, keeping 0 to 2 with centre 1.
            s += i < in.sizes.size() ? float(in.sizes.at(i).height()) : e;
            if (lo - before > s)
                r.first = i + 1;
            if ((lo + hi - 1) / 2 > s)
                r.centre = i + 1;
            if (s >= hi - 1 + after) {
                r.last = i;
                break;
            }
        }
    } else {
        r.first = (long long)std::floor((lo - before) / e);
        r.last = (long long)std::floor((hi - 1 + after) / e);
        r.centre = (long long)std::floor(((lo - e / 2) / e + (hi - 1 + e / 2) / e) * 0.5f);
    }
    // A view scrolled past the end leaves first above last, an empty range, while centre still
    // names an existing slot.
    r.first = std::max(r.first, 0LL);
    r.last = std::min(r.last, in.count - 1);
    r.centre = std::clamp(r.centre, 0LL, in.count - 1);
    return r;
}

namespace {

bool turned(int rotation)
{
    return rotation == 90 || rotation == 270;
}

} // namespace

QSizeF screenSize(QRectF media, int rotation, QSizeF slot)
{
    double pw = media.width();
    double ph = media.height();
    if (turned(rotation))
        std::swap(pw, ph);
    const double sw = slot.width();
    const double sh = slot.height();
    // A slot relatively wider than the page is filled by height: a 600 by 800 page in a 900 by 600
    // slot becomes 450 by 600. Otherwise the width fills it.
    if (sh > 0 && ph > 0 && sw / sh > pw / ph)
        return QSizeF(pw * sh / ph, sh);
    return QSizeF(sw, pw > 0 ? ph * sw / pw : 0);
}

double pageRatio(QRectF media, int rotation)
{
    double r = turned(rotation) ? media.width() / media.height() : media.height() / media.width();
    // Only an undefined division such as 0 / 0 is replaced. The value 2.0 lies outside the range
    // canTwoPageMode accepts.
    return std::isnan(r) ? 2.0 : r;
}

double medianRatio(QList<double> ratios)
{
    if (ratios.isEmpty())
        return 4.0 / 3.0;
    std::sort(ratios.begin(), ratios.end());
    // With an even count the higher middle value wins: 1.2, 1.3, 1.4, 1.5 gives 1.4.
    return ratios.at(ratios.size() / 2);
}

QVector<QSizeF> viewportSizes(const QList<QPair<QRectF, int>> &pages, double width)
{
    QVector<QSizeF> out;
    out.reserve(pages.size());
    for (const auto &[media, rotation] : pages) {
        double pw = media.width();
        double ph = media.height();
        if (turned(rotation))
            std::swap(pw, ph);
        out << QSizeF(width, pw != 0 ? ph * width / pw : 0);
    }
    return out;
}

std::optional<double> correctSizes(QVector<QSizeF> *sizes,
                                   const QList<QPair<long long, QSizeF>> &measured,
                                   long long anchor)
{
    bool changed = false;
    double above = 0;
    for (const auto &[index, size] : measured) {
        if (index < 0 || index >= sizes->size() || (*sizes)[index] == size)
            continue;
        // The growth must be taken before the old size is overwritten. Slot 2 going from 800 to
        // 850 with anchor 5 adds 50; slot 7 changes without adding anything.
        if (index < anchor)
            above += size.height() - (*sizes)[index].height();
        (*sizes)[index] = size;
        changed = true;
    }
    // A result of 0 differs from no result: sizes changed, but the slots above the anchor kept
    // their total height.
    return changed ? std::optional<double>(above) : std::nullopt;
}

bool canTwoPageMode(const TwoPageInput &in)
{
    return in.pdfOpen && in.horizontal && in.scrollSize.width() >= 1.3 * in.scrollSize.height()
           && !in.noteMode && in.pageRatio > 1 && in.pageRatio < 2
           && in.scrollSize.height() > 600 && in.readers == 1;
}

KeptPosition positionBefore(double offset, double extent)
{
    KeptPosition k;
    if (offset >= 0 && extent != 0) {
        k.index = (long long)std::floor(float(offset) / float(extent));
        // The fraction is computed in double from the chosen index, so positionAfter undoes any
        // rounding of the float division. Offset 250 at extent 100 is slot 2 and 0.5, which
        // becomes 500 at extent 200.
        k.fraction = (offset - double(k.index) * extent) / extent;
    } else if (offset < 0) {
        // An offset before the start keeps index 0 and a negative fraction, so the overscroll
        // survives too.
        k.fraction = extent != 0 ? offset / extent : 0;
    }
    return k;
}

double positionAfter(const KeptPosition &kept, double extent)
{
    const double pos = extent * kept.fraction + double(kept.index) * extent;
    return std::isnan(pos) ? 0 : pos;
}

QRectF cropInView(QRectF crop)
{
    return QRectF(crop.x(), 1 - crop.height() - crop.y(), crop.width(), crop.height());
}

QRectF cropInCvt(QRectF crop, int rotation, bool onlyHorizon)
{
    double x = crop.x(), y = crop.y(), w = crop.width(), h = crop.height();
    // Applied before turning, so the full height follows the page and becomes the full width at 90
    // and 270.
    if (onlyHorizon) {
        y = 0;
        h = 1;
    }
    if (rotation == 0)
        return QRectF(x, y, w, h);
    // The turned cases start from y counted from the top. At 90, the crop (0.1, 0.2, 0.5, 0.3) has
    // yf 0.5 and becomes (0.5, 0.1, 0.3, 0.5).
    const double yf = 1 - h - y;
    switch (rotation) {
    case 90:
        return QRectF(yf, x, h, w);
    case 270:
        return QRectF(1 - h - yf, 1 - w - x, h, w);
    case 180:
        return QRectF(1 - w - x, yf, w, h);
    default:
        return QRectF(x, yf, w, h);
    }
}

QRectF cropFromIndex(QRectF media, QRectF full, int rotation, bool inView)
{
    if (full.width() == 0 || full.height() == 0)
        return QRectF(0, 0, 1, 1);
    double x = (media.x() - full.x()) / full.width();
    double y = (media.y() - full.y()) / full.height();
    double w = media.width() / full.width();
    double h = media.height() / full.height();
    if (!inView)
        return QRectF(x, y, w, h);
    switch (rotation) {
    case 0:
        return QRectF(x, 1 - h - y, w, h);
    case 90:
        return QRectF(y, x, h, w);
    case 180:
        return QRectF(1 - w - x, y, w, h);
    case 270:
        return QRectF(1 - h - y, 1 - w - x, h, w);
    default:
        return QRectF(x, y, w, h);
    }
}

QString pageLabel(int value, int pageNo, int pageCount, int maximum)
{
    // Numbers above the page count belong to added pages and say nothing to a reader, so just the
    // position is shown.
    if (pageNo == value || pageNo > pageCount)
        return QStringLiteral("%1 / %2").arg(value).arg(maximum);
    return QStringLiteral("(%1) %2 / %3").arg(pageNo).arg(value).arg(maximum);
}

QString pageName(int value, int pageNo, int pageCount)
{
    if (pageNo == value || pageNo > pageCount || pageNo < 1)
        return QCoreApplication::translate("BookPages", "Page %1").arg(value);
    return QCoreApplication::translate("BookPages", "Page %1 (position %2)").arg(pageNo).arg(value);
}

float openingZoom(double saved, bool *storeOne)
{
    const float f = float(saved);
    if (storeOne)
        *storeOne = f == 0;
    if (f == 0)
        return 1.0f;
    return f > 1.05f ? f : 1.0f;
}

double zoomForPan(double startZoom, double translationY, double minZoom, double maxZoom)
{
    return std::clamp(startZoom * std::pow(1.01, -translationY), minZoom, maxZoom);
}

double zoomForWheel(double zoom, double deltaY, double minZoom, double maxZoom)
{
    if (deltaY == 0)
        return zoom;
    const double f = std::pow(1.005, deltaY);
    const double z = zoom / f;
    // A step is limited just on the side it moves towards, so zooming out from above the maximum
    // goes down gradually instead of jumping to it.
    return deltaY > 0 ? std::max(z, minZoom) : std::min(z, maxZoom);
}

QPointF offsetKeepingPoint(QPointF p, QPointF o, double z0, double z1)
{
    if (z0 <= 0)
        return o;
    // The pointer's place in the view, p - o, stays fixed while p scales: p 300, o 200 and zoom 1
    // to 2 give 600 - 100 = 500.
    return QPointF(p.x() / z0 * z1 - (p.x() - o.x()), p.y() / z0 * z1 - (p.y() - o.y()));
}

int tocFocusRow(const QList<int> &rowPages, int pageNo, int selectedRow)
{
    if (selectedRow >= 0 && selectedRow < rowPages.size() && rowPages.at(selectedRow) == pageNo)
        return -1;
    for (int i = 0; i < rowPages.size(); ++i) {
        // Relies on rows in ascending page order. Rows on pages 1, 5, 9 give row 1 for page 7; a
        // page before the first row gives -1.
        if (rowPages.at(i) > pageNo)
            return i - 1;
    }
    return int(rowPages.size()) - 1;
}

int renderWorkers(QSizeF pagePixels)
{
    constexpr double kBudgetBytes = 4.0 * 1024 * 1024;
    const double bytes = std::max(0.0, pagePixels.width()) * std::max(0.0, pagePixels.height()) * 4;
    if (bytes <= 0)
        return 4;
    // A 500 by 600 image takes 1.2 million bytes, so three fit; 1000 by 1000 fits once and is
    // raised to two.
    return int(std::clamp(std::floor(kBudgetBytes / bytes), 2.0, 4.0));
}

double nextPdfZoom(double zoom)
{
    if (zoom == 1.0)
        return 1.5;
    if (zoom == 1.5)
        return 2.0;
    return 1.0;
}

int nextEpubFontSize(int size)
{
    static const int steps[] = {100, 108, 116, 126, 140, 160, 180};
    for (int i = 0; i < 7; ++i) {
        if (steps[i] == size)
            return steps[(i + 1) % 7];
    }
    // A size that is not one of the steps enters the cycle here.
    return 116;
}

double horizontalFraction(const QString &fontName)
{
    bool ok = false;
    const double v = fontName.section(QLatin1Char(';'), 0, 0).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

} // namespace BookPages
