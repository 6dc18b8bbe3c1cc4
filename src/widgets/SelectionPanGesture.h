// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/GestureRouter.h>

// A pan that remembers where its first pointer went down, in window coordinates, so the
// true start of a drag is known although the pan is recognised only after some movement.
class SelectionPanGesture : public PanGestureRecognizer
{
    Q_OBJECT
public:
    explicit SelectionPanGesture(QObject *parent = nullptr);

    QPointF panStartWindow() const { return m_panStartWindow; }
    // The recorded start converted into `view`'s coordinates (same window).
    QPointF panStartInView(QWidget *view) const;
    bool applePencilTouch() const { return m_pencil; }
    void setApplePencilTouch(bool on) { m_pencil = on; }

protected:
    void sequenceStarted(const GesturePointerSet &set) override;

private:
    QPointF m_panStartWindow;
    bool m_pencil = false;
};
