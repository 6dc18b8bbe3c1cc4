// SPDX-License-Identifier: AGPL-3.0-or-later
// Comments as plain text or HTML: the plain-text test, HTML to plain text and escaping for
// the rich comment editors.
#include <editor/EditorText.h>
#include <model/QlBookNote.h>

#include <gtest/gtest.h>

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must not occur twice in one list.
struct PlainCase
{
    const char *name;
    const char *text;
    bool plain;
};

class HtmlPlain : public testing::TestWithParam<PlainCase>
{
};

TEST_P(HtmlPlain, OnlyBreaksAndParagraphsArePlain)
{
    EXPECT_EQ(QlBookNote::testHtmlPlain(QString::fromUtf8(GetParam().text)), GetParam().plain);
}

// Tags count as plain in either case and with spaces inside the brackets, and a "<" that opens no
// tag does not make the text HTML.
INSTANTIATE_TEST_SUITE_P(
    Editor, HtmlPlain,
    testing::Values(PlainCase{"noTags", "just words", true},
                    PlainCase{"breaks", "a<br>b<br/>c< BR / >d<Br>", true},
                    PlainCase{"paragraphs", "<p>a</p><P>b< /p >", true},
                    PlainCase{"bold", "a <b>b</b>", false},
                    PlainCase{"span", "<span>x</span>", false},
                    PlainCase{"lessThanAlone", "1 < 2", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EditorText, ProcessPlainTextBreaksAtBrsAndListStarts)
{
    // A break, void or self-closing, becomes a line break; lists start on a line of their own.
    EXPECT_EQ(QlBookNote::processPlainText("a<br/>b"), "a\nb");
    EXPECT_EQ(QlBookNote::processPlainText("a<br>b"), "a\nb");
    EXPECT_EQ(QlBookNote::processPlainText("a<BR />b"), "a\nb");
    // Compared without trimming: the closing list tags leave a line break and a space behind, and
    // both belong to the expected result.
    EXPECT_EQ(QlBookNote::processPlainText("x<ul><li>one</li></ul>"), "x\none\n ");
    EXPECT_EQ(QlBookNote::processPlainText("<b>bold</b> &amp; more"), "bold & more");
    EXPECT_EQ(QlBookNote::processPlainText(""), "");
}

// The texts are QStrings so that a case can pass a null one, which a literal could not express.
struct EnmlCase
{
    const char *name;
    QString text;
    QString escaped;
};

class Enml : public testing::TestWithParam<EnmlCase>
{
};

TEST_P(Enml, EscapesForTheRichEditors)
{
    EXPECT_EQ(EditorText::getENMLText(GetParam().text), GetParam().escaped);
}

// Line ends become breaks in text whose only tags are breaks, and "\r\n" gives one break, not two.
// With another tag present, as in "bold", the tags are escaped and the line end is dropped. In
// "backslash" one backslash goes in and two come out.
INSTANTIATE_TEST_SUITE_P(
    Editor, Enml,
    testing::Values(EnmlCase{"plainBreaks", "a<br/>b\n", "a<br/>b<br/>"},
                    EnmlCase{"bold", "<b>x</b>\ny", "&lt;b&gt;x&lt;/b&gt;y"},
                    EnmlCase{"backslash", "c:\\dir", "c:\\\\dir"},
                    EnmlCase{"quotesAndAmp", "\"a\" & b\r\n", "&quot;a&quot; &amp; b<br/>"},
                    EnmlCase{"none", QString(), ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EditorText, NoStringGivesAnEmptyNotANullString)
{
    // Needs its own check, because QString compares null and empty as equal and the "none" case
    // above would pass with either.
    EXPECT_FALSE(EditorText::getENMLText(QString()).isNull());
}
