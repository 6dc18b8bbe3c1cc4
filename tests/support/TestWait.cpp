// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TestWait.h"

namespace testwait {

bool waitUntil(const std::function<bool()> &done, int ms)
{
    // Short steps so a condition that holds soon costs little; the last look comes after the
    // time is up, so a change the final step brought in still counts.
    constexpr int step = 20;
    for (int waited = 0; waited < ms && !done(); waited += step)
        QTest::qWait(step);
    return done();
}

} // namespace testwait
