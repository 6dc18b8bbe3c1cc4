// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ChildProcess.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// From now on the system refuses this process new threads, as it does a user who has as many
// as it may have: a thread's clone fails with EAGAIN (and clone3, whose flags a filter cannot
// read, answers that it does not exist, so the C library falls back to clone). The first
// `stillAllowed` threads asked for after the call still start, and as many more as
// allowNewThreads lets (a thread started here answers the system for each). New processes may
// still start. The filter stays for the process's life: for a test program started again as a
// child (startTestProgram). False when the system lets no such filter be installed.
bool refuseNewThreads(int stillAllowed = 0);
// After refuseNewThreads: lets `count` more threads start; allowNewThreads(kEveryThread) lets
// every one from now on.
inline constexpr int kEveryThread = 1 << 30;
void allowNewThreads(int count);

// For a test run in a child program (startTestProgram): refuses new threads for good and
// makes sure a thread is then refused. Empty when so; else why not, for the test to skip with.
std::string refuseThreadsForTest();

// Whether this program is the child that a test runs again with its threads refused.
bool inThreadRefusingChild();
// Runs `test` of this program again as that child and waits for it, at most 90 s.
TestProgramRun runWithThreadsRefused(const QString &test);

} // namespace testsupport

// For a test that must run with its threads refused: in the test program, runs the test again
// as a child program, checks how it ended and returns from the test; in the child, the test
// goes on (to refuseThreadsForTest() and its work). A hang in the child ends it by its alarm.
#define RUN_AS_THREAD_REFUSING_CHILD(test)                                                         \
    do {                                                                                           \
        if (!::testsupport::inThreadRefusingChild()) {                                             \
            const ::testsupport::TestProgramRun childRun_ = ::testsupport::runWithThreadsRefused(test); \
            ASSERT_TRUE(childRun_.ended) << "the child hung:\n" << childRun_.log.toStdString();  \
            if (childRun_.skipped)                                                                 \
                GTEST_SKIP() << childRun_.log.toStdString();                                       \
            EXPECT_TRUE(childRun_.passed) << childRun_.log.toStdString();                          \
            return;                                                                                \
        }                                                                                          \
    } while (false)
