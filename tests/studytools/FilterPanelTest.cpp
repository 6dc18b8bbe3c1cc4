// SPDX-License-Identifier: AGPL-3.0-or-later
#include <studytools/FlashcardsSettingController.h>
#include <studytools/ReviewFilterWords.h>
#include <studytools/StudyTimers.h>

#include <platform/foundation/NotificationCenter.h>

#include "PostedNotifications.h"

#include <gtest/gtest.h>

#include <QListWidget>

using namespace reviewfilter;

namespace {

// A tag's row is its index in this list, so {Tags, 0} means #Important and {Tags, 7} is past the
// end.
const QStringList kTags = {QStringLiteral("#Important"), QStringLiteral("#later"),
                           QStringLiteral("#Zoo")};

// Picks are pairs of section and row, and their order in the input does not matter. Words come out
// as due, score, flag, hidden, colours, tags, documents, with rows of one section joined by bars.
// A colour row is written as one upper-case hex digit, so 10 becomes A and 15 becomes F; a
// document row is decimal, so 10 stays 10.
TEST(ReviewFilterWords, ComposesWordsInTheirFixedOrder)
{
    struct Case
    {
        const char *name;
        Picks picks;
        QString text;
    };
    const QList<Case> cases = {
        {"nothing", {}, QString()},
        {"hard and easy join as one word", {{Score, 0}, {Score, 2}},
         QStringLiteral("#ScoreHard#|#ScoreEasy#")},
        {"due comes first, one space before the score word", {{Score, 0}, {Score, 2}, {Due, 0}},
         QStringLiteral("#OnlyDue# #ScoreHard#|#ScoreEasy#")},
        {"colours 0 and 15", {{Colors, 0}, {Colors, 15}}, QStringLiteral("###COLOR0|###COLORF")},
        {"documents 1 and 10", {{Books, 1}, {Books, 10}}, QStringLiteral("###BOOK1|###BOOK10")},
        {"the five-word example",
         {{Due, 0}, {Score, 0}, {Score, 2}, {Colors, 2}, {Colors, 10}, {Tags, 0}, {Books, 0}, {Books, 3}},
         QStringLiteral("#OnlyDue# #ScoreHard#|#ScoreEasy# ###COLOR2|###COLORA #Important ###BOOK0|###BOOK3")},
        {"flag and hidden after the score", {{Hidden, 0}, {Favorites, 0}, {Score, 1}},
         QStringLiteral("#ScoreGood# #OnlyFlag# #HIDDEN#")},
        {"a tag row past the list writes nothing", {{Tags, 7}}, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compose(c.picks, kTags), c.text) << c.name;
}

// Reading is the reverse of composing, and strict about ownership: a word turns into picks only if
// each piece between its bars is recognised. Otherwise the whole word goes to keptWords, unchanged
// and in its original order, so text typed by the user is not lost when the panel rewrites the
// filter.
TEST(ReviewFilterWords, ReadsRowsAndKeepsEveryWordItDoesNotOwn)
{
    struct Case
    {
        const char *name;
        QString text;
        Picks picks;
        QStringList kept;
    };
    const QList<Case> cases = {
        {"hidden and a listed tag", QStringLiteral("#HIDDEN# #Important"), {{Hidden, 0}, {Tags, 0}}, {}},
        {"letters after ###BOOK read as document 0", QStringLiteral("###BOOKabc"), {{Books, 0}}, {}},
        {"a ten-character colour is no colour and no listed tag", QStringLiteral("###COLOR1A"), {},
         {QStringLiteral("###COLOR1A")}},
        {"a colour whose last character is no hex digit", QStringLiteral("###COLORZ"), {},
         {QStringLiteral("###COLORZ")}},
        {"an or between kinds reads as two selections", QStringLiteral("#OnlyDue#|#OnlyFlag#"),
         {{Due, 0}, {Favorites, 0}}, {}},
        {"typed words, control words, identities and page ranges stay, in order",
         QStringLiteral("kant #QA# #OnlyDue# #OnlyQueue# #OnlyTitle# ###DOCHASHab12 ###MAPHASHcd34 "
                        "###BOOK2:5-9 #notlisted ###COLOR3"),
         {{Due, 0}, {Colors, 3}},
         {QStringLiteral("kant"), QStringLiteral("#QA#"), QStringLiteral("#OnlyQueue#"),
          QStringLiteral("#OnlyTitle#"), QStringLiteral("###DOCHASHab12"),
          QStringLiteral("###MAPHASHcd34"), QStringLiteral("###BOOK2:5-9"),
          QStringLiteral("#notlisted")}},
        {"a word mixing an owned and an unknown piece is kept whole",
         QStringLiteral("#Important|pear"), {}, {QStringLiteral("#Important|pear")}},
    };
    for (const Case &c : cases) {
        const Reading r = read(c.text, kTags);
        EXPECT_EQ(r.picks, c.picks) << c.name;
        EXPECT_EQ(r.keptWords, c.kept) << c.name;
    }
}

// Only texts already in the panel's word order come back unchanged. The empty keptWords shows that
// the result was rebuilt from the picks alone, not passed through as foreign words.
TEST(ReviewFilterWords, RoundTripsThePanelsOwnTexts)
{
    for (const QString &text :
         {QStringLiteral("#OnlyDue# #ScoreHard#|#ScoreEasy# ###COLOR2|###COLORA #Important ###BOOK0|###BOOK3"),
          QStringLiteral("#OnlyFlag# #HIDDEN# #later|#Zoo"), QStringLiteral("###COLOR0|###COLORF")}) {
        const Reading r = read(text, kTags);
        EXPECT_TRUE(r.keptWords.isEmpty()) << qPrintable(text);
        EXPECT_EQ(join(r.keptWords, compose(r.picks, kTags)), text);
    }
}

// A window with a study board in a chosen mode and one notebook of twelve documents.
class FakeContext final : public FilterPanelContext
{
public:
    bool visible = true;
    int mode = 1;
    // Points into the test, because the context itself is moved into the controller and out of the
    // test's reach. Null means that nobody is listening.
    QString *focus = nullptr;
    bool boardVisible() const override { return visible; }
    int studyMode() const override { return mode; }
    void setTopicFocusNoteId(const QString &f) override
    {
        if (focus)
            *focus = f;
    }
    bool topicExists(const QString &t) const override { return t == QStringLiteral("T1"); }
    QString topicTitle(const QString &) const override { return QStringLiteral("Biology"); }
    // The double space and the line break are deliberate separators: the panel must split on any
    // run of white space and produce no empty tag.
    QString tags = QStringLiteral("#Zoo  #Important\n#later");
    QString topicHashtags(const QString &) const override { return tags; }
    // #Zoo is also one of the notebook's tags, while #deckonly occurs here alone, so finding
    // #deckonly in the list proves that the deck was read.
    QString deckText(const QString &) const override { return QStringLiteral("card #deckonly text #Zoo"); }
    QStringList documents(const QString &) const override
    {
        QStringList docs;
        for (int i = 0; i < 12; ++i)
            docs << QStringLiteral("md5-%1").arg(i);
        return docs;
    }
    QString documentTitle(const QString &md5) const override { return QStringLiteral("Doc ") + md5.mid(4); }
    // Document 4 is the only one without notes; the section test relies on that index.
    bool documentHasNotes(const QString &, const QString &md5) const override { return md5 != QStringLiteral("md5-4"); }
    QStringList appHashtags() const override { return {QStringLiteral("#b"), QStringLiteral("#A")}; }
    QStringList *events = nullptr;
    void usageEvent(const QString &name) override
    {
        if (events)
            *events << name;
    }
};

class FilterPanel : public ::testing::Test
{
protected:
    // The timers are installed globally, so TearDown takes them out again before the fixture's
    // member is destroyed. Time moves only through advance, which makes the delays exact.
    void SetUp() override { StudyTimers::install(&timers); }
    void TearDown() override { StudyTimers::install(nullptr); }
    // Builds a panel for a study mode and a notebook; an empty topic means no notebook. The
    // context is configured before the move, after which the panel owns it. It keeps pointers to
    // focus and events, so a panel must not outlive the fixture.
    std::unique_ptr<FlashcardsSettingController> panel(int mode, const QString &topic = QStringLiteral("T1"))
    {
        auto ctx = std::make_unique<FakeContext>();
        ctx->mode = mode;
        ctx->focus = &focus;
        ctx->events = &events;
        auto p = std::make_unique<FlashcardsSettingController>(std::move(ctx));
        p->setSearchBookMarkMode(true);
        p->setCurrTopic(topic);
        return p;
    }
    ManualTimers timers;
    // The starting text separates a focus that was never set from one that was cleared to an empty
    // string.
    QString focus = QStringLiteral("unset");
    QStringList events;
};

TEST_F(FilterPanel, SectionsFollowTheModes)
{
    // Three setups are compared: mode 2 in a notebook, mode 3 as a review, and mode 1 without a
    // notebook.
    auto search = panel(2);
    EXPECT_FALSE(search->hasReviewFilter());
    EXPECT_TRUE(search->hasBookFilter());
    EXPECT_EQ(search->rowCount(Due), 0);
    EXPECT_EQ(search->rowCount(Colors), 16);
    EXPECT_EQ(search->rowCount(Books), 12);
    // The row still counts among the twelve and is merely given no height. Row numbers thus stay
    // equal to document indexes, which the ###BOOK words are built from.
    EXPECT_EQ(search->rowHeight(Books, 4), 0) << "a document without notes takes no room";
    EXPECT_FALSE(search->canSelect(Books, 4));
    // Tags are the notebook's own, sorted without case; the deck's only in a review.
    EXPECT_EQ(search->hashtagList(), (QStringList{"#Important", "#later", "#Zoo"}));

    auto review = panel(3);
    EXPECT_TRUE(review->hasReviewFilter());
    EXPECT_EQ(review->rowCount(Score), 3);
    EXPECT_EQ(review->rowCount(Colors), 0);
    EXPECT_EQ(review->headerHeight(Colors), 0);
    EXPECT_TRUE(review->hashtagList().contains("#deckonly"));

    auto library = panel(1, QString());
    // Without a notebook the tags come from the application's list, given as #b, #A and sorted
    // here without regard to case.
    EXPECT_EQ(library->hashtagList(), (QStringList{"#A", "#b"}));
    // The sum is 30 + 60 + 30 + 480 = 600: one header and two tags, then one header and sixteen
    // colours. Sections without rows add nothing, not even a header.
    EXPECT_EQ(library->rowCount(Books), 0);
    // 30 for the tag header and the colour header, 30 per row.
    EXPECT_DOUBLE_EQ(library->height(), 30 + 2 * 30 + 30 + 16 * 30);
}

TEST_F(FilterPanel, AnEmptyTagListShowsOneRowThatCannotBeChosen)
{
    auto ctx = std::make_unique<FakeContext>();
    // Emptied while the test still holds the context; after the move only the panel can reach it.
    ctx->tags.clear();
    FlashcardsSettingController p(std::move(ctx));
    p.setCurrTopic(QStringLiteral("T1"));
    EXPECT_EQ(p.rowCount(Tags), 1);
    EXPECT_FALSE(p.canSelect(Tags, 0));
}

TEST_F(FilterPanel, OutsideAReviewAClickPostsTheHostsWordsFollowedByThePanels)
{
    auto p = panel(2);
    // kant and the page range are not the panel's and are kept in front. #HIDDEN# and #Important
    // become picks, so they are written after the kept words in the panel's own order, with the
    // new colour between them. #HIDDEN# is not toggled below and therefore stays in both texts.
    p->updateFromText(QStringLiteral("kant #HIDDEN# #Important ###BOOK2:5-9"));
    PostedNotifications posted;
    p->toggleRow(Colors, 3);
    ASSERT_EQ(posted.names(), QStringList{"ChangeSearchText"});
    EXPECT_EQ(posted.list.first().object, p.get());
    EXPECT_EQ(posted.list.first().userInfo.value("searchText").toString(),
              QStringLiteral("kant ###BOOK2:5-9 #HIDDEN# ###COLOR3 #Important"));
    // Unticking everything the panel owns still posts, with only the host's words.
    posted.list.clear();
    // A second toggle of the same row removes it. Each call posts the full text again, so only the
    // last post is compared.
    p->toggleRow(Colors, 3);
    p->toggleRow(Tags, 0);
    EXPECT_EQ(posted.list.last().userInfo.value("searchText").toString(),
              QStringLiteral("kant ###BOOK2:5-9 #HIDDEN#"));
    EXPECT_EQ(focus, QStringLiteral("unset")) << "no review: the board's filter is not touched";
}

TEST_F(FilterPanel, InAReviewAClickSetsTheBoardFilterAndOneShortcutFollows)
{
    // Three clicks, the first two seconds before the others. Each one sets the board's filter at
    // once and posts the focus change followed by the refresh, while the shortcut waits for the
    // clicks to stop.
    auto p = panel(3);
    PostedNotifications posted;
    p->toggleRow(Score, 0);
    timers.advance(2.0);
    p->toggleRow(Books, 1);
    p->toggleRow(Books, 10);
    EXPECT_EQ(focus, QStringLiteral("SEARCH:#ScoreHard# ###BOOK1|###BOOK10"));
    EXPECT_EQ(posted.names().count("UpdateFromFocusChanged"), 3);
    EXPECT_EQ(posted.list.at(1).name, QStringLiteral("RefreshAfterDBChange"));
    EXPECT_EQ(posted.list.at(1).userInfo.value("topicid").toString(), QStringLiteral("T1"));
    EXPECT_FALSE(posted.names().contains("ChangeSearchText"));

    // At this point 6.9 seconds have passed since the first click but 4.9 since the last. Silence
    // here shows that each click restarts the five-second delay; 0.2 more brings it to 5.1 and the
    // single shortcut goes out.
    timers.advance(4.9);
    EXPECT_FALSE(posted.names().contains("SetShortcutUserActivity"));
    EXPECT_TRUE(events.isEmpty());
    timers.advance(0.2);
    ASSERT_EQ(posted.names().count("SetShortcutUserActivity"), 1);
    EXPECT_EQ(events, QStringList{"ReviewShortcut"});
    const QVariantMap info = posted.list.last().userInfo;
    EXPECT_EQ(info.value("type").toString(), QStringLiteral("Ambrel.Tamsel.ReviewSearch"));
    // The title replaces each filter word by a readable name in angle brackets, keeps the bars,
    // and ends with the notebook's title.
    EXPECT_EQ(info.value("title").toString(),
              QStringLiteral("Review: <Hard> <Doc 1>|<Doc 10> (Biology)"));
    EXPECT_EQ(info.value("userInfo").toMap().value("filter").toString(),
              QStringLiteral("#ScoreHard# ###BOOK1|###BOOK10"));

    // Nothing left: the board's filter is cleared.
    for (const auto &[s, r] : {std::pair{Score, 0}, {Books, 1}, {Books, 10}})
        p->toggleRow(s, r);
    EXPECT_TRUE(focus.isEmpty());
}

TEST_F(FilterPanel, TheTableShowsTheFilterState)
{
    auto p = panel(2);
    p->view()->resize(320, 600);
    p->updateFromText(QStringLiteral("#Zoo ###COLOR1"));
    int selected = 0;
    // Two rows must be selected, the tag and the colour. The tag is recognised by its text, the
    // colour row by the chip it carries as an icon.
    for (QListWidgetItem *item : p->tableView()->selectedItems()) {
        ++selected;
        EXPECT_TRUE(item->text() == QStringLiteral("#Zoo") || !item->icon().isNull());
    }
    EXPECT_EQ(selected, 2);
}

// The colour rows' chips hold the screen's pixels at their 100 × 24 points (studytools_ratio_tests
// runs this at a ratio of 2): drawn in pixels as points, they were blown up again, blurred.
TEST_F(FilterPanel, ColourChipsKeepTheScreensPixels)
{
    auto p = panel(2);
    p->view()->resize(320, 600);
    const qreal dpr = p->tableView()->devicePixelRatioF();
    int chips = 0;
    for (int i = 0; i < p->tableView()->count(); ++i) {
        const QIcon icon = p->tableView()->item(i)->icon();
        // Rows without a chip, such as the tags, have no icon and are passed over.
        if (icon.isNull())
            continue;
        ++chips;
        // One size only, in device pixels: 100 by 24 at a ratio of 1, and 200 by 48 at a ratio of
        // 2.
        EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(100, 24) * dpr}) << i;
    }
    // Without this, a list with no chips at all would pass the loop unchecked.
    EXPECT_GT(chips, 0);
}

} // namespace
