// SPDX-License-Identifier: AGPL-3.0-or-later
// The list's side of the cloze mask menu that rows open: deleting a picture mask and putting
// one into a named group.
#include "DigestTableView.h"

#include "DigestTableViewCell.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>

#include <QDateTime>
#include <QInputDialog>

namespace {

// Stores a picture's masks in one undo group; the note's own notebook is marked dirty.
void storeMasks(QlModelTool *tool, QlBookNote *note, const QVariantList &masks, const QString &action)
{
    // The map is a local copy, so only maskRects is replaced, the picture's other keys are kept,
    // and the note sees nothing until setHighlight_pic takes the map back.
    QVariantMap picture = note->highlight_pic();
    picture.insert(QStringLiteral("maskRects"), masks);
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    // The undo manager may be null; the masks are then stored without an undo step. Both ends of
    // the group test the same pointer, so a begun group is also ended.
    if (undo)
        undo->beginUndoGroup(action, {{QStringLiteral("noteid"), note->noteid()},
                                      {QStringLiteral("topicid"), note->topicid()}});
    note->setHighlight_pic(picture);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    if (undo)
        undo->endUndoGroup();
    tool->setTopicDirty(note->topicid());
}

} // namespace

// Writes the list waiting in deleteMaskDic over the note's masks. Nothing is removed here: the
// list must already lack the deleted mask, and a missing maskRects key reads as an empty list,
// which clears them all.
void DigestTableView::deleteMask()
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *note = tool ? tool->getNoteFromId(deleteMaskDic.value(QStringLiteral("noteid")).toString()) : nullptr;
    const QVariantList masks = deleteMaskDic.value(QStringLiteral("maskRects")).toList();
    // Emptied before the note is checked, so a request is used up even when its note is not found
    // and cannot be applied by a later call.
    deleteMaskDic.clear();
    if (!note)
        return;
    storeMasks(tool.get(), note, masks, QStringLiteral("HighlightMask"));
    reloadData();
    delayRefreshDB(500);
}

void DigestTableView::groupMaskShortcut(const QString &name)
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *note = tool ? tool->getNoteFromId(groupMaskDic.value(QStringLiteral("noteid")).toString()) : nullptr;
    QVariantList masks = groupMaskDic.value(QStringLiteral("maskRects")).toList();
    const int index = groupMaskDic.value(QStringLiteral("maskRectIndex")).toInt();
    // A missing maskRectIndex reads as 0, so the upper bound matters too: with no masks, 0 >= 0
    // returns before at() is reached.
    if (!note || index < 0 || index >= masks.size())
        return;
    QVariantMap mask = masks.at(index).toMap();
    const QString group = name.trimmed();
    // A blank name takes the mask out of its group by dropping the key, so no mask is stored with
    // an empty group name. Trimming makes " A " and "A" the same group.
    if (group.isEmpty())
        mask.remove(QStringLiteral("group"));
    else
        mask.insert(QStringLiteral("group"), group);
    // toMap gave a copy, so the changed mask has to be put back into the list before it is sorted
    // and stored.
    masks[index] = mask;
    storeMasks(tool.get(), note, DigestTableViewCell::sortedMaskRects(masks), QStringLiteral("maskGroup"));
    tool->savedb();
    reloadData();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"), this,
                                                              {{QStringLiteral("topicid"), note->topicid()}});
}

void DigestTableView::groupMask()
{
    const QVariantList masks = groupMaskDic.value(QStringLiteral("maskRects")).toList();
    const int index = groupMaskDic.value(QStringLiteral("maskRectIndex")).toInt();
    // value() gives an empty variant for an index out of range, so the dialog then opens with an
    // empty field; the range itself is checked in groupMaskShortcut.
    const QString current = masks.value(index).toMap().value(QStringLiteral("group")).toString();
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("Edit Cloze Group"), tr("Input group name"),
                                               QLineEdit::Normal, current, &ok);
    // The flag tells a cancelled dialog from an empty name that was confirmed: the first changes
    // nothing, the second removes the group.
    if (ok)
        groupMaskShortcut(name);
}

void DigestTableView::setMaskMode(bool on)
{
    if (maskMode == on)
        return;
    // Set before the footer and the observers are told, so that they read the new mode.
    // gestureMayBegin reads it as well: while it is on, mask pans may begin and swipes and row
    // moves may not.
    maskMode = on;
    updateFooter();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateMaskModeChg"), this);
}

void DigestTableView::refreshNoteAnnotation(const QSet<QString> &noteids)
{
    QList<TableIndex> rows;
    for (const TableIndex &i : indexesForVisibleRows()) {
        const OutlineRow *row = rowFromIndexPath(i);
        if (row && noteids.contains(row->noteid))
            rows << i;
    }
    if (!rows.isEmpty())
        reloadRows(rows);
}

// Wider than refreshNoteAnnotation: a row also counts when one of its comments links to a changed
// note, and matching rows are measured again, since the linked content can change their height.
void DigestTableView::reloadRowsShowingNotes(const QSet<QString> &noteids)
{
    const auto shows = [&noteids](QlBookNote *note) {
        if (!note)
            return false;
        if (noteids.contains(note->noteid()))
            return true;
        const bool textFirst = note->textFirst();
        for (const QVariant &v : note->notes()) {
            const QVariantMap c = note->transLinkNote(v.toMap(), textFirst);
            if (c.value(QStringLiteral("type")).toString() == QLatin1String("LinkNote") &&
                noteids.contains(c.value(QStringLiteral("noteid")).toString()))
                return true;
        }
        return false;
    };
    QList<TableIndex> rows;
    for (const TableIndex &i : indexesForVisibleRows()) {
        OutlineRow *row = rowFromIndexPath(i);
        if (!row || !shows(row->note))
            continue;
        measureRow(row, row->note);
        // The height runs from minHeight at a fold scale of 0.5 to maxHeight at 1.5. With 40 and
        // 100, a scale of 1.0 gives 40 + 60 * 0.5 = 70.
        row->currHeight = float(row->minHeight + (row->maxHeight - row->minHeight) * (foldScale() - 0.5));
        rows << i;
    }
    if (!rows.isEmpty())
        reloadRows(rows);
}

void DigestTableView::maskPan(GestureRecognizer::State state, QPointF viewportPoint)
{
    switch (state) {
    case GestureRecognizer::State::Began: {
        auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(indexAt(viewportPoint.toPoint())));
        // Stored even when null: a pan that starts off the rows then has no cell, and its later
        // states do nothing. Otherwise the cell of the press keeps the drag, even when the pointer
        // leaves it.
        m_draggingCell = cell;
        if (cell)
            cell->beginDragMaskOnCell(cell->mapFrom(viewport(), viewportPoint.toPoint()));
        break;
    }
    case GestureRecognizer::State::Changed:
        if (auto *cell = qobject_cast<DigestTableViewCell *>(m_draggingCell.data()))
            cell->draggingMaskOnCell(cell->mapFrom(viewport(), viewportPoint.toPoint()));
        break;
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled:
        if (auto *cell = qobject_cast<DigestTableViewCell *>(m_draggingCell.data()))
            cell->endDragMaskOnCell(state == GestureRecognizer::State::Cancelled);
        m_draggingCell = nullptr;
        break;
    default:
        break;
    }
}
