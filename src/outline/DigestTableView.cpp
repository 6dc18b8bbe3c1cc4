// SPDX-License-Identifier: AGPL-3.0-or-later
// The outline list's state, modes, table source, folding, pinch scale, selection and focus.
// Loading lives in DigestTableView+load.cpp.
#include "DigestTableView.h"

#include "DigestTableViewCell.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>

DigestTableView::DigestTableView(QWidget *parent) : VirtualTableView(parent)
{
    m_host = OutlineHost::unavailable();
    setAccessibleName(tr("Outline"));
    setReusesRows(true);
    syncTitle = UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("quillon_synctitleandemphasis"));
    searchAcrossFocus =
        UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("nsmwurk_hxzvqbwgcckerupwl"));
    setSource(this);
}

DigestTableView::~DigestTableView()
{
    DelayedCall::cancelAll(this);
    setSource(nullptr);
    dropRows();
    delete m_tempCell;
}

std::shared_ptr<QlModelTool> DigestTableView::modelTool() const
{
    return m_tool ? m_tool : QlModelTool::globalInstance();
}

QlTopic *DigestTableView::topicRecord() const
{
    if (currTopic.isEmpty())
        return nullptr;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    return tool ? tool->getTopicFromId(currTopic) : nullptr;
}

// ----- Modes -----

bool DigestTableView::focusBookMode() const
{
    const int mode = m_host->studyMode();
    return mode >= 0 && mode <= 1 && !currTopic.isEmpty();
}

bool DigestTableView::deckMode() const
{
    return m_host->studyMode() == 3 && !currTopic.isEmpty();
}

QStringList DigestTableView::tocNoteIds() const
{
    if (!focusBookMode())
        return {};
    QlTopic *topic = topicRecord();
    if (!topic)
        return {};
    return topic->options()
        .value(QStringLiteral("bookGroupNotes"))
        .toMap()
        .value(m_host->currentBookMd5())
        .toMap()
        .value(QStringLiteral("tocNoteIds"))
        .toStringList();
}

// ----- Rows and sections -----

QlBookNote *DigestTableView::noteFromIndexPath(TableIndex index) const
{
    OutlineRow *row = rowFromIndexPath(index);
    return row ? row->note : nullptr;
}

OutlineRow *DigestTableView::rowFromIndexPath(TableIndex index) const
{
    if (index.section < 0 || index.section >= m_sectionLst.size() || index.row < 0)
        return nullptr;
    const int i = m_sectionLst.at(index.section).offset + index.row;
    return i < m_infoLst.size() ? m_infoLst.at(i) : nullptr;
}

int DigestTableView::findSection(int rowIndex) const
{
    for (int s = 0; s < m_sectionLst.size(); ++s) {
        const OutlineSection &section = m_sectionLst.at(s);
        if (rowIndex >= section.offset && rowIndex < section.offset + section.count)
            return s;
    }
    return -1;
}

TableIndex DigestTableView::indexPathOfRow(const OutlineRow *row) const
{
    const int i = m_infoLst.indexOf(const_cast<OutlineRow *>(row));
    const int s = i < 0 ? -1 : findSection(i);
    return s < 0 ? TableIndex{-1, -1} : TableIndex{s, i - m_sectionLst.at(s).offset};
}

int DigestTableView::numberOfSections(VirtualTableView *)
{
    return int(m_sectionLst.size());
}

int DigestTableView::numberOfRows(VirtualTableView *, int section)
{
    return section >= 0 && section < m_sectionLst.size() ? m_sectionLst.at(section).count : 0;
}

qreal DigestTableView::rowHeight(VirtualTableView *, TableIndex index)
{
    const OutlineRow *row = rowFromIndexPath(index);
    return row ? row->currHeight : 0;
}

QWidget *DigestTableView::rowWidget(VirtualTableView *, TableIndex index, QWidget *reused)
{
    auto *cell = qobject_cast<DigestTableViewCell *>(reused);
    if (!cell)
        cell = new DigestTableViewCell;
    cell->setTableView(this);
    const OutlineRow *row = rowFromIndexPath(index);
    cell->setLevel(row ? row->level : 0);
    cell->setNote(row ? row->note : nullptr);
    cell->setHasChildren(row && row->hasChildren);
    cell->setToc(row && row->toc);
    cell->setFolded(row && row->note && row->hasChildren && row->note->_mindclose());
    cell->setSearchWords(m_filter.searchWords);
    return cell;
}

void DigestTableView::setRowSelected(VirtualTableView *, QWidget *row, TableIndex, bool selected)
{
    if (auto *cell = qobject_cast<DigestTableViewCell *>(row))
        cell->setRowSelected(selected);
}

// ----- Folding -----

bool DigestTableView::isVisible(const OutlineRow *row)
{
    for (const OutlineRow *p = row ? row->parentNote : nullptr; p; p = p->parentNote) {
        if (p->note && p->note->_mindclose())
            return false;
    }
    return true;
}

void DigestTableView::forceVisible(OutlineRow *row)
{
    for (OutlineRow *p = row ? row->parentNote : nullptr; p; p = p->parentNote) {
        if (p->note && p->note->_mindclose())
            p->note->_setMindClose(false);
    }
}

void DigestTableView::toggleFoldOfNote(QlBookNote *note)
{
    OutlineRow *row = note ? m_noteMap.value(note->noteid()) : nullptr;
    if (!row || !row->hasChildren || sortType != 0 || m_sectionLst.isEmpty())
        return;
    const int at = m_infoLst.indexOf(row);
    if (at < 0)
        return;
    const bool fold = !note->_mindclose();
    note->_setMindClose(fold);
    // The descendants of the row in the full list, those that are (or become) shown.
    const int back = m_infoLstBack.indexOf(row);
    QList<OutlineRow *> subtree;
    for (int i = back + 1; i < m_infoLstBack.size(); ++i) {
        OutlineRow *r = m_infoLstBack.at(i);
        if (r->level <= row->level)
            break;
        if (isVisible(r) || fold)
            subtree << r;
    }
    QList<TableIndex> changed;
    const int section = findSection(at);
    const int offset = m_sectionLst.at(section).offset;
    if (fold) {
        QSet<OutlineRow *> gone(subtree.begin(), subtree.end());
        for (int i = at + 1; i < m_infoLst.size() && gone.contains(m_infoLst.at(i)); ++i)
            changed << TableIndex{section, i - offset};
        m_infoLst.remove(at + 1, changed.size());
        m_sectionLst[section].count -= int(changed.size());
        deleteRows(changed, true);
    } else {
        for (int k = 0; k < subtree.size(); ++k) {
            m_infoLst.insert(at + 1 + k, subtree.at(k));
            changed << TableIndex{section, at + 1 + k - offset};
        }
        m_sectionLst[section].count += int(changed.size());
        insertRows(changed, true);
    }
    reloadRows({TableIndex{section, at - offset}});
    delayRefreshDB();
}

void DigestTableView::setFoldScale(double scale)
{
    m_foldScale = std::clamp(scale, 0.5, 1.5);
    for (OutlineRow *row : std::as_const(m_infoLstBack))
        row->currHeight = row->minHeight + (m_foldScale - 0.5) * (row->maxHeight - row->minHeight);
    reloadHeights();
    emit foldScaleChanged(m_foldScale);
}

void DigestTableView::endPinch()
{
    setFoldScale(m_foldScale < 1 ? 0.5 : 1.5);
    QVariantMap status = QlModelTool::getUiStatus();
    if (flashCardsOutline) {
        return;
    } else if (!currTopic.isEmpty()) {
        QVariantMap map = status.value(QStringLiteral("FoldScaleMap")).toMap();
        map.insert(currTopic, m_foldScale);
        status.insert(QStringLiteral("FoldScaleMap"), map);
    } else {
        status.insert(QStringLiteral("HomeFoldScale2"), m_foldScale);
    }
    QlModelTool::setUiStatus(status);
}

void DigestTableView::loadFoldScale()
{
    if (flashCardsOutline) {
        m_foldScale = 0.5;
        return;
    }
    const QVariantMap status = QlModelTool::getUiStatus();
    double stored = 0;
    if (!currTopic.isEmpty()) {
        stored = status.value(QStringLiteral("FoldScaleMap")).toMap().value(currTopic).toDouble();
        if (stored == 0)
            stored = deckMode() ? 1.5 : 0.5;
    } else {
        stored = status.value(QStringLiteral("HomeFoldScale2")).toDouble();
    }
    m_foldScale = stored < 1 ? 0.5 : 1.5;
    if (!currTopic.isEmpty())
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("FoldScaleChanged"),
                                                                  this);
}

void DigestTableView::wheelEvent(QWheelEvent *event)
{
    // Ctrl+wheel is the pinch: each notch moves the scale, rest comes when the keys let go
    // (a short quiet period).
    if (event->modifiers() & Qt::ControlModifier) {
        const double step = event->angleDelta().y() / 1200.0;
        if (step != 0) {
            setFoldScale(m_foldScale + step);
            DelayedCall::perform(this, QStringLiteral("endPinch"), 300, [this] { endPinch(); });
        }
        event->accept();
        return;
    }
    VirtualTableView::wheelEvent(event);
}

// ----- Selection and focus -----

void DigestTableView::setSelIndexPathReloadShift(TableIndex index, bool reload, bool shift)
{
    Q_UNUSED(shift);
    const TableIndex old = m_selIndexPath;
    m_selIndexPath = rowFromIndexPath(index) ? index : TableIndex{-1, -1};
    if (m_selIndexPath.section >= 0)
        selectRow(m_selIndexPath);
    else
        clearSelection();
    if (reload) {
        QList<TableIndex> rows;
        if (rowFromIndexPath(old))
            rows << old;
        if (m_selIndexPath.section >= 0)
            rows << m_selIndexPath;
        reloadRows(rows);
    }
}

QlBookNote *DigestTableView::getFocusNote() const
{
    return noteFromIndexPath(m_selIndexPath);
}

bool DigestTableView::focusNote(QlBookNote *note)
{
    OutlineRow *row = note ? m_noteMap.value(note->noteid()) : nullptr;
    if (!row)
        return false;
    if (!isVisible(row)) {
        // Unfold the ancestors in the notes (focusing means it) and show the rows again.
        forceVisible(row);
        loadBookNotes(note);
        return m_noteMap.contains(note->noteid());
    }
    const TableIndex index = indexPathOfRow(row);
    if (index.section < 0)
        return false;
    m_selIndexPath = index;
    m_selectType = 1;
    selectRow(index, ScrollPosition::Middle);
    return true;
}

void DigestTableView::updateFocusNote()
{
    // The focus bar's title; its buttons and ancestors come with the focus bar itself.
    if (m_innerFocusNote) {
        const QString title = m_innerFocusNote->notetitle().trimmed();
        m_focusTitle = !title.isEmpty() ? title : m_innerFocusNote->highlight_text().left(80);
    } else if (!m_innerFocusSearchText.isEmpty()) {
        m_focusTitle = m_innerFocusSearchText;
    } else {
        m_focusTitle.clear();
    }
}

// ----- Write-back and refresh -----

void DigestTableView::delayRefreshDB(int ms)
{
    DelayedCall::perform(this, QStringLiteral("refreshDB"), ms, [this] {
        if (const std::shared_ptr<QlModelTool> tool = modelTool())
            tool->savedb();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshAfterDBChange"), this,
            {{QStringLiteral("onlyOthers"), true}, {QStringLiteral("norefreshhighlights"), true}});
    });
}

void DigestTableView::delayRefreshMap(int ms)
{
    DelayedCall::perform(this, QStringLiteral("refreshMap"), ms, [this] {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshMap"), this, {{QStringLiteral("flags"), 1}});
        m_host->refreshMap(1);
    });
}

// ----- Width changes -----

void DigestTableView::resizeEvent(QResizeEvent *event)
{
    VirtualTableView::resizeEvent(event);
    widthChanged();
}

void DigestTableView::widthChanged()
{
    if (m_lastWidthOnLoadBookNotes == 0 || lockRelayout ||
        m_lastWidthOnLoadBookNotes == viewport()->width())
        return;
    // Heights depend on the width: one reload after the resizing settles.
    DelayedCall::perform(this, QStringLiteral("relayout"), 500, [this] { loadBookNotes(nullptr); });
}

void DigestTableView::clearCache()
{
    m_heightCache.clear();
    m_heightHeader.clear();
}
