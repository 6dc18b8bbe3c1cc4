// SPDX-License-Identifier: AGPL-3.0-or-later
// Progress displays: timed messages, throttling by name, the wait display and its lock.
#include "RootFixture.h"

#include <app/AppDelegate.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ViewController.h>
#include <rootwindow/ProgressHud.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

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
    EXPECT_EQ(shown->parentWidget(), f.root()->view()->window());
    EXPECT_EQ(shown->geometry(), f.root()->view()->window()->rect());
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

// A message is over the whole window: over a sheet that is open, at the frame it names in window
// coordinates, whatever lies between the window and the root view (the menu bar). A message from
// a panel with a window of its own shows in that panel (the trash's hint about its own list
// showed under the list, beside it).
TEST_F(RootHudTest, AMessageShowsOverAnOpenSheetAtItsWindowFrame)
{
    QWidget *window = f.root()->view()->window();
    window->resize(900, 700);
    window->show();
    ViewController presenter;
    presenter.view()->setParent(f.root()->view());
    ViewController sheet;
    sheet.setPreferredContentSize(QSize(600, 500));
    presenter.presentViewController(&sheet, false);
    ASSERT_TRUE(sheet.view()->isVisible());
    const QRect frame(QPoint(sheet.view()->mapTo(window, QPoint(0, 0))), QSize(600, 200));
    post("ShowHUD", {{QStringLiteral("message"), QStringLiteral("Ctrl+wheel over the list")},
                     {QStringLiteral("frame"), QRectF(frame)},
                     {QStringLiteral("duration"), 2}});
    ProgressHud *shown = f.root()->lastShownHUD();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->geometry(), frame);
    // Siblings stack in the order of their parent's children: the last is drawn on top.
    QWidget *backdrop = sheet.view()->parentWidget();
    ASSERT_EQ(backdrop->parentWidget(), window);
    ASSERT_EQ(shown->parentWidget(), window);
    EXPECT_GT(window->children().indexOf(shown), window->children().indexOf(backdrop));
    presenter.dismissViewController(false);

    // A panel in a window of its own over the main one (the trash) posts its frame in its own
    // coordinates: the message shows in that panel.
    QWidget panel(window, Qt::Tool);
    panel.resize(500, 400);
    panel.show();
    auto *list = new QWidget(&panel);
    list->setGeometry(20, 60, 400, 300);
    list->show();
    // Posted by the list's controller, which belongs to the window through its container.
    QlUIViewController pane;
    pane.setView(list);
    pane.setContainerController(f.root());
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShowHUD"), &pane,
        {{QStringLiteral("message"), QStringLiteral("Ctrl+wheel over the list")},
         {QStringLiteral("frame"), QRectF(list->geometry())},
         {QStringLiteral("duration"), 2}});
    shown = f.root()->lastShownHUD();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->parentWidget(), &panel);
    EXPECT_EQ(shown->geometry(), list->geometry());
}

// A message given a strip lower than its panel (the document title shown over the pages when
// a tab is chosen) grows about the strip's middle, inside its view, so its words are whole;
// a frame with room keeps its size.
TEST_F(RootHudTest, AMessageGrowsOutOfAStripTooLowForIt)
{
    QWidget *view = f.root()->view()->window();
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

// A word wider than the panel (a saved page's name with its digest) is cut at neither side of
// its centred line: it breaks inside itself, and only there; the text reads as given.
TEST_F(RootHudTest, AWordTooWideForThePanelBreaksInsideIt)
{
    const QString digest = QStringLiteral("927cdd2991ee1cc6727a260b70c60f7b");
    const struct
    {
        const char *name;
        QString message;
        QString detail;
    } cases[] = {
        {"message", QStringLiteral("Notebook: Photosynthesis basics_") + digest, QString()},
        {"details", QStringLiteral("Saved"), QStringLiteral("in /tmp/") + digest + digest},
        {"words that fit", QStringLiteral("Notebook: Photosynthesis basics"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap info{{QStringLiteral("message"), c.message}, {QStringLiteral("duration"), 2}};
        if (!c.detail.isEmpty())
            info.insert(QStringLiteral("detail"), c.detail);
        post("ShowHUD", info);
        ProgressHud *shown = f.root()->lastShownHUD();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->labelText(), c.message);
        EXPECT_EQ(shown->label()->accessibleName(), c.message);
        EXPECT_EQ(shown->detailsText(), c.detail);
        for (QLabel *label : {shown->label(), shown->detailsLabel()}) {
            if (label->isHidden())
                continue;
            // The lines as the label wraps them stay inside it.
            const QRect lines = label->fontMetrics().boundingRect(
                label->contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, label->text());
            EXPECT_LE(lines.width(), label->contentsRect().width()) << label->text().toStdString();
            EXPECT_TRUE(shown->panelRect().contains(label->geometry()));
        }
        // Words that fit are never broken.
        if (QLatin1String(c.name) == QLatin1String("words that fit")) {
            EXPECT_EQ(shown->label()->text(), c.message);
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

// A notice whose detail names an app link is an offer. Only the offer's words take the pointer:
// the rest of the notice, its panel too, lets clicks through to the view below (the library's
// first tile stands there). A click on the words follows the link once and puts the notice
// away; the notice goes on time whether it offers anything or not.
TEST_F(RootHudTest, OnlyTheWordsOfAnOfferTakeTheClick)
{
    QWidget *view = f.root()->view();
    view->resize(600, 500);
    // Stands for the tile under the notice's middle.
    auto *below = new QPushButton(QStringLiteral("Deck"), view);
    below->setGeometry(view->rect());
    below->show();
    QStringList followed;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("appCallFromUrl"), nullptr, [&followed](const Notification &n) {
            followed << n.userInfo.value(QStringLiteral("url")).toString();
        });
    const QString link = QStringLiteral("corvanelle3app://note/card-1");
    struct Case
    {
        const char *name;
        QVariantMap extra;
        bool offer;
    };
    const Case cases[] = {
        {"a detail with a link", {{QStringLiteral("detail"), QStringLiteral("Go to Review")},
                                  {QStringLiteral("detailLink"), link}}, true},
        {"a detail without one", {{QStringLiteral("detail"), QStringLiteral("Saved")}}, false},
        {"a link without a detail", {{QStringLiteral("detailLink"), link}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        followed.clear();
        QVariantMap info{{QStringLiteral("message"), QStringLiteral("3 notes added to the card deck")},
                         {QStringLiteral("duration"), 2}};
        info.insert(c.extra);
        post("ShowHUD", info);
        QPointer<ProgressHud> shown = f.root()->lastShownHUD();
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->takesInput());
        EXPECT_EQ(shown->hasDetailsAction(), c.offer);
        const QRect panel = shown->panelRect().translated(shown->pos());
        // Clicks beside the words and on the message reach the view below.
        for (const QPoint &p : {panel.topLeft() + QPoint(4, 4), shown->label()->geometry()
                                                                    .translated(shown->pos())
                                                                    .center()}) {
            EXPECT_EQ(view->window()->childAt(p), below) << p.x() << "," << p.y();
        }
        QPointer<QWidget> words = shown->detailsLink();
        EXPECT_EQ(bool(words), c.offer);
        if (!c.offer) {
            continue;
        }
        const QRect details = shown->detailsLabel()->geometry().translated(shown->pos());
        EXPECT_EQ(view->window()->childAt(details.center()), words.data());
        EXPECT_TRUE(details.contains(words->geometry()));
        EXPECT_LT(words->width(), details.width());
        EXPECT_EQ(words->accessibleName(), QStringLiteral("Go to Review"));
        QTest::mouseClick(words, Qt::LeftButton, {}, words->rect().center());
        EXPECT_EQ(followed, QStringList{link});
        EXPECT_TRUE(!shown || shown->isHiding());
        // Once going, the notice offers nothing more.
        EXPECT_FALSE(words && words->isVisible());
        EXPECT_NE(view->window()->childAt(details.center()), words.data());
    }

    // An offer goes on time too; its words go with it.
    post("ShowHUD", {{QStringLiteral("message"), QStringLiteral("1 note added")},
                     {QStringLiteral("detail"), QStringLiteral("Go to Review")},
                     {QStringLiteral("detailLink"), link},
                     {QStringLiteral("duration"), 0.05}});
    QPointer<ProgressHud> timed = f.root()->lastShownHUD();
    ASSERT_TRUE(timed);
    QPointer<QWidget> words = timed->detailsLink();
    ASSERT_TRUE(words);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timed || timed->isHiding(); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !words; }, 2000));
    EXPECT_TRUE(followed.isEmpty());
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    delete below;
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
