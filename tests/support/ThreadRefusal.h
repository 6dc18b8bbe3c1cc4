// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ChildProcess.h"

#include <QProcessEnvironment>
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

// For a test run in a child program (startTestProgram): refuses new threads for good (but the
// first `stillAllowed`, as refuseNewThreads does) and, when none is allowed, makes sure a thread
// is then refused. Empty when so; else why not, for the test to skip with. Qt's pool for its
// image work has its threads first (QtPoolThreads), as it has in the application.
std::string refuseThreadsForTest(int stillAllowed = 0);

// Whether this program is the child that a test runs again with its threads refused.
bool inThreadRefusingChild();
// In the test program: runs the running test again as that child, with `extra` added to its
// environment, and waits for it. The child's alarm ends it after `alarmSeconds`, so a hang
// there shows here as a child ended by a signal; should even that not end it, it is killed.
TestProgramRun runWithThreadsRefused(const QProcessEnvironment &extra = {}, int alarmSeconds = 60);
// In that child: arms the alarm runWithThreadsRefused gave it.
void armThreadRefusingChildAlarm();

} // namespace testsupport

// In the test program, after runWithThreadsRefused: fails the test unless the child ran to its
// end and passed, and skips it when the child skipped.
#define ASSERT_THREAD_REFUSING_CHILD_PASSED(run)                                                   \
    do {                                                                                           \
        const ::testsupport::TestProgramRun &childRun_ = (run);                                    \
        ASSERT_TRUE(childRun_.ended) << "the child hung:\n" << childRun_.log.toStdString();        \
        if (childRun_.skipped)                                                                     \
            GTEST_SKIP() << childRun_.log.toStdString();                                           \
        ASSERT_TRUE(childRun_.passed) << "the child failed, crashed or hung till its alarm:\n"     \
                                      << childRun_.log.toStdString();                              \
    } while (false)

// For a test that must run with its threads refused: in the test program, runs the test again
// as the child, checks how it ended and returns from the test; in the child, arms its alarm and
// the test goes on: it prepares what may still start threads, then REFUSE_THREADS_OR_SKIP().
#define RUN_AS_THREAD_REFUSING_CHILD()                                                             \
    do {                                                                                           \
        if (!::testsupport::inThreadRefusingChild()) {                                             \
            ASSERT_THREAD_REFUSING_CHILD_PASSED(::testsupport::runWithThreadsRefused());           \
            return;                                                                                \
        }                                                                                          \
        ::testsupport::armThreadRefusingChildAlarm();                                              \
    } while (false)

// In the child: from here on no new thread starts (but the first `stillAllowed`, if given);
// skips the test where threads cannot be refused.
#define REFUSE_THREADS_OR_SKIP(...)                                                                \
    do {                                                                                           \
        const std::string why_ = ::testsupport::refuseThreadsForTest(__VA_ARGS__);                 \
        if (!why_.empty())                                                                         \
            GTEST_SKIP() << why_;                                                                  \
    } while (false)
