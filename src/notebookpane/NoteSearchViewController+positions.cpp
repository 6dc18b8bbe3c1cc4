// SPDX-License-Identifier: AGPL-3.0-or-later
// Where the outline and the map of each notebook were scrolled, kept in the interface status
// ("DigestViewScrollPos" by notebook, "MindMapScrollPosEx" by notebook and focus note), and
// which note is in focus and visible.
//
// Records read back are checked: an outline record is a dictionary with a string "noteid" or
// a point; a map record a dictionary with a point "offset" and a number "scale". Anything else
// is ignored.
#include "NoteSearchViewController.h"
#include "PaneHelpers.h"

#include <db/QlModelTool.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ZoomingScrollView.h>

#include <QMutexLocker>
#include <QPointF>

using mindmap::MapSelEntry;
using mindmap::MindMapScrollView;

namespace {

const QString kOutlineEntry = QStringLiteral("DigestViewScrollPos");
const QString kMapEntry = QStringLiteral("MindMapScrollPosEx");
// A view's position is written again once this old, even unmoved.
constexpr qint64 kDirtyMs = 10000;

// The two built-in notebooks open at a fixed place until the user moves their map.
QVariantMap presetRecord(const QString &topicid)
{
    double y = 0;
    if (topicid == QLatin1String("64F4FE61-DBAA-4E14-87B7-4A6CB5B84597"))
        y = 0.9016938045560965;
    else if (topicid == QLatin1String("CAF0F280-B443-412C-8CAF-2520E9084B44"))
        y = 0.9742188265149939;
    else
        return {};
    return {{QStringLiteral("offset"), QPointF(0.5120935385650759, y)},
            {QStringLiteral("scale"), QVariant(float(0.1020286))}};
}

bool isPoint(const QVariant &v)
{
    return v.typeId() == QMetaType::QPointF || v.typeId() == QMetaType::QPoint;
}

QString firstVisibleNoteId(DigestTableView *outline)
{
    const QList<TableIndex> rows = outline->indexesForVisibleRows();
    QlBookNote *note = rows.isEmpty() ? nullptr : outline->noteFromIndexPath(rows.first());
    return note ? note->noteid() : QString();
}

} // namespace

QVariantMap NoteSearchViewController::outlineScrollRecord() const
{
    const QString id = m_table ? firstVisibleNoteId(m_table) : QString();
    return id.isEmpty() ? QVariantMap() : QVariantMap{{QStringLiteral("noteid"), id}};
}

QString NoteSearchViewController::mapScrollKey() const
{
    QString focus;
    if (m_map && !m_map->currNote().isEmpty())
        focus = m_map->currNote();
    else if (!(m_map && m_map->disableFocusMode))
        focus = topicFocusNoteId();
    return m_currTopic + focus;
}

QVariantMap NoteSearchViewController::mapScrollRecord() const
{
    // A view with no size has no place to remember.
    if (!m_map || !m_map->innerScrollView() || !m_map->hasViewSize())
        return {};
    const ZoomingScrollView *inner = m_map->innerScrollView();
    const QPointF C = inner->contentOffset();
    const double z = inner->zoomScale();
    const QPointF O = m_map->mindmapOffset();
    const QSizeF S = m_map->mindmapSize();
    // The stored form multiplies in single precision; records must agree with older ones.
    const double big = double(float(20000.0f * float(z)));
    auto axis = [&](double c, double o, double s) { return (c - z * o - z * s / 2 + big) / 20000 / z; };
    return {{QStringLiteral("offset"), QPointF(axis(C.x(), O.x(), S.width()), axis(C.y(), O.y(), S.height()))},
            {QStringLiteral("scale"), QVariant(float(z))}};
}

void NoteSearchViewController::saveScrollPos()
{
    if (m_currTopic.isEmpty())
        return;
    QVariantMap status = QlModelTool::getUiStatus();
    QVariantMap outlines = status.value(kOutlineEntry).toMap();
    QVariantMap maps = status.value(kMapEntry).toMap();
    // Each view is written when it moved since its last write (or since it was made or put
    // back), or when that is more than ten seconds ago: a scroll just before a change of view
    // is kept, and a view not touched does not overwrite its place with every save.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_table) {
        const QVariantMap record = outlineScrollRecord();
        if (record != m_lastOutlineRecord || now - m_outlineCheckTime > kDirtyMs) {
            m_outlineCheckTime = now;
            m_lastOutlineRecord = record;
            outlines.insert(m_currTopic, record);
            status.insert(kOutlineEntry, outlines);
            QlModelTool::setUiStatus(status);
        }
    }
    // A map not filled yet, or filled with no notes, shows no place of its own (its canvas
    // centred at full size): remembered, that place would undo the first fill's zoom onto the
    // notes, and a new notebook's map would show nothing of them, at every opening.
    if (m_map && m_map->loadedOnce() && !m_map->mindmapView()->notes().empty()) {
        const QVariantMap record = mapScrollRecord();
        const bool dirty = record != m_lastMapRecord || now - m_mapCheckTime > kDirtyMs;
        if (dirty && !record.isEmpty()) {
            m_mapCheckTime = now;
            m_lastMapRecord = record;
            maps.insert(mapScrollKey(), record);
            status.insert(kMapEntry, maps);
            QlModelTool::setUiStatus(status);
        }
    }
}

void NoteSearchViewController::loadScrollPos()
{
    if (m_currTopic.isEmpty())
        return;
    const QVariantMap status = QlModelTool::getUiStatus();
    const QVariantMap outlines = status.value(kOutlineEntry).toMap();
    QVariantMap maps = status.value(kMapEntry).toMap();
    if (m_table && outlines.contains(m_currTopic)) {
        const QVariant record = outlines.value(m_currTopic);
        if (isPoint(record)) {
            // The older form: the content offset itself.
            const QPointF p = record.toPointF();
            double y = p.y();
            const double h = m_table->height();
            if (y + h > m_table->contentHeight())
                y = m_table->contentHeight() - h;
            m_table->setContentOffset(std::max(0.0, y));
            m_lastOutlineRecord = outlineScrollRecord();
        } else if (record.typeId() == QMetaType::QVariantMap) {
            const QString id = record.toMap().value(QStringLiteral("noteid")).toString();
            const QList<OutlineRow *> &rows = m_table->infoLst();
            for (int i = 0; !id.isEmpty() && i < rows.size(); ++i) {
                if (rows.at(i)->note && rows.at(i)->note->noteid() == id) {
                    m_table->scrollToRow({0, i}, VirtualTableView::ScrollPosition::Top, false);
                    m_lastOutlineRecord = outlineScrollRecord();
                    break;
                }
            }
        }
    }
    if (!maps.contains(m_currTopic)) {
        const QVariantMap preset = presetRecord(m_currTopic);
        if (!preset.isEmpty())
            maps.insert(m_currTopic, preset);
    }
    if (!m_map)
        return;
    const QVariantMap record = maps.value(mapScrollKey()).toMap();
    const QVariant offset = record.value(QStringLiteral("offset"));
    bool scaleOk = false;
    const double scale = record.value(QStringLiteral("scale")).toDouble(&scaleOk);
    if (!isPoint(offset) || !scaleOk || !mindmap::zoomInRange(*m_map, scale))
        return;
    // A fresh focus change wins over the remembered place: the pane's own, or the map's when
    // it went to a note it was asked to show.
    if (m_mapFocusDate.isValid() && m_mapFocusDate.msecsTo(QDateTime::currentDateTimeUtc()) < 2000)
        return;
    if (m_map->lastFocusDate().isValid() && m_map->lastFocusDate().msecsTo(QDateTime::currentDateTime()) < 2000)
        return;
    DelayedCall::cancel(m_map, QStringLiteral("zoomSelectionSet"));
    DelayedCall::cancel(m_map, QStringLiteral("delayCheckContentVisible"));
    DelayedCall::cancel(this, QStringLiteral("focusZoom"));
    const QPointF o = offset.toPointF();
    const QPointF O = m_map->mindmapOffset();
    const QSizeF S = m_map->mindmapSize();
    const QPointF P(O.x() + 20000 * o.x() + S.width() / 2 - 20000, O.y() + 20000 * o.y() + S.height() / 2 - 20000);
    QPointer<MindMapScrollView> map(m_map);
    // The scroll animates; the check looks once it has ended.
    m_map->zoomScaleOffset(scale, P, [map] {
        if (map)
            map->delayCheckContentVisible();
    });
}

void NoteSearchViewController::updateScrollPos()
{
    QVariantMap live;
    if (m_table)
        live.insert(QStringLiteral("digestViewScrollPos"), outlineScrollRecord());
    if (m_map)
        if (const QVariantMap record = mapScrollRecord(); !record.isEmpty())
            live.insert(QStringLiteral("mindMapScrollPos"), record);
    {
        QMutexLocker lock(&m_scrollPosLock);
        m_scrollPos = live;
    }
    post(QStringLiteral("UpdateUserActivityDic"));
    post(QStringLiteral("SetNotebookViewUserActivity"));
}

QVariantMap NoteSearchViewController::scrollPos() const
{
    QMutexLocker lock(&m_scrollPosLock);
    return m_scrollPos;
}

// ----- The note in focus -----

QlBookNote *NoteSearchViewController::focusNote() const
{
    if (displayMode() == 2)
        return m_editingFootNote && !m_editingFootNote->noteid().isEmpty() ? m_editingFootNote : nullptr;
    DigestTableView *outline = m_table ? m_table.data() : board()->digestTableViewInSearch();
    MindMapScrollView *map = noteMindMapFromSelection();
    QlBookNote *mapSelection = nullptr;
    if (map && map->mindmapView() && !map->mindmapView()->selViewLst().empty())
        if (const auto &node = map->mindmapView()->selViewLst().front().note)
            mapSelection = node->note();
    MindMapScrollView *draft = board()->draftMindMap();
    if ((draft && draft == map) || !outline)
        return mapSelection;
    if (QlBookNote *note = outline->getFocusNote())
        return note;
    return mapSelection;
}

QlBookNote *NoteSearchViewController::visibleFocusNote() const
{
    MindMapScrollView *draft = board()->draftMindMap();
    if (displayMode() == 2 && !draft)
        return m_editingFootNote && !m_editingFootNote->noteid().isEmpty() ? m_editingFootNote : nullptr;
    DigestTableView *outline = m_table ? m_table.data() : board()->digestTableViewInSearch();
    if (QlBookNote *note = visibleMindMapFocusNote())
        return note;
    QlBookNote *focus = outline ? outline->getFocusNote() : nullptr;
    if (draft || !focus)
        return nullptr;
    for (const TableIndex &index : outline->indexesForVisibleRows())
        if (QlBookNote *note = outline->noteFromIndexPath(index); note && note->noteid() == focus->noteid())
            return focus;
    return nullptr;
}

QlBookNote *NoteSearchViewController::visibleMindMapFocusNote(QSizeF *size) const
{
    MindMapScrollView *map = noteMindMapFromSelection();
    if (!map || !map->mindmapView() || map->mindmapView()->selViewLst().empty())
        return nullptr;
    const auto &node = map->mindmapView()->selViewLst().front().note;
    if (!node || node->flags().focusGroupMode)
        return nullptr;
    // The node's frame (canvas units) in the map view's coordinates, cut to what it shows.
    const ZoomingScrollView *inner = map->innerScrollView();
    const double z = inner ? inner->zoomScale() : 1.0;
    const QPointF origin = inner ? QPointF(inner->pos()) - inner->contentOffset() : QPointF();
    const QRectF frame = node->frame();
    const QRectF inView =
        QRectF(origin + frame.topLeft() * z, frame.size() * z).intersected(QRectF(map->rect()));
    if (inView.width() * inView.height() <= 10)
        return nullptr;
    if (size)
        *size = frame.size();
    return node->note();
}

bool NoteSearchViewController::testMindMapPos(const QPointF &point) const
{
    if (!m_map || !m_map->mindmapView())
        return true;
    for (const auto &node : m_map->mindmapView()->notes())
        if (node->frame().topLeft() == point)
            return false;
    return true;
}
