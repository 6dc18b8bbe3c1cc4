// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Selections as page-and-rectangle records, and the two page coordinate spaces they move
// between. Page space is the engine's: points, y upward, the space of the media box and of
// glyph rectangles. View space is the same page unzoomed with its rotation applied, origin at
// the top-left of the rotated media box, y downward: a drag means the same on rotated pages.

#include <engine/core/QlGeometry.h>

#include <QMap>
#include <QRectF>

#include <vector>

class DisplayModel;
class TextSelection;

// A selection between two page-space points, as excerpt notes store it.
struct PDF_Selection
{
    int startPage = 0;
    double startX = 0, startY = 0;
    int endPage = 0;
    double endX = 0, endY = 0;
};

struct SelectionOnPage
{
    int page = 0;
    QlRect<double> rect{};             // page space
    std::vector<QlPoint<double>> path; // a lasso in page space; empty for rectangles

    // One record per result rectangle, last rectangle first.
    static std::vector<SelectionOnPage> FromTextSelect(const TextSelection &sel);
    // The rectangle dragged between the selection's points, one record per page it crosses,
    // last page first; a page's box comes from the map when it has an entry.
    static std::vector<SelectionOnPage> FromRectangle(DisplayModel *model, const PDF_Selection &sel,
                                                      const QMap<int, QRectF> *mediaRects);
    // The first page with the top-left and the last page with the bottom-right corner of
    // everything selected (edges taken in view space).
    static PDF_Selection FromSelection(DisplayModel *model,
                                       const std::vector<SelectionOnPage> &records);
    // On screen; the zero rectangle while the page is not visible.
    QlRect<int> GetRect(DisplayModel *model) const;
};

QlPoint<double> cvtToView(DisplayModel *model, QlPoint<double> pt, int pageNo);
QlPoint<double> viewToCvt(DisplayModel *model, QlPoint<double> pt, int pageNo);
