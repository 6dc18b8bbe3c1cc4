// SPDX-License-Identifier: AGPL-3.0-or-later
// The window frame's dark or light hint is kept by one watcher per window, which sets it again
// whenever the window is made anew or shown.

#include <platform/ui/TitleBar.h>

#include <QWidget>

#include <gtest/gtest.h>

TEST(TitleBar, AWindowWithOtherChildrenGetsOneWatcher)
{
    QWidget window;
    new QObject(&window); // a child of another kind, found first
    TitleBar::setDark(&window, true);
    TitleBar::setDark(&window, false);
    const QList<QObject *> watchers = window.findChildren<QObject *>(
        QStringLiteral("corvanelleFrameWatcher"), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(watchers.size(), 1);
    EXPECT_EQ(window.property("corvanelleFrameDark"), QVariant(false));
}
