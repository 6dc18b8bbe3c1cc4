// SPDX-License-Identifier: AGPL-3.0-or-later
// In-place editing of a node's title, excerpt and comments over the drawn label.
#include "MindMapCanvas.h"
#include "MapBoardHost.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"
#include "NoteTitleBackView.h"

#include <app/CheckNotify.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <outline/OutlineHost.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/StyledTextEditor.h>

#include <QDateTime>
#include <QTimer>

#include <cmath>

namespace mindmap {

QRectF MindMapCanvas::canvasRectToWidget(const QRectF &rect, const QWidget *target) const
{
    const double z = zoomScale();
    // Through global coordinates: the target need not be an ancestor of the canvas.
    const QPointF origin =
        target ? QPointF(target->mapFromGlobal(mapToGlobal(QPoint(0, 0)))) : QPointF();
    return QRectF(origin + rect.topLeft() * z, rect.size() * z);
}

QPointF MindMapCanvas::widgetPointToCanvas(const QPointF &point, const QWidget *from) const
{
    const QPointF origin =
        from ? QPointF(mapFromGlobal(from->mapToGlobal(QPoint(0, 0)))) : QPointF();
    return toCanvas(point + origin);
}

QlUndoManager *MindMapCanvas::undoManager() const
{
    return QlUndoManager::sharedInstanceWithWindow(window());
}

StyledTextEditor *MindMapCanvas::editingTextView() const
{
    return m_editBackView ? m_editBackView->textView() : nullptr;
}

QString MindMapCanvas::editingElementId() const
{
    if (!m_editBackView || !m_editBackView->mnote() || m_editBackView->mnote()->noteid().isEmpty())
        return {};
    return QStringLiteral("%1|%2").arg(m_editBackView->mnote()->noteid()).arg(
        m_currentSelectSubIndex);
}

int MindMapCanvas::correctLabelClickIndex(const QString &, int index) const
{
    return index;
}

void MindMapCanvas::dismissTitleEditor()
{
    if (m_editBackView)
        m_editBackView->endEditing();
}

void MindMapCanvas::endEditing()
{
    if (m_editBackView && !m_editBackView->ended()) {
        // Asked from outside: the back view commits, closes and calls back here.
        m_editBackView->endEditing();
        return;
    }
    // Called by the back view once it has committed; the link goes both ways.
    if (m_editBackView) {
        m_editBackView->clearEditor();
        m_editBackView = nullptr;
    }
    if (m_tiledView)
        m_tiledView->setNeedsDisplay();
}

void MindMapCanvas::titleHighlight()
{
    MindMapNote *n = m_focusNote;
    if (!n || !n->note())
        return;
    // Only a part that takes typing opens the editor: a click on an excerpt picture does not.
    if (!n->note()->isEditableSubIndex(n->lastClick().subIndex))
        return;
    for (const NodePtr &p : m_notes)
        if (p.get() == n) {
            beginEditNote(n);
            // The click is used up: a later title edit must not reopen this part.
            n->setLastClick(NodeClick());
            return;
        }
}

void MindMapCanvas::beginEditNote(MindMapNote *node)
{
    if (!node)
        return;
    NodePtr keep;
    for (const NodePtr &p : m_notes)
        if (p.get() == node)
            keep = p;
    if (!keep)
        return;
    if (m_editBackView)
        m_editBackView->endEditing();
    // The commit of the old edit may have deleted this node.
    if (std::find(m_notes.begin(), m_notes.end(), keep) == m_notes.end())
        return;

    const NodeClick click = node->lastClick();
    const int sub = click.subIndex <= 0 ? 1 : click.subIndex;
    const NodeLabel label = click.label.valid ? click.label : node->labelOfSubIndex(1);
    const QRectF R = label.valid ? label.rect : QRectF();

    MindMapScrollView *sv = m_parentScrollView;
    QWidget *host = sv ? static_cast<QWidget *>(sv) : parentWidget();
    if (!host)
        return;
    auto *back = new NoteTitleBackView(this, keep, host);
    back->setGeometry(host->rect());
    m_editBackView = back;
    m_currentSelectSubIndex = click.subIndex;
    back->open(R, sub, click.charIndex);

    const bool valid = R.isValid() && std::isfinite(R.x()) && std::isfinite(R.y()) &&
                       std::isfinite(R.width()) && std::isfinite(R.height());
    if (valid) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        DelayedCall::perform(this, QStringLiteral("delayRefreshEdit"), 50,
                             [this, now, R] { delayRefreshEdit(now, R); });
    }
    if (valid && sv) {
        const double zoom = zoomScale();
        QRectF T = R.translated(0, 100);
        const double W = sv->width();
        const double d = std::max(100.0, std::min((W / zoom - R.width()) / 2, 2 * W));
        T.adjust(-d, -d, d, d);
        if (sv->width() > 0) {
            const double h = T.width() * sv->height() / sv->width();
            T = QRectF(T.x(), T.center().y() - h / 2, T.width(), h);
        }
        const QRectF shown(QPointF(R.topLeft() * zoom), R.size() * zoom);
        const QRectF visible(sv->innerScrollView()->contentOffset(), QSizeF(sv->size()));
        if (!visible.contains(shown))
            sv->zoomToRectNoScale(T);
    }
    // The editor takes the keys at once: keys typed in a wait would fall on the map, where a
    // letter or Delete is a command on the selected node.
    if (back->textView())
        back->textView()->setFocus(Qt::OtherFocusReason);
    postToCanvas(QStringLiteral("StopPlayVideo"), {});
}

void MindMapCanvas::delayRefreshEdit(qint64 sinceMs, const QRectF &rect)
{
    if (!m_editBackView)
        return;
    m_editBackView->followLabel(canvasRectToWidget(rect, m_editBackView));
    if (QDateTime::currentMSecsSinceEpoch() - sinceMs < 2000)
        DelayedCall::perform(this, QStringLiteral("delayRefreshEdit"), 50,
                             [this, sinceMs, rect] { delayRefreshEdit(sinceMs, rect); });
}

void MindMapCanvas::observeEditing()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("EditPrevNoteItem"), nullptr,
                        [this](const Notification &n) { editNeighbourItem(n, false); });
    center->addObserver(this, QStringLiteral("EditNextNoteItem"), nullptr,
                        [this](const Notification &n) { editNeighbourItem(n, true); });
}

void MindMapCanvas::editNeighbourItem(const Notification &n, bool next)
{
    if (!CheckNotify::checkNotifyObject(this, &n) || !m_editBackView ||
        n.object != m_editBackView->textView() || !m_editBackView->mnote())
        return;
    if (n.userInfo.value(QStringLiteral("isHorizontal")).toBool())
        return;
    NodePtr node = m_editBackView->mnote();
    QlBookNote *note = node->note();
    if (!note)
        return;
    if (note->notetitle().isEmpty() && note->mindlinks().isEmpty() && note->comments().isEmpty() &&
        note->highlight_pic().isEmpty() && note->highlight_text().isEmpty())
        return;
    qint64 target = 0;
    qint64 caret = 0;
    if (!next) {
        target = note->prevEditableSubIndexEndIndex(m_currentSelectSubIndex, &caret);
    } else {
        target = note->nextEditableSubIndex(m_currentSelectSubIndex);
        const qint64 slot = note->comments().size() + 3;
        if (target == slot && node->groupMode())
            return;
        // The emptied comment goes with the commit, so what followed it moves up by one.
        if (m_currentSelectSubIndex > 2 && m_editBackView->textView()->toPlainText().isEmpty())
            target -= 1;
        caret = 0;
    }
    if (target < 1 || node->flags().questionMode)
        return;
    m_editBackView->endEditing();
    // Held arrow keys must not reach other panes between closing this editor and opening the
    // next one: the window's keys stay locked until 0.4 s after the move.
    if (OutlineWindowServices *services = OutlineWindowServices::instance())
        services->setLockKeyprocess(this, true, 0);
    std::weak_ptr<MindMapNote> weak = node;
    DelayedCall::perform(this, QStringLiteral("editNeighbourItem"), 100,
                         [this, weak, target, caret] {
                             if (OutlineWindowServices *services = OutlineWindowServices::instance())
                                 services->setLockKeyprocess(this, false, 0.4);
                             NodePtr n = weak.lock();
                             if (!n || std::find(m_notes.begin(), m_notes.end(), n) ==
                                           m_notes.end())
                                 return;
                             NodeClick click;
                             click.subIndex = int(target);
                             click.charIndex = int(caret);
                             click.label = n->labelOfSubIndex(int(target));
                             n->setLastClick(click);
                             beginEditNote(n.get());
                         });
}

} // namespace mindmap
