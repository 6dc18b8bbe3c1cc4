// SPDX-License-Identifier: AGPL-3.0-or-later
// Note records: reference notes (resolution, forwarding, copying in and breaking), document
// position in a notebook, creation, and the emptiness tests.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

using namespace dbtest;

// Base of the tests below. The parameterised ReferenceResolution derives from it too, so both use
// the same add() helper and the numbered notes of the fixture.
class BookNoteRecord : public NotebookFixture
{
protected:
    // Inserts a note into the main context without saving it. The id argument wins over a "noteid"
    // in values, because insert() replaces an existing key. The notebook is topicB unless values
    // names another, which matters to tests that look at the notebook's own options or document
    // list.
    QlBookNote *add(const QString &id, const QVariantMap &values)
    {
        QVariantMap all = values;
        all.insert(QStringLiteral("noteid"), id);
        if (!all.contains(QStringLiteral("topicid")))
            all.insert(QStringLiteral("topicid"), topicB);
        return insertNote(mainContext(), all);
    }
};

struct ResolveCase
{
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores, as GoogleTest requires.
    const char *name;
    QVariantMap note;   // values of the note that is resolved ("R-1")
    int expectedTarget; // fixture note number, 0 for none
};

class ReferenceResolution : public BookNoteRecord, public testing::WithParamInterface<ResolveCase>
{
};

// Resolution is asked for explicitly with switchReference() once the values are in place. An
// expected 0 means that refNote() stays null; any other number is turned into a note id with
// nid().
TEST_P(ReferenceResolution, FollowsOnlyFlaggedTargets)
{
    const ResolveCase &c = GetParam();
    QlBookNote *r = add(QStringLiteral("R-1"), c.note);
    r->switchReference();
    if (c.expectedTarget == 0) {
        EXPECT_EQ(r->refNote(), nullptr);
    } else {
        // Must be an ASSERT: the next line dereferences the pointer, so the test has to stop here
        // when it is null.
        ASSERT_NE(r->refNote(), nullptr);
        EXPECT_EQ(r->refNote()->noteid(), nid(c.expectedTarget));
    }
}

// The last case names the same target as the first and differs only in its zindex, so the null
// result comes from the flashcard bits and not from the target. "ownId" names an existing record,
// the note itself, and still resolves to nothing.
INSTANTIATE_TEST_SUITE_P(
    Notes, ReferenceResolution,
    testing::Values(ResolveCase{"flaggedTarget", {{"evernoteid", nid(14)}}, 14},
                    ResolveCase{"ownId", {{"evernoteid", "R-1"}}, 0},
                    ResolveCase{"targetWithoutFlag", {{"evernoteid", nid(3)}}, 0},
                    ResolveCase{"missingTarget", {{"evernoteid", "nobody"}}, 0},
                    ResolveCase{
                        "flashcardKeepsOwnContent",
                        {{"evernoteid", nid(14)}, {"zindex", int(QlNoteFlags::FlashcardMask)}},
                        0}),
    [](const auto &info) { return std::string(info.param.name); });

// Walks A -> B -> C. A carries no flag, since only the notes being pointed at need one. C has the
// flag but no evernoteid, so the walk ends there and A reads its highlight text from C, not from
// B, the note it names.
TEST_F(BookNoteRecord, ChainEndsAtTheLastFlaggedNote)
{
    const int flag = int(QlNoteFlags::HasReferenceMask);
    add(QStringLiteral("C"), {{"zindex", flag}, {"highlight_text", "sea"}});
    add(QStringLiteral("B"), {{"zindex", flag}, {"evernoteid", "C"}});
    QlBookNote *a = add(QStringLiteral("A"), {{"evernoteid", "B"}});
    a->switchReference();
    ASSERT_NE(a->refNote(), nullptr);
    EXPECT_EQ(a->refNote()->noteid(), QStringLiteral("C"));
    EXPECT_EQ(a->highlight_text(), QStringLiteral("sea"));
}

TEST_F(BookNoteRecord, ReferenceCycleEnds)
{
    // Two flagged notes naming each other must not make the walk run forever.
    const int flag = int(QlNoteFlags::HasReferenceMask);
    add(QStringLiteral("P"), {{"zindex", flag}, {"evernoteid", "Q"}});
    add(QStringLiteral("Q"), {{"zindex", flag}, {"evernoteid", "P"}});
    QlBookNote *start = add(QStringLiteral("S"), {{"evernoteid", "P"}});
    start->switchReference();
    ASSERT_NE(start->refNote(), nullptr);
    // The walk goes S -> P -> Q and would come to P again, so it stops at Q, the last note not yet
    // visited.
    EXPECT_EQ(start->refNote()->noteid(), QStringLiteral("Q"));
    QlBookNote *p = tool()->getNoteFromId(QStringLiteral("P"));
    ASSERT_NE(p, nullptr); // resolving P itself walks P -> Q -> back to P and stops
}

// For a reference, some flags stay with the note itself and others go through to its target:
// hidden is kept on the reference, flagged lands on the target.
TEST_F(BookNoteRecord, FlagWritesSplitBetweenTargetAndReference)
{
    QlBookNote *ref = note(13);
    QlBookNote *target = note(14);
    ASSERT_EQ(ref->refNote(), target);
    ref->setHidden(true);
    ref->setDraft(true);
    // Taken after hidden and draft are set, so that the later comparison covers the whole word. A
    // flagged bit leaking into the reference's own zindex would change it.
    const qint32 ownBefore =
        QlNoteFlags::wordFromValue(ref->primitiveValue(QStringLiteral("zindex")));

    ref->setFlagged(true);
    EXPECT_EQ(target->flagged(), 1);
    EXPECT_FALSE(target->hidden());
    EXPECT_EQ(QlNoteFlags::wordFromValue(ref->primitiveValue(QStringLiteral("zindex"))), ownBefore);
    EXPECT_TRUE(ref->hidden());
    // Reads true although the reference's own word did not change: the getter asks the target for
    // this bit.
    EXPECT_EQ(ref->flagged(), 1);
    EXPECT_EQ(ref->hasReference(), 0); // the reference's own hasReference bit, not the target's
}

// Forwarding differs by field. The date is written to both notes, the title only to the target,
// and the style has a value of its own on the reference that is preferred when reading.
TEST_F(BookNoteRecord, DatesStylesAndContentForward)
{
    QlBookNote *ref = note(13);
    QlBookNote *target = note(14);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    ref->setNote_date(when);
    EXPECT_EQ(target->note_date(), when);
    EXPECT_EQ(ref->primitiveValue(QStringLiteral("note_date")).toDateTime(), when);

    EXPECT_EQ(ref->highlight_style(), QStringLiteral("quills-annotation05"));
    ref->setHighlight_style(QStringLiteral("quills-annotation1a"));
    EXPECT_EQ(target->highlight_style(), QStringLiteral("quills-annotation12"));
    // An empty style removes the reference's own one. Reading then falls back to the target, which
    // still holds the 12 stored by the write of 1a above.
    ref->setHighlight_style({});
    EXPECT_EQ(ref->highlight_style(), QStringLiteral("quills-annotation12"));

    ref->setNotetitle(QStringLiteral("Renamed"));
    EXPECT_EQ(target->notetitle(), QStringLiteral("Renamed"));
    EXPECT_TRUE(ref->primitiveValue(QStringLiteral("notetitle")).isNull());
    // Writes land in the target's change tracking, so a save stores them.
    EXPECT_TRUE(target->changedValues().contains(QStringLiteral("notetitle")));
    ASSERT_TRUE(mainContext()->save().ok());
    // The save has to come first, as the reset drops what the context holds. The note is then
    // looked up anew through note(14); the older ref and target pointers are not used past this
    // point.
    mainContext()->reset();
    tool()->clearCaches();
    EXPECT_EQ(note(14)->notetitle(), QStringLiteral("Renamed"));
}

TEST_F(BookNoteRecord, EmptinessOfAReferenceIsTheTargets)
{
    QlBookNote *ref = note(13);
    EXPECT_FALSE(ref->isEmpty());
    EXPECT_TRUE(ref->hasHighlight());
    // add() still fills in noteid and topicid, so these two do not count as content.
    QlBookNote *blank = add(QStringLiteral("blank"), {});
    EXPECT_TRUE(blank->isEmpty());
    EXPECT_FALSE(blank->hasHighlight());
}

TEST_F(BookNoteRecord, BreakReferenceLeavesAnIndependentCopy)
{
    QlBookNote *ref = note(13);
    QlBookNote *target = note(14);
    // Set before the break so that the copy can be seen to take the flag along with the text and
    // the title.
    target->setFlagged(true);
    ref->breakReference();
    EXPECT_EQ(ref->refNote(), nullptr);
    EXPECT_TRUE(ref->evernoteid().isNull());
    EXPECT_EQ(ref->highlight_text(), QStringLiteral("fourteen"));
    EXPECT_EQ(ref->notetitle(), QStringLiteral("Target"));
    EXPECT_EQ(ref->flagged(), 1);
    EXPECT_EQ(ref->highlight_style(), QStringLiteral("quills-annotation05")); // its own stays
    // Breaking one reference leaves the target's bit set; it is not cleared along with the link.
    EXPECT_EQ(target->hasReference(), 1);
    ref->setNotetitle(QStringLiteral("Mine"));
    EXPECT_EQ(target->notetitle(), QStringLiteral("Target"));
}

TEST_F(BookNoteRecord, BookIndexInANotebook)
{
    // The note itself lives in topicB, yet it is looked up in alpha: the index comes from the
    // notebook passed in, not from the note's own. Document A is at 0 and document B at 1, so a
    // missing document must give -1, as 0 is a valid position.
    QlTopic *alpha = tool()->getTopicFromId(topicA);
    QlBookNote *n = add(QStringLiteral("X"), {{"bookmd5", docA()}});
    EXPECT_EQ(n->bookIndexfromTopic(alpha), 0);
    n->setBookmd5(docB().left(32)); // a short identity matches on the common length
    EXPECT_EQ(n->bookIndexfromTopic(alpha), 1);
    n->setBookmd5(QString(64, QLatin1Char('f')));
    EXPECT_EQ(n->bookIndexfromTopic(alpha), -1);
    EXPECT_EQ(note(12)->bookIndex(), 0);
}

TEST_F(BookNoteRecord, CreateWithTitlePlacesAnUnsavedNote)
{
    QObject observer;
    QStringList dirty;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("TopicSetDirty"), nullptr, [&](const Notification &n) {
            dirty << n.userInfo.value(QStringLiteral("topicid")).toString();
        });
    QlTopic *alpha = tool()->getTopicFromId(topicA);
    QlBook *book = tool()->getBookFromMd5(docB());
    QlBookNote *made =
        QlBookNote::createWithTitleNotebookDocument(QStringLiteral("New"), alpha, book);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isInserted());
    EXPECT_EQ(made->noteid().size(), 36);
    EXPECT_EQ(made->noteid(), made->noteid().toUpper());
    EXPECT_EQ(made->bookmd5(), docB());
    EXPECT_TRUE(made->startpage().isNull());
    EXPECT_TRUE(made->endpage().isNull());
    EXPECT_EQ(made->highlight_style(), QStringLiteral("quills-annotation1c"));
    EXPECT_EQ(made->highlight_date(), made->note_date());
    // Splitting first makes this a match on a whole id rather than on part of the joined string.
    EXPECT_TRUE(alpha->mindlinks().split(QLatin1Char('|')).contains(made->noteid()));
    // Comparing with a one-element list also fails if the notification is posted twice for one new
    // note.
    EXPECT_EQ(dirty, QStringList{topicA});
    EXPECT_EQ(QlBookNote::createWithTitleNotebookDocument(QStringLiteral("x"), nullptr, book),
              nullptr);
    EXPECT_EQ(QlBookNote::createWithTitleNotebookDocument(QString(), alpha, book), nullptr);
}

// A script makes several notes before it saves: each joins the notebook's roots, after the
// ones made before it, and they stay there once saved and read again.
TEST_F(BookNoteRecord, NotesMadeOneAfterAnotherBeforeASaveAreAllRoots)
{
    QlTopic *alpha = tool()->getTopicFromId(topicA);
    QlBook *book = tool()->getBookFromMd5(docB());
    const QStringList before = QlModelTool::mindlinksToArray(alpha->mindlinks());
    QStringList made;
    for (const char *title : {"one", "two", "three"})
        made << QlBookNote::createWithTitleNotebookDocument(QString::fromLatin1(title), alpha, book)->noteid();
    // Compares the complete list, so order counts: the old roots first, then the new ones as they
    // were made. The same must hold after the save.
    EXPECT_EQ(QlModelTool::mindlinksToArray(alpha->mindlinks()), before + made);
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(QlModelTool::mindlinksToArray(alpha->mindlinks()), before + made);
    const QStringList roots = tool()->getTopicRootNotes(topicA);
    for (const QString &id : made)
        EXPECT_TRUE(roots.contains(id)) << id.toStdString();
}

// The file's notebook has the same topicid as one in the main store, so only the title and the
// pointer tell which was found. Neither record is saved, so the lookup must also find objects that
// are merely inserted.
TEST_F(BookNoteRecord, LookupsWorkInTheRecordsOwnContext)
{
    // In a notebook file's context the note's notebook comes from that file, not the main store.
    auto fileStore = openNotebookStore(m_dir.filePath(QStringLiteral("nb.corvanelles")));
    auto ctx = store::Context::create(fileStore);
    ASSERT_TRUE(ctx.ok());
    auto *t = dynamic_cast<QlTopic *>(ctx.value()->insertNewObject(QStringLiteral("Topic")));
    t->setTopicid(topicA);
    t->setTitle(QStringLiteral("In the file"));
    QlBookNote *n = insertNote(ctx.value().get(), {{"noteid", "F"}, {"topicid", topicA}});
    ASSERT_NE(n->topic(), nullptr);
    EXPECT_EQ(n->topic(), t);
    EXPECT_EQ(n->topic()->title(), QStringLiteral("In the file"));
}

// From T1 the walk reaches T2 and T3. T2 links back to T1, so visited notes must not be entered
// again. P is no TOC note, so the walk does not go through it and T4 keeps both its entry and its
// flag.
TEST_F(BookNoteRecord, RemoveTocBlanksEntriesOfTheNoteAndItsTocChildren)
{
    const int toc = int(QlNoteFlags::TocMask);
    add(QStringLiteral("T1"), {{"bookmd5", docB()}, {"zindex", toc}, {"mindlinks", "T2|T3|P"}});
    add(QStringLiteral("T2"),
        {{"bookmd5", docB()}, {"zindex", toc}, {"mindlinks", "T1"}}); // loops back
    add(QStringLiteral("T3"), {{"bookmd5", docB()}, {"zindex", toc}});
    add(QStringLiteral("P"), {{"bookmd5", docB()}, {"mindlinks", "T4"}}); // not a TOC note
    add(QStringLiteral("T4"), {{"bookmd5", docB()}, {"zindex", toc}});
    QlTopic *beta = tool()->getTopicFromId(topicB);
    const QVariantList ids{"T1", "T2", "T3", "T4", "other"};
    beta->setOptions({{"bookGroupNotes", QVariantMap{{docB(), QVariantMap{{"tocNoteIds", ids}}}}}});

    tool()->getNoteFromId(QStringLiteral("T1"))->removeTOC();
    const QVariantList after = beta->options()
                                   .value("bookGroupNotes")
                                   .toMap()
                                   .value(docB())
                                   .toMap()
                                   .value("tocNoteIds")
                                   .toList();
    // Removed ids turn into empty strings and the list keeps its five entries, so "T4" and "other"
    // stay at positions 3 and 4.
    EXPECT_EQ(after, (QVariantList{"", "", "", "T4", "other"}));
    for (const char *id : {"T1", "T2", "T3"})
        EXPECT_EQ(tool()->getNoteFromId(QString::fromLatin1(id))->toc(), 0) << id;
    EXPECT_EQ(tool()->getNoteFromId(QStringLiteral("T4"))->toc(), 1);

    // A note missing from its document's list changes nothing, not even its own flag.
    QlBookNote *stray = add(QStringLiteral("T5"), {{"bookmd5", docB()}, {"zindex", toc}});
    stray->removeTOC();
    EXPECT_EQ(stray->toc(), 1);
}

TEST_F(BookNoteRecord, OptionsAndFlagsOfANote)
{
    // A null zindex reads as a word with no bits set, which gives the defaults checked next.
    QlBookNote *n = add(QStringLiteral("O"), {{"zindex", QVariant()}});
    EXPECT_TRUE(n->wholeWord());
    EXPECT_EQ(n->zLevel(), 0);
    n->setWholeWord(false);
    // The bit is stored inverted: set means that whole word is off, so that an empty word reads as
    // on.
    EXPECT_EQ(n->zindex(), 0x40000000);
    n->setHidden(true);
    // Hidden sits in the sign bit of the word. A hidden note therefore has a negative zindex, and
    // the value cannot be compared as a plain number.
    EXPECT_LT(n->zindex(), 0);
    n->setDragDisable(true);
    EXPECT_FALSE(n->dragDisable());

    n->setRecognize_text(QStringLiteral("not json"));
    // Options are read out of recognize_text. Text that does not parse gives an empty map, and a
    // later setOptions() still works on such a note.
    EXPECT_TRUE(n->options().isEmpty());
    n->setOptions({{"contentHash", "abc"},
                   {"contentDate", QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC)}});
    EXPECT_EQ(n->options().value("contentHash"), QVariant("abc"));
    // A date has to come back as the same moment after being stored as text, not just as some
    // non-empty value.
    EXPECT_EQ(n->options().value("contentDate").toDateTime(),
              QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC));
}
