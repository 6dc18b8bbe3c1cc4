// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <memory>

class QWidget;
class SerialQueue;

namespace picturequeues {

// Which of the document pane's queues a library picture waits in.
enum class Lane { Links, Search };

// The window's document pane's queue once the window has made that pane, so that the library's
// pictures wait behind the pane's own work; before, `own` (made on first use), so that drawing
// the library's first screen does not make the pane.
SerialQueue &forWindow(const QWidget *window, Lane lane, std::unique_ptr<SerialQueue> &own);

} // namespace picturequeues
