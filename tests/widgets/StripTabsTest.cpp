// SPDX-License-Identifier: AGPL-3.0-or-later
// Tab strip: widths that shrink to a shared minimum, piles at the visible edges, covered tabs,
// removal, the persisted minimum; tab layout; count badges; the tab view container.
#include <widgets/StripBadgeView.h>
#include <widgets/StripTab.h>
#include <widgets/StripTabBar.h>
#include <widgets/StripTabViewController.h>

#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One strip geometry and the widths it must yield. contentWidth is less than tabs times tabWidth
// because neighbouring tabs overlap by 15 pixels: three tabs of 300 give 3 * (300 - 15) = 855.
struct WidthCase
{
    // Used as the suffix of the generated test name, so it must be unique within the suite and
    // hold only letters, digits and underscores, as GoogleTest demands.
    const char *name;
    int stripWidth;
    int tabs;
    float tabWidth;
    double contentWidth;
};

class StripWidths : public testing::TestWithParam<WidthCase>
{
};

TEST_P(StripWidths, TabsShrinkToShareTheStripDownToTheMinimum)
{
    const WidthCase &c = GetParam();
    StripTabBar bar;
    bar.resize(c.stripWidth, 44);
    for (int i = 0; i < c.tabs; ++i)
        bar.addTabItemWithCompletition();
    // Adding the tabs is enough to settle the widths: nothing here shows the strip or asks it to
    // rearrange before they are read.
    EXPECT_FLOAT_EQ(bar.currentTabWidth(), c.tabWidth);
    EXPECT_DOUBLE_EQ(bar.contentSize().width(), c.contentWidth);
    for (StripTab *tab : bar.items())
        EXPECT_DOUBLE_EQ(tab->frame().width(), double(c.tabWidth));
}

// The width is the strip's share per tab, held between 130 and 320. One tab in 1000 stops at 320,
// three in 900 get 300 each, and ten in 1000 would get 100 but are raised to 130, so the content
// (10 * 115 = 1150) outgrows the strip. An empty strip still reports 320. The 130 comes from the
// shared stored minimum, so a test that changes it must put it back.
INSTANTIATE_TEST_SUITE_P(
    Strips, StripWidths,
    testing::Values(WidthCase{"empty", 1000, 0, 320, 0}, WidthCase{"oneTab", 1000, 1, 320, 305},
                    WidthCase{"threeTabsShrink", 900, 3, 300, 855},
                    WidthCase{"tenTabsHitTheMinimum", 1000, 10, 130, 1150}),
    [](const auto &info) { return std::string(info.param.name); });

// Captures the selection as it stands inside the removal callback, which may differ from what the
// strip reports once the removed tab has been deleted. It selects nothing in reply, so tests see
// the strip's own behaviour.
class RemovalRecorder : public StripTabBarDelegate
{
public:
    StripTab *selectedWhenDone = nullptr;
    int taps = 0;
    void tabBarDidChangeTabItem(StripTabBar *, StripTab *) override { ++taps; }
    void tabBarDidRemoveTabItem(StripTabBar *bar, StripTab *) override
    {
        selectedWhenDone = bar->selectedTab();
    }
};

TEST(StripTabBar, ScrolledOffTabsPileAtTheLeftEdgeAndOnlyTheFrontOneShows)
{
    StripTabBar bar;
    bar.resize(1000, 44);
    // isVisible() is false for every child of a window that isn't shown, so the visibility checks
    // below need this.
    bar.show();
    for (int i = 0; i < 10; ++i)
        bar.addTabItemWithCompletition();
    // Selecting the last tab keeps the selection out of the pile that forms at the left edge.
    bar.selectTab(bar.items().at(9));
    bar.setContentOffset(150); // the content is 1150 wide: scrolled to the end
    EXPECT_DOUBLE_EQ(bar.contentOffset(), 150);
    // Tabs 0 and 1 (unscrolled x 0 and 115) lie at the offset, one on the other.
    EXPECT_DOUBLE_EQ(bar.items().at(0)->frame().x(), 150);
    EXPECT_DOUBLE_EQ(bar.items().at(1)->frame().x(), 150);
    // Frames are in content coordinates, not relative to the visible part. Tab 2 starts at 2 * 115
    // = 230, already right of the offset 150, so it stays where it is.
    EXPECT_DOUBLE_EQ(bar.items().at(2)->frame().x(), 230);
    // The first tab lies in front of the second, which the sweep hides.
    EXPECT_TRUE(bar.items().at(0)->isVisible());
    EXPECT_FALSE(bar.items().at(1)->isVisible());
}

TEST(StripTabBar, TabsBeyondTheRightEdgePileThere)
{
    StripTabBar bar;
    bar.resize(1000, 44);
    bar.show();
    for (int i = 0; i < 10; ++i)
        bar.addTabItemWithCompletition();
    // Unscrolled, tab 9 (x 1035) would end at 1165: it sticks to the right edge.
    EXPECT_DOUBLE_EQ(bar.items().at(9)->frame().x(), 1000 - 130);
    // Tab 8 starts at 8 * 115 = 920 and would end at 1050, so it is held at 870 as well. Tab 7
    // would end at 935 and still fits.
    EXPECT_DOUBLE_EQ(bar.items().at(8)->frame().x(), 1000 - 130);
}

TEST(StripTabBar, TapOnlyReportsTheDelegateSelects)
{
    StripTabBar bar;
    bar.resize(1000, 44);
    bar.show();
    RemovalRecorder delegate;
    bar.setTabBarDelegeate(&delegate);
    StripTab *a = bar.addTabItemWithCompletition();
    StripTab *b = bar.addTabItemWithCompletition();
    bar.selectTab(a);
    // The point is in the tab's own coordinates. Two tabs in 1000 pixels are 320 wide each, so x
    // 160 is the middle, clear of the curved flanks and of the overlap with the neighbour.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(160, 30));
    // The delegate was set before the tabs were added, so a count of one also shows that neither
    // adding a tab nor calling selectTab() is reported as a tap.
    EXPECT_EQ(delegate.taps, 1);
    EXPECT_EQ(bar.selectedTab(), a);
    EXPECT_TRUE(a->isHighlighted());
    EXPECT_FALSE(b->isHighlighted());
}

struct RemovalCase
{
    const char *name;
    int selected;  // of three tabs
    int removed;
    int expected;  // index among the three original tabs; -1 none
};

class StripRemoval : public testing::TestWithParam<RemovalCase>
{
};

// The strip never picks the next tab itself: the delegate hears of the removal with the
// selection unchanged, and a removed selected tab leaves no selection once it is gone.
TEST_P(StripRemoval, RemovingATabLeavesTheChoiceToTheDelegate)
{
    const RemovalCase &c = GetParam();
    StripTabBar bar;
    bar.resize(1000, 44);
    RemovalRecorder delegate;
    bar.setTabBarDelegeate(&delegate);
    QList<StripTab *> tabs;
    for (int i = 0; i < 3; ++i)
        tabs << bar.addTabItemWithCompletition();
    bar.selectTab(tabs.at(c.selected));
    bar.removeTabItem(tabs.at(c.removed));
    // Compares against the selection made before the removal, even when that very tab is being
    // removed: the callback runs while it is still the selected one.
    EXPECT_EQ(delegate.selectedWhenDone, tabs.at(c.selected));
    for (StripTab *left : bar.items())
        EXPECT_EQ(left->isHighlighted(), left == tabs.at(c.selected));
    // No event loop runs in the test, so tabs released with deleteLater() would linger. This
    // delivers the pending deletions at once; the selection and item count below are meant for the
    // state after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The removed tab may be destroyed by now, so the pointers in the list are only compared,
    // never dereferenced. The conditional also keeps -1 from reaching at(), which requires a valid
    // index.
    EXPECT_EQ(bar.selectedTab(), c.expected < 0 ? nullptr : tabs.at(c.expected));
    EXPECT_EQ(bar.items().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Strips, StripRemoval,
    testing::Values(RemovalCase{"selectedMiddle", 1, 1, -1},
                    RemovalCase{"selectedLast", 2, 2, -1},
                    RemovalCase{"otherKeepsSelection", 0, 2, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StripTabBar, RemovingTheOnlyTabLeavesNoSelection)
{
    StripTabBar bar;
    bar.resize(500, 44);
    StripTab *only = bar.addTabItemWithCompletition();
    bar.selectTab(only);
    bar.removeTabItem(only);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar.selectedTab(), nullptr);
}

TEST(StripTabBar, ANewAppearanceReachesTheTabsAlreadyShown)
{
    // A theme change: the chosen tab takes the new page colour and both tabs the new text
    // colour (the chosen tab kept the old white page under the new light text).
    StripTabBar bar;
    bar.resize(800, 44);
    bar.addTabItemWithCompletition();
    bar.addTabItemWithCompletition();
    StripTab *chosen = bar.items().at(0);
    StripTab *other = bar.items().at(1);
    bar.selectTab(chosen);
    // All four colours differ, so a mix-up between chosen and other tab, or between page and text,
    // would fail a check.
    auto dark = std::make_shared<StripTabsAppearance>();
    dark->tabBackgroundColorHighlighted = QColor(65, 65, 65);
    dark->tabBackgroundColorEnabled = QColor(50, 50, 50);
    dark->tabLabelColorHighlighted = QColor(210, 210, 210);
    dark->tabLabelColorEnabled = QColor(200, 200, 200);
    bar.setAppearance(dark);
    EXPECT_EQ(chosen->innerBackgroundColor(), QColor(65, 65, 65));
    EXPECT_EQ(other->innerBackgroundColor(), QColor(50, 50, 50));
    EXPECT_EQ(chosen->titleLabel()->palette().color(QPalette::WindowText), QColor(210, 210, 210));
    EXPECT_EQ(other->titleLabel()->palette().color(QPalette::WindowText), QColor(200, 200, 200));
}

TEST(StripTabBar, MinimumWidthIsSharedAndStored)
{
    // The minimum is static and also written to the user defaults, so it outlives both strips. It
    // is saved here and restored at the end, because other tests count on the earlier value. The
    // EXPECT checks don't abort the test, so a failed one still reaches the restore.
    const double before = StripTabBar::tabMinWidth();
    StripTabBar a, b;
    a.resize(1000, 44);
    b.resize(1000, 44);
    for (int i = 0; i < 10; ++i) {
        a.addTabItemWithCompletition();
        b.addTabItemWithCompletition();
    }
    a.setTabMinWidth(150);
    // Ten tabs in 1000 pixels have a share of 100 each, so the minimum decides the width and the
    // change shows directly.
    EXPECT_FLOAT_EQ(a.currentTabWidth(), 150);
    EXPECT_DOUBLE_EQ(UserDefaults::standardUserDefaults()->doubleForKey("quillon_tabwidth"), 150);
    EXPECT_FLOAT_EQ(b.currentTabWidth(), 130); // until its next arrangement
    b.rearrangeTabs();
    EXPECT_FLOAT_EQ(b.currentTabWidth(), 150);
    a.setTabMinWidth(before);
}

struct TabLayoutCase
{
    const char *name;
    double width;
    int iconWidth; // 0: none
    double curvature;
    double titleX;
    double titleWidth;
    bool titleShown;
};

class TabLayout : public testing::TestWithParam<TabLayoutCase>
{
};

TEST_P(TabLayout, TitleSitsBetweenTheFlanksAndTheIcon)
{
    const TabLayoutCase &c = GetParam();
    QWidget parent;
    // Declared after its parent so that it is destroyed first and leaves the parent's child list.
    // In the other order the parent would delete an object that lives on the stack.
    StripTab tab(QRectF(0, 0, c.width, 43), &parent);
    if (c.iconWidth > 0) {
        QImage icon(c.iconWidth, 16, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::black);
        tab.setIconImage(icon);
    }
    tab.layout();
    EXPECT_DOUBLE_EQ(tab.curvature(), c.curvature);
    // Widget geometry is in whole pixels, hence the casts of the expected values.
    EXPECT_EQ(tab.titleLabel()->x(), int(c.titleX));
    EXPECT_EQ(tab.titleLabel()->width(), int(c.titleWidth));
    // The parent is never shown, so isVisible() would be false in every case. isHidden() tells
    // whether the label itself was hidden.
    EXPECT_EQ(!tab.titleLabel()->isHidden(), c.titleShown);
}

// The curvature is 30 from a width of 100 up and 20 below it. The title starts at the curvature
// and spans the width less both flanks: 320 - 60 = 260. A 16 pixel icon moves it by 24, to x 54
// and width 236. Because of the step, a tab of 99 has a wider title (59) than one of 100 (40). A
// title of 40 is still shown, while one of 19 is hidden.
INSTANTIATE_TEST_SUITE_P(
    Tabs, TabLayout,
    testing::Values(TabLayoutCase{"fullWidth", 320, 0, 30, 30, 260, true},
                    TabLayoutCase{"withIcon", 320, 16, 30, 54, 236, true},
                    TabLayoutCase{"narrowCurvesLess", 99, 0, 20, 20, 59, true},
                    TabLayoutCase{"hundredKeepsCurve", 100, 0, 30, 30, 40, true},
                    TabLayoutCase{"eighty", 80, 0, 20, 20, 40, true},
                    TabLayoutCase{"tooNarrowHidesTitle", 59, 0, 20, 20, 19, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StripTab, ClosableTabShowsItsButtonOnlyWhenSelected)
{
    QWidget parent;
    parent.resize(400, 50);
    StripTab tab(QRectF(0, 0, 320, 43), &parent);
    tab.setClosable(true);
    parent.show();
    tab.grab(); // draws once: the close button is made at the first drawing
    // ASSERT rather than EXPECT, since the lines below dereference the button.
    ASSERT_NE(tab.closeButton(), nullptr);
    tab.setHighlighted(false);
    EXPECT_TRUE(tab.closeButton()->isHidden());
    tab.setHighlighted(true);
    EXPECT_FALSE(tab.closeButton()->isHidden());
    // A 320 wide tab has 260 for its title; the visible button takes its own width plus a gap of 3
    // from that.
    EXPECT_EQ(tab.titleLabel()->width(), 260 - (tab.closeButton()->width() + 3));
}

struct BadgeCase
{
    const char *name;
    quint64 count;
    quint64 max;
    quint64 rounding;
    const char *text;
};

class NumericBadge : public testing::TestWithParam<BadgeCase>
{
};

TEST_P(NumericBadge, ShowsCappedOrRoundedCounts)
{
    const BadgeCase &c = GetParam();
    QWidget parent;
    // Made on the heap because the parent widget owns and deletes it.
    auto *badge = new StripNumericBadgeView(&parent);
    badge->setMaxCount(c.max);
    badge->setCountRoundingMultiple(c.rounding);
    // Set last, so the text is formed with both the limit and the rounding in place.
    badge->setCount(c.count);
    EXPECT_EQ(badge->text(), QString::fromUtf8(c.text));
    // An expected text with no characters also means that the badge must hide itself.
    EXPECT_EQ(badge->isHidden(), *c.text == 0);
}

// The cap applies only above the maximum: 999 of 999 stays plain, 1500 becomes "999+". A maximum
// of 0 means no cap and a rounding of 0 means none, so 1234 with rounding 100 drops to 1200
// without a plus sign.
INSTANTIATE_TEST_SUITE_P(
    Badges, NumericBadge,
    testing::Values(BadgeCase{"overTheMaximum", 1500, 999, 0, "999+"},
                    BadgeCase{"atTheMaximum", 999, 999, 0, "999"},
                    BadgeCase{"roundedDown", 1234, 0, 100, "1200"},
                    BadgeCase{"zeroIsEmpty", 0, 999, 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StripBadgeView, OneCharacterIsAtLeastThirtyWideAndEightTaller)
{
    QWidget parent;
    auto *badge = new StripBadgeView(&parent);
    badge->setText(QStringLiteral("3"));
    const QSizeF fit = badge->sizeThatFits();
    EXPECT_DOUBLE_EQ(fit.width(), 30);
    EXPECT_DOUBLE_EQ(fit.height(), std::ceil(QFontMetricsF(badge->textFont()).height()) + 8);
    badge->setText(QString());
    EXPECT_EQ(badge->sizeThatFits(), QSizeF(0, 0));
}

// ---- the container ----

class ContainerLog : public StripTabViewControllerDelegate
{
public:
    QStringList log;
    // The one controller whose selection is turned down. While it is null, every real controller
    // may be selected.
    ViewController *refuse = nullptr;
    void tabViewControllerDidAddViewController(StripTabViewController *, ViewController *c) override
    {
        log << QStringLiteral("add:") + c->objectName();
    }
    bool tabViewControllerShouldSelectViewController(StripTabViewController *,
                                                     ViewController *c) override
    {
        return c != refuse;
    }
    void tabViewControllerDidSelectViewController(StripTabViewController *,
                                                  ViewController *c) override
    {
        log << QStringLiteral("select:") + c->objectName();
    }
};

class Container : public testing::Test
{
protected:
    // Creates three named controllers but adds none, so each test decides what the container
    // holds. The container is shown so that a child's isVisible() can become true.
    void SetUp() override
    {
        tabs.setDelegate(&log);
        tabs.view()->resize(800, 500);
        tabs.view()->show();
        for (const char *name : {"a", "b", "c"}) {
            auto *vc = new ViewController;
            vc->setObjectName(QString::fromLatin1(name));
            children << vc;
        }
    }
    StripTabViewController tabs;
    ContainerLog log;
    QList<ViewController *> children;
};

TEST_F(Container, FirstChildIsSelectedBeforeItsAdditionIsReported)
{
    tabs.addViewController(children.at(0));
    tabs.addViewController(children.at(0)); // already there
    EXPECT_EQ(tabs.tabBar()->items().size(), 1);
    // The exact list also proves that the second addition was silent: it neither logged an entry
    // nor selected again.
    EXPECT_EQ(log.log, (QStringList{"select:a", "add:a"}));
    EXPECT_EQ(tabs.selectedViewController(), children.at(0));
    EXPECT_EQ(StripTabViewController::tabViewControllerOf(children.at(0)), &tabs);
}

struct ContainerRemoval
{
    const char *name;
    int selected;
    int removed;
    int expected; // -1: none
};

// Container already derives from testing::Test, so the parameter support comes from
// WithParamInterface. TestWithParam would bring in a second Test base.
class ContainerRemovalTest : public Container, public testing::WithParamInterface<ContainerRemoval>
{
};

TEST_P(ContainerRemovalTest, RemovingTheSelectedChildSelectsANeighbour)
{
    const ContainerRemoval &c = GetParam();
    for (ViewController *vc : children)
        tabs.addViewController(vc);
    // Adding the children has already selected the first one, so the case's own choice must be
    // made explicitly.
    tabs.selectViewController(children.at(c.selected));
    tabs.removeViewController(children.at(c.removed));
    EXPECT_EQ(tabs.selectedViewController(), c.expected < 0 ? nullptr : children.at(c.expected));
    EXPECT_EQ(tabs.viewControllers().size(), 2);
    // The strip and the container must agree on the selection after indices have shifted. With the
    // middle child removed, the third moves to index 1, and the tab at index 1 must be the
    // selected one.
    EXPECT_EQ(tabs.tabBar()->selectedTab(),
              tabs.tabBar()->tabItemForIndex(tabs.indexForViewController(tabs.selectedViewController())));
}

// The right neighbour is preferred; the left one is taken only when nothing lies to the right. A
// bare strip would be left without a selection here, so the choice is the container's.
INSTANTIATE_TEST_SUITE_P(Containers, ContainerRemovalTest,
                         testing::Values(ContainerRemoval{"middleSelectsRight", 1, 1, 2},
                                         ContainerRemoval{"lastSelectsLeft", 2, 2, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Container, RemovingTheOnlyChildLeavesNoSelection)
{
    tabs.addViewController(children.at(0));
    tabs.removeViewController(children.at(0));
    EXPECT_EQ(tabs.selectedViewController(), nullptr);
    EXPECT_TRUE(tabs.viewControllers().isEmpty());
}

TEST_F(Container, RefusedTapChangesNothing)
{
    for (ViewController *vc : children)
        tabs.addViewController(vc);
    log.refuse = children.at(2);
    StripTab *third = tabs.tabBar()->items().at(2);
    // Calls the container's handler for strip taps directly, so the outcome doesn't depend on
    // mouse positions.
    tabs.tabBarDidChangeTabItem(tabs.tabBar(), third);
    EXPECT_EQ(tabs.selectedViewController(), children.at(0));
    EXPECT_EQ(tabs.tabBar()->selectedTab(), tabs.tabBar()->items().at(0));
    // A tap on a permitted tab must still work after the refusal, and it must bring that child's
    // view on screen.
    tabs.tabBarDidChangeTabItem(tabs.tabBar(), tabs.tabBar()->items().at(1));
    EXPECT_EQ(tabs.selectedViewController(), children.at(1));
    EXPECT_TRUE(children.at(1)->view()->isVisible());
}

} // namespace
