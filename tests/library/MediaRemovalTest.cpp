// SPDX-License-Identifier: AGPL-3.0-or-later
// Media that replaced ones leave behind: one queue for every window of the process, stored
// oldest first, cleared from the stored list only once their removal was saved; and files
// dropped on the home.
#include "IdleShelfHost.h"
#include "../app/ShellFixture.h"

#include <library/MediaRemovalQueue.h>
#include <library/QlShelfHost.h>
#include <library/QlUIBookShelfViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QMimeData>
#include <QUrl>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../studytools/PostedNotifications.h"

namespace {

// Exercises the process-wide queue of media waiting for removal, through two shelf controllers and
// directly, and checks which drags the home accepts. The queue's state is read back from one
// user-defaults string of hashes joined by "|". Removal takes two steps: the queue hands out the
// hashes with a callback, and the flag passed to that callback decides whether they leave the
// stored string.
const QString kKey = QStringLiteral("quillon_tempsketchmedias");

class MediaQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        // The queue outlives a single test, so it is emptied here and again in TearDown, there
        // while the shell and its defaults still exist.
        MediaRemovalQueue::shared().reset();
    }
    void TearDown() override
    {
        MediaRemovalQueue::shared().reset();
        shell.end();
    }
    UserDefaults *defaults() { return shell.defaults.get(); }
    ShellFixture shell;
    IdleShelfHost host;
};

} // namespace

TEST_F(MediaQueueTest, TwoWindowsShareOneQueueStoredOldestFirst)
{
    QlUIBookShelfViewController first(&host), second(&host);
    first.removeMedias({QStringLiteral("a1"), QStringLiteral("b2")});
    second.removeMedias({QStringLiteral("c3")});
    // Queuing a1 again moves it to the end: a1|b2, then a1|b2|c3, then b2|c3|a1.
    first.removeMedias({QStringLiteral("a1")});
    EXPECT_EQ(defaults()->stringForKey(kKey), QStringLiteral("b2|c3|a1"))
        << "the last writer keeps what the other window queued";
    first.removeMedias({});
    EXPECT_EQ(defaults()->stringForKey(kKey), QStringLiteral("b2|c3|a1"));
}

TEST_F(MediaQueueTest, TheStoredListIsClearedOnlyAfterTheRemovalWasSaved)
{
    defaults()->setStringForKey(QStringLiteral("a1|b2|a1"), kKey);
    QStringList handed;
    // Keeps the completion callback, so the test decides when the removal ends and how.
    std::function<void(bool)> finish;
    MediaRemovalQueue &queue = MediaRemovalQueue::shared();
    queue.delayRemoveMedias(defaults(), [&](const QStringList &hashes, std::function<void(bool)> done) {
        handed = hashes;
        finish = std::move(done);
    });
    EXPECT_EQ(handed, (QStringList{QStringLiteral("a1"), QStringLiteral("b2")}));
    // Queued by a window meanwhile; then the removal fails: nothing leaves.
    queue.removeMedias({QStringLiteral("c3")}, defaults());
    EXPECT_EQ(defaults()->stringForKey(kKey), QStringLiteral("a1|b2|c3"));
    finish(false);
    EXPECT_EQ(defaults()->stringForKey(kKey), QStringLiteral("a1|b2|c3"));
    // Success takes out just the hashes that were handed over, a1 and b2. c3 arrived later and
    // stays for the next removal.
    finish(true);
    EXPECT_EQ(defaults()->stringForKey(kKey), QStringLiteral("c3"));

    // Without a stored list nothing is handed on.
    defaults()->removeObjectForKey(kKey);
    queue.reset();
    // Still holds a1 and b2 from the first round, which would hide whether the second call handed
    // anything on.
    handed.clear();
    queue.delayRemoveMedias(defaults(), [&](const QStringList &hashes, std::function<void(bool)>) { handed = hashes; });
    EXPECT_TRUE(handed.isEmpty());
}

TEST_F(MediaQueueTest, LocalFilesDroppedOnTheHomeAreOpened)
{
    QlUIBookShelfViewController home(&host);
    home.selectIndex(1);
    // Owns the mime data until the test ends, because the drag maps carry only raw pointers to it.
    std::vector<std::unique_ptr<QMimeData>> made;
    auto drag = [&made](const QList<QUrl> &urls, const QString &extraType = {}) {
        made.push_back(std::make_unique<QMimeData>());
        QMimeData *mime = made.back().get();
        mime->setUrls(urls);
        if (!extraType.isEmpty())
            mime->setData(extraType, "x");
        return QVariantMap{{QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(mime)}};
    };
    const QVariantMap files = drag({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf")),
                                    QUrl(QStringLiteral("https://example.org/b.pdf")),
                                    QUrl::fromLocalFile(QStringLiteral("/tmp/c.epub"))});
    // One local file among the URLs is enough to be accepted. The drop then passes on the two
    // local paths in order, without the web address.
    EXPECT_EQ(home.checkDragging(files), &home);
    PostedNotifications posted;
    EXPECT_TRUE(home.performDragOperation(files));
    ASSERT_EQ(posted.names(), QStringList{QStringLiteral("OpenMultipleFiles")});
    EXPECT_EQ(posted.list.first().userInfo.value(QStringLiteral("files")).toStringList(),
              (QStringList{QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/c.epub")}));

    EXPECT_EQ(home.checkDragging(drag({QUrl(QStringLiteral("https://example.org/b.pdf"))})), nullptr);
    // The same local file is refused once the drag also carries the application's own link type.
    EXPECT_EQ(home.checkDragging(drag({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))},
                                      QStringLiteral("application/x-com.ambrex.quillon.bookLink"))),
              nullptr);
    // The drag accepted at index 1 is refused here, so the answer depends on the selected page as
    // well.
    home.selectIndex(4);
    EXPECT_EQ(home.checkDragging(files), nullptr);
}
