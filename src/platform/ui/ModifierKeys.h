// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <Qt>

// The modifier keys by the names the application's commands use. On Linux the command key is
// Control (the shortcuts users know, Ctrl+C or Ctrl+, , and every command-click use it); the
// key the commands call "control" is then the remaining one, Super (Qt's Meta). Every place
// that asks which modifier is held asks here, so no two of them disagree.
namespace ModifierKeys {

inline constexpr Qt::KeyboardModifier kCommand = Qt::ControlModifier;
inline constexpr Qt::KeyboardModifier kControl = Qt::MetaModifier;
inline constexpr Qt::KeyboardModifier kOption = Qt::AltModifier;
inline constexpr Qt::KeyboardModifier kShift = Qt::ShiftModifier;

struct State
{
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;
};

inline State of(Qt::KeyboardModifiers held)
{
    return {held.testFlag(kShift), held.testFlag(kControl), held.testFlag(kOption),
            held.testFlag(kCommand)};
}

} // namespace ModifierKeys
