// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../db/NotebookFixture.h"

#include <search/NotificationController.h>

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

#include <QFont>
#include <QLabel>
#include <QTest>

#include <MediaPictures.h>

#include <gtest/gtest.h>

namespace {

// Plays a signed-in user named "me". The name is optional because a feed can also run with no
// account, a case the title test covers by passing std::nullopt.
class NamedAccount final : public FeedAccount
{
public:
    std::optional<QString> userName() const override { return QStringLiteral("me"); }
};

// Fills in fixed note and notebook ids that need not exist in any store, since the functions
// tested with it work on the values alone. The note id must not be empty, though: previewOf()
// gives no preview without one.
FeedActivity activity(const QString &action, const QString &author, const QString &text = {},
                      const QVariantMap &media = {})
{
    FeedActivity a;
    a.noteid = QStringLiteral("n1");
    a.topicid = QStringLiteral("t1");
    a.action = action;
    a.author = author;
    a.newtext = text;
    a.newmedia = media;
    return a;
}

} // namespace

TEST(ActivityFeed, TitlesNameActorNotebookAndAction)
{
    using ActivityFeed::localized;
    // Expected titles are put together from the same localized texts the feed uses, so the cases
    // check which key and which names are chosen, not the wording.
    const auto sentence = [](const char *key, const QString &actor, const QString &notebook) {
        return localized(QString::fromLatin1(key)).arg(actor, notebook);
    };
    // Three ways to name people: `I` when the actor is the user, `mine` for the user's own
    // notebook, and `theirs` when the actor owns the notebook and is someone else. Other notebooks
    // carry their owner's name, as in `anns`.
    const QString I = localized("IAuthorName"), mine = localized("MeAuthorName"),
                  theirs = localized("HeAuthorName");
    const QString anns = localized("UserNotebook").arg("ann");
    // The key's ending follows the comment's content: text comes first, then a picture or a
    // recording. Bob's comment with "x" and an audio entry gives NewFootnote_Text; without the "x"
    // it gives NewFootnote_Audio. With no account even "me" is an ordinary name, so the title does
    // not say `I`.
    struct Case
    {
        const char *what;
        FeedActivity a;
        QString owner;
        std::optional<QString> user;
        QString title; // null: no row
    } cases[] = {
        {"mine in my notebook", activity("new_highlight", "me"), "me", "me",
         sentence("NewHighlight", I, mine)},
        {"mine in Ann's", activity("del_highlight", "me"), "ann", "me",
         sentence("DelHighlight", I, anns)},
        {"the owner in their own", activity("edit_mainnote", "ann"), "ann", "me",
         sentence("EditMainnote", "ann", theirs)},
        {"Bob in mine", activity("new_footnote", "bob", "hi"), "me", "me",
         sentence("NewFootnote_Text", "bob", mine)},
        {"Bob in Ann's", activity("del_footnote", "bob", {}, {{"paint", "h"}}), "ann", "me",
         sentence("DelFootnote_Image", "bob", anns)},
        {"text before media", activity("new_footnote", "bob", "x", {{"audio", "h"}}), "ann", "me",
         sentence("NewFootnote_Text", "bob", anns)},
        {"audio", activity("new_footnote", "bob", {}, {{"audio", "h"}}), "ann", "me",
         sentence("NewFootnote_Audio", "bob", anns)},
        {"no account: everyone else", activity("edit_mindmap", "me"), "ann", std::nullopt,
         sentence("EditMindmap", "me", anns)},
        {"a comment with nothing in it", activity("new_footnote", "bob"), "ann", "me", QString()},
        {"another kind of activity", activity("share", "bob"), "ann", "me", QString()},
    };
    for (const Case &c : cases) {
        const QString title = ActivityFeed::actionTitle(c.a, c.owner, c.user);
        EXPECT_EQ(title, c.title) << c.what;
        // QString compares a null string equal to an empty one, so the check above would accept ""
        // where no row is wanted. Null is therefore compared separately.
        EXPECT_EQ(title.isNull(), c.title.isNull()) << c.what;
    }
}

TEST(ActivityFeed, RowHeightsFollowThePreview)
{
    using ActivityFeed::Preview;
    const QFont font;
    // Taken from the font at run time, because the height of a line differs between systems.
    const int lineHeight = QFontMetrics(font).height();
    const QString longText = QString("word ").repeated(400);
    // A text or picture row is 120 - 13 plus the height of its content, with a limit for each
    // kind. The 440 x 22 picture is scaled to a width of 220, half its size, so it adds 11. The
    // 100 x 5000 one would add far more than 80 and is cut to that. Without a preview the row
    // falls back to the title's height, or to 0 if there is no title either.
    struct Case
    {
        const char *what;
        FeedActivity a;
        bool mediaExists;
        QSizeF imageSize;
        bool hasTitle;
        int height;
    } cases[] = {
        {"a short text grows by one line", activity("new_footnote", "b", "hi"), false, {}, true,
         120 - 13 + lineHeight},
        {"a long text adds at most 200", activity("new_footnote", "b", longText), false, {}, true,
         120 - 13 + 200},
        {"a wide image by its scaled height", activity("new_footnote", "b", {}, {{"paint", "h"}}),
         true, QSizeF(440, 22), true, 120 - 13 + 11},
        {"a tall image adds at most 80", activity("new_footnote", "b", {}, {{"paint", "h"}}), true,
         QSizeF(100, 5000), true, 120 - 13 + 80},
        {"a recording", activity("new_footnote", "b", {}, {{"audio", "h"}}), true, {}, true, 120},
        {"missing media, titled: a title-only row", activity("new_footnote", "b", {}, {{"audio", "h"}}),
         false, {}, true, ActivityFeed::kTitleOnlyHeight},
        {"an edit without a preview keeps its title", activity("edit_mindmap", "b"), false, {},
         true, ActivityFeed::kTitleOnlyHeight},
        {"nothing to show", activity("new_footnote", "b"), false, {}, false, 0},
    };
    for (const Case &c : cases) {
        // The preview is chosen first and then handed to rowHeight(), which is how a missing media
        // file ends up as a title-only row.
        const Preview p = ActivityFeed::previewOf(c.a, c.mediaExists);
        EXPECT_EQ(ActivityFeed::rowHeight(c.a, c.hasTitle, p, c.imageSize, 350, font), c.height)
            << c.what;
    }
    // Text and existing media are not enough: an activity that belongs to no note has nothing to
    // preview.
    FeedActivity noNote = activity("new_footnote", "b", "text");
    noNote.noteid.clear();
    EXPECT_EQ(ActivityFeed::previewOf(noNote, true), Preview::None);
}

TEST(ActivityFeed, OpeningChoosesTheMapForMapEdits)
{
    // The flag is true here and in the highlight case below, yet the map edit still opens the map.
    // For a highlight the flag decides: true leads to NoteClick, false to MindMap.
    const QVariantMap map = ActivityFeed::openInfo(activity("edit_mindmap", "b"), true);
    EXPECT_TRUE(map.value("MindMap").toBool());
    EXPECT_FALSE(map.contains("NoteClick"));
    EXPECT_TRUE(map.value("noselect").toBool());
    const QVariantMap onPage = ActivityFeed::openInfo(activity("new_highlight", "b"), true);
    EXPECT_TRUE(onPage.value("NoteClick").toBool());
    EXPECT_TRUE(ActivityFeed::openInfo(activity("new_highlight", "b"), false).value("MindMap").toBool());
}

// Adds four activities by "bob" to one notebook and installs the account "me". The tests rely on
// the order in which the feed shows them, newest first: row 0 a comment, row 1 a deletion with no
// content, row 2 a map edit, row 3 a highlight whose note does not exist.
class ActivityFeedList : public dbtest::NotebookFixture
{
protected:
    void SetUp() override
    {
        // The base class comes first, since the context used below belongs to the notebook it sets
        // up.
        NotebookFixture::SetUp();
        FeedAccount::install(std::make_unique<NamedAccount>());
        store::Context *ctx = mainContext();
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        // `minutes` counts from a fixed base time, so the order of the rows does not depend on
        // when the test runs. An empty text leaves "newtext" unset instead of storing an empty
        // string.
        auto add = [&](int minutes, const QString &noteid, const QString &action,
                       const QString &text) {
            store::Record *r = ctx->insertNewObject(QStringLiteral("Activity"));
            r->setPrimitiveValue("time", base.addSecs(60 * minutes));
            r->setPrimitiveValue("topicid", dbtest::topicA);
            r->setPrimitiveValue("noteid", noteid);
            r->setPrimitiveValue("author", "bob");
            r->setPrimitiveValue("action", action);
            if (!text.isEmpty())
                r->setPrimitiveValue("newtext", text);
        };
        add(3, dbtest::nid(1), "new_footnote", "<b>not bold</b>");
        add(2, dbtest::nid(2), "del_footnote", {});
        add(1, dbtest::nid(1), "edit_mindmap", {});
        add(0, "GONE", "new_highlight", {});
        ASSERT_TRUE(ctx->save().ok());
    }
    void TearDown() override
    {
        // The installed account is not tied to this fixture's lifetime, so it is removed here;
        // otherwise later tests would run as "me".
        FeedAccount::install(nullptr);
        NotebookFixture::TearDown();
    }
};

TEST_F(ActivityFeedList, ShowsMarksVisitedAndOpens)
{
    NotificationController feed;
    feed.view()->resize(350, 500);
    feed.setCurrentTopic(dbtest::topicA);
    feed.updateTabBar();
    // All four activities have a cell, even the one with nothing to show. That one is given height
    // 0 below, so row numbers keep matching the list of activities.
    ASSERT_EQ(feed.cells().size(), 4);
    // Newest first; markup in a comment stays text.
    EXPECT_EQ(feed.cells().at(0)->noteLabelView()->text(), "<b>not bold</b>");
    EXPECT_EQ(feed.cells().at(0)->noteLabelView()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(feed.cells().at(0)->textLabel()->font().bold()); // new until now
    EXPECT_EQ(feed.cells().at(1)->height(), 0);
    EXPECT_EQ(feed.cells().at(2)->height(), ActivityFeed::kTitleOnlyHeight);

    // Shown once: visited in the store, so the next load draws titles plain.
    feed.updateTabBar();
    for (NotificationTableViewCell *cell : feed.cells())
        EXPECT_FALSE(cell->textLabel()->font().bold());

    QList<QVariantMap> opened;
    // Serves as the handle by which the subscription is removed at the end. The callback writes to
    // the local `opened`, so it must not stay registered after the test.
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("OpenBookDigestView"), nullptr,
        [&opened](const Notification &n) { opened << n.userInfo; });
    EXPECT_FALSE(feed.didSelectRow(3)); // its note is gone
    ASSERT_TRUE(feed.didSelectRow(2));
    // The notification may arrive after didSelectRow() has returned, so events are processed for
    // up to 20 seconds. Exactly one is expected, which also shows that the refused row 3 sent
    // none.
    EXPECT_TRUE(QTest::qWaitFor([&opened] { return !opened.isEmpty(); }, 20000));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().value("noteid").toString(), dbtest::nid(1));
    EXPECT_TRUE(opened.first().value("MindMap").toBool());
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

// The notebook's cover and a new picture's preview are drawn at their size in points in the
// screen's pixels (search_ratio_tests runs this at a ratio of 2): the cover was blown up from
// pixels, blurred, and the preview drawn at twice its width.
TEST_F(ActivityFeedList, PicturesKeepTheScreensPixels)
{
    const QImage picture = testpictures::filled({600, 300}, Qt::darkGreen);
    // The returned hash is what the activity's "paint" entry refers to, so the picture has to be
    // in the store before the feed looks for it.
    const QString hash = testpictures::storeMedia(*tool(), picture);
    QlTopic *topic = tool()->getTopicFromId(dbtest::topicA);
    ASSERT_TRUE(topic);
    topic->setThumbnails({Archive::imagePng(picture)});
    store::Context *ctx = mainContext();
    store::Record *r = ctx->insertNewObject(QStringLiteral("Activity"));
    // 600 s after the base time is later than the fixture's newest activity at 180 s, so this one
    // becomes the first cell.
    r->setPrimitiveValue("time", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC).addSecs(600));
    r->setPrimitiveValue("topicid", dbtest::topicA);
    r->setPrimitiveValue("noteid", dbtest::nid(3));
    r->setPrimitiveValue("author", "bob");
    r->setPrimitiveValue("action", "new_footnote");
    r->setPrimitiveValue("newmedia", QVariantMap{{"paint", hash}, {"size", QSizeF(600, 300)}});
    ASSERT_TRUE(ctx->save().ok());

    NotificationController feed;
    feed.view()->resize(350, 500);
    feed.setCurrentTopic(dbtest::topicA);
    feed.updateTabBar();
    ASSERT_FALSE(feed.cells().isEmpty());
    NotificationTableViewCell *cell = feed.cells().first();
    const qreal dpr = cell->devicePixelRatioF();
    const QPixmap cover = cell->imageView()->pixmap();
    ASSERT_FALSE(cover.isNull());
    EXPECT_EQ(cover.devicePixelRatio(), dpr);
    // The 600 x 300 picture keeps its two-to-one shape at 40 x 20 points. On a screen with a ratio
    // of 2 that takes 80 x 40 pixels, so the size is checked in points and the ratio on its own.
    EXPECT_EQ(cover.deviceIndependentSize(), QSizeF(40, 20));
    // The preview may be filled in after the cells are built, so the test waits for it; the cover
    // is expected at once.
    ASSERT_TRUE(QTest::qWaitFor([cell] { return !cell->noteImageView()->pixmap().isNull(); }, 20000));
    const QPixmap preview = cell->noteImageView()->pixmap();
    EXPECT_EQ(preview.devicePixelRatio(), dpr);
    // In a cell 350 wide the preview takes 220 points. The tolerance of 1 allows for rounding to
    // whole pixels.
    EXPECT_NEAR(preview.deviceIndependentSize().width(), cell->width() - 130, 1);
}

// A card reviewed in the notebook keeps its next review when the feed opens: the review
// records share the feed's entity, and one marked seen counted as done.
TEST_F(ActivityFeedList, OpeningLeavesTheCardsNextReviewPending)
{
    QlBookNote *card = tool()->getNoteFromId(dbtest::nid(1));
    ASSERT_TRUE(card);
    // The card must lie in the notebook whose feed is opened, or its review records would not be
    // among those the feed could touch.
    ASSERT_TRUE(card->topicid() == dbtest::topicA);
    store::Record *pending = mainContext()->insertNewObject(QStringLiteral("Activity"));
    pending->setPrimitiveValue("action", "SpacedRepetition");
    pending->setPrimitiveValue("topicid", dbtest::topicA);
    pending->setPrimitiveValue("noteid", dbtest::nid(1));
    // Due a minute ago, so there is a review to answer when the card is studied below.
    pending->setPrimitiveValue("time", QDateTime::currentDateTimeUtc().addSecs(-60));
    ASSERT_TRUE(mainContext()->save().ok());
    ASSERT_TRUE(tool()->studyNoteEase(dbtest::nid(1), 1)); // Good: the next review in a day
    // Kept as the reference: opening either feed must leave this date as it is.
    const QDateTime next = tool()->getDueDateOfNote(dbtest::nid(1));
    ASSERT_TRUE(next.isValid());

    NotificationController feed;
    feed.view()->resize(350, 500);
    // An empty topic asks for the feed of the whole library. Both are loaded in turn by one
    // controller, since each picks its activities differently and either could mark the review as
    // seen.
    for (const bool oneNotebook : {true, false}) {
        SCOPED_TRACE(oneNotebook ? "the notebook's feed" : "the library's feed");
        feed.setCurrentTopic(oneNotebook ? dbtest::topicA : QString());
        feed.updateTabBar();
        if (oneNotebook) {
            // The four rows are the fixture's own activities; the review records must not add any.
            EXPECT_EQ(feed.cells().size(), 4) << "a row for a review";
        }
        EXPECT_EQ(tool()->getDueDateOfNote(dbtest::nid(1)), next) << "the next review was taken as done";
        // The one visited review is the one just answered. A second would mean that loading the
        // feed had marked the next review as seen.
        EXPECT_EQ(tool()->getSpacedRepetitionVisited(card, true).size(), 1);
    }
}

TEST_F(ActivityFeedList, SaysSoWhenNothingHappened)
{
    // A notebook of its own whose only activity has nothing to show reads like one without any.
    store::Context *ctx = mainContext();
    // A new comment with neither text nor media has no title and no preview, so its row has no
    // height. The record exists, yet the notebook must still be reported as empty.
    store::Record *r = ctx->insertNewObject(QStringLiteral("Activity"));
    r->setPrimitiveValue("topicid", dbtest::topicC);
    r->setPrimitiveValue("noteid", dbtest::nid(1));
    r->setPrimitiveValue("author", "bob");
    r->setPrimitiveValue("action", "new_footnote");
    ASSERT_TRUE(ctx->save().ok());

    NotificationController feed;
    feed.view()->resize(350, 500);
    struct Case
    {
        const char *what;
        QString topic;
        bool saysEmpty;
    } cases[] = {
        {"a notebook with activities", dbtest::topicA, false},
        {"a notebook without any", dbtest::topicB, true},
        {"only an activity with nothing to show", dbtest::topicC, true},
        {"a notebook with activities again", dbtest::topicA, false},
    };
    // One controller goes through all the cases, so the label has to change both ways. The last
    // case returns to the first notebook to show that it is hidden again.
    for (const Case &c : cases) {
        feed.setCurrentTopic(c.topic);
        feed.updateTabBar();
        ASSERT_NE(feed.emptyLabel(), nullptr);
        // The view is never shown in this test, so isVisible() would be false throughout.
        // isVisibleTo() tells whether the label would appear once its view does.
        EXPECT_EQ(feed.emptyLabel()->isVisibleTo(feed.view()), c.saysEmpty) << c.what;
        if (c.saysEmpty) {
            EXPECT_EQ(feed.emptyLabel()->text(), "No activity yet") << c.what;
            // A label can count as visible and still have no area, so its size is checked too.
            EXPECT_FALSE(feed.emptyLabel()->geometry().isEmpty()) << c.what;
        }
    }
}
