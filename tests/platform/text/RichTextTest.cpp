// SPDX-License-Identifier: AGPL-3.0-or-later
// Conversion between attributed strings and Qt rich text: a string must survive a trip
// through a QTextDocument unchanged, and HTML must keep the formatting users see.
#include "TextTestHelpers.h"

#include <platform/text/AttributedString.h>
#include <platform/text/RichText.h>
#include <platform/text/TextAttributes.h>

#include <QColor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace TextAttribute;

// Checks two conversions with different strictness. TextDocumentRoundTrip writes a string into a
// QTextDocument and demands an equal one back, with attributes included. The HTML tests look up
// single characters or words and compare chosen attributes, once after a trip through toHtml and
// fromHtml and once on markup written by hand. A last test covers the reduction to plain text.
struct DocumentCase
{
    const char *name;
    // A function and not a value, so the string is built when the test runs and not while the
    // table is set up.
    std::function<AttributedString()> make;
};
TEXTTEST_PRINT_AS_NAME(DocumentCase)

class TextDocumentRoundTrip : public testing::TestWithParam<DocumentCase>
{
};

TEST_P(TextDocumentRoundTrip, KeepsEveryAttribute)
{
    const AttributedString original = GetParam().make();
    QTextDocument document;
    toTextDocument(original, &document);
    // QTextDocument::toPlainText turns a line separator into a line feed and a no-break space into
    // a space, so the expected text gets the same replacements. They are made on a copy, because
    // replace changes the string it is called on.
    EXPECT_EQ(
        document.toPlainText(),
        QString(original.string()).replace(QChar::LineSeparator, u'\n').replace(QChar(0xa0), u' '));
    // Compares with the untouched original, so the separator and the no-break space that the plain
    // text loses must still come back from the document.
    EXPECT_EQ(fromTextDocument(document), original);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, TextDocumentRoundTrip,
    testing::Values(
        DocumentCase{"plain", [] { return AttributedString(QStringLiteral("plain text")); }},
        DocumentCase{"styles",
                     [] {
                         AttributedString s(QStringLiteral("bold"), {{Bold, true}});
                         s.append(QStringLiteral(" italic"), {{Italic, true}});
                         s.append(QStringLiteral(" under"),
                                  {{UnderlineStyle, 1}, {UnderlineColor, QColor(Qt::blue)}});
                         // The style is compared as a number: 257 and 9 must return as they are
                         // and not collapse to a plain underline of 1.
                         s.append(QStringLiteral(" dotted"), {{UnderlineStyle, 257}});
                         s.append(QStringLiteral(" double"), {{UnderlineStyle, 9}});
                         s.append(QStringLiteral(" struck"), {{Strikethrough, 1}});
                         return s;
                     }},
        DocumentCase{
            "fontsAndColours",
            [] {
                AttributedString s(
                    QStringLiteral("serif 18 "),
                    {{FontFamily, QStringLiteral("DejaVu Serif")}, {FontSize, 18.0}});
                s.append(QStringLiteral("red on yellow"), {{ForegroundColor, QColor(200, 0, 0)},
                                                           {BackgroundColor, QColor(255, 255, 0)}});
                // A colour with alpha 0 is still a colour that was set; it must not come back as
                // opaque black or as no colour at all.
                s.append(QStringLiteral(" clear"), {{ForegroundColor, QColor(0, 0, 0, 0)}});
                return s;
            }},
        DocumentCase{
            "paragraphs",
            [] {
                // The first paragraph has no Alignment key and must come back without one, not
                // with an explicit left.
                AttributedString s(QStringLiteral("left\n"));
                s.append(QStringLiteral("centre\n"), {{Alignment, int(TextAlignment::Center)}});
                s.append(QStringLiteral("right"),
                         {{Alignment, int(TextAlignment::Right)}, {Bold, true}});
                // The line feed is aligned like its paragraph but not bold, so the break carries
                // other attributes than the text before it. It also ends the string, which leaves
                // an empty last paragraph that must add nothing.
                s.append(QStringLiteral("\n"), {{Alignment, int(TextAlignment::Right)}});
                return s;
            }},
        DocumentCase{
            "linkAndBaseline",
            [] {
                AttributedString s(QStringLiteral("link"),
                                   {{Link, QStringLiteral("corvanelle3app://note/X1")}});
                // The offset is a tenth of the font size, and both numbers have to return
                // unchanged.
                s.append(QStringLiteral(" raised"), {{BaselineOffset, 1.4}, {FontSize, 14.0}});
                return s;
            }},
        DocumentCase{
            "customAttributes",
            [] {
                // These keys are plain strings and not TextAttribute names. An int and a QRectF
                // have to survive beside an ordinary attribute such as Bold.
                AttributedString s(QStringLiteral("ab"),
                                   {{QStringLiteral("char_page"), 4}, {Bold, true}});
                s.append(QStringLiteral("c"), {{QStringLiteral("char_rect"), QRectF(1, 2, 3, 4)}});
                return s;
            }},
        DocumentCase{"unicodeAndBreaks",
                     [] {
                         // Joins characters outside the basic plane, which take two UTF-16 units,
                         // with a tab and the two characters that toPlainText replaces.
                         return AttributedString(QStringLiteral("漢字 😀 a\tb") +
                                                 QChar::LineSeparator + QStringLiteral("c\u00a0d"));
                     }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RichTextHtml, RoundTripKeepsVisibleFormatting)
{
    // The formatted words are separated by plain spaces, so formatting that spreads past its word
    // would reach unformatted text.
    AttributedString s(QStringLiteral("plain "));
    s.append(QStringLiteral("bold"), {{Bold, true}});
    s.append(QStringLiteral(" "));
    s.append(QStringLiteral("italic"), {{Italic, true}});
    s.append(QStringLiteral(" "));
    s.append(QStringLiteral("under"), {{UnderlineStyle, 1}});
    s.append(QStringLiteral(" "));
    s.append(QStringLiteral("red"),
             {{ForegroundColor, QColor(255, 0, 0)}, {BackgroundColor, QColor(0, 255, 0)}});

    const AttributedString back = fromHtml(toHtml(s));
    // Fatal, because the lookups below search for words in the returned text and mean nothing if
    // it differs.
    ASSERT_EQ(back.string(), s.string());
    // Gives the attributes at the first letter of the first occurrence, so a word looked up here
    // must not appear earlier inside another one.
    const auto at = [&back](const char *word) {
        return back.attributesAt(int(back.string().indexOf(QLatin1String(word))));
    };
    EXPECT_TRUE(at("bold").value(Bold).toBool());
    EXPECT_FALSE(at("plain").value(Bold).toBool());
    EXPECT_TRUE(at("italic").value(Italic).toBool());
    EXPECT_EQ(at("under").value(UnderlineStyle).toInt(), 1);
    EXPECT_EQ(at("red").value(ForegroundColor).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(at("red").value(BackgroundColor).value<QColor>(), QColor(0, 255, 0));
    // The default text colour must not turn into an explicit attribute on the way through HTML.
    EXPECT_FALSE(at("plain").contains(ForegroundColor));
}

TEST(RichTextHtml, ReadsHandWrittenHtml)
{
    const AttributedString s = fromHtml(QStringLiteral(
        "<p>a <b>b</b> <i>c</i> <u>d</u> <s>e</s> <span style=\"color:#0000ff\">f</span> "
        "<a href=\"https://example.test/\">g</a></p><p align=\"center\">h</p>"));
    // The boundary between the two paragraphs becomes one line feed, and the end of the last
    // paragraph adds none.
    ASSERT_EQ(s.string(), QStringLiteral("a b c d e f g\nh"));
    // Finds the first occurrence of a letter, which works because each letter stands once in the
    // text.
    const auto at = [&s](QChar c) { return s.attributesAt(int(s.string().indexOf(c))); };
    EXPECT_TRUE(at(u'b').value(Bold).toBool());
    EXPECT_TRUE(at(u'c').value(Italic).toBool());
    EXPECT_EQ(at(u'd').value(UnderlineStyle).toInt(), 1);
    EXPECT_EQ(at(u'e').value(Strikethrough).toInt(), 1);
    EXPECT_EQ(at(u'f').value(ForegroundColor).value<QColor>(), QColor(0, 0, 255));
    EXPECT_EQ(at(u'g').value(Link).toString(), QStringLiteral("https://example.test/"));
    EXPECT_EQ(at(u'h').value(Alignment).toInt(), int(TextAlignment::Center));
    // The centring belongs to the second paragraph alone; the first must not even hold the key.
    EXPECT_FALSE(at(u'a').contains(Alignment));
}

TEST(RichText, PlainTextTurnsSeparatorsIntoLineFeeds)
{
    const AttributedString s(QStringLiteral("a") + QChar::LineSeparator + QStringLiteral("b") +
                             QChar::ObjectReplacementCharacter + QStringLiteral("\nc"));
    // The line separator becomes a line feed, the object replacement character disappears, and the
    // existing line feed stays, so "b" and "c" are one break apart.
    EXPECT_EQ(plainText(s), QStringLiteral("a\nb\nc"));
}

} // namespace
