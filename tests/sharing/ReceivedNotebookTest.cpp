// SPDX-License-Identifier: AGPL-3.0-or-later
// A notebook received over the window's sharing reaches the window as any import does, and the
// notebook of an older-kind offer becomes the current one. (The board's context follows only
// for a window the application registered with its board; this fixture's board is not.)
#include "../board/BoardFixture.h"

#include <app/CheckNotify.h>
#include <library/QlUINotebookShareController.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <sharing/NotebookTransfer.h>
#include <sharing/SharingSession.h>

#include <gtest/gtest.h>

TEST(ReceivedNotebook, TheWindowHearsOfEachNotebookAndAnOfferedOneBecomesCurrent)
{
    BoardFixture f;
    f.make();
    const QString deck = QStringLiteral("5A000000-0000-4000-8000-0000000000D1");
    QlTopic *topic = f.addTopic(deck, QStringLiteral("Received deck"), false);
    topic->setLocalbookmd5(
        QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());

    SharingSession *session = QlUINotebookShareController::sessionOfWindow(f.window);
    ASSERT_TRUE(session);
    NotebookTransfer *transfer = session->transfer();
    // A notebooks offer's progress shows over this window.
    QWidget *host = transfer->progressHost();
    ASSERT_TRUE(host);
    EXPECT_TRUE(host == f.window || f.window->isAncestorOf(host));
    NotificationRecorder refreshed(QStringLiteral("RefreshAfterDBChange"));
    NotificationRecorder changed(QStringLiteral("ChangeCurrentTopic"));

    // Each imported notebook: the window's panes refresh it; it does not become current.
    Q_EMIT transfer->notebookImported(deck);
    ASSERT_EQ(refreshed.infos.size(), 1);
    EXPECT_EQ(refreshed.infos.at(0).value(QStringLiteral("topicid")).toString(), deck);
    EXPECT_EQ(CheckNotify::windowOfObject(refreshed.objects.at(0)), f.window);
    EXPECT_TRUE(changed.infos.isEmpty());

    // An older-kind offer done: its notebook becomes current, with its main document.
    Q_EMIT transfer->offeredNotebookReceived(deck, 0);
    ASSERT_EQ(changed.infos.size(), 1);
    EXPECT_EQ(changed.infos.at(0).value(QStringLiteral("topicid")).toString(), deck);
    EXPECT_EQ(changed.infos.at(0).value(QStringLiteral("bookmd5")).toString(),
              topic->localbookmd5());
    EXPECT_EQ(CheckNotify::windowOfObject(changed.objects.at(0)), f.window);
}
