// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "HostDragDrop.h"

class QWidget;
class UIKitBridgeAppDelegate;

// The drag and drop views of a window, on its host widget and owned by it.
struct WindowDragDrop
{
    QlUIKitView *hostView = nullptr;
    QlDragSourceView *dragSource = nullptr;

    // Drops go to the window's root controller when it is a drop target; note drags take the
    // study board's node drag mode and page selections come from the document pane.
    static WindowDragDrop attach(UIKitBridgeAppDelegate *delegate, QWidget *host);
};
