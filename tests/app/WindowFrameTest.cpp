// SPDX-License-Identifier: AGPL-3.0-or-later
// The main window's place across starts: what is kept comes back unchanged, start after start,
// and stays on the screen.
#include <app/WindowFrame.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

TEST(WindowFrame, TheWindowComesBackWhereItWasStartAfterStart)
{
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QRect placed;
    QVariant kept;
    {
        QWidget first;
        first.setGeometry(QRect(room.topLeft() + QPoint(40, 60), QSize(room.width() / 2, room.height() - 100)));
        first.show();
        placed = first.geometry(); // where the platform put it
        kept = WindowFrame::saved(&first);
    }
    // Three starts in a row: each restores what the last one kept.
    for (int start = 1; start <= 3; ++start) {
        QWidget window;
        window.resize(300, 200);
        ASSERT_TRUE(WindowFrame::restore(&window, kept)) << start;
        window.show();
        EXPECT_EQ(window.geometry(), placed) << "start " << start;
        kept = WindowFrame::saved(&window);
    }
}

TEST(WindowFrame, KeptValuesAreCheckedAndKeptOnTheScreen)
{
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        const char *name;
        QVariant kept;
        bool restored;
        QRect expected; // when restored
    } cases[] = {
        {"missing", QVariant(), false, {}},
        {"unreadable", QVariantMap{{"frame", "not a rectangle"}}, false, {}},
        {"too small to use", QVariantMap{{"frame", "{{10, 10}, {40, 30}}"}}, false, {}},
        {"larger than the screen", QVariantMap{{"frame", QStringLiteral("{{0, 0}, {%1, %2}}").arg(room.width() + 500).arg(room.height() + 300)}},
         true, room},
        {"off the bottom right",
         QVariantMap{{"frame", QStringLiteral("{{%1, %2}, {300, 200}}").arg(room.right() + 200).arg(room.bottom() + 100)}},
         true, QRect(room.right() + 1 - 300, room.bottom() + 1 - 200, 300, 200)},
    };
    for (const Case &c : cases) {
        QWidget window;
        window.setGeometry(5, 6, 250, 150);
        EXPECT_EQ(WindowFrame::restore(&window, c.kept), c.restored) << c.name;
        EXPECT_EQ(window.geometry(), c.restored ? c.expected : QRect(5, 6, 250, 150)) << c.name;
    }
    // Maximised windows keep their normal area and come back maximised.
    QWidget window;
    ASSERT_TRUE(WindowFrame::restore(&window, QVariantMap{{"frame", "{{20, 30}, {400, 300}}"}, {"maximized", true}}));
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
}

TEST(WindowFrame, AWindowWithNothingKeptFillsItsScreen)
{
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(0, 0, room.width() - 80, room.height());
    ASSERT_FALSE(WindowFrame::restore(&window, QVariant()));
    WindowFrame::fillScreen(&window);
    window.show();
    EXPECT_EQ(window.size(), room.size()); // placed by the platform, frame and all
    // The next start restores that area.
    QWidget next;
    ASSERT_TRUE(WindowFrame::restore(&next, WindowFrame::saved(&window)));
    next.show();
    EXPECT_EQ(next.geometry(), window.geometry());
    // A screen smaller than the window: left to the window manager.
    QWidget large;
    large.setGeometry(10, 20, room.width() + 100, room.height());
    WindowFrame::fillScreen(&large);
    EXPECT_EQ(large.geometry(), QRect(10, 20, room.width() + 100, room.height()));
}
