// SPDX-License-Identifier: AGPL-3.0-or-later
// Excerpt markup: the spans, their plain, HTML, cloze and attributed forms, rich text back to
// markup, carrying spans onto new text, and the title and hashtag text rules.
#include <model/QlNoteMarkup.h>
#include <platform/text/TextAttributes.h>

#include <QFont>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

using namespace QlNoteMarkup;

namespace {

// The tables hold UTF-8 literals, while ranges count the UTF-16 units of the decoded text. The
// dash in the namedCharacterInside row is three bytes but has a range of length 1.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The wrapper is spelled out once, in full, so the HTML checks compare the exact text, styling
// included. The content goes in as given, so callers must pass it already escaped.
QString strong(const QString &content)
{
    return QStringLiteral("<strong><span style=\"text-decoration: none;border-bottom: 2px solid "
                          "#0000FF;\">%1</span></strong>")
        .arg(content);
}

} // namespace

struct SpanCase
{
    const char *name;
    const char *text;
    const char *plain;
    // Positions refer to the plain text, after the asterisks are gone. In "**x** and **yz**" the
    // second span is at 6 with length 2, because "x and " takes six units.
    std::vector<std::pair<int, int>> ranges; // location, length
    // A text with a double asterisk but no valid span, such as "a ** b", gives an empty list. A
    // text without a double asterisk, such as "plain * text", gives no list at all.
    bool noMarkup;                           // the ranges answer "none", not an empty list
    // Parity decides the role, so a text that begins with a span needs an empty first entry. Two
    // spans side by side would likewise need an empty entry between them.
    std::vector<const char *> htmlParts;     // odd entries are strong-span contents
    const char *cloze;
};

class Spans : public testing::TestWithParam<SpanCase>
{
};

// One row drives every output form, so plain text, ranges, HTML and cloze cannot disagree about
// where a span begins or ends without failing the row.
TEST_P(Spans, PlainRangesHtmlAndCloze)
{
    const SpanCase &c = GetParam();
    EXPECT_EQ(highlightTextPlain(u(c.text)), u(c.plain));
    const std::optional<QList<TextRange>> ranges = highlightTextRanges(u(c.text));
    // This has to be an assertion that ends the test, because the block below compares the list
    // only if there is one. A row with the wrong kind of answer would otherwise pass by skipping
    // that block.
    ASSERT_EQ(!ranges.has_value(), c.noMarkup);
    if (ranges) {
        QList<TextRange> expected;
        for (auto [at, length] : c.ranges)
            expected.append({at, length});
        EXPECT_EQ(*ranges, expected);
    }
    QString html;
    for (size_t i = 0; i < c.htmlParts.size(); ++i)
        html += i % 2 ? strong(u(c.htmlParts[i])) : u(c.htmlParts[i]);
    EXPECT_EQ(highlightTextHtml(u(c.text)), html);
    qint64 counter = 0;
    EXPECT_EQ(highlightTextAnkicloze(u(c.text), &counter), u(c.cloze));
    // The counter starts at 0 and is raised once for each span, so afterwards it equals the number
    // of ranges, and stays 0 for a text without spans.
    EXPECT_EQ(counter, qint64(c.ranges.size()));

    // A card's form: the HTML, or the cloze with every span number 1, and whether any span.
    bool emphasised = c.ranges.empty();
    EXPECT_EQ(highlightTextCardHtml(u(c.text), false, &emphasised), html);
    EXPECT_EQ(emphasised, !c.ranges.empty());
    QString single = u(c.cloze);
    // The cloze column numbers its spans upwards, while a card gives every one the number 1.
    // Rewriting the numbers derives the card form from the same column: "{{c2::yz}}" becomes
    // "{{c1::yz}}".
    single.replace(QRegularExpression(QStringLiteral("\\{\\{c\\d+::")), QStringLiteral("{{c1::"));
    // The call before left the right answer in the flag, so it has to be made wrong again before
    // the cloze form is checked.
    emphasised = c.ranges.empty();
    EXPECT_EQ(highlightTextCardHtml(u(c.text), true, &emphasised), single);
    EXPECT_EQ(emphasised, !c.ranges.empty());
}

// Only a run of exactly two asterisks can delimit a span; runs of one, three or more stay as text.
// Ranges count carriage returns, but the HTML drops them and turns line feeds into breaks: in
// crlfAndEscapes the span is at 5, after "a<b" and two line-end units. A cloze also parts colons
// that would meet, so "a:::b" becomes "a: : :b". In colonsAtSpanEdges the span's first colon
// directly follows the cloze's own pair and is left alone.
INSTANTIATE_TEST_SUITE_P(
    Markup, Spans,
    testing::Values(
        SpanCase{"oneLetter", "**a**", "a", {{0, 1}}, false, {"", "a", ""},
                 "<strong>{{c1::a}}</strong>"},
        SpanCase{"threeStars", "***x***", "***x***", {}, false, {"***x***"}, "***x***"},
        SpanCase{"fourStars", "a****b", "a****b", {}, false, {"a****b"}, "a****b"},
        SpanCase{"loneStars", "a ** b", "a ** b", {}, false, {"a ** b"}, "a ** b"},
        SpanCase{"noMarkup", "plain * text", "plain * text", {}, true, {"plain * text"},
                 "plain * text"},
        SpanCase{"leadingSpaces", "  **a** b", "  a b", {{0, 1}}, false, {"  ", "a", " b"},
                 "  <strong>{{c1::a}}</strong> b"},
        SpanCase{"singleStarInside", "**a*b** c", "a*b c", {{0, 3}}, false, {"", "a*b", " c"},
                 "<strong>{{c1::a*b}}</strong> c"},
        SpanCase{"twoSpans", "**x** and **yz**", "x and yz", {{0, 1}, {6, 2}}, false,
                 {"", "x", " and ", "yz", ""},
                 "<strong>{{c1::x}}</strong> and <strong>{{c2::yz}}</strong>"},
        SpanCase{"clozeColons", "**a::b**", "a::b", {{0, 4}}, false, {"", "a::b", ""},
                 "<strong>{{c1::a: :b}}</strong>"},
        SpanCase{"crlfAndEscapes", "a<b\r\n**c&d**", "a<b\r\nc&d", {{5, 3}}, false,
                 {"a&lt;b<br/>", "c&amp;d", ""}, "a&lt;b<br/><strong>{{c1::c&amp;d}}</strong>"},
        SpanCase{"emptyText", "", "", {}, true, {""}, ""},
        SpanCase{"spansAtBothEnds", "**a** b **c**", "a b c", {{0, 1}, {4, 1}}, false,
                 {"", "a", " b ", "c", ""},
                 "<strong>{{c1::a}}</strong> b <strong>{{c2::c}}</strong>"},
        // An inner opening pair closes the outer span; its closing pair opens the next.
        SpanCase{"nestedPairs", "**a **b** c**", "a b c", {{0, 2}, {3, 2}}, false,
                 {"", "a ", "b", " c", ""},
                 "<strong>{{c1::a }}</strong>b<strong>{{c2:: c}}</strong>"},
        SpanCase{"blankSpan", "** **", " ", {{0, 1}}, false, {"", " ", ""},
                 "<strong>{{c1:: }}</strong>"},
        SpanCase{"onlyStars", "****", "****", {}, false, {"****"}, "****"},
        SpanCase{"tripleStarInside", "x **a***b** y", "x a***b y", {{2, 5}}, false,
                 {"x ", "a***b", " y"}, "x <strong>{{c1::a***b}}</strong> y"},
        SpanCase{"starRunsAround", "*** **a** ***", "*** a ***", {{4, 1}}, false,
                 {"*** ", "a", " ***"}, "*** <strong>{{c1::a}}</strong> ***"},
        SpanCase{"markupInside", "**<i>x</i>** &", "<i>x</i> &", {{0, 8}}, false,
                 {"", "&lt;i&gt;x&lt;/i&gt;", " &amp;"},
                 "<strong>{{c1::&lt;i&gt;x&lt;/i&gt;}}</strong> &amp;"},
        SpanCase{"namedCharacterInside", "**\u2014**", "\u2014", {{0, 1}}, false,
                 {"", "&mdash;", ""}, "<strong>{{c1::&mdash;}}</strong>"},
        SpanCase{"spanOverLineEnd", "a **b\r\nc** d", "a b\r\nc d", {{2, 4}}, false,
                 {"a ", "b<br/>c", " d"}, "a <strong>{{c1::b<br/>c}}</strong> d"},
        SpanCase{"colonsAroundLineEnd", "**a:\r\n:b**", "a:\r\n:b", {{0, 6}}, false,
                 {"", "a:<br/>:b", ""}, "<strong>{{c1::a:<br/>:b}}</strong>"},
        SpanCase{"colonPairs", "**a::b::c**", "a::b::c", {{0, 7}}, false, {"", "a::b::c", ""},
                 "<strong>{{c1::a: :b: :c}}</strong>"},
        // The carriage returns go; the colons they kept apart would meet and start a hint.
        SpanCase{"colonsAroundLoneCr", "**a:\r:b**", "a:\r:b", {{0, 5}}, false, {"", "a::b", ""},
                 "<strong>{{c1::a: :b}}</strong>"},
        SpanCase{"colonsAroundCrs", "x **a:\r\r:b**", "x a:\r\r:b", {{2, 6}}, false,
                 {"x ", "a::b", ""}, "x <strong>{{c1::a: :b}}</strong>"},
        SpanCase{"colonRun", "**a:::b**", "a:::b", {{0, 5}}, false, {"", "a:::b", ""},
                 "<strong>{{c1::a: : :b}}</strong>"},
        // A closing brace met by another, or by the cloze's end, would end the cloze there.
        SpanCase{"bracePair", "**a}}b**", "a}}b", {{0, 4}}, false, {"", "a}}b", ""},
                 "<strong>{{c1::a&#125;}b}}</strong>"},
        SpanCase{"formulaEndingInBrace", "**\\frac{a}{b}** c", "\\frac{a}{b} c", {{0, 11}}, false,
                 {"", "\\frac{a}{b}", " c"}, "<strong>{{c1::\\frac{a}{b&#125;}}</strong> c"},
        SpanCase{"bracesAroundCr", "**{a}\r}**", "{a}\r}", {{0, 5}}, false, {"", "{a}}", ""},
                 "<strong>{{c1::{a&#125;&#125;}}</strong>"},
        SpanCase{"colonsAtSpanEdges", ":**:a:**:", "::a::", {{1, 3}}, false,
                 {":", ":a:", ":"}, ":<strong>{{c1:::a:}}</strong>:"}),
    [](const auto &info) { return std::string(info.param.name); });

// The counter belongs to the caller, so several texts can share one run of numbers: after two
// spans in the first call, the next text begins at c3. Without a counter there is nothing to
// raise, and each span gets number 1.
TEST(Markup, ClozeCounterRunsOnAcrossCallsAndNullCounterNumbersOne)
{
    qint64 counter = 0;
    highlightTextAnkicloze(QStringLiteral("**a** **b**"), &counter);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(highlightTextAnkicloze(QStringLiteral("**c**"), &counter),
              QStringLiteral("<strong>{{c3::c}}</strong>"));
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(highlightTextAnkicloze(QStringLiteral("**a** **b**"), nullptr),
              QStringLiteral("<strong>{{c1::a}}</strong> <strong>{{c1::b}}</strong>"));
}

// The spans are found by a scan, not by the span pattern: over every text of up to eight units
// of asterisks, letters, colons, line feeds and an unpaired surrogate (the pattern finds nothing
// in a text that is not well-formed UTF-16), the scan's spans are the pattern's matches.
TEST(Markup, SpansAreThoseThePatternFinds)
{
    // The lone surrogate makes a text ill-formed UTF-16, in which the pattern matches nothing. The
    // scan has to give up on the whole text as well, even when a proper span stands elsewhere in
    // it.
    const QChar units[] = {QLatin1Char('*'), QLatin1Char('a'), QLatin1Char(':'), QLatin1Char('\n'),
                           QChar(0xD800)};
    constexpr int kinds = int(std::size(units));
    int spanned = 0;
    for (int length = 0; length <= 8; ++length) {
        // The count is 5 to the power of the length, up to 390625 texts for eight units and 488281
        // over all lengths. Another unit or a greater length multiplies the running time
        // accordingly.
        int count = 1;
        for (int i = 0; i < length; ++i)
            count *= kinds;
        for (int k = 0; k < count; ++k) {
            QString text;
            // The index k is read as a number in base 5, lowest digit first, so each k below the
            // count gives a different text. For length 3, k = 6 has the digits 1, 1, 0 and gives
            // "aa*".
            for (int i = 0, x = k; i < length; ++i, x /= kinds)
                text += units[x % kinds];
            QString plain = text;
            // Replacing every match with its first capture, the text between the asterisks, gives
            // the plain form by way of the pattern. That makes it an independent answer to hold
            // the scan against.
            plain.replace(regexForHighlightText(), QStringLiteral("\\1"));
            qsizetype matches = 0;
            QRegularExpressionMatchIterator it = regexForHighlightText().globalMatch(text);
            for (; it.hasNext(); it.next())
                ++matches;
            bool emphasised = false;
            // The card form numbers every cloze 1, so counting one fixed opening mark counts the
            // spans. The alphabet has no braces, so the text itself cannot add to that count.
            const QString cloze = highlightTextCardHtml(text, true, &emphasised);
            // The message gives k and the length, from which the loop above rebuilds the text.
            // Printing the text itself would help little, as it may hold line feeds or a lone
            // surrogate.
            ASSERT_EQ(highlightTextPlain(text), plain) << k << " of length " << length;
            ASSERT_EQ(emphasised, matches > 0) << k << " of length " << length;
            ASSERT_EQ(cloze.count(QLatin1String("{{c1::")), matches)
                << k << " of length " << length;
            spanned += matches > 0;
        }
    }
    // If no text held a span, both sides would agree on nothing and the loops would pass without
    // testing much. This bound makes sure that enough of the texts do hold one.
    EXPECT_GT(spanned, 1000) << "the alphabet makes spans";
}

// The flashcard program takes the first pair of colons inside a cloze's text for the start of
// its hint, and the first pair of closing braces for its end: over every text of up to seven
// units of asterisks, letters, colons, closing braces and line ends, no cloze's text holds either
// pair or ends in a closing brace.
TEST(Markup, NoClozeTextHoldsAHintOrEndMark)
{
    const QChar units[] = {QLatin1Char('*'), QLatin1Char('a'), QLatin1Char(':'), QLatin1Char('}'),
                           QLatin1Char('\r'), QLatin1Char('\n')};
    constexpr int kinds = int(std::size(units));
    // The closing tag is part of the pattern so that the capture runs to the cloze's real end. If
    // "a}" were written unescaped, the cloze would end in three braces; the lazy match would then
    // pass over the first and capture "a}", which the check below rejects. Stopping at the first
    // two braces would capture only "a" and miss it.
    const QRegularExpression clozeText(QStringLiteral("\\{\\{c1::(.*?)\\}\\}</strong>"));
    for (int length = 0; length <= 7; ++length) {
        // Six units in up to seven places make 279936 texts at the greatest length and 335923 in
        // all, built from the index as in the test before.
        int count = 1;
        for (int i = 0; i < length; ++i)
            count *= kinds;
        for (int k = 0; k < count; ++k) {
            QString text;
            for (int i = 0, x = k; i < length; ++i, x /= kinds)
                text += units[x % kinds];
            // Without a counter every cloze is numbered 1, which the fixed "c1" in the pattern
            // relies on.
            const QString cloze = highlightTextAnkicloze(text, nullptr);
            for (auto it = clozeText.globalMatch(cloze); it.hasNext();) {
                const QString inside = it.next().captured(1);
                // The three conditions are an early hint, an early end, and a last brace that
                // would join the cloze's own two. The failing text is printed percent-encoded
                // because it may hold carriage returns and line feeds.
                ASSERT_FALSE(inside.contains(QLatin1String("::")) || inside.contains(QLatin1String("}}")) ||
                             inside.endsWith(QLatin1Char('}')))
                    << qPrintable(text.toUtf8().toPercentEncoding()) << " -> " << cloze.toStdString();
            }
        }
    }
}

// Masking replaces each span's letters with underscores, one for each up to five: seven letters
// show five and two letters show two. The text between spans stays readable. In the second check
// the control character 0x10 becomes a blank, the euro sign its entity, and the accented letter
// stays as it is.
TEST(Markup, MaskedHtmlShowsAtMostFiveUnderscoresAndControlCharactersBecomeSpaces)
{
    EXPECT_EQ(highlightTextHtml(QStringLiteral("**abcdefg** **ab**"), true),
              strong(QStringLiteral("_____")) + QLatin1Char(' ') + strong(QStringLiteral("__")));
    EXPECT_EQ(highlightTextHtml(QString(QChar(0x10)) + QStringLiteral("x\u20ac\u00e9")),
              QStringLiteral(" x&euro;\u00e9"));
}

// Named characters become their entities wherever they stand; their neighbours in the code
// table, other text and characters beyond the basic plane stay as they are.
TEST(Markup, EscapedHtmlNamesEveryNamedCharacterAndNothingElse)
{
    const struct
    {
        // The inputs are UTF-16 literals, so the character beyond the basic plane is two units
        // here. The escaper must pass both through unchanged and still find the ampersand between
        // two such pairs.
        const char16_t *text;
        const char *escaped;
    } cases[] = {
        {u"", ""},
        {u"plain text \u00e9\u0151\u2001\u20ab", "plain text \u00e9\u0151\u2001\u20ab"},
        {u"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {u"a<b", "a&lt;b"},
        {u"tail&", "tail&amp;"},
        {u"\u0152\u0153\u0160\u0161\u0178\u02c6\u02dc", "&OElig;&oelig;&Scaron;&scaron;&Yuml;&circ;&tilde;"},
        {u"\u2002\u2003\u2009\u200c\u200d\u200e\u200f", "&ensp;&emsp;&thinsp;&zwnj;&zwj;&lrm;&rlm;"},
        {u"\u2013\u2014\u2018\u2019\u201a\u201c\u201d\u201e", "&ndash;&mdash;&lsquo;&rsquo;&sbquo;&ldquo;&rdquo;&bdquo;"},
        {u"\u2020\u2021\u2030\u2039\u203a\u20ac", "&dagger;&Dagger;&permil;&lsaquo;&rsaquo;&euro;"},
        {u"\U0001F600 \u00e9 & \U0001F600", "\U0001F600 \u00e9 &amp; \U0001F600"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escapeHtml(QString::fromUtf16(c.text)), QString::fromUtf8(c.escaped))
            << QString::fromUtf16(c.text).toStdString();
}

// The third argument chooses how spans appear: 1 masks them with a changed colour, 2 makes their
// letters fully transparent. The list names the spans, counted from 0, that are shown all the
// same.
TEST(Markup, AttributedSpansShownMaskedAndPeeped)
{
    QFont font;
    font.setPointSizeF(20);
    const QColor text(Qt::black);
    const QList<int> peep{1};
    const AttributedString masked = highlightTextAttribute(QStringLiteral(" **ab** and **cd** "),
                                                           font, 1, &peep, text);
    // The blanks around the text are gone from the result, so the positions below count from the
    // "a" of the first span: 3 lies in "and" and 7 is the "c" of the second span. The assertion
    // stops here if the trimming changes, as those positions would then mean nothing.
    ASSERT_EQ(masked.string(), QStringLiteral("ab and cd"));
    const QVariantMap first = masked.attributesAt(0);
    const QVariantMap between = masked.attributesAt(3);
    const QVariantMap second = masked.attributesAt(7);
    EXPECT_EQ(first.value(TextAttribute::UnderlineStyle).toInt(), 257);
    EXPECT_FALSE(first.value(TextAttribute::Bold).toBool()) << "span 0 is masked";
    EXPECT_NE(first.value(TextAttribute::ForegroundColor).value<QColor>(), text);
    EXPECT_TRUE(second.value(TextAttribute::Bold).toBool()) << "span 1 is peeped";
    EXPECT_EQ(second.value(TextAttribute::ForegroundColor).value<QColor>(), text);
    // The offset of a shown span is a tenth of the font size, here 2.0 for 20 points.
    EXPECT_DOUBLE_EQ(second.value(TextAttribute::BaselineOffset).toDouble(), 2.0);
    EXPECT_FALSE(between.contains(TextAttribute::UnderlineStyle));

    const AttributedString hidden =
        highlightTextAttribute(QStringLiteral("**ab**"), font, 2, nullptr, text);
    // The letters vanish but the underline stays, so a reader can still see where the hidden span
    // is and how long it is.
    EXPECT_EQ(hidden.attributesAt(0).value(TextAttribute::ForegroundColor).value<QColor>().alpha(),
              0);
    EXPECT_EQ(hidden.attributesAt(0).value(TextAttribute::UnderlineStyle).toInt(), 257);
}

// The rich copy supplies the attributes only if its string equals the plain form of the marked
// text. Otherwise its ranges would fall on the wrong letters, so it is ignored and the given font
// is used.
TEST(Markup, RichCopyKeepsItsAttributesOnlyWhileItsTextMatches)
{
    QFont font;
    font.setPointSizeF(10);
    const AttributedString rich(QStringLiteral("ab cd"), {{TextAttribute::FontSize, 30.0}});
    const AttributedString used = highlightTextAttribute(QStringLiteral("**ab** cd"), font, 0,
                                                         nullptr, QColor(Qt::black), &rich);
    // Position 4 is the "d", outside the span, so its size of 30 can only come from the rich copy
    // and not from the 10-point font.
    EXPECT_DOUBLE_EQ(used.attributesAt(4).value(TextAttribute::FontSize).toDouble(), 30.0);
    EXPECT_TRUE(used.attributesAt(0).value(TextAttribute::Bold).toBool());
    // The offset follows the size in force at that place: a tenth of the copy's 30 points, not of
    // the font's 10.
    EXPECT_DOUBLE_EQ(used.attributesAt(0).value(TextAttribute::BaselineOffset).toDouble(), 3.0);

    const AttributedString stale(QStringLiteral("other"), {{TextAttribute::FontSize, 30.0}});
    const AttributedString ignored = highlightTextAttribute(QStringLiteral("**ab** cd"), font, 0,
                                                            nullptr, QColor(Qt::black), &stale);
    // The copy reads "other" and not "ab cd", so the size falls back to the font's 10 points, even
    // though the copy offers 30.
    EXPECT_DOUBLE_EQ(ignored.attributesAt(4).value(TextAttribute::FontSize).toDouble(), 10.0);
}

// Bold and underlined runs both become spans. The two bold runs cover 4 to 6 and 8 to 12, and only
// the blank at 7 parts them; they are joined into one span that takes in the blank. The underline
// on the first letter alone shows that a span may end inside a word.
TEST(Markup, RichTextEmphasisBecomesSpans)
{
    AttributedString rich(QStringLiteral("one two three four"));
    rich.addAttribute(TextAttribute::Bold, true, {4, 3});
    rich.addAttribute(TextAttribute::Bold, true, {8, 5});
    rich.addAttribute(TextAttribute::UnderlineStyle, 1, {0, 1});
    EXPECT_EQ(highlightTextFromAttributedText(rich),
              QStringLiteral("**o**ne **two three** four"));
}

// The search weighs equal units against distance from the expected place. The filler puts the full
// match at 4 + 59 = 63 in one text and at 64 in the other. At 63 its fourth equal unit outweighs
// the distance; at 64 the three equal units at position 0 win.
TEST(Markup, BestMatchPrefersOneMoreEqualUnitUpTo63PositionsFurther)
{
    // "abcd" is expected at 0; "abcx" (3 equal units) lies there, "abcd" (4) further on.
    const QString at63 =
        QStringLiteral("abcx") + QString(59, QLatin1Char('.')) + QStringLiteral("abcd");
    EXPECT_EQ(findBestMatchRange(at63, {0, 4}, QStringLiteral("abcd"), 0, 100),
              (TextRange{63, 4}));
    const QString at64 =
        QStringLiteral("abcx") + QString(60, QLatin1Char('.')) + QStringLiteral("abcd");
    EXPECT_EQ(findBestMatchRange(at64, {0, 4}, QStringLiteral("abcd"), 0, 100),
              (TextRange{0, 4}));
    // The expected place, 5, lies beyond the end of a two-unit text that is also shorter than the
    // text sought. The search must answer with no range and not read past the end.
    EXPECT_EQ(findBestMatchRange(QStringLiteral("zz"), {5, 4}, QStringLiteral("abcd"), 0, 10),
              std::nullopt);
}

// The first argument is the newly recognised text without marks, the second the older marked text
// whose spans are carried over. In the second pair the extra "e" moves "quick" from 4 to 5;
// reusing the old positions would put the marks one letter too early.
TEST(Markup, SpansCarryOverToRecognisedText)
{
    EXPECT_EQ(makerangesFrom(QStringLiteral("The quick brown fox"),
                             QStringLiteral("The **quick** brown **fox**")),
              QStringLiteral("The **quick** brown **fox**"));
    // One extra character early on: the span moves with its word.
    EXPECT_EQ(makerangesFrom(QStringLiteral("Thee quick brown fox"),
                             QStringLiteral("The **quick** brown fox")),
              QStringLiteral("Thee **quick** brown fox"));
}

struct ValidCase
{
    const char *name;
    const char *text;
    bool valid;
};
class ValidText : public testing::TestWithParam<ValidCase>
{
};
// Text fails if it is empty or blank, or if it holds three question marks in a row, a replacement
// character or a black square. Two question marks still pass, since ordinary writing has them.
TEST_P(ValidText, RecognisedTextRules)
{
    EXPECT_EQ(validText(u(GetParam().text)), GetParam().valid);
}
// The byte escapes spell out UTF-8: EF BF BD is U+FFFD and E2 96 A0 is U+25A0. In both rows
// ordinary letters come first, so a single such character is enough to reject the text.
INSTANTIATE_TEST_SUITE_P(Markup, ValidText,
                         testing::Values(ValidCase{"threeQuestionMarks", "what???", false},
                                         ValidCase{"twoQuestionMarks", "what??", true},
                                         ValidCase{"empty", "", false},
                                         ValidCase{"spaces", "   \n", false},
                                         ValidCase{"replacementChar", "ab\xEF\xBF\xBD", false},
                                         ValidCase{"blackSquare", "a\xE2\x96\xA0", false},
                                         ValidCase{"words", "fine text", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Markup, TitlesFromText)
{
    const QString line(300, QLatin1Char('x'));
    // A title is cut to its first 250 units, so a line of 300 loses its last 50.
    EXPECT_EQ(makeTitle(line), line.left(250));
    // A line break keeps the words on either side apart: one blank, whatever blanks and
    // breaks it is made of.
    EXPECT_EQ(makeTitle(QStringLiteral(" a\r\nb ")), QStringLiteral("a b"));
    EXPECT_EQ(makeTitle(QStringLiteral("newline\nsecond line")), QStringLiteral("newline second line"));
    EXPECT_EQ(makeTitle(QStringLiteral("one \n\n\r two\rthree\n")), QStringLiteral("one two three"));
    // The automatic title also sheds quotation marks and the exclamation mark at its ends, along
    // with the blanks. The comma stays because it stands inside the text, and the line break after
    // it becomes one blank.
    EXPECT_EQ(autoTitle(QStringLiteral("  \"Hello,\nworld!\" ")), QStringLiteral("Hello, world"));
}

struct TagCase
{
    const char *name;
    const char *text;
    // The expected tags keep their leading hash sign and their spelling, and each is listed once,
    // at the place of its first appearance.
    std::vector<const char *> tags;
};
class HashtagSyntax : public testing::TestWithParam<TagCase>
{
};
// The lists are compared in order, so a result that was sorted, or that came out of an unordered
// set, would not pass reliably.
TEST_P(HashtagSyntax, TagsInOrderOfFirstAppearance)
{
    QStringList expected;
    for (const char *t : GetParam().tags)
        expected << u(t);
    EXPECT_EQ(hashtagsInText(u(GetParam().text)), expected);
}
// A tag needs a hash sign that does not follow a word character, then at least one tag character.
// In "##tag" the first sign is followed by another and starts nothing, while the second starts
// "#tag". A colon continues a tag and a dot ends it. Letters outside ASCII, digits and the
// underscore count as tag characters; C3 89 is a capital E with an acute accent. Tags that differ
// only in case are different tags.
INSTANTIATE_TEST_SUITE_P(
    Hashtags, HashtagSyntax,
    testing::Values(TagCase{"repeats", "x #a y #a #b", {"#a", "#b"}},
                    TagCase{"afterWordChar", "a#b", {}}, TagCase{"alone", "#", {}},
                    TagCase{"spaceAfter", "# x", {}}, TagCase{"doubleHash", "##tag", {"#tag"}},
                    TagCase{"colonInside", "#tag:x", {"#tag:x"}},
                    TagCase{"dotEnds", "#tag.", {"#tag"}},
                    TagCase{"caseMatters", "#Tag #tag", {"#Tag", "#tag"}},
                    TagCase{"accentedAndDigits", "(#\xC3\x89lan2) #_x", {"#\xC3\x89lan2", "#_x"}},
                    TagCase{"startOfLine", "a\n#b", {"#b"}}),
    [](const auto &info) { return std::string(info.param.name); });
