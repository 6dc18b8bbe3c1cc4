// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Escape that leaves a menu of the menu bar, or the bar, gives the keys back to the control that
// had them before the bar took them, once the bar is left with no menu marked. A menu opened by
// its Alt letter and closed by Escape left the keys on the bar itself, where the next Escape
// was the window's: the outline, the map or the pages answered nothing until a click. Main
// thread only.
class MenuBarFocusReturn final : public QObject
{
    Q_OBJECT
public:
    // Watches the whole application (installed once, by the composition).
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_last; // the last control with the keys that was no menu or menu bar
};
