// SPDX-License-Identifier: AGPL-3.0-or-later
// Popover placement around an anchor, and closing on outside presses with passthrough views.
#include <platform/ui/OutsideClickFilter.h>
#include <platform/ui/PopoverWindow.h>
#include <platform/ui/ViewController.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct PlaceCase
{
    const char *name;
    QRect anchor;
    QSize content;
    PopoverArrows permitted;
    PopoverArrow arrow;
    QRect frame;
    int arrowOffset;
};

class PopoverPlacement_ : public testing::TestWithParam<PlaceCase>
{
};

TEST_P(PopoverPlacement_, ArrowAndFrameFollowTheRoom)
{
    const PlaceCase &c = GetParam();
    const PopoverPlacement p = PopoverWindow::place(c.anchor, c.content, QSize(800, 600), c.permitted);
    EXPECT_EQ(p.arrow, c.arrow);
    EXPECT_EQ(p.frame, c.frame);
    EXPECT_EQ(p.arrowOffset, c.arrowOffset);
}

// Window 800 × 600, margin 6, arrow 13 deep; arrow tips stay 22 points from the corners.
INSTANTIATE_TEST_SUITE_P(
    Popovers, PopoverPlacement_,
    testing::Values(
        PlaceCase{"belowWhenItFits", QRect(380, 100, 40, 20), QSize(300, 200), PopoverArrow::Any,
                  PopoverArrow::Up, QRect(250, 120, 300, 213), 150},
        PlaceCase{"aboveWhenBelowIsShort", QRect(380, 500, 40, 20), QSize(300, 200),
                  PopoverArrow::Any, PopoverArrow::Down, QRect(250, 287, 300, 213), 150},
        PlaceCase{"onlyRightOfTheAnchor", QRect(100, 300, 20, 20), QSize(300, 200),
                  PopoverArrow::Left, PopoverArrow::Left, QRect(120, 210, 313, 200), 100},
        PlaceCase{"pushedInFromTheEdgeArrowClamped", QRect(780, 100, 10, 10), QSize(300, 200),
                  PopoverArrow::Up, PopoverArrow::Up, QRect(494, 110, 300, 213), 278},
        PlaceCase{"shrunkToTheLargerRoom", QRect(390, 100, 20, 20), QSize(300, 700),
                  PopoverArrows(PopoverArrow::Up) | PopoverArrow::Down, PopoverArrow::Up,
                  QRect(250, 120, 300, 474), 150}),
    [](const auto &info) { return std::string(info.param.name); });

class RecordingDelegate : public PopoverWindowDelegate
{
public:
    bool allow = true;
    int asked = 0, presented = 0, dismissed = 0;
    bool popoverShouldDismiss(PopoverWindow *) override
    {
        ++asked;
        return allow;
    }
    void popoverDidPresent(PopoverWindow *) override { ++presented; }
    void popoverDidDismiss(PopoverWindow *) override { ++dismissed; }
};

class PopoverDismissal : public testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(600, 400);
        passthrough = new QPushButton(QStringLiteral("pass"), &window);
        passthrough->setGeometry(10, 350, 80, 30);
        other = new QPushButton(QStringLiteral("other"), &window);
        other->setGeometry(500, 350, 80, 30);
        window.show();
        content.setPreferredContentSize(QSize(200, 120));
        popover.setDelegate(&delegate);
        popover.setPassthroughViews({passthrough});
        popover.presentFromRect(QRect(280, 20, 40, 20), &window, PopoverArrow::Any, false);
    }

    QWidget window;
    QPushButton *passthrough = nullptr;
    QPushButton *other = nullptr;
    ViewController content;
    PopoverWindow popover{&content};
    RecordingDelegate delegate;
};

TEST_F(PopoverDismissal, PresentingReportsAndShowsContent)
{
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(delegate.presented, 1);
    ASSERT_NE(popover.panel(), nullptr);
    EXPECT_EQ(content.view()->parentWidget(), popover.panel());
}

TEST_F(PopoverDismissal, PressOnPassthroughOrInsideKeepsItOpen)
{
    QTest::mouseClick(passthrough, Qt::LeftButton);
    QTest::mouseClick(content.view(), Qt::LeftButton);
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(delegate.asked, 0);
}

TEST_F(PopoverDismissal, OutsidePressAsksThenClosesAndSwallowsThePress)
{
    int clicks = 0;
    QObject::connect(other, &QPushButton::clicked, [&clicks] { ++clicks; });
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(delegate.asked, 1);
    // The fade-out ends before the dismissal is reported.
    EXPECT_TRUE(QTest::qWaitFor([this] { return delegate.dismissed == 1; }));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(content.view()->parentWidget(), nullptr); // content handed back
}

TEST_F(PopoverDismissal, APressOnALayerOverItReachesThatLayerOnly)
{
    // A menu shown from the popover reaching past its edge: its rows take the press, and the
    // popover under it stays; a press outside both still closes the popover.
    auto *menu = new QWidget(&window);
    menu->setGeometry(380, 150, 120, 120);
    auto *row = new QPushButton(QStringLiteral("row"), menu);
    row->setGeometry(0, 80, 120, 40);
    menu->show();
    menu->raise();
    ASSERT_FALSE(popover.panel()->geometry().intersects(QRect(380, 230, 120, 40)));
    int rowClicks = 0, menuOutside = 0;
    QObject::connect(row, &QPushButton::clicked, [&rowClicks] { ++rowClicks; });
    const int token = OutsideClickFilter::instance()->add(menu, {}, [&](QWidget *, QPoint) {
        ++menuOutside;
        return false;
    });
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(rowClicks, 1);
    EXPECT_EQ(menuOutside, 0);
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(delegate.asked, 0);
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(menuOutside, 1);
    EXPECT_FALSE(popover.isVisible());
    OutsideClickFilter::instance()->remove(token);
}

TEST_F(PopoverDismissal, ADialogOverItTakesItsOwnPresses)
{
    // A dialog a popover's button opens (naming a new hashtag, say): its OK takes the first
    // press, and the popover under it stays until it is done with; a press outside still
    // closes the popover once the dialog has gone.
    QDialog dialog(&window);
    dialog.setModal(true);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setGeometry(10, 10, 80, 30);
    int okClicks = 0;
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] { ++okClicks; dialog.accept(); });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(okClicks, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(delegate.asked, 0);
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_FALSE(popover.isVisible());
}

TEST_F(PopoverDismissal, DelegateCanRefuse)
{
    delegate.allow = false;
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(delegate.dismissed, 0);
}

TEST_F(PopoverDismissal, ClosingFromCodeReportsNothing)
{
    popover.dismiss(false);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(delegate.dismissed, 0);
    QTest::mouseClick(other, Qt::LeftButton); // the filter entry is gone too
    EXPECT_EQ(delegate.asked, 0);
}

TEST_F(PopoverDismissal, APopoverGoesWithTheViewItPointsInto)
{
    popover.dismiss(false);
    auto *pane = new QWidget(&window);
    pane->setGeometry(0, 0, 600, 300);
    auto *button = new QPushButton(QStringLiteral("anchor"), pane);
    button->setGeometry(280, 20, 40, 20);
    pane->show();
    popover.presentFromRect(button->rect(), button, PopoverArrow::Any, false);
    ASSERT_TRUE(popover.isVisible());

    // Hidden and shown again in one pass (a layout), the pane keeps its popover.
    pane->hide();
    pane->show();
    QTest::qWait(20);
    EXPECT_TRUE(popover.isVisible());

    // The pane closed: the popover goes with it and says so.
    const int before = delegate.dismissed;
    pane->hide();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !popover.isVisible(); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.dismissed == before + 1; }, 2000));
    EXPECT_EQ(content.view()->parentWidget(), nullptr);
    pane->show();
    EXPECT_FALSE(popover.isVisible()) << "a pane shown again does not bring it back";
}

TEST_F(PopoverDismissal, ContentTakenOutWhileShownFillsItsNewPlace)
{
    // Docked: the content leaves the shown popover for a column, then the popover closes.
    QWidget *view = content.view();
    ASSERT_FALSE(view->mask().isEmpty()) << "inside the popover the content is rounded off";
    auto *column = new QWidget(&window);
    column->setGeometry(0, 0, 300, 400);
    column->show();
    view->setParent(column);
    view->setGeometry(column->rect());
    view->show();
    popover.dismiss(false);
    EXPECT_EQ(view->parentWidget(), column);
    EXPECT_TRUE(view->mask().isEmpty()) << "the popover's outline still cuts the content to "
                                        << view->mask().boundingRect().width() << "×"
                                        << view->mask().boundingRect().height();
    EXPECT_TRUE(view->isVisible());

    // Shown in a popover again, it is rounded off again.
    view->setParent(nullptr);
    popover.presentFromRect(QRect(280, 20, 40, 20), &window, PopoverArrow::Any, false);
    ASSERT_TRUE(popover.isVisible());
    EXPECT_FALSE(view->mask().isEmpty());
}

// A popover that goes while it shows its content hands the content back unrounded: its rounded
// outline, which follows the content's size, must not cut the content wherever it goes next.
TEST(PopoverContent, APopoverGoneWhileShownLeavesItsContentSquare)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    ViewController content;
    content.setPreferredContentSize(QSize(200, 120));
    auto popover = std::make_unique<PopoverWindow>(&content);
    popover->presentFromRect(QRect(280, 20, 40, 20), &window, PopoverArrow::Any, false);
    QWidget *view = content.view();
    ASSERT_FALSE(view->mask().isEmpty());
    popover.reset();
    EXPECT_EQ(view->parentWidget(), nullptr);
    view->setParent(&window);
    view->setGeometry(0, 0, 300, 400);
    view->show();
    EXPECT_TRUE(view->mask().isEmpty()) << view->mask().boundingRect().width() << "×"
                                         << view->mask().boundingRect().height();
}

TEST_F(PopoverDismissal, EscapeClosesTheNewestLayerOnly)
{
    // A second layer over the popover (a menu shown from it): Escape closes it first, then the
    // popover, then reaches the focused widget as usual.
    auto *menu = new QWidget(&window);
    menu->setGeometry(400, 20, 80, 80);
    menu->show();
    int menuEscapes = 0;
    const int token = OutsideClickFilter::instance()->add(menu, {}, [&](QWidget *, QPoint) {
        ++menuEscapes;
        menu->hide();
        return false;
    });
    other->setFocus();
    QTest::keyClick(other, Qt::Key_Escape);
    EXPECT_EQ(menuEscapes, 1);
    EXPECT_TRUE(popover.isVisible());
    QTest::keyClick(other, Qt::Key_Escape);
    EXPECT_EQ(menuEscapes, 1);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(delegate.asked, 1);
    // Other keys and Escape with a modifier pass by.
    popover.presentFromRect(QRect(280, 20, 40, 20), &window, PopoverArrow::Any, false);
    QTest::keyClick(other, Qt::Key_A);
    QTest::keyClick(other, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_TRUE(popover.isVisible());
    OutsideClickFilter::instance()->remove(token);
}

TEST_F(PopoverDismissal, KeysGoBackToWhereTheyWereWhenItCloses)
{
    // The panel comes last in the window's Tab chain: hidden with the keys inside it, it would
    // hand them on to the window's first control, which may stand anywhere.
    popover.dismiss(false);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *inside = new QPushButton(QStringLiteral("inside"), content.view());
    inside->setFocusPolicy(Qt::StrongFocus);
    // The control that had the keys before, or none when none had them or it has gone.
    const struct
    {
        const char *how;
        bool focusedBefore;
        bool goneMeanwhile;
        std::function<void()> close;
    } closings[] = {
        {"Escape", true, false, [&] { QTest::keyClick(inside, Qt::Key_Escape); }},
        {"code", true, false, [&] { popover.dismiss(false); }},
        {"code, fading", true, false, [&] { popover.dismiss(true); }},
        {"Escape, nothing focused before", false, false,
         [&] { QTest::keyClick(inside, Qt::Key_Escape); }},
        {"Escape, the control before hidden", true, true,
         [&] { QTest::keyClick(inside, Qt::Key_Escape); }},
    };
    for (const auto &c : closings) {
        other->show();
        if (c.focusedBefore)
            other->setFocus(Qt::OtherFocusReason);
        else if (QWidget *f = QApplication::focusWidget())
            f->clearFocus();
        popover.presentFromRect(QRect(280, 20, 40, 20), &window, PopoverArrow::Any, false);
        ASSERT_TRUE(popover.isVisible()) << c.how;
        inside->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), inside) << c.how;
        if (c.goneMeanwhile)
            other->hide();
        QWidget *expected = c.focusedBefore && !c.goneMeanwhile ? other : nullptr;
        c.close();
        EXPECT_FALSE(popover.isVisible()) << c.how;
        EXPECT_EQ(QApplication::focusWidget(), expected) << c.how;
        EXPECT_TRUE(QTest::qWaitFor([&] { return content.view()->parentWidget() == nullptr; }))
            << c.how;
        EXPECT_EQ(QApplication::focusWidget(), expected) << c.how << ", once it has gone";
    }
}

TEST_F(PopoverDismissal, TheKeysComeIntoThePanelAsItShowsAndStayWhileItDoes)
{
    // Left where they were, Return and Space went to the pane under the popover (a new node in
    // the map behind the notes list). A text being typed under it keeps them: the popover is
    // the suggestions for that text.
    popover.dismiss(false);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *typing = new QLineEdit(&window);
    typing->setGeometry(10, 300, 120, 24);
    typing->show();
    auto *button = new QPushButton(QStringLiteral("edit"), content.view());
    button->setFocusPolicy(Qt::StrongFocus);
    auto *field = new QLineEdit(content.view());
    const struct
    {
        const char *how;
        QWidget *before;
        bool withField;
        QWidget *expected; // null: the panel itself
    } cases[] = {
        {"from a button under it", other, true, nullptr},
        {"from a button under it, no field", other, false, nullptr},
        {"from nowhere", nullptr, true, nullptr},
        {"from a text being typed", typing, true, typing},
    };
    for (const auto &c : cases) {
        field->setVisible(c.withField);
        if (c.before)
            c.before->setFocus(Qt::OtherFocusReason);
        else if (QWidget *f = QApplication::focusWidget())
            f->clearFocus();
        popover.presentFromRect(QRect(280, 20, 40, 20), &window, PopoverArrow::Any, false);
        ASSERT_TRUE(popover.isVisible()) << c.how;
        QWidget *expected = c.expected ? c.expected : popover.panel();
        EXPECT_EQ(window.focusWidget(), expected) << c.how;
        EXPECT_EQ(popoverHoldsFocus(window.focusWidget()), c.expected != typing) << c.how;
        if (c.expected != typing) {
            // A control giving up the keys (the field on Return) leaves them in the panel.
            QWidget *control = c.withField ? static_cast<QWidget *>(field) : button;
            control->setFocus(Qt::MouseFocusReason);
            ASSERT_EQ(window.focusWidget(), control) << c.how;
            control->clearFocus();
            EXPECT_EQ(window.focusWidget(), popover.panel()) << c.how << ", given up";
            QTest::keyClick(popover.panel(), Qt::Key_Escape);
            EXPECT_FALSE(popover.isVisible()) << c.how;
            EXPECT_EQ(window.focusWidget(), c.before) << c.how << ", closed";
        } else {
            popover.dismiss(false);
        }
    }
}

TEST_F(PopoverDismissal, TabGoesRoundThePanelsOwnControls)
{
    // Tab from the panel's last control went on along the window's chain to the panes behind
    // it; now it comes round to the panel's first, and Shift+Tab the other way. A hidden or
    // disabled control is passed over, and a lone control keeps the keys.
    popover.dismiss(false);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *first = new QPushButton(QStringLiteral("first"), content.view());
    auto *hidden = new QPushButton(QStringLiteral("hidden"), content.view());
    auto *field = new QLineEdit(content.view());
    auto *disabled = new QPushButton(QStringLiteral("disabled"), content.view());
    auto *last = new QPushButton(QStringLiteral("last"), content.view());
    for (QWidget *w : {static_cast<QWidget *>(first), static_cast<QWidget *>(hidden),
                       static_cast<QWidget *>(field), static_cast<QWidget *>(disabled),
                       static_cast<QWidget *>(last)})
        w->setFocusPolicy(Qt::StrongFocus);
    disabled->setEnabled(false);
    popover.presentFromRect(QRect(280, 20, 40, 20), &window, PopoverArrow::Any, false);
    hidden->hide();
    const struct
    {
        const char *how;
        QWidget *from;
        Qt::KeyboardModifiers modifiers;
        QWidget *to;
    } moves[] = {
        {"Tab over the hidden control", first, Qt::NoModifier, field},
        {"Tab over the disabled control", field, Qt::NoModifier, last},
        {"Tab from the last control", last, Qt::NoModifier, first},
        {"Shift+Tab from the first control", first, Qt::ShiftModifier, last},
        {"Shift+Tab back over the disabled one", last, Qt::ShiftModifier, field},
    };
    for (const auto &m : moves) {
        m.from->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), m.from) << m.how;
        QTest::keyClick(m.from, Qt::Key_Tab, m.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), m.to) << m.how;
        EXPECT_TRUE(popoverHoldsFocus(QApplication::focusWidget())) << m.how;
    }
    for (QWidget *w : {static_cast<QWidget *>(first), static_cast<QWidget *>(field)})
        w->hide();
    last->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), last) << "a lone control";
    EXPECT_FALSE(popoverHoldsFocus(other));
    popover.dismiss(false);
    EXPECT_FALSE(popoverHoldsFocus(last)) << "once the popover has gone";
}

// Records the keys that reach it.
class KeyLog : public QWidget
{
public:
    using QWidget::QWidget;
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

TEST_F(PopoverDismissal, AnArrowFromThePanelGoesOnToItsControl)
{
    // The panel holds the keys as it opens; a menu's rows were then out of reach of the arrows
    // (Down did nothing until a Tab). Down and Up move into the panel's control and reach it;
    // other keys stay with the panel.
    popover.dismiss(false);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *rows = new KeyLog(content.view());
    rows->setFocusPolicy(Qt::StrongFocus);
    const struct
    {
        const char *how;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool reaches;
    } cases[] = {
        {"Down", Qt::Key_Down, Qt::NoModifier, true},
        {"Up", Qt::Key_Up, Qt::NoModifier, true},
        {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, false},
        {"Return", Qt::Key_Return, Qt::NoModifier, false},
    };
    for (const auto &c : cases) {
        rows->keys.clear();
        popover.presentFromRect(QRect(280, 20, 40, 20), &window, PopoverArrow::Any, false);
        ASSERT_EQ(window.focusWidget(), popover.panel()) << c.how;
        QTest::keyClick(popover.panel(), c.key, c.modifiers);
        EXPECT_EQ(window.focusWidget(), c.reaches ? rows : popover.panel()) << c.how;
        EXPECT_EQ(rows->keys, c.reaches ? QList<int>{c.key} : QList<int>{}) << c.how;
        popover.dismiss(false);
    }
    // A list of Qt's own makes its first row current, unmarked, as the keys come in; Down
    // passed that row (the export menu's first row could not be reached by Down).
    delete rows;
    auto *list = new QListWidget(content.view());
    list->addItems({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("last")});
    for (const auto &[key, row] : {std::pair{Qt::Key_Down, 0}, std::pair{Qt::Key_Up, 2}}) {
        list->clearSelection();
        list->setCurrentItem(nullptr);
        popover.presentFromRect(QRect(280, 20, 40, 20), &window, PopoverArrow::Any, false);
        QTest::keyClick(popover.panel(), key);
        EXPECT_EQ(window.focusWidget(), list) << key;
        const QList<QListWidgetItem *> chosen = list->selectedItems();
        EXPECT_EQ(chosen.size(), 1) << key;
        if (!chosen.isEmpty()) {
            EXPECT_EQ(list->row(chosen.first()), row) << key;
        }
        popover.dismiss(false);
    }
}

// Records the Escape presses that reach it past the filter.
class EscapeCounter : public QWidget
{
public:
    using QWidget::QWidget;
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
    }
};

TEST_F(PopoverDismissal, EscapeClosesHintsOnTheWayAndStillReachesTheLayerUnder)
{
    // A hint shown over the popover: one Escape closes both; a hint over no layer lets the
    // Escape reach the window too (which closes its own bubbles on it).
    auto *hint = new QWidget(&window);
    hint->setGeometry(400, 20, 80, 80);
    hint->show();
    int hintEscapes = 0;
    // It fades by itself, staying shown meanwhile.
    const int token = OutsideClickFilter::instance()->add(hint, {}, [&](QWidget *, QPoint) {
        ++hintEscapes;
        return false;
    });
    auto *focused = new EscapeCounter(&window);
    focused->setGeometry(10, 10, 50, 50);
    focused->setFocusPolicy(Qt::StrongFocus);
    focused->show();
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_EQ(hintEscapes, 1);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(focused->escapes, 0);
    // Still fading: Escape goes through it to the window.
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_EQ(hintEscapes, 2);
    EXPECT_EQ(focused->escapes, 1);
    OutsideClickFilter::instance()->remove(token);
}

TEST_F(PopoverDismissal, AnEscapeLayerClosesInItsTurnAndIgnoresPresses)
{
    // A bubble shown after the popover, whose outside presses its owner handles: Escape
    // closes the bubble first, then the popover; a press outside leaves it to its owner.
    auto *bubble = new QWidget(&window);
    bubble->setGeometry(400, 20, 80, 80);
    bubble->show();
    int closes = 0;
    const int token = OutsideClickFilter::instance()->addEscapeLayer(bubble, [&] {
        ++closes;
        bubble->hide();
    });
    QTest::keyClick(other, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(bubble->isVisible());
    EXPECT_TRUE(popover.isVisible());
    QTest::keyClick(other, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
    bubble->show();
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(bubble->isVisible());
    OutsideClickFilter::instance()->remove(token);
}

TEST(OutsideClickFilter, DeadWidgetEntriesAreDropped)
{
    QWidget window;
    window.resize(200, 200);
    auto *target = new QWidget(&window);
    target->setGeometry(0, 0, 50, 50);
    auto *elsewhere = new QWidget(&window);
    elsewhere->setGeometry(100, 100, 50, 50);
    window.show();
    int calls = 0;
    OutsideClickFilter::instance()->add(target, {}, [&calls](QWidget *, QPoint) {
        ++calls;
        return false;
    });
    delete target;
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_EQ(calls, 0);
}

TEST(OutsideClickFilter, AnyKeyCountsAsAPressOutsideForTheEntriesThatAskIt)
{
    // A hint any key sends away hears each key once, however many parents a key nobody takes
    // is handed on to; keys typed into its own widgets are inside it; an entry that did not
    // ask hears no key but Escape; and a handler that answers true keeps the key.
    QWidget window;
    window.resize(300, 200);
    auto *hint = new QWidget(&window);
    hint->setGeometry(0, 0, 100, 50);
    auto *field = new QLineEdit(hint);
    auto *holder = new QWidget(&window);
    holder->setGeometry(100, 100, 100, 50);
    auto *plain = new QWidget(holder); // takes no key: the key goes on to its parents
    plain->setFocusPolicy(Qt::StrongFocus);
    auto *typing = new QLineEdit(&window);
    typing->setGeometry(0, 150, 100, 30);
    auto *menu = new QWidget(&window);
    menu->setGeometry(200, 0, 100, 50);
    window.show();
    int hintKeys = 0, otherKeys = 0;
    bool keep = false;
    OutsideClickFilter *filter = OutsideClickFilter::instance();
    const int anyKey = filter->add(
        hint, {},
        [&](QWidget *, QPoint) {
            ++hintKeys;
            return keep;
        },
        OutsideClickFilter::Keys::Any);
    const int escapeOnly = filter->add(menu, {}, [&](QWidget *, QPoint) {
        ++otherKeys;
        return false;
    });
    const struct
    {
        const char *name;
        QWidget *to;
        Qt::Key key;
        bool keep;
        int hint;
        QString typed;
    } cases[] = {
        {"handedUp", plain, Qt::Key_A, false, 1, {}},
        {"withControl", plain, Qt::Key_3, false, 2, {}}, // Control's own press is a key too
        {"insideTheHint", field, Qt::Key_B, false, 0, {}},
        {"kept", typing, Qt::Key_C, true, 1, {}},
        {"goesOn", typing, Qt::Key_D, false, 1, QStringLiteral("d")},
    };
    for (const auto &c : cases) {
        hintKeys = 0;
        keep = c.keep;
        typing->clear();
        QTest::keyClick(c.to, c.key, c.key == Qt::Key_3 ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(hintKeys, c.hint) << c.name;
        EXPECT_EQ(typing->text(), c.typed) << c.name;
    }
    EXPECT_EQ(otherKeys, 0);
    hint->hide(); // a hint gone from the screen hears nothing
    hintKeys = 0;
    QTest::keyClick(plain, Qt::Key_E);
    EXPECT_EQ(hintKeys, 0);
    filter->remove(anyKey);
    filter->remove(escapeOnly);
}

TEST(PopoverSheet, ASheetStandsApartFromTheWindowItCovers)
{
    // A white sheet over a white window read as part of the page under it: it is outlined with
    // the popovers' hairline over whatever its content paints, even content added after it
    // shows, and the window behind is dimmed while it shows unless its caller dims it itself.
    struct Case
    {
        const char *name;
        bool dimBehind;
        bool contentAddedLater;
    };
    auto white = [](QWidget *w) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, Qt::white);
        w->setPalette(palette);
        w->setAutoFillBackground(true);
    };
    auto lightness = [](QWidget *w, QPoint at) { return w->grab().toImage().pixelColor(at).lightness(); };
    for (const Case c : {Case{"dimmed, content first", true, false},
                         Case{"dimmed, content later", true, true},
                         Case{"dimmed by its caller", false, false}}) {
        QWidget window;
        white(&window);
        window.resize(600, 400);
        window.show();
        const QPoint corner(4, 396);
        const int before = lightness(&window, corner);
        auto *sheet = new QWidget;
        white(sheet);
        sheet->resize(300, 200);
        auto addContent = [&] {
            auto *content = new QWidget(sheet);
            white(content);
            content->setGeometry(sheet->rect());
            content->show();
        };
        if (!c.contentAddedLater)
            addContent();
        PopoverWindow::presentSheet(sheet, &window, c.dimBehind);
        if (c.contentAddedLater)
            addContent();
        QApplication::processEvents();
        EXPECT_EQ(sheet->parentWidget(), &window) << c.name;
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal) << c.name;
        EXPECT_EQ(lightness(&window, corner) < before - 20, c.dimBehind) << c.name;
        const QImage face = sheet->grab().toImage();
        const QPoint inside(150, 100);
        for (const QPoint edge : {QPoint(0, 100), QPoint(299, 100), QPoint(150, 0), QPoint(150, 199)})
            EXPECT_LT(face.pixelColor(edge).lightness(), face.pixelColor(inside).lightness() - 30)
                << c.name << " " << edge.x() << "," << edge.y();
        sheet->hide();
        EXPECT_EQ(lightness(&window, corner), before) << c.name;
    }
}

TEST(PopoverSheet, ASheetPresentedInsideItsWindowIsOutlinedToo)
{
    QWidget window;
    window.resize(500, 400);
    ViewController presenter;
    presenter.view()->setParent(&window);
    window.show();
    ViewController sheet;
    sheet.setPreferredContentSize(QSize(200, 100));
    QPalette palette = sheet.view()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    sheet.view()->setPalette(palette);
    sheet.view()->setAutoFillBackground(true);
    presenter.presentViewController(&sheet, false);
    const QImage face = sheet.view()->grab().toImage();
    EXPECT_LT(face.pixelColor(0, 50).lightness(), face.pixelColor(100, 50).lightness() - 30);
    EXPECT_LT(face.pixelColor(100, 99).lightness(), face.pixelColor(100, 50).lightness() - 30);
    sheet.dismissViewController(false);
}

} // namespace
