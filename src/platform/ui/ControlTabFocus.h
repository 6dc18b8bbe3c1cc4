// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>

// Ctrl+Tab and Ctrl+Shift+Tab move the keys on to the next or previous control of the window,
// as on the Linux desktops: the way out of a control that takes Tab itself (the mind map makes
// a child with it, the outline moves a note under the one above), where the keys could leave
// only by a shortcut to another pane. A control that takes Ctrl+Tab itself keeps it. Main
// thread only.
class ControlTabFocus final : public QObject
{
    Q_OBJECT
public:
    // Watches the whole application (installed once, by the composition).
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_delivering = false;
};
