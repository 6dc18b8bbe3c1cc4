// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QuickSearchLayout.h"

#include <algorithm>
#include <cmath>

namespace quicksearch {

// Computes the pane's frames and control states from plain input values, with no state kept
// between calls. layout cuts the container out of the safe area, splits it into a 40-high search
// row, the outline's body and a 40-high button row, and sets an alpha by whether a button fits.
// modeOf turns the two segment indexes into the mode that controlRules and placeholderKey take.
// Fitting and being shown are separate answers: several controls share a place in layout, and
// controlRules says which of them appear.
QRectF dragHandlerFrame(const QRectF &bounds)
{
    const QRectF bottom(bounds.x(), bounds.bottom() - 30, bounds.width(), 30);
    const double dx = bounds.width() / 3;
    // Bounds of 300 by 600 give a strip from y 570, and a bar at x 100, y 583, 100 wide and 4
    // high.
    return bottom.adjusted(dx, 13, -dx, -13);
}

LayoutResult layout(const LayoutInput &in)
{
    LayoutResult r;
    const QRectF &v = in.safeArea;
    const double hv = in.bounds.height();
    r.statusView = QRectF(v.x(), v.y() - 50, v.width(), 50);
    r.statusViewBottom = QRectF(v.x(), v.y() + v.height(), v.width(), 50);

    double usable = v.height();
    // With the area at y 20 and 700 high, a keyboard starting at 500 leaves 480. One that starts
    // below the area changes nothing.
    if (!in.keyboard.isEmpty())
        usable = std::min(v.height(), in.keyboard.top() - v.y());
    r.container = QRectF(v.x(), v.y(), v.width(), usable);
    const double wc = r.container.width();
    const double hc = r.container.height();

    if (in.summaryInContainer)
        r.summary = QRectF(0, 0, wc, in.segShown ? hc - 40 : hc);

    QRectF b(0, 40, wc, hc - 80);
    if (in.marginMode) {
        // A twentieth of the width, at most 30: 400 gives 20, 800 gives 30.
        const double m = std::min(std::floor(b.width() / 20), 30.0);
        b.setX(b.x() + m); // keeps the right edge
    }
    // Copied before the search row moves b's left edge further in; the outline must not follow
    // that.
    r.body = b;
    if (in.miniMap) {
        r.outline = QRectF(b.x(), b.y(), b.width(), b.height() / 2);
        r.miniMap = QRectF(b.x(), b.y() + b.height() / 2, b.width(), b.height() / 2);
    } else {
        r.outline = b;
    }
    const double ox = r.outline.x();
    const double wo = r.outline.width();

    auto &f = r.frames;
    // Offset of the export button and the search row. In zoom mode the row starts at 88 + e: 176
    // after close, undo, redo and export, 88 when narrow (close and export), and 44 while editing,
    // when close alone is left.
    double e = 0;
    if (in.searchEditing) {
        f[QStringLiteral("undoButton")].alpha = 0;
        f[QStringLiteral("redoButton")].alpha = 0;
        f[QStringLiteral("exportButton")].alpha = 0;
        e = -44;
    } else if (wc >= 340) {
        f[QStringLiteral("undoButton")].alpha = 1;
        f[QStringLiteral("redoButton")].alpha = 1;
        f[QStringLiteral("exportButton")].alpha = 1;
        e = 88;
    } else {
        f[QStringLiteral("undoButton")].alpha = 0;
        f[QStringLiteral("redoButton")].alpha = 0;
        f[QStringLiteral("exportButton")].alpha = 1;
    }

    if (in.zoomMode && !in.marginMode) {
        b.setX(b.x() + 88 + e);
    } else if (in.marginMode) {
        b.setX(b.x() + 44);
    }

    f[QStringLiteral("closeButton")].rect = QRectF(ox, 0, 44, 44);
    f[QStringLiteral("undoButton")].rect = QRectF(44, 0, 44, 44);
    f[QStringLiteral("redoButton")].rect = QRectF(88, 0, 44, 44);
    f[QStringLiteral("exportButton")].rect = QRectF(e + 44, 0, 44, 44);

    // The row is cut from both ends. With a 400 wide container in zoom mode and both extras shown,
    // layers is at 176, the search bar runs from 220 to 306, the filter is at 306 and the close
    // search button fills 350 to 400.
    QRectF t(b.x(), 0, b.width() - 44, 40);
    if (in.closeSearchShown)
        t.setWidth(t.width() - 50);
    if (in.layersShown) {
        f[QStringLiteral("layersButton")].rect = QRectF(t.x(), 0, 44, 40);
        t = QRectF(t.x() + 44, 0, t.width() - 44, 40);
    }
    f[QStringLiteral("searchBar")].rect = t;
    f[QStringLiteral("filterButton")].rect = QRectF(t.right(), 0, 44, 40);
    if (in.closeSearchShown)
        f[QStringLiteral("closeSearchButton")].rect = QRectF(t.right() + 44, 0, 50, 40);

    const double y = hc - 40;
    // Left edge of the sort, mask and multi buttons, which follow each other: 44, 88 and 168
    // outside margin mode.
    const double s = in.marginMode ? ox + 6 : 44;
    auto bottom = [&](const char *name, double x, double width) {
        f[QString::fromLatin1(name)].rect = QRectF(x, y, width, 40);
    };
    f[QStringLiteral("segControl")].rect = QRectF(ox + 50, hc - 35, wc - 100 - ox, 30);
    f[QStringLiteral("researchSegControl")].rect = f[QStringLiteral("segControl")].rect;
    bottom("focusButton", 5, 50);
    // These three share one place; controlRules shows exactly one of them in any state.
    bottom("snippetButton", ox, 50);
    bottom("operationButton", ox, 50);
    bottom("toggleAllButton", ox, 50);
    for (const char *name : {"tocButton", "splitButton", "doneButton", "moreButton"})
        bottom(name, wc - 50, 50);
    bottom("swipeButton", in.doneHidden ? wc - 88 : wc - 138, 44);
    bottom("zoomButton", in.doneHidden ? wc - 44 : wc - 94, 44);
    bottom("sortButton", s, 44);
    bottom("maskButton", s + 44, 80);
    bottom("multiButton", in.maskSelected ? wc - 130 : s + 124, 60);
    bottom("syncTitleButton", wc - 140, 140);

    // Measured on the pane's bounds, not the container, so an open keyboard does not fade the
    // buttons.
    const bool tall = hv >= 150;
    auto alpha = [&](const char *name, bool fits) {
        f[QString::fromLatin1(name)].alpha = fits ? 1 : 0;
    };
    // Some limits test the outline's width and others the container's, which differ in margin
    // mode. An outline 340 wide fits the swipe button in zoom mode (320) but not otherwise (365).
    alpha("swipeButton", (in.zoomMode ? wo >= 320 : wo >= 365) && tall);
    alpha("multiButton",
          (in.organize ? (in.zoomMode ? wo >= 256 : wo >= 306) : wo >= 236) && tall);
    alpha("maskButton", (in.organize ? wc >= 240 : wc >= 200) && tall);
    alpha("doneButton", tall && (!in.outlineEditing || wc >= 360));
    for (const char *name : {"snippetButton", "zoomButton", "sortButton", "moreButton"})
        alpha(name, tall);

    if (in.marginMode) {
        // Margin mode swaps the two places, so the filter sits left of the search bar. The copy is
        // needed because its frame is overwritten first.
        const QRectF filter = f[QStringLiteral("filterButton")].rect;
        f[QStringLiteral("filterButton")].rect = f[QStringLiteral("closeButton")].rect;
        f[QStringLiteral("closeButton")].rect = filter;
    }

    r.dragHandler = dragHandlerFrame(in.bounds);
    r.dragHandlerHidden = !in.outlineReadOnly && tall;
    r.dragHandlerAlpha = in.hasTopic && !in.searchBookMode && !in.marginMode ? 1 : 0;

    r.operationBar = QRectF(0, hc - 40, wc, 40);
    // Keeps 50 free at each end: in a width of 400, copy takes 50 to 200 and cancel 200 to 350.
    const QRectF inner = r.operationBar.adjusted(50, 0, -50, 0);
    f[QStringLiteral("cpyButton")].rect = QRectF(inner.x(), inner.y(), inner.width() / 2, 40);
    f[QStringLiteral("cancelButton")].rect =
        QRectF(inner.x() + inner.width() / 2, inner.y(), inner.width() / 2, 40);
    return r;
}

Mode modeOf(int segIndex, int researchIndex)
{
    // The second index counts only while the first is 1; any other pair, negative values included,
    // gives Notes.
    if (segIndex == 1 && researchIndex == 0)
        return Mode::BookContents;
    if (segIndex == 1 && researchIndex == 1)
        return Mode::AllMaps;
    return Mode::Notes;
}

QHash<QString, ControlState> controlRules(const RuleInput &in)
{
    QHash<QString, ControlState> c;
    auto show = [&](const char *name, bool shown, bool enabled = true) {
        c.insert(QString::fromLatin1(name), ControlState{shown, enabled});
    };
    const bool e = in.editing, d = in.readOnly, k = in.maskMode, z = in.zoom, m = in.margin;
    const int s = in.studyMode;
    // This branch and the one below name the same controls. A name added to one alone would have
    // no entry in the other modes.
    if (in.mode != Mode::Notes) {
        show("snippetButton", false);
        show("operationButton", true);
        for (const char *name : {"operationBar", "cpyButton", "cancelButton"})
            show(name, e);
        for (const char *name : {"tocButton", "toggleAllButton", "moreButton", "doneButton",
                                 "multiButton", "closeButton", "maskButton", "syncTitleButton",
                                 "exportButton", "undoButton", "redoButton", "zoomButton",
                                 "swipeButton", "layersButton"})
            show(name, false);
        return c;
    }
    show("snippetButton", !e);
    show("operationButton", false);
    for (const char *name : {"operationBar", "cpyButton", "cancelButton"})
        show(name, false);
    show("tocButton", !e && (d || in.focusBook) && (s == 0 || s == 1));
    show("toggleAllButton", e);
    show("moreButton", s >= 2 && d && !m);
    show("doneButton", !d && !m && !k && !z);
    show("multiButton", !d && !k);
    show("closeButton", z || m);
    // Stays visible but disabled during multi-selection or when notes cannot be edited.
    show("maskButton", !d, !e && in.noteEditable);
    show("syncTitleButton", !d && !m && in.maskSelected);
    for (const char *name : {"exportButton", "undoButton", "redoButton"})
        show(name, z && !m);
    show("zoomButton", !d && !m && !k && !e);
    show("swipeButton", !d && !m && !k && !e);
    show("layersButton", !m);
    return c;
}

QString placeholderKey(Mode mode, int studyMode)
{
    // Tested first, so the study mode does not matter here. BookContents shares the Notes texts.
    if (mode == Mode::AllMaps)
        return QStringLiteral("Search all study notes");
    return studyMode == 2 ? QStringLiteral("Search study notes")
                          : QStringLiteral("Search study notes(read mode)");
}

} // namespace quicksearch
