// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Long work on the main thread (building a large map, drawing a whole map) lets the window
// breathe once a second: it serves what is pending (painting, timers, the window system)
// with the shell's run-loop flag set, so views that would reload postpone themselves.
// Mouse and key input waits until the work is done: a click served in the middle of a build
// could act on nodes the build is about to replace; delivered after it, it acts on the map
// the build gave. Off the main thread a pass does nothing. A pass inside another pass (or
// inside another long operation's nested loop) is skipped.

#include <QElapsedTimer>

namespace mindmap {

class MapEventPass
{
public:
    // `intervalMs`: how long the work may hold the window before a pass.
    explicit MapEventPass(int intervalMs = 1000);

    // Called between steps of the work: serves pending events when the interval has passed
    // since the start or the last pass.
    void check();
    int passes() const { return m_passes; }

    // The interval long work on the main thread uses (1000 ms; tests set it lower).
    static int defaultInterval();
    static void setDefaultInterval(int ms);

private:
    void serve();

    QElapsedTimer m_clock;
    int m_interval;
    int m_passes = 0;
    bool m_main;
};

} // namespace mindmap
