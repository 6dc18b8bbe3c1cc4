// SPDX-License-Identifier: AGPL-3.0-or-later
// Flashcard copies of notes: the card's flags and back pointer, the parts copied, pictures
// without media, and the masks a re-copy keeps; over the shared fixture notebook.
#include "NoteDbFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QRectF>

#include <gtest/gtest.h>

using dbtest::nid;
using dbtest::topicA;
using notedbtest::link;
using notedbtest::text;

namespace {

// Copies a source note onto a card note by three routes, the default copy, the newer copy and a
// copy of chosen part numbers, and then reads the card back. Parts are numbered 1 for the title, 2
// for the excerpt and from 3 on for the comments, and each copied part becomes one entry in the
// card's notes with its number under questionIndex. Both notes are made in the fixture's main
// context, the source as note 30 and the card as note 31. One test switches on a user default that
// widens the set of parts, so the teardown has to remove it.
class FlashcardCopy : public notedbtest::NoteDbFixture
{
protected:
    // The defaults object is shared by the whole process, so a value left set would change which
    // parts later tests see copied. The removal runs after each test, including those that did not
    // set the key.
    void TearDown() override
    {
        UserDefaults::standardUserDefaults()->removeObjectForKey(
            QStringLiteral("quillon_allnoteasquestion"));
        notedbtest::NoteDbFixture::TearDown();
    }
    // Keeps the order of the card's entries, so comparisons check order as well as content. An
    // entry without a questionIndex would show up as 0.
    QList<qint64> partIndices(QlBookNote *card)
    {
        QList<qint64> out;
        for (const QVariant &v : card->notes())
            out << v.toMap().value("questionIndex").toLongLong();
        return out;
    }
};

} // namespace

TEST_F(FlashcardCopy, FlagsAndBackPointerAndQuestionPart)
{
    QlBookNote *source = make(30, topicA,
                              {{"notetitle", "Question"},
                               {"highlight_text", "answer"},
                               {"startpage", 5},
                               {"bookmd5", dbtest::docA()},
                               {"highlight_style", "quills-annotation31"}});
    // The card starts with a mind link, a flag and the hidden mark, so the checks can tell what
    // the copy clears from what it leaves: the link and the hidden mark go, the flag stays.
    QlBookNote *card = make(31, dbtest::topicC, {{"mindlinks", nid(3)}});
    card->setFlagged(true);
    card->setHidden(true);
    source->copyToFlashcard(card);
    EXPECT_TRUE(card->flashcard());
    EXPECT_TRUE(card->flagged());
    EXPECT_FALSE(card->hidden());
    EXPECT_EQ(card->evernoteid(), nid(30));
    EXPECT_TRUE(card->mindlinks().isEmpty());
    EXPECT_FALSE(card->startpage().isValid());
    EXPECT_EQ(card->highlight_style(), QStringLiteral("quills-annotation31"));
    // The source has an excerpt too, but with the user default unset only the title is copied.
    EXPECT_EQ(partIndices(card), (QList<qint64>{1}));
    EXPECT_EQ(card->notes()[0].toMap().value("q_htext").toString(), QStringLiteral("Question"));
    EXPECT_EQ(card->options().value("contentHash").toString(), card->contentHash());
    EXPECT_EQ(card->options().value("autoContentHash").toString(), card->contentHash());
}

TEST_F(FlashcardCopy, AllPartsWhenEveryPartIsAQuestion)
{
    // Must be set before the copy, which picks its parts by it.
    UserDefaults::standardUserDefaults()->setBoolForKey(true,
                                                        QStringLiteral("quillon_allnoteasquestion"));
    QlBookNote *source = make(30, topicA,
                              {{"notetitle", "T"},
                               {"highlight_text", "**masked** words"},
                               {"startpage", 5},
                               {"bookmd5", dbtest::docA()},
                               {"notes", QVariantList{text("plain comment"),
                                                      text(QStringLiteral("corvanelleapp://note/") +
                                                           nid(16))}}});
    QlBookNote *card = make(31, dbtest::topicC, {});
    source->copyToFlashcardNew(card);
    EXPECT_EQ(partIndices(card), (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(card->notes()[3].toMap().value("text").toString(), link(16))
        << "a link comment is copied with the older scheme rewritten";
    // The excerpt is the second entry in the card's notes. Counted as a comment of the card, where
    // the first is number 3, it is number 4.
    EXPECT_EQ(card->maskIndices(), QVariantList{4}) << "the excerpt entry carries the cloze";
    const QVariantMap masks = card->maskMap().toMap();
    // The map is keyed by the text without its asterisks, and the value keeps them.
    EXPECT_EQ(masks.value("masked words").toString(), QStringLiteral("**masked** words"));
    EXPECT_FALSE(note(30)->maskMap().isValid()) << "not a flashcard";
}

TEST_F(FlashcardCopy, PicturePartsGetABlankImageAndTheirPlace)
{
    // The picture comment has a size but no paint hash, so there are no picture bytes to copy.
    QlBookNote *source = make(30, topicA,
                              {{"notes", QVariantList{QVariantMap{{"type", "PaintNote"},
                                                                  {"size", QSizeF(200, 100)}}}}});
    QlBookNote *card = make(31, dbtest::topicC, {});
    // The source has one comment, so 3 names it, while 9 and 0 match no part and add no entry.
    source->copyToFlashcardIndices(card, {3, 9, 0});
    ASSERT_EQ(card->notes().size(), 1);
    const QVariantMap pic = card->notes()[0].toMap().value("q_hpic").toMap();
    const QString hash = pic.value("paint").toString();
    EXPECT_EQ(hash.size(), 32);
    EXPECT_FALSE(tool()->getMediaFromHash(hash).isEmpty());
    // The whole 200 by 100 picture is selected from its own origin, and the same size is placed at
    // 10000, 10000 on page 1.
    EXPECT_EQ(pic.value("selLst").toList(),
              (QVariantList{QVariantMap{{"imgRect", QRectF(0, 0, 200, 100)},
                                        {"rect", QRectF(10000, 10000, 200, 100)},
                                        {"pageNo", 1},
                                        {"rotation", 0}}}));
}
