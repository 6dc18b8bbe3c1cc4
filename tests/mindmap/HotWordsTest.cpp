// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapFixture.h"

#include <model/QlBookNote.h>
#include <platform/text/TextAttributes.h>

using namespace mindmap;

namespace maptest {
namespace {

// Marks every occurrence of one word, with hashtags reported as asked.
class FakeHotWords : public HotWordService
{
public:
    QString word = QStringLiteral("alpha");
    int calls = 0;
    QList<bool> hashtagFlags;

    std::optional<HotWordResult> process(const AttributedString &text, const QVariantMap &,
                                         bool enableHashtag) override
    {
        ++calls;
        hashtagFlags << enableHashtag;
        const qsizetype at = text.string().indexOf(word);
        if (at < 0)
            return std::nullopt;
        HotWordResult r{text, {QVariantMap{{"location", int(at)}, {"length", int(word.size())}}}};
        r.text.addAttribute(TextAttribute::Link, QStringLiteral("hot:") + word,
                            {int(at), int(word.size())});
        return r;
    }
    QVariantList rangesOverPicture(const QString &) override { return {}; }
};

class HotWordsTest : public MapFixture
{
};

TEST_F(HotWordsTest, AppliedToExcerptAndCommentsAndAgainAfterAChange)
{
    auto service = std::make_shared<FakeHotWords>();
    MapEnvironment e = env();
    e.hotWords = service;
    QlBookNote *note = addNote(1, {{"notetitle", "T"}, {"highlight_text", "the alpha and omega"}});
    note->setNotes(QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "beta only"}}});
    NodePtr node = MindMapNote::create(tool(), e);
    node->setFrame(QRectF(0, 0, 700, 100));
    node->setNote(note);

    const NodeContent &c = node->content();
    EXPECT_TRUE(c.hasOriginHighlight());
    EXPECT_EQ(c.originHighlightString().string(), c.highlightString.string());
    EXPECT_EQ(c.highlightHotwords().size(), 1);
    const CommentEntry comment = c.heightMap.value(QStringLiteral("beta only"));
    EXPECT_FALSE(comment.hasOrigin());
    EXPECT_TRUE(comment.rangesOfHotWords().isEmpty());
    // Excerpts are marked without hashtags, text comments with them.
    EXPECT_EQ(service->hashtagFlags, QList<bool>({false, true}));

    const double height = node->frame().height();
    service->word = QStringLiteral("beta");
    node->refreshHotWords();
    EXPECT_TRUE(node->content().highlightHotwords().isEmpty());
    EXPECT_FALSE(node->content().heightMap.value(QStringLiteral("beta only")).rangesOfHotWords().isEmpty());
    EXPECT_DOUBLE_EQ(node->frame().height(), height); // sizes stay
    EXPECT_EQ(node->drawState()->content.get(), node->contentPtr().get());
}

TEST_F(HotWordsTest, NoServiceLeavesTextsAlone)
{
    QlBookNote *note = addNote(1, {{"highlight_text", "the alpha"}});
    NodePtr node = nodeFor(note);
    EXPECT_FALSE(node->content().hasOriginHighlight());
    EXPECT_TRUE(node->content().highlightHotwords().isEmpty());
    node->refreshHotWords();
    EXPECT_EQ(node->content().highlightString.string(), QStringLiteral("the alpha"));
}

} // namespace
} // namespace maptest
