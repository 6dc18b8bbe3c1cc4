// SPDX-License-Identifier: AGPL-3.0-or-later
// Structural edits of the outline: new group and sibling notes, indent and outdent of one row
// or of the selected rows, and deleting a row's note. Every edit changes the row records first
// (levels and parent links); the write-back then rewrites the notes' child lists from them.
#include "DigestTableView.h"

#include "DigestTableViewCell.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/QlCoachTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>


#include <algorithm>
#include <set>

namespace {

void postLevels(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

} // namespace

// ----- Refusals -----

bool DigestTableView::refusesEdits() const
{
    // Any one of these four states blocks the level changes and new notes, which ask here before
    // they touch a row. No message is shown from here.
    return disableEdit || maskMode || focusBookMode() || deckMode();
}

// A null note counts as not editable and does not reach the host. Summary notes are refused even
// when the host would allow the edit.
bool DigestTableView::editableNote(QlBookNote *note) const
{
    return note && m_host->isNoteEditable(note) && !note->summary();
}

// Besides searches and filters this covers the modes that show hidden notes. Blanks alone in
// focusSearchText do not count as a search, while m_innerFocusSearchText is taken as it stands.
bool DigestTableView::rowsFiltered() const
{
    return !m_filter.words.isEmpty() || m_filter.qa || m_filter.onlyFlag || m_filter.onlyDue ||
           m_filter.onlyQueue || m_filter.hidden || showHidden ||
           !focusSearchText.trimmed().isEmpty() || !m_innerFocusSearchText.isEmpty();
}

// The frame is sent in window coordinates, so whoever draws the message can place it over this
// view without knowing the view's parents.
void DigestTableView::showHUD(const QString &message)
{
    postLevels(QStringLiteral("ShowHUD"), this,
         {{QStringLiteral("message"), message},
          {QStringLiteral("duration"), 2.0},
          {QStringLiteral("frame"), QRectF(mapTo(window(), QPoint(0, 0)), QSizeF(size()))}});
}

// True means refused, and the user has been told. Callers write refusesEdits() ||
// refuseOnSearch(), so the search message appears only when editing is otherwise allowed.
bool DigestTableView::refuseOnSearch()
{
    // Shown rows of a search are a part of the tree: child lists rebuilt from them would drop
    // every child that is not shown, so tree edits wait until the search is left.
    if (!rowsFiltered())
        return false;
    showHUD(tr("ReadOnlyOnSearch"));
    return true;
}

void DigestTableView::warnReadOnly()
{
    DelayedCall::perform(this, QStringLiteral("showReadOnlyWarning"), 200,
                         [this] { showReadOnlyWarning(); });
}

void DigestTableView::showReadOnlyWarning()
{
    showHUD(tr("ReadOnlyWarning"));
}

// Matches by noteid rather than by pointer and returns -1 for a null or absent row. Callers that
// scan the rows after it must test for -1 first: starting at -1 + 1 would work on the list from
// its top.
int DigestTableView::indexInBackArray(const OutlineRow *row) const
{
    if (!row)
        return -1;
    for (int i = 0; i < m_infoLstBack.size(); ++i) {
        if (m_infoLstBack.at(i)->noteid == row->noteid)
            return i;
    }
    return -1;
}

void DigestTableView::ensureRows()
{
    // An edit writes child lists from the rows: of a first screen alone it would cut them.
    if (finishLoading())
        return;
    // Rows that are already loaded are kept. A full load runs only when there are neither sections
    // nor back rows.
    if (m_sectionLst.isEmpty() && m_infoLstBack.isEmpty())
        loadBookNotes(nullptr);
}

// Gives -1 both for an unknown note and for one whose record exists but is not in the shown list,
// so a result of -1 does not mean that the note is gone.
int DigestTableView::shownRowOf(const QString &noteid) const
{
    OutlineRow *row = m_noteMap.value(noteid);
    return row ? int(m_infoLst.indexOf(row)) : -1;
}

void DigestTableView::countOutlineSwipe()
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    const int count = coach->taskOutlineSwipeCount() + 1;
    coach->setTaskOutlineSwipeCount(count);
    // The count goes up on every call, but an event is sent only at 16, 32, 48 and so on.
    if (count % 16 == 0) {
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(QStringLiteral("OutlineSwipe"), {{QStringLiteral("count"), count}});
    }
}

// ----- New group and sibling notes -----

TableIndex DigestTableView::createGroupFor(int r, bool indent, bool edit, bool append)
{
    // Here r is a place in the shown list, and r equal to its size means the end. With append the
    // new note goes after the row at r, otherwise before it; indent then moves that row under the
    // new note. A refusal returns {-1, -1}.
    const TableIndex none{-1, -1};
    if (refusesEdits() || refuseOnSearch())
        return none;
    if (showsFirstScreenOnly()) {
        // The place among the whole list's rows: the same note's, or the end.
        const bool end = r >= m_infoLst.size();
        // The note's id is kept because r is a place in the short list and may point at another
        // row once loading has finished.
        const QString at = !end && r >= 0 ? m_infoLst.at(r)->noteid : QString();
        finishLoading();
        r = end ? int(m_infoLst.size()) : shownRowOf(at);
        if (r < 0)
            return none;
    }
    ensureRows();
    const std::shared_ptr<QlModelTool> tool = modelTool();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    if (!context)
        return none;

    OutlineRow *anchor = nullptr;
    OutlineRow *parent = nullptr;
    int level = 0;
    int at = 0;
    const int shown = int(m_infoLst.size());
    if (r >= 0 && r < shown) {
        anchor = m_infoLst.at(r);
        level = anchor->level;
        parent = anchor->parentNote;
        if (append) {
            // Children on show: the new note becomes the first of them.
            if (r + 1 < shown && m_infoLst.at(r + 1)->level == level + 1)
                return createGroupFor(r + 1, indent, edit, false);
            // No child is on show, so the next slot is right for a sibling. Children of a folded
            // anchor are not in the shown list; the back array needs its own search for the place
            // further down.
            at = r + 1;
        } else {
            at = r;
        }
    } else if (r == shown) {
        // At the end the new note becomes a sibling of the last shown row, whatever its depth. In
        // an empty list it stays at level 0 without a parent.
        if (shown > 0) {
            level = m_infoLst.last()->level;
            parent = m_infoLst.last()->parentNote;
        }
        at = shown;
    } else {
        return none;
    }
    // The parent gains a child, so its list has to be rewritten by updateDirty. A note without a
    // parent marks the topic's own list instead, further down.
    if (parent)
        parent->dirty = true;
    const bool topLevel = parent == nullptr;

    // The first source that is not empty wins: the host's current book in display mode 1, then
    // currBook, then the topic's local book. The value may still be empty after all three.
    QString bookmd5;
    if (m_host->displayMode() == 1)
        bookmd5 = m_host->currentBookMd5();
    if (bookmd5.isEmpty())
        bookmd5 = currBook;
    if (bookmd5.isEmpty()) {
        if (QlTopic *topic = topicRecord())
            bookmd5 = topic->localbookmd5();
    }
    const QString noteid = QlAppServices::instance().GetUUID();
    // The group opens before the note is inserted, so undo covers the insertion too. Any return
    // from here on has to close it first.
    tool->beginUndoGroup(QStringLiteral("newGroupNote"),
                         {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), currTopic}});
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QStringLiteral("BookNote")));
    if (!note) {
        tool->endUndoGroup();
        return none;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    note->setBookmd5(bookmd5);
    note->setNoteid(noteid);
    note->setTopicid(currTopic);
    note->setHighlight_date(now);
    note->setNote_date(now);
    note->setStartpage(0);
    note->setEndpage(0);
    note->setHighlight_style(QStringLiteral("quills-annotation1c"));
    tool->setTopicDirty(currTopic);

    // m_rows owns the record; the shown list, the back array and m_noteMap hold plain pointers to
    // it. The pointer is taken before the move, which leaves record empty.
    auto record = std::make_unique<OutlineRow>();
    OutlineRow *row = record.get();
    m_rows.push_back(std::move(record));
    row->note = note;
    row->noteid = noteid;
    row->level = level;
    row->parentNote = parent;
    m_infoLst.insert(at, row);
    // The back array also holds folded rows, so its index differs from the shown one. Append skips
    // the anchor's whole branch: with the anchor at 5 on level 1 and the rows after it on levels
    // 2, 3 and 1, the new row goes in at 8. Without append it takes the anchor's place and pushes
    // it down.
    const int b = anchor ? indexInBackArray(anchor) : -1;
    if (!anchor) {
        m_infoLstBack.append(row);
    } else if (b >= 0) {
        int backAt = b;
        if (append) {
            backAt = b + 1;
            while (backAt < m_infoLstBack.size() && m_infoLstBack.at(backAt)->level > level)
                ++backAt;
        }
        m_infoLstBack.insert(backAt, row);
    }
    if (m_sectionLst.isEmpty())
        m_sectionLst.append(OutlineSection{});
    m_sectionLst.first().count = int(m_infoLst.size());
    measureRow(row, note);
    // The fold scale blends the two heights: with 40 and 100, a scale of 0.5 gives 40, 1.0 gives
    // 70 and 1.5 gives 100.
    row->currHeight = row->minHeight + (row->maxHeight - row->minHeight) * (m_foldScale - 0.5);
    m_noteMap.insert(noteid, row);
    insertRows({TableIndex{0, at}});

    // The new row now stands right above the anchor on the same level, so increaseLevel finds it
    // as the previous sibling and makes it the anchor's parent.
    if (indent && anchor)
        increaseLevel(anchor->noteid);
    m_tempEditNote = noteid;
    m_host->placeNewNoteOnMap(note);
    // The child lists are written inside the group, so undoing it gives them back too.
    if (topLevel)
        topicLinksDirty = true;
    updateDirty();
    tool->endUndoGroup();
    // The first title typed into the new row joins the step that made it.
    m_tempEditStep = QlUndoManager::sharedInstanceWith(context)->lastStep();

    // The place is looked up again instead of reusing at, since the indent may have unfolded a
    // branch and shifted the rows.
    const TableIndex index{0, int(m_infoLst.indexOf(row))};
    if (edit && !frameForRow(index).intersects(viewport()->rect()))
        scrollToRow(index, ScrollPosition::None, false);
    setSelIndexPathReloadShift(index, false, false);
    if (!lockSelChange)
        delaySelChange();
    // The delayed call keeps the id and not the row, because the rows may have been reloaded by
    // then. If the note has no row any more, nothing happens.
    if (edit)
        DelayedCall::perform(this, QStringLiteral("beginEditNewNote"), 100, [this, noteid] {
            if (OutlineRow *x = m_noteMap.value(noteid))
                beginEditNote(x->note);
        });
    return index;
}

// ----- Indent and outdent of one row -----

bool DigestTableView::increaseLevel(const QString &noteid)
{
    // The result is not a success flag. True comes back only from the branch that asks
    // createGroupFor for a new parent; a normal indent returns false, just as a refusal does.
    if (refusesEdits() || refuseOnSearch())
        return false;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    OutlineRow *target = m_noteMap.value(noteid);
    if (!target || !editableNote(target->note)) {
        if (target)
            warnReadOnly();
        return false;
    }
    ensureRows();
    // The place is taken after ensureRows, which may have filled the list, and the row is then
    // read from that list.
    const int e = shownRowOf(noteid);
    if (e < 0)
        return false;
    OutlineRow *row = m_infoLst.at(e);
    const int c = row->level;
    OutlineRow *oldParent = row->parentNote;
    // No previous sibling: an empty note above takes the row as its first child.
    if (e == 0 || m_infoLst.at(e - 1)->level < c) {
        // This calls back into increaseLevel through createGroupFor, but only once: the empty note
        // sits directly above on the same level by then, so the second call takes the sibling path
        // below.
        createGroupFor(e, true, true, false);
        return true;
    }
    // Deeper rows on the way up belong to the previous sibling's branch and are passed over; a
    // shallower one ends the search. With levels 1, 2, 3, 2 and the last row moving, the 3 is
    // skipped and the first 2 becomes the parent.
    OutlineRow *sibling = nullptr;
    for (int i = e - 1; i >= 0; --i) {
        if (m_infoLst.at(i)->level == c) {
            sibling = m_infoLst.at(i);
            break;
        }
        if (m_infoLst.at(i)->level < c)
            break;
    }
    if (!sibling)
        return false;
    if (sibling->note && sibling->note->summary()) {
        warnReadOnly();
        return false;
    }
    row->parentNote = sibling;
    row->level = c + 1;
    // Two lists change, the one the row joins and the one it leaves. For a row that had no parent,
    // the latter is the topic's own list.
    sibling->dirty = true;
    if (oldParent)
        oldParent->dirty = true;
    else
        topicLinksDirty = true;
    // The whole branch sinks with its row, folded parts included. The loop compares with the old
    // level c: for a row on level 2 followed by 3, 4 and 2, the first two become 4 and 5 and the
    // last 2 ends it.
    const int b = indexInBackArray(row);
    for (int i = b + 1; b >= 0 && i < m_infoLstBack.size() && m_infoLstBack.at(i)->level > c; ++i)
        m_infoLstBack[i]->level += 1;
    updateDirty();
    if (row->note)
        row->note->removeTOC();
    // Row e - 1 exists here, as the case e == 0 has already returned.
    reloadRows({TableIndex{0, e - 1}, TableIndex{0, e}});
    // A folded new parent is opened, or the row just moved would vanish into it. This comes after
    // updateDirty, when the parent's child list has been written.
    if (m_infoLst.at(e - 1) == sibling && sibling->note && !sibling->note->mindlinks().isEmpty() &&
        sibling->note->_mindclose())
        expandOrCollapseNote(sibling->note);
    return false;
}

void DigestTableView::decreaseLevel(const QString &noteid)
{
    if (refusesEdits() || refuseOnSearch())
        return;
    OutlineRow *target = m_noteMap.value(noteid);
    if (!target)
        return;
    if (!editableNote(target->note)) {
        warnReadOnly();
        return;
    }
    ensureRows();
    const int i = shownRowOf(noteid);
    if (i < 0)
        return;
    OutlineRow *row = m_infoLst.at(i);
    const int m = row->level;
    OutlineRow *oldParent = row->parentNote;
    // Outdenting takes the row out of its parent's child list, so the parent must be editable as
    // well as the row.
    if (oldParent ? !editableNote(oldParent->note) : (!currTopic.isEmpty() && disableEdit)) {
        warnReadOnly();
        return;
    }
    if (m > 0) {
        // The new parent is the nearest row above on level m - 2. For m = 3 that is level 1; for m
        // = 1 it would be -1, which no row has, so the parent stays null and the topic's list is
        // marked.
        row->parentNote = nullptr;
        for (int k = i - 1; k >= 0; --k) {
            if (m_infoLst.at(k)->level == m - 2) {
                row->parentNote = m_infoLst.at(k);
                m_infoLst.at(k)->dirty = true;
                break;
            }
        }
        if (m == 1)
            topicLinksDirty = true;
        row->level = m - 1;
        if (oldParent)
            oldParent->dirty = true;
        // Only the row's own branch, deeper than m, rises with it. This must come before the
        // adoption below, which relies on the former children having reached level m.
        const int b = indexInBackArray(row);
        for (int k = b + 1; b >= 0 && k < m_infoLstBack.size() && m_infoLstBack.at(k)->level > m; ++k)
            m_infoLstBack[k]->level -= 1;
        // Its former children and the siblings that followed it are now its children.
        for (int k = i + 1; k < m_infoLst.size() && m_infoLst.at(k)->level >= m; ++k) {
            if (m_infoLst.at(k)->level == m)
                m_infoLst.at(k)->parentNote = row;
        }
        // The same adoption in the back array, which includes folded rows. Take levels 2, 3, 2, 1
        // with the first row moving: the shift gives 1, 2, 2, 1, both rows on level 2 get it as
        // parent, and the last row ends the loop. The order of the rows does not change.
        for (int k = b + 1; b >= 0 && k < m_infoLstBack.size() && m_infoLstBack.at(k)->level >= m; ++k) {
            if (m_infoLstBack.at(k)->level == m)
                m_infoLstBack.at(k)->parentNote = row;
        }
    }
    row->dirty = true;
    updateDirty();
    if (row->note)
        row->note->removeTOC();
    QList<TableIndex> rows;
    if (i > 0)
        rows << TableIndex{0, i - 1};
    rows << TableIndex{0, i};
    reloadRows(rows);
    // If the row was folded it is opened, so that the siblings it has just adopted stay in view.
    if (row->note && !row->note->mindlinks().isEmpty() && row->note->_mindclose())
        expandOrCollapseNote(row->note);
}

void DigestTableView::changeLineLevel(const QString &noteid, bool increase)
{
    OutlineRow *row = m_noteMap.value(noteid);
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!row || !row->note || !tool)
        return;
    // Both refusals come before the undo group opens, so a refused command leaves no empty step
    // behind.
    if (refusesEdits() || refuseOnSearch())
        return;
    QlBookNote *note = row->note;
    // The folding, the move and the unfolding share this group. An indent that needs a new empty
    // parent opens createGroupFor's group inside it.
    tool->beginUndoGroup(QStringLiteral("outlineLevel"),
                         {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), currTopic}});
    // An open branch moves folded, so its rows go with it as one block.
    const bool reopen = !note->mindlinks().isEmpty() && !note->_mindclose();
    if (reopen)
        expandOrCollapseNote(note);
    if (increase)
        increaseLevel(noteid);
    else
        decreaseLevel(noteid);
    // The fold state is read again because decreaseLevel may have opened the note already, and
    // expandOrCollapseNote is a toggle that would then close it.
    if (reopen && note->_mindclose())
        expandOrCollapseNote(note);
    m_host->dismissPopover();
    tool->endUndoGroup();
    countOutlineSwipe();
}

void DigestTableView::increaseLineLevel(const QString &noteid)
{
    changeLineLevel(noteid, true);
}

void DigestTableView::decreaseLineLevel(const QString &noteid)
{
    changeLineLevel(noteid, false);
}

// ----- Indent and outdent of the selected rows -----

bool DigestTableView::changeMultiLineLevel(bool increase)
{
    // Works on the back array in stages: collect the rows, check that all can move, change the
    // records, then write the notes and reload. True means that the move was carried out.
    ensureRows();
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool || refusesEdits())
        return false;
    QList<TableIndex> selected = selectedRows();
    if (selected.isEmpty())
        return false;
    if (refuseOnSearch())
        return false;
    // The ordered set drops duplicates, such as a selected child of a selected row, and yields
    // indexes from top to bottom, which the parent search below depends on.
    std::set<int> s;
    for (const TableIndex &index : std::as_const(selected)) {
        OutlineRow *row = rowFromIndexPath(index);
        if (!row || !row->note)
            continue;
        if (!editableNote(row->note) ||
            (!increase && row->parentNote && !editableNote(row->parentNote->note))) {
            warnReadOnly();
            return false;
        }
        const int x = indexInBackArray(row);
        if (x < 0 || s.count(x))
            continue;
        s.insert(x);
        // The branch of a selected row moves along, even where it is folded or not selected
        // itself.
        for (int k = x + 1; k < m_infoLstBack.size() && m_infoLstBack.at(k)->level > row->level; ++k)
            s.insert(k);
    }
    if (s.empty())
        return false;
    // Feasibility first: nothing changes unless every row can move.
    int previous = -2;
    // An index that does not follow the previous one starts a new block, and for an indent only
    // that first row needs a check against the row above. The start value -2 makes index 0 count
    // as a block start; -1 would let it pass as a continuation.
    for (int x : s) {
        const OutlineRow *row = m_infoLstBack.at(x);
        if (increase && x != previous + 1) {
            if (x == 0)
                return false;
            // A shallower row above means there is no previous sibling to move under. Unlike the
            // single-row indent, no empty note is made for it; the whole move is given up.
            const OutlineRow *above = m_infoLstBack.at(x - 1);
            if ((above->note && above->note->summary()) || above->level < row->level)
                return false;
        }
        if (!increase && row->level == 0)
            return false;
        previous = x;
    }
    QStringList tocNotes;
    QList<QlBookNote *> newParents;
    // Going down the list, rows above x already have their new levels. Say rows 3, 4 and 5 are on
    // level 1 and the last two are indented: 4 goes under 3; for 5 the search passes 4, now on
    // level 2, and also ends at 3, so the two stay siblings.
    for (int x : s) {
        OutlineRow *row = m_infoLstBack.at(x);
        if (row->note && row->note->toc())
            tocNotes << row->noteid;
        const int old = row->level;
        OutlineRow *oldParent = row->parentNote;
        row->level = increase ? old + 1 : old - 1;
        if (!increase)
            row->dirty = true;
        if (!increase && old == 1) {
            row->parentNote = nullptr;
            if (oldParent)
                oldParent->dirty = true;
            topicLinksDirty = true;
            continue;
        }
        // The parent's level is one less than the row's new level: old for an indent, old - 2 for
        // an outdent.
        const int wanted = increase ? old : old - 2;
        for (int k = x - 1; k >= 0; --k) {
            OutlineRow *p = m_infoLstBack.at(k);
            if (p->level != wanted)
                continue;
            // A row that moved together with its parent finds the same parent again, and neither
            // child list is marked.
            if (p != row->parentNote) {
                row->parentNote = p;
                p->dirty = true;
                if (oldParent)
                    oldParent->dirty = true;
                if (increase && p->note)
                    newParents << p->note;
            }
            break;
        }
        if (!oldParent)
            topicLinksDirty = true;
    }
    // After an outdent, a moved row followed by one a level deeper has children, perhaps newly
    // gained. Its note is kept so that it can be opened after the reload.
    if (!increase) {
        for (auto it = s.rbegin(); it != s.rend(); ++it) {
            const int x = *it;
            if (x + 1 < m_infoLstBack.size() &&
                m_infoLstBack.at(x + 1)->level == m_infoLstBack.at(x)->level + 1 &&
                m_infoLstBack.at(x)->note)
                newParents << m_infoLstBack.at(x)->note;
        }
    }
    tool->beginUndoGroup(QStringLiteral("outlineLevel"), {{QStringLiteral("topicid"), currTopic}});
    updateDirty();
    tool->savedb();
    for (const QString &id : std::as_const(tocNotes)) {
        if (QlBookNote *n = tool->getNoteFromId(id))
            n->removeTOC();
    }
    // Ids are collected before the reload because the rows are looked up afresh in m_noteMap
    // afterwards.
    QStringList reopen;
    for (QlBookNote *n : std::as_const(newParents))
        reopen << n->noteid();
    loadBookNotes(nullptr);
    for (const QString &id : std::as_const(reopen)) {
        OutlineRow *row = m_noteMap.value(id);
        // The same parent can be listed several times. The _mindclose test keeps a repeat from
        // folding it again.
        if (row && row->note && !row->note->mindlinks().isEmpty() && row->note->_mindclose())
            expandOrCollapseNote(row->note);
    }
    tool->endUndoGroup();
    countOutlineSwipe();
    return true;
}

bool DigestTableView::increaseMultiLineLevel()
{
    return changeMultiLineLevel(true);
}

bool DigestTableView::decreaseMultiLineLevel()
{
    return changeMultiLineLevel(false);
}

// ----- Deleting a row's note -----

void DigestTableView::deleteLine(const QString &noteid)
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
    if (!note)
        return;
    m_host->dismissPopover();
    const int tree = int(tool->getAllChildnotesOfNote(note).size());
    // The question is asked only for a folded note, where the rows that go with it are out of
    // sight.
    if (note->_mindclose() && tree > 1) {
        if (!askDelete(tree))
            return;
        // The note is fetched again, as it may have gone while the question was open.
        note = tool->getNoteFromId(noteid);
        if (!note)
            return;
    }
    // Copied now because the topic is still needed after the note has been deleted.
    const QString topicid = note->topicid();
    tool->beginUndoGroup(QStringLiteral("deleteNoteTree"),
                         {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), currTopic}});
    QStringList deleted;
    // A folded, summary or draft note takes its whole branch with it. Otherwise the children are
    // lifted before the delete, while the note's child list can still be read.
    if (note->_mindclose() || note->summary() || note->draft()) {
        deleted = tool->deleteBookNoteTree(noteid);
    } else {
        // The note goes; its children take its place in its parent's list.
        liftChildrenIntoParent(*tool, note, topicid);
        tool->deleteBookNote(noteid);
        deleted << noteid;
    }
    // Notes tied to the deleted ones go too, in the same undo step. Entries without a noteid are
    // passed over.
    for (const QVariantMap &card : tool->getCardsAssociatedWithNotes(deleted)) {
        const QString id = card.value(QStringLiteral("noteid")).toString();
        if (!id.isEmpty())
            tool->deleteBookNoteClearTopicHashtags(id, false);
    }
    tool->clearHashtagsOfTopic(topicid);
    tool->endUndoGroup();
    loadBookNotes(nullptr);
    postLevels(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), topicid}});
}

// ----- Commands handed over by rows -----

bool DigestTableView::runEditCommand(const QString &command, const QString &noteid)
{
    // True tells the row that the command was taken, not that an edit took place: the level and
    // delete commands do their own checks and may refuse. An unknown command gives false, as does
    // a missing row for editing or unmerging.
    OutlineRow *row = m_noteMap.value(noteid);
    if (command == QLatin1String("beginEditNote")) {
        if (!row || !row->note)
            return false;
        beginEditNote(row->note);
        return true;
    }
    if (command == QLatin1String("increaseLineLevel")) {
        increaseLineLevel(noteid);
        return true;
    }
    if (command == QLatin1String("decreaseLineLevel")) {
        decreaseLineLevel(noteid);
        return true;
    }
    if (command == QLatin1String("deleteLine")) {
        deleteLine(noteid);
        return true;
    }
    if (command == QLatin1String("unmerge")) {
        const int r = shownRowOf(noteid);
        if (r < 0)
            return false;
        // unmerge takes no argument, so the row is made the selection first.
        setSelIndexPathReloadShift({0, r}, false, false);
        unmerge();
        return true;
    }
    return false;
}

void DigestTableView::delaySelChange()
{
    DelayedCall::perform(this, QStringLiteral("delaySelChange"), 400, [this] {
        postLevels(QStringLiteral("MindMapSelChanged"), this, {{QStringLiteral("syncIndex"), 0}});
    });
}

void DigestTableView::liftChildrenIntoParent(QlModelTool &tool, QlBookNote *note, const QString &topicid)
{
    QlBookNote *parent = tool.getParentNoteTopicid(note->noteid(), topicid);
    if (!parent || note->mindlinks().isEmpty() || note->summary())
        return;
    QStringList links = QlModelTool::mindlinksToArray(parent->mindlinks());
    // The children go in at the note's old place and keep their order. With A|N|B in the parent
    // and C|D in N, removing N at 1 leaves A|B, and inserting at 1 and 2 gives A|C|D|B.
    const qsizetype at = links.indexOf(note->noteid());
    if (at >= 0) {
        links.removeAt(at);
        const QStringList children = QlModelTool::mindlinksToArray(note->mindlinks());
        for (qsizetype k = 0; k < children.size(); ++k)
            links.insert(at + k, children.at(k));
        parent->setMindlinks(links.join(QLatin1Char('|')));
        parent->setNote_date(QDateTime::currentDateTimeUtc());
    }
    // The note's own list is emptied so that no child is listed under two notes when the note is
    // deleted.
    note->setMindlinks(QString());
}
