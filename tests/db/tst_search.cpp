// SPDX-License-Identifier: AGPL-3.0-or-later
// Note searches, presence tests and id lists, and the activity feed's paging.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

using namespace dbtest;

namespace {

// Checks note searches, presence tests, recent documents and activity paging against the notebook
// store that the base fixture provides. The tests add or edit rows, save the main context, and
// only then query through tool(), so the answers rest on stored rows. Notes are compared as id
// lists, which tests order and repeats as well as membership. A count of 0 sets no limit, and an
// empty notebook or document identity drops that filter.
class Search : public NotebookFixture
{
protected:
    // The record stays pending until the caller saves the context.
    QlBook *addBook(const QString &md5, const QDateTime &visited)
    {
        auto *b = dynamic_cast<QlBook *>(mainContext()->insertNewObject(QStringLiteral("Book")));
        b->setIdentity(md5);
        b->setFile(md5.left(4) + QStringLiteral(".pdf"));
        b->setLastvisit(visited);
        return b;
    }
    static QStringList noteIds(const QList<QlBookNote *> &notes)
    {
        QStringList out;
        for (QlBookNote *n : notes)
            out << n->noteid();
        return out;
    }
};

} // namespace

TEST_F(Search, NotesOfADocumentMatchEitherIdentityForm)
{
    insertNote(mainContext(),
               {{"noteid", "short"}, {"topicid", topicB}, {"bookmd5", docA().left(32)}});
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_TRUE(tool()->hasNotesBookmd5(topicB, docA()));
    // One character short of the 32-character form must not match, so this is not a plain prefix
    // test.
    EXPECT_FALSE(tool()->hasNotesBookmd5(topicB, docA().left(31)));
    EXPECT_FALSE(tool()->hasNotesBookmd5(topicC, docA()));
}

TEST_F(Search, HiddenNoteTestsLeaveOutSketchesTocAndTheExcludedNote)
{
    // The mask passes through a signed 32-bit value before it widens, so a mask that uses the top
    // bit becomes a negative number, not a large positive one.
    const qint64 hidden = qint32(QlNoteFlags::HiddenMask);
    insertNote(
        mainContext(),
        {{"noteid", "hs"}, {"topicid", topicB}, {"zindex", hidden | QlNoteFlags::MapSketchMask}});
    insertNote(mainContext(),
               {{"noteid", "ht"}, {"topicid", topicB}, {"zindex", hidden | QlNoteFlags::TocMask}});
    ASSERT_TRUE(mainContext()->save().ok());
    // Both notes carry the hidden bits plus an excluded kind, so a test of the hidden bits alone
    // would answer true here.
    EXPECT_FALSE(tool()->hasNotesHiddenBookmd5(topicB, QString()));
    EXPECT_TRUE(tool()->hasNotesHiddenBookmd5(topicA, QString())); // n19
    EXPECT_TRUE(tool()->hasNotesHiddenBookmd5(topicA, docA()));
    EXPECT_FALSE(tool()->hasNotesHiddenBookmd5ExcludeNote(topicA, docA(), nid(19)));
    EXPECT_EQ(
        noteIds(tool()->getNotesHiddenBookmd5ExcludeNote(topicA, docA(), QStringLiteral("x"))),
        (QStringList{nid(19)}));
}

TEST_F(Search, RecentDocumentsKeepTheCallersOrderAndForm)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1750000000, Qt::UTC);
    const QString c = QStringLiteral("c").repeated(64);
    tool()->getBookFromMd5(docA())->setLastvisit(t.addDays(1));
    tool()->getBookFromMd5(docB())->setLastvisit(t.addDays(3));
    // The visits fall on days 1 (docA), 3 (docB) and 2 (this one). The latest two by date would
    // read docB, c; the caller's order gives c, docB, which tells the two orders apart.
    addBook(c, t.addDays(2));
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(tool()->fetchLastVisitMacCount({docA(), c, docB()}, 2), (QStringList{c, docB()}));
    // The 32-character form of docA finds nothing here although docA has a visit date, whereas
    // checkBooks below accepts that form and answers with the full identity.
    EXPECT_EQ(tool()->fetchLastVisitMacCount({docA().left(32), docB()}, 0), (QStringList{docB()}));
    EXPECT_EQ(tool()->checkBooks({docA().left(32), "unknown"}), (QSet<QString>{docA()}));
}

TEST_F(Search, SearchWordsWithQuotesAreSearchedAsText)
{
    note(16)->setHighlight_text(QStringLiteral("the author's view"));
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(
        noteIds(tool()->searchNoteTopicidOffsetMaxcnt(QStringLiteral("author\"s"), topicA, 0, 0)),
        (QStringList{nid(16)}));
    // If this text were spliced into a quoted condition, its quotes would close the string and the
    // rest would match titled notes. An empty result shows it stayed plain words.
    EXPECT_TRUE(
        tool()
            ->searchNoteTopicidOffsetMaxcnt(QStringLiteral("\" or notetitle != \""), topicA, 0, 0)
            .isEmpty());
    // Word order and case both differ from the stored text, and the empty notebook id searches
    // across notebooks.
    EXPECT_EQ(noteIds(tool()->searchNoteTopicidOffsetMaxcnt(QStringLiteral("VIEW Author"),
                                                            QString(), 0, 0)),
              (QStringList{nid(16)}));
}

TEST_F(Search, EmptyTextPagesThroughTheScopeNewestExcerptFirst)
{
    // The s-notes must sort ahead of n12, already in topic B; a newer n12 would shift the page by
    // one.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC);
    for (int i = 0; i < 25; ++i)
        insertNote(mainContext(),
                   {{"noteid", QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'))},
                    {"topicid", topicB},
                    {"bookmd5", docB()},
                    {"highlight_date", base.addSecs(i)}});
    // A note made without a document, as scripts make them.
    insertNote(mainContext(), {{"noteid", QStringLiteral("nodoc")}, {"topicid", topicB}});
    ASSERT_TRUE(mainContext()->save().ok());
    const QStringList page = noteIds(tool()->searchNoteTopicidOffsetMaxcnt({}, topicB, 10, 10));
    QStringList expected;
    // Newest first puts s24 at position 0, so offset 10 starts at s14 and ten rows end at s05.
    for (int i = 14; i >= 5; --i)
        expected << QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(page, expected);
    EXPECT_FALSE(noteIds(tool()->searchNoteTopicidOffsetMaxcnt({}, topicB, 0, 0))
                     .contains(QStringLiteral("nodoc")));
    const QStringList all =
        noteIds(tool()->searchNoteTopicidOffsetMaxcntIncludingNoBook({}, topicB, 0, 0, true));
    // + n12, and the reference note n13 and the new note, which have no document.
    EXPECT_EQ(all.size(), 28);
    EXPECT_TRUE(all.contains(QStringLiteral("nodoc")));
    EXPECT_TRUE(all.contains(nid(13)));
    EXPECT_EQ(
        tool()->searchNoteTopicidOffsetMaxcntIncludingNoBookAsID({}, topicB, 0, 5, true).size(), 5);
}

TEST_F(Search, ActivityFeedPagesNewestFirstAndOnlyNewMeansNeverVisited)
{
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < 45; ++i) {
        store::Record *a = mainContext()->insertNewObject(QStringLiteral("Activity"));
        a->setPrimitiveValue(QStringLiteral("topicid"), topicA);
        a->setPrimitiveValue(QStringLiteral("time"), base.addSecs(i));
        a->setPrimitiveValue(QStringLiteral("noteid"), QString::number(i));
        if (i % 3 == 1)
            a->setPrimitiveValue(QStringLiteral("visited"), true);
        if (i % 3 == 2)
            a->setPrimitiveValue(QStringLiteral("visited"), false);
    }
    // Its date makes it the newest row, so a feed without a notebook that let it in would list 46
    // rows and put it first.
    store::Record *archived = mainContext()->insertNewObject(QStringLiteral("Activity"));
    archived->setPrimitiveValue(QStringLiteral("topicid"), QStringLiteral("no-such-notebook"));
    archived->setPrimitiveValue(QStringLiteral("time"), base.addDays(1));
    ASSERT_TRUE(mainContext()->save().ok());

    const QList<store::Record *> second =
        tool()->searchActivitiesOffsetMaxcntOnlyNew(topicA, 20, 20, false);
    ASSERT_EQ(second.size(), 20);
    // Row 44 is at position 0, so position 20 is row 24 and position 39, the last of this page, is
    // row 5.
    EXPECT_EQ(second.first()->primitiveValue(QStringLiteral("noteid")).toString(),
              QStringLiteral("24"));
    EXPECT_EQ(second.last()->primitiveValue(QStringLiteral("noteid")).toString(),
              QStringLiteral("5"));
    // The loop made 15 rows each with visited unset, true and false. The answer is 15 and not 30,
    // so unset and false do not both count as new.
    EXPECT_EQ(tool()->searchActivitiesOffsetMaxcntOnlyNew(topicA, 0, 0, true).size(), 15);
    // Without a notebook: notebooks whose document is in the library, not archives.
    EXPECT_EQ(tool()->searchActivitiesOffsetMaxcntOnlyNew(QString(), 0, 0, false).size(), 45);
    EXPECT_NE(tool()->getActivityTopicid(base.addSecs(3), topicA), nullptr);
    EXPECT_EQ(tool()
                  ->getActivityTopicid(base.addSecs(3).addMSecs(1000), topicA)
                  ->primitiveValue("noteid")
                  .toString(),
              QStringLiteral("4"));
    EXPECT_EQ(tool()->getActivityTopicid(base.addSecs(-1), topicA), nullptr);
}
