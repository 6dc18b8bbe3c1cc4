// SPDX-License-Identifier: AGPL-3.0-or-later
// Ctrl+Tab moves the keys on from a control that takes Tab itself.
#include <platform/ui/ControlTabFocus.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Takes Tab as the mind map does (a child made), and Ctrl+Tab too when told.
class TabTaker : public QWidget
{
public:
    bool takesControlTab = false;
    int tabs = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
        if (tab && (!(event->modifiers() & Qt::ControlModifier) || takesControlTab)) {
            ++tabs;
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    bool focusNextPrevChild(bool) override { return false; } // Tab is its own
};

TEST(ControlTabFocus, CtrlTabLeavesAControlThatTakesTabItself)
{
    ControlTabFocus::install();
    struct Case
    {
        const char *what;
        Qt::KeyboardModifiers modifiers;
        bool taker;     // the control takes Ctrl+Tab itself
        const char *to; // the control with the keys afterwards
        int taken;      // presses the control took as its own Tab
    };
    const Case cases[] = {
        {"Ctrl+Tab on to the next", Qt::ControlModifier, false, "after", 0},
        {"Ctrl+Shift+Tab back to the one before", Qt::ControlModifier | Qt::ShiftModifier, false,
         "before", 0},
        {"Tab stays the control's", Qt::NoModifier, false, "map", 1},
        {"Alt+Ctrl+Tab is no way out", Qt::ControlModifier | Qt::AltModifier, false, "map", 0},
        {"a control that takes Ctrl+Tab keeps it", Qt::ControlModifier, true, "map", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto *before = new QLineEdit(&window);
        before->setObjectName(QStringLiteral("before"));
        auto *map = new TabTaker;
        map->setParent(&window);
        map->setObjectName(QStringLiteral("map"));
        map->setFocusPolicy(Qt::StrongFocus);
        map->takesControlTab = c.taker;
        auto *after = new QLineEdit(&window);
        after->setObjectName(QStringLiteral("after"));
        before->setGeometry(0, 0, 100, 20);
        map->setGeometry(0, 30, 100, 100);
        after->setGeometry(0, 140, 100, 20);
        window.resize(200, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        map->setFocus();
        ASSERT_TRUE(map->hasFocus());
        QTest::keyClick(map, Qt::Key_Tab, c.modifiers);
        QWidget *focus = QApplication::focusWidget();
        EXPECT_EQ(focus ? focus->objectName() : QString(), QString::fromLatin1(c.to));
        EXPECT_EQ(map->tabs, c.taken);
    }
}

TEST(ControlTabFocus, TabsAroundTheControlKeepTheirCtrlTab)
{
    // The preferences' pages: Ctrl+Tab in a page's field turns to the next page, as Qt gives.
    ControlTabFocus::install();
    QTabWidget tabs;
    auto *first = new QLineEdit;
    tabs.addTab(first, QStringLiteral("General"));
    tabs.addTab(new QLineEdit, QStringLiteral("Sync"));
    tabs.resize(300, 200);
    tabs.show();
    tabs.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tabs));
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs.currentIndex(), 1);
}

} // namespace
