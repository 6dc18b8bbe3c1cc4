// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

// The window a dialog or other window was opened from gets the keyboard back when that one
// closes, so a shortcut typed next reaches it. A window manager usually does this; without one
// (a bare display, a kiosk session) nothing did, and keys went nowhere until a click. Only
// ordinary windows, dialogs and sheets count, not menus, tool tips or popovers. Nothing is done
// when another of the program's windows has the keyboard by then, or when the opener is gone or
// hidden, or when the window closing did not have the keyboard. Main thread only.
class WindowFocusReturn final : public QObject
{
    Q_OBJECT
public:
    // Watches the whole application (installed once, by the composition).
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template <class Filter>
    friend Filter *installApplicationFilter();
    WindowFocusReturn() = default;
    void closed(QWidget *window);

    // Each window shown, by the window that had the keyboard when it last showed (kept while
    // it is hidden, so a chain of windows closed in turn finds its way back).
    QHash<QWidget *, QPointer<QWidget>> m_openers;
    // The windows whose end is watched, once each.
    QSet<QObject *> m_watched;
};
