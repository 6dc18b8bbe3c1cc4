// SPDX-License-Identifier: AGPL-3.0-or-later
// Counts of notes on a document (identity forms, hidden, contents and annotation notes),
// references from flashcards, repointing references, deck text and the note-title lookup.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

using namespace dbtest;

namespace {

// Expected counts are exactly 1 or 0, so no other note may be stored under this topic.
const QString kCountTopic = QStringLiteral("count-topic");

// One note and whether it is counted under each of the four flag pairs. A row of counted follows
// the order of the flags table in the test body, so the two must be changed together.
struct CountCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest requires.
    const char *name;
    QVariantMap values;
    // Counted with (exclude TOC, exclude annotation) = (no,no), (yes,no), (no,yes), (yes,yes).
    bool counted[4];
};

// Fills in the document only where a case names none, so "shortIdentityForm" and "otherDocument"
// keep their own bookmd5. The map is taken by value, which leaves the shared case data unchanged.
QVariantMap with(QVariantMap values, const QString &bookmd5)
{
    if (!values.contains("bookmd5"))
        values.insert("bookmd5", bookmd5);
    return values;
}

// A single text comment. Annotation and sketch notes are counted only when they carry comments, so
// cases with and without this list differ in that alone.
const QVariantList kComment{QVariantMap{{"type", "TextNote"}, {"text", "c"}}};

class NoteCount : public NotebookFixture, public testing::WithParamInterface<CountCase>
{
};

TEST_P(NoteCount, FollowsKindsOfNotes)
{
    const CountCase &c = GetParam();
    QVariantMap values = with(c.values, docA());
    // Inserted after the case's own values, so these two ids win over whatever a case might set.
    values.insert("noteid", "counted");
    values.insert("topicid", kCountTopic);
    insertNote(mainContext(), values);
    ASSERT_TRUE(tool()->savedb());
    // Pair i belongs to counted[i]. For "tableOfContents", i = 1 is {true, false}: contents notes
    // are excluded, counted[1] is false, and the expected count is 0.
    const bool flags[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tool()->getNoteCountBookmd5ExcludeTOCExcludeAnnotation(kCountTopic, docA(),
                                                                         flags[i][0], flags[i][1]),
                  c.counted[i] ? 1 : 0)
            << "exclude TOC " << flags[i][0] << ", annotation " << flags[i][1];
    }
}

// Narrowed to 32 signed bits before widening: if the mask has bit 31 set, the value turns
// negative, as it would in the qint32 that setZindex takes.
const qint64 kHidden = qint64(qint32(QlNoteFlags::HiddenMask));
const qint64 kAnnotation = qint64(QlNoteFlags::AnnotationMask);

// An annotation without comments is left out even when nothing is excluded. With comments it
// counts until annotations are excluded, and a map sketch behaves the same. A hidden note counts
// only if it has a startpage, whatever the flags.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NoteCount,
    testing::Values(
        CountCase{"plain", {{"startpage", 1}}, {true, true, true, true}},
        CountCase{"shortIdentityForm", {{"bookmd5", docA().left(32)}}, {true, true, true, true}},
        CountCase{"otherDocument", {{"bookmd5", docB()}}, {false, false, false, false}},
        CountCase{"tableOfContents", {{"zindex", int(QlNoteFlags::TocMask)}}, {true, false, true, false}},
        CountCase{"annotationWithoutComments", {{"zindex", kAnnotation}}, {false, false, false, false}},
        CountCase{"annotationWithComments", {{"zindex", kAnnotation}, {"notes", kComment}},
                  {true, true, false, false}},
        CountCase{"sketchWithComments", {{"zindex", int(QlNoteFlags::MapSketchMask)}, {"notes", kComment}},
                  {true, true, false, false}},
        CountCase{"hiddenWithPage", {{"zindex", kHidden}, {"startpage", 2}}, {true, true, true, true}},
        CountCase{"hiddenWithoutPage", {{"zindex", kHidden}}, {false, false, false, false}}),
    [](const testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

class Counts : public NotebookFixture
{
};

TEST_F(Counts, ShortQueryDoesNotFindFullIdentitiesAndLiveCountSkipsTrash)
{
    // Notes of topic A carry the 64-character form: the 32-character question misses them.
    EXPECT_GT(tool()->getNoteCountBookmd5(topicA, docA()), 0);
    // The match works one way only: the full identity finds a note stored under the first 32
    // characters, as "shortIdentityForm" shows, but not the reverse.
    EXPECT_EQ(tool()->getNoteCountBookmd5(topicA, docA().left(32)), 0);

    // Taken before the trash is added, so the check holds however many notes the fixture has.
    const qint64 all = tool()->getNoteCount(QString());
    insertNote(mainContext(), {{"noteid", "DELETED_x"}, {"topicid", "DELETED_" + topicA}});
    auto *trash = dynamic_cast<QlTopic *>(mainContext()->insertNewObject("Topic"));
    trash->setTopicid("DELETED_" + topicA);
    trash->setHistorydate(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(tool()->savedb());
    EXPECT_EQ(tool()->getNoteCount(QString()), all);
    // Asked for by its own id, the trashed topic still reports its note; only the count without a
    // topic leaves it out.
    EXPECT_EQ(tool()->getNoteCount("DELETED_" + topicA), 1);
}

TEST_F(Counts, HighlightListsSortByPage)
{
    EXPECT_TRUE(tool()->hasHighlightedNoteIdsBookmd5(topicA, docA()));
    EXPECT_FALSE(tool()->hasHighlightedNoteIdsBookmd5(topicB, docA()));
    const QList<QVariantMap> rows = tool()->getHighlightedNoteIdsBookmd5(topicA, docA());
    ASSERT_FALSE(rows.isEmpty());
    int last = -1;
    for (const QVariantMap &row : rows) {
        // A row without a page counts as -1, so such rows must come first: -1, -1, 3, 3 passes,
        // while 3, -1 fails. Equal pages are allowed.
        const int page = row.value("startpage").isValid() ? row.value("startpage").toInt() : -1;
        EXPECT_GE(page, last);
        last = page;
    }
    const QStringList books = tool()->getBookListOfTopic(topicB);
    EXPECT_EQ(books.size(), 1); // n12 on docB; the reference n13 has no document of its own
}

TEST_F(Counts, FlashcardReferencesAndClearingUnreferencedNotes)
{
    // Card n11 refers to n12, which is on docB. An empty document asks about any document, so it
    // and docB give true and docA false.
    EXPECT_TRUE(tool()->hasDeckRefBookmd5(topicB, QString()));
    EXPECT_TRUE(tool()->hasDeckRefBookmd5(topicB, docB()));
    EXPECT_FALSE(tool()->hasDeckRefBookmd5(topicB, docA()));
    EXPECT_FALSE(tool()->hasDeckRefBookmd5(topicA, QString()));
    // n13 refers to n14 but is no flashcard, so only n11 comes back.
    const QList<QVariantMap> cards = tool()->getCardsAssociatedWithNotes({nid(12), nid(14)});
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.first().value("noteid").toString(), nid(11));
    EXPECT_TRUE(tool()->getCardsAssociatedWithNotes({}).isEmpty());

    // A note merged into a referenced note survives with it; everything else goes.
    insertNote(mainContext(), {{"noteid", "merged12"}, {"topicid", topicB}, {"groupnoteid", nid(12)}});
    // n12 stays because card n11 refers to it. n13 goes: referring to another note does not keep a
    // note, only being referred to does.
    tool()->clearAllNotReferenced(topicB);
    EXPECT_TRUE(tool()->hasNote(nid(12)));
    EXPECT_TRUE(tool()->hasNote("merged12"));
    EXPECT_FALSE(tool()->hasNote(nid(13)));
}

TEST_F(Counts, RepointingReferencesWritesTheNotesOwnField)
{
    tool()->replaceAllReferenceNewNoteId(nid(14), nid(16));
    // Passing false fetches n13 itself rather than the note it refers to, since the field checked
    // next is its own.
    QlBookNote *ref = tool()->getNoteFromIdSwitchReference(nid(13), false);
    EXPECT_EQ(ref->primitiveValue("evernoteid").toString(), nid(16));
    EXPECT_EQ(note(14)->evernoteid(), QString()); // the old target is untouched

    // Maps each source id to its clones' ids. By now n13 points to n16, whose list is empty. n11
    // points to n12, which has two clones, and the first one, "c12", is taken.
    QHash<QString, QStringList> clones{{nid(16), {}}, {nid(12), {"c12", "c12b"}}};
    tool()->replaceAllReferenceFromCloneMap(clones);
    EXPECT_EQ(ref->primitiveValue("evernoteid").toString(), nid(16)); // empty array: left alone
    EXPECT_EQ(tool()->getNoteFromIdSwitchReference(nid(11), false)->evernoteid(), "c12");
}

TEST_F(Counts, DeckTextFollowsCardsThroughReferences)
{
    note(12)->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "twelve text"}}});
    note(14)->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "target text"}}});
    // This card needs two steps to reach its text: card13 refers to n13, which refers to n14. The
    // fixture's card n11 needs one, to n12.
    insertNote(mainContext(), {{"noteid", "card13"}, {"topicid", topicC}, {"evernoteid", nid(13)},
                               {"zindex", int(QlNoteFlags::FlashcardMask)}});
    ASSERT_TRUE(tool()->savedb());
    // The list is searched for whole lines, so a text run together with its neighbour would not be
    // found.
    const QStringList parts = tool()->getDeckText(topicC).split('\n');
    EXPECT_TRUE(parts.contains("twelve text"));
    EXPECT_TRUE(parts.contains("target text"));
}

struct TitleCase
{
    const char *name;
    // Title and query are decoded with fromUtf8, so these literals must be compiled as UTF-8.
    const char *title;
    const char *query;
    bool matches;
};

class TitleLookup : public NotebookFixture, public testing::WithParamInterface<TitleCase>
{
};

TEST_P(TitleLookup, MatchesTitlePartsAsTitleLinksDo)
{
    const TitleCase &c = GetParam();
    insertNote(mainContext(), {{"noteid", "titled"}, {"topicid", topicA},
                               {"notetitle", QString::fromUtf8(c.title)}});
    ASSERT_TRUE(tool()->savedb());
    const QList<QlBookNote *> found =
        tool()->getNotesByTitleInTopics(QString::fromUtf8(c.query), {topicA});
    // Looks only for the inserted note, so fixture notes that match the same query cannot change
    // the result.
    bool hit = false;
    for (QlBookNote *n : found)
        hit = hit || n->noteid() == "titled";
    EXPECT_EQ(hit, c.matches);
}

// A leading number or emoji is dropped, the title is split into parts, and a part must equal the
// query apart from case. "1. Apple；Banana" yields "Apple" and "Banana", so "BANANA" matches and
// "App" does not. A title of digits alone keeps them. U+2B1F and a © with the text selector U+FE0E
// are not dropped, so "lime" and "kiwi" miss. A query equal to the whole title matches even with a
// semicolon in it.
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleLookup,
    testing::Values(TitleCase{"numberedFirstPart", "1. Apple；Banana", "apple", true},
                    TitleCase{"secondPartAnyCase", "1. Apple；Banana", "BANANA", true},
                    TitleCase{"notAPrefix", "1. Apple；Banana", "App", false},
                    TitleCase{"enclosedNumber", "\u2460Cherry", "cherry", true},
                    TitleCase{"digitsOnly", "123", "123", true},
                    TitleCase{"digitsNotPart", "123", "12", false},
                    TitleCase{"emojiAround", "\U0001F34E Pear \U0001F350", "pear", true},
                    TitleCase{"keycapEmoji", "1\uFE0F\u20E3 Fig", "fig", true},
                    TitleCase{"symbolOutsideEmojiSet", "\u2B1F Lime", "lime", false},
                    TitleCase{"textPresentation", "Kiwi \u00A9\uFE0E", "kiwi", false},
                    TitleCase{"chineseNumbering", "三、Plum", "plum", true},
                    TitleCase{"wholeTitleFallback", "a;b", "a;b", true}),
    [](const testing::TestParamInfo<TitleCase> &info) { return std::string(info.param.name); });

TEST_F(Counts, TitleLookupSkipsMergedAndHiddenNotesAndReachesReferredNotes)
{
    // Both titles equal their queries exactly, so only the groupnoteid here and the hidden flag
    // below can keep these notes out.
    insertNote(mainContext(), {{"noteid", "m"}, {"topicid", topicA}, {"notetitle", "Merged"},
                               {"groupnoteid", nid(8)}});
    insertNote(mainContext(), {{"noteid", "h"}, {"topicid", topicA}, {"notetitle", "Hidden"},
                               {"zindex", kHidden}});
    ASSERT_TRUE(tool()->savedb());
    EXPECT_TRUE(tool()->getNotesByTitleInTopics("Merged", {topicA}).isEmpty());
    EXPECT_TRUE(tool()->getNotesByTitleInTopics("Hidden", {topicA}).isEmpty());
    // An empty title finds nothing rather than every note.
    EXPECT_TRUE(tool()->getNotesByTitleInTopics(QString(), {topicA}).isEmpty());
    // n14 ("Target") lives in topic A; topic B reaches it through its reference note.
    const QList<QlBookNote *> viaRef = tool()->getNotesByTitleInTopics("target", {topicB});
    // Exactly one result: the reference note n13 is not listed beside its target.
    ASSERT_EQ(viaRef.size(), 1);
    EXPECT_EQ(viaRef.first()->noteid(), nid(14));
}

} // namespace
