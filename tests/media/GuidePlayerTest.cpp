// SPDX-License-Identifier: AGPL-3.0-or-later
// The video guide's player pane: videos loop, "webarchive" items (any case) show the guide's
// page, every open pane follows the list, and names that leave the guide folder open nothing.
#include "MediaFixtures.h"

#include <media/MediaBackend.h>
#include <media/QlUIVideoPlayerController.h>
#include <media/VideoPlayerView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/NotePage.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using media::QlUIVideoPlayerController;

namespace {

class GuidePlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!mediatest::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        media::pinMediaBackend();
        // Short, so the loop test soon reaches the end. The second clip is longer, so its duration
        // tells the two apart.
        ASSERT_TRUE(mediatest::makeClip(folder.filePath("intro.mp4"), 1.2, "160x120"));
        ASSERT_TRUE(mediatest::makeClip(folder.filePath("second.mp4"), 3, "160x120"));
        // Saved as tour.html, while the tests ask for the item by its webarchive name.
        QFile page(folder.filePath("tour.html"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body><p id='t'>Guide page</p></body></html>");
        // Closing writes out the buffered text, so the page is complete on disk before a pane
        // loads it.
        page.close();
        QlUIVideoPlayerController::setGuideFolder(folder.path());
        // With no sender named, posts from any object are taken, and the list keeps which object
        // each came from.
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QStringLiteral("StopWaitHUD"), nullptr,
            [this](const Notification &n) { stopWait << n.object; });
    }
    // The folder is a static setting that outlives the test; left alone, it would still name the
    // temporary folder after its removal.
    void TearDown() override { QlUIVideoPlayerController::setGuideFolder({}); }

    // Posts the choice as the guide's list does, without calling a pane, so whichever panes are
    // open have to react by themselves. The window title is expected from "info", not from
    // "title".
    void pick(const QString &video, const QString &info)
    {
        NotificationCenter::defaultCenter()->postNotificationName(
            "openVideoGuide", nullptr, {{"video", video}, {"info", info}, {"title", "ignored"}});
    }

    QTemporaryDir folder;
    QObject observer;
    QList<QObject *> stopWait;
};

TEST_F(GuidePlayerTest, VideoLoopsUntilAnotherItemIsShown)
{
    QlUIVideoPlayerController pane;
    pane.resize(480, 360);
    pane.show();
    pick("intro.mp4", "Getting started");
    media::VideoPlayerView *player = pane.playerView();
    EXPECT_EQ(pane.windowTitle(), "Getting started");
    EXPECT_FALSE(pane.playerView()->isHidden());
    EXPECT_TRUE(pane.webView()->isHidden());
    int ends = 0;
    QObject endObserver;
    // Bound to this pane's player as the sender, so the end of another player would not be
    // counted.
    NotificationCenter::defaultCenter()->addObserver(&endObserver, "VideoPlayerDidReachEnd", player,
                                                     [&](const Notification &) { ++ends; });
    // It plays to its end (a loaded machine may show few positions on the way)…
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends > 0; }, 30000))
        << "at " << player->currentTime() << " of " << player->duration() << (player->playing() ? ", playing" : ", not playing");
    // …then starts over and keeps playing.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return player->currentTime() < 0.5 && player->playing(); }, 20000));
    // Passing 0.3 after the return to the start shows that the position really moves again, not
    // just that the player says it is playing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentTime() > 0.3; }, 20000));

    pick("second.mp4", "Second");
    EXPECT_TRUE(player->url().endsWith("second.mp4"));
    // The first clip lasts 1.2 seconds, so a duration above 2.5 can come only from the second.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return player->playing() && player->duration() > 2.5; }, 20000));
}

TEST_F(GuidePlayerTest, WebArchiveItemsShowTheGuidePageInEveryPane)
{
    QlUIVideoPlayerController first;
    QlUIVideoPlayerController second;
    for (QlUIVideoPlayerController *pane : {&first, &second}) {
        pane->resize(480, 360);
        pane->show();
    }
    pick("intro.mp4", "Video");
    // The first pane must really be playing, or the later check that its video stops would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.playerView()->playing(); }, 20000));
    // Upper case on purpose: the ending is matched in any case, and the page opened is the
    // tour.html saved in SetUp.
    pick("tour.WEBARCHIVE", "A tour");
    for (QlUIVideoPlayerController *pane : {&first, &second}) {
        EXPECT_FALSE(pane->webView()->isHidden());
        EXPECT_TRUE(pane->playerView()->isHidden());
        EXPECT_EQ(pane->windowTitle(), "A tour");
    }
    // The video must stop as well as be hidden, or its sound would go on behind the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.playerView()->playing(); }, 20000));
    // Each pane has to post StopWaitHUD with itself as the object; one pane's post does not count
    // for the other, and repeats do no harm.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopWait.contains(&first) && stopWait.contains(&second); },
                                20000));
    QString text;
    ASSERT_NE(first.webPage(), nullptr);
    // The result comes later through the callback, which writes to a local variable, so the wait
    // below has to stay in the same scope.
    first.webPage()->runScript("document.getElementById('t').textContent",
                               [&](const QVariant &v) { text = v.toString(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, 20000));
    EXPECT_EQ(text, "Guide page");
}

TEST_F(GuidePlayerTest, NamesOutsideTheGuideFolderOpenNothing)
{
    QTemporaryDir outside;
    ASSERT_TRUE(mediatest::makeClip(outside.filePath("secret.mp4"), 1, "160x120"));
    QlUIVideoPlayerController pane;
    pane.resize(320, 240);
    pane.show();
    // An absolute path, a step up to the parent, a name with a leading dot and a name that does
    // not exist. The first is a real clip that could play, so it is refused for its place and not
    // for being absent.
    for (const QString &name : {outside.filePath("secret.mp4"), QString("../secret.mp4"),
                                QString(".hidden.mp4"), QString("missing.mp4")}) {
        pick(name, "x");
        EXPECT_TRUE(pane.playerView()->url().isEmpty()) << name.toStdString();
        // A player may start with a delay, so the event loop runs for a moment before the state is
        // checked.
        QTest::qWait(100);
        EXPECT_FALSE(pane.playerView()->playing()) << name.toStdString();
    }
}

} // namespace
