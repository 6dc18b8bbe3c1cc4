// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Showing a widget posts a late update of its whole rectangle, served one event-loop turn after
// the paint the showing itself caused, which has usually covered it already: a second full
// paint of the same pixels for every page shown. This keeps what was painted since the widget
// was shown, and lets that late update ask only for the rest.

#include <QEvent>
#include <QRect>
#include <QRegion>
#include <QWidget>

class ShownPaint
{
public:
    // At the widget's show event: its late update follows, for this rectangle.
    void shown(const QRect &rect)
    {
        m_pending = true;
        m_rect = rect;
        m_painted = QRegion();
    }
    // A paint of the widget (or of an opaque child, in the widget's coordinates).
    void painted(const QRegion &region)
    {
        if (m_pending)
            m_painted += region;
    }
    // Serves the show's late update: true when the event was it, after updating only what no
    // paint has covered since. It is the first late update after the show: events posted to
    // one widget arrive in order, and one posted earlier is as stale as it, since every paint
    // since the show drew the current state. Later ones (asked during a paint) pass on.
    bool serveLateUpdate(QWidget *widget, const QEvent *event)
    {
        if (!m_pending || event->type() != QEvent::UpdateLater)
            return false;
        m_pending = false;
        const QRegion rest = QRegion(m_rect) - m_painted;
        m_painted = QRegion();
        if (!rest.isEmpty())
            widget->update(rest);
        return true;
    }

private:
    bool m_pending = false;
    QRect m_rect;
    QRegion m_painted;
};
