// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The main window's place across starts. What is kept is the window's own area (without the
// frame a window manager adds) and whether it was maximised; restoring sets that area again,
// kept on the screen. Keeping the frame instead makes the window creep down by a title bar's
// height at every start on a display without a window manager, where no frame is known.

#include <QVariant>

class QWidget;

namespace WindowFrame {

// The value to keep for the window (a dictionary: "frame" as "{{x, y}, {w, h}}" of the window's
// normal area, "maximized").
QVariant saved(const QWidget *window);
// Puts a window not yet shown where the kept value says; false (window untouched) for a value
// that is missing or unreadable. Geometry kept by earlier builds (Qt's bytes) is read too.
bool restore(QWidget *window, const QVariant &value);
// A window with nothing kept grows to the whole free area of its screen: on a display without
// a window manager nothing else would size it, and a strip of bare screen stayed beside it. A
// screen smaller than the window leaves it as it is.
void fillScreen(QWidget *window);

} // namespace WindowFrame
