// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>

// Shift+F10 opens the context menu of the control with the keys, as the Menu key does: the
// Linux desktops give both, and Qt answers only the Menu key. A control that takes
// Shift+F10 itself keeps it. Main thread only.
class ContextMenuKey final : public QObject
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
