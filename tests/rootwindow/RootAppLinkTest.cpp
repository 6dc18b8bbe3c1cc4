// SPDX-License-Identifier: AGPL-3.0-or-later
// Maintenance links run in a window: rebuilding the notebooks whose record went missing.
#include "RootFixture.h"

#include <app/AppDelegate.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Checks that opening the recoverlostnotebooks link makes a notebook record again from notes that
// still name it. addNote plants the notes straight into the model's context, and the test saves
// them, opens the link through the window's scene and runs the event loop until RefreshHomeWebView
// arrives. It then resets the context and reads the rebuilt topic back through QlModelTool. Saving
// has to come before the link and before the reset, since a reset drops whatever was not saved.
void addNote(store::Context *context, const QString &noteid, const QString &topicid,
             const QString &bookmd5)
{
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
    note->setNoteid(noteid);
    note->setTopicid(topicid);
    // A note without a document keeps the field unset instead of holding an empty string; n4 below
    // takes this path.
    if (!bookmd5.isEmpty())
        note->setBookmd5(bookmd5);
}

TEST(RootAppLinks, RecoveringLostNotebooksRebuildsThemFromTheirNotesAndDocuments)
{
    RootFixture f;
    UIKitBridgeAppDelegate *scene = f.scene();
    ASSERT_NE(scene, nullptr);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    ASSERT_TRUE(tool);
    store::Context *context = tool->managedObjectContext();
    ASSERT_NE(context, nullptr);

    const QString main = QString(64, QLatin1Char('a'));
    const QString other = QString(64, QLatin1Char('b'));
    // Only main gets a book record, with a file name and a cover; other exists just as an id on
    // n3. That is why one thumbnail is expected at the end.
    auto *book = dynamic_cast<QlBook *>(context->insertNewObject(QlBook::entityName()));
    book->setIdentity(main);
    book->setFile(QStringLiteral("Field Guide.pdf"));
    QImage cover(24, 32, QImage::Format_RGB32);
    cover.fill(Qt::darkGreen);
    book->setThumbnail(cover);
    addNote(context, QStringLiteral("n1"), QStringLiteral("lost"), main);
    addNote(context, QStringLiteral("n2"), QStringLiteral("lost"), main);
    addNote(context, QStringLiteral("n3"), QStringLiteral("lost"), other);
    addNote(context, QStringLiteral("n4"), QStringLiteral("lost"), {});
    // A note trashed on its own: its notebook id is a trash id that never has a record.
    addNote(context, QStringLiteral("DELETED_n5"), QStringLiteral("DELETED_live"),
            QStringLiteral("DELETED_") + main);
    ASSERT_TRUE(context->save().ok());
    // The board reopened the notebook before its record was made again.
    f.board()->loadTopic(QStringLiteral("lost"), main);
    f.board()->setViewHidden(false);
    // Counted before the link runs, so topics the fixture already holds do not matter: four notes
    // share "lost" and must add one topic, not four.
    const int topicsBefore = tool->fetchCount(store::FetchRequest(QStringLiteral("Topic")));

    bool refreshed = false;
    QObject observer;
    // Registered before the link is opened, so a notification posted during the call itself is
    // caught too.
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("RefreshHomeWebView"), nullptr,
        [&refreshed](const Notification &) { refreshed = true; });
    scene->appCallFromUrl(QUrl(QStringLiteral("corvanelle3app://recoverlostnotebooks/")), false);
    QDeadlineTimer deadline(15000);
    while (!refreshed && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Removed ahead of the assertion, which returns from the test on failure and would leave a
    // handler pointing at dead locals.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    ASSERT_TRUE(refreshed) << "the library home was never told to reload";

    // Read back what the repair saved, not what this context still holds.
    context->reset();
    EXPECT_EQ(tool->fetchCount(store::FetchRequest(QStringLiteral("Topic"))), topicsBefore + 1);
    QlTopic *topic = tool->getTopicFromId(QStringLiteral("lost"));
    ASSERT_NE(topic, nullptr);
    // Of the documents the notes name, main (n1, n2) becomes the notebook's own and other (n3) is
    // listed beside it; main is not repeated in the list.
    EXPECT_EQ(topic->localbookmd5(), main);
    EXPECT_EQ(topic->booklist(), other);
    // Fetched again by id, because the reset came after the earlier book pointer was obtained.
    QlBook *stored = tool->getBookFromMd5(main);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(topic->title(), tool->getDefaultTopicTitle(stored));
    EXPECT_TRUE(topic->title().contains(QStringLiteral("Field Guide"))) << topic->title().toStdString();
    EXPECT_EQ(topic->thumbnails().size(), 1);
    EXPECT_TRUE(topic->syncdirty().toBool());
    EXPECT_TRUE(topic->lastvisit().isValid());
    EXPECT_EQ(tool->getTopicFromId(QStringLiteral("DELETED_live")), nullptr);
    // The window showing it takes the notebook's title, as the library does.
    EXPECT_EQ(scene->window()->windowTitle(),
              QStringLiteral("%1 - %2").arg(AppDelegate::bundleName(), topic->title()));
    f.waitForScans();
    f.stopBookInfo();
}

} // namespace
