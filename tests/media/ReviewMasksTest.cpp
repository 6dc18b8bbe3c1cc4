// SPDX-License-Identifier: AGPL-3.0-or-later
// Which note's masks a played clip shows, and which notebook's collection it asks for: the
// note's own outside the exercise mode; in it, the review copy's note of the same picture.
#include "TimelineFixtures.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace timelinetest;
using media::VideoPlayer;

namespace {

// It differs from kTopic, so the fixture's notes are spread over two notebooks and a lookup in the
// wrong one gives a different answer.
const QString kReview = QStringLiteral("BBBBBBBB-0000-4000-8000-00000000000B");

// The paint value is what two notes of the same picture share. The x position only tells their
// masks apart. The rectangle is a plain list of four numbers here, not a QRectF.
QVariantMap pic(const QString &paint, double x)
{
    return {{QStringLiteral("paint"), paint},
            {QStringLiteral("maskRects"),
             QVariantList{QVariantMap{{QStringLiteral("rect"), QVariantList{x, 0.1, 0.2, 0.2}}}}}};
}

class ReviewMasksTest : public TimelineFixture
{
protected:
    void SetUp() override
    {
        // The base class opens the store first, because addClip inserts into its context.
        TimelineFixture::SetUp();
        group = addClip(1, 0, 0, {{QStringLiteral("startpos"), QStringLiteral("0,0")}});
        played = addClip(2, 0.1, 0.2, {{QStringLiteral("groupnoteid"), nid(1)},
                                       {QStringLiteral("highlight_pic"), pic("P", 0.1)}});
        // The review copy of the group in another notebook, linking notes of the same clips.
        copy = addClip(10, 0, 0, {{QStringLiteral("evernoteid"), nid(1)}});
        other = addClip(11, 0.1, 0.2, {{QStringLiteral("highlight_pic"), pic("Q", 0.3)}});
        same = addClip(12, 0.1, 0.2, {{QStringLiteral("highlight_pic"), pic("P", 0.5)}});
        // addClip files every note under kTopic, so the copy and the notes it links have to be
        // moved to the review notebook afterwards.
        for (QlBookNote *n : {copy, other, same})
            n->setTopicid(kReview);
        // The matching note 12 comes last on purpose. The search has to get past a text note
        // without a link, note 11 with another picture, and an id that belongs to no note.
        copy->setNotesAndUpdateMediaList(
            {QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                         {QStringLiteral("text"), QStringLiteral("no link")}},
             QVariantMap{{QStringLiteral("noteid"), nid(11)}},
             QVariantMap{{QStringLiteral("noteid"), QStringLiteral("gone")}},
             QVariantMap{{QStringLiteral("noteid"), nid(12)}}});
        save();
    }

public:
    // These are public because the cases reach them through a ReviewMasksTest reference from
    // within the generated test class, where C++ refuses access to protected members.
    QlBookNote *group = nullptr;
    QlBookNote *played = nullptr;
    QlBookNote *copy = nullptr;
    QlBookNote *other = nullptr;
    QlBookNote *same = nullptr;
};

TEST_F(ReviewMasksTest, TheExerciseModeShowsTheReviewCopysNoteOfTheSamePicture)
{
    struct Case
    {
        const char *what;
        int mode;
        QString notebook;
        std::function<void(ReviewMasksTest &)> change;
        QString expected;
    };
    // In mode 3 the path is: the played note 2, its group 1, the copy in the given notebook whose
    // evernoteid is 1, then the linked note showing picture P, which is 12. When a step finds
    // nothing, the played note itself is the answer.
    const std::vector<Case> cases = {
        {"note taking", 1, kReview, nullptr, nid(2)},
        {"organising", 2, kReview, nullptr, nid(2)},
        {"exercise in the copy's notebook", 3, kReview, nullptr, nid(12)},
        {"exercise in a notebook without a copy", 3, kTopic, nullptr, nid(2)},
        {"exercise without a notebook", 3, QString(), nullptr, nid(2)},
        {"exercise of a flashcard group", 3, kReview,
         [](ReviewMasksTest &t) { t.group->setFlashcard(true); }, nid(2)},
        {"no linked note of the same picture", 3, kReview,
         [](ReviewMasksTest &t) {
             t.played->setPrimitiveValue(QStringLiteral("highlight_pic"), pic("R", 0.1));
         },
         nid(2)},
        {"a note without a group is its own group", 3, kReview,
         [](ReviewMasksTest &t) {
             // With no group the played note's own id is looked up, so the copy has to name note 2
             // instead of 1 to be found.
             t.played->setGroupnoteid(QString());
             t.copy->setEvernoteid(nid(2));
         },
         nid(12)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The notes are shared by all the cases, so whatever a case may change is put back first.
        // Otherwise the flashcard case would decide the ones after it.
        group->setFlashcard(false);
        played->setGroupnoteid(nid(1));
        played->setPrimitiveValue(QStringLiteral("highlight_pic"), pic("P", 0.1));
        copy->setEvernoteid(nid(1));
        // Calling an empty std::function throws, and most cases leave it empty.
        if (c.change)
            c.change(*this);
        QlBookNote *shown = VideoPlayer::maskNoteFor(*tool(), played, c.mode, c.notebook);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->noteid().toStdString(), c.expected.toStdString());
    }
}

TEST_F(ReviewMasksTest, TheExerciseModeAsksForTheCurrentNotebooksCollection)
{
    EXPECT_EQ(VideoPlayer::strokesNotebookFor(played, 1, kReview), kTopic);
    EXPECT_EQ(VideoPlayer::strokesNotebookFor(played, 3, kReview), kReview);
    // The strokes list is empty, yet the note keeps its notebook: having the key is enough.
    played->setPrimitiveValue(QStringLiteral("highlight_pic"),
                              QVariantMap{{QStringLiteral("strokes"), QVariantList{}}});
    EXPECT_EQ(VideoPlayer::strokesNotebookFor(played, 3, kReview), kTopic)
        << "a note with its own strokes keeps its notebook";
    // The picture without strokes is restored, so that the flashcard flag alone decides the next
    // answer.
    played->setPrimitiveValue(QStringLiteral("highlight_pic"), pic("P", 0.1));
    played->setFlashcard(true);
    EXPECT_EQ(VideoPlayer::strokesNotebookFor(played, 3, kReview), kTopic)
        << "a flashcard keeps its notebook";
    EXPECT_EQ(VideoPlayer::strokesNotebookFor(nullptr, 3, kReview), QString());
}

TEST_F(ReviewMasksTest, AMissingPlayedNoteShowsNoMasks)
{
    // The marker entry shows whether the list was touched: a failed lookup must leave it, and a
    // successful one must replace it. Appending would give 2.
    QVector<QVariantMap> masks{QVariantMap{{QStringLiteral("kept"), true}}};
    EXPECT_FALSE(VideoPlayer::playedNoteMasks(nullptr, QStringLiteral("gone"), &masks));
    EXPECT_EQ(masks.size(), 1) << "left as it was";
    ASSERT_TRUE(VideoPlayer::playedNoteMasks(nullptr, nid(2), &masks));
    ASSERT_EQ(masks.size(), 1);
    // 0.1 is the x of the played note's own mask, which tells it from 0.3 and 0.5 in the linked
    // notes.
    EXPECT_EQ(masks.first().value(QStringLiteral("rect")).toList().value(0).toDouble(), 0.1);
}

} // namespace
