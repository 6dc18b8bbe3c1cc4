// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The geometry of one to three document views sharing the document pane along one axis, in
// points of the pane's view. Plain functions: the pane feeds them its state.

#include <QLineF>
#include <QList>
#include <QRectF>

namespace DocumentSplit {

struct Input
{
    QRectF bounds;          // the pane view's bounds (all zero while it has no view)
    double bottomInset = 0; // the window's bottom safe-area inset
    double margin = 0;      // the side-notes width while the column shows, else 0
    bool horizontal = true; // views side by side (split along x) or stacked (along y)
    int count = 1;          // number of views
};

// The shares with the share rule applied: a list of another length than the views becomes
// equal shares. Returns true when it replaced the list.
bool normalizeShares(QList<double> *shares, int count);
// The split length: bounds width less the margin (side by side) or height plus the inset.
double splitLength(const Input &in);
// The frame of view `index` (0-based; `index` >= count gives the frame past the last view).
QRectF frameForView(const Input &in, QList<double> shares, int index);
// Position of split i along the axis: 0 for i = 0, the length for i >= count.
double splitFromIndex(const Input &in, QList<double> shares, int index);
// The handles between neighbouring frames (one segment per pair; none for one view).
QList<QLineF> handles(const QList<QRectF> &frames);
// The frame along the split axis with the dragged split clamped between its neighbours, and
// the resulting shares. `pointer` is the pointer's coordinate less the grab offset.
struct Drag
{
    double position = 0;
    QList<double> shares;
};
Drag drag(const Input &in, QList<double> shares, int splitIndex, double pointer);

} // namespace DocumentSplit
