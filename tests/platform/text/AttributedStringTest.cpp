// SPDX-License-Identifier: AGPL-3.0-or-later
// Run bookkeeping of AttributedString: every edit must leave runs that cover the text without
// gaps and never two equal neighbours, so equal texts compare equal however they were built.
#include "TextTestHelpers.h"

#include <platform/text/AttributedString.h>
#include <platform/text/TextAttributes.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Applies a table of edits to small texts and compares the resulting runs, written out by
// texttest::describe. The same table serves two tests: LeavesCanonicalRuns edits the three-run
// text from sample() and checks it against the expected string, while LeavesATextMadeAlikeAsItWas
// edits a text that is bold throughout and compares it with one built another way. The remaining
// tests cover attribute lookup, substrings, equality and copies. All of them use an 11-character
// "hello world", so the ranges in the table fit either starting text.
const QVariantMap kBold{{TextAttribute::Bold, true}};
const QVariantMap kItalic{{TextAttribute::Italic, true}};

// "hello" bold, " " plain, "world" italic.
AttributedString sample()
{
    // Offsets the ranges below rely on: "hello" is 0 to 4, the space is 5, "world" is 6 to 10, and
    // the length is 11.
    AttributedString s(QStringLiteral("hello"), kBold);
    // Appending without attributes gives a plain run; the text does not take over the bold before
    // it.
    s.append(QStringLiteral(" "));
    s.append(QStringLiteral("world"), kItalic);
    return s;
}

// The expected string describes the result of the edit on sample() only. The second test over this
// table uses edit alone, because its starting text has other runs.
struct EditCase
{
    const char *name;
    std::function<void(AttributedString &)> edit;
    const char *expected;
};
TEXTTEST_PRINT_AS_NAME(EditCase)

class AttributedStringEdit : public testing::TestWithParam<EditCase>
{
};

TEST_P(AttributedStringEdit, LeavesCanonicalRuns)
{
    const EditCase &c = GetParam();
    AttributedString s = sample();
    c.edit(s);
    EXPECT_EQ(texttest::describe(s), QString::fromUtf8(c.expected));

    // Canonical: rebuilding from the runs gives an equal value, and no neighbours are equal.
    AttributedString rebuilt;
    // Walks the runs with covered as the end of the previous one. For the unedited sample it goes
    // 0, 5, 6, 11; a gap or an overlap would make some location differ from it.
    const QList<AttributeRun> runs = s.runs();
    int covered = 0;
    for (int i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].range.location, covered);
        covered = runs[i].range.end();
        if (i > 0) {
            EXPECT_NE(runs[i].attributes, runs[i - 1].attributes);
        }
        rebuilt.append(s.string().mid(runs[i].range.location, runs[i].range.length),
                       runs[i].attributes);
    }
    // The loop compares starts only, so this is what catches runs that stop short of the end of
    // the text. With no runs at all, covered stays 0 and the text has to be empty.
    EXPECT_EQ(covered, s.length());
    EXPECT_EQ(rebuilt, s);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AttributedStringEdit,
    testing::Values(
        EditCase{"unchanged", [](AttributedString &) {},
                 "[hello|bold=true][ |][world|italic=true]"},
        EditCase{"addAcrossRuns",
                 [](AttributedString &s) {
                     // The range covers 3 to 7, "lo wo", so the bold and the italic run are both
                     // split, and the new key joins the attributes already there.
                     s.addAttribute(TextAttribute::UnderlineStyle, 1, {3, 5});
                 },
                 "[hel|bold=true][lo|bold=true,underlineStyle=1][ |underlineStyle=1]"
                 "[wo|italic=true,underlineStyle=1][rld|italic=true]"},
        EditCase{"setAttributesReplacesAll",
                 [](AttributedString &s) {
                     // The first six characters lose bold and get italic, which equals the
                     // attributes of "world", so three runs become one.
                     s.setAttributes(kItalic, {0, 6});
                 },
                 "[hello world|italic=true]"},
        EditCase{"removeMergesEqualNeighbours",
                 [](AttributedString &s) {
                     s.removeAttribute(TextAttribute::Bold, {0, 5});
                     s.removeAttribute(TextAttribute::Italic, {6, 5});
                 },
                 "[hello world|]"},
        EditCase{"removeAbsentKeyChangesNothing",
                 [](AttributedString &s) {
                     s.removeAttribute(TextAttribute::Link, {0, 11});
                 },
                 "[hello|bold=true][ |][world|italic=true]"},
        EditCase{"replaceAcrossRunsWithAttributed",
                 [](AttributedString &s) {
                     // Removes "lo wo". The inserted "P" brings its own bold and merges with the
                     // remaining "hel".
                     s.replace(TextRange{3, 5}, AttributedString(QStringLiteral("P"), kBold));
                 },
                 "[helP|bold=true][rld|italic=true]"},
        EditCase{"replaceWithStringTakesFirstReplaced",
                 [](AttributedString &s) {
                     // Removes "o", the space and "w". The new text takes its attributes from the
                     // first of them, the bold "o", although the range ends in italic text.
                     s.replace(TextRange{4, 3}, QStringLiteral("XY"));
                 },
                 "[hellXY|bold=true][orld|italic=true]"},
        EditCase{"insertStringTakesPrevious",
                 [](AttributedString &s) {
                     // An empty range replaces nothing, so the character before it decides: offset
                     // 5 is the plain space, not the italic "w" at 6.
                     s.replace(TextRange{6, 0}, QStringLiteral("new "));
                 },
                 "[hello|bold=true][ new |][world|italic=true]"},
        EditCase{"insertStringAtStartTakesFollowing",
                 [](AttributedString &s) {
                     s.replace(TextRange{0, 0}, QStringLiteral(">"));
                 },
                 "[>hello|bold=true][ |][world|italic=true]"},
        EditCase{"insertAttributedInsideRun",
                 [](AttributedString &s) {
                     s.insert(2, AttributedString(QStringLiteral("-"), kItalic));
                 },
                 "[he|bold=true][-|italic=true][llo|bold=true][ |][world|italic=true]"},
        EditCase{
            "appendMergesEqualRuns",
            [](AttributedString &s) { s.append(AttributedString(QStringLiteral("!"), kItalic)); },
            "[hello|bold=true][ |][world!|italic=true]"},
        EditCase{"removeWholeMiddleRunMerges",
                 [](AttributedString &s) {
                     // With "world" turned bold, only the plain space keeps two equal runs apart,
                     // so removing it has to join them.
                     s.setAttributes(kBold, {6, 5});
                     s.remove(TextRange{5, 1});
                 },
                 "[helloworld|bold=true]"},
        EditCase{"removeEverything",
                 [](AttributedString &s) {
                     s.remove(TextRange{0, 11});
                 },
                 ""},
        EditCase{"rangePastEndIsClipped",
                 [](AttributedString &s) {
                     // Of the 100 characters asked for only 8 to 10 exist, so just "rld" gains
                     // bold, beside its italic.
                     s.addAttributes(kBold, TextRange{8, 100});
                 },
                 "[hello|bold=true][ |][wo|italic=true][rld|bold=true,italic=true]"},
        EditCase{"hugeRangeDoesNotOverflow",
                 [](AttributedString &s) {
                     // Location plus length, 2 + 2147483647, does not fit in a 32-bit int, so the
                     // end has to be clipped without forming that sum.
                     s.removeAttribute(TextAttribute::Bold, TextRange{2, 2147483647});
                 },
                 "[he|bold=true][llo |][world|italic=true]"},
        EditCase{"negativeRangeChangesNothing",
                 [](AttributedString &s) {
                     s.addAttributes(kBold, TextRange{-5, 3});
                 },
                 "[hello|bold=true][ |][world|italic=true]"}),
    [](const auto &info) { return std::string(info.param.name); });

// Texts made in the same attributes share what they hold until one changes: each edit of the
// table, made on one of two texts made alike, changes that one as it changes a text built
// apart, and leaves the other as it was made.
TEST_P(AttributedStringEdit, LeavesATextMadeAlikeAsItWas)
{
    const EditCase &c = GetParam();
    const QString text = QStringLiteral("hello world");
    AttributedString edited(text, kBold);
    const AttributedString twin(text, kBold);
    // Reaches the same value by appending to an empty text, which gives a reference for the edit
    // that does not come from the constructor used for edited and twin.
    AttributedString apart;
    apart.append(text, QVariantMap(kBold));
    c.edit(edited);
    c.edit(apart);
    EXPECT_EQ(texttest::describe(edited), texttest::describe(apart));
    EXPECT_EQ(texttest::describe(twin), QStringLiteral("[hello world|bold=true]"));
    // A text made after the edit must also start out plain bold; an edit that wrote into shared
    // contents would show up here even if twin had its own copy.
    EXPECT_EQ(texttest::describe(AttributedString(text, kBold)), QStringLiteral("[hello world|bold=true]"));
}

TEST(AttributedString, AttributesAtGivesWholeRun)
{
    const AttributedString s = sample();
    TextRange range;
    EXPECT_EQ(s.attributesAt(8, &range), kItalic);
    EXPECT_EQ(range, (TextRange{6, 5}));
    EXPECT_EQ(s.attributesAt(5, &range), QVariantMap());
    EXPECT_EQ(range, (TextRange{5, 1}));
    EXPECT_EQ(s.attributeAt(TextAttribute::Bold, 0), QVariant(true));
    // Index 11 equals the length and lies past the last character. The result is empty and range
    // is reset to its default, not left at the {5, 1} of the call before.
    EXPECT_TRUE(s.attributesAt(11, &range).isEmpty());
    EXPECT_EQ(range, TextRange{});
}

TEST(AttributedString, SubstringClipsRunsAndKeepsAttributes)
{
    const AttributedString s = sample();
    const AttributedString sub = s.attributedSubstringFromRange({3, 5});
    EXPECT_EQ(texttest::describe(sub), QStringLiteral("[lo|bold=true][ |][wo|italic=true]"));
    // Runs asked for by range are clipped to it but keep offsets of the whole text: "lo" is {3, 2}
    // here, although it starts the substring above.
    EXPECT_EQ(s.runs({3, 5}).first().range, (TextRange{3, 2}));
}

TEST(AttributedString, EqualityIgnoresEditHistoryAndCopiesAreIndependent)
{
    AttributedString a(QStringLiteral("hello world"));
    a.addAttributes(kBold, {0, 5});
    a.addAttributes(kItalic, {6, 5});
    EXPECT_EQ(a, sample());

    AttributedString copy = a;
    // The edit goes to the copy after both shared one value, so the check on a afterwards proves
    // that the copy was detached first.
    copy.addAttributes(kBold, {0, 11});
    EXPECT_NE(copy, a);
    EXPECT_EQ(a, sample());
}

} // namespace
