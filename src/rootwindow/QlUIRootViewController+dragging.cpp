// SPDX-License-Identifier: AGPL-3.0-or-later
// Dragging between the panes of the window: the badge a pane asks for, carried by the pointer
// to the pane under it through the drop-target protocol, and the pans that move and resize
// the board's mini maps.
#include "QlUIRootViewController.h"

#include "DragBadge.h"

#include <app/AppDelegate.h>
#include <app/GeometryStrings.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPropertyAnimation>

namespace {

// Turns the pointer's press, moves and release into one pan at a time, which either carries a
// badge across drop targets or moves or resizes one of the board's mini maps. A notification puts
// the badge up in the root view. On a press, handlePointerEvent asks panShouldBegin whether there
// is something to drag, and later moves reach handleDragging as Began, Changed and Ended. The
// choice made at the press and the offset stored at Began are members that Changed relies on, so
// the order matters. Positions are in root view coordinates, except those dragInfo hands to
// targets (the window's) and a map's geometry (its parent's).
QPointF pointOf(const QVariant &v)
{
    // A missing value ends up as (0, 0), because toPoint() returns a null point for a variant it
    // cannot convert.
    return v.canConvert<QPointF>() ? v.toPointF() : QPointF(v.toPoint());
}

} // namespace

void QlUIRootViewController::registerDraggingObservers()
{
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("CreateDraggingAtPoint"), nullptr, [this](const Notification &n) {
            if (ownWindow(n))
                createDraggingAtPoint(n.userInfo);
        });
}

QWidget *QlUIRootViewController::draggingView() const
{
    return m_draggingView;
}

void QlUIRootViewController::createDraggingAtPoint(const QVariantMap &info)
{
    // One badge at a time: the earlier one and its context go before the members below are set for
    // the new one.
    removeDragging();
    QWidget *root = view();
    QWidget *top = root->window();
    const QPointF inWindow = pointOf(info.value(QStringLiteral("point")));
    // The notification's point is in window coordinates. Mapping goes through whole pixels, so
    // 10.6 becomes 11 unless the root view is itself the window.
    const QPointF point = top == root ? inWindow : QPointF(root->mapFrom(top, inWindow.toPoint()));
    const QPointF centre = DragBadge::centreFor(point, root->size());
    auto *badge = new DragBadge(
        DragBadge::symbolFor(info.value(QStringLiteral("cut")).toBool(),
                             info.value(QStringLiteral("bind")).toBool()),
        root);
    // move() wants the top-left corner, so half the badge's size comes off the centre on both
    // axes.
    badge->move((centre - QPointF(DragBadge::kSize / 2, DragBadge::kSize / 2)).toPoint());
    m_draggingView = badge;
    m_draggingFromWeb = info.value(QStringLiteral("fromWeb")).toBool();
    m_draggingContext = info.value(QStringLiteral("context"));
    // Set before show(), so the badge is not painted opaque ahead of the fade.
    badge->setAlpha(0);
    badge->show();
    badge->raise();
    // As a child of the badge, the animation is deleted with it if the drag ends within the 300
    // ms; otherwise it deletes itself when it stops.
    auto *fade = new QPropertyAnimation(badge, "alpha", badge);
    fade->setDuration(300);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Does nothing harmful when no badge is up. Deletion is deferred because the call can come from
// inside a mouse event that is being delivered to the badge itself.
void QlUIRootViewController::removeDragging()
{
    if (QWidget *badge = m_draggingView.data()) {
        badge->hide();
        badge->deleteLater();
    }
    // The badge lives on until the event loop deletes it, so the pointer is cleared here to stop
    // later events from finding it.
    m_draggingView = nullptr;
    m_draggingContext = QVariant();
}

// Takes a root view position and reports it in window coordinates. It is built anew for each pan
// step, since the clipboard owns the mime data and the pointer to it may go stale once control
// returns to the event loop.
QVariantMap QlUIRootViewController::dragInfo(const QPointF &location) const
{
    QWidget *root = view();
    QWidget *top = root->window();
    const QPointF inWindow = top == root ? location : QPointF(root->mapTo(top, location.toPoint()));
    bool fromSelection = false;
    // A selection in the reader counts unless the browser (where a web selection may start)
    // is on screen.
    if (QlDocumentPane *pane = fDetailController(); pane && !browserOnScreen())
        fromSelection = !pane->selectionData().isEmpty();
    QVariantMap info{
        {QStringLiteral("draggingLocation"), inWindow},
        {QStringLiteral("draggingPasteboard"),
         QVariant::fromValue(static_cast<QObject *>(
             const_cast<QMimeData *>(QApplication::clipboard()->mimeData())))},
        {QStringLiteral("draggingFromSelection"), fromSelection},
        {QStringLiteral("draggingFromWeb"), m_draggingFromWeb},
        {QStringLiteral("draggingLinkType"), 2}};
    // Without a context the key is left out altogether rather than sent with an invalid value.
    if (m_draggingContext.isValid())
        info.insert(QStringLiteral("draggingLocalContext"), m_draggingContext);
    return info;
}

// Gives null when the controller is not of the expected board class, when the map does not exist
// and when it is hidden, so callers need just one check.
QWidget *QlUIRootViewController::miniMap(bool draft) const
{
    auto *board = dynamic_cast<QlUIZizidozevuController *>(fZizidozevuController());
    if (!board)
        return nullptr;
    QWidget *map = draft ? board->draftMapView() : board->floatMapView();
    return map && map->isVisible() ? map : nullptr;
}

// Picks what the pan will drag and records it in the members handleDragging reads. The badge wins
// over the maps, the floating map over the draft one, and a title bar over the resize corner. When
// it returns false, the members keep their old values.
bool QlUIRootViewController::panShouldBegin(const QPointF &start)
{
    QWidget *root = view();
    if (QWidget *badge = m_draggingView.data(); badge && badge->geometry().contains(start.toPoint())) {
        m_draggingFloatPos = false;
        m_draggingFloatSize = false;
        return true;
    }
    for (const bool draft : {false, true}) {
        QWidget *map = miniMap(draft);
        if (!map)
            continue;
        // The map may have a parent other than the root view, so its corner goes through global
        // coordinates to be comparable with the start point.
        const QRectF frame(root->mapFromGlobal(map->mapToGlobal(QPoint())), QSizeF(map->size()));
        if (QWidget *title = map->findChild<QWidget *>(QStringLiteral("titleLabel"))) {
            const QRectF titleFrame(root->mapFromGlobal(title->mapToGlobal(QPoint())),
                                    QSizeF(title->size()));
            // The bar itself moves the window; a press on a button over it (close, drag mode,
            // child maps) is the button's.
            const QPoint inMap = map->mapFromGlobal(root->mapToGlobal(start.toPoint()));
            if (titleFrame.contains(start) && map->childAt(inMap) == title) {
                m_draggingFloatPos = true;
                m_draggingFloatSize = false;
                m_draggingDraft = draft;
                return true;
            }
        }
        // QRectF's right() is x plus width: a map at x 100 that is 300 wide gives a square ending
        // at 400 and starting kMiniMapResizeCorner before it.
        const QRectF corner(frame.right() - kMiniMapResizeCorner,
                            frame.bottom() - kMiniMapResizeCorner, kMiniMapResizeCorner,
                            kMiniMapResizeCorner);
        if (corner.contains(start)) {
            m_draggingFloatPos = false;
            m_draggingFloatSize = true;
            m_draggingDraft = draft;
            return true;
        }
    }
    return false;
}

void QlUIRootViewController::saveMiniMapFrame(bool draft)
{
    QWidget *map = miniMap(draft);
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *defaults = app ? app->defaults() : UserDefaults::standardUserDefaults();
    if (!map || !defaults)
        return;
    // The board opens the map in the remembered frame next time, under the key of the map's
    // own kind (a note's map and the excerpts map each keep theirs).
    QString key = draft ? QStringLiteral("quillon_floatmindmapframe_draft")
                        : QStringLiteral("quillon_floatmindmapframe");
    // Only the floating map can replace its key, and only with a name that is not empty; the draft
    // map keeps its fixed one.
    auto *board = dynamic_cast<QlUIZizidozevuController *>(fZizidozevuController());
    if (ForumMindMapController *c = board && !draft ? board->floatMindMapController() : nullptr) {
        if (const QString own = c->frameDefaultsKey(); !own.isEmpty())
            key = own;
    }
    // The frame is stored in the coordinates of the map's parent, not those of the root view.
    defaults->setObjectForKey(NSStringFromCGRect(QRectF(map->geometry())), key);
}

void QlUIRootViewController::handleDragging(PanState state, const QPointF &location,
                                            const QPointF &start)
{
    // While a badge is up it takes every pan step, and the mini map code below is not reached.
    if (QWidget *badge = m_draggingView.data()) {
        const QVariantMap info = dragInfo(location);
        // The target is kept twice: as the interface to call and as a QObject to notice its
        // deletion. A target that is no QObject leaves the second null and is dropped at the next
        // step.
        auto setTarget = [this](QlDropTarget *target) {
            m_currentDragging = target;
            m_currentDraggingObject = dynamic_cast<QObject *>(target);
        };
        // A target deleted meanwhile is not called again.
        if (m_currentDragging && !m_currentDraggingObject)
            m_currentDragging = nullptr;
        switch (state) {
        case PanState::Began:
            // Keeps the grabbed spot under the pointer: a badge at (90, 40) pressed at (100, 50)
            // gives (10, 10), so a pointer at (160, 80) puts it at (150, 70).
            m_startDraggingOffset = start - QPointF(badge->pos());
            setTarget(checkDragging(info));
            break;
        case PanState::Changed:
            badge->move((location - m_startDraggingOffset).toPoint());
            // The old target is left on each move, even if the lookup then finds the same one
            // again.
            if (m_currentDragging)
                m_currentDragging->exitDragging(info);
            setTarget(checkDragging(info));
            break;
        case PanState::Ended:
            // The drop goes to the target found by the last move; the release does not look again.
            if (m_currentDragging) {
                m_currentDragging->performDragOperation(info);
            } else {
                QWidget *root = view();
                const QRect frame(root->mapTo(root->window(), QPoint()), root->size());
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("ShowHUD"), this,
                    {{QStringLiteral("message"), tr("WebDragPrompt2")},
                     {QStringLiteral("duration"), 2.0},
                     {QStringLiteral("frame"), QRectF(frame)}});
            }
            removeDragging();
            return;
        case PanState::Cancelled:
            if (m_currentDragging)
                m_currentDragging->exitDragging(info);
            removeDragging();
            return;
        }
        // Over a target the badge lets the target's highlight show through.
        static_cast<DragBadge *>(badge)->setAlpha(m_currentDragging ? 0.3 : 1.0);
        return;
    }
    if (!m_draggingFloatPos && !m_draggingFloatSize)
        return;
    QWidget *map = miniMap(m_draggingDraft);
    if (!map)
        return;
    const QRectF frame(map->geometry());
    QWidget *parent = map->parentWidget();
    QWidget *root = view();
    // Points are the root view's; the map's frame is its parent's.
    const QPointF shift = parent && parent != root ? QPointF(root->mapFromGlobal(parent->mapToGlobal(QPoint())))
                                                   : QPointF();
    const QRectF inRoot = frame.translated(shift);
    switch (state) {
    case PanState::Began:
        // Moving is measured from the top-left corner and resizing from the bottom-right one, so
        // the grabbed corner keeps its distance from the pointer.
        m_startDraggingOffset = m_draggingFloatPos ? start - inRoot.topLeft()
                                                   : start - inRoot.bottomRight();
        break;
    case PanState::Changed:
        // The result is in root view coordinates, so the shift is taken off again before the map,
        // placed within its parent, gets it.
        if (m_draggingFloatPos)
            map->move((location - m_startDraggingOffset - shift).toPoint());
        else
            map->setGeometry(
                resizedMiniMapFrame(inRoot, location, m_startDraggingOffset).translated(-shift).toRect());
        break;
    case PanState::Ended:
    case PanState::Cancelled:
        saveMiniMapFrame(m_draggingDraft);
        break;
    }
}

// Returns true when the pan takes the event. The event is cast and its position read before its
// type is checked, so callers must pass mouse events only.
bool QlUIRootViewController::handlePointerEvent(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    QWidget *root = view();
    if (!widget || !root || !(widget == root || root->isAncestorOf(widget)))
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPointF p = root->mapFromGlobal(mouse->globalPosition());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Another button, or a second press during a pan, starts nothing; it is swallowed while a
        // pan is running.
        if (mouse->button() != Qt::LeftButton || m_panKind != PanKind::None)
            return m_panKind != PanKind::None;
        if (!panShouldBegin(p))
            return false;
        m_panKind = m_draggingView ? PanKind::Badge : PanKind::MiniMap;
        m_panStarted = false;
        m_panStart = p;
        return true;
    case QEvent::MouseMove:
        if (m_panKind == PanKind::None)
            return false;
        if (!m_panStarted) {
            // With a start distance of 10, a move of (6, 3) counts as 9 and is swallowed, while
            // (6, 4) starts the pan.
            if ((p - m_panStart).manhattanLength() < QApplication::startDragDistance())
                return true;
            m_panStarted = true;
            // Began gets the press position too, so the offset is measured from where the button
            // went down; the Changed that follows at once makes up the distance already moved.
            handleDragging(PanState::Began, p, m_panStart);
        }
        handleDragging(PanState::Changed, p, m_panStart);
        return true;
    case QEvent::MouseButtonRelease: {
        if (m_panKind == PanKind::None || mouse->button() != Qt::LeftButton)
            return m_panKind != PanKind::None;
        const PanKind kind = m_panKind;
        // Reset before Ended is handled, so mouse events arriving while a drop runs find no pan in
        // progress.
        m_panKind = PanKind::None;
        if (m_panStarted)
            handleDragging(PanState::Ended, p, m_panStart);
        else if (kind == PanKind::Badge)
            removeDragging(); // a tap on the badge
        m_panStarted = false;
        return true;
    }
    default:
        return false;
    }
}
