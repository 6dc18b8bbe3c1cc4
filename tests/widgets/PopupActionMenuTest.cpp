// SPDX-License-Identifier: AGPL-3.0-or-later
// Popup action menu: direction choice, paging, placement, the one current menu, outside
// presses, item actions and the drawn bar.
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>
#include <widgets/PopupActionMenuItemView.h>
#include <widgets/PopupActionMenuPagenatorView.h>

#include <platform/ui/Button.h>
#include <platform/ui/ContextMenuKey.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Tests the popup action menu at three levels: its static geometry functions with plain numbers,
// menus shown over a real window and closed by presses, scrolling, shortcuts or dialogs, and menus
// walked with the keyboard. A typical test builds items, shows a menu at a fixed target and reads
// back its frame, page, picture or focus. The current menu, the record of the last dismissal and
// the outside press guard are static, so they pass from one test to the next unless put back. Item
// actions and some closes are queued, so those tests turn the event loop before they check.
constexpr quint64 Up = PopupActionMenuArrowDirectionUp;
constexpr quint64 Down = PopupActionMenuArrowDirectionDown;
constexpr quint64 Left = PopupActionMenuArrowDirectionLeft;
constexpr quint64 Right = PopupActionMenuArrowDirectionRight;

// Directions name the side the arrow is on, not the side the menu is on: Down means a menu above
// its target, Left a menu to the right of it. An asked value of 0 leaves the choice to the menu.
struct DirectionCase
{
    // Used as the suffix of the test's name, so it must be unique and made of letters and digits.
    const char *name;
    quint64 asked;
    QRectF target;
    QSizeF host;
    quint64 expected;
};

class MenuDirection : public testing::TestWithParam<DirectionCase>
{
};

TEST_P(MenuDirection, DefaultPrefersAboveThenBelowThenTheRoomierSide)
{
    const DirectionCase &c = GetParam();
    // 36 is the height of the bar and 9 the length of the arrow, so a menu above or below needs 45
    // points between the target and the inset of 10.
    EXPECT_EQ(PopupActionMenu::resolveDirection(c.asked, c.target, c.host, 36, 9,
                                                QMarginsF(10, 10, 10, 10)),
              c.expected);
}

// In the host 100 high the target spans 20 to 80: 20 - 45 is negative and 80 + 45 = 125 is past
// 90, so only the sides are left. With the target at x = 100 there are 650 points on its right
// against 100 on its left; at x = 600 there are 150 against 600. The last case would get Down if
// it did not ask, since there is plenty of room above y = 500.
INSTANTIATE_TEST_SUITE_P(
    Menus, MenuDirection,
    testing::Values(
        DirectionCase{"roomAbove", 0, QRectF(100, 200, 50, 20), QSizeF(800, 600), Down},
        // 50 - (36 + 9) = 5 is inside the top inset: the menu goes below.
        DirectionCase{"fiftyFromTheTop", 0, QRectF(100, 50, 50, 20), QSizeF(800, 600), Up},
        DirectionCase{"noRoomEitherWayMoreOnTheRight", 0, QRectF(100, 20, 50, 60),
                      QSizeF(800, 100), Left},
        DirectionCase{"noRoomEitherWayMoreOnTheLeft", 0, QRectF(600, 20, 50, 60),
                      QSizeF(800, 100), Right},
        DirectionCase{"askedDirectionKept", Up, QRectF(100, 500, 50, 20), QSizeF(800, 600), Up}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MenuWidthBudget, SideMenusAreBoundByTheRoomOnTheirOwnSide)
{
    const QRectF target(100, 20, 50, 60);
    const QSizeF host(800, 100);
    const QMarginsF insets(10, 10, 10, 10);
    // Left arrow: the menu lies right of the target, so the room right of it bounds it.
    EXPECT_EQ(PopupActionMenu::widthBudget(Left, target, host, 2, insets), 800 - (150 + 2 + 10));
    // The menu lies left of the target here, so its budget is 100 - 2 - 10 = 88, however wide the
    // rest of the host is.
    EXPECT_EQ(PopupActionMenu::widthBudget(Right, target, host, 2, insets), 100 - 2 - 10);
    // The host less its insets would leave 30 - 20 = 10, yet 40 is expected: the budget has a
    // lower bound, which can exceed the host itself.
    EXPECT_EQ(PopupActionMenu::widthBudget(Up, target, QSizeF(30, 100), 2, insets), 40);
}

// The blocks do nothing, so these items suit tests of layout and closing; tests that care what ran
// build their own.
QList<PopupActionMenuItemPtr> titled(const QStringList &titles)
{
    QList<PopupActionMenuItemPtr> items;
    for (const QString &t : titles)
        items.append(PopupActionMenuItem::itemWithTitleBlock(t, [] {}));
    return items;
}

// The host is a member, so it outlives the menus that tests keep as locals. That order matters
// because a shown menu is a child of its host, and a parent destroyed first would try to delete an
// object on the stack.
class MenuFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // The expected numbers in the tests rest on this size: with insets of 10 a menu above or
        // below its target may be 400 - 20 = 380 wide.
        host.resize(400, 300);
        host.show();
    }
    void TearDown() override
    {
        // The current menu is static, so one left open would be seen by the next test. It is
        // closed without animation because no event loop runs here to finish a fade.
        if (PopupActionMenu *current = PopupActionMenu::currentMenu())
            current->dismissAnimated(false);
    }
    QWidget host;
};

bool isPager(PopupActionMenuItemView *v, int direction)
{
    // An ordinary item view gives a null cast and so false. A false result therefore means "not a
    // pager of this direction", not "not a pager".
    auto *p = qobject_cast<PopupActionMenuPagenatorView *>(v);
    return p && p->direction() == direction;
}

TEST_F(MenuFixture, ItemsThatFitMakeOnePageWithoutPagers)
{
    PopupActionMenu menu(titled({"Copy", "Note"}));
    menu.showInView(&host, QRectF(150, 150, 60, 20), false);
    EXPECT_EQ(menu.groupedItemViews().size(), 1);
    EXPECT_EQ(menu.visibleItemViews().size(), 2);
    EXPECT_EQ(menu.page(), 0u);
}

TEST_F(MenuFixture, ItemsThatDoNotFitArePagedWithPagersAtTheEnds)
{
    QStringList titles;
    for (int i = 0; i < 12; ++i)
        titles << QStringLiteral("Entry %1").arg(i);
    PopupActionMenu menu(titled(titles));
    menu.showInView(&host, QRectF(150, 150, 60, 20), false);
    const auto pages = menu.groupedItemViews().size();
    // Three pages are the least that give a middle one, and page 1 is expected below to have a
    // pager at both ends.
    ASSERT_GE(pages, 3);
    auto visible = menu.visibleItemViews();
    EXPECT_TRUE(isPager(visible.last(), PopupActionMenuPagenatorView::Right));
    EXPECT_FALSE(isPager(visible.first(), PopupActionMenuPagenatorView::Left));

    // Tapping the right pager turns the page on the next turn and keeps the menu open.
    visible.last()->button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.page() == 1; }));
    EXPECT_TRUE(menu.isVisible());
    // The list is fetched again after every page turn, since the earlier one still names the views
    // of the old page.
    visible = menu.visibleItemViews();
    EXPECT_TRUE(isPager(visible.first(), PopupActionMenuPagenatorView::Left));
    EXPECT_TRUE(isPager(visible.last(), PopupActionMenuPagenatorView::Right));

    menu.showPage(quint64(pages - 1));
    visible = menu.visibleItemViews();
    EXPECT_TRUE(isPager(visible.first(), PopupActionMenuPagenatorView::Left));
    EXPECT_FALSE(isPager(visible.last(), PopupActionMenuPagenatorView::Right));
    // Every page fits the budget of the host less its insets.
    EXPECT_LE(menu.menuFrame().width(), 400 - 20);
}

TEST_F(MenuFixture, AnItemWiderThanTheBudgetGetsAPageOfItsOwn)
{
    // The sixty letters are wider than the 380 available. A and B would fit together, but the
    // order of the items is kept, so the pages are A, the long title, B. The groups hold items
    // only; pagers turn up in visibleItemViews().
    PopupActionMenu menu(titled({"A", QString(60, QLatin1Char('W')), "B"}));
    menu.showInView(&host, QRectF(150, 150, 60, 20), false);
    ASSERT_EQ(menu.groupedItemViews().size(), 3);
    EXPECT_EQ(menu.groupedItemViews().at(1).size(), 1);
}

TEST_F(MenuFixture, NearASideTheMenuIsPushedInAndTheArrowStaysOffTheCorners)
{
    PopupActionMenu menu(titled({"Copy", "Highlight", "Note"}));
    menu.showInView(&host, QRectF(0, 150, 4, 20), false);
    EXPECT_EQ(menu.actualArrorDirection(), Down);
    const QRectF frame = menu.menuFrame();
    EXPECT_EQ(frame.x(), 10);
    EXPECT_EQ(frame.bottom(), 150 - 2); // the margin above the target
    // The target's middle is at x = 2, which is 2 - 10 = -8 in the menu's own coordinates. The
    // arrow is held at 8 instead, clear of the rounded corner, and its y is the full height
    // because it points down.
    EXPECT_EQ(menu.arrowPoint(), QPointF(8, frame.height()));
}

TEST_F(MenuFixture, SideFallbackNeverLeavesTheHost)
{
    // Declared before the menu, so it is destroyed after it. Being 100 high, it has no room for 45
    // points above or below the target, and the right side offers 400 points against 60 on the
    // left.
    QWidget flat;
    flat.resize(500, 100);
    flat.show();
    PopupActionMenu menu(titled({"Copy", "Highlight", "Note", "Search", "Share", "Define"}));
    menu.showInView(&flat, QRectF(60, 20, 40, 60), false);
    ASSERT_EQ(menu.actualArrorDirection(), Left);
    const QRectF frame = menu.menuFrame();
    EXPECT_GE(frame.left(), 100); // right of the target
    // The budget on this side is 500 - (100 + 2 + 10) = 388, so a menu that starts 2 right of the
    // target ends at 490 at the latest.
    EXPECT_LE(frame.right(), 500 - 10);
    EXPECT_GE(frame.top(), 10);
    menu.dismissAnimated(false);
}

class DisappearRecorder : public PopupActionMenuDelegate
{
public:
    // Borrowed, not owned. The dismiss block writes to the same list, which is what lets a test
    // compare the order of the two.
    QStringList *log;
    explicit DisappearRecorder(QStringList *l) : log(l) {}
    void popupMenuDidDisappear(PopupActionMenu *) override { log->append(QStringLiteral("did")); }
};

TEST_F(MenuFixture, ShowingAnotherMenuClosesTheCurrentOneAndRecordsIt)
{
    PopupActionMenu a(titled({"A"}));
    a.setTag(7);
    PopupActionMenu b(titled({"B"}));
    b.setTag(8);
    a.showInView(&host, QRectF(150, 150, 60, 20), false);
    EXPECT_EQ(PopupActionMenu::currentMenu(), &a);
    // Milliseconds are turned into seconds with a fraction, the unit dismissingDate() is compared
    // in.
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    b.showInView(&host, QRectF(150, 150, 60, 20), false);
    // No events are run in between: the first menu is closed and out of its host by the time the
    // second call to showInView returns.
    EXPECT_FALSE(a.isVisible());
    EXPECT_EQ(a.parentWidget(), nullptr);
    EXPECT_EQ(PopupActionMenu::currentMenu(), &b);
    EXPECT_EQ(PopupActionMenu::dismissingViewTag(), 7);
    EXPECT_GE(PopupActionMenu::dismissingDate(), before);
}

TEST_F(MenuFixture, DismissingAMenuThatIsNotCurrentLeavesTheRecordAlone)
{
    // These tags differ from the 7 and 8 used in the test above, so a record left over from there
    // cannot satisfy the checks.
    PopupActionMenu a(titled({"A"}));
    a.setTag(11);
    PopupActionMenu b(titled({"B"}));
    b.setTag(12);
    a.showInView(&host, QRectF(150, 150, 60, 20), false);
    b.showInView(&host, QRectF(150, 150, 60, 20), false); // records 11
    PopupActionMenu c(titled({"C"}));
    c.dismissAnimated(false); // hidden: nothing at all
    EXPECT_EQ(PopupActionMenu::dismissingViewTag(), 11);
    b.dismissAnimated(false);
    EXPECT_EQ(PopupActionMenu::dismissingViewTag(), 12);
}

TEST_F(MenuFixture, DismissBlockRunsOnceAfterLeavingTheHostAndBeforeDidDisappear)
{
    QStringList log;
    DisappearRecorder recorder(&log);
    PopupActionMenu menu(titled({"A"}));
    menu.setDelegate(&recorder);
    // The parent is looked at while the block runs, so the log tells whether the menu had already
    // left the host by then.
    menu.setDimissBlock([&log, &menu] {
        log.append(menu.parentWidget() ? QStringLiteral("blockInHost") : QStringLiteral("block"));
    });
    menu.showInView(&host, QRectF(150, 150, 60, 20), false);
    menu.dismissAnimated(true);
    EXPECT_FALSE(menu.isVisible()); // already during the fade
    menu.dismissAnimated(true);     // ignored
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 2; }));
    // The comparison fixes the order as well as the content: the block comes first, the delegate
    // second, and the second dismiss call has added nothing before them.
    EXPECT_EQ(log, (QStringList{"block", "did"}));
}

TEST_F(MenuFixture, OutsidePressClosesUnlessLocked)
{
    auto *elsewhere = new QWidget(&host);
    // The bottom left corner is clear of the menu, which stands above a target at y = 150, so a
    // click here is a press outside it.
    elsewhere->setGeometry(0, 260, 40, 40);
    elsewhere->show();
    PopupActionMenu menu(titled({"A", "B"}));
    menu.setLockDate(QDateTime::currentDateTimeUtc().addSecs(100));
    menu.showInView(&host, QRectF(150, 150, 60, 20), false);
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_TRUE(menu.isVisible());
    // The date is changed while the menu is open and counts from the next press on, so it is read
    // at the press and not when the menu is shown.
    menu.setLockDate(QDateTime::currentDateTimeUtc().addSecs(-1));
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(PopupActionMenu::currentMenu(), nullptr);
}

TEST_F(MenuFixture, ShellGuardKeepsTheMenuOpenOnAnOutsidePress)
{
    auto *elsewhere = new QWidget(&host);
    elsewhere->setGeometry(0, 260, 40, 40);
    elsewhere->show();
    PopupActionMenu menu(titled({"A"}));
    menu.showInView(&host, QRectF(150, 150, 60, 20), false);
    // The guard answers whether a press may close the menu: false for this widget keeps it open,
    // true for any other lets it close.
    PopupActionMenu::setOutsidePressGuard([elsewhere](QWidget *pressed) { return pressed != elsewhere; });
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_TRUE(menu.isVisible());
    // The guard is static and captures a widget of this test, so it has to be cleared here or
    // later tests would call it with a dangling pointer.
    PopupActionMenu::setOutsidePressGuard({});
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(MenuFixture, StartingToScrollClosesTheMenuAtOnce)
{
    PopupActionMenu menu(titled({"A"}));
    menu.showInView(&host, QRectF(150, 150, 60, 20), false);
    // One notch downwards with the phase ScrollBegin. Sending it through the application lets
    // filters installed there see it before the host does.
    QWheelEvent wheel(QPointF(10, 10), host.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::ScrollBegin, false);
    QApplication::sendEvent(&host, &wheel);
    // Checked straight after sendEvent with no turn of the event loop, so the close has to happen
    // within the event itself.
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(menu.parentWidget(), nullptr); // not animated
}

// Takes Ctrl+4 passed up to it, as the board takes its chords.
class ChordTaker : public QObject
{
public:
    ChordTaker(QWidget *window, std::function<void()> command) : m_command(std::move(command))
    {
        // The filter sits on the window rather than on the focused field, so it meets a key only
        // after the widgets below have left it unaccepted.
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_4 || !(key->modifiers() & Qt::ControlModifier))
            return false;
        m_command();
        // Taking the key ends its way up. Other keys return false above and go on as if the filter
        // were not there.
        return true;
    }

private:
    std::function<void()> m_command;
};

TEST_F(MenuFixture, AShortcutRunningElsewhereClosesTheMenuAfterItsCommand)
{
    // Ctrl+3 showed the outline over the map and the map's menu stayed drawn over the outline's
    // rows. A shortcut closes the menu once its command has run (on what the menu was about);
    // keys that are no shortcut are left to what they are typed into.
    host.activateWindow();
    // Focus and window shortcuts work only in an active window, and activation may arrive some
    // turns after it is asked for.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    auto *field = new QLineEdit(&host);
    field->setFocus();
    QAction outline(&host);
    outline.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_3));
    host.addAction(&outline);
    bool shownDuringCommand = false;
    // Notes whether the menu was still current at the moment the command ran, which is how the
    // test tells a close after the command from one before it.
    QObject::connect(&outline, &QAction::triggered, &host, [&] {
        shownDuringCommand = PopupActionMenu::currentMenu() != nullptr;
    });
    ChordTaker board(&host, [&] { shownDuringCommand = PopupActionMenu::currentMenu() != nullptr; });
    const struct
    {
        const char *how;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    } cases[] = {
        {"a letter typed", Qt::Key_A, Qt::NoModifier, false},
        {"a capital typed", Qt::Key_A, Qt::ShiftModifier, false},
        {"the window's shortcut", Qt::Key_3, Qt::ControlModifier, true},
        // Handled by the window's own keys, as the board's chords are, not by a shortcut.
        {"a chord of the window", Qt::Key_4, Qt::ControlModifier, true},
    };
    for (const auto &c : cases) {
        PopupActionMenu menu(titled({"A"}));
        menu.showInView(&host, QRectF(150, 150, 60, 20), false);
        shownDuringCommand = false;
        QTest::keyClick(field, c.key, c.modifiers);
        // The close is queued behind the command, so the menu goes only once events are run.
        QApplication::processEvents();
        EXPECT_EQ(menu.isVisible(), !c.closes) << c.how;
        // One flag serves both checks. A key that closes the menu must run its command while the
        // menu is still there; a typed letter runs no command, so the flag stays false.
        EXPECT_EQ(shownDuringCommand, c.closes) << c.how;
        // A typed letter leaves the menu open. It is closed here so that the next case starts with
        // no current menu.
        if (menu.isVisible())
            menu.dismissAnimated(false);
    }
}

// Counts the calls queued to an object.
class QueuedCalls : public QObject
{
public:
    explicit QueuedCalls(QObject *target) { target->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A queued call arrives at its target as a MetaCall event. It is counted on delivery, so
        // events must be run before the count is read, and false lets the call itself go ahead.
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

TEST_F(MenuFixture, AChordPassedUpThroughNestedWidgetsQueuesOneClose)
{
    // The key reaches the application's filter once for every widget it passes on its way up
    // to the window that takes it; each pass queued a close of its own.
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    auto *outer = new QWidget(&host);
    // The key passes four widgets on its way: the field, inner, outer and the host. One close is
    // expected all the same.
    auto *inner = new QWidget(outer);
    auto *field = new QLineEdit(inner);
    outer->show();
    field->setFocus();
    int commands = 0;
    ChordTaker board(&host, [&] { ++commands; });
    // The second round uses a new menu and shows that holding closes down to one does not keep a
    // later menu from being closed.
    for (int round = 0; round < 2; ++round) {
        PopupActionMenu menu(titled({"A"}));
        menu.showInView(&host, QRectF(150, 150, 60, 20), false);
        // Installed after the menu is shown, so calls delivered while it opens are not counted.
        QueuedCalls calls(&menu);
        QTest::keyClick(field, Qt::Key_4, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(commands, round + 1);
        EXPECT_FALSE(menu.isVisible()) << round;
        EXPECT_EQ(calls.count, 1) << round;
    }
}

TEST_F(MenuFixture, AQuestionOverTheWindowClosesTheMenuAndAPlainWindowDoesNot)
{
    PopupActionMenu menu(titled({"A"}));
    menu.showInView(&host, QRectF(150, 150, 60, 20), false);
    // A window without a parent that blocks nothing. Merely showing it must leave the menu alone.
    QWidget beside;
    beside.resize(100, 100);
    beside.show();
    QApplication::processEvents();
    EXPECT_TRUE(menu.isVisible());

    QDialog question(&host);
    question.open(); // window-modal, as the reader's questions are
    // The close may come a few turns after the dialog opens, so it is waited for, up to two
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, 2000))
        << "the menu stays beside the question";
    EXPECT_EQ(menu.parentWidget(), nullptr);
    EXPECT_EQ(PopupActionMenu::currentMenu(), nullptr);
    question.reject();
}

TEST_F(MenuFixture, ItemActionsRunOnTheNextTurnAfterTheMenuCloses)
{
    QObject target;
    PopupActionMenuItemView *sender = nullptr;
    // Starts as true so that the false checked below can come only from the action having run.
    bool visibleWhenRun = true;
    // The action needs the menu, but the menu is built from the item. The pointer bridges that and
    // is set before any click can run the action.
    PopupActionMenu *menuPtr = nullptr;
    auto item = PopupActionMenuItem::itemWithTitleTargetAction(
        QStringLiteral("Act"), &target, [&](PopupActionMenuItemView *s) {
            sender = s;
            visibleWhenRun = menuPtr->isVisible();
        });
    item->setUserInfo(QStringLiteral("link-1"));
    bool blockRan = false;
    auto blockItem = PopupActionMenuItem::itemWithTitleBlock(QStringLiteral("Block"),
                                                             [&blockRan] { blockRan = true; });
    PopupActionMenu menu({item, blockItem});
    menuPtr = &menu;
    menu.showInView(&host, QRectF(150, 150, 60, 20), false);
    menu.itemViews().first()->button()->click();
    EXPECT_EQ(sender, nullptr); // not yet
    EXPECT_FALSE(menu.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender != nullptr; }));
    EXPECT_FALSE(visibleWhenRun);
    // The action gets the view that was clicked, and through its item the data attached to it,
    // even though the menu has already closed.
    EXPECT_EQ(sender->item()->userInfo().toString(), QStringLiteral("link-1"));

    // The same menu is shown a second time after it was closed, so dismissing one does not use it
    // up.
    menu.showInView(&host, QRectF(150, 150, 60, 20), false);
    menu.itemViews().last()->button()->click();
    EXPECT_FALSE(blockRan);
    EXPECT_TRUE(QTest::qWaitFor([&] { return blockRan; }));
}

TEST_F(MenuFixture, AnItemWithADeadTargetOnlyClosesTheMenu)
{
    int runs = 0;
    auto *target = new QObject;
    auto item = PopupActionMenuItem::itemWithTitleTargetAction(
        QStringLiteral("Act"), target, [&runs](PopupActionMenuItemView *) { ++runs; });
    // The target dies after the item is made but before the click, so the item has to notice this
    // when it is performed.
    delete target;
    PopupActionMenu menu({item});
    menu.showInView(&host, QRectF(150, 150, 60, 20), false);
    menu.itemViews().first()->button()->click();
    EXPECT_FALSE(menu.isVisible());
    // A wrongly queued action would run in this turn. Without it, a count of 0 would prove
    // nothing, since actions never run within the click.
    QTest::qWait(0);
    EXPECT_EQ(runs, 0);
}

TEST_F(MenuFixture, UpMenuPictureHasTheArrowOnTopAndClearGapsBetweenItems)
{
    PopupActionMenu menu(titled({"Copy", "Note"}));
    menu.setArrowDirection(Up);
    menu.showInView(&host, QRectF(150, 100, 60, 20), false);
    const QImage image = menu.popupMenuImageWithHighlighted(false);
    const double scale = image.devicePixelRatio();
    EXPECT_EQ(qRound(image.height() / scale), 36 + 9);
    const QRectF first = menu.itemViews().first()->geometry();
    // The one-point gap at the first item's right edge is fully transparent in the bar.
    const int gapX = int((first.right() - 1) * scale); // QRectF right = x + width
    // With the arrow on top the bar spans y = 9 to 45, so 30 lies well inside it. The second
    // sample, three points further left, shows that the bar is painted there.
    EXPECT_EQ(qAlpha(image.pixel(gapX, int(30 * scale))), 0);
    EXPECT_GT(qAlpha(image.pixel(gapX - int(3 * scale), int(30 * scale))), 0);
}

// A menu over a page hides the page: the bar and its arrow come out the same whatever lies
// beneath, the gaps between items included, and the gaps still read as lines in the bar.
TEST(MenuBackdrop, NothingBeneathShowsThroughTheBarOrItsGaps)
{
    struct Page : QWidget
    {
        // Changed between two grabs of the same menu, so the page beneath is the one thing that
        // differs between the pictures.
        QColor ink = Qt::black;
        void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), ink); }
    } page;
    page.resize(400, 300);
    page.show();
    for (quint64 direction : {Up, Down, Left, Right}) {
        SCOPED_TRACE(direction);
        PopupActionMenu menu(titled({"Copy", "Note", "Research"}));
        menu.setArrowDirection(direction);
        menu.showInView(&page, QRectF(150, 130, 60, 20), false);
        // Set on each pass, because the pass before leaves the page red.
        page.ink = Qt::black;
        const QImage onBlack = page.grab().toImage();
        page.ink = Qt::red;
        const QImage onRed = page.grab().toImage();
        const double scale = onBlack.devicePixelRatio();
        const QPoint origin = menu.pos();
        // Inside the outline, clear of its anti-aliased edge.
        QPainterPathStroker edge;
        // The stroke is centred on the outline, so taking it away removes 1.5 points on the inner
        // side, where smoothed edge pixels do blend with the page.
        edge.setWidth(3);
        const QPainterPath inside = menu.backdropPath().subtracted(
            edge.createStroke(menu.backdropPath()));
        int seen = 0;
        for (int y = 0; y < menu.height(); ++y)
            for (int x = 0; x < menu.width(); ++x) {
                // The middle of the pixel is tested, not its corner.
                if (!inside.contains(QPointF(x + 0.5, y + 0.5)))
                    continue;
                ++seen;
                const QPoint at = (QPointF(origin + QPoint(x, y)) * scale).toPoint();
                ASSERT_EQ(onBlack.pixel(at), onRed.pixel(at)) << "at " << x << "," << y;
            }
        // Guards against an empty or tiny outline, with which the loop would pass after comparing
        // next to nothing. At least twenty full rows' worth of points must have been compared.
        EXPECT_GT(seen, menu.width() * 20);
        // The gap at the first item's right edge against the bar just left of it.
        const QRect first = menu.visibleItemViews().first()->geometry();
        const int midY = int(menu.backdropPath().boundingRect().center().y());
        // QRect::right() is x + width - 1 and so already names the last column, the gap. The
        // picture test above works with a QRectF, whose right is x + width, and takes one off
        // itself.
        const QPoint gap = (QPointF(origin + QPoint(first.right(), midY)) * scale).toPoint();
        const QPoint bar = (QPointF(origin + QPoint(first.right() - 3, midY)) * scale).toPoint();
        // The gap has to be at least 61 grey levels out of 255 lighter than the bar, so that it
        // reads as a line and not just as a different pixel.
        EXPECT_GT(qGray(onBlack.pixel(gap)), qGray(onBlack.pixel(bar)) + 60);
    }
}

TEST_F(MenuFixture, OneItemUpMenuHasItsArrowTipOnTheTopEdge)
{
    PopupActionMenu menu(titled({"Copy"}));
    menu.setArrowDirection(Up);
    menu.showInView(&host, QRectF(150, 100, 60, 20), false);
    const QImage image = menu.popupMenuImageWithHighlighted(true);
    const double scale = image.devicePixelRatio();
    const QPointF tip = menu.arrowPoint();
    EXPECT_EQ(tip.y(), 0);
    // The target ends at 100 + 20 = 120, and the margin of 2 lies between it and the arrow.
    EXPECT_EQ(menu.menuFrame().top(), 120 + 2);
    EXPECT_GT(qAlpha(image.pixel(int(tip.x() * scale), int(2 * scale))), 0);
    EXPECT_EQ(qAlpha(image.pixel(int(1 * scale), int(2 * scale))), 0); // beside the arrow
}

TEST_F(MenuFixture, ItemWidthIsTheButtonsFittingWidthPlusTwenty)
{
    PopupActionMenu menu(titled({"Copy"}));
    PopupActionMenuItemView *view = menu.itemViews().first();
    const double fit = view->button()->fittingSize().width();
    EXPECT_EQ(view->sizeThatFits().width(), fit + 20);
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::black);
    auto both = PopupActionMenuItem::itemWithTitleImageBlock(QStringLiteral("Copy"), icon, [] {});
    // The item is swapped on a view that already exists, so the insets checked next show that the
    // button is arranged anew for a title with an image. With both present, the title moves 6 to
    // the right and the image 3 to the left.
    view->setItem(both);
    EXPECT_EQ(view->button()->titleEdgeInsets(), QMarginsF(6, 0, 0, 0));
    EXPECT_EQ(view->button()->imageEdgeInsets(), QMarginsF(-3, 0, 0, 0));
}

// The symbols the menus put beside their items are all drawn: one that no installed font holds
// comes out as what a character nothing covers draws (a blank or a placeholder box).
TEST(MenuSymbols, EverySymbolIsHeldByAFont)
{
    QImage placeholder(QSize(30, 30), QImage::Format_ARGB32_Premultiplied);
    placeholder.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&placeholder);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(20);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, 30, 30), Qt::AlignCenter, QString(QChar(0x0378)));
    }
    // A name the table does not know gets a dot: the menus' own names must not.
    const QImage dot = PopupActionMenuItem::symbolImage(QStringLiteral("no such symbol"), Qt::black, 1)
                           .convertToFormat(QImage::Format_ARGB32);
    for (const char *name : {"drag", "comment", "sketch", "audio", "speech", "dictionary", "share",
                             "editcard", "color", "tag", "mindmap", "cut", "copy", "paste",
                             "indent_left", "indent_right", "reviewmenu", "reviewadd", "trash",
                             "plus"}) {
        const QImage image = PopupActionMenuItem::symbolImage(QLatin1String(name), Qt::black, 1)
                                 .convertToFormat(QImage::Format_ARGB32);
        // Both sides are brought to one format first: images of different formats compare as
        // unequal, and the check would then pass whatever was drawn.
        EXPECT_TRUE(image != placeholder.convertToFormat(QImage::Format_ARGB32))
            << name << " draws the placeholder of a missing symbol";
        EXPECT_TRUE(image != dot) << name << " is not a symbol of the table";
    }
}

} // namespace

// A keyboard user reaches the entries of a menu asked for by keys; a menu opened by a click
// leaves every key to the control it stands over.
class MenuField final : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    // While this is empty the field takes the event and shows nothing.
    std::function<void()> onMenu;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (onMenu)
            onMenu();
        // Accepted in either case, so the request does not travel on to the host, and the line
        // edit's own menu is replaced.
        event->accept();
    }
};

class MenuKeys : public MenuFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because the fields need a host that has its size and is shown.
        MenuFixture::SetUp();
        // Both of these run before every test of the fixture, so they have to bear being called
        // repeatedly.
        PopupActionMenu::watchKeyboardOpenings();
        ContextMenuKey::install();
        field = new MenuField(&host);
        field->setGeometry(10, 260, 200, 24);
        // Created after the first field, so it follows it in the tab order; a test relies on Tab
        // leading here.
        other = new QLineEdit(&host);
        other->setGeometry(220, 260, 100, 24);
        field->show();
        other->show();
        host.activateWindow();
        // A fatal failure in SetUp keeps the test body from running, so no test sends keys without
        // the focus it counts on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    }
    QList<PopupActionMenuItemPtr> loggedItems(const QStringList &titles)
    {
        QList<PopupActionMenuItemPtr> items;
        // Each block copies its title but reaches the log through the fixture, which is still
        // there when the queued action runs.
        for (const QString &t : titles)
            items.append(PopupActionMenuItem::itemWithTitleBlock(t, [this, t] { ran << t; }));
        return items;
    }
    // The field opens `menu` over itself when asked for its context menu.
    void opens(PopupActionMenu &menu)
    {
        // The menu is captured by reference, so the field must not be asked for its menu once that
        // menu is gone. Each test, or each pass of its loop, sets the handler anew.
        field->onMenu = [this, &menu] { menu.showInView(&host, QRectF(150, 150, 60, 20), false); };
    }
    void askByKeys() // the Menu key's event, as the window sends it
    {
        const QPoint at = field->rect().center();
        // The reason Keyboard is what sets this apart from the right click in the test below,
        // which sends the same kind of event at the same place.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, field->mapToGlobal(at));
        QApplication::sendEvent(field, &event);
    }
    QString keyed(const PopupActionMenu &menu) const
    {
        PopupActionMenuItemView *v = menu.keyedItemView();
        // An empty string stands for a menu that does not have the keys, so the tests can check
        // both states with one comparison.
        return v ? v->item()->title() : QString();
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Goes to whichever widget has the focus, as a real key press would, so it follows the
        // keys into the menu and back out. Some widget must have the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), mods);
    }
    MenuField *field = nullptr;
    QLineEdit *other = nullptr;
    QStringList ran;
};

TEST_F(MenuKeys, OnlyAMenuAskedForByKeysTakesThem)
{
    enum class Way { MenuKey, ShiftF10, RightClick, Shown };
    struct Case { const char *what; Way way; bool takes; };
    const Case cases[] = {
        {"the Menu key", Way::MenuKey, true},
        {"Shift+F10", Way::ShiftF10, true},
        {"a right click", Way::RightClick, false},
        {"shown by a click's handler", Way::Shown, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ran.clear();
        field->setFocus();
        PopupActionMenu menu(loggedItems({"Edit", "Review"}));
        opens(menu);
        switch (c.way) {
        case Way::MenuKey:
            askByKeys();
            break;
        case Way::ShiftF10:
            // Pressed as a real key, where the Menu key is stood for by its event, so this case
            // also covers turning the key into a request for the menu.
            key(Qt::Key_F10, Qt::ShiftModifier);
            break;
        case Way::RightClick: {
            const QPoint at = field->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
            QApplication::sendEvent(field, &event);
            break;
        }
        case Way::Shown:
            menu.showInView(&host, QRectF(150, 150, 60, 20), false);
            break;
        }
        ASSERT_TRUE(menu.isVisible());
        // The next turn too: what the keys asked for is over once they are answered.
        QCoreApplication::processEvents();
        // This state is static. If it stayed set, a menu opened later by a click would take the
        // keys as well.
        EXPECT_FALSE(PopupActionMenu::openingByKeys());
        if (c.takes) {
            EXPECT_EQ(keyed(menu), QStringLiteral("Edit"));
            ASSERT_TRUE(menu.keyedItemView());
            EXPECT_TRUE(menu.keyedItemView()->button()->hasFocus());
            EXPECT_TRUE(menu.keyedItemView()->button()->isDown()); // the keys' place shows
            key(Qt::Key_Escape);
            EXPECT_FALSE(menu.isVisible());
            EXPECT_TRUE(field->hasFocus()); // back where they came from
        } else {
            // Every key stays the field's and the window's: the cursor moves, Tab moves on.
            EXPECT_EQ(keyed(menu), QString());
            field->setText(QStringLiteral("ab"));
            key(Qt::Key_Left);
            // Setting the text leaves the cursor at its end, position 2, so position 1 shows that
            // the key reached the field.
            EXPECT_EQ(field->cursorPosition(), 1);
            key(Qt::Key_Tab);
            EXPECT_TRUE(other->hasFocus());
            key(Qt::Key_Return);
            EXPECT_TRUE(menu.isVisible());
            EXPECT_EQ(keyed(menu), QString());
            menu.dismissAnimated(false);
            // The keys were never in this menu, so closing it must not send the focus back to the
            // first field.
            EXPECT_TRUE(other->hasFocus());
        }
        // Time for a wrongly queued action to run, so that the empty log means something.
        QTest::qWait(20);
        EXPECT_TRUE(ran.isEmpty());
    }
}

TEST_F(MenuKeys, TheKeysMoveOverTheEntriesThatCanActAndReturnPerformsOne)
{
    auto items = loggedItems({"Edit", "Color", "Review", "Delete"});
    // Set before the menu is built, so the entry is disabled from the first time it is shown.
    items[1]->setEnabled(false);
    PopupActionMenu menu(items);
    opens(menu);
    askByKeys();

    struct Step { int key; Qt::KeyboardModifiers mods; const char *on; };
    // Each step starts where the one before ended, so the order counts. The walk begins on Edit,
    // the first entry, and ends on Review, which is the one Return then performs.
    const Step steps[] = {
        {Qt::Key_Right, Qt::NoModifier, "Review"}, // the greyed entry is passed over
        {Qt::Key_Tab, Qt::NoModifier, "Delete"},
        {Qt::Key_Right, Qt::NoModifier, "Edit"},   // round from the end
        {Qt::Key_Left, Qt::NoModifier, "Delete"},
        {Qt::Key_Tab, Qt::ShiftModifier, "Review"},
        {Qt::Key_Home, Qt::NoModifier, "Edit"},
        {Qt::Key_End, Qt::NoModifier, "Delete"},
        {Qt::Key_Left, Qt::NoModifier, "Review"},
    };
    for (const Step &s : steps) {
        key(s.key, s.mods);
        EXPECT_EQ(keyed(menu), QString::fromLatin1(s.on)) << "after key " << s.key;
        ASSERT_TRUE(menu.keyedItemView());
        EXPECT_TRUE(menu.keyedItemView()->button()->isDown());
        EXPECT_TRUE(menu.keyedItemView()->button()->hasFocus());
    }
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(ran.isEmpty());

    key(Qt::Key_Return);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(field->hasFocus()); // the keys go back where they came from
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("Review")});

    // Space performs too, and only once: the field has the Space after the menu closed.
    ran.clear();
    // The menu starts on its first entry again and not on Review where it was left, which is why
    // Space performs Edit.
    askByKeys();
    key(Qt::Key_Space);
    EXPECT_FALSE(menu.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.isEmpty(); }));
    // The first run has already been seen; this wait gives a second one the chance to show up in
    // the log.
    QTest::qWait(50);
    EXPECT_EQ(ran, QStringList{QStringLiteral("Edit")});

    // Closed from outside (the window's own Escape) with the keys in it: they come back too.
    askByKeys();
    // Makes sure the focus has really moved into the menu, or the check that it comes back would
    // pass by itself.
    ASSERT_FALSE(field->hasFocus());
    menu.dismissAnimated(false);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(menu.keyedItemView(), nullptr);
}

TEST_F(MenuKeys, AMenuAnEntryPerformedByKeysOpensTakesTheKeysToo)
{
    // Declared before the first menu, whose block refers to it, and so destroyed after it.
    PopupActionMenu second(loggedItems({"Clone", "Reference"}));
    PopupActionMenu first({PopupActionMenuItem::itemWithTitleBlock(QStringLiteral("Copy"), [&] {
        second.showInView(&host, QRectF(150, 150, 60, 20), false);
    })});
    opens(first);
    askByKeys();
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isVisible(); }));
    // The block opens the second menu with a plain showInView, so the keys are handed on because
    // the entry was performed by a key.
    EXPECT_EQ(keyed(second), QStringLiteral("Clone"));
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("Reference")});
    // The focus goes back to the field that had it before the first menu opened, not to anything
    // in that menu.
    EXPECT_TRUE(field->hasFocus());

    // Clicked, the same entry opens the second menu without the keys.
    ran.clear();
    first.showInView(&host, QRectF(150, 150, 60, 20), false);
    first.visibleItemViews().first()->button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isVisible(); }));
    EXPECT_EQ(keyed(second), QString());
}

TEST_F(MenuKeys, TheKeysTurnThePagesOfAMenuTooLongForItsRoom)
{
    QStringList titles;
    for (int i = 0; i < 12; ++i)
        titles << QStringLiteral("Entry %1").arg(i);
    PopupActionMenu menu(loggedItems(titles));
    opens(menu);
    askByKeys();
    // Read once and kept, so entries of other pages can be named while the menu moves between
    // pages.
    const auto pages = menu.groupedItemViews();
    ASSERT_GE(pages.size(), 2);
    const QString lastOfFirst = pages.first().last()->item()->title();
    const QString firstOfSecond = pages.at(1).first()->item()->title();

    EXPECT_EQ(keyed(menu), titles.first());
    // A page of n entries takes n - 1 presses from its first entry to its last, hence the start at
    // 1.
    for (int i = 1; i < pages.first().size(); ++i)
        key(Qt::Key_Right);
    EXPECT_EQ(keyed(menu), lastOfFirst);
    key(Qt::Key_Right);
    // One more press turns the page and lands on its first entry: the pager between them is not a
    // stop of its own.
    EXPECT_EQ(menu.page(), 1u);
    EXPECT_EQ(keyed(menu), firstOfSecond);
    key(Qt::Key_Left);
    EXPECT_EQ(menu.page(), 0u);
    EXPECT_EQ(keyed(menu), lastOfFirst);
    // Back from the first entry of the first page: the last page's last entry.
    for (int i = 1; i < pages.first().size(); ++i)
        key(Qt::Key_Left);
    // The loop ends on the very first entry, so this press goes round the start to the last page.
    key(Qt::Key_Left);
    EXPECT_EQ(menu.page(), quint64(pages.size() - 1));
    EXPECT_EQ(keyed(menu), titles.last());
}
