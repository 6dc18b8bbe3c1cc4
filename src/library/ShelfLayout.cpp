// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShelfLayout.h"

#include <algorithm>

namespace shelf {

// Turns a view size and a few state values into rectangles, flags and string keys, touching no
// widget and keeping no state between calls. The panel rectangle computed here is what
// editBarFrames expects, so the home layout has to be worked out first. Rectangles come in three
// coordinate systems: the home view's, the search strip's and the edit bar's. The remaining
// functions map a home index or a selection to table rows, button states and text keys.
Frames frames(const QSizeF &size, bool compact)
{
    const double w = size.width();
    const double h = size.height();
    Frames f;
    if (compact) {
        // Three 64-wide buttons make 192; at a width of 400 they run from 104 to 296.
        const double x0 = (w - 192) / 2;
        f.books = {x0, h - 64, 64, 64};
        f.maps = {x0 + 64, h - 64, 64, 64};
        f.decks = {x0 + 128, h - 64, 64, 64};
        f.search = {5, h - 64, 44, 64};
        f.more = {w - 49, h - 64, 44, 64};
        f.helpShown = false;
        f.strip = {0, 1, w, 44};
        f.panel = {0, 0, w, h - 64};
        f.shadowShown = false;
    } else {
        // The three buttons stay centred even when the view is lower than they are.
        const double y0 = (h - 192) / 2;
        f.books = {0, y0, 64, 64};
        f.maps = {0, y0 + 64, 64, 64};
        f.decks = {0, y0 + 128, 64, 64};
        f.search = {0, 10, 64, 44};
        f.more = {0, h - 44, 64, 44};
        f.help = {0, h - 90, 64, 44};
        f.strip = {64, 10, w - 64, 44};
        f.panel = {64, 10, w - 64, h - 10};
    }
    // From here x counts from the strip's left edge. With a strip of 600 the bar spans 20 to 460
    // and the switch 460 to 590, so changing one width means changing the other.
    const double s = f.strip.width();
    f.searchBar = {20, 0, s - 160, 44};
    f.searchSwitch = {s - 140, 7, 130, 30};
    // The shadow reaches 20 points beyond the panel's right and bottom edges.
    f.shadow = {f.panel.x(), f.panel.y(), f.panel.width() + 20, f.panel.height() + 20};
    return f;
}

NoteSearchFrames noteSearchFrames(const QSizeF &size, bool compact)
{
    const double w = size.width();
    const double h = size.height();
    NoteSearchFrames f;
    if (compact) {
        f.notesList = {0, 44, w, h - 44};
        return f;
    }
    const double y = 54;
    // The filter panel takes half the room beside the button column, at most 300: a width of 1000
    // gives 300 and leaves 636 for the list, a width of 600 gives 268 to each.
    const double p = std::min((w - 64) / 2, 300.0);
    f.filterPanel = {64, y, p, h - 54};
    f.notesList = {64 + p, y, w - 64 - p, h - 54};
    return f;
}

// Divides the bar into equal slots, one per button of the pane. Documents in the regular layout
// with a homeWidth of 400 or more get a bar of 460: five slots of 80, then 60 for the close
// button.
EditBarFrames editBarFrames(int homeIndex, double homeWidth, const QRectF &panel, bool compact)
{
    EditBarFrames f;
    double wb = homeIndex > 2 ? 300 : std::min(400.0, homeWidth);
    if (!compact)
        wb += 60;
    f.bar = {panel.x() + (panel.width() - wb) / 2, panel.y() + panel.height() - 80, wb, 60};
    QList<EditButton> order;
    int slotCount = 0;
    switch (homeIndex) {
    case Documents:
        order = {EditButton::Delete, EditButton::Category, EditButton::Move, EditButton::Study,
                 EditButton::Upload};
        slotCount = 5;
        break;
    case Notebooks:
        order = {EditButton::Delete, EditButton::Merge, EditButton::Category};
        slotCount = 3;
        break;
    case Decks:
        order = {EditButton::Delete, EditButton::Category};
        slotCount = 2;
        break;
    default:
        // Returning here also keeps slotCount at 0 from reaching the division below.
        return f; // no pane: every edit button stays hidden
    }
    const double u = compact ? wb : wb - 60;
    const double s = u / slotCount;
    // Each button is inset by 10 on both sides of its slot, so a slot of 80 holds a button 60
    // wide.
    for (int k = 0; k < order.size(); ++k)
        f.buttons.append({order[k], QRectF(k * s + 10, 0, s - 20, 60)});
    if (!compact) {
        f.close = {slotCount * s, 0, 60, 60};
        f.closeShown = true;
    }
    return f;
}

// An empty selection leaves every flag false. A single folder allows remove, move and study but
// not category.
EditEnabling editEnabling(const QList<SelectedItem> &selection)
{
    EditEnabling e;
    if (selection.isEmpty())
        return e;
    int items = 0;  // documents and notebooks, not folders
    int forums = 0; // forum notebooks
    bool allSynced = true;
    for (const SelectedItem &item : selection) {
        if (item.kind != SelectedItem::Folder)
            ++items;
        if (item.kind == SelectedItem::Notebook && item.forum)
            ++forums;
        allSynced = allSynced && item.synced;
    }
    e.remove = true;
    e.category = items > 0;
    e.move = true;
    // One item that is not yet synced is enough to enable upload.
    e.upload = !allSynced;
    e.study = true;
    e.merge = selection.size() >= 2 && forums == 0;
    return e;
}

// Indexes 1 to 3 become rows 0 to 2 of section 1. Anything below shares {0, 0} and anything above
// shares {2, 0}, so only 0 to 4 survive the way back through indexForIndexPath.
IndexPath indexPathForIndex(int index)
{
    if (index < 1)
        return {0, 0};
    if (index > 3)
        return {2, 0};
    return {1, index - 1};
}

int indexForIndexPath(const IndexPath &path)
{
    if (path.section == 0)
        return path.row;
    if (path.section == 1)
        return path.row + 1;
    return path.row + 4;
}

QString searchPlaceholderKey(int homeIndex, int mode)
{
    const bool content = mode == 1;
    switch (homeIndex) {
    case Documents:
        return content ? QStringLiteral("SearchBookByNote") : QStringLiteral("SearchBookByName");
    case Notebooks:
        return content ? QStringLiteral("SearchTopicByNote") : QStringLiteral("SearchTopicByName");
    // Unlike the two key functions below, this one has no empty answer: indexes without a pane get
    // the deck texts.
    default:
        return content ? QStringLiteral("SearchDeckByNote") : QStringLiteral("SearchDeckByName");
    }
}

QString categoryTitleKey(int homeIndex)
{
    switch (homeIndex) {
    case Documents: return QStringLiteral("EditBookTag");
    case Notebooks: return QStringLiteral("EditNotebookTag");
    case Decks: return QStringLiteral("EditDeckTag");
    default: return {};
    }
}

QString rememberedTagKey(int homeIndex)
{
    switch (homeIndex) {
    case Documents: return QStringLiteral("quillon_currenttag_book");
    case Notebooks: return QStringLiteral("quillon_currenttag_mindmap");
    case Decks: return QStringLiteral("quillon_currenttag_deck");
    default: return {};
    }
}

} // namespace shelf
