// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLatin1String>
#include <QString>

class AppDelegate;
class QlWindow;
class QMenuBar;
class QWidget;

// The menu bar of a window. Items that name a command carry it in the action property
// "Command" and send it to the application delegate's doCommand(); before a menu opens every
// item is validated against the active window's root controller.
namespace MainMenu {

void install(QlWindow *window, AppDelegate *app);
void validateAll(QlWindow *window, AppDelegate *app);
// After an item of the bar's menus is triggered: closes the menus still open and, if the bar
// holds the keyboard, gives it back to `before` (the widget that had it), as a choice made with
// the pointer or the keys does.
void closeAfterChoice(QMenuBar *bar, QWidget *before);
// Whether a board command switches a state on and off, and so is drawn with a check mark.
bool isToggle(QLatin1String command);
// What Help ▸ About says: the program's name, version and purpose.
QString aboutText();

} // namespace MainMenu
