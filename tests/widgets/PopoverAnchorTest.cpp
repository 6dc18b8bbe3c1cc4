// SPDX-License-Identifier: AGPL-3.0-or-later
// Anchors handed to the popover facade by commands: only a live widget of the view's window is
// pointed at; anything else (a menu action, none, another window's widget, a deleted widget)
// leaves the popover centred in the window instead of crashing in the coordinate mapping.
#include <platform/ui/PopoverWindow.h>
#include <platform/ui/ViewController.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Two windows: the one the popover belongs to (with a pane and a toolbar button outside the
// pane) and another one with a button of its own.
struct Windows
{
    QWidget window;
    QWidget *pane = nullptr;
    QPushButton *barButton = nullptr;
    QWidget otherWindow;
    QPushButton *otherButton = nullptr;
    QAction action{QStringLiteral("Contents")};

    Windows()
    {
        window.resize(800, 600);
        // The pane sits below a bar: a button of the bar is not inside the pane.
        pane = new QWidget(&window);
        pane->setGeometry(0, 60, 800, 540);
        barButton = new QPushButton(QStringLiteral("Contents"), &window);
        barButton->setGeometry(100, 10, 60, 40);
        otherWindow.resize(300, 200);
        otherButton = new QPushButton(QStringLiteral("other"), &otherWindow);
        otherButton->setGeometry(20, 20, 60, 30);
        window.show();
        otherWindow.show();
    }
};

struct AnchorCase
{
    const char *name;
    // Gives the anchor to present from (may delete what it names first).
    std::function<const QObject *(Windows &)> anchor;
    bool pointsAtAnchor;
};

class PopoverAnchor : public testing::TestWithParam<AnchorCase>
{
};

TEST_P(PopoverAnchor, OnlyALiveWidgetOfTheWindowIsPointedAt)
{
    const AnchorCase &c = GetParam();
    Windows w;
    ViewController content;
    content.setPreferredContentSize(QSize(200, 150));
    auto *popover = QlUIPopoverController::initWithContentViewControllerWyMode(&content, true);
    std::unique_ptr<QlUIPopoverController> owned(popover);
    popover->setPopoverPreferContentSize(QSize(200, 150));

    const QObject *anchor = c.anchor(w);
    popover->presentPopoverFromAnchor(anchor, w.pane, PopoverArrow::Up, false);

    ASSERT_TRUE(popover->isPopoverVisible());
    QWidget *panel = popover->popover()->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &w.window);
    const PopoverPlacement p = popover->popover()->placement();
    if (c.pointsAtAnchor) {
        EXPECT_EQ(p.arrow, PopoverArrow::Up);
        // Just below the bar button, in window coordinates.
        EXPECT_EQ(p.frame.top(), w.barButton->geometry().bottom() + 1);
    } else {
        EXPECT_EQ(p.arrow, PopoverArrow::None);
        EXPECT_EQ(p.frame.center(), w.window.rect().center());
    }
    popover->dismissPopoverAnimated(false);
}

INSTANTIATE_TEST_SUITE_P(
    Popovers, PopoverAnchor,
    testing::Values(
        AnchorCase{"buttonOutsideThePane", [](Windows &w) { return w.barButton; }, true},
        AnchorCase{"menuAction", [](Windows &w) { return &w.action; }, false},
        AnchorCase{"none", [](Windows &) -> const QObject * { return nullptr; }, false},
        AnchorCase{"otherWindowsWidget", [](Windows &w) { return w.otherButton; }, false},
        AnchorCase{"deletedWidget",
                   [](Windows &w) -> const QObject * {
                       QObject *gone = w.barButton;
                       delete w.barButton;
                       w.barButton = nullptr;
                       return gone;
                   },
                   false}),
    [](const auto &info) { return std::string(info.param.name); });

// A view that is gone: the facade falls back to the host's window.
TEST(PopoverAnchorView, ADeletedViewAnchorsToTheHostWindow)
{
    auto host = std::make_unique<QlDefaultWidgetHost>();
    QlDefaultWidgetHost *h = host.get();
    QlWidgetHost::install(std::move(host));
    Windows w;
    h->setWindow(&w.window);
    ViewController content;
    std::unique_ptr<QlUIPopoverController> popover(
        QlUIPopoverController::initWithContentViewControllerWyMode(&content, true));
    popover->setPopoverPreferContentSize(QSize(200, 150));
    auto *gone = new QWidget(&w.otherWindow);
    delete gone;

    popover->presentPopoverFromRect(QRect(10, 10, 20, 20), gone, PopoverArrow::Up, false);

    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popover()->panel()->parentWidget(), &w.window);
    EXPECT_EQ(popover->popover()->placement().arrow, PopoverArrow::None);
    popover->dismissPopoverAnimated(false);
    QlWidgetHost::install(nullptr);
}

// The rectangle helper the panes use for their own placements.
TEST(PopoverAnchorRect, MapsOnlyWidgetsOfTheSameWindow)
{
    Windows w;
    EXPECT_EQ(QlUIPopoverController::anchorRect(w.barButton, w.pane), QRect(100, -50, 60, 40));
    EXPECT_TRUE(QlUIPopoverController::anchorRect(w.otherButton, w.pane).isNull());
    EXPECT_TRUE(QlUIPopoverController::anchorRect(&w.action, w.pane).isNull());
    EXPECT_TRUE(QlUIPopoverController::anchorRect(nullptr, w.pane).isNull());
}

} // namespace
