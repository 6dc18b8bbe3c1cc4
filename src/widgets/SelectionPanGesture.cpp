// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SelectionPanGesture.h"

#include <QWidget>

// Notes the window position of the first pointer when a sequence starts and converts it into a
// widget's coordinates on request.
SelectionPanGesture::SelectionPanGesture(QObject *parent)
    : PanGestureRecognizer(parent)
{}

void SelectionPanGesture::sequenceStarted(const GesturePointerSet &set)
{
    m_panStartWindow = set.first().windowPos;
}

QPointF SelectionPanGesture::panStartInView(QWidget *target) const
{
    // Without a target the point stays in window coordinates.
    if (!target)
        return m_panStartWindow;
    return target->mapFrom(target->window(), m_panStartWindow);
}
