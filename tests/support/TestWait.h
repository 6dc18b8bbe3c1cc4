// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Waiting checks for GoogleTest programs. Qt's own (QTRY_*) report to QTest's result log and
// return, which GoogleTest never sees: a wait that runs out ends the test and it passes. These
// fail the test through GoogleTest and stop it, as the Qt ones meant to.

#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace testwait {

// Processes events in short steps until done() holds or ms have passed; whether it holds.
bool waitUntil(const std::function<bool()> &done, int ms);

// Whether less than a product timer's delay of ms has surely passed on clock, which was started
// before the timer: Qt may run a coarse timer up to 5% early.
inline bool beforeDelay(const QElapsedTimer &clock, int ms)
{
    return clock.elapsed() < ms - ms / 20;
}

template<typename T>
std::string show(const T &value)
{
    if constexpr (std::is_same_v<T, QStringList>) {
        return ("(\"" + value.join(QStringLiteral("\", \"")) + "\")").toStdString();
    } else {
        const std::unique_ptr<char[]> text(QTest::toString(value));
        return text ? std::string(text.get()) : std::string("(not printable)");
    }
}

} // namespace testwait

// Waits up to ms for expr to hold, then fails the test with its text when it does not.
#define WAIT_FOR(expr, ms)                                                                     \
    ASSERT_TRUE(::testwait::waitUntil([&] { return bool(expr); }, (ms)))                       \
        << "waited " << (ms) << " ms for: " #expr

// Waits up to ms for actual == expected, then fails the test with both values when not.
#define WAIT_FOR_EQ(actual, expected, ms)                                                      \
    do {                                                                                       \
        if (::testwait::waitUntil([&] { return bool((actual) == (expected)); }, (ms)))         \
            break;                                                                             \
        FAIL() << "waited " << (ms) << " ms for " #actual " == " #expected "\n  actual: "      \
               << ::testwait::show(actual) << "\n  expected: " << ::testwait::show(expected);  \
    } while (false)

// Checks expr while a product timer of ms, started after clock, has surely not run out: a step
// that waits for the timer must not have happened yet. On a machine that stalled past that
// point there is nothing left to check, and the check passes. Takes << like EXPECT_TRUE.
#define EXPECT_BEFORE_DELAY(clock, ms, expr)                                                       \
    switch (0)                                                                                     \
    case 0:                                                                                        \
    default:                                                                                       \
        if (const bool held_ = bool(expr); !::testwait::beforeDelay((clock), (ms))) {              \
        } else                                                                                     \
            EXPECT_TRUE(held_) << "before the " << (ms) << " ms delay: " #expr << " "
