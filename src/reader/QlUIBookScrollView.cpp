// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/QlUIBookScrollView.h"

#include "reader/BookPageGeometry.h"
#include "reader/BookViewController.h"

#include <platform/foundation/NotificationCenter.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QInputDialog>
#include <QLabel>
#include <QSlider>
#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

// Turns mouse, wheel and key input over the pages into zoom changes and look-up requests. A left
// press with a modifier starts a zoom drag, which the move and release handlers keep to themselves
// until it ends; other input goes on to ZoomingScrollView. BookPages works out the new scale and
// the controller applies it, with a check first that a controller is there. m_startZoom and
// m_zoomPanning describe the drag under way, m_modifiers the press it came from.
QlUIBookScrollView::QlUIBookScrollView(QWidget *parent) : ZoomingScrollView(parent)
{
    setObjectName(QStringLiteral("QlUIBookScrollView"));
    setAccessibleName(tr("Document pages"));
    setFocusPolicy(Qt::StrongFocus);
}

// Shift does not count, so a Shift-drag still scrolls.
bool QlUIBookScrollView::modifierHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

bool QlUIBookScrollView::shouldBeginDragScroll() const
{
    // Judged by the modifiers stored at the press, not by the keyboard's present state.
    return !m_zoomPanning && !modifierHeld(m_modifiers);
}

void QlUIBookScrollView::handleZoomPanBegan()
{
    m_startZoom = zoomScale();
}

void QlUIBookScrollView::handleZoomPanChanged(QPointF contentPos, double translationY)
{
    // These handlers are public, so a change may come without a beginning; 0 marks that case.
    if (m_startZoom <= 0)
        return;
    // Worked out from the zoom at the start and the whole travel since, so successive moves do not
    // compound.
    const double z = BookPages::zoomForPan(m_startZoom, translationY, minimumZoomScale(),
                                           maximumZoomScale());
    if (m_controller)
        m_controller->zoomAboutContentPoint(z, contentPos);
}

void QlUIBookScrollView::handleZoomPanEnded()
{
    m_startZoom = 0;
}

bool QlUIBookScrollView::scrollWheelGestureChanged(QPointF delta, QPointF pos)
{
    if (!m_controller || m_controller->pageLayout() != 0)
        return false;
    // The event being handled carries the modifiers; the wheel's own zoom is not used.
    if (!modifierHeld(QGuiApplication::queryKeyboardModifiers()))
        return false;
    // A sideways step with a modifier held is taken without zooming.
    if (delta.y() == 0)
        return true;
    // Wheel steps arrive with y up: rolling forward zooms in.
    const double z = BookPages::zoomForWheel(zoomScale(), -delta.y(), minimumZoomScale(),
                                             maximumZoomScale());
    m_controller->zoomAboutContentPoint(z, pos);
    return true;
}

void QlUIBookScrollView::mousePressEvent(QMouseEvent *event)
{
    m_modifiers = event->modifiers();
    // The base class sees neither this press nor the moves and release after it, so no scroll
    // starts alongside the zoom.
    if (event->button() == Qt::LeftButton && modifierHeld(m_modifiers)) {
        m_zoomPanning = true;
        m_zoomPanStart = event->position();
        handleZoomPanBegan();
        event->accept();
        return;
    }
    ZoomingScrollView::mousePressEvent(event);
}

void QlUIBookScrollView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_zoomPanning) {
        // The anchor is the point pressed, not where the pointer is now. It is converted again on
        // each move because the last zoom may have shifted the content beneath it.
        const QPointF content = m_controller ? m_controller->contentPoint(m_zoomPanStart)
                                             : m_zoomPanStart;
        handleZoomPanChanged(content, event->position().y() - m_zoomPanStart.y());
        event->accept();
        return;
    }
    ZoomingScrollView::mouseMoveEvent(event);
}

void QlUIBookScrollView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_zoomPanning) {
        m_zoomPanning = false;
        handleZoomPanEnded();
        m_modifiers = {};
        event->accept();
        return;
    }
    // Cleared on this path too, so a later check does not see the modifiers of a finished press.
    m_modifiers = {};
    ZoomingScrollView::mouseReleaseEvent(event);
}

void QlUIBookScrollView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const QPointF p = m_controller ? m_controller->contentPoint(event->position())
                                       : event->position();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("SmartZoomFromWindow"), this,
            {{QStringLiteral("location"), p}, {QStringLiteral("window"), QVariant::fromValue<QObject *>(this)}});
        event->accept();
        return;
    }
    ZoomingScrollView::mouseDoubleClickEvent(event);
}

// Only the Ctrl and Shift bits are compared, so holding Alt as well does not prevent the match.
void QlUIBookScrollView::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Shift+D looks up the word at the pointer, the desktop's stand-in for the
    // trackpad's look-up gesture.
    if (event->key() == Qt::Key_D
        && (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))
               == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // A key event carries no position, so the pointer is mapped from the screen into this
        // view, then to content coordinates.
        const QPointF local = mapFromGlobal(QCursor::pos());
        const QPointF p = m_controller ? m_controller->contentPoint(local) : local;
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("QuickLookFromWindow"), this,
            {{QStringLiteral("location"), p}, {QStringLiteral("window"), QVariant::fromValue<QObject *>(this)}});
        event->accept();
        return;
    }
    ZoomingScrollView::keyPressEvent(event);
}
