// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FocusHandBack.h"

#include <QApplication>

namespace {

bool within(const QWidget *panel, const QWidget *w)
{
    // Answers false for a null `w`, which is how handBack() also returns early when nothing has
    // the focus.
    return w && (w == panel || panel->isAncestorOf(w));
}

} // namespace

void FocusHandBack::remember(const QWidget *panel)
{
    // Focus already inside the panel changes nothing, so a second call while the panel is out does
    // not lose the earlier widget.
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        m_before = nullptr;
    else if (!within(panel, focus))
        m_before = focus;
}

void FocusHandBack::handBack(const QWidget *panel)
{
    QWidget *focus = QApplication::focusWidget();
    if (!panel || !within(panel, focus))
        return;
    // Null when the widget was deleted meanwhile, since the QPointer clears itself.
    QWidget *before = m_before;
    if (before && !within(panel, before) && before->isVisible()
        && before->window() == panel->window() && before->focusPolicy() != Qt::NoFocus)
        before->setFocus(Qt::OtherFocusReason);
    else
        focus->clearFocus();
}
