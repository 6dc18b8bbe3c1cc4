// SPDX-License-Identifier: AGPL-3.0-or-later
// Cloning notes: new ids with the same tree (cycles closed on the clone being made), notes
// listed twice cloned once, merged notes regrouped, links inside the set redirected, sync state
// and author reset; cloning into a deck as flashcards; and the link queries.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QSet>

using namespace dbtest;

namespace {

class Clone : public NotebookFixture
{
protected:
    QlBookNote *raw(const QString &id) { return tool()->getNoteFromIdSwitchReference(id, false); }
    void TearDown() override
    {
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_icloudcurrentuser");
        NotebookFixture::TearDown();
    }
};

TEST_F(Clone, SubtreeKeepsItsShapeUnderNewIds)
{
    UserDefaults::standardUserDefaults()->setObjectForKey(QString("ann"), "quillon_icloudcurrentuser");
    raw(nid(1))->setValueForKey("usn", 42);
    QlModelTool::CloneMap map;
    const QStringList ids = tool()->cloneNotesToTopicNoteCloneMap({note(1), note(3)}, topicB, map);
    ASSERT_EQ(ids.size(), 4); // n01, n02, n04, n03: the listed child n03 once
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 4);
    const QString c1 = map.value(nid(1)).value(0);
    const QString c2 = map.value(nid(2)).value(0);
    const QString c3 = map.value(nid(3)).value(0);
    const QString c4 = map.value(nid(4)).value(0);
    EXPECT_EQ(ids, (QStringList{c1, c2, c4, c3}));
    for (const QString &id : ids) {
        EXPECT_FALSE(id.startsWith("00000000-")) << id.toStdString();
        EXPECT_EQ(raw(id)->topicid(), topicB);
    }
    EXPECT_EQ(raw(c1)->mindlinks(), c2 + "|" + c3);
    EXPECT_EQ(raw(c2)->mindlinks(), c4);
    EXPECT_EQ(raw(c4)->mindlinks(), c2); // the cycle closes on the clone, not the source
    EXPECT_EQ(raw(c1)->notetitle(), "Root");
    EXPECT_EQ(raw(c1)->valueForKey("usn").toInt(), 0);
    EXPECT_EQ(raw(c1)->author(), "ann");
    // Sources untouched.
    EXPECT_EQ(raw(nid(1))->mindlinks(), nid(2) + "|" + nid(3));
    EXPECT_EQ(raw(nid(1))->topicid(), topicA);
}

TEST_F(Clone, MergedNotesFollowTheirHeadAndReferencesBecomeIndependent)
{
    const QStringList ids = tool()->cloneNoteToTopic(note(8), topicB);
    ASSERT_EQ(ids.size(), 3);
    QlBookNote *head = raw(ids.first());
    QStringList members;
    for (const QVariant &v : head->notes())
        members << v.toMap().value("noteid").toString();
    ASSERT_EQ(members.size(), 2);
    for (const QString &m : members) {
        EXPECT_TRUE(ids.contains(m));
        EXPECT_EQ(raw(m)->groupnoteid(), head->noteid());
    }
    EXPECT_EQ(raw(nid(9))->groupnoteid(), nid(8));

    const QStringList shared = tool()->cloneNoteToTopic(note(14), topicB);
    EXPECT_FALSE(raw(shared.first())->hasReference());
    const QStringList ref = tool()->cloneNoteToTopic(note(13), topicA);
    EXPECT_TRUE(raw(ref.first())->primitiveValue("evernoteid").isNull());
    EXPECT_EQ(raw(ref.first())->primitiveValue("highlight_text").toString(), "fourteen");
}

TEST_F(Clone, LinksInsideTheSetFollowTheClonesOnlyTheFirstPerComment)
{
    const QString inside = "see corvanelleapp://note/" + nid(2) + " and corvanelle3app://note/" + nid(3);
    const QString outside = "far corvanelle3app://note/" + nid(15);
    raw(nid(3))->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", inside}},
                                             QVariantMap{{"type", "TextNote"}, {"text", outside}}});
    QlModelTool::CloneMap map;
    tool()->cloneNotesToTopicNoteCloneMap({note(1)}, topicB, map);
    const QVariantList comments = raw(map.value(nid(3)).value(0))->notes();
    ASSERT_EQ(comments.size(), 2);
    const QString first = comments.at(0).toMap().value("text").toString();
    EXPECT_EQ(first, "see corvanelle3app://note/" + map.value(nid(2)).value(0) +
                         " and corvanelle3app://note/" + nid(3));
    EXPECT_EQ(comments.at(1).toMap().value("text").toString(), outside);

    EXPECT_EQ(tool()->getLinkedNotesOfNote(raw(nid(3))), (QStringList{nid(2), nid(15)}));
    ASSERT_TRUE(tool()->savedb()); // the text search reads saved rows
    EXPECT_EQ(tool()->getLinkingNotesOfNoteSameTopic(raw(nid(15)), true), QStringList{nid(3)});
    EXPECT_EQ(tool()->getLinkingNotesOfNoteSameTopic(raw(nid(15)), false).size(), 2);
}

TEST_F(Clone, FlashcardsReuseDeckNotesAndQueueNewCards)
{
    const QDateTime before = raw(nid(11))->note_date();
    raw(nid(11))->setZindex(qint32(QlNoteFlags::FlashcardMask | QlNoteFlags::FlaggedMask));
    ASSERT_TRUE(tool()->studyNoteEase(nid(11), 1)); // already scheduled: stays as it is
    const QDateTime due = tool()->getDueDateOfNote(nid(11));
    const QStringList ids = tool()->cloneNotesToFlashcardsToTopic({note(12), note(16)}, topicC);
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids.first(), nid(11));
    EXPECT_EQ(raw(nid(11))->zindex(), qint32(QlNoteFlags::FlashcardMask | QlNoteFlags::FlaggedMask));
    EXPECT_GT(raw(nid(11))->note_date(), before);
    EXPECT_EQ(tool()->getDueDateOfNote(nid(11)), due);
    QlBookNote *card = raw(ids.at(1));
    EXPECT_EQ(card->zindex(), qint32(QlNoteFlags::FlashcardMask));
    EXPECT_EQ(card->evernoteid(), nid(16));
    EXPECT_EQ(card->topicid(), topicC);
    EXPECT_LE(tool()->getDueDateOfNote(ids.at(1)), QDateTime::currentDateTimeUtc());
}

// A card takes parts of its source in over notes made only to be merged into it: those without
// a page are dissolved at once and may stay behind neither in the deck nor in the trash; those
// with a page stay, grouped into the card. The card keeps the text as it stands.
TEST_F(Clone, CardsLeaveNoTemporaryNotesBehind)
{
    const QString title = QStringLiteral("a title & <its> \"words\" 日本 😀");
    raw(nid(16))->setNotetitle(title);
    ASSERT_TRUE(tool()->savedb());
    const auto fetch = [&](const QString &predicate, const QVariantList &args) {
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(predicate, args);
        return tool()->fetchRecords(request);
    };
    const auto trashed = fetch(QStringLiteral("noteid beginswith %@"), {QStringLiteral("DELETED_")}).size();

    const QStringList ids = tool()->cloneNotesToFlashcardsToTopic({note(16), note(17), note(18)}, topicC);
    ASSERT_EQ(ids.size(), 3);
    tool()->savedb(); // false when the copy saved already
    EXPECT_FALSE(mainContext()->hasChanges());
    EXPECT_EQ(fetch(QStringLiteral("noteid beginswith %@"), {QStringLiteral("DELETED_")}).size(), trashed);
    for (store::Record *r : fetch(QStringLiteral("topicid = %@"), {topicC})) {
        auto *n = dynamic_cast<QlBookNote *>(r);
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(n->flashcard() || ids.contains(n->groupnoteid()))
            << "a note of the deck is neither a card nor part of one: " << n->noteid().toStdString();
    }
    QStringList texts;
    for (const QVariant &v : raw(ids.first())->notes())
        texts << v.toMap().value(QStringLiteral("q_htext")).toString();
    EXPECT_TRUE(texts.contains(title)) << texts.join(QLatin1Char('|')).toStdString();
}

} // namespace
