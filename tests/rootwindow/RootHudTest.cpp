// SPDX-License-Identifier: AGPL-3.0-or-later
// Progress displays: timed messages, throttling by name, the wait display and its lock.
#include "RootFixture.h"

#include <app/AppDelegate.h>
#include <platform/foundation/NotificationCenter.h>
#include <rootwindow/ProgressHud.h>

#include <QLabel>

#include <gtest/gtest.h>

namespace {

class RootHudTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(f.root()); }
    void post(const char *name, const QVariantMap &info = {})
    {
        NotificationCenter::defaultCenter()->postNotificationName(QLatin1String(name), f.root(),
                                                                  info);
    }
    RootFixture f;
};

TEST_F(RootHudTest, MessagesShowPlainTextAndHideTheWaitDisplay)
{
    post("WaitHUD", {{QStringLiteral("text"), QStringLiteral("Loading")}});
    QPointer<ProgressHud> wait = f.root()->HUD();
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->mode(), ProgressHud::Mode::Spinner);
    EXPECT_FALSE(wait->takesInput());
    post("ShowHUD", {{QStringLiteral("message"), QStringLiteral("<b>Shared</b> notebook")},
                     {QStringLiteral("duration"), 2}});
    EXPECT_FALSE(f.root()->HUD());
    EXPECT_TRUE(!wait || wait->isHiding());
    ProgressHud *shown = f.root()->lastShownHUD();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown->labelText(), QStringLiteral("<b>Shared</b> notebook"));
    EXPECT_DOUBLE_EQ(shown->panelOpacity(), 0.9);
    EXPECT_EQ(shown->geometry(), f.root()->view()->rect());
    EXPECT_FALSE(shown->isHiding());
    // The next message in the same view takes the place of the one still showing.
    QPointer<ProgressHud> first = shown;
    post("ShowHUD", {{QStringLiteral("message"), QStringLiteral("Next")},
                     {QStringLiteral("duration"), 2}});
    EXPECT_NE(f.root()->lastShownHUD(), first.data());
    EXPECT_TRUE(!first || first->isHiding());
    // So does a message for a wait display.
    QPointer<ProgressHud> next = f.root()->lastShownHUD();
    post("WaitHUD", {{QStringLiteral("text"), QStringLiteral("Loading")}});
    EXPECT_TRUE(!next || next->isHiding());
    post("StopWaitHUD");
}

// A message given a strip lower than its panel (the document title shown over the pages when
// a tab is chosen) grows about the strip's middle, inside its view, so its words are whole;
// a frame with room keeps its size.
TEST_F(RootHudTest, AMessageGrowsOutOfAStripTooLowForIt)
{
    QWidget *view = f.root()->view();
    view->resize(600, 500);
    struct Case
    {
        const char *name;
        QRect frame;
        QString text;
    };
    const Case cases[] = {
        {"one line in a 20-point strip", QRect(50, 10, 500, 20), QStringLiteral("Notes")},
        {"two lines in a 20-point strip", QRect(50, 10, 500, 20),
         QStringLiteral("An article from a reader of the program - how to use the document reader")},
        {"a strip at the bottom", QRect(50, 470, 500, 20), QStringLiteral("Notes")},
        {"room enough", QRect(50, 100, 500, 200), QStringLiteral("Notes")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        post("ShowHUD", {{QStringLiteral("message"), c.text},
                         {QStringLiteral("frame"), QRectF(c.frame)},
                         {QStringLiteral("duration"), 2}});
        ProgressHud *shown = f.root()->lastShownHUD();
        ASSERT_TRUE(shown);
        const QRect panel = shown->panelRect();
        EXPECT_TRUE(shown->rect().contains(panel)) << panel.y() << " " << panel.height() << " in "
                                                   << shown->height();
        EXPECT_TRUE(view->rect().contains(shown->geometry()));
        EXPECT_GE(shown->label()->y(), panel.top());
        EXPECT_LE(shown->label()->geometry().bottom(), panel.bottom());
        EXPECT_EQ(shown->geometry().left(), c.frame.left());
        EXPECT_EQ(shown->width(), c.frame.width());
        if (c.frame.height() >= panel.height()) {
            EXPECT_EQ(shown->geometry(), c.frame);
        }
    }
}

TEST_F(RootHudTest, ThrottleByName)
{
    const QVariantMap message{{QStringLiteral("message"), QStringLiteral("Hint")},
                              {QStringLiteral("prompt_name"), QStringLiteral("hint")},
                              {QStringLiteral("prompt_timeout0"), 20},
                              {QStringLiteral("prompt_timeout1"), 3600}};
    auto showsAfter = [&](int seconds) {
        f.shell.clock = f.shell.clock.addSecs(seconds);
        ProgressHud *before = f.root()->lastShownHUD();
        post("ShowHUD", message);
        return f.root()->lastShownHUD() != before;
    };
    EXPECT_TRUE(showsAfter(0));
    EXPECT_FALSE(showsAfter(10));   // second showing within 20 s of the first
    EXPECT_TRUE(showsAfter(15));    // 25 s after the first
    EXPECT_FALSE(showsAfter(19));   // third needs 20 s since the second
    EXPECT_TRUE(showsAfter(1));
    EXPECT_FALSE(showsAfter(600));  // fourth and later: an hour
    EXPECT_TRUE(showsAfter(3000));
}

TEST_F(RootHudTest, WaitLockAndDisabledWaits)
{
    post("WaitHUD", {{QStringLiteral("lock"), true}});
    ASSERT_TRUE(f.root()->HUD());
    post("StopWaitHUD");
    EXPECT_TRUE(f.root()->HUD());
    post("WaitHUD", {{QStringLiteral("text"), QStringLiteral("other")}});
    EXPECT_NE(f.root()->HUD()->labelText(), QStringLiteral("other"));
    post("StopWaitHUD", {{QStringLiteral("unlock"), true}});
    EXPECT_FALSE(f.root()->HUD());

    f.root()->setDisableWaitHUD(true);
    post("WaitHUD");
    EXPECT_FALSE(f.root()->HUD());
    f.root()->setDisableWaitHUD(false);

}

} // namespace
