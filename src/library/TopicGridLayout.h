// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The sizes of the notebooks pane's grid and list: one item size, the section insets and the
// spacing for a view of a given width. The grid has several cells in one row of the virtual
// list; the list has one row per notebook. All in points.

#include <QMarginsF>
#include <QSizeF>

namespace topicgrid {

struct Metrics
{
    QSizeF item;
    QMarginsF insets;   // of the one section
    double lineSpacing = 0;
    double itemSpacing = 0; // the least distance between items in a grid row
    int columns = 1;        // items in one row of the virtual list
    double rowHeight = 0;   // one row of the virtual list, line spacing included
};

// `width` is the view's width; `phone` the compact idiom (smaller grid items).
Metrics metrics(double width, bool listMode, bool phone = false);

// Rows of the virtual list for `count` items.
int rowCount(int count, const Metrics &m);

// The x of item `column` of a grid row: the items spread over the row, the spare width shared
// equally between them, never closer than the item spacing.
double columnX(int column, double width, const Metrics &m);

// The size of a grid cell's mind-map picture (the item less 20 in width and 80 in height).
QSizeF pictureSize(const QSizeF &item);

} // namespace topicgrid
