// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class QWidget;

// The frame the window manager draws around a top-level window (its title bar), asked to be
// dark or light so that it matches the colour under it. On X11 this is the window's
// _GTK_THEME_VARIANT property ("dark" or "light"), which the common window managers read;
// elsewhere Qt offers no such hint and nothing is set. A window not yet created gets the
// hint when it is.
namespace TitleBar {

void setDark(QWidget *window, bool dark);

} // namespace TitleBar
