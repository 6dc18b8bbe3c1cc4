// SPDX-License-Identifier: AGPL-3.0-or-later
// Root window layout, library tags and the hashtag refresh.
#include "RootFixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <app/AppDelegate.h>
#include <app/EnglishTexts.h>
#include <board/QlUIZizidozevuController.h>
#include <db/CommentTagOperation.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <gtest/gtest.h>
#include <library/QlUIBookShelfViewController.h>
#include <model/QlBookTag.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <rootwindow/RootLayout.h>
#include <rootwindow/TagChooser.h>


namespace {

TEST(RootLayoutArithmetic, SidePanelAndFrames)
{
    // The width is not the plain product of share and window. 0.2559 of 1000 is 255.9 but gives
    // 250, and 0.2639 gives 256 rather than 263.9. In a 400 wide window a share of 0.64 would be
    // 256, yet 150 is expected, which leaves 250 for the rest. 0.5 of 1200 passes through as 600.
    EXPECT_EQ(RootLayout::sidePanelWidth(0.2559, 1000), 250);
    EXPECT_EQ(RootLayout::sidePanelWidth(0.2639, 1000), 256);
    EXPECT_EQ(RootLayout::sidePanelWidth(0.64, 400), 150);
    EXPECT_EQ(RootLayout::sidePanelWidth(0.5, 1200), 600);

    // The status strip takes the top 20, so board and library share the same rectangle below it,
    // 800 - 20 = 780 high.
    const RootLayout::Frames normal = RootLayout::frames({1200, 800}, {1200, 800}, false, 0);
    EXPECT_EQ(normal.status, QRectF(0, 0, 1200, 20));
    EXPECT_EQ(normal.board, QRectF(0, 20, 1200, 780));
    EXPECT_EQ(normal.library, QRectF(0, 20, 1200, 780));
    // Presenting folds the status strip to zero height, and the board moves up to the top edge.
    const RootLayout::Frames presenting = RootLayout::frames({1200, 800}, {1200, 800}, true, 0);
    EXPECT_EQ(presenting.status.height(), 0);
    EXPECT_EQ(presenting.board.top(), 0);
    // A search dock of 360 narrows the board to 840, and the dock starts at that x, so the two
    // meet without overlapping.
    const RootLayout::Frames search = RootLayout::frames({1200, 800}, {1200, 800}, false, 360);
    EXPECT_EQ(search.board.width(), 1200 - 360);
    EXPECT_EQ(search.dock, QRectF(840, 20, 360, 780));
}

class RootTagsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.root());
        // The timers run on the shell's clock, so a delay passes when a test calls advance and not
        // with real time.
        timers = std::make_unique<RootManualTimers>(&f.shell.clock);
        f.root()->setTimers(timers.get());
    }
    // The root window holds a bare pointer to the timers. They are declared after the fixture and
    // so destroyed before it, which is why the pointer is cleared here first.
    void TearDown() override { f.root()->setTimers(nullptr); }
    // Drives the window as the rest of the program does, through the default notification center,
    // with the root window as the sender.
    void post(const char *name, const QVariantMap &info = {})
    {
        NotificationCenter::defaultCenter()->postNotificationName(QLatin1String(name), f.root(),
                                                                  info);
    }
    // Inserts a tag and saves it, so that it is in the store before a notification refers to it.
    // Returns the id, which callers can put straight into the notification's info.
    QString tag(const QString &id, const QString &name)
    {
        store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
        auto *t = dynamic_cast<QlBookTag *>(context->insertNewObject(QStringLiteral("BookTag")));
        t->setValueForKey(QStringLiteral("tagid"), id);
        t->setValueForKey(QStringLiteral("tagname"), name);
        EXPECT_TRUE(context->save().ok());
        return id;
    }
    RootFixture f;
    std::unique_ptr<RootManualTimers> timers;
};

TEST_F(RootTagsTest, SwitchingTheTag)
{
    UserDefaults *defaults = f.shell.app->defaults();
    const QString physics = tag(QStringLiteral("t1"), QStringLiteral("Physics"));
    // Go to the documents first: the choice is checked under the defaults key ending in book.
    f.root()->fShelfController()->goBook();
    struct Case
    {
        QVariantMap info;
        const char *current;
        const char *stored;
    };
    // The cases run in turn on one window, so each also replaces the choice before it. In the
    // first both keys are given and the tag wins over folders. The last has no keys and clears the
    // choice to an empty string.
    const Case cases[] = {
        {{{QStringLiteral("tag"), physics}, {QStringLiteral("folders"), true}}, "t1", "t1"},
        {{{QStringLiteral("folders"), true}}, "$$$Folders", "$$$Folders"},
        {{{QStringLiteral("uncategorized"), true}}, "Uncategorized", "Uncategorized"},
        {{}, "", ""},
    };
    for (const Case &c : cases) {
        post("SwitchTag", c.info);
        EXPECT_EQ(f.root()->currentTag(), QString::fromLatin1(c.current));
        EXPECT_EQ(defaults->stringForKey(QStringLiteral("quillon_currenttag_book")),
                  QString::fromLatin1(c.stored));
    }
    // The button shows the tag's name, looked up from its id t1. For folders it shows a general
    // title instead of the internal marker.
    post("SwitchTag", {{QStringLiteral("tag"), physics}});
    EXPECT_EQ(f.root()->tagButtonTitle(), QStringLiteral("Physics"));
    post("SwitchTag", {{QStringLiteral("folders"), true}});
    EXPECT_EQ(f.root()->tagButtonTitle(), QStringLiteral("View All"));
    // The library waits while it rebuilds and says when it is done.
    EXPECT_FALSE(f.root()->HUD());
}

TEST_F(RootTagsTest, FilingItemsUnderTags)
{
    // No tags yet: the user is told so and taken to the tags list to add one, which files
    // nothing. The documents are filtered by folder, as they are at first.
    f.root()->fShelfController()->goBook();
    post("SwitchTag", {{QStringLiteral("folders"), true}});
    // Drop earlier prompts, so that the count of one below belongs to this request.
    f.shell.prompts->asked.clear();
    post("ShelfEditTags", {{QStringLiteral("items"),
                            QVariantList{QVariantMap{{QStringLiteral("kind"), QStringLiteral("book")},
                                                     {QStringLiteral("id"), QStringLiteral("x")}}}}});
    ASSERT_EQ(f.shell.prompts->asked.size(), 1);
    // Told in words: the prompt's key has its English text.
    const QString asked = f.shell.prompts->asked.first();
    const QString english = englishtexts::sharedKeyText("AddCategoryPrompt");
    EXPECT_TRUE(english.contains(QStringLiteral("no tags")));
    // Either form passes, the English text or the bare key, so the test does not depend on the
    // texts being loaded.
    EXPECT_TRUE(asked == english || asked == QStringLiteral("AddCategoryPrompt")) << asked.toStdString();
    ASSERT_TRUE(f.root()->popover());
    // With no tag to choose, the list opens for managing tags and not for picking them.
    EXPECT_FALSE(f.root()->fTagsController()->tagsSelecting());
    // The tags show, with the button that adds one, not the folder tree the documents' tag
    // filter would open on.
    const auto buttons = f.root()->fTagsController()->view()->findChildren<QAbstractButton *>();
    EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(), [](QAbstractButton *b) {
        return b->accessibleName() == QStringLiteral("Show tags") && b->isChecked();
    }));
    EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(), [](QAbstractButton *b) {
        return b->accessibleName() == QStringLiteral("Add Tag");
    }));
    // A switch without any info still counts as a choice and closes the popover.
    post("SwitchTag", {});
    EXPECT_FALSE(f.root()->popover());

    // A fixed window size gives the popover known room for the height checks that follow.
    f.root()->view()->resize(1000, 800);
    // Two tags: both rows show under the pane's title bar, none scrolled out of sight.
    tag(QStringLiteral("t0"), QStringLiteral("Tag 0"));
    tag(QStringLiteral("t1"), QStringLiteral("Tag 1"));
    post("ShelfEditTags", {{QStringLiteral("items"),
                            QVariantList{QVariantMap{{QStringLiteral("kind"), QStringLiteral("topic")},
                                                     {QStringLiteral("id"), 2}}}}});
    ASSERT_TRUE(f.root()->popover());
    QlTagChooser *chooser = f.root()->fTagsController();
    // Two rows of 44 need 88 below the title bar. The bar's own height is taken off first, as it
    // would otherwise hide a missing row.
    EXPECT_GE(chooser->view()->height() - chooser->barHeight(), 2 * 44);
    post("SwitchTag", {});

    // Adds t2 to t19 to the two tags above, 20 in all. At 44 each the rows would need 880, more
    // than the window's 800, so the popover has to stop at a height of its own.
    for (int i = 2; i < 20; ++i)
        tag(QStringLiteral("t%1").arg(i), QStringLiteral("Tag %1").arg(i));
    const QVariantList items{
        QVariantMap{{QStringLiteral("kind"), QStringLiteral("book")}, {QStringLiteral("id"), 1}},
        QVariantMap{{QStringLiteral("kind"), QStringLiteral("topic")}, {QStringLiteral("id"), 2}},
        QVariantMap{{QStringLiteral("kind"), QStringLiteral("note")}, {QStringLiteral("id"), 3}}};
    post("ShelfEditTags", {{QStringLiteral("items"), items}});
    ASSERT_TRUE(f.root()->popover());
    EXPECT_EQ(f.root()->popover()->size(), QSize(320, 600));
    // Three items were sent but two count as selected books, so the chooser does not take over
    // every kind it is given.
    EXPECT_EQ(f.root()->fTagsController()->selectedBooks().size(), 2);
    EXPECT_TRUE(f.root()->fTagsController()->tagsSelecting());
    // Choosing a tag closes the popover.
    post("SwitchTag", {});
    EXPECT_FALSE(f.root()->popover());
}

TEST_F(RootTagsTest, HashtagRefreshWaitsForTheBurstToEnd)
{
    int runs = 0;
    f.root()->setHashtagRunner([&] { ++runs; });
    // Each post restarts the wait. The loop covers a full second, so a wait counted from the first
    // post would already have run.
    for (int i = 0; i < 10; ++i) {
        post("UpdateHashtags");
        timers->advance(0.1);
    }
    EXPECT_EQ(runs, 0);
    // The loop ended 0.1 after the last post, so this makes 0.49 and the next step 0.51. The
    // refresh falls between them, at about half a second of quiet.
    timers->advance(0.39);
    EXPECT_EQ(runs, 0);
    timers->advance(0.02);
    EXPECT_EQ(runs, 1);
    // The runner captures a local by reference, so it is removed before that local goes out of
    // scope.
    f.root()->setHashtagRunner(nullptr);
}

TEST_F(RootTagsTest, CommentUpgradeRebuildsPaintMediaListsOnceAfterABurst)
{
    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
    note->setNoteid(QStringLiteral("painted"));
    note->setNotes({QVariantMap{{QStringLiteral("type"), QStringLiteral("PaintNote")},
                                {QStringLiteral("paint"), QStringLiteral("abc123")}}});
    // Starts the note without a media list, so that a filled list at the end can be put down to
    // the rebuild.
    note->setPrimitiveValue("media_list", QVariant());
    ASSERT_TRUE(context->save().ok());

    int rebuilds = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("UpdateHashtags"), nullptr, [&rebuilds](const Notification &n) {
            // The window's own posts can carry this name too. Checking the sender's type counts
            // just those reported by the comment operation.
            if (qobject_cast<CommentTagOperation *>(n.object))
                ++rebuilds;
        });
    // Posts 0.2 apart keep the wait from running out. After the loop 0.2 has passed since the last
    // one, and the 0.31 below brings it to 0.51.
    for (int i = 0; i < 3; ++i) {
        post("UpgradeComments");
        timers->advance(0.2);
    }
    timers->advance(0.31);
    // The manual clock starts the work, but its report arrives through the real event loop. Events
    // are therefore pumped until it comes, for at most ten seconds.
    QDeadlineTimer deadline(10000);
    while (rebuilds == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Let a second run, if one was queued, report as well.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The handler refers to locals of this test, so it is taken off before they go.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    EXPECT_EQ(rebuilds, 1);
    // Reset the context before fetching, so that the check looks at the saved note and not the
    // object built above, which is not used after this.
    context->reset();
    QlBookNote *stored = QlModelTool::globalInstance()->getNoteFromId(QStringLiteral("painted"));
    ASSERT_NE(stored, nullptr);
    EXPECT_FALSE(stored->media_list().isEmpty());
}

} // namespace
