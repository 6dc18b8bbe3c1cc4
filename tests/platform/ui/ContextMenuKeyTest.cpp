// SPDX-License-Identifier: AGPL-3.0-or-later
// Shift+F10 opens the context menu of the control with the keys, as the Menu key does.
#include <platform/ui/ContextMenuKey.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Sends F10 presses to a focused control and checks whether a keyboard context menu request
// reaches it. The control either takes the key itself or hands it to QWidget, and records the
// position of each request. Every row gets a fresh control, so no request carries over to the
// next.
class MenuControl : public QWidget
{
public:
    bool takesShiftF10 = false;
    QList<QPoint> menus;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Accepting marks the key as used; QWidget's own handler leaves the event ignored, which
        // is how an unwanted key shows.
        if (takesShiftF10 && event->key() == Qt::Key_F10)
            event->accept();
        else
            QWidget::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // Requests with another reason, such as a mouse click, are not counted.
        if (event->reason() == QContextMenuEvent::Keyboard)
            menus << event->pos();
    }
};

TEST(ContextMenuKey, ShiftF10OpensTheMenuOfTheControlWithTheKeys)
{
    ContextMenuKey::install();
    const struct
    {
        const char *what;
        Qt::KeyboardModifiers modifiers;
        bool takesItself;
        bool menu;
    } cases[] = {
        {"Shift+F10", Qt::ShiftModifier, false, true},
        {"F10 alone is the menu bar's", Qt::NoModifier, false, false},
        {"Ctrl+Shift+F10 is no menu key", Qt::ControlModifier | Qt::ShiftModifier, false, false},
        {"a control that takes Shift+F10 keeps it", Qt::ShiftModifier, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MenuControl control;
        control.takesShiftF10 = c.takesItself;
        control.setFocusPolicy(Qt::StrongFocus);
        control.resize(200, 100);
        control.show();
        control.activateWindow();
        // Keyboard focus needs an active window, so wait before setting it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
        control.setFocus();
        QTest::keyClick(&control, Qt::Key_F10, c.modifiers);
        if (c.menu) {
            ASSERT_EQ(control.menus.size(), 1);
            // For the 200 by 100 control the centre is (99, 49), as QRect rounds down.
            EXPECT_EQ(control.menus.front(), control.rect().center()) << "where the Menu key opens it";
        } else {
            EXPECT_TRUE(control.menus.isEmpty());
        }
    }
}

} // namespace
