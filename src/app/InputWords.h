// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Hints that name a touch gesture (pinch, tap, swipe, long press) are written for a touch
// screen. Where none is attached, the program says the mouse and keyboard way instead
// (Ctrl+wheel, click, drag, right-click). The words are chosen here and only here: the
// program's translator asks for them before any table, so every hint looked up by its key
// follows the machine it runs on.

#include <QString>

namespace inputwords {

enum class Input {
    Detect,  // a touch screen among the attached input devices (a touch pad is a pointer)
    Touch,
    Pointer,
};

// Fixes the kind of input (tests, a presentation on a touch wall); Detect is the default.
void setInput(Input input);
bool touchScreen();

// The mouse and keyboard form of a hint named by `key` (its key or its touch words); empty
// when the key names no gesture.
QString pointerWords(const char *key);

// What the program shows for `key` on this machine: its pointer form without a touch screen,
// else empty (the key's own text stands).
QString forThisMachine(const char *key);

// Whether a text names a touch gesture: what a new hint is checked by.
bool namesTouchGesture(const QString &text);

} // namespace inputwords
