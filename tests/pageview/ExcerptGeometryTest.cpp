// SPDX-License-Identifier: AGPL-3.0-or-later
// Excerpt range lists, the stored text highlight (exact stored values) and the selection data
// computed from the engine.

#include "FitzFixtures.h"
#include "NotebookFixture.h"
#include "PageViewFakes.h"

#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlJsonCompat.h>
#include <pageview/ExcerptRanges.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageNoteHosts.h>
#include <platform/store/Context.h>

#include <gtest/gtest.h>

namespace {

using Ranges = QList<TextRange>;

// Toggling is not a strict exclusive-or: a range lying inside a listed one is cut out, while one
// that overlaps or touches a neighbour is joined to it. In the overlap case {2, 4} and {5, 4}
// share character 5, which stays in the result {2, 7} instead of dropping out.
TEST(ExcerptRanges, XorTogglesSplitsAndMerges)
{
    const QString letters(40, QLatin1Char('a'));
    // Characters 15 to 29 become blank, with a line break at 15, 18, 21, 24 and 27 and spaces
    // between. That fills the whole gap between {10, 5} and {30, 4}, so the merge case shows that
    // line breaks count as blanks too.
    QString blanks = letters;
    for (int i = 15; i < 30; ++i)
        blanks[i] = (i % 3) ? QLatin1Char(' ') : QLatin1Char('\n');
    // One letter inside the same gap is enough to keep the two ranges apart, because merging them
    // would cover text that neither range selected.
    QString oneLetter = blanks;
    oneLetter[20] = QLatin1Char('x');
    // Blanks at 10 to 12 serve the split case. Removing character 10 from {5, 20} leaves 5 to 9
    // and 11 to 24; the second part then loses its leading blanks at 11 and 12 and becomes {13,
    // 12}.
    QString spaced = letters;
    spaced[10] = QLatin1Char(' ');
    spaced[11] = QLatin1Char(' ');
    spaced[12] = QLatin1Char(' ');
    struct Case
    {
        const char *name;
        QString text;
        Ranges list;
        TextRange range;
        Ranges expected;
    } cases[] = {
        {"empty list adds untrimmed", spaced, {}, {5, 3}, {{5, 3}}},
        {"split trims both parts", spaced, {{5, 20}}, {10, 1}, {{5, 5}, {13, 12}}},
        {"same range removes it", letters, {{5, 20}}, {5, 20}, {}},
        {"blanks between merge", blanks, {{10, 5}}, {30, 4}, {{10, 24}}},
        {"a letter between keeps apart", oneLetter, {{10, 5}}, {30, 4}, {{10, 5}, {30, 4}}},
        {"overlap merges", letters, {{2, 4}}, {5, 4}, {{2, 7}}},
        {"touching merges", letters, {{2, 3}}, {5, 2}, {{2, 5}}},
        // The grown range reaches a later range the toggled one alone did not touch.
        {"grown range absorbs", blanks, {{10, 5}, {34, 2}}, {30, 4}, {{10, 26}}},
    };
    for (const Case &c : cases) {
        // The copy proves that the function returns a new list and leaves its argument as it was,
        // so a caller may go on using the old list.
        const Ranges before = c.list;
        EXPECT_EQ(QlNoteMarkup::rangeListXorWithRange(c.text, c.list, c.range), c.expected)
            << c.name;
        EXPECT_EQ(c.list, before) << c.name;
    }
}

// The ranges cover the text without gaps, blanks included: in "cloze the words" the spaces at 5
// and 9 get ranges of their own. A token of 31 characters stays whole and one of 40 falls apart
// into single characters; where between those lengths the switch happens is not pinned here.
TEST(ExcerptRanges, WordRangesSplitLongTokens)
{
    const Ranges words = resolveStringToRangeList(QStringLiteral("cloze the words"));
    EXPECT_EQ(words, (Ranges{{0, 5}, {5, 1}, {6, 3}, {9, 1}, {10, 5}}));
    const Ranges short31 = resolveStringToRangeList(QString(31, QLatin1Char('x')));
    EXPECT_EQ(short31, (Ranges{{0, 31}}));
    const Ranges long40 = resolveStringToRangeList(QString(40, QLatin1Char('x')));
    ASSERT_EQ(long40.size(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(long40.at(i), (TextRange{i, 1}));
    EXPECT_TRUE(resolveStringToRangeList(QString()).isEmpty());
}

// The expectations follow from comparing the empty part of the rectangle around both inputs with
// the sum of their areas. With the second at x = 29 the bounds measure 39 by 10, so 390 - 200 =
// 190 is empty, below 200, and they can be linked. At x = 30 it is 400 - 200 = 200, and reaching
// the sum already separates them. For two empty rectangles the answer must be true, although
// comparisons with a not-a-number value come out false.
TEST(ExcerptRanges, CannotLinkRects)
{
    struct Case
    {
        QRectF a, b;
        bool expected;
    } cases[] = {
        {{0, 0, 10, 10}, {0, 0, 10, 10}, false},  // equal
        {{0, 0, 10, 10}, {10, 0, 10, 10}, false}, // neighbours on a line
        {{0, 0, 10, 10}, {100, 0, 10, 10}, true}, // far apart on a line
        {{0, 0, 10, 10}, {0, 30, 10, 10}, true},  // two lines apart
        {{0, 0, 0, 0}, {5, 5, 0, 0}, true},       // both empty: not a number
        {{0, 0, 10, 10}, {29, 0, 10, 10}, false}, // empty part below the areas' sum
        {{0, 0, 10, 10}, {30, 0, 10, 10}, true},  // exactly the sum
    };
    for (const Case &c : cases)
        EXPECT_EQ(cannotLinkRects(c.a, c.b), c.expected) << c.a.x() << "," << c.b.x();
}

// The text form is location, then length. Writing puts a space after the comma, while reading also
// takes the form without it.
TEST(ExcerptRanges, RangeTextForm)
{
    EXPECT_EQ(stringFromTextRange({5, 3}), QStringLiteral("{5, 3}"));
    EXPECT_EQ(textRangeFromString(QStringLiteral("{5, 3}")), (TextRange{5, 3}));
    EXPECT_EQ(textRangeFromString(QStringLiteral("{5,3}")), (TextRange{5, 3}));
    // Reading is strict: trailing text, a missing brace, a missing length, a negative location and
    // a number too large for 32 bits are refused. The largest 32-bit integer is refused in either
    // place as well, even with length 0, so keep that bound when changing the parser.
    for (const char *bad : {"{5, 3}x", "{-1, 2}", "{9223372036854775807, 1}", "5, 3", "{5}",
                            "{2147483647, 0}", "{1, 2147483647}", ""})
        EXPECT_FALSE(textRangeFromString(QString::fromLatin1(bad))) << bad;
}

// Lays the text out on one line with a separate run for each character: character i gets a
// rectangle 6 wide and 10 high at x = 10 + 6 * i, y = 700. Line breaks get rectangles like letters
// do. The expected rectangles further down are computed from this layout, so changing it changes
// them too.
AttributedString lettersOnPage(const QString &text, int page = 1)
{
    AttributedString out;
    for (int i = 0; i < text.size(); ++i)
        out.append(QString(text.at(i)),
                   {{QStringLiteral("char_rect"), QRectF(10 + 6 * i, 700, 6, 10)},
                    {QStringLiteral("char_page"), page}});
    return out;
}

// A note here holds its excerpt twice: as selection data in memory and as the stored text
// highlight. textCoordsToHighlightsApi writes the first into the second and
// textCoordsFromHighlights goes back. Tests that read back first replace the selection data with
// an empty map, so that what they find can have come from the stored form alone.
class StoredHighlight : public dbtest::NotebookFixture
{
protected:
    // The note id is nid(100 + n), so n has to differ between the notes of one test, and links to
    // a note can be spelled out: excerpt(20) is nid(120). The given values are inserted after the
    // defaults and replace those with the same key.
    QlBookNote *excerpt(int n, const QVariantMap &values = {})
    {
        QVariantMap all{{"noteid", dbtest::nid(100 + n)},
                        {"topicid", dbtest::topicA},
                        {"bookmd5", dbtest::docA()},
                        {"startpage", 1},
                        {"endpage", 1},
                        {"startpos", "10,700"},
                        {"endpos", "60,710"}};
        for (auto it = values.begin(); it != values.end(); ++it)
            all.insert(it.key(), it.value());
        return insertNote(mainContext(), all);
    }
    // Replaces the note's whole selection data, so masks or flags from an earlier call do not
    // survive. Without masks the maskRangeList key is left out altogether instead of holding an
    // empty list.
    static void setText(QlBookNote *note, const AttributedString &text, const Ranges &masks = {},
                        const QVariantList &entries = {})
    {
        QVariantMap data;
        data.insert(QStringLiteral("attributedText"), QVariant::fromValue(text));
        data.insert(QStringLiteral("texSelMode"), true);
        data.insert(QStringLiteral("selLst"), entries);
        if (!masks.isEmpty())
            data.insert(QStringLiteral("maskRangeList"), variantFromRangeList(masks));
        PDFPageView::setSelectionData(note, data);
    }
    // Page number and position differ from entry to entry, so a comparison also notices a changed
    // order.
    static QVariantList entries(int n)
    {
        QVariantList out;
        for (int i = 0; i < n; ++i)
            out.append(QVariantMap{{"pageNo", 1 + i}, {"rect", QRectF(10, 10 * i, 100, 10)}});
        return out;
    }
};

// The length of the text picks the storage form: 7 characters keep their coordinates inline in
// textCoords, 8 move them to a media record named by coords_hash. One form excludes the other, and
// hasHighlightHash tells which is in use.
TEST_F(StoredHighlight, CoordinatesInlineBelowEightCharactersElseHashedAndShared)
{
    QlBookNote *seven = excerpt(1);
    setText(seven, lettersOnPage(QStringLiteral("seven.7")));
    PDFPageView::textCoordsToHighlightsApi(seven, nullptr);
    const QVariantMap inlineForm = seven->textHighlight();
    EXPECT_EQ(inlineForm.value("highlight_text").toString(), QStringLiteral("seven.7"));
    const QVariantList coords = inlineForm.value("textCoords").toList();
    ASSERT_EQ(coords.size(), 7);
    // Character 2 lies at x = 10 + 6 * 2 = 22. The stored entry uses the keys page and rect, not
    // the char_page and char_rect of the text's attributes.
    EXPECT_EQ(coords.at(2).toMap(), (QVariantMap{{"page", 1}, {"rect", QRectF(22, 700, 6, 10)}}));
    EXPECT_FALSE(inlineForm.contains("coords_hash"));
    EXPECT_EQ(seven->hasHighlightHash(), 0);

    QlBookNote *eight = excerpt(2);
    setText(eight, lettersOnPage(QStringLiteral("eight..8")));
    PDFPageView::textCoordsToHighlightsApi(eight, nullptr);
    const QVariantMap hashed = eight->textHighlight();
    const QString hash = hashed.value("coords_hash").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(hash).hasMatch());
    EXPECT_FALSE(hashed.contains("textCoords"));
    EXPECT_EQ(eight->hasHighlightHash(), 1);
    // An assertion that ends the test, since the bytes fetched next are the reference for the
    // second excerpt and would mean nothing without a record.
    ASSERT_TRUE(tool()->hasMedia(hash));
    const QByteArray media = tool()->getMediaFromHash(hash);

    // The same excerpt again names the same media record and leaves its bytes alone.
    QlBookNote *again = excerpt(3);
    setText(again, lettersOnPage(QStringLiteral("eight..8")));
    PDFPageView::textCoordsToHighlightsApi(again, nullptr);
    EXPECT_EQ(again->textHighlight().value("coords_hash").toString(), hash);
    EXPECT_EQ(tool()->getMediaFromHash(hash), media);

    // Read back: the characters carry exactly the rectangles written.
    for (QlBookNote *note : {seven, eight}) {
        // Has to be taken before the selection data is emptied on the next step; afterwards there
        // would be nothing to compare the read-back text with.
        const AttributedString written =
            PDFPageView::attributedTextOf(PDFPageView::selectionData(note));
        PDFPageView::setSelectionData(note, {});
        PDFPageView::textCoordsFromHighlights(note);
        const QVariantMap data = PDFPageView::selectionData(note);
        EXPECT_EQ(PDFPageView::attributedTextOf(data), written);
        EXPECT_TRUE(data.value("hasTextCoords").toBool());
    }
    // Other coordinates written in between name their own record, and each excerpt still
    // reads back its own rectangles.
    QlBookNote *nine = excerpt(4);
    setText(nine, lettersOnPage(QStringLiteral("nine....9")));
    PDFPageView::textCoordsToHighlightsApi(nine, nullptr);
    const QString nineHash = nine->textHighlight().value("coords_hash").toString();
    EXPECT_NE(nineHash, hash);
    ASSERT_TRUE(tool()->hasMedia(nineHash));
    // The first excerpt is read a second time after the other one, so coordinates kept from the
    // previously read record would show up as wrong rectangles.
    for (QlBookNote *note : {eight, nine, eight}) {
        PDFPageView::setSelectionData(note, {});
        PDFPageView::textCoordsFromHighlights(note);
        const QString text = note == eight ? QStringLiteral("eight..8") : QStringLiteral("nine....9");
        EXPECT_EQ(PDFPageView::attributedTextOf(PDFPageView::selectionData(note)), lettersOnPage(text));
    }
    // Without loading, hashed coordinates are not read.
    PDFPageView::setSelectionData(eight, {});
    // With false the text itself is still restored, as one run without attributes, and
    // hasTextCoords stays absent. That missing flag is how a caller can tell that the geometry has
    // not been read yet.
    PDFPageView::textCoordsFromHighlightsRequireTextCoords(eight, false);
    const QVariantMap unloaded = PDFPageView::selectionData(eight);
    EXPECT_FALSE(unloaded.contains("hasTextCoords"));
    EXPECT_TRUE(PDFPageView::attributedTextOf(unloaded).runs().first().attributes.isEmpty());
}

// The limit sits between 5 and 6 entries: up to there textSelLst holds a plain list, beyond it
// textSelData holds the zipped array. Writing one key leaves the other out, so a reader has to
// handle both.
TEST_F(StoredHighlight, SelectionEntriesInlineBelowSixElseZipped)
{
    for (int n : {5, 6}) {
        QlBookNote *note = excerpt(10 + n);
        setText(note, lettersOnPage(QStringLiteral("abc")), {}, entries(n));
        PDFPageView::textCoordsToHighlightsApi(note, nullptr);
        const QVariantMap stored = note->textHighlight();
        if (n == 5) {
            EXPECT_EQ(stored.value("textSelLst").toList(), entries(5));
            EXPECT_FALSE(stored.contains("textSelData"));
        } else {
            EXPECT_FALSE(stored.contains("textSelLst"));
            EXPECT_EQ(
                QlJsonCompat::unzippedArray(stored.value("textSelData").toByteArray()).toList(),
                entries(6));
        }
        // A later computation takes the entries from the stored form, in text mode.
        PDFPageView::setSelectionData(note, {});
        // No engine is passed, so the entries can come from nothing but the stored highlight, and
        // the result must be the same for both storage forms.
        PDFPageView::calcUserDataOfNoteApiRequireTextCoords(note, nullptr, false);
        const QVariantMap data = PDFPageView::selectionData(note);
        EXPECT_EQ(data.value("selLst").toList(), entries(n));
        EXPECT_TRUE(data.value("texSelMode").toBool());
    }
}

TEST_F(StoredHighlight, MasksAsRangeTextsAndMarkedExcerptText)
{
    // The two notes point at each other: this one is nid(121), which the excerpt below names as
    // its group, and its first link names nid(120), that excerpt. The second link belongs to an
    // unrelated note and serves as the control.
    QlBookNote *group = excerpt(21);
    group->setNotesAndUpdateMediaList(QVariantList{
        QVariantMap{{"type", "LinkNote"}, {"noteid", dbtest::nid(120)}, {"q_htext", "old"}},
        QVariantMap{{"type", "LinkNote"}, {"noteid", dbtest::nid(7)}, {"q_htext", "other"}}});
    QlBookNote *note = excerpt(20, {{"groupnoteid", dbtest::nid(121)}});
    // Range {0, 3} is "one" and {8, 5} is "three". The text mixes both kinds of line break and
    // repeats them, to show what the excerpt text does with them.
    setText(note, lettersOnPage(QStringLiteral("one two three\r\n\r\nfour\n\n\nfive")),
            {{0, 3}, {8, 5}});
    PDFPageView::textCoordsToHighlightsApi(note, nullptr);
    const QVariantMap stored = note->textHighlight();
    EXPECT_EQ(stored.value("maskList").toList(), (QVariantList{"{0, 3}", "{8, 5}"}));
    // The stored text keeps its line breaks untouched because the mask ranges count characters in
    // it; shortening it would shift the masks that follow.
    EXPECT_EQ(stored.value("highlight_text").toString(),
              QStringLiteral("one two three\r\n\r\nfour\n\n\nfive"));
    // The excerpt text is a display form derived from the stored one: masked ranges are put
    // between double asterisks, and a run of line breaks shrinks to a single one. Its positions
    // therefore no longer match the ranges.
    EXPECT_EQ(note->highlight_text(), QStringLiteral("**one** two **three**\nfour\nfive"));

    // The merged note's entry in its group note shows the same text; others keep theirs.
    const QVariantList comments = group->notes();
    ASSERT_EQ(comments.size(), 2);
    EXPECT_EQ(comments.at(0).toMap().value("q_htext").toString(), note->highlight_text());
    EXPECT_EQ(comments.at(1).toMap().value("q_htext").toString(), QStringLiteral("other"));

    // One range reaching past the text is dropped; the valid masks stay.
    setText(note, lettersOnPage(QStringLiteral("abcdefgh")), {{0, 2}, {6, 10}, {4, 1}});
    PDFPageView::textCoordsToHighlightsApi(note, nullptr);
    EXPECT_EQ(note->textHighlight().value("maskList").toList(), (QVariantList{"{0, 2}", "{4, 1}"}));
    EXPECT_EQ(note->highlight_text(), QStringLiteral("**ab**cd**e**fgh"));

    // Reading keeps the valid stored texts in their order and ignores the rest.
    QVariantMap edited = note->textHighlight();
    // With 8 characters {5, 30} reaches past the end, while "junk" and "{-1, 1}" do not parse as
    // ranges. The two that remain come back as stored, {4, 1} before {0, 2}: reading does not
    // sort.
    edited.insert("maskList", QVariantList{"{4, 1}", "{5, 30}", "junk", "{0, 2}", "{-1, 1}"});
    note->setTextHighlight(edited);
    PDFPageView::textCoordsFromHighlights(note);
    EXPECT_EQ(rangeListFromVariant(PDFPageView::selectionData(note).value("maskRangeList")),
              (Ranges{{4, 1}, {0, 2}}));
}

TEST_F(StoredHighlight, SyncedValuesAreChecked)
{
    // A hash that is not 32 hexadecimal digits names no media: no lookup, no geometry.
    QlBookNote *note = excerpt(30);
    note->setTextHighlight({{"highlight_text", "abcdefghij"}, {"coords_hash", "../../etc/passwd"}});
    PDFPageView::textCoordsFromHighlights(note);
    const AttributedString text = PDFPageView::attributedTextOf(PDFPageView::selectionData(note));
    EXPECT_EQ(text.string(), QStringLiteral("abcdefghij"));
    // A single run means that no character received a rectangle of its own, while the text is
    // still usable.
    EXPECT_EQ(text.runs().size(), 1);

    // More coordinates than characters, and rectangles that are not finite, are not used.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Three entries meet two characters. Entry 0 has a rectangle that is not finite and is
    // skipped, entry 1 still goes to character 1, and entry 2 has no character. A skipped entry
    // must not move the following ones forward, or the rectangles would land on the wrong letters.
    note->setTextHighlight(
        {{"highlight_text", "ab"},
         {"textCoords", QVariantList{QVariantMap{{"page", 1}, {"rect", QRectF(nan, 0, 1, 1)}},
                                     QVariantMap{{"page", 1}, {"rect", QRectF(1, 1, 1, 1)}},
                                     QVariantMap{{"page", 1}, {"rect", QRectF(2, 2, 1, 1)}}}}});
    PDFPageView::textCoordsFromHighlights(note);
    const AttributedString two = PDFPageView::attributedTextOf(PDFPageView::selectionData(note));
    EXPECT_TRUE(two.attributesAt(0).isEmpty());
    EXPECT_EQ(two.attributesAt(1).value("char_rect").toRectF(), QRectF(1, 1, 1, 1));

    // Positions that are not finite numbers give no selection data.
    QlBookNote *bad = excerpt(31, {{"startpos", "nan,3"}, {"endpos", "4,5"}});
    PDFPageView::calcUserDataOfNoteApiRequireTextCoords(bad, nullptr, false);
    EXPECT_FALSE(PDFPageView::hasSelectionData(bad));
    // A path count far beyond the numbers that follow reads only those.
    QlBookNote *counted = excerpt(32, {{"startpos", "1,2,1,999999999,5,6,7,8"}});
    PDFPageView::calcUserDataOfNoteApiRequireTextCoords(counted, nullptr, false);
    EXPECT_TRUE(PDFPageView::hasSelectionData(counted));
}

TEST_F(StoredHighlight, LongOutlinesAreSimplifiedOnceWithThePositionCheck)
{
    // 2 + 2 groups: page 1 with 300 points on a line, page 1 again (skipped), 298 more numbers.
    QStringList parts{"10", "20", "1", "300"};
    for (int i = 0; i < 300; ++i)
        parts << QString::number(10 + i) << QStringLiteral("20");
    parts << "1"
          << "298";
    for (int i = 0; i < 298; ++i)
        parts << QStringLiteral("5") << QStringLiteral("5");
    // Guards the input against later edits that would make it short: 4 + 600 + 2 + 596 = 1202
    // parts.
    ASSERT_GT(parts.size(), 1000);
    const QString position = parts.join(QLatin1Char(','));

    QlBookNote *plain = excerpt(40, {{"startpos", position}});
    // The plain computation must leave the saved position alone, however long it is; rewriting it
    // is reserved for the variant with the position check.
    PDFPageView::calcUserDataOfNoteApiRequireTextCoords(plain, nullptr, false);
    EXPECT_EQ(plain->startpos(), position);
    EXPECT_FALSE(PDFPageView::selectionData(plain).contains("startPosFix"));

    QlBookNote *checked = excerpt(41, {{"startpos", position}});
    PDFPageView::calcUserDataOfNoteApiRequireTextCoordsStartPosCheck(checked, nullptr, false, true);
    // The 300 points lie on the line y = 20 from x = 10 to x = 309, so the two ends describe it
    // fully and the count drops from 300 to 2. The second group for page 1 is gone. Both the
    // note's own position and the startPosFix flag change, which tells a caller that the note was
    // modified.
    EXPECT_EQ(checked->startpos(), QStringLiteral("10,20,1,2,10,20,309,20"));
    EXPECT_TRUE(PDFPageView::selectionData(checked).value("startPosFix").toBool());
}

// Ranges count characters and lose their meaning when the text changes, so the masks are carried
// over as page rectangles: saveTextHighlightRects turns ranges into textMaskRects, and
// refreshMaskRanges finds the characters of the new text under them.
TEST_F(StoredHighlight, MasksFollowTheirCharactersAcrossAChange)
{
    QlBookNote *note = excerpt(50);
    // Character 3 of the saved text masked at (28, 700, 6, 10).
    setText(note, lettersOnPage(QStringLiteral("abcdef")), {{3, 1}});
    PDFPageView::textCoordsToHighlightsApi(note, nullptr);
    PDFPageView::saveTextHighlightRects(note);
    EXPECT_EQ(PDFPageView::selectionData(note).value("textMaskRects").toList(),
              (QVariantList{QVariantMap{{"page", 1}, {"rect", QRectF(28, 700, 6, 10)}}}));

    // New characters: one covering 60 % of the saved width and height, one covering 40 %.
    auto remask = [&](double cover) {
        // Starts from a copy of the current data so that the saved mask rectangles are still there
        // beside the new text; setSelectionData replaces the whole map.
        QVariantMap data = PDFPageView::selectionData(note);
        AttributedString text;
        text.append(QStringLiteral("x"), {{"char_rect", QRectF(0, 0, 5, 5)}, {"char_page", 1}});
        // Shifting the character by the uncovered share leaves the wanted overlap on both axes.
        // For 0.6 the shift is 2.4 and 4, which leaves 3.6 by 6 of the saved 6 by 10.
        text.append(QStringLiteral("y"),
                    {{"char_rect", QRectF(28 + 6 * (1 - cover), 700 + 10 * (1 - cover), 6, 10)},
                     {"char_page", 1}});
        data.insert("attributedText", QVariant::fromValue(text));
        PDFPageView::setSelectionData(note, data);
        PDFPageView::refreshMaskRanges(note);
        return rangeListFromVariant(PDFPageView::selectionData(note).value("maskRangeList"));
    };
    // At 0.6 the overlap is just 36 % of the saved area and the character is still masked, so
    // width and height are judged separately, not by area. The result is {1, 1} because "y" is the
    // second character; "x" lies far from the mask.
    EXPECT_EQ(remask(0.6), (Ranges{{1, 1}}));
    EXPECT_EQ(remask(0.4), Ranges{});
}

// Adds a real document and an engine to the stored-highlight helpers, for tests in which the
// geometry comes from the page or a reader has to supply an engine object.
class ExcerptEngine : public StoredHighlight
{
protected:
    void SetUp() override
    {
        StoredHighlight::SetUp();
        ASSERT_TRUE(m_pdfDir.isValid());
        // The page is 200 by 200, with the text's baseline starting at (20, 100) in 20-point type.
        // The excerpt positions and the tolerance in the tests depend on these numbers.
        const QString pdf = fixtures::onePagePdf(
            m_pdfDir.path(), QStringLiteral("words.pdf"),
            "BT /F1 20 Tf 20 100 Td (Hello world) Tj ET", "<< /Font << /F1 5 0 R >> >>",
            {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
            200, 200);
        m_view = std::make_unique<pvtest::EngineView>(pdf);
        m_api = PdfObjCAPI::initWithViewHandle(m_view->handle());
        ASSERT_TRUE(m_api);
    }
    // The order of these members matters: they are destroyed from the last to the first, so the
    // engine object goes before the view whose handle it was made from, and the view before the
    // directory holding its file.
    QTemporaryDir m_pdfDir;
    std::unique_ptr<pvtest::EngineView> m_view;
    std::unique_ptr<PdfObjCAPI> m_api;
};

TEST_F(ExcerptEngine, TextExcerptGetsCharacterGeometryAndStoresIt)
{
    // Both points lie 5 units above the baseline, inside the letters: the first just within the
    // "H", the second far into "world".
    QlBookNote *note = excerpt(60, {{"startpos", "21,105"}, {"endpos", "110,105"}});
    PDFPageView::calcUserDataOfNoteApiRequireTextCoordsStartPosCheck(note, m_api.get(), true, true);
    const QVariantMap data = PDFPageView::selectionData(note);
    EXPECT_TRUE(data.value("texSelMode").toBool());
    EXPECT_FALSE(data.value("selLst").toList().isEmpty());
    const AttributedString text = PDFPageView::attributedTextOf(data);
    EXPECT_TRUE(text.string().startsWith(QStringLiteral("Hello"))) << text.string().toStdString();
    const QRectF h = text.attributesAt(0).value("char_rect").toRectF();
    EXPECT_GT(h.width(), 0);
    EXPECT_NEAR(h.x(), 20, 3);

    // isOverText answers for a point whose only lower-left neighbour lies over text.
    QRectF all;
    for (const AttributeRun &run : text.runs())
        all |= run.attributes.value("char_rect").toRectF();
    EXPECT_TRUE(
        PDFPageView::isOverTextPageNoXY(m_api.get(), 1, all.center().x(), all.center().y()));
    // In a QRectF bottom() is the larger y, so this point lies 1.5 beyond the corner where both
    // coordinates are largest. The hit test tolerates that distance, while 10 units, tried next,
    // is a miss.
    EXPECT_TRUE(
        PDFPageView::isOverTextPageNoXY(m_api.get(), 1, all.right() + 1.5, all.bottom() + 1.5));
    EXPECT_FALSE(
        PDFPageView::isOverTextPageNoXY(m_api.get(), 1, all.right() + 10, all.bottom() + 10));

    PDFPageView::textCoordsToHighlightsApi(note, m_api.get());
    EXPECT_EQ(note->textHighlight().value("highlight_text").toString(), text.string());
    // A hash needs at least 8 characters, so this also confirms that the selection ran on past the
    // 5 letters of "Hello".
    EXPECT_EQ(note->hasHighlightHash(), 1);
}

} // namespace

namespace {

// A note counts as masked through double asterisks in its excerpt text, through maskRects in its
// picture, or through a note it links to. Links may form a circle, so the walk has to remember the
// notes it has visited.
TEST_F(StoredHighlight, MaskQueriesFollowLinksOnce)
{
    QlBookNote *plain = excerpt(70, {{"highlight_text", "no marks"}});
    QlBookNote *marked = excerpt(71, {{"highlight_text", "a **b** c"}});
    QlBookNote *picture = excerpt(72);
    picture->setHighlight_pic(
        {{"maskRects", QVariantList{QVariantMap{{"pageNo", 1}, {"rect", QRectF(1, 1, 2, 2)}}}}});
    EXPECT_FALSE(PDFPageView::hasMask(plain));
    EXPECT_TRUE(PDFPageView::hasMask(marked));
    EXPECT_TRUE(PDFPageView::hasMask(picture));
    // Two notes linked to each other, neither masked: the walk ends.
    QlBookNote *a = excerpt(73);
    QlBookNote *b = excerpt(74);
    a->setNotesAndUpdateMediaList({QVariantMap{{"type", "LinkNote"}, {"noteid", b->noteid()}}});
    b->setNotesAndUpdateMediaList({QVariantMap{{"type", "LinkNote"}, {"noteid", a->noteid()}}});
    EXPECT_FALSE(PDFPageView::hasMask(a));
    // The masked note is now two links away from the first one, and the link leading back comes
    // before it in the list. The walk must pass over the visited note and carry on with the rest.
    b->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "LinkNote"}, {"noteid", a->noteid()}},
         QVariantMap{{"type", "LinkNote"}, {"noteid", marked->noteid()}}});
    EXPECT_TRUE(PDFPageView::hasMask(a));
    // Clearing follows the same links as asking: called on the first note, it rewrites the excerpt
    // text of the linked note, so a caller changes more notes than the one it passes.
    EXPECT_TRUE(PDFPageView::clearMaskApi(a, nullptr));
    EXPECT_EQ(marked->highlight_text(), QStringLiteral("a b c"));
    EXPECT_FALSE(PDFPageView::hasMask(a));
    // Without masks but with an excerpt text the text is rewritten and the answer is yes.
    EXPECT_TRUE(PDFPageView::clearMaskApi(plain, nullptr));
    EXPECT_TRUE(PDFPageView::clearMaskApi(picture, nullptr));
    EXPECT_TRUE(picture->highlight_pic().value("maskRects").toList().isEmpty());

    // Marks in the excerpt text that the stored highlight holds no mask for (the text was
    // emphasised by hand): asked, the note has masks, and clearing takes the marks away.
    QlBookNote *edited = excerpt(75);
    edited->setTextHighlight({{"highlight_text", "a b c"}});
    edited->setHighlight_text(QStringLiteral("a **b** c"));
    ASSERT_TRUE(PDFPageView::hasMask(edited));
    EXPECT_TRUE(PDFPageView::clearMaskApi(edited, nullptr));
    EXPECT_EQ(edited->highlight_text(), QStringLiteral("a b c"));
    EXPECT_FALSE(PDFPageView::hasMask(edited));
}

TEST_F(StoredHighlight, RectanglesOverTheExcerptImage)
{
    // A video note's mask is scaled by the image alone.
    QlBookNote *video = excerpt(80, {{"startpos", "DA3DAVIV,1"}});
    video->setHighlight_pic(
        {{"size", QSizeF(100, 200)},
         {"maskRects", QVariantList{QVariantMap{
                           {"pageNo", 0}, {"rect", QRectF(10, 20, 30, 40)}, {"flags", 3}}}}});
    const QVariantList v = PDFPageView::getTextHighlightRects(video);
    ASSERT_EQ(v.size(), 1);
    // Results are fractions of the image size: 10 / 100, 20 / 200, 30 / 100 and 40 / 200. There is
    // no page behind the image, so y is not flipped, and flags pass through unchanged.
    EXPECT_EQ(v.first().toMap().value("rect").toRectF(), QRectF(0.1, 0.1, 0.3, 0.2));
    EXPECT_EQ(v.first().toMap().value("flags").toInt(), 3);

    // A stored highlight without masks: the masks in memory go, the image masks stay.
    QlBookNote *note = excerpt(81);
    // The piece shows page area y 600 to 800 as a 100 by 100 image, at half scale. Page y grows
    // upwards and image y downwards, so the mask at y 700 to 800 fills the top half: image
    // rectangle (0, 0, 50, 50), or 0.5 by 0.5 as fractions.
    note->setHighlight_pic(
        {{"size", QSizeF(100, 100)},
         {"selLst", QVariantList{QVariantMap{{"pageNo", 1},
                                             {"rect", QRectF(0, 600, 200, 200)},
                                             {"imgRect", QRectF(0, 0, 100, 100)},
                                             {"rotation", 0}}}},
         {"maskRects",
          QVariantList{QVariantMap{{"pageNo", 1}, {"rect", QRectF(0, 700, 100, 100)}}}}});
    setText(note, lettersOnPage(QStringLiteral("ab cd")));
    PDFPageView::textCoordsToHighlightsApi(note, nullptr);
    QVariantMap data = PDFPageView::selectionData(note);
    // Put in after the highlight was stored, so memory has a mask that the stored form lacks. The
    // stored form wins, and merely asking for the rectangles changes the note's selection data.
    data.insert("maskRangeList", variantFromRangeList({{0, 2}}));
    PDFPageView::setSelectionData(note, data);
    const QVariantList masks = PDFPageView::getTextHighlightRects(note);
    EXPECT_FALSE(PDFPageView::selectionData(note).contains("maskRangeList"));
    ASSERT_EQ(masks.size(), 1);
    EXPECT_EQ(masks.first().toMap().value("rect").toRectF(), QRectF(0, 0, 0.5, 0.5));
    // Every word, image masks left out: "ab" and "cd".
    const QVariantList words = PDFPageView::getTextCoordsRects(note);
    ASSERT_EQ(words.size(), 2);
    // "ab" covers x 10 to 22 and y 700 to 710. At half scale that is x 5 and width 6; measured
    // down from the top edge at 800, y is (800 - 710) / 2 = 45 and the height 5. Divided by the
    // image size of 100 this gives the expected fractions.
    EXPECT_EQ(words.at(0).toRectF(), QRectF(0.05, 0.45, 0.06, 0.05));

    // A rectangle drawn on the image shown at half size spans two pieces: two page rectangles.
    const QVariantList pieces{QVariantMap{{"pageNo", 3},
                                          {"rect", QRectF(100, 100, 200, 100)},
                                          {"imgRect", QRectF(0, 0, 200, 100)},
                                          {"rotation", 0}},
                              QVariantMap{{"pageNo", 4},
                                          {"rect", QRectF(0, 0, 200, 100)},
                                          {"imgRect", QRectF(0, 100, 200, 100)},
                                          {"rotation", 0}}};
    // The drawn rectangle is first doubled from the shown size to (0, 50, 100, 100) on the full
    // image, then cut at y = 100 where the pieces meet. The first piece gets image y 50 to 100,
    // its lower half, hence page y 100 to 150. The second gets its own upper half, hence page y 50
    // to 100. Both pieces state their rotation, and no engine is needed.
    const QVariantList back = PDFPageView::getMaskRectsFromSelListSelListSizeImageSizeMaskRectApi(
        pieces, QSizeF(200, 200), QSizeF(100, 100), QRectF(0, 25, 50, 50), nullptr);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(0).toMap().value("pageNo").toInt(), 3);
    EXPECT_EQ(back.at(0).toMap().value("rect").toRectF(), QRectF(100, 100, 100, 50));
    EXPECT_EQ(back.at(1).toMap().value("pageNo").toInt(), 4);
    EXPECT_EQ(back.at(1).toMap().value("rect").toRectF(), QRectF(0, 50, 100, 50));
}

TEST_F(ExcerptEngine, EmphasisAfterATextEdit)
{
    // The hosts object is shared beyond this test and the function captures the fixture, so it has
    // to be reset before the test ends. Each call wraps the same open view in a new engine object.
    PageNoteHosts::shared().pdfApiFromMd5Topicid = [this](const QString &, const QString &, bool) {
        return std::shared_ptr<PdfObjCAPI>(PdfObjCAPI::initWithViewHandle(m_view->handle()));
    };
    QlBookNote *note = excerpt(90);
    setText(note, lettersOnPage(QStringLiteral("alpha beta gamma")));
    QVariantMap data = PDFPageView::selectionData(note);
    // setText does not set this flag; it marks the character geometry as present, as reading the
    // stored coordinates would.
    data.insert("hasTextCoords", true);
    PDFPageView::setSelectionData(note, data);
    // The edited text is compared without its asterisks and without the blanks at both ends. In
    // "alpha beta gamma" the marked word starts at 6 and has 4 characters, so the edit becomes the
    // mask {6, 4}, in memory and in the stored highlight alike.
    EXPECT_TRUE(PDFPageView::updateTextCoordsOfNoteFromHighlightText(
        note, QStringLiteral("  alpha **beta** gamma\n")));
    EXPECT_EQ(rangeListFromVariant(PDFPageView::selectionData(note).value("maskRangeList")),
              (Ranges{{6, 4}}));
    EXPECT_EQ(note->textHighlight().value("maskList").toList(), QVariantList{"{6, 4}"});
    // The same words without asterisks are a valid edit that removes the masks; the maskList key
    // disappears from the stored form rather than staying behind empty.
    EXPECT_TRUE(PDFPageView::updateTextCoordsOfNoteFromHighlightText(
        note, QStringLiteral("alpha beta gamma")));
    EXPECT_TRUE(PDFPageView::selectionData(note).value("maskRangeList").toList().isEmpty());
    EXPECT_FALSE(note->textHighlight().contains("maskList"));
    const QVariantMap before = note->textHighlight();
    // "delta" is not in the excerpt, so the saved characters no longer match the text. The answer
    // is false and nothing is stored, not even the mask on "beta", which would still fit.
    EXPECT_FALSE(PDFPageView::updateTextCoordsOfNoteFromHighlightText(
        note, QStringLiteral("alpha **beta** delta")));
    EXPECT_EQ(note->textHighlight(), before);
    PageNoteHosts::shared().pdfApiFromMd5Topicid = nullptr;
    // With the host in place this kind of edit succeeded above, so the refusal comes from having
    // no way to get an engine for the document.
    EXPECT_FALSE(PDFPageView::updateTextCoordsOfNoteFromHighlightText(
        note, QStringLiteral("alpha **beta** gamma")));
}

TEST_F(ExcerptEngine, APieceWithoutItsRotationAsksOnlyAnOpenReader)
{
    // A piece stored without its rotation takes its page's rotation from a reader that holds
    // the document; with none open it is drawn unturned, and the document is never opened for it.
    const QString turnedPdf = fixtures::onePagePdf(m_pdfDir.path(), QStringLiteral("turned.pdf"),
                                                   "", "<< >> /Rotate 90", {}, 200, 100);
    pvtest::EngineView turned(turnedPdf);
    // Leaves out the rotation key on purpose. The page area is 100 by 60 and its image 60 by 100,
    // the swapped sides of a quarter turn.
    const QVariantMap piece{{"pageNo", 1},
                            {"rect", QRectF(20, 20, 100, 60)},
                            {"imgRect", QRectF(0, 0, 60, 100)}};
    int next = 95;
    // Makes a new note per call, with ids counting up from 95, and returns its first mask as
    // fractions of the image size. An empty result gives a null rectangle, which would fail the
    // comparisons instead of crashing.
    auto maskRects = [&](const QVariantMap &entry) {
        QlBookNote *note = excerpt(next++);
        note->setHighlight_pic(
            {{"size", QSizeF(60, 100)},
             {"selLst", QVariantList{entry}},
             {"maskRects", QVariantList{QVariantMap{{"pageNo", 1}, {"rect", QRectF(30, 30, 40, 20)}}}}});
        const QVariantList out = PDFPageView::getTextHighlightRects(note);
        return out.isEmpty() ? QRectF() : out.first().toMap().value("rect").toRectF();
    };
    QVariantMap atZero = piece, atNinety = piece;
    atZero.insert("rotation", 0);
    atNinety.insert("rotation", 90);
    PageNoteHosts::shared().pdfApiFromMd5Topicid = nullptr;
    // The two references state their rotation and are computed with no host set, so they do not
    // depend on the lookup under test. They have to differ, or the cases below could not tell
    // whether a rotation was applied.
    const QRectF unturned = maskRects(atZero), quarter = maskRects(atNinety);
    ASSERT_NE(unturned, quarter);

    struct Case
    {
        const char *name;
        bool readerHoldsIt;
        QRectF expected;
    };
    for (const Case &c : {Case{"document open", true, quarter}, Case{"document closed", false, unturned}}) {
        int opened = 0;
        PageNoteHosts::shared().pdfApiFromMd5Topicid = [&](const QString &, const QString &,
                                                           bool load) {
            if (load)
                ++opened;
            return c.readerHoldsIt || load
                       ? std::shared_ptr<PdfObjCAPI>(PdfObjCAPI::initWithViewHandle(turned.handle()))
                       : std::shared_ptr<PdfObjCAPI>();
        };
        EXPECT_EQ(maskRects(piece), c.expected) << c.name;
        EXPECT_EQ(opened, 0) << c.name;
    }
    PageNoteHosts::shared().pdfApiFromMd5Topicid = nullptr;
}

} // namespace
