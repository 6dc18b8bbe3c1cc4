// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLatin1String>

class AppDelegate;
class QlWindow;

// The menu bar of a window. Items that name a command carry it in the action property
// "Command" and send it to the application delegate's doCommand(); before a menu opens every
// item is validated against the active window's root controller.
namespace MainMenu {

void install(QlWindow *window, AppDelegate *app);
void validateAll(QlWindow *window, AppDelegate *app);
// Whether a board command switches a state on and off, and so is drawn with a check mark.
bool isToggle(QLatin1String command);

} // namespace MainMenu
