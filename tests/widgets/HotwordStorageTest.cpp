// SPDX-License-Identifier: AGPL-3.0-or-later
// Hot-word label storage and hit lookup: edits reported once per editing bracket with their
// range and length change, valid ranges, fresh storage per scan, and which entry a character
// falls in once a host has laid the text out.
#include <widgets/HotwordLabel.h>
#include <widgets/HotwordTextStorage.h>

#include <platform/text/TextAttributes.h>

#include <QSignalSpy>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

struct Edit
{
    int mask;
    TextRange range;
    // New length minus old length; 0 for a change of attributes alone.
    int delta;
};

std::vector<Edit> editsOf(const QSignalSpy &spy)
{
    // Unpacks the signal arguments by position: mask, range, length change. The order has to match
    // the signature of edited.
    std::vector<Edit> out;
    for (const QList<QVariant> &args : spy)
        out.push_back({args[0].toInt(), args[1].value<TextRange>(), args[2].toInt()});
    return out;
}

TEST(HotwordTextStorage, ReportsEachEditWithItsLengthChange)
{
    HotwordTextStorage storage;
    QSignalSpy spy(&storage, &HotwordTextStorage::edited);
    storage.replaceCharactersInRange({0, 0}, QStringLiteral("hello world"));
    // The range is given in the text before the edit: five characters at 0 become two, so the
    // event carries {0, 5} and -3, and not the new length.
    storage.replaceCharactersInRange({0, 5}, QStringLiteral("hi"));
    // Positions now refer to "hi world", where {3, 5} is "world". Given before the replacement,
    // the same range would have hit other letters.
    storage.setAttributes({{TextAttribute::ForegroundColor, QColor(Qt::red)}}, {3, 5});
    const auto edits = editsOf(spy);
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].mask, HotwordTextStorage::EditedCharacters | HotwordTextStorage::EditedAttributes);
    EXPECT_EQ(edits[0].delta, 11);
    EXPECT_EQ(edits[1].range, (TextRange{0, 5}));
    EXPECT_EQ(edits[1].delta, -3);
    EXPECT_EQ(edits[2].mask, HotwordTextStorage::EditedAttributes);
    EXPECT_EQ(edits[2].delta, 0);
    EXPECT_EQ(storage.string(), QStringLiteral("hi world"));
    // Filled by attributesAtIndex with the extent of the run around character 4, which shows that
    // the colour covers exactly the range that was set.
    TextRange run;
    EXPECT_EQ(storage.attributesAtIndex(4, &run).value(TextAttribute::ForegroundColor),
              QVariant(QColor(Qt::red)));
    EXPECT_EQ(run, (TextRange{3, 5}));
}

TEST(HotwordTextStorage, NestedEditingReportsOnceAtTheOutermostEnd)
{
    HotwordTextStorage storage;
    storage.replaceCharactersInRange({0, 0}, QStringLiteral("abcdef"));
    // Attached after the text is filled in, so that first edit is not counted.
    QSignalSpy spy(&storage, &HotwordTextStorage::edited);
    storage.beginEditing();
    // Replaces "b" and gives "aXYZcdef", two characters longer. From here on positions refer to
    // this longer text.
    storage.replaceCharactersInRange({1, 1}, QStringLiteral("XYZ"));
    // Opens and closes no bracket of its own that shows outside: it is added to the pending edit.
    // Characters 4 and 5 are "cd" here.
    storage.removeAttribute(TextAttribute::BackgroundColor, {4, 2});
    EXPECT_EQ(spy.count(), 0);
    storage.endEditing();
    const auto edits = editsOf(spy);
    ASSERT_EQ(edits.size(), 1u);
    // One range spans both edits: the first starts at 1, the second ends before 6, so {1, 5}. The
    // length change is that of the replacement, 3 - 1 = 2.
    EXPECT_EQ(edits[0].range, (TextRange{1, 5}));
    EXPECT_EQ(edits[0].delta, 2);
    storage.endEditing(); // unbalanced: ignored
    EXPECT_EQ(spy.count(), 1);
}

struct RangeCase
{
    const char *name;
    // Location and length, tested against the five characters of "abcde". The start must be below
    // 5 and the sum at most 5: {4, 1} passes, {3, 3} reaches 6 and fails. An empty range at the
    // very end, {5, 0}, is refused too, because its start is not inside.
    TextRange range;
    bool valid;
};
class ValidRange : public testing::TestWithParam<RangeCase>
{
};

TEST_P(ValidRange, StartsInsideAndEndsByTheEnd)
{
    EXPECT_EQ(HotwordTextStorage::isValidRange(GetParam().range, QStringLiteral("abcde")),
              GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(HotwordTextStorage, ValidRange,
                         testing::Values(RangeCase{"whole", {0, 5}, true},
                                         RangeCase{"lastChar", {4, 1}, true},
                                         RangeCase{"pastEnd", {3, 3}, false},
                                         RangeCase{"startAtEnd", {5, 0}, false},
                                         RangeCase{"negative", {-1, 2}, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct HitCase
{
    const char *name;
    int index;
    int expectedKind; // -1: none
};
class HotWordHit : public testing::TestWithParam<HitCase>
{
};

// "#tag http://x.org": a hashtag over 0..4 and a link over 5..17; a second, overlapping
// hashtag entry later in the list never wins over the first.
TEST_P(HotWordHit, FirstEntryHoldingTheCharacter)
{
    // Ranges exclude their end. The first entry holds 0 to 3, the link 5 to 16, the third entry 3
    // to 6. Character 4 is therefore found through the third entry alone, and at 5 the link wins
    // because it stands before the third entry in the list.
    const HotWordList list{{HotWordEntry::Hashtag, {0, 4}, {}},
                           {HotWordEntry::Link, {5, 12}, QStringLiteral("http")},
                           {HotWordEntry::Hashtag, {3, 4}, {}}};
    const auto hit = HotwordLabel::hotWordAtCharacterIndex(list, GetParam().index);
    // A negative kind stands for no hit, as for index 17, which is 5 + 12 and so just past the
    // link.
    if (GetParam().expectedKind < 0) {
        EXPECT_FALSE(hit.has_value());
        return;
    }
    // Stops the test before the empty optional would be read.
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->kind, GetParam().expectedKind);
}

INSTANTIATE_TEST_SUITE_P(HotwordLabel, HotWordHit,
                         testing::Values(HitCase{"start", 0, HotWordEntry::Hashtag},
                                         HitCase{"overlapFirstWins", 3, HotWordEntry::Hashtag},
                                         HitCase{"spaceInTheThirdEntry", 4,
                                                 HotWordEntry::Hashtag},
                                         HitCase{"linkStart", 5, HotWordEntry::Link},
                                         HitCase{"linkEndExclusive", 17, -1},
                                         HitCase{"noCharacter", -1, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HotwordLabel, EveryScanGetsFreshStorageAndTapsFindNothingByThemselves)
{
    HotwordLabel label;
    // Storage comes into being with the first text, so callers have to expect a null pointer
    // before that.
    EXPECT_EQ(label.textStorage(), nullptr);
    label.setText(QStringLiteral("#tag http://x.org"));
    // QPointer turns null when its object is destroyed, so the check after the second setText
    // shows that the old storage was deleted and not merely emptied. Anyone who keeps a plain
    // pointer across setText is left with a dangling one.
    QPointer<HotwordTextStorage> first = label.textStorage();
    ASSERT_FALSE(first.isNull());
    // The label creates the storage but does not put its text there. That is why the tap below
    // finds nothing although the text contains hot words.
    EXPECT_TRUE(first->string().isEmpty());
    label.setText(QStringLiteral("#other"));
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(label.textStorage(), nullptr);
    EXPECT_NE(label.layoutManager(), nullptr);
    EXPECT_FALSE(label.getTouchedHotword(QPointF(1, 1)).has_value());
    EXPECT_TRUE(HotwordLabel::canPerformAction(QStringLiteral("copy")));
    EXPECT_FALSE(HotwordLabel::canPerformAction(QStringLiteral("paste")));
}

TEST(HotwordLabel, SizeToFitTakesTheTextViewsHeight)
{
    HotwordLabel label;
    label.setGeometry(5, 7, 200, 50);
    // Without a text view there is no height to take, so it becomes 0; position and width are
    // kept.
    label.sizeToFit();
    EXPECT_EQ(label.geometry(), QRect(5, 7, 200, 0));

    QTextEdit view;
    // Too low for the four lines, so that the growth can be seen. sizeToFit changes the view's own
    // height first and then gives the label the same one.
    view.resize(200, 10);
    view.setPlainText(QStringLiteral("one\ntwo\nthree\nfour"));
    label.setTextView(&view);
    label.sizeToFit();
    EXPECT_GT(view.height(), 10);
    EXPECT_EQ(label.geometry(), QRect(5, 7, 200, view.height()));
}

} // namespace
