// SPDX-License-Identifier: AGPL-3.0-or-later
// View controller lifecycle, child containment, navigation stacks and modal sheets.
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ViewController.h>

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class Recorder : public ViewController
{
public:
    using ViewController::ViewController;
    QStringList calls;

protected:
    void viewDidLoad() override { calls << QStringLiteral("load"); }
    void viewWillAppear(bool) override { calls << QStringLiteral("willAppear"); }
    void viewDidAppear(bool) override { calls << QStringLiteral("didAppear"); }
    void viewWillDisappear(bool) override { calls << QStringLiteral("willDisappear"); }
    void viewDidDisappear(bool) override { calls << QStringLiteral("didDisappear"); }
};

TEST(ViewController, LoadsOnceAndFollowsShowAndHide)
{
    Recorder vc;
    EXPECT_FALSE(vc.isViewLoaded());
    QWidget *v = vc.view();
    EXPECT_EQ(vc.view(), v);
    v->show();
    v->hide();
    EXPECT_EQ(vc.calls, (QStringList{"load", "willAppear", "didAppear", "willDisappear",
                                     "didDisappear"}));
}

// Minimising the window hides its widgets and restoring it shows them again, both
// spontaneously: a pane inside stays where it was, so it gets neither call; hidden by the
// program afterwards it still disappears, once.
TEST(ViewController, MinimisingTheWindowNeitherHidesNorShowsThePane)
{
    QWidget window;
    Recorder vc;
    QWidget *v = vc.view();
    v->setParent(&window);
    window.resize(200, 200);
    window.show();
    vc.calls.clear();
    window.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.isMinimized());
    window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(vc.calls, QStringList());
    v->hide();
    EXPECT_EQ(vc.calls, (QStringList{"willDisappear", "didDisappear"}));
    v->show();
    EXPECT_EQ(vc.calls, (QStringList{"willDisappear", "didDisappear", "willAppear", "didAppear"}));
}

// A popover that borrows a controller's view may be deleted with the view in it, shown: the
// view the controller makes next has not appeared yet, and appears (and is filled) when shown.
TEST(ViewController, AViewLostWhileShownLeavesTheNextOneToAppear)
{
    Recorder vc;
    QWidget window;
    auto *panel = new QWidget(&window);
    vc.view()->setParent(panel);
    window.show();
    ASSERT_TRUE(vc.isAppearing());
    delete panel;
    ASSERT_FALSE(vc.isViewLoaded());
    vc.calls.clear();
    QWidget other;
    vc.view()->setParent(&other);
    other.show();
    EXPECT_EQ(vc.calls, (QStringList{"load", "willAppear", "didAppear"}));
}

// A container that turns a slide back halfway begins the opposite transition before the first
// one ended (its end is never run): the controller still hears each "will" answered by its
// "did", in order, and then the new transition's pair.
TEST(ViewController, ATransitionBegunOverAnotherEndsThatOneFirst)
{
    struct Case
    {
        const char *name;
        bool shownFirst;
        QStringList calls;
    };
    const Case cases[] = {
        {"closing slide turned back", true,
         {"willDisappear", "didDisappear", "willAppear", "didAppear"}},
        {"opening slide turned back", false,
         {"willAppear", "didAppear", "willDisappear", "didDisappear"}},
    };
    for (const Case &c : cases) {
        Recorder vc;
        QWidget window;
        vc.view()->setParent(&window);
        window.show();
        if (!c.shownFirst) {
            vc.beginAppearanceTransition(false, false);
            vc.view()->hide();
            vc.endAppearanceTransition();
        }
        ASSERT_EQ(vc.isAppearing(), c.shownFirst) << c.name;
        vc.calls.clear();
        vc.beginAppearanceTransition(!c.shownFirst, true);
        vc.beginAppearanceTransition(c.shownFirst, true);
        vc.endAppearanceTransition();
        EXPECT_EQ(vc.calls, c.calls) << c.name;
        EXPECT_EQ(vc.isAppearing(), c.shownFirst) << c.name;
    }
}

TEST(ViewController, DestroyingTheControllerDestroysItsView)
{
    QPointer<QWidget> view;
    {
        ViewController vc;
        view = vc.view();
    }
    EXPECT_TRUE(view.isNull());
}

TEST(ViewController, ChildrenFindTheirNavigationController)
{
    auto *root = new Recorder;
    NavigationController nav(root);
    auto *second = new Recorder;
    second->setTitle(QStringLiteral("Second"));
    nav.view()->resize(320, 400);
    nav.pushViewController(second, false);
    EXPECT_EQ(second->navigationController(), &nav);
    EXPECT_EQ(nav.topViewController(), second);
    EXPECT_EQ(nav.navigationBar()->title(), QStringLiteral("Second"));
    // Below the root a back item appears when the top controller has no left items.
    ASSERT_EQ(nav.navigationBar()->leftButtons().size(), 1);
    nav.navigationBar()->leftButtons().first()->click();
    EXPECT_EQ(nav.topViewController(), root);
    EXPECT_EQ(nav.popViewController(false), nullptr); // the root stays
}

// The bar follows the title of the controller on top as it changes after it was shown (a
// picture viewer counts its pages there); a title changed below the top waits until that
// controller is on top again.
TEST(ViewController, TheBarFollowsTheTopControllersTitle)
{
    auto *root = new Recorder;
    root->setTitle(QStringLiteral("1 of 4"));
    NavigationController nav(root);
    nav.view()->resize(320, 400);
    NavigationBar *bar = nav.navigationBar();
    EXPECT_EQ(bar->title(), QStringLiteral("1 of 4"));
    root->setTitle(QStringLiteral("2 of 4"));
    EXPECT_EQ(bar->title(), QStringLiteral("2 of 4"));
    auto *second = new Recorder;
    second->setTitle(QStringLiteral("Grid"));
    nav.pushViewController(second, false);
    root->setTitle(QStringLiteral("3 of 4"));
    EXPECT_EQ(bar->title(), QStringLiteral("Grid"));
    second->setTitle(QStringLiteral("4 photos"));
    EXPECT_EQ(bar->title(), QStringLiteral("4 photos"));
    nav.popViewController(false);
    EXPECT_EQ(bar->title(), QStringLiteral("3 of 4"));
}

// A title longer than the room between the bar's items ends in an ellipsis within that room
// (it was centred and cut at both sides); the bar still answers the whole title.
TEST(ViewController, ALongTitleIsShortenedBetweenTheBarsItems)
{
    auto *root = new Recorder;
    const QString title = QStringLiteral("Documents of a notebook with a long title indeed");
    root->setTitle(title);
    QAction close(QStringLiteral("Close"));
    QAction import(QStringLiteral("Import from files"));
    root->navigationItem().leftBarItems = {&close};
    root->navigationItem().rightBarItems = {&import};
    NavigationController nav(root);
    nav.view()->resize(360, 400);
    nav.view()->show();
    QTest::qWait(20);
    NavigationBar *bar = nav.navigationBar();
    auto *label = bar->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(bar->title(), title);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    for (QToolButton *b : bar->leftButtons() + bar->rightButtons())
        EXPECT_FALSE(b->geometry().intersects(label->geometry())) << b->text().toStdString();
    // With room enough the whole title shows.
    nav.view()->resize(900, 400);
    QTest::qWait(20);
    EXPECT_EQ(label->text(), title);
}

struct BackTitleCase
{
    const char *name;
    const char *belowTitle;
    const char *belowBackTitle;
    const char *shown;
};

class BackButtonTitle : public testing::TestWithParam<BackTitleCase> {};

TEST_P(BackButtonTitle, NamesTheControllerBelow)
{
    const BackTitleCase &c = GetParam();
    auto *root = new Recorder;
    root->setTitle(QString::fromUtf8(c.belowTitle));
    root->navigationItem().backButtonTitle = QString::fromUtf8(c.belowBackTitle);
    NavigationController nav(root);
    nav.pushViewController(new Recorder, false);
    ASSERT_EQ(nav.navigationBar()->leftButtons().size(), 1);
    EXPECT_EQ(nav.navigationBar()->leftButtons().first()->text(), QString::fromUtf8(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    ViewController, BackButtonTitle,
    testing::Values(BackTitleCase{"ownBackTitle", "Notes", "Library", "Library"},
                    BackTitleCase{"title", "Notes", "", "Notes"},
                    BackTitleCase{"neither", "", "", "Back"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ViewController, ModalSheetCoversTheWindowUntilDismissed)
{
    QWidget window;
    window.resize(500, 400);
    ViewController presenter;
    presenter.view()->setParent(&window);
    window.show();
    Recorder sheet;
    sheet.setPreferredContentSize(QSize(200, 100));
    bool done = false;
    presenter.presentViewController(&sheet, false, [&done] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(presenter.presentedViewController(), &sheet);
    EXPECT_EQ(sheet.presentingViewController(), &presenter);
    EXPECT_EQ(sheet.view()->geometry(), QRect(150, 150, 200, 100));
    EXPECT_TRUE(sheet.calls.contains(QStringLiteral("didAppear")));
    sheet.dismissViewController(false); // a presented controller dismisses itself
    EXPECT_EQ(presenter.presentedViewController(), nullptr);
    EXPECT_TRUE(sheet.calls.contains(QStringLiteral("didDisappear")));
}

} // namespace
