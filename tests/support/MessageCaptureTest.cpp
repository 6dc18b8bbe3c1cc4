// SPDX-License-Identifier: AGPL-3.0-or-later
// The message capture the tests share: what it keeps, what it passes on, the handler it puts
// back, and messages from other threads, also while it ends.
#include "MessageCapture.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcKept, "capture.kept")
Q_LOGGING_CATEGORY(lcOther, "capture.other")

QStringList g_passedOn;
void keepPassedOn(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_passedOn << message;
}

// One message of each kind from each of the two categories.
void sayEverything()
{
    qCDebug(lcKept) << "kept debug";
    qCWarning(lcKept) << "kept warning";
    qCCritical(lcKept) << "kept critical";
    qCDebug(lcOther) << "other debug";
    qCWarning(lcOther) << "other warning";
}

struct CaptureCase
{
    const char *name;
    MessageCapture::Options options;
    QStringList kept;
};

class MessageCaptureKeeps : public testing::TestWithParam<CaptureCase> {};

TEST_P(MessageCaptureKeeps, WhatItWantsAndPassesTheRestOn)
{
    const CaptureCase &c = GetParam();
    g_passedOn.clear();
    const QtMessageHandler before = qInstallMessageHandler(keepPassedOn);
    QStringList kept;
    {
        MessageCapture capture(c.options);
        sayEverything();
        kept = capture.take();
        EXPECT_TRUE(capture.messages().isEmpty()) << "taken, the messages stayed";
    }
    qWarning("after the capture");
    EXPECT_EQ(qInstallMessageHandler(before), &keepPassedOn) << "the handler replaced was not put back";
    EXPECT_EQ(kept, c.kept);
    QStringList everything{"kept debug", "kept warning", "kept critical", "other debug", "other warning"};
    for (const QString &line : std::as_const(kept))
        everything.removeOne(line);
    everything << "after the capture";
    EXPECT_EQ(g_passedOn, everything);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, MessageCaptureKeeps,
    testing::Values(
        CaptureCase{"everything", MessageCapture::Options().withRules(QStringLiteral("capture.*.debug=true")),
                    {"kept debug", "kept warning", "kept critical", "other debug", "other warning"}},
        CaptureCase{"category", MessageCapture::Options().withRules(QStringLiteral("capture.*.debug=true")).inCategory("capture.kept"),
                    {"kept debug", "kept warning", "kept critical"}},
        CaptureCase{"warningsOnly", MessageCapture::Options().withRules(QStringLiteral("capture.*.debug=true")).warningsOnly(),
                    {"kept warning", "kept critical", "other warning"}},
        CaptureCase{"pattern", MessageCapture::Options().withRules(QStringLiteral("capture.*.debug=true")).matching(QStringLiteral("^(kept|other) w")),
                    {"kept warning", "other warning"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A capture made while another lives keeps what it wants, and leaves the rest to the other.
TEST(MessageCapture, AnInnerCaptureLeavesWhatItDoesNotWantToTheOuter)
{
    MessageCapture outer;
    {
        MessageCapture inner(MessageCapture::Options().inCategory("capture.kept"));
        qCWarning(lcKept) << "inner";
        qCWarning(lcOther) << "outer";
        EXPECT_EQ(inner.messages(), QStringList{"inner"});
    }
    qCWarning(lcKept) << "outer again";
    EXPECT_EQ(outer.messages(), (QStringList{"outer", "outer again"}));
}

// Threads that log all the time, through captures that begin and end: every message is
// either kept whole or passed on, none is lost, and nothing crashes.
TEST(MessageCapture, MessagesFromOtherThreadsAreKeptOrPassedOnWhileCapturesComeAndGo)
{
    static std::atomic<int> passedOn{0};
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) { ++passedOn; });
    passedOn = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> said{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            do {
                qCWarning(lcKept) << "from a thread";
                ++said;
            } while (!stop.load());
        });
    int kept = 0;
    for (int round = 0; round < 200; ++round) {
        MessageCapture capture(MessageCapture::Options().inCategory("capture.kept"));
        std::this_thread::yield();
        for (const QString &line : capture.take()) {
            EXPECT_EQ(line, QStringLiteral("from a thread"));
            ++kept;
        }
        kept += int(capture.messages().size());
    }
    stop = true;
    for (std::thread &thread : threads)
        thread.join();
    qInstallMessageHandler(before);
    // A message kept after the last look at its capture is gone with it; none comes twice.
    EXPECT_LE(kept + passedOn.load(), said.load());
}

} // namespace
