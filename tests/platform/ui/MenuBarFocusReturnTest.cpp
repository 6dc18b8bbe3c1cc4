// SPDX-License-Identifier: AGPL-3.0-or-later
// Escape out of the menu bar gives the keys back to the control that had them.
#include <platform/ui/MenuBarFocusReturn.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(MenuBarFocusReturn, EscapeOutOfTheBarGivesTheKeysBack)
{
    MenuBarFocusReturn::install();
    QMainWindow window;
    window.resize(300, 200);
    QMenu *view = window.menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(QStringLiteral("Outline"));
    auto *pane = new QWidget;
    auto *outline = new QLineEdit(pane);
    outline->setGeometry(0, 0, 100, 20);
    auto *other = new QLineEdit(pane);
    other->setGeometry(0, 40, 100, 20);
    window.setCentralWidget(pane);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    outline->setFocus();

    // The bar left with the keys and no menu marked, as the second Escape after Alt+V left it.
    window.menuBar()->setFocus(Qt::MenuBarFocusReason);
    ASSERT_TRUE(window.menuBar()->hasFocus());
    QTest::keyClick(window.menuBar(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return outline->hasFocus(); }));

    // With a menu still marked the bar keeps the keys: Escape closed only the open menu.
    window.menuBar()->setFocus(Qt::MenuBarFocusReason);
    window.menuBar()->setActiveAction(view->menuAction());
    QTest::keyClick(view, Qt::Key_Escape);
    QTest::qWait(20);
    EXPECT_FALSE(outline->hasFocus());
}

} // namespace
