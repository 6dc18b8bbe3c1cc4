// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The board's way to the local-network sharing, which lives in a higher library: another
// device asking to continue this window's notebook is answered by the window's sharing, which
// asks the user and answers only the device it is paired with. Until the sharing registers its
// answerer the stand-in says sharing is not available and refuses. Main thread.

#include <memory>

class QlWindow;

class LocalShareAnswerer
{
public:
    virtual ~LocalShareAnswerer();
    // Whether the window's sharing could answer now (on, with a paired device).
    virtual bool canAnswer(QlWindow *window) const = 0;
    // Asks the user; when allowed, tells the paired device where to fetch from. false when
    // refused or not allowed.
    virtual bool answerContinuation(QlWindow *window) = 0;

    static LocalShareAnswerer &instance();
    // nullptr restores the stand-in.
    static void setInstance(std::unique_ptr<LocalShareAnswerer> answerer);
};
