// SPDX-License-Identifier: AGPL-3.0-or-later
// Reference notes: subtrees referenced once each with their tree rebuilt, chains resolved to
// their end, merged notes as hidden references, draft notes and comments, redirected links,
// and the lookups of references and deck notes.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QSet>

using namespace dbtest;

namespace {

class Refs : public NotebookFixture
{
protected:
    // Reference notes of the notebook by the id of the note they show.
    QHash<QString, QlBookNote *> refsIn(const QString &topicid)
    {
        // The hash keeps one entry per shown note, so its size counts shown notes, not reference
        // records.
        QHash<QString, QlBookNote *> out;
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("topicid = %@ and evernoteid != nil"), {topicid});
        for (store::Record *r : tool()->fetchRecords(request)) {
            auto *n = dynamic_cast<QlBookNote *>(r);
            out.insert(n->primitiveValue("evernoteid").toString(), n);
        }
        return out;
    }
    // With false the lookup returns the reference itself and not the note it shows; the chain test
    // relies on this when it reads evernoteid from the result.
    QlBookNote *raw(const QString &id) { return tool()->getNoteFromIdSwitchReference(id, false); }
};

TEST_F(Refs, SubtreeGetsOneReferenceEachAndKeepsItsShape)
{
    // Taken before the call, because making a reference must also move the source's note_date
    // forward.
    const QDateTime before = note(1)->note_date();
    // n03 is selected as well as being n01's child; n02 and n04 list each other.
    const QStringList top = tool()->refNotesToTopic({note(1), note(3)}, topicB);
    const QHash<QString, QlBookNote *> refs = refsIn(topicB);
    // QHash::value gives a null pointer for a missing key, so this must stop the test before the
    // entries are dereferenced below.
    ASSERT_TRUE(refs.contains(nid(1)) && refs.contains(nid(2)) && refs.contains(nid(3)) &&
                refs.contains(nid(4)));
    EXPECT_EQ(refs.size(), 5); // four new ones and the fixture's n13
    // n03 was selected too, but it is reached through n01, so only the root of the rebuilt tree is
    // returned.
    EXPECT_EQ(top, QStringList{refs.value(nid(1))->noteid()});
    EXPECT_EQ(refs.value(nid(1))->primitiveValue("mindlinks").toString(),
              refs.value(nid(2))->noteid() + "|" + refs.value(nid(3))->noteid());
    // The cycle between n02 and n04 closes on the reference made for n02, so the walk ends there.
    EXPECT_EQ(refs.value(nid(4))->primitiveValue("mindlinks").toString(),
              refs.value(nid(2))->noteid());
    EXPECT_TRUE(raw(nid(1))->hasReference());
    EXPECT_GT(raw(nid(1))->note_date(), before);
    // The reference shows its note's content and brings its document into the notebook.
    EXPECT_EQ(refs.value(nid(2))->primitiveValue("notetitle").toString(), "Two");
    EXPECT_EQ(refs.value(nid(1))->primitiveValue("bookmd5").toString(), docA());
}

TEST_F(Refs, ChainsEndAtTheSharedNoteAndFlashcardsGetNone)
{
    // n13 is itself a reference to n14, and n11 is a card of the deck in topicC. The card yields
    // nothing, and the new reference names n14 directly instead of n13.
    const QStringList top = tool()->refNotesToTopic({note(13), note(11)}, topicA);
    ASSERT_EQ(top.size(), 1);
    QlBookNote *ref = raw(top.first());
    EXPECT_EQ(ref->evernoteid(), nid(14));
    EXPECT_EQ(ref->topicid(), topicA);
}

TEST_F(Refs, DraftNotesKeepTheirChildrenOut)
{
    // With the flag set before the call, n01's reference gets a null mindlinks value and n02 gets
    // no reference.
    raw(nid(1))->setDraft(true);
    tool()->refNotesToTopic({note(1)}, topicB);
    const QHash<QString, QlBookNote *> refs = refsIn(topicB);
    EXPECT_TRUE(refs.contains(nid(1)));
    EXPECT_FALSE(refs.contains(nid(2)));
    EXPECT_TRUE(refs.value(nid(1))->primitiveValue("mindlinks").isNull());
}

struct MergedCase
{
    const char *name;
    QString target;
    // Whether n10, whose comment entry is marked as a draft, still gets a reference.
    bool draftMemberReferenced;
};

class RefsMerged : public Refs, public testing::WithParamInterface<MergedCase>
{
};

TEST_P(RefsMerged, MergedNotesBecomeHiddenReferences)
{
    const MergedCase &c = GetParam();
    QVariantList comments = raw(nid(8))->primitiveValue("notes").toList();
    // QVariant::toMap returns a copy, so the changed entry must go back into the list and the list
    // back into the note.
    QVariantMap second = comments.at(1).toMap();
    second.insert("draft", true); // n10's entry
    comments[1] = second;
    raw(nid(8))->setPrimitiveValue("notes", comments);

    const QStringList top = tool()->refNotesToTopic({note(8)}, c.target);
    // The merged members get references as well, but only the host's reference is returned.
    ASSERT_EQ(top.size(), 1);
    const QHash<QString, QlBookNote *> refs = refsIn(c.target);
    ASSERT_TRUE(refs.contains(nid(9)));
    QlBookNote *member = refs.value(nid(9));
    EXPECT_EQ(member->primitiveValue("groupnoteid").toString(), top.first());
    // A negative flag word is what marks the member's reference as hidden.
    EXPECT_TRUE(QlNoteFlags::wordFromValue(member->primitiveValue("zindex")) < 0);
    EXPECT_TRUE(raw(nid(9))->hasReference());
    EXPECT_EQ(refs.contains(nid(10)), c.draftMemberReferenced);
}

INSTANTIATE_TEST_SUITE_P(Targets, RefsMerged,
                         testing::Values(MergedCase{"otherNotebook", topicB, true},
                                         MergedCase{"sameNotebook", topicA, false}),
                         [](const testing::TestParamInfo<MergedCase> &info) {
                             // GoogleTest builds the test name from this, so case names must be
                             // unique and purely alphanumeric.
                             return std::string(info.param.name);
                         });

TEST_F(Refs, LinksBetweenSelectedNotesPointAtTheirReferences)
{
    // The text mixes both link schemes; n02 lies in the copied subtree of n01, n15 does not.
    const QString text = "see corvanelleapp://note/" + nid(2) + " and corvanelle3app://note/" + nid(15);
    raw(nid(3))->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", text}}});
    tool()->refNotesToTopic({note(1)}, topicB);
    const QHash<QString, QlBookNote *> refs = refsIn(topicB);
    const QString ref2 = refs.value(nid(2))->noteid();
    bool redirected = false;
    for (const QVariant &v : refs.value(nid(3))->primitiveValue("notes").toList())
        redirected = redirected || v.toMap().value("text").toString().contains("note/" + ref2);
    EXPECT_TRUE(redirected);
    // The source keeps its own link.
    EXPECT_TRUE(raw(nid(3))->notes_text().contains(nid(2)) ||
                raw(nid(3))->primitiveValue("notes").toList().first().toMap().value("text") == text);
}

TEST_F(Refs, LookupsOfReferencesAndDeckNotes)
{
    const QList<QVariantMap> one = tool()->getRefNotesInTopics({topicB});
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first().value("evernoteid").toString(), nid(14));
    EXPECT_TRUE(one.first().contains("objectID"));
    // topicB holds n13 and topicC adds the card n11, which makes two. An empty list of notebooks
    // matches nothing rather than everything.
    EXPECT_EQ(tool()->getRefNotesInTopics({topicB, topicC}).size(), 2);
    EXPECT_TRUE(tool()->getRefNotesInTopics({}).isEmpty());

    EXPECT_EQ(tool()->getDeckNoteOfNoteInTopic(nid(12), topicC), raw(nid(11)));
    // This card matches by notebook and shown note, so only the DELETED_ prefix of its id keeps it
    // out of the lookup.
    insertNote(mainContext(), {{"noteid", "DELETED_card"}, {"topicid", topicC}, {"evernoteid", nid(16)}});
    EXPECT_EQ(tool()->getDeckNoteOfNoteInTopic(nid(16), topicC), nullptr);
    // The id runs on through letters, digits, "-" and "$" and ends at the space.
    EXPECT_EQ(QlModelTool::firstNoteLinkId("x corvanelleapp://note/AB-1$2 y"), "AB-1$2");
    EXPECT_EQ(QlModelTool::firstNoteLinkId("no link"), QString());
}

} // namespace
