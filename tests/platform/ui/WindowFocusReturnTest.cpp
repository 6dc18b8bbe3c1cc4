// SPDX-License-Identifier: AGPL-3.0-or-later
// A closed window hands the keyboard back to the window it was opened from; the offscreen
// display, like a display with no window manager, gives it to nobody by itself.
#include <platform/ui/WindowFocusReturn.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class WindowFocusReturnTest : public testing::Test
{
protected:
    void SetUp() override
    {
        WindowFocusReturn::install();
        main = std::make_unique<QWidget>();
        main->setObjectName(QStringLiteral("main"));
        main->resize(400, 300);
        main->show();
        activate(main.get());
    }
    static void activate(QWidget *w)
    {
        w->activateWindow();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    static QString activeName()
    {
        QWidget *w = QApplication::activeWindow();
        return w ? w->objectName() : QStringLiteral("(none)");
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    std::unique_ptr<QWidget> main;
};

TEST_F(WindowFocusReturnTest, TheOpenerGetsTheKeysBackHowEverTheWindowEnds)
{
    const struct
    {
        const char *how;
        void (*end)(QWidget *);
    } cases[] = {
        {"closed", [](QWidget *w) { w->close(); }},
        {"hidden", [](QWidget *w) { w->hide(); }},
        {"rejected", [](QWidget *w) { static_cast<QDialog *>(w)->reject(); }},
        {"deleted on close", [](QWidget *w) {
             w->setAttribute(Qt::WA_DeleteOnClose);
             w->close();
         }},
    };
    // A window of its own, as the preferences are: no parent to fall back to; and a sheet over
    // the window, as the deck chooser is.
    for (const bool sheet : {false, true}) {
        for (const auto &c : cases) {
            auto *dialog = sheet ? new QDialog(main.get(), Qt::Sheet) : new QDialog;
            dialog->setObjectName(QStringLiteral("dialog"));
            QPointer<QDialog> guard(dialog);
            dialog->show();
            activate(dialog);
            ASSERT_EQ(activeName(), QStringLiteral("dialog")) << c.how << " sheet " << sheet;
            c.end(dialog);
            settle();
            EXPECT_EQ(activeName(), QStringLiteral("main")) << c.how << " sheet " << sheet;
            delete guard.data();
            activate(main.get());
        }
    }
}

TEST_F(WindowFocusReturnTest, AChainGoesBackToTheFirstWindowStillShowingAndOthersKeepTheKeys)
{
    QWidget second;
    second.setObjectName(QStringLiteral("second"));
    second.show();
    activate(&second);
    QDialog third;
    third.setObjectName(QStringLiteral("third"));
    third.show();
    activate(&third);
    // The window it came from closed before it: back to the one before that.
    second.close();
    third.close();
    settle();
    EXPECT_EQ(activeName(), QStringLiteral("main"));

    // Another window made active meanwhile keeps the keys.
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("dialog"));
    dialog.show();
    activate(&dialog);
    QWidget other;
    other.setObjectName(QStringLiteral("other"));
    other.show();
    dialog.close();
    activate(&other);
    settle();
    EXPECT_EQ(activeName(), QStringLiteral("other"));
}

TEST_F(WindowFocusReturnTest, AMenuClosingTakesNothing)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("dialog"));
    dialog.show();
    activate(&dialog);
    // A menu opened over the dialog and closed: the dialog stays the one with the keys.
    QMenu menu(&dialog);
    menu.addAction(QStringLiteral("Item"));
    menu.popup(dialog.mapToGlobal(QPoint(10, 10)));
    QTest::qWait(50);
    menu.close();
    settle();
    EXPECT_EQ(activeName(), QStringLiteral("dialog"));
}

} // namespace
