// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reader's paging scroll view, which is also the reader's view. A drag with Ctrl, Alt or
// Meta held zooms (dragging up enlarges) about the pointer instead of scrolling; in the
// vertical layout the wheel with a modifier zooms about the pointer. Ctrl+double-click asks
// for the smart zoom and the look-up key for a look-up, posted as "SmartZoomFromWindow" and
// "QuickLookFromWindow" with the location in this view.

#include <platform/ui/ZoomingScrollView.h>

#include <QPointer>

class BookViewController;

class QlUIBookScrollView final : public ZoomingScrollView
{
    Q_OBJECT
public:
    explicit QlUIBookScrollView(QWidget *parent = nullptr);

    BookViewController *controller() const { return m_controller; }
    void setController(BookViewController *controller) { m_controller = controller; }
    // The zoom when a zoom drag began; 0 when none is active.
    double startZoom() const { return m_startZoom; }

    // The zoom drag: began, changed (pointer in content coordinates, vertical travel), ended.
    void handleZoomPanBegan();
    void handleZoomPanChanged(QPointF contentPos, double translationY);
    void handleZoomPanEnded();

protected:
    bool shouldBeginDragScroll() const override;
    bool scrollWheelGestureChanged(QPointF delta, QPointF pos) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static bool modifierHeld(Qt::KeyboardModifiers modifiers);

    QPointer<BookViewController> m_controller;
    double m_startZoom = 0;
    bool m_zoomPanning = false;
    QPointF m_zoomPanStart;
    Qt::KeyboardModifiers m_modifiers;
};
