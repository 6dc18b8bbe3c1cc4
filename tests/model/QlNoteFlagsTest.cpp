// SPDX-License-Identifier: AGPL-3.0-or-later
// The note flag word: every field reads back what was set, leaves every other bit (reserved
// bits 23-25 and the sign bit included) as it was, and matches the masks the store queries test.
// Also the note options text.
#include <model/QlNoteFlags.h>

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using F = QlNoteFlags;

// Words a field is set on: empty, everything set, only the reserved bits, only the sign bit,
// the busy word of the edge case (level 255, question 127, reserved bits), a mixed pattern.
const qint32 kBaseWords[] = {
    0,
    -1,
    qint32(F::ReservedMask),
    qint32(0x80000000u),
    qint32(0x007F00FFu | F::ReservedMask),
    qint32(0x5A5A5A5Au),
};

// The getters are plain functions or captureless lambdas, because one pointer type must fit them
// all. Rows whose accessor is wrapped in a lambda convert its result to int, so the test can
// compare each getter with 1 and 0.
struct FlagCase
{
    const char *name;
    // The table gives the mask as a literal rather than through a named constant of the flag
    // class. If a bit moved in the header, its row would fail instead of moving along with it, and
    // stored words depend on these positions.
    quint32 mask;
    int (*get)(qint32);
    qint32 (*set)(qint32, bool);
    bool inverted; // the bit set means the flag is off
};

// Rows print by name in test listings.
void PrintTo(const FlagCase &c, std::ostream *os)
{
    *os << c.name;
}

class FlagBit : public testing::TestWithParam<FlagCase>
{
};

// Both results start from the same base word. As the bases include 0 and -1, each setter is tried
// on a bit already in the wanted state as well as on one it has to change, so a setter that merely
// toggles would fail.
TEST_P(FlagBit, SetsOnlyItsBitAndReadsBack)
{
    const FlagCase &c = GetParam();
    for (const qint32 base : kBaseWords) {
        SCOPED_TRACE(testing::Message() << "base 0x" << std::hex << quint32(base));
        const qint32 on = c.set(base, true);
        const qint32 off = c.set(base, false);
        EXPECT_EQ(c.get(on), 1);
        EXPECT_EQ(c.get(off), 0);
        // For wholeWord, setting true must leave 0x40000000 clear and setting false must set it,
        // while the getter still answers 1 and 0 as for the other flags. The expected bit is
        // therefore swapped here, and the getter checks above need no such case.
        const quint32 bitWhenOn = c.inverted ? 0 : c.mask;
        const quint32 bitWhenOff = c.inverted ? c.mask : 0;
        EXPECT_EQ(quint32(on) & c.mask, bitWhenOn);
        EXPECT_EQ(quint32(off) & c.mask, bitWhenOff);
        // Removing the mask from both sides leaves the bits that must not change. With base
        // 0x5A5A5A5A and mask 0x800, both sides come to 0x5A5A525A, whether the flag was set or
        // cleared.
        EXPECT_EQ(quint32(on) & ~c.mask, quint32(base) & ~c.mask);
        EXPECT_EQ(quint32(off) & ~c.mask, quint32(base) & ~c.mask);
    }
}

// The single-bit flags take bits 8 to 15 and 26 to 31. The two number fields, tested by
// SmallField, take bits 0 to 7 and 16 to 22, and with the reserved bits 23 to 25 that accounts for
// the whole word. A new flag needs a row here.
INSTANTIATE_TEST_SUITE_P(
    NoteFlags, FlagBit,
    testing::Values(
        FlagCase{"hasReference", 0x100, F::hasReference, F::setHasReference, false},
        FlagCase{"hasHighlightHash", 0x200, F::hasHighlightHash, F::setHasHighlightHash, false},
        FlagCase{"summary", 0x400, F::summary, F::setSummary, false},
        FlagCase{"flagged", 0x800, F::flagged, F::setFlagged, false},
        FlagCase{"groupMode", 0x1000, F::groupMode, F::setGroupMode, false},
        FlagCase{"mapSketch", 0x2000, F::mapSketch, F::setMapSketch, false},
        FlagCase{"toc", 0x4000, F::toc, F::setToc, false},
        FlagCase{"flashcard", 0x8000, F::flashcard, F::setFlashcard, false},
        FlagCase{"draftMerge", 0x4000000, [](qint32 w) { return int(F::draftMerge(w)); },
                 F::setDraftMerge, false},
        FlagCase{"draft", 0x8000000, [](qint32 w) { return int(F::draft(w)); }, F::setDraft, false},
        FlagCase{"textFirst", 0x10000000, [](qint32 w) { return int(F::textFirst(w)); },
                 F::setTextFirst, false},
        FlagCase{"annotation", 0x20000000, [](qint32 w) { return int(F::annotation(w)); },
                 F::setAnnotation, false},
        FlagCase{"wholeWord", 0x40000000, [](qint32 w) { return int(F::wholeWord(w)); },
                 F::setWholeWord, true},
        FlagCase{"hidden", 0x80000000u, [](qint32 w) { return int(F::hidden(w)); }, F::setHidden,
                 false}),
    [](const auto &info) { return std::string(info.param.name); });

struct FieldCase
{
    const char *name;
    // This picks the mask, the setter and the getter together, so one test body serves both
    // fields.
    bool question; // questionIndex, else zLevel
    int value;
    // The expected number is the value reduced to the field's width: modulo 256 for the level,
    // which has eight bits, and modulo 128 for the question index, which has seven.
    int readsAs;
};

// Rows print by name in test listings.
void PrintTo(const FieldCase &c, std::ostream *os)
{
    *os << c.name;
}

class SmallField : public testing::TestWithParam<FieldCase>
{
};

// Values out of range are cut to the low bits, neither clamped nor refused. Storing 0 on the base
// word -1 also shows that the setter clears the old field before it writes the new one.
TEST_P(SmallField, WrapsInsideItsBits)
{
    const FieldCase &c = GetParam();
    const quint32 mask = c.question ? F::QuestionIndexMask : F::ZLevelMask;
    for (const qint32 base : kBaseWords) {
        SCOPED_TRACE(testing::Message() << "base 0x" << std::hex << quint32(base));
        const qint32 word =
            c.question ? F::setQuestionIndex(base, c.value) : F::setZLevel(base, c.value);
        // A question index of 130 is 128 + 2, so it reads back as 2. A value of -1 has all its low
        // bits set and reads as the field's maximum, 127 here and 255 for the level.
        EXPECT_EQ(c.question ? F::questionIndex(word) : F::zLevel(word), c.readsAs);
        // An uncut level of 256 would land on bit 8, the hasReference flag, and a negative value
        // would set every bit above the field. This comparison catches both.
        EXPECT_EQ(quint32(word) & ~mask, quint32(base) & ~mask);
    }
}

INSTANTIATE_TEST_SUITE_P(NoteFlags, SmallField,
                         testing::Values(FieldCase{"levelZero", false, 0, 0},
                                         FieldCase{"levelOne", false, 1, 1},
                                         FieldCase{"levelMax", false, 255, 255},
                                         FieldCase{"levelWrapsAt256", false, 256, 0},
                                         FieldCase{"levelNegativeWraps", false, -1, 255},
                                         FieldCase{"questionZero", true, 0, 0},
                                         FieldCase{"questionFive", true, 5, 5},
                                         FieldCase{"questionMax", true, 127, 127},
                                         FieldCase{"question130Wraps", true, 130, 2},
                                         FieldCase{"questionNegativeWraps", true, -1, 127}),
                         [](const auto &info) { return std::string(info.param.name); });

// A note without a stored word counts as word 0. Every field then reads as zero or off, except
// wholeWord, whose bit is inverted and so reads as on.
TEST(NoteFlagWord, NilReadsAsZeroWithWholeWordSelection)
{
    const qint32 word = F::wordFromValue(QVariant());
    EXPECT_EQ(word, 0);
    EXPECT_TRUE(F::wholeWord(word));
    EXPECT_FALSE(F::hidden(word));
    EXPECT_EQ(F::zLevel(word), 0);
    EXPECT_EQ(F::questionIndex(word), 0);
    // This variant holds a null pointer value, so Qt calls it valid although it is null. A check
    // for validity alone would not treat it like the default-made variant above.
    EXPECT_EQ(F::wordFromValue(QVariant::fromValue(nullptr)), 0);
}

TEST(NoteFlagWord, HiddenIsTheSignOfTheStoredNumber)
{
    // The word is 0x80000003, which is -2147483645 as a signed 32-bit number. The level of 3 makes
    // sure that the lower bits survive the conversions below.
    const qint32 hidden = F::setHidden(F::setZLevel(0, 3), true);
    EXPECT_LT(hidden, 0);
    EXPECT_LT(F::valueFromWord(hidden).toLongLong(), 0); // "zindex < 0" finds it
    EXPECT_GE(F::setHidden(hidden, false), 0);           // "zindex >= 0" finds it again
    // A store handing the word back widened and unsigned still reads as the same word.
    EXPECT_EQ(F::wordFromValue(QVariant(qlonglong(0x80000003LL))), hidden);
    EXPECT_EQ(F::wordFromValue(F::valueFromWord(hidden)), hidden);
}

// Each word here carries a single flag, so a predicate mask that lacks that flag's bit gives 0 and
// fails. The combined masks are tried with each of their two flags alone, since either one must be
// enough.
TEST(NoteFlagWord, PredicateMasksSelectTheNotesTheirQueriesMean)
{
    const qint32 sketch = F::setMapSketch(0, true);
    const qint32 annotation = F::setAnnotation(0, true);
    const qint32 toc = F::setToc(0, true);
    const qint32 card = F::setFlashcard(0, true);
    const qint32 draft = F::setDraft(0, true);
    const qint32 summary = F::setSummary(0, true);
    const qint32 hashed = F::setHasHighlightHash(0, true);

    EXPECT_NE(sketch & F::PredicateMapSketch, 0);
    EXPECT_NE(annotation & F::PredicateAnnotation, 0);
    EXPECT_NE(toc & F::PredicateToc, 0);
    EXPECT_NE(card & F::PredicateFlashcard, 0);
    EXPECT_NE(draft & F::PredicateDraft, 0);
    EXPECT_NE(summary & F::PredicateSummary, 0);
    EXPECT_NE(hashed & F::PredicateInlineCoords, 0);
    for (qint32 w : {annotation, sketch})
        EXPECT_NE(w & F::PredicateAnnotationOrSketch, 0);
    for (qint32 w : {toc, card})
        EXPECT_NE(w & F::PredicateTocOrFlashcard, 0);
    for (qint32 w : {card, sketch})
        EXPECT_NE(w & F::PredicateFlashcardOrSketch, 0);
    // A note with every other flag set passes none of the combined tests it should not.
    const qint32 others =
        qint32(~(F::MapSketchMask | F::AnnotationMask | F::TocMask | F::FlashcardMask));
    // With the four flags at the positions of the table above, this word is 0xDFFF1FFF. It holds
    // the level, question and reserved bits too, so a combined mask that strayed into any of them
    // would give a nonzero result.
    EXPECT_EQ(others & F::PredicateAnnotationOrSketch, 0);
    EXPECT_EQ(others & F::PredicateTocOrFlashcard, 0);
    EXPECT_EQ(others & F::PredicateFlashcardOrSketch, 0);
}

// Merging builds the word to show from two stored words, and splitting sends an edited word back
// to both. The inputs differ in every field checked, so a bit taken from the wrong side shows up.
TEST(NoteFlagWord, ReferenceNoteKeepsHiddenDraftAndReferenceBitsOfItsOwn)
{
    const qint32 target = F::setZLevel(F::setHasReference(0, true), 4);
    const qint32 own = F::setHidden(F::setDraft(F::setZLevel(0, 9), true), true);

    const qint32 shown = F::mergedReferenceWord(target, own);
    EXPECT_EQ(F::zLevel(shown), 4); // from the target
    EXPECT_TRUE(F::hidden(shown));  // from the note
    EXPECT_TRUE(F::draft(shown));
    EXPECT_EQ(F::hasReference(shown), 0); // the note's own, not the target's

    // Setting `flagged` through the reference note changes the target only.
    const F::ReferenceWords written =
        F::splitReferenceWord(F::setFlagged(shown, true), target, own);
    EXPECT_EQ(F::flagged(written.target), 1);
    EXPECT_EQ(F::hasReference(written.target), 1); // the target keeps its own reference bit
    EXPECT_FALSE(F::hidden(written.target));
    EXPECT_EQ(F::flagged(written.own), 0);
    // The note's own level is 9 while the merged word shows 4. Comparing the whole word proves
    // that the split does not write the target's shown level over the level the note keeps for
    // itself.
    EXPECT_EQ(written.own, own);
    // Splitting and merging again must give back the edited word, otherwise an edit made through
    // the reference note would look different once it was reloaded.
    EXPECT_EQ(F::mergedReferenceWord(written.target, written.own), F::setFlagged(shown, true));
}

TEST(NoteOptions, RoundTripThroughSortedJsonText)
{
    // The 250 milliseconds and the explicit UTC zone are there to be lost: a text form that kept
    // whole seconds only would not compare equal after reading back.
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9, 250), QTimeZone::utc());
    QVariantMap options;
    options.insert(QStringLiteral("contentHash"), QStringLiteral("0123456789abcdef"));
    options.insert(QStringLiteral("contentDate"), when);
    // The explicit length of 11 covers nine bytes of rich text, a zero byte and the y. Without it
    // the array would end at the zero byte and the test would not show that binary content
    // survives.
    options.insert(QStringLiteral("highlight_text_rtf"), QByteArray("{\\rtf1 x}\0y", 11));

    const std::optional<QString> text = F::optionsJsonFromOptions(options);
    ASSERT_TRUE(text);
    // The hash was inserted first, yet the date must lead. The opening brace after its key also
    // shows that a date is written as an object, which lets the reader tell it from an ordinary
    // string.
    EXPECT_TRUE(text->startsWith(QStringLiteral("{\"contentDate\":{"))); // keys sorted
    const std::optional<QVariantMap> back = F::optionsFromJson(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value(QStringLiteral("contentHash")), options.value("contentHash"));
    EXPECT_EQ(back->value(QStringLiteral("contentDate")).toDateTime(), when);
    EXPECT_EQ(back->value(QStringLiteral("highlight_text_rtf")).toByteArray(),
              QByteArray("{\\rtf1 x}\0y", 11));
}

// Null text, empty text, plain words and cut-off JSON all give no value instead of an empty map.
// The array is well-formed JSON, but options need an object at the top, so it is refused as well.
TEST(NoteOptions, UnreadableTextGivesNoOptions)
{
    EXPECT_FALSE(F::optionsFromJson(QString()));
    EXPECT_FALSE(F::optionsFromJson(QString::fromLatin1("")));
    EXPECT_FALSE(F::optionsFromJson(QStringLiteral("not json")));
    EXPECT_FALSE(F::optionsFromJson(QStringLiteral("[1,2]")));
    EXPECT_FALSE(F::optionsFromJson(QStringLiteral("{\"a\":")));
}

// JSON has no way to write NaN. One such value makes the whole conversion give no text, so a
// caller can tell this from a map that was written with an entry missing.
TEST(NoteOptions, OptionsThatCannotBeWrittenLeaveTheTextAlone)
{
    QVariantMap options;
    options.insert(QStringLiteral("bad"), qQNaN());
    EXPECT_FALSE(F::optionsJsonFromOptions(options));
}

// The list sits three maps deep. The extra keys beside it, one next to the list and one at the
// top, are there to show whether an edit drops its neighbours.
QVariantMap tocOptions(const QVariant &list)
{
    QVariantMap perDocument{{QStringLiteral("tocNoteIds"), list},
                            {QStringLiteral("other"), QStringLiteral("kept")}};
    QVariantMap groups{{QStringLiteral("doc1"), perDocument}};
    return QVariantMap{{QStringLiteral("bookGroupNotes"), groups},
                       {QStringLiteral("title"), QStringLiteral("T")}};
}

QVariant tocList(const QVariantMap &options)
{
    return options.value("bookGroupNotes").toMap().value("doc1").toMap().value("tocNoteIds");
}

// Only the first of the two B entries is blanked. The slot stays as an empty string, so the list
// keeps its length and C its position.
TEST(TocEntries, ListedNoteIsBlankedInPlace)
{
    QVariantMap options = tocOptions(QVariantList{"A", "B", "C", "B"});
    EXPECT_EQ(F::blankTocEntry(options, QStringLiteral("doc1"), QStringLiteral("B")),
              F::TocEntry::Blanked);
    EXPECT_EQ(tocList(options), QVariant(QVariantList{"A", "", "C", "B"}));
    // Nested variant maps are values, so a changed list has to be written back through each level.
    // Rebuilding a level with only the changed key would lose this entry or the title.
    EXPECT_EQ(options.value("bookGroupNotes").toMap().value("doc1").toMap().value("other"),
              QVariant(QStringLiteral("kept")));
    EXPECT_EQ(options.value("title"), QVariant(QStringLiteral("T")));
}

// A list that lacks the note and a document that has no list give different answers, and neither
// touches the map. The empty map must stay empty, because looking a key up with the non-const
// index operator would insert it.
TEST(TocEntries, UnlistedNoteOrMissingListChangesNothing)
{
    const QVariantMap original = tocOptions(QVariantList{"A"});
    QVariantMap options = original;
    EXPECT_EQ(F::blankTocEntry(options, QStringLiteral("doc1"), QStringLiteral("Z")),
              F::TocEntry::NotListed);
    EXPECT_EQ(options, original);
    EXPECT_EQ(F::blankTocEntry(options, QStringLiteral("doc2"), QStringLiteral("A")),
              F::TocEntry::NoList);
    EXPECT_EQ(options, original);
    QVariantMap empty;
    EXPECT_EQ(F::blankTocEntry(empty, QStringLiteral("doc1"), QStringLiteral("A")),
              F::TocEntry::NoList);
    EXPECT_TRUE(empty.isEmpty());
}

} // namespace
