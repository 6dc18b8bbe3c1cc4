// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapFixture.h"

#include <mindmap/MindMapBuilder.h>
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
    // Gets one entry per call, in call order and whether or not the word was found, because
    // process() appends before it searches.
    QList<bool> hashtagFlags;
    // The marks' colour, as the shell's current theme gives it when the text is read.
    QColor colour = Qt::blue;

    std::optional<HotWordResult> process(const AttributedString &text, const QVariantMap &,
                                         bool enableHashtag) override
    {
        ++calls;
        hashtagFlags << enableHashtag;
        // This finds the first occurrence, and that one alone is marked; a text without the word
        // yields no result at all.
        const qsizetype at = text.string().indexOf(word);
        if (at < 0)
            return std::nullopt;
        HotWordResult r{text, {QVariantMap{{"location", int(at)}, {"length", int(word.size())}}}};
        r.text.addAttribute(TextAttribute::Link, QStringLiteral("hot:") + word,
                            {int(at), int(word.size())});
        // The colour is fixed into the result's copy of the text here, so a text already marked
        // keeps its old colour until it goes through process() again.
        r.text.addAttribute(TextAttribute::ForegroundColor, colour, {int(at), int(word.size())});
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
    // Marking adds attributes but no characters, so the kept original and the marked excerpt
    // compare equal as plain strings.
    EXPECT_EQ(c.originHighlightString().string(), c.highlightString.string());
    EXPECT_EQ(c.highlightHotwords().size(), 1);
    // heightMap is looked up by the comment's text. This comment lacks "alpha", so it has neither
    // a kept original nor ranges.
    const CommentEntry comment = c.heightMap.value(QStringLiteral("beta only"));
    EXPECT_FALSE(comment.hasOrigin());
    EXPECT_TRUE(comment.rangesOfHotWords().isEmpty());
    // Excerpts are marked without hashtags, text comments with them.
    EXPECT_EQ(service->hashtagFlags, QList<bool>({false, true}));

    const double height = node->frame().height();
    service->word = QStringLiteral("beta");
    // With the word now "beta" the two texts swap roles: the excerpt must lose its old range and
    // the comment must gain one.
    node->refreshHotWords();
    EXPECT_TRUE(node->content().highlightHotwords().isEmpty());
    EXPECT_FALSE(node->content().heightMap.value(QStringLiteral("beta only")).rangesOfHotWords().isEmpty());
    EXPECT_DOUBLE_EQ(node->frame().height(), height); // sizes stay
    // This compares pointers, not values: after a refresh the published draw state must share the
    // node's current content.
    EXPECT_EQ(node->drawState()->content.get(), node->contentPtr().get());
}

// A map reloaded with its nodes lent (as a theme change reloads it) marks its texts again in
// the new theme's colours, notes unchanged or not; in the same theme an unchanged note's node
// lends what it read.
TEST_F(HotWordsTest, AReloadInAnotherThemeMarksUnchangedNotesInItsColours)
{
    auto service = std::make_shared<FakeHotWords>();
    addNote(1, {{"notetitle", "T"}, {"highlight_text", "the alpha and omega"}});
    save();
    // Loads the map once. With an earlier result, its nodes are lent through options.reuse, keyed
    // by note id; with null, none are lent. The service's colour has to be set before the build,
    // as the texts are marked during it.
    auto loadIn = [&](const QString &theme, const QColor &colour, const MapLoadResult *earlier) {
        MapEnvironment e = env();
        e.setThemeColors(theme);
        e.hotWords = service;
        service->colour = colour;
        MapBuildOptions options;
        options.editable = true;
        options.canvasSize = QSizeF(102400, 102400);
        if (earlier)
            for (const NodePtr &n : earlier->notes)
                options.reuse.insert(n->noteid(), n);
        return getMindMapNotesFromBookNotesEx2(tool(), {note(1)}, options, e);
    };
    // Reads the colour at the first character of "alpha", index 4 in this excerpt. With no mark
    // there the colour would be invalid and equal none of the expected ones.
    auto markColour = [](const MapLoadResult &r) {
        const AttributedString &text = r.notes.front()->content().highlightString;
        return text.attributeAt(TextAttribute::ForegroundColor,
                                int(text.string().indexOf(QStringLiteral("alpha"))))
            .value<QColor>();
    };
    const MapLoadResult light = loadIn(QStringLiteral("Default"), Qt::blue, nullptr);
    ASSERT_EQ(light.notes.size(), size_t(1));
    ASSERT_EQ(markColour(light), QColor(Qt::blue));

    const MapLoadResult sameTheme = loadIn(QStringLiteral("Default"), Qt::blue, &light);
    // An equal pointer means the content was taken over whole, with no second marking.
    EXPECT_EQ(sameTheme.notes.front()->contentPtr(), light.notes.front()->contentPtr());

    // This load also borrows from the light result, whose marks are blue, so the new colour shows
    // that the text was marked again.
    const MapLoadResult night = loadIn(QStringLiteral("Gray"), QColor(255, 140, 0), &light);
    EXPECT_EQ(markColour(night), QColor(255, 140, 0));
    EXPECT_DOUBLE_EQ(night.notes.front()->frame().height(), light.notes.front()->frame().height());
    EXPECT_EQ(night.notes.front()->drawState()->content, night.notes.front()->contentPtr());
}

TEST_F(HotWordsTest, NoServiceLeavesTextsAlone)
{
    QlBookNote *note = addNote(1, {{"highlight_text", "the alpha"}});
    NodePtr node = nodeFor(note);
    EXPECT_FALSE(node->content().hasOriginHighlight());
    EXPECT_TRUE(node->content().highlightHotwords().isEmpty());
    // Refreshing without a service must leave the excerpt's characters as they are.
    node->refreshHotWords();
    EXPECT_EQ(node->content().highlightString.string(), QStringLiteral("the alpha"));
}

} // namespace
} // namespace maptest
