// SPDX-License-Identifier: AGPL-3.0-or-later
// A letter typed in an open menu chooses the items that begin with it.
#include <platform/ui/MenuTypeAhead.h>

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each case sets exactly one of the last two fields and leaves the other null; a non-null
// triggered selects the checks for a menu that ran an item and closed.
struct Typed
{
    const char *what;
    QList<Qt::Key> keys;
    const char *active;    // the item chosen afterwards, while the menu stays open
    const char *triggered; // the item run, closing the menu
};

TEST(MenuTypeAhead, ALetterChoosesTheItemsItBegins)
{
    MenuTypeAhead::install();
    const Typed cases[] = {
        {"one item with the letter runs", {Qt::Key_P}, nullptr, "Preferences…"},
        {"several are chosen in turn", {Qt::Key_I}, "Import…", nullptr},
        {"and the next press the next", {Qt::Key_I, Qt::Key_I}, "Import a Web Page…", nullptr},
        {"round to the first again", {Qt::Key_I, Qt::Key_I, Qt::Key_I}, "Import…", nullptr},
        {"Return runs the one chosen", {Qt::Key_I, Qt::Key_I, Qt::Key_Return}, nullptr,
         "Import a Web Page…"},
        {"a disabled item is passed over", {Qt::Key_D}, nullptr, "Defragment Database…"},
        {"an underlined letter keeps its item", {Qt::Key_Q}, nullptr, "Close Window (&Q)"},
        {"a letter no item begins does nothing", {Qt::Key_Z}, "", nullptr},
    };
    // A fresh menu for each case keeps an item chosen in one from shifting where the next begins.
    for (const Typed &c : cases) {
        SCOPED_TRACE(c.what);
        QMenu menu;
        for (const char *title : {"Import…", "Import a Web Page…", "Preferences…"})
            menu.addAction(QString::fromUtf8(title));
        menu.addSeparator();
        // Being disabled, this leaves Defragment Database… as the sole candidate for D, so one
        // press runs it.
        menu.addAction(QStringLiteral("Delete Everything"))->setEnabled(false);
        menu.addAction(QStringLiteral("Defragment Database…"));
        menu.addAction(QStringLiteral("Close Window (&Q)"));
        // Quit begins with Q as well, yet the item whose mnemonic is Q must run.
        menu.addAction(QStringLiteral("Quit"));
        QString ran;
        // QAction::text() keeps the ampersand, which is why the expected text is spelled with
        // (&Q).
        QObject::connect(&menu, &QMenu::triggered, [&ran](QAction *a) { ran = a->text(); });
        menu.popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        for (Qt::Key key : c.keys)
            QTest::keyClick(&menu, key);
        if (c.triggered) {
            EXPECT_EQ(ran, QString::fromUtf8(c.triggered));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, 2000));
        } else {
            EXPECT_TRUE(ran.isEmpty()) << ran.toStdString();
            EXPECT_TRUE(menu.isVisible());
            const QAction *active = menu.activeAction();
            // With no active action the left side is a null QString, which compares equal to the
            // empty string the Z case expects.
            EXPECT_EQ(active ? active->text() : QString(), QString::fromUtf8(c.active));
        }
    }
}

// A letter opens the one submenu it begins, its first item ready.
TEST(MenuTypeAhead, ALetterOpensItsSubmenu)
{
    MenuTypeAhead::install();
    QMenu menu;
    menu.addAction(QStringLiteral("Select"));
    QMenu *look = menu.addMenu(QStringLiteral("Look Up"));
    look->addAction(QStringLiteral("Translate"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // Look Up is the only item beginning with L, and the parent menu must stay visible beneath the
    // submenu.
    QTest::keyClick(&menu, Qt::Key_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return look->isVisible(); }, 2000));
    EXPECT_TRUE(menu.isVisible());
}

} // namespace
