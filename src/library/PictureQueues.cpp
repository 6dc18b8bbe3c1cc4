// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PictureQueues.h"

#include <app/AppDelegate.h>
#include <board/QlUIDetailViewController.h>
#include <platform/foundation/SerialQueue.h>

namespace picturequeues {

// Looks for the pane anew on each call, so a window moves from its own queue to the pane's once
// that exists; work already waiting in the own queue stays there.
SerialQueue &forWindow(const QWidget *window, Lane lane, std::unique_ptr<SerialQueue> &own)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *pane = app ? dynamic_cast<QlUIDetailViewController *>(app->madeReaderViewController(window)) : nullptr;
    if (pane)
        return lane == Lane::Links ? pane->queueLink() : pane->queueSearch();
    if (!own)
        own = std::make_unique<SerialQueue>(nullptr);
    return *own;
}

} // namespace picturequeues
