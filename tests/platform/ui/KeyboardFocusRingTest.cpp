// SPDX-License-Identifier: AGPL-3.0-or-later
// The ring around the control that the keyboard gave the focus.
#include <platform/ui/KeyboardFocusRing.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class FocusRing : public testing::Test
{
protected:
    void SetUp() override
    {
        KeyboardFocusRing::install();
        window.resize(300, 200);
        auto *layout = new QVBoxLayout(&window);
        for (QPushButton *&b : buttons) {
            b = new QPushButton(QStringLiteral("button"));
            b->setFocusPolicy(Qt::StrongFocus);
            layout->addWidget(b);
        }
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        buttons[0]->setFocus(Qt::OtherFocusReason);
    }
    KeyboardFocusRing *ring() { return KeyboardFocusRing::instance(); }
    QRect around(QWidget *w) const
    {
        return QRect(w->mapTo(&window, QPoint()), w->size()).adjusted(-2, -2, 2, 2) & window.rect();
    }

    QWidget window;
    QPushButton *buttons[3] = {};
};

TEST_F(FocusRing, TabAndShiftTabRingTheFocusedControlAndTheMouseTakesTheRingAway)
{
    EXPECT_EQ(ring()->ringedWidget(), nullptr) << "focus given by the program draws no ring";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), buttons[1]);
    EXPECT_EQ(ring()->ringedWidget(), buttons[1]);
    EXPECT_EQ(ring()->ringGeometry(), around(buttons[1]));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(ring()->ringedWidget(), buttons[0]);

    // The ring follows its control when the layout moves it.
    buttons[0]->move(buttons[0]->pos() + QPoint(20, 5));
    EXPECT_EQ(ring()->ringGeometry(), around(buttons[0]));

    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(ring()->ringedWidget(), nullptr);
    buttons[2]->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(ring()->ringedWidget(), nullptr);
}

TEST_F(FocusRing, FocusMovedOnAfterAClickDrawsNoRing)
{
    // A button that hides itself when clicked hands the focus on, with Qt's Tab reason.
    QObject::connect(buttons[1], &QPushButton::clicked, buttons[1], &QWidget::hide);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    buttons[1]->setFocus(Qt::MouseFocusReason);
    buttons[1]->click();
    ASSERT_NE(QApplication::focusWidget(), buttons[1]);
    EXPECT_EQ(ring()->ringedWidget(), nullptr);
}

TEST_F(FocusRing, TheRingGoesWhereTheFocusGoesWhenItsControlHides)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(ring()->ringedWidget(), buttons[1]);
    buttons[1]->hide();
    ASSERT_NE(QApplication::focusWidget(), buttons[1]);
    EXPECT_EQ(ring()->ringedWidget(), QApplication::focusWidget());
    EXPECT_EQ(ring()->ringGeometry(), around(QApplication::focusWidget()));
    QApplication::focusWidget()->clearFocus();
    EXPECT_EQ(ring()->ringedWidget(), nullptr) << "no focus, no ring";
}

// A view far larger than the pane it scrolls in is ringed where it shows, not along the
// window's edges around the whole of it.
TEST_F(FocusRing, ALargeViewIsRingedWhereItShows)
{
    auto *pane = new QScrollArea(&window);
    pane->setGeometry(40, 30, 120, 90);
    auto *canvas = new QWidget;
    canvas->resize(5000, 5000);
    canvas->setFocusPolicy(Qt::StrongFocus);
    pane->setWidget(canvas);
    pane->setFocusPolicy(Qt::NoFocus);
    pane->show();
    pane->horizontalScrollBar()->setValue(2000);
    buttons[2]->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(buttons[2], Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), canvas);
    ASSERT_EQ(ring()->ringedWidget(), canvas);
    EXPECT_EQ(ring()->ringGeometry(), around(pane->viewport()));
    delete pane;
}

// A window of its own with the keys (a dialog the content of a panel was made into) is ringed
// inside itself when it shows again: it has no pane above it to clip the ring, and the window
// it stands over is not its own (measured against it, the program crashed).
TEST_F(FocusRing, AWindowWithTheKeysIsRingedInsideItself)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget dialog(&window, Qt::Dialog);
    dialog.resize(120, 80);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(&dialog, &in);
    ASSERT_EQ(ring()->ringedWidget(), &dialog);
    dialog.hide();
    dialog.show();
    EXPECT_EQ(ring()->ringGeometry(), dialog.rect());
}

} // namespace
