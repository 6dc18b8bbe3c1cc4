// SPDX-License-Identifier: AGPL-3.0-or-later
// The keys lent to a panel while it is out, and handed back when it goes.
#pragma once

#include <QPointer>
#include <QWidget>

// Left to itself Qt moves the keys of a panel that goes away on to the next control in the tab
// order, as a Tab would, and that control then shows a focus frame the user never asked for.
class FocusHandBack
{
public:
    // As `panel` comes out: remembers what has the keys outside it (nothing when nothing has
    // them; a panel taking over from another of its kind keeps the first one's).
    void remember(const QWidget *panel);
    // As `panel` goes, when the keys are in it: back to what had them, while that still shows
    // in the panel's window and takes the keys; else to nothing.
    void handBack(const QWidget *panel);

private:
    QPointer<QWidget> m_before;
};
