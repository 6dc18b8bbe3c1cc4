// SPDX-License-Identifier: AGPL-3.0-or-later
// What lies under a point inside a node: the parts and their grown hit areas, the character
// under a click, hot words by range, scribble targets and where a linked note is shown.
#include "MapFixture.h"

#include <mindmap/MediaGeometry.h>
#include <mindmap/TextMeasure.h>
#include <model/QlBookNote.h>

#include <QFontMetricsF>

using namespace mindmap;

namespace maptest {
namespace {

// Marks one fixed word as a hot word with identifier 7.
class OneHotWord : public HotWordService
{
public:
    QString word;
    std::optional<HotWordResult> process(const AttributedString &text, const QVariantMap &,
                                         bool) override
    {
        // Searching for an empty string gives 0, not -1, so the emptiness test is what stops an
        // unset word from yielding a range of length 0 at the start of the text.
        const qsizetype at = text.string().indexOf(word);
        if (word.isEmpty() || at < 0)
            return std::nullopt;
        // The text goes back unmarked and the hit lies wholly in the list. For "abcd efgh ijkl"
        // and the word "efgh" it has location 5 and length 4.
        return HotWordResult{
            text, {QVariantMap{{"range", QVariantMap{{"location", int(at)}, {"length", int(word.size())}}},
                               {"hotWord", 7},
                               {"string", word}}}};
    }
    QVariantList rangesOverPicture(const QString &) override { return {}; }
};

class HitTestTest : public MapFixture
{
protected:
    NodePtr place(QlBookNote *note, const MapEnvironment &e)
    {
        NodePtr node = MindMapNote::create(tool(), e);
        node->setFrame(QRectF(1000, 500, 700, 100));
        node->setNote(note);
        return node;
    }
    NodePtr place(QlBookNote *note) { return place(note, env()); }

    // A point on the first line of the label's text, a fraction into character i.
    QPointF atChar(const MindMapNote &node, const NodeLabel &label, int i, double fraction)
    {
        double h = 0;
        node.attributedTextOfLabel(label, &h);
        // A text lower than its label is centred and then raised by 2: in a label 140 high, a text
        // 40 high starts at 48. When both are 40 high the formula gives -2, which the clamp turns
        // into 0.
        const double offset = std::max(0.0, (label.rect.height() - h) / 2 - 2);
        const QFontMetricsF fm(label.font);
        // x is summed from the start of the whole text, so i must lie on the first line and below
        // the text's length. For "abcdef", i = 2 and fraction 0.3 it is the width of "ab" plus 0.3
        // of the width of "c".
        const double x = fm.horizontalAdvance(label.text.left(i)) +
                         fraction * fm.horizontalAdvance(label.text.at(i));
        return label.rect.topLeft() + QPointF(x, offset + fm.height() / 2);
    }
};

TEST_F(HitTestTest, PartsAndTheirGrownHitAreas)
{
    QlBookNote *note = addNote(1, {{"notetitle", "Title"}, {"highlight_text", "some excerpt"}});
    note->setNotes(QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "first comment"}},
                                QVariantMap{{"type", "TextNote"}, {"text", "second comment"}}});
    NodePtr node = place(note);
    const QRectF title = node->titleFrame();
    const QRectF excerpt = node->highlightTextFrame();
    ASSERT_EQ(node->labelOfSubIndex(1).rect, title);
    ASSERT_EQ(node->labelOfSubIndex(2).rect, excerpt);
    EXPECT_EQ(node->labelOfSubIndex(2).text, QStringLiteral("some excerpt"));
    // Sub index 1 is the title, 2 the excerpt, and comment k has 3 + k, so 4 is the second comment
    // and belongs to subRectArr.at(1). Those rectangles count from the node's origin, hence the
    // translation.
    const NodeLabel c2 = node->labelOfSubIndex(4);
    ASSERT_TRUE(c2.valid);
    EXPECT_EQ(c2.text, QStringLiteral("second comment"));
    EXPECT_EQ(c2.rect, node->content().subRectArr.at(1).translated(node->frame().topLeft()));

    // The rows at 23 and 25 stand on either side of the grown area's left edge. With two comments
    // the new-comment row takes the next free sub index, 3 + 2 = 5.
    const struct
    {
        const char *name;
        QPointF point;
        bool hit;
        int sub;
    } cases[] = {
        {"15 above the title", title.topLeft() + QPointF(10, -15), true, 1},
        {"23 left of the title", title.topLeft() + QPointF(-23, 2), true, 1},
        {"25 left of the title", title.topLeft() + QPointF(-25, 2), false, 0},
        {"inside the excerpt", excerpt.center(), true, 2},
        {"second comment", c2.rect.center(), true, 4},
        {"new-comment row", QPointF(node->frame().center().x(), node->frame().bottom() + 10), true, 5},
        {"outside", node->frame().topLeft() - QPointF(100, 100), false, 0},
    };
    for (const auto &c : cases) {
        // All rows use one node, so their order matters: "25 left of the title" follows a hit on
        // part 1, and its expected 0 shows that a miss clears the last click.
        EXPECT_EQ(node->checkTapCharIndex(c.point), c.hit) << c.name;
        EXPECT_EQ(node->lastClick().subIndex, c.sub) << c.name;
    }
    // The new-comment row has no text: character 0.
    node->checkTapCharIndex(QPointF(node->frame().center().x(), node->frame().bottom() + 10));
    EXPECT_EQ(node->lastClick().charIndex, 0);

    // Without a title the title part does not grow upwards.
    NodePtr untitled = place(addNote(2, {{"highlight_text", "only an excerpt"}}));
    const QRectF t2 = untitled->titleFrame();
    EXPECT_FALSE(untitled->checkTapCharIndex(t2.topLeft() + QPointF(10, -15)));
    EXPECT_TRUE(untitled->checkTapCharIndex(t2.topLeft() + QPointF(10, 2)));
}

TEST_F(HitTestTest, QuestionModeHitsOnlyTheTitlePart)
{
    QlBookNote *note = addNote(1, {{"notetitle", "Q"}, {"highlight_text", "answer text"}});
    note->setNotes(QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "c"}}});
    NodePtr node = MindMapNote::create(tool(), env());
    NodeFlags f;
    f.questionMode = true;
    node->setFlags(f);
    node->setFrame(QRectF(0, 0, 700, 100));
    node->setNote(note);
    EXPECT_FALSE(node->labelOfSubIndex(2).valid);
    EXPECT_FALSE(node->labelOfSubIndex(3).valid);
    const NodeLabel label = node->labelOfSubIndex(1);
    // In this mode part 1 pairs the title's text with the excerpt's frame, so the hit below is
    // aimed at that rectangle.
    EXPECT_EQ(label.rect, node->highlightTextFrame());
    EXPECT_EQ(label.text, QStringLiteral("Q"));
    EXPECT_FALSE(node->checkTapCharIndex(QPointF(350, node->frame().bottom() - 10)));
    EXPECT_TRUE(node->checkTapCharIndex(label.rect.center()));
    EXPECT_EQ(node->lastClick().subIndex, 1);
    // A scribble target is written as the note id, a bar and the sub index. The rectangle covers
    // the whole node, yet neither the excerpt nor the comment is reported.
    EXPECT_EQ(node->checkScribbleElements(node->frame()), QStringList{nid(1) + "|1"});
    EXPECT_TRUE(isNullRect(node->rectForLinkNote(addNote(2))));
}

TEST_F(HitTestTest, CharacterUnderAClickAndTheCentredText)
{
    QlBookNote *note = addNote(1, {{"notetitle", "T"}});
    note->setNotes(QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "abcdef"}}});
    NodePtr node = place(note);
    const NodeLabel label = node->labelOfSubIndex(3);
    ASSERT_TRUE(label.valid);
    // Past the middle of "c" picks the boundary after it.
    for (const auto &[fraction, expected] : {std::pair{0.3, 2}, std::pair{0.7, 3}}) {
        node->checkTapCharIndexSubIndex(atChar(*node, label, 2, fraction), 3);
        EXPECT_EQ(node->lastClick().charIndex, expected) << fraction;
    }

    // A two-line text in a 140-high label sits (140 - h) / 2 - 2 lower: a point half a line
    // below that offset is on the first line although it is a line and a half below the top.
    NodeLabel tall;
    tall.valid = true;
    tall.rect = QRectF(0, 0, 400, 140);
    tall.font = MapEnvironment::font(kFont, 15);
    tall.text = QStringLiteral("ab\ncd");
    tall.attrText = node->attributedTextOfText(tall.text, tall.font);
    double h = 0;
    node->attributedTextOfLabel(tall, &h);
    const double offset = (140 - h) / 2 - 2;
    const double line = QFontMetricsF(tall.font).height();
    // The test needs this gap: with a small offset, a lookup that ignored the centring could still
    // find the first line.
    ASSERT_GT(offset, line);
    // "ab" is characters 0 and 1 and the line break is 2, so a result up to 2 means the first
    // line; "cd" begins at 3.
    EXPECT_LE(node->checkTapCharIndexTextLabel(QPointF(1, offset + line / 2), tall), 2);
    EXPECT_GE(node->checkTapCharIndexTextLabel(QPointF(1, offset + line * 1.5), tall), 3);
}

TEST_F(HitTestTest, HotWordAnswersInsideItsRangeOnly)
{
    auto service = std::make_shared<OneHotWord>();
    service->word = QStringLiteral("efgh");
    MapEnvironment e = env();
    e.hotWords = service;
    QlBookNote *note = addNote(1, {{"notetitle", "T"}});
    note->setNotes(QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "abcd efgh ijkl"}}});
    NodePtr node = place(note, e);
    node->refreshHotWords();
    // Ranges are asked for by sub index: the word is in the first comment (3), so the excerpt (2)
    // and the index after the only comment (4) have none.
    ASSERT_EQ(node->rangesOfHotWords(3).size(), 1);
    EXPECT_TRUE(node->rangesOfHotWords(2).isEmpty());
    EXPECT_TRUE(node->rangesOfHotWords(4).isEmpty());
    const NodeLabel label = node->labelOfSubIndex(3);
    // The word covers characters 5 to 8; 4 and 9 are the spaces around it. The fraction 0.2 keeps
    // each click in the left half of its character, as one past the middle would count as i + 1.
    for (int i = 4; i <= 9; ++i) {
        int id = 0;
        const std::optional<QString> word = node->checkTapHotWords(atChar(*node, label, i, 0.2), &id);
        ASSERT_EQ(node->lastClick().charIndex, i);
        if (i >= 5 && i <= 8) {
            EXPECT_EQ(word, QStringLiteral("efgh")) << i;
            EXPECT_EQ(id, 7);
        } else {
            EXPECT_FALSE(word.has_value()) << i;
        }
    }
}

TEST_F(HitTestTest, ScribbleTargetsAndLinkedNoteAreas)
{
    addNote(2, {{"highlight_text", "target"}});
    QlBookNote *note = addNote(1, {{"notetitle", "Title"}, {"highlight_text", "excerpt"}});
    note->setNotes(QVariantList{
        QVariantMap{{"type", "TextNote"}, {"text", "between"}},
        QVariantMap{{"type", "LinkNote"}, {"noteid", nid(2)}, {"q_htext", "target"}},
        QVariantMap{{"type", "LinkNote"}, {"noteid", nid(2)}, {"q_htext", "target"}},
    });
    NodePtr node = place(note);
    const QRectF title = node->titleFrame();
    // This strip runs from 18 to 14 above the title, outside titleFrame() itself, so it is the
    // grown area that catches it.
    EXPECT_EQ(node->checkScribbleElements(QRectF(title.left() + 5, title.top() - 18, 10, 4)),
              QStringList{nid(1) + "|1"});
    EXPECT_EQ(node->checkScribbleElements(QRectF(0, 0, 10, 10)), QStringList());

    const QRectF first = node->rectForLinkNote(this->note(2));
    // Comments 1 and 2 both link to note 2, and the first of them gives the rectangle; comment 0
    // is plain text.
    EXPECT_EQ(first, node->content().subRectArr.at(1).translated(node->frame().topLeft()));
    // Asked about its own note, the node answers with highlightPicFrame(); a note it does not link
    // to gives a null rectangle.
    EXPECT_EQ(node->rectForLinkNote(note), node->highlightPicFrame());
    EXPECT_TRUE(isNullRect(node->rectForLinkNote(addNote(3))));
}

} // namespace
} // namespace maptest
