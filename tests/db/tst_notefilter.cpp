// SPDX-License-Identifier: AGPL-3.0-or-later
// The filter text every note list reads: how words split, which are switches, which typed
// tokens apply, the number rules of document tokens, and switching a token on and off.
#include <db/NoteFilter.h>
#include <platform/store/Predicate.h>

#include <gtest/gtest.h>

using namespace notefilter;

namespace {

// A compact picture of a parse: the switches, the score bits, each condition word as its
// alternatives ("T:x" text, "D:x" document hash, "M:x" notebook hash, "C:x" colour,
// "B:n" or "B:n:a-b" document) joined by '|', and the search words.
QString picture(const Filter &f)
{
    // The parts go in a fixed order, whatever the order in the text, so "a #OnlyTitle# b" is
    // pictured as "title T:a T:b".
    QStringList parts;
    if (f.onlyTitle)
        parts << "title";
    if (f.qa)
        parts << "qa";
    if (f.hidden)
        parts << "hidden";
    if (f.onlyFlag)
        parts << "flag";
    if (f.onlyDue)
        parts << "due";
    if (f.onlyQueue)
        parts << "queue";
    // Zero bits add nothing. The cases show the bits as a sum: #ScoreGood# alone is 2, with
    // #ScoreHard# it is 3, and #ScoreHard# with #ScoreEasy# is 5, so hard is 1, good 2 and easy 4.
    if (f.scoreBits)
        parts << QStringLiteral("score%1").arg(f.scoreBits);
    for (const Word &w : f.words) {
        QStringList alts;
        // An empty alternative kept by the parser would show as a bare "T:" and an empty word as a
        // stray blank, so the "||a||" case would catch either.
        for (const Alternative &a : w) {
            switch (a.kind) {
            case Alternative::Text: alts << "T:" + a.value; break;
            case Alternative::DocHash: alts << "D:" + a.value; break;
            case Alternative::MapHash: alts << "M:" + a.value; break;
            case Alternative::Color: alts << "C:" + a.value; break;
            case Alternative::Book:
                // The end is never shown below the start: ###BOOK2:9-5 gives "B:2:9-9". The
                // picture therefore accepts a parser that keeps the smaller end as well as one
                // that raises it.
                alts << (a.hasRange() ? QStringLiteral("B:%1:%2-%3")
                                            .arg(a.book)
                                            .arg(a.first)
                                            .arg(std::max(a.first, a.last))
                                      : QStringLiteral("B:%1").arg(a.book));
                break;
            }
        }
        parts << alts.join('|');
    }
    return parts.join(' ');
}

struct ParseCase
{
    // Becomes part of the test's name, so it has to be unique within the suite and hold only
    // letters, digits and underscores.
    const char *name;
    const char *text;
    // Handed to parse as its second argument. With false, a ###BOOK token stays plain text, as in
    // bookWithoutNotebookIsText.
    bool hasNotebook;
    const char *expected;
    // Compared on its own because picture leaves these words out. It lists the plain text
    // alternatives in order and none of the recognised tokens: "pear ###MAPHASHab12" gives just
    // "pear".
    QStringList searchWords;
};

class Parse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(Parse, SplitsIntoSwitchesAndConditions)
{
    const ParseCase &c = GetParam();
    const Filter f = parse(QString::fromUtf8(c.text), c.hasNotebook);
    EXPECT_EQ(picture(f), QString::fromUtf8(c.expected));
    EXPECT_EQ(f.searchWords, c.searchWords);
}

// A blank or backslash starts a new word, a bar a new alternative in the same word. A score token
// is found even inside other text and takes the whole word, so "#OnlyDue#|#ScoreGood#" sets score
// 2 and not due, while "x#QA#" stays text. Document numbers are read from the leading digits of
// each piece: "###BOOK12abc:3x-4y" gives 12, 3 and 4, and "###BOOKx" gives 0. A start page of 0
// drops the range, and too large a number stops at 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Grammar, Parse,
    testing::Values(
        ParseCase{"empty", "", true, "", {}},
        ParseCase{"blanksOnly", " \t \n ", true, "", {}},
        ParseCase{"backslashSeparates", "a\\b", true, "T:a T:b", {"a", "b"}},
        ParseCase{"everyAsciiBlankSeparates", " a\tb\nc\rd\fe\vf ", true, "T:a T:b T:c T:d T:e T:f",
                  {"a", "b", "c", "d", "e", "f"}},
        ParseCase{"otherSpacesStayInTheWord", "a\u00a0b c\u3000d\u2028e", true,
                  "T:a\u00a0b T:c\u3000d\u2028e", {"a\u00a0b", "c\u3000d\u2028e"}},
        ParseCase{"doubleQuoteIsApostrophe", "it\"s", true, "T:it's", {"it's"}},
        ParseCase{"alternativesAndWords", "a|b c", true, "T:a|T:b T:c", {"a", "b", "c"}},
        ParseCase{"emptyAlternativesIgnored", "||a||", true, "T:a", {"a"}},
        ParseCase{"onlyTitleActsBothWays", "a #OnlyTitle# b", true, "title T:a T:b", {"a", "b"}},
        ParseCase{"controlWords", "#QA# #HIDDEN# #OnlyFlag# #OnlyDue# #OnlyQueue#", true,
                  "qa hidden flag due queue", {}},
        ParseCase{"controlWordsAreCaseSensitive", "#qa#", true, "T:#qa#", {"#qa#"}},
        ParseCase{"qaOnlyAsWholeWord", "x#QA#", true, "T:x#QA#", {"x#QA#"}},
        ParseCase{"scoreWordJoined", "#ScoreHard#|#ScoreEasy#", true, "score5", {}},
        ParseCase{"scoreWordsAccumulate", "#ScoreGood# x#ScoreHard#", true, "score3", {}},
        ParseCase{"scoreBeforeDue", "#OnlyDue#|#ScoreGood#", true, "score2", {}},
        ParseCase{"colour", "###COLOR3|###COLORb", true, "C:3|C:b", {}},
        ParseCase{"colourAloneIsText", "###COLOR", true, "T:###COLOR", {"###COLOR"}},
        ParseCase{"colourTooLongIsText", "###COLOR12", true, "T:###COLOR12", {"###COLOR12"}},
        ParseCase{"docHash", "###DOCHASHx", true, "D:x", {}},
        ParseCase{"docHashAloneIsText", "###DOCHASH", true, "T:###DOCHASH", {"###DOCHASH"}},
        ParseCase{"mapHash", "pear ###MAPHASHab12", false, "T:pear M:ab12", {"pear"}},
        ParseCase{"hashtagIsText", "#tag|###COLOR1", true, "T:#tag|C:1", {"#tag"}},
        ParseCase{"bookWithoutNotebookIsText", "###BOOK2", false, "T:###BOOK2", {"###BOOK2"}},
        ParseCase{"bookTooShortIsText", "###BOOK", true, "T:###BOOK", {"###BOOK"}},
        ParseCase{"bookNoDigitsIsZero", "###BOOKx", true, "B:0", {}},
        ParseCase{"bookOnePage", "###BOOK2:5", true, "B:2:5-5", {}},
        ParseCase{"bookRange", "###BOOK2:5-9", true, "B:2:5-9", {}},
        ParseCase{"bookReversedRangeIsOnePage", "###BOOK2:9-5", true, "B:2:9-9", {}},
        ParseCase{"bookZeroStartIsNoRange", "###BOOK2:0-9", true, "B:2", {}},
        ParseCase{"bookDigitsThenText", "###BOOK12abc:3x-4y", true, "B:12:3-4", {}},
        ParseCase{"bookHugeNumberSaturates", "###BOOK99999999999999999999", true, "B:2147483647",
                  {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NoteFilterConditions, ValuesAreBoundNeverSpliced)
{
    // Parses to four words: the alternatives x'or and 1=1, then the text %@, then colour 1, then
    // notebook hash ab. The last two need no lookup, so the null passed below does not matter to
    // them.
    const Filter f = parse("x\"or|1=1 %@ ###COLOR1 ###MAPHASHab", false);
    QVariantList args;
    const QString format = conditionFormat(f, nullptr, args);
    EXPECT_FALSE(format.contains("or1=1"));
    EXPECT_FALSE(format.contains("1=1"));
    // A typed %@ copied into the format would count as one more placeholder than there are values,
    // and the values after it would land in the wrong places.
    EXPECT_EQ(format.count("%@"), args.size());
    // The double quote already became an apostrophe in parse. It reaches the arguments as it is,
    // with no escaping, because it never becomes part of the format.
    EXPECT_TRUE(args.contains(QVariant("x'or")));
    EXPECT_TRUE(args.contains(QVariant("%@")));
    EXPECT_TRUE(format.contains("highlight_style endswith[c] %@"));
    EXPECT_TRUE(format.contains("topicid endswith[cd] %@"));
    // A document token without a notebook record to resolve it matches nothing.
    args.clear();
    // The notebook flag must be true here, or ###BOOK1 would be parsed as plain text and bind a
    // value.
    EXPECT_EQ(conditionFormat(parse("###BOOK1", true), nullptr, args), "(FALSEPREDICATE)");
    EXPECT_TRUE(args.isEmpty());
    // Title only narrows plain words to the title.
    args.clear();
    EXPECT_EQ(conditionFormat(parse("#OnlyTitle# a", true), nullptr, args),
              "(notetitle contains[cd] %@)");
}

// The conditions made as a predicate are the parse of their format, node for node: the same
// rendering and the same SQL with the same bound values, for every kind of word, alternatives,
// title-only words, documents with and without a page range and one the notebook lacks.
TEST(NoteFilterConditions, PredicateIsTheParseOfTheFormat)
{
    // Only document 2 resolves. Any other index gives an empty string, which makes ###BOOK3 below
    // the document the notebook lacks.
    const BookMd5 md5Of = [](int index) {
        return index == 2 ? QStringLiteral("0123456789abcdef0123456789abcdef-2") : QString();
    };
    // Tells toSql the type of each key: the two page keys are integers, everything else is text.
    const auto typeOf = [](const QString &key) -> std::optional<store::AttributeType> {
        if (key == QLatin1String("startpage") || key == QLatin1String("endpage"))
            return store::AttributeType::Integer32;
        return store::AttributeType::String;
    };
    for (const char *text : {"a", "membrane", "enzyme|river photon", "a|b|c d e|f", "#OnlyTitle# a|b c",
                             "x\"or|1=1 %@ ###COLOR1 ###MAPHASHabcdef ###DOCHASHabcdef12",
                             "###BOOK2 ###BOOK2:5-9|word ###BOOK3 ###BOOK2:9-5", "Äpfel|ÉCOLE ß"}) {
        SCOPED_TRACE(text);
        const Filter f = parse(QString::fromUtf8(text), true);
        // A filter without conditions is a separate case, checked after the loop.
        ASSERT_TRUE(f.hasConditions());
        QVariantList args;
        const QString format = conditionFormat(f, md5Of, args);
        const Result<store::Predicate> parsed = store::Predicate::parse(format, args);
        ASSERT_TRUE(parsed);
        // Built straight from the filter, without the format or its arguments, so it has to be
        // kept in step with conditionFormat by hand. A change to one that misses the other fails
        // here.
        const store::Predicate made = conditionPredicate(f, md5Of);
        EXPECT_EQ(made.format().toStdString(), parsed->format().toStdString());
        const Result<store::SqlWhere> madeSql = made.toSql(typeOf);
        const Result<store::SqlWhere> parsedSql = parsed->toSql(typeOf);
        ASSERT_TRUE(madeSql);
        ASSERT_TRUE(parsedSql);
        EXPECT_EQ(madeSql->sql.toStdString(), parsedSql->sql.toStdString());
        // The type name goes in beside the value, since a page bound as text "5" and one bound as
        // the number 5 would otherwise look the same. Both places are filled in a single call, so
        // a bound text that itself holds %1 or %2 is not filled again.
        const auto shown = [](const QVariantList &binds) {
            QStringList out;
            for (const QVariant &v : binds)
                out << QStringLiteral("%1:%2").arg(QString::fromLatin1(v.typeName()), v.toString());
            return out.join(QLatin1Char(' ')).toStdString();
        };
        EXPECT_EQ(shown(madeSql->binds), shown(parsedSql->binds));
    }
    // Switches live in their own fields and add no condition, so a filter made only of them
    // matches every note as far as the predicate goes.
    EXPECT_EQ(conditionPredicate(parse("#QA# #HIDDEN#", true), md5Of).format().toStdString(),
              store::Predicate::truePredicate().format().toStdString());
}

struct ToggleCase
{
    const char *name;
    const char *text;
    const char *token;
    const char *expected;
};

class Toggle : public testing::TestWithParam<ToggleCase>
{
};

TEST_P(Toggle, SwitchesOneTokenKeepingItsKindTogether)
{
    const ToggleCase &c = GetParam();
    EXPECT_EQ(toggleHashKeyword(QString::fromUtf8(c.text), QString::fromUtf8(c.token)),
              QString::fromUtf8(c.expected));
}

// The other words come first, split at blanks and bars and joined by single spaces; then the
// tokens of the toggled kind, joined by bars, with a new one last. Tokens gathered here share
// their first ten characters: ###DOCHASH, ###MAPHASH or ###COLOR1x. A token of just those ten
// characters returns the text untouched, spacing included.
INSTANTIATE_TEST_SUITE_P(
    Tokens, Toggle,
    testing::Values(
        ToggleCase{"addJoinsKind", "apple ###DOCHASHab12|pear", "###DOCHASHcd34",
                   "apple pear ###DOCHASHab12|###DOCHASHcd34"},
        ToggleCase{"removeOne", "apple pear ###DOCHASHab12|###DOCHASHcd34", "###DOCHASHab12",
                   "apple pear ###DOCHASHcd34"},
        ToggleCase{"removeLast", "apple pear ###DOCHASHcd34", "###DOCHASHcd34", "apple pear"},
        ToggleCase{"shortTokenUnchanged", "a   b|", "###DOCHASH", "a   b|"},
        ToggleCase{"tokenTrimmed", "a", " \t###MAPHASH1234 ", "a ###MAPHASH1234"},
        ToggleCase{"intoEmptyText", "", "###MAPHASH1234", "###MAPHASH1234"},
        ToggleCase{"otherKindsStay", "###MAPHASHzz ###DOCHASHab", "###DOCHASHcd",
                   "###MAPHASHzz ###DOCHASHab|###DOCHASHcd"},
        ToggleCase{"duplicatesAllRemoved", "###DOCHASHab x|###DOCHASHab", "###DOCHASHab", "x"},
        ToggleCase{"scatteredTokensGather", "###COLOR1x1 a ###COLOR1x2|b", "###COLOR1x3",
                   "a b ###COLOR1x1|###COLOR1x2|###COLOR1x3"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NoteFilterToggle, TwiceGivesTheWordsBack)
{
    const QString text = "  apple\t\tpear|  plum ";
    const QString token = "###DOCHASHcd34";
    // The first call gives "apple pear plum ###DOCHASHcd34" and the second takes the token off.
    // The words come back but not the tabs, extra blanks or the bar, so toggling twice does not
    // restore the exact text.
    EXPECT_EQ(toggleHashKeyword(toggleHashKeyword(text, token), token), "apple pear plum");
}

} // namespace
