// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// A ring drawn around the widget that Tab, Shift+Tab or a shortcut gave the keyboard focus,
// so a keyboard user sees where the keys go: most of the program's controls are painted by
// hand and draw no focus of their own. A press of the mouse, or the focus leaving, takes the
// ring away; while the mouse is in use, focus moving on by itself draws none. The ring is a child of the focused widget's window, drawn over it, and lets every
// press through. Main thread only.
class KeyboardFocusRing final : public QObject
{
    Q_OBJECT
public:
    // Watches the whole application (installed once, by the composition).
    static void install();
    static KeyboardFocusRing *instance();

    // The widget the ring stands around, or null when none shows.
    QWidget *ringedWidget() const;
    // The ring's frame in its window's coordinates (empty when none shows).
    QRect ringGeometry() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyboardFocusRing();
    void ring(QWidget *widget);
    void clear();
    void follow();

    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_frame;
    QList<QPointer<QWidget>> m_chain;
    // Set by a key press, cleared by a press of the mouse, a finger or a pen.
    bool m_keyboardInUse = false;
};
