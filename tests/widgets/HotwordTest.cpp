// SPDX-License-Identifier: AGPL-3.0-or-later
// Hot words: the hashtag and link scanning rules, protocol filtering, the title dictionary
// taking over the scan, and how the label colours what it found.
#include <widgets/HotwordLabel.h>
#include <widgets/HotwordTextView.h>
#include <widgets/QlWidgetHost.h>

#include <platform/text/TextAttributes.h>

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// Writes entries as kind@location+length in list order, so "1@0+2 2@3+17" is a hashtag of two
// characters at 0 followed by a link of 17 at 3.
QString describe(const HotWordList &list)
{
    QStringList out;
    for (const HotWordEntry &e : list)
        out << QStringLiteral("%1@%2+%3").arg(e.kind).arg(e.range.location).arg(e.range.length);
    return out.join(QLatin1Char(' '));
}

struct ScanCase
{
    const char *name;
    const char *text; // UTF-8
    const char *expected;
};
class HotwordScan : public testing::TestWithParam<ScanCase>
{
};

TEST_P(HotwordScan, FindsHashtagsThenLinks)
{
    HotwordTextView view;
    view.setText(QString::fromUtf8(GetParam().text));
    // A scan without results still gives a list, an empty one; the cases that expect "" depend on
    // this. No list at all is a different outcome, tested with the empty title dictionary.
    ASSERT_TRUE(view.hotWordsList().has_value());
    EXPECT_EQ(describe(*view.hotWordsList()), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Hotwords, HotwordScan,
    testing::Values(ScanCase{"doubleSign", "##tag", "1@1+4"}, ScanCase{"signInsideWord", "b#c", ""},
                    ScanCase{"signThenSpace", "# x", ""},
                    ScanCase{"mailAddressIsNoHandle", "me@example.org", ""},
                    ScanCase{"colonAndUnderscoreKeep", "#note:part_2, next", "1@0+12"},
                    ScanCase{"japaneseLetters", "見て #日本語 です", "1@3+4"},
                    ScanCase{"twoTagsInOrder", "#a and #b", "1@0+2 1@7+2"},
                    ScanCase{"linkStopsBeforeFullStop", "See https://x.org/a.", "2@4+15"},
                    ScanCase{"tagInsideLinkGivesBoth", "#t http://h.io/#frag",
                             "1@0+2 1@15+5 2@3+17"},
                    ScanCase{"ftpDroppedByDefault", "ftp://files.org/x", ""},
                    ScanCase{"capitalProtocolNoMatch", "HTTP://x.org", ""},
                    ScanCase{"astralCharacterEndsTag", "#ab\xF0\x9F\x98\x80z", "1@0+3"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Hotwords, ProtocolsRescanAndKeepTheirCase)
{
    HotwordTextView view;
    view.setText(QStringLiteral("ftp://a.org/f and https://b.org/g"));
    // The ftp address takes 13 characters and " and " five more, so the remaining link starts at
    // 18. The ftp link is left out under the default protocols.
    EXPECT_EQ(describe(*view.hotWordsList()), QStringLiteral("2@18+15"));
    // Scans the current text again without another setText and replaces the protocols, so now the
    // ftp link is found and the https one is gone.
    view.setValidProtocols({QStringLiteral("ftp")});
    ASSERT_EQ(view.hotWordsList()->size(), 1);
    EXPECT_EQ(view.hotWordsList()->first().protocol, QStringLiteral("ftp"));
    // The map form carries the kind as a number under "hotWord"; 2 is a link.
    EXPECT_EQ(view.hotWordsList()->first().toVariantMap().value(QStringLiteral("hotWord")).toInt(),
              2);
}

// A dictionary handle as the search subsystem builds one; only its emptiness shows here.
class FixedDictionary final : public HotwordDictionary
{
public:
    explicit FixedDictionary(bool empty) : m_empty(empty) {}
    bool isEmpty() const override { return m_empty; }

private:
    bool m_empty;
};

TEST(Hotwords, EmptyTitleDictionaryLeavesNoList)
{
    HotwordTextView view;
    // Given before the text, since setText does the scan. Once a dictionary is present it decides
    // instead of the hashtag rules, so "#tag" is not found either.
    view.setHotwordsDictionary(std::make_shared<FixedDictionary>(true));
    view.setText(QStringLiteral("#tag here"));
    EXPECT_FALSE(view.hotWordsList().has_value());
}

TEST(Hotwords, LaterEntryOverridesEarlierInAttributedString)
{
    HotwordTextView view;
    // The second argument is the kind: 1 for hashtags, 2 for links. Different colours make it
    // visible which entry was applied last.
    view.setAttributesHotWord({{TextAttribute::ForegroundColor, QColor(Qt::green)}}, 1);
    view.setAttributesHotWord({{TextAttribute::ForegroundColor, QColor(Qt::blue)}}, 2);
    view.setText(QStringLiteral("go http://h.io/#frag"));
    const AttributedString s = view.getAttributedString();
    EXPECT_EQ(s.attributesAt(0).value(TextAttribute::ForegroundColor).value<QColor>(),
              QColor(Qt::black));
    // The fragment is a hashtag too, but the link comes later in the list and wins.
    EXPECT_EQ(s.attributesAt(17).value(TextAttribute::ForegroundColor).value<QColor>(),
              QColor(Qt::blue));
}

// A tool that reports one title, as the search subsystem's dictionary does.
class OneTitleTool final : public HotwordDictionaryTool
{
public:
    // Keeps two outcomes apart: no list when the dictionary is missing or empty, and an empty list
    // when it is usable but the title does not occur.
    std::optional<HotWordList> determineHotwordsOfText(const QString &text,
                                                       const HotwordDictionaryHandle &dict,
                                                       bool) override
    {
        if (!dict || dict->isEmpty())
            return std::nullopt;
        // Searches a lower-case copy, so "Cell" matches as well. In "The Cell wall" the title is
        // found at 4 and the entry becomes {4, 4}.
        const int at = int(text.toLower().indexOf(QStringLiteral("cell")));
        if (at < 0)
            return HotWordList{};
        return HotWordList{HotWordEntry{HotWordEntry::TitleWord, TextRange{at, 4}, {}}};
    }
};

struct TitleCase
{
    const char *name;
    // An index outside the host's title colours, such as 7, is treated like a missing title and
    // leads to colour 0.
    int mappedIndex; // -1: title missing from the map
    int colourIndex;
};
class TitleColour : public testing::TestWithParam<TitleCase>
{
};

TEST_P(TitleColour, TitleTakesItsMappedColourOrTheFirst)
{
    // The tool is shared by the whole process, so it has to be in place before setText starts the
    // scan.
    HotwordDictionaryTool::install(std::make_unique<OneTitleTool>());
    HotwordLabel label;
    label.setHotwordsDictionary(std::make_shared<FixedDictionary>(false));
    if (GetParam().mappedIndex >= 0)
        label.setTitleIndexMap({{QStringLiteral("cell"), GetParam().mappedIndex}});
    label.setText(QStringLiteral("The Cell wall"));
    // Removed directly after the scan and before the first ASSERT: a failing ASSERT leaves the
    // function at once and would otherwise leave the tool installed for later tests.
    HotwordDictionaryTool::install(nullptr);
    ASSERT_TRUE(label.displayedAttributedText().has_value());
    // Character 5 is the "e" of "Cell", inside {4, 4}.
    const QVariantMap a = label.displayedAttributedText()->attributesAt(5);
    const QColor expected = QlWidgetHost::shared()->titleLinkColor(GetParam().colourIndex);
    EXPECT_EQ(a.value(TextAttribute::ForegroundColor).value<QColor>(), expected);
    EXPECT_EQ(a.value(TextAttribute::UnderlineColor).value<QColor>(), expected);
}

INSTANTIATE_TEST_SUITE_P(Hotwords, TitleColour,
                         testing::Values(TitleCase{"mapped", 2, 2}, TitleCase{"missing", -1, 0},
                                         TitleCase{"outOfRange", 7, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HotwordLabel, PlainTextWithoutHotWordsAndAttributedTextKeepsItsOwnOutside)
{
    HotwordLabel label;
    label.setText(QStringLiteral("nothing special"));
    // Without hot words no attributed text is built and the label shows the string as it is, in
    // plain format, so markup in it is not interpreted.
    EXPECT_FALSE(label.displayedAttributedText().has_value());
    EXPECT_EQ(label.textFormat(), Qt::PlainText);

    AttributedString given(QStringLiteral("bold #tag"), {{TextAttribute::Bold, true}});
    label.setAttributedText(given);
    ASSERT_TRUE(label.displayedAttributedText().has_value());
    // Character 0 is outside the tag and keeps the bold it was given.
    EXPECT_TRUE(
        label.displayedAttributedText()->attributesAt(0).value(TextAttribute::Bold).toBool());
    // Character 6 is the "t" of the tag, which covers 5 to 8.
    const QVariantMap inTag = label.displayedAttributedText()->attributesAt(6);
    EXPECT_FALSE(inTag.contains(TextAttribute::Bold)); // the kind's set replaces them entirely
    EXPECT_EQ(inTag.value(TextAttribute::ForegroundColor).value<QColor>(),
              QlWidgetHost::shared()->defaultMaskStrokeColor());
}

TEST(HotwordLabel, TextColourWaitsForNextTextAndLeavesHotWords)
{
    HotwordLabel label;
    label.setText(QStringLiteral("a #tag"));
    // The colour is stored but what is already displayed is not styled again; it takes effect when
    // the next text is set.
    label.setTextColor(Qt::darkGreen);
    EXPECT_NE(label.displayedAttributedText()
                  ->attributesAt(0)
                  .value(TextAttribute::ForegroundColor)
                  .value<QColor>(),
              QColor(Qt::darkGreen));
    label.setText(QStringLiteral("b #tag"));
    const AttributedString shown = *label.displayedAttributedText();
    EXPECT_EQ(shown.attributesAt(0).value(TextAttribute::ForegroundColor).value<QColor>(),
              QColor(Qt::darkGreen));
    // Character 3 is inside "#tag" at {2, 4}. The colour of the hot word's own kind goes over the
    // text colour, so it is unaffected by setTextColor.
    EXPECT_EQ(shown.attributesAt(3).value(TextAttribute::ForegroundColor).value<QColor>(),
              QlWidgetHost::shared()->defaultMaskStrokeColor());
}

TEST(HotwordLabel, CopyWithEmptyRangeAndDetectionBlockInput)
{
    HotwordLabel label;
    label.setText(QStringLiteral("hello"));
    // Puts a known text on the clipboard. With an empty selectable range copy() still writes, so
    // "before" is replaced by an empty string and not left alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    label.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    // Location 1, length 3 of "hello".
    label.setSelectableRange({1, 3});
    label.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ell"));
    // The presence of a detection block decides whether the label takes the mouse. Without one,
    // events pass through to the widget beneath, so passing nullptr has to restore the attribute.
    label.setDetectionBlock([](int, const QString &, const QString &, TextRange) {});
    EXPECT_FALSE(label.testAttribute(Qt::WA_TransparentForMouseEvents));
    label.setDetectionBlock(nullptr);
    EXPECT_TRUE(label.testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
