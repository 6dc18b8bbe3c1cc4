// SPDX-License-Identifier: AGPL-3.0-or-later
// The outline as a drop target of the window's drags: onto a row's note (the row is framed)
// or between rows as a new note (an insertion bar shows the place); copies dropped on a card
// deck become cards. Note links from a drop are taken only in this application's own form
// (our scheme, a known kind and a note id naming a note that exists).
#include "DigestTableView.h"

#include "DigestTableViewCell.h"

#include <app/HostDragDrop.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteExport.h>
#include <platform/foundation/NotificationCenter.h>

#include <QLabel>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Takes a drag from its first position check to the finished drop. checkDragging works out the
// target row or the insertion place, shows it, and returns this list when a drop would be
// accepted. It leaves its answer in m_draggingIndexPath and m_insertIndexPath, which
// performDragOperation reads, so a check has to come before the drop. Note copies dropped on a
// deck are cloned here; other drops end in a DragToNote notification carrying the target note.
// m_inDropToDeck marks a deck drag in progress, and the rows are reloaded when it changes.
void postDrops(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// An item carrying either of these two types makes checkDragging refuse the whole drag, whatever
// the other items hold.
const QString kBookLink = pasteboardMime(QStringLiteral("com.ambrex.quillon.bookLink"));
const QString kDrawingBind = pasteboardMime(QStringLiteral("com.ambrex.quillon.drawingBind"));

} // namespace

// ----- Note links -----

std::optional<DigestTableView::DroppedLink> DigestTableView::parseNoteLink(const QVariant &value)
{
    QString text;
    if (value.typeId() == QMetaType::QString) {
        text = value.toString();
    } else if (value.typeId() == QMetaType::QByteArray) {
        // The assignment below performs the decoding, so hasError() has to be asked after it.
        // Bytes that are not valid UTF-8 are refused whole, not matched with replacement
        // characters in them.
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8.decode(value.toByteArray());
        if (utf8.hasError())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Anchored at both ends, so a link inside longer text is not taken; outer white space is
    // trimmed before the match.
    static const QRegularExpression form(
        QStringLiteral("^corvanelle3app://(note|notecopy|noteref|notecut)/"
                       "([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    DroppedLink link;
    const QString kind = m.captured(1);
    // The last branch needs no comparison: the pattern admits four kinds, so what remains is
    // notecut.
    link.kind = kind == QLatin1String("note")       ? DroppedLink::Move
                : kind == QLatin1String("notecopy") ? DroppedLink::Copy
                : kind == QLatin1String("noteref")  ? DroppedLink::Reference
                                                    : DroppedLink::Cut;
    // The pattern takes hex digits in either case; ids are looked up in upper case, so "ab12" in a
    // link becomes "AB12".
    link.noteid = m.captured(2).toUpper();
    return link;
}

DigestTableView::DropItems DigestTableView::readDropItems(const QList<QVariantMap> &items) const
{
    DropItems out;
    // Starts true and is cleared by the first item that is not a move of a known note. A move
    // dragged together with plain text gives false; an empty list stays true.
    out.onlyMoves = true;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    for (const QVariantMap &item : items) {
        if (item.contains(kDrawingBind))
            out.drawingBind = true;
        const std::optional<DroppedLink> link = parseNoteLink(item.value(QlNoteExport::HighlightLinkType));
        // A link naming no note of ours is nobody's move, copy or reference.
        const bool known = link && tool && tool->getNoteFromId(link->noteid);
        if (!known || link->kind != DroppedLink::Move)
            out.onlyMoves = false;
        // References raise the flag but are not collected: copyIds feeds the cloning into a deck,
        // which takes copies alone.
        if (known && (link->kind == DroppedLink::Copy || link->kind == DroppedLink::Reference))
            out.copyOrReference = true;
        if (known && link->kind == DroppedLink::Copy)
            out.copyIds << link->noteid;
    }
    return out;
}

// ----- Drop zones -----

DigestTableView::DropPlace DigestTableView::dropPlaceFor(QRectF rowRect, QPointF point, double margin)
{
    // Half the margin at the top and bottom edge belongs to the gaps between rows. A row from 100
    // to 160 with margin 30 is "onto" from 115 to 145; 110 is Before and 150 is After. Beside is
    // left for a point level with that band but left or right of the row.
    const QRectF onto = rowRect.adjusted(0, margin / 2, 0, -margin / 2);
    if (onto.contains(point))
        return DropPlace::Onto;
    if (point.y() < onto.top())
        return DropPlace::Before;
    if (point.y() >= onto.bottom())
        return DropPlace::After;
    return DropPlace::Beside;
}

void DigestTableView::setDropFrame(TableIndex index)
{
    // The old row loses its frame before its index is overwritten, as nothing else here remembers
    // which row was framed. {-1, -1} stores no target.
    if (auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(m_draggingIndexPath)))
        cell->setDropFrame(false);
    m_draggingIndexPath = index;
    if (auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(index)))
        cell->setDropFrame(true);
}

QlDropTarget *DigestTableView::checkDragging(const QVariantMap &info)
{
    if (m_host->boardNotEditable() || currTopic.isEmpty() || !m_host->isNoteEditable(nullptr))
        return nullptr;
    const QList<QVariantMap> items = draggingItems(info, true);
    if (anyItemHasMime(items, kBookLink))
        return nullptr;
    const DropItems dropped = readDropItems(items);
    if (dropped.drawingBind)
        return nullptr;
    // While there is a draft mind map, a drag is accepted only if each item moves an existing
    // note.
    if (m_host->hasDraftMindMap() && !dropped.onlyMoves)
        return nullptr;
    // The location arrives in window coordinates and is mapped to the list's own.
    QPoint p = info.value(QStringLiteral("draggingLocation")).toPointF().toPoint();
    if (QWidget *w = window())
        p = mapFrom(w, p);
    if (!rect().contains(p))
        return nullptr;
    // Built at the first check that gets this far and reused until exitDragging or
    // performDragOperation deletes it and clears the pointer.
    if (!m_insertBar) {
        auto *bar = new QLabel(this);
        bar->setObjectName(QStringLiteral("outlineDropBar"));
        bar->setAttribute(Qt::WA_TransparentForMouseEvents);
        bar->setAutoFillBackground(true);
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Window, QColor(0, 0, 255, 77));
        pal.setColor(QPalette::WindowText, Qt::white);
        bar->setPalette(pal);
        QFont f = bar->font();
        f.setPointSizeF(18);
        bar->setFont(f);
        bar->hide();
        m_insertBar = bar;
    }
    // The default place is the end of the list. With 5 rows it is {0, 5}, so a note then made at
    // row 5 stays where it is.
    m_insertIndexPath = {0, int(m_infoLst.size())};
    TableIndex target{-1, -1};
    bool showBar = false;
    const double margin = m_foldScale < 1 ? 10 : 30;
    const QPoint inViewport = viewport()->mapFrom(this, p);
    TableIndex under = indexAt(inViewport);
    QWidget *hit = childAt(p);
    const bool onDeckFooter = hit && hit->property("tag").toInt() == 1997;
    OutlineRow *row = rowFromIndexPath(under);
    if (row && focusBookMode() && row->toc)
        row = nullptr;
    // Over the deck footer the rows are not tested, so the drop gets no target row.
    if (!onDeckFooter && row) {
        const QRectF rowRect = QRectF(frameForRow(under)).translated(viewport()->pos());
        switch (dropPlaceFor(rowRect, QPointF(p), margin)) {
        case DropPlace::Onto:
            target = under;
            break;
        case DropPlace::Before:
        case DropPlace::After: {
            // No row is inserted in a deck or in book focus, so the edges of a row count as the
            // row itself there.
            if (!m_host->isNoteEditable(nullptr) || deckMode() || focusBookMode()) {
                target = under;
                break;
            }
            const bool before = QPointF(p).y() < rowRect.top() + margin / 2;
            const QRectF onto = rowRect.adjusted(0, margin / 2, 0, -margin / 2);
            m_insertIndexPath = before ? under : TableIndex{under.section, under.row + 1};
            // The bar is centred on the row's edge: for a row from 100 to 160 with margin 30 it
            // covers 85 to 115 before the row, or 145 to 175 after it.
            m_insertBar->setGeometry(QRectF(0, before ? onto.top() - margin : onto.bottom(), width(), margin).toRect());
            showBar = true;
            break;
        }
        case DropPlace::Beside:
            break;
        }
    }
    m_insertBar->setVisible(showBar);
    if (showBar)
        m_insertBar->raise();
    setDropFrame(target);
    // Without a target row, book focus refuses the drop, and a deck accepts only drags with a copy
    // or a reference.
    if (target.section < 0 && focusBookMode())
        return nullptr;
    if (target.section < 0 && deckMode() && !dropped.copyOrReference)
        return nullptr;
    if (dropped.copyOrReference && !m_inDropToDeck) {
        m_inDropToDeck = true;
        reloadData();
    }
    return this;
}

void DigestTableView::exitDragging(const QVariantMap &)
{
    if (m_insertBar)
        m_insertBar->deleteLater();
    m_insertBar = nullptr;
    setDropFrame({-1, -1});
    if (m_inDropToDeck) {
        m_inDropToDeck = false;
        reloadData();
    }
}

bool DigestTableView::performDragOperation(const QVariantMap &info)
{
    if (currTopic.isEmpty())
        return false;
    if (m_insertBar)
        m_insertBar->deleteLater();
    m_insertBar = nullptr;
    const DropItems dropped = readDropItems(draggingItems(info, true));
    const std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *target = nullptr;
    // Copied first, because setDropFrame below overwrites m_draggingIndexPath.
    const TableIndex onto = m_draggingIndexPath;
    setDropFrame({-1, -1});
    if (OutlineRow *row = rowFromIndexPath(onto)) {
        target = row->note;
    } else {
        if (focusBookMode())
            return false;
        if (deckMode() && !dropped.copyIds.isEmpty() && tool) {
            // Cloning and marking the topic dirty form one undo step. The list is reloaded before
            // the notification, so its listeners find the new cards already loaded.
            updateDirty();
            tool->beginUndoGroup(QStringLiteral("syncFlashcards"), {{QStringLiteral("topicid"), currTopic}});
            tool->cloneNotesToFlashcardsToTopic(tool->getNotesFromIds(dropped.copyIds), currTopic);
            tool->setTopicDirty(currTopic);
            tool->endUndoGroup();
            loadBookNotes(nullptr);
            postDrops(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), currTopic}});
            endDrop();
            return true;
        }
        // A new note at the drop place; during a search the tree is not whole, so no new
        // note is written into child lists rebuilt from the shown rows.
        if (refuseOnSearch()) {
            endDrop();
            return false;
        }
        topicLinksDirty = true;
        // Held just for the creating call and released before the result is checked, so a failed
        // creation does not leave it set.
        lockSelChange = true;
        const TableIndex made = createGroupFor(int(m_infoLst.size()), false, false);
        lockSelChange = false;
        OutlineRow *newRow = rowFromIndexPath(made);
        if (!newRow) {
            endDrop();
            return false;
        }
        target = newRow->note;
        // The new note is moved only upwards within its section: made at row 5 with the place at
        // row 2, it moves to 2. The target note was taken above, before the move changes row
        // indexes.
        if (m_insertIndexPath.section == made.section && m_insertIndexPath.row != made.row &&
            m_insertIndexPath.row >= 0 && m_insertIndexPath.row < made.row) {
            needsMoveRowAtIndexPathToIndexPath(made, m_insertIndexPath);
            reloadData();
        }
    }
    updateDirty();
    if (!target) {
        endDrop();
        return false;
    }
    // In a deck the drop goes to the note that the card's evernoteid() names, if there is one;
    // otherwise to the card itself.
    if (deckMode() && tool) {
        if (QlBookNote *source = tool->getNoteFromId(target->evernoteid()))
            target = source;
    }
    QVariantMap userInfo = info;
    userInfo.insert(QStringLiteral("note"), QVariant::fromValue(target->objectId()));
    postDrops(QStringLiteral("DragToNote"), this, userInfo);
    endDrop();
    return true;
}

void DigestTableView::endDrop()
{
    // Removes no frame: performDragOperation has already done that through setDropFrame.
    m_draggingIndexPath = {-1, -1};
    if (m_inDropToDeck) {
        m_inDropToDeck = false;
        reloadData();
    }
}
