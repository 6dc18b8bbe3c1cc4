// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

// The key routing protocol of a window's panes. The root controller translates a press into a
// command name (or keeps the key's characters) and a modifier word (Command 0x100000, Option
// 0x80000, Control 0x40000, Shift 0x20000), asks a pane whether it would perform it now and
// then hands it over. A pane implements it beside its pane class; the root finds it with
// dynamic_cast. Main thread only.
class QlUIKeyProcess
{
public:
    virtual ~QlUIKeyProcess() = default;
    // Whether the pane would perform it now; *checked (when given and known) tells whether the
    // command's state is on.
    virtual bool canProcessKeyDown(const QString &input, int flags, bool *checked) = 0;
    virtual void keyDown(const QString &input, int flags) = 0;
};
