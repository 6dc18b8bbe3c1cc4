// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Waiting checks for GoogleTest programs. Qt's own (QTRY_*) report to QTest's result log and
// return, which GoogleTest never sees: a wait that runs out ends the test and it passes. These
// fail the test through GoogleTest and stop it, as the Qt ones meant to.

#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace testwait {

// Processes events in short steps until done() holds or ms have passed; whether it holds.
bool waitUntil(const std::function<bool()> &done, int ms);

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
