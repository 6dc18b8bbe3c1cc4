// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reader's page arithmetic, free of widgets and of the engine: slot index <-> page number
// through the page map, slot frames and content size of both layouts, the range of slots that
// tiling keeps, a page fitted into its slot, the typical page shape, the position kept across a
// relayout, the crop in its three forms, the page label and the zoom steps. Every function is
// pure, so the controller's behaviour at the edges is tested here.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <optional>

// One slot of a notebook's own page sequence: the engine page shown there and, for a page lent
// by another PDF, that document and its page.
struct PageMapEntry
{
    int pageNo = 0;
    QString linkBookmd5;
    int linkPageNo = 0;
    // The part of the page shown here, as fractions of its media box (after baseCropRect),
    // y up; null: the whole page. A page split by inserted space has one entry per piece.
    QRectF cropRect{};
    // Fractions of the full media box that narrow the page before cropRect; kept on splits.
    QRectF baseCropRect{};
};

// One piece of a region: a part of a page of another PDF shown inside a host page.
struct RegionPiece
{
    int pageNo = 0;           // page in the lending document
    QString blankBookmd5;     // the lending document
    int blankPageNo = 0;      // the page number that shows this piece in the reader
    QRectF rect;              // in the lending page's space
    QRectF mediaRect;         // the lending page's media box
    int rotation = 0;
    bool extend = false;      // spans the full width of its page
    QVariantMap extra;        // further keys copied from the selection, kept as they are
};

// A blank page or blank space a notebook inserts. blankPageNo is the engine page number the
// blank is shown as; pageNo and pos place a blank line on a document page.
struct BlankEntry
{
    int blankPageNo = 0;
    double blankOffset = 0;
    double blankHeight = 0;
    int pageNo = 0;
    QPointF pos;
    bool close = false;               // collapsed: not shown
    bool region = false;              // space showing pieces of another PDF
    QVector<RegionPiece> pieces{};    // a region's pieces, top to bottom
    bool isOpen() const { return !close; }
    // Every page number that shows this blank.
    QList<int> shownPageNos() const;
};

namespace BookPages {

// Without a map, slot i shows page i + 1; past the map's end likewise.
int pageNoFromIndex(const QVector<PageMapEntry> &map, long long index);
// Every slot showing the page, ascending; without a map the single slot pageNo - 1.
QList<long long> indicesFromPageNo(const QVector<PageMapEntry> &map, int pageNo);
// The first of them, or 0 when the page is shown nowhere.
long long indexFromPageNo(const QVector<PageMapEntry> &map, int pageNo);

// The frame of a slot: side by side in the horizontal layout; stacked in the vertical one, with
// per-slot sizes when given.
QRectF frameForPageAtIndex(long long index, bool horizontal, QSizeF viewport,
                           const QVector<QSizeF> &sizes);
// The scrolling content: horizontal unzoomed, vertical scaled by the zoom.
QSizeF contentSize(bool horizontal, long long count, QSizeF viewport,
                   const QVector<QSizeF> &sizes, double zoom);
// The offset that puts a slot at the top of the vertical layout, limited to the last screen.
double verticalOffsetForIndex(long long index, QSizeF viewport, const QVector<QSizeF> &sizes,
                              double contentHeight, double boundsHeight, double zoom);

// The slots tiling keeps for the visible edge [low, high) along the layout axis.
struct TileRange
{
    long long first = 0;
    long long last = -1;
    long long anchor = 0;  // the slot under the leading edge, configured first
    long long centre = 0;  // becomes the current slot
};
struct TileInput
{
    bool horizontal = true;
    double low = 0;
    double high = 0;
    double extent = 0;     // the current slot's width (horizontal) or height (vertical)
    bool lowMemory = false;
    bool epub = false;
    bool twoPage = false;  // two pages side by side (horizontal only)
    long long count = 0;
    QVector<QSizeF> sizes; // per-slot sizes of the vertical layout, or empty
};
TileRange tileRange(const TileInput &in);

// A page (media box, engine rotation) fitted into its slot, keeping its shape.
QSizeF screenSize(QRectF media, int rotation, QSizeF slot);
// Height / width of a page as shown (exchanged at 90 and 270; 2.0 when not a number).
double pageRatio(QRectF media, int rotation);
// The upper median of the ratios, or 4/3 without pages.
double medianRatio(QList<double> ratios);
// Per-slot sizes of the vertical layout: the slot width and the page's height at that width.
QVector<QSizeF> viewportSizes(const QList<QPair<QRectF, int>> &pages, double width);
// Slots laid out at an estimated size take the size measured as they came near the view. The
// result is how much the slots above `anchor` (the slot at the view's leading edge) grew, in
// layout units (negative: shrank), which the offset follows so that the view's content stays
// put; nothing when no slot changed. Slots out of the list are skipped.
std::optional<double> correctSizes(QVector<QSizeF> *sizes,
                                   const QList<QPair<long long, QSizeF>> &measured,
                                   long long anchor);

// Whether two pages may show side by side.
struct TwoPageInput
{
    bool pdfOpen = false;
    bool horizontal = true;
    QSizeF scrollSize;
    bool noteMode = false;
    double pageRatio = 0;
    int readers = 1;
};
bool canTwoPageMode(const TwoPageInput &in);

// The slot at an offset and the fraction of it scrolled past, and back.
struct KeptPosition
{
    long long index = 0;
    double fraction = 0;
};
KeptPosition positionBefore(double offset, double extent);
double positionAfter(const KeptPosition &kept, double extent);

// The crop (fractions, y from the bottom) with y counted from the top.
QRectF cropInView(QRectF crop);
// The crop in the page's displayed orientation; only-horizontal keeps the full height.
QRectF cropInCvt(QRectF crop, int rotation, bool onlyHorizon);
// The visible part of a slot as fractions of its uncropped page, optionally turned for display.
QRectF cropFromIndex(QRectF media, QRectF full, int rotation, bool inView);

// "12 / 240", or "(15) 12 / 240" when the slot shows another page of the document.
QString pageLabel(int value, int pageNo, int pageCount, int maximum);
// A slot's name for a screen reader, after the label: "Page 12", or "Page 15 (position 12)"
// when the slot shows another page of the document, as the pieces of a page split by space do.
QString pageName(int value, int pageNo, int pageCount);

// The zoom a saved value opens at (1.0 unless above 1.05); *storeOne when nothing was saved.
float openingZoom(double saved, bool *storeOne);
// Modifier-drag zoom: 1.01 per point, dragging up enlarges; limited.
double zoomForPan(double startZoom, double translationY, double minZoom, double maxZoom);
// Modifier-wheel zoom: 1.005 per point of the step.
double zoomForWheel(double zoom, double deltaY, double minZoom, double maxZoom);
// The content offset that keeps content point p (at zoom z0, offset o) under the pointer at z1.
QPointF offsetKeepingPoint(QPointF p, QPointF o, double z0, double z1);
// The contents row to select for a page: the row before the first whose page lies beyond it,
// else the last; -1 to leave the selection (no rows, or the selected row is on that page).
int tocFocusRow(const QList<int> &rowPages, int pageNo, int selectedRow);
// How many pages the render queue draws at once past its first second: each worker holds a
// page-sized image (4 bytes a pixel) while it draws, so the workers' images together stay near
// 4 MiB; two at least, the pages of a spread; four at most.
int renderWorkers(QSizeF pagePixels);
// The font command's steps.
double nextPdfZoom(double zoom);
int nextEpubFontSize(int size);
// The stored horizontal fraction of the vertical layout: the number before the first ";".
double horizontalFraction(const QString &fontName);

} // namespace BookPages
