// SPDX-License-Identifier: AGPL-3.0-or-later
#include <platform/text/HtmlText.h>

#include <gtest/gtest.h>

namespace {

// Runs tables of input and expected output through three separate conversions: HTML to plain text,
// character references to characters, and line breaks to br markers. The expected strings record
// the rules of a simple scanner, not those of a browser, so a change that looks more correct as
// HTML can still fail here.
struct HtmlTextCase
{
    const char *what;
    QString input;
    QString expected;
};

TEST(HtmlTextTest, PlainTextConversionFollowsTheScannerRules)
{
    // Breaks come from closing tags: "a<br>b" joins to "ab" while "a</br>b" gives two lines. A
    // closing p, li or br writes a line feed, inline ones such as b write nothing, and others such
    // as div write a blank. In "a</div>\n b" that blank and the collapsed white space both stay,
    // hence two spaces. A tag ends at the first greater-than sign, even inside quotes.
    const HtmlTextCase cases[] = {
        {"empty", "", ""},
        {"two paragraphs", "<p>one</p><p>two</p>", "one\ntwo\n"},
        {"opening br joins", "a<br>b", "ab"},
        {"empty-element br joins", "a<br/>b", "ab"},
        {"closing br breaks", "a</br>b", "a\nb"},
        {"closing li breaks", "<li>x</li><li>y</li>", "x\ny\n"},
        {"inline closing adds nothing", "<b>bold</b> word", "bold word"},
        {"inline span and em", "<span>a</span><em>b</em>", "ab"},
        {"closing div is a blank", "a</div>b", "a b"},
        {"digit ends the tag name", "a</h1>b", "a b"},
        {"white space collapses and trims", " \t a \r\n\t b \n", "a b"},
        {"white space after a closing br starts no line", "a</br>\n\tb</br> c", "a\nb\nc"},
        {"white space between paragraphs starts no line", "<p>a</p>\n\n<p>b</p>\n", "a\nb\n"},
        {"white space after a blank closing stays", "a</div>\n b", "a  b"},
        {"line separators are white space", QString::fromUtf16(u"a\u2028\u2029b"), "a b"},
        {"closing p first writes nothing", "</p>word", "word"},
        {"closing tag as last input writes nothing", "word</p", "word"},
        {"nameless closing tag is a blank", "a</p></ b>c", "a\n c"},
        {"closing slash and digit", "a</1>b", "a b"},
        {"comment joins", "a<!-- note -->b", "ab"},
        {"unterminated comment eats the rest", "a<!-- note b", "a"},
        {"lone less-than eats to greater-than", "a < b > c", "a  c"},
        {"lone less-than eats to the end", "a < b", "a "},
        {"quoted greater-than ends the tag", "<a title=\"x>y\">t</a>", "y\">t"},
        {"references decoded", "&amp; &lt; &#65;", "& < A"},
        {"unknown name and zero stay", "&bogus; &#0;", "&bogus; &#0;"},
        {"decoded less-than starts no tag", "&lt;b&gt;x", "<b>x"},
        {"script text is copied", "<script>var a;</script>", "var a; "},
    };
    // EXPECT lets the loop go on after a failure, and c.what names the row, which the line number
    // alone would not.
    for (const HtmlTextCase &c : cases)
        EXPECT_EQ(HtmlText::stringByConvertingHTMLToPlainText(c.input), c.expected) << c.what;
}

TEST(HtmlTextTest, ReferencesDecodeByTheTableAndTheNumericForms)
{
    // Pins the size of the name table, so a name added or dropped is noticed even if no row below
    // uses it.
    EXPECT_EQ(HtmlText::entityNameCount(), 253);
    // A reference that cannot be decoded stays as written. &#65534; is the largest number
    // accepted, and 65535 is left alone; &#0000000065; is refused for its length, though its value
    // is 65. Decoding makes one pass, so &amp;lt; gives &lt; and not a less-than sign.
    const HtmlTextCase cases[] = {
        {"empty", "", ""},
        {"apostrophe", "&apos;", "'"},
        {"latin-1", "caf&eacute;", QString::fromUtf16(u"caf\u00e9")},
        {"symbol", "&alpha;&Omega;", QString::fromUtf16(u"\u03b1\u03a9")},
        {"longest name", "&thetasym;", QString::fromUtf16(u"\u03d1")},
        {"typographic", "&mdash;&euro;&zwnj;", QString::fromUtf16(u"\u2014\u20ac\u200c")},
        {"names are case-sensitive", "&AMP;", "&AMP;"},
        {"hexadecimal either case", "&#x41;&#X42;", "AB"},
        {"largest unit", "&#65534;", QString(QChar(0xFFFE))},
        {"beyond one unit stays", "&#65535;&#x1F600;", "&#65535;&#x1F600;"},
        {"too long stays", "&#0000000065;", "&#0000000065;"},
        {"html5-only name stays", "&hellip; &bigstar;", QString::fromUtf16(u"\u2026 &bigstar;")},
        {"no semicolon before the next ampersand", "&amp &lt;", "&amp <"},
        {"decoded once", "&amp;lt;", "&lt;"},
        {"bare ampersand", "a & b", "a & b"},
        {"empty hex", "&#x;", "&#x;"},
    };
    for (const HtmlTextCase &c : cases)
        EXPECT_EQ(HtmlText::stringByDecodingHTMLEntities(c.input), c.expected) << c.what;
}

TEST(HtmlTextTest, LineBreaksBecomeMarkers)
{
    // CR LF counts as one break, so two pairs give two markers, whereas LF CR LF gives three.
    // Other text, including a less-than sign, passes through unescaped.
    const HtmlTextCase cases[] = {
        {"empty", "", ""},
        {"none", "a<b", "a<b"},
        {"CR LF once", "a\r\nb", "a<br />b"},
        {"LF LF twice", "a\n\nb", "a<br /><br />b"},
        {"LF CR LF three times", "a\n\r\nb", "a<br /><br /><br />b"},
        {"two pairs twice", "a\r\n\r\nb", "a<br /><br />b"},
        {"line separator", QString::fromUtf16(u"a\u2028b"), "a<br />b"},
        {"form feed and next line", QString::fromUtf16(u"\u000c\u0085"), "<br /><br />"},
        {"trailing CR", "a\r", "a<br />"},
    };
    for (const HtmlTextCase &c : cases)
        EXPECT_EQ(HtmlText::stringWithNewLinesAsBRs(c.input), c.expected) << c.what;
}

} // namespace
