// SPDX-License-Identifier: AGPL-3.0-or-later
// Laying free nodes out afresh in newspaper columns around their common centre, in the
// notebook's order of roots, with the new positions stored in one undo step.
#include "MindMapCanvas.h"
#include "MapBoardHost.h"
#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace mindmap {

// Packs free nodes into columns around their common centre and, when the view may store, writes
// the new positions to their notes. A selection is flattened to a list of nodes, the list is cut
// down to roots and measured, sorted, and then walked once with a cursor that runs down a column
// and jumps to the next. Measuring must finish before placing, because the column height and the
// starting corner come from the total area and the mean centre. Frames move in every mode, while
// note changes, the undo group and the dirty mark depend on one store flag.
void MindMapCanvas::emptySelection()
{
    setSelViewLst({});
}

// Copies raw node pointers out of the selection, which keeps holding the nodes while they are
// arranged.
void MindMapCanvas::arrangeSelection()
{
    std::vector<MindMapNote *> nodes;
    for (const MapSelEntry &e : m_sel)
        nodes.push_back(e.note.get());
    arrangeNotes(nodes);
}

// Works in place on the nodes' frames. Without a scroll view nothing happens, and a null tool
// merely leaves the root order empty.
void MindMapCanvas::arrangeNotes(const std::vector<MindMapNote *> &nodes, bool sortFree,
                                 QlBookNote *draft)
{
    Q_UNUSED(sortFree) // every caller arranges by the notebook's order
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    std::shared_ptr<QlModelTool> tool = sv->dbTool();
    // In focus search or a read-only view the nodes still move on screen, but no note, undo step
    // or dirty mark is touched.
    const bool store = !sv->focusSearchMode() && !sv->readOnly;
    MapBoardHost *host = MapBoardHost::installed();

    struct Item
    {
        MindMapNote *node = nullptr;
        QRectF bounds;
        int order = 0;
        int draftOrder = -1;
        int linksLength = 0;
        QDateTime noteDate, highlightDate;
    };
    std::vector<Item> items;
    items.reserve(nodes.size());
    QPointF centres;
    double area = 0;
    for (MindMapNote *n : nodes) {
        // A node with a parent is skipped even when selected: only roots are placed.
        if (!n || n->parentNote())
            continue;
        // Editability matters just for storing, so a view that does not store may move these nodes
        // too.
        if (store && !host->isNoteEditable(sv, n->noteid()))
            continue;
        const QRectF b = n->allBounds();
        Item item;
        item.node = n;
        item.bounds = b;
        items.push_back(item);
        centres += b.center();
        area += b.width() * b.height();
    }
    // Leaving here also keeps the division by the item count below from dividing by zero.
    if (items.empty())
        return;
    QPointF centre = centres / double(items.size());
    const QSizeF size = sv->mindmapSize();
    // A centre in the outer quarter of either axis sends both coordinates to the middle. On a
    // canvas 2000000 wide, x = 1600000 exceeds 1500000, so the columns start around 1000000.
    if (centre.x() > size.width() * 0.75 || centre.x() < size.width() * 0.25 ||
        centre.y() > size.height() * 0.75 || centre.y() < size.height() * 0.25)
        centre = QPointF(size.width() / 2, size.height() / 2);

    // The notebook's order of roots, then the idea box's own order of children.
    QHash<QString, int> rootOrder;
    QHash<QString, int> draftOrder;
    if (tool) {
        if (QlTopic *topic = tool->getTopicFromId(sv->currTopic())) {
            // While a focus note is set, its child list gives the order in place of the topic's
            // own list.
            const QStringList ids = QlModelTool::mindlinksToArray(
                sv->topicFocusNote() ? sv->topicFocusNote()->mindlinks() : topic->mindlinks());
            for (int i = 0; i < ids.size(); ++i)
                rootOrder.insert(ids.at(i), i);
        }
    }
    if (draft) {
        const QStringList ids = QlModelTool::mindlinksToArray(draft->mindlinks());
        for (int i = 0; i < ids.size(); ++i)
            draftOrder.insert(ids.at(i), i);
    }
    const bool bound = !sv->currNote().isEmpty();
    for (Item &it : items) {
        QlBookNote *note = it.node->note();
        const QString id = it.node->noteid();
        it.order = rootOrder.value(id, 0);
        // -1 marks a note the draft does not list; the draft's order is compared only when both
        // notes have a place in it.
        it.draftOrder = draftOrder.value(id, -1);
        if (note) {
            // This is the length of the stored link string in characters, not a count of children.
            it.linksLength = int(note->mindlinks().size());
            it.noteDate = note->note_date();
            it.highlightDate = note->highlight_date();
        }
    }
    // Each key is consulted only when the ones before it do not decide. Being stable, the sort
    // leaves full ties in the order the caller passed.
    std::stable_sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        if (draft && a.draftOrder >= 0 && b.draftOrder >= 0 && a.draftOrder != b.draftOrder)
            return a.draftOrder < b.draftOrder;
        if (bound && a.linksLength != b.linksLength)
            return a.linksLength > b.linksLength;
        if (a.order != b.order)
            return a.order < b.order;
        if (a.noteDate.isValid() && b.noteDate.isValid() && a.noteDate != b.noteDate)
            return a.noteDate < b.noteDate;
        if (a.highlightDate.isValid() && b.highlightDate.isValid() &&
            a.highlightDate != b.highlightDate)
            return a.highlightDate < b.highlightDate;
        return false;
    });

    QlUndoManager *undo = store ? undoManager() : nullptr;
    if (undo)
        undo->beginUndoGroup(QStringLiteral("mindmapArrange"),
                             {{QStringLiteral("topicid"), sv->currTopic()}});
    // The columns are as tall as a square of 1.5 times the boxes' area. Four boxes of 200 by 100
    // give 80000, so the side is about 346: two fit below each other at 0 and 150, the third would
    // end at 400 and opens a column 300 further right.
    const double side = std::sqrt(1.5 * area);
    QPointF cursor(centre.x() - side / 2, centre.y() - side / 2);
    const double top = cursor.y();
    const double bottom = top + side;
    double columnWidth = 0;
    bool reload = false;
    bool moved = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Item &it : items) {
        const QRectF &b = it.bounds;
        // The first test lets a box taller than a whole column stay at its top, instead of leaving
        // an empty column behind.
        if (cursor.y() > top && cursor.y() + b.height() > bottom) {
            cursor.rx() += columnWidth + 100;
            columnWidth = 0;
            cursor.setY(top);
        }
        const QRectF f = it.node->frame();
        // The cursor places the bounds, not the frame, so the frame keeps its offset inside them:
        // bounds at x 100, frame at 130 and cursor at 500 put the frame at 530.
        it.node->setFrame(QRectF(f.x() - b.x() + cursor.x(), f.y() - b.y() + cursor.y(),
                                 f.width(), f.height()));
        if (QlBookNote *note = it.node->note()) {
            // The stored value is read once for both the check and the comparison below.
            const QString before = note->valueForKey(QStringLiteral("mindpos")).toString();
            if (!QlBookNote::pointValueFromMindposWithSizeMindmapOffsetMindpos(
                     size, sv->mindmapOffset(), before)
                     .isValid())
                reload = true;
            // The node's own position store, with the notebook marked dirty once at the end.
            if (store && !it.node->flags().focusGroupMode) {
                // Reads the frame just set, so it has to follow setFrame.
                note->setMindposByPointMindmapSizeMindmapOffset(it.node->frame().topLeft(), size,
                                                                sv->mindmapOffset());
                // The note's date changes only when the stored text does; arranging again to the
                // same positions leaves it alone.
                if (before.isNull() ||
                    before != note->valueForKey(QStringLiteral("mindpos")).toString()) {
                    note->setNote_date(now);
                    moved = true;
                }
            }
        }
        columnWidth = std::max(columnWidth, b.width());
        cursor.ry() += b.height() + 50;
    }
    if (store) {
        if (moved && tool)
            tool->setTopicDirty(sv->currTopic());
        if (undo)
            undo->endUndoGroup();
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(QStringLiteral("ArrangeMindMap"), {});
        if (QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance())
            coach->setTaskMindMapArrangeCount(coach->taskMindMapArrangeCount() + 1);
        if (reload) {
            // The scroll view may be destroyed before the delayed call runs, hence the guarded
            // pointer.
            QPointer<MindMapScrollView> guard(sv);
            DelayedCall::perform(this, QStringLiteral("arrangeReload"), 200, [guard] {
                if (guard)
                    guard->refreshFromDB();
            });
        }
    }
    m_hitCache.reset();
    if (m_tiledView)
        m_tiledView->setNeedsDisplay();
    refreshSelViews();
    refreshPlayer();
}

} // namespace mindmap
