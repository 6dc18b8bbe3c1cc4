// SPDX-License-Identifier: AGPL-3.0-or-later
// Note semantics that need no other record: map positions, link path codes, question parts,
// titles, hashtag edits and the excerpt's rich copy, on notes made in the test.
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlNoteMarkup.h>
#include <platform/store/Model.h>
#include <platform/text/AttributedString.h>
#include <platform/text/TextAttributes.h>

#include <QCoreApplication>
#include <QPointF>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a note straight from the BookNote entity of the managed object model, so the tests need
// no open store. The entity is dereferenced unchecked, so it must exist in the model. Each note
// gets the same noteid, so two notes made in one test can't be told apart by it.
std::unique_ptr<QlBookNote> newNote()
{
    auto note = std::make_unique<QlBookNote>(
        *QlDataModel::managedObjectModel()->entity(QStringLiteral("BookNote")));
    note->setNoteid(QStringLiteral("11111111-0000-4000-8000-000000000001"));
    return note;
}

// A comment entry with exactly these two keys. Several tests compare whole maps with it, so an
// extra key here would break them.
QVariantMap text(const QString &t)
{
    return {{QStringLiteral("type"), QStringLiteral("TextNote")}, {QStringLiteral("text"), t}};
}

// A picture entry without a "text" key, used where a walk over the comments has to pass over
// something that is not text.
QVariantMap paint()
{
    return {{QStringLiteral("type"), QStringLiteral("PaintNote")},
            {QStringLiteral("paint"), QStringLiteral("abc")}};
}

// The list under "multiquestionindices" is what sets this entry apart from paint(). The paint
// value differs as well, so the two maps never compare equal by accident.
QVariantMap complexEntry()
{
    return {{QStringLiteral("type"), QStringLiteral("PaintNote")},
            {QStringLiteral("paint"), QStringLiteral("def")},
            {QStringLiteral("multiquestionindices"), QVariantList{1, 2}}};
}

// Reads the stored string by key, past the parsing accessors, so that a test can check the exact
// text that was written.
QString mindpos(QlBookNote &note)
{
    return note.valueForKey(QStringLiteral("mindpos")).toString();
}

} // namespace

// --- Map positions ---

struct SizeCase
{
    const char *name;
    // The stored text has the form "x,y;;;w,h", and either side of ";;;" may be missing.
    const char *before; // nullptr: no mindpos
    const char *after;
};
class MindSize : public testing::TestWithParam<SizeCase>
{
};
// Only the part after ";;;" may change when a size is written.
TEST_P(MindSize, SizePartJoinsThePositionPart)
{
    auto note = newNote();
    // With a null case the attribute is never set, which exercises a note that has no position at
    // all rather than one with an empty string.
    if (GetParam().before)
        note->setValueForKey(QStringLiteral("mindpos"), QString::fromUtf8(GetParam().before));
    note->setMindsizeBySize(QSizeF(30, 40.5));
    EXPECT_EQ(mindpos(*note), QString::fromUtf8(GetParam().after));
}
// The position part is carried over as text: "1.5,2" stays as it is and is not rewritten as
// "1.500000,2.000000". The size is always written anew with six decimals, and an old size such as
// "5,6" is replaced, not appended to. Without a position the string still starts with ";;;", so
// that the size is not read as a place.
INSTANTIATE_TEST_SUITE_P(
    Tree, MindSize,
    testing::Values(SizeCase{"none", nullptr, ";;;30.000000,40.500000"},
                    SizeCase{"positionOnly", "1.5,2", "1.5,2;;;30.000000,40.500000"},
                    SizeCase{"positionAndSize", "1,2;;;5,6", "1,2;;;30.000000,40.500000"},
                    SizeCase{"sizeOnly", ";;;5,6", ";;;30.000000,40.500000"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Tree, PositionRoundTripKeepsTheSizePart)
{
    auto note = newNote();
    // A size without a position: the point must read as invalid, while the size is still found
    // behind the separator.
    note->setValueForKey(QStringLiteral("mindpos"), QStringLiteral(";;;30,40"));
    EXPECT_FALSE(note->pointValueFromMindposWithSizeMindmapOffset({800, 600}, {}).isValid());
    EXPECT_EQ(note->sizeValueFromMindpos().toSizeF(), QSizeF(30, 40));

    // Stored x is 100.25 - 10 (offset) - 400 (half the map width) + 20000 = 19690.25, and stored y
    // is -50 - 20 - 300 + 20000 = 19630. The size part "30,40" keeps its own spelling, since a
    // place write copies it unparsed.
    note->setMindposByPointMindmapSizeMindmapOffset({100.25, -50}, {800, 600}, {10, 20});
    EXPECT_EQ(mindpos(*note), QStringLiteral("19690.250000,19630.000000;;;30,40"));
    // Reading undoes the sum with the same map size and offset. With offset zero below, x becomes
    // 19690.25 - 20000 + 400 = 90.25 and y becomes 19630 - 20000 + 300 = -70.
    EXPECT_EQ(note->pointValueFromMindposWithSizeMindmapOffset({800, 600}, {10, 20}).toPointF(),
              QPointF(100.25, -50));
    // The same stored place seen from another offset moves with it.
    EXPECT_EQ(note->pointValueFromMindposWithSizeMindmapOffset({800, 600}, {0, 0}).toPointF(),
              QPointF(90.25, -70));
    // This form takes the position text as an argument, so it needs no note. An empty first number
    // makes the whole place invalid rather than reading it as 0.
    EXPECT_FALSE(QlBookNote::pointValueFromMindposWithSizeMindmapOffsetMindpos({}, {},
                                                                              QStringLiteral(",5"))
                     .isValid());
    EXPECT_FALSE(note->inMindMap() == 0);
    // A group note id alone takes the note off the map, although its mindpos is still stored.
    note->setGroupnoteid(QStringLiteral("x"));
    EXPECT_EQ(note->inMindMap(), 0);
}

// The stored text of a place is "%f,%f" of single-precision numbers: six decimals, halves
// away from zero (x.0078125 is a half), and a zero never signed.
struct PlaceCase
{
    const char *name;
    QPointF point; // with map size 0 × 0 and no offset, so stored = point + 20000
    const char *stored;
};
// Runs one place write per case, with the map size and offset at zero so that only the 20000 shift
// and the number formatting are at work.
class MindPlaceText : public testing::TestWithParam<PlaceCase>
{
};
TEST_P(MindPlaceText, WritesPrintfDecimals)
{
    auto note = newNote();
    // The zero size and offset are part of the expected values: any other pair would shift every
    // stored number in the table.
    note->setMindposByPointMindmapSizeMindmapOffset(GetParam().point, QSizeF(0, 0), {});
    EXPECT_EQ(mindpos(*note), QString::fromUtf8(GetParam().stored));
}
// 0.0078125 lies exactly between two six-decimal values, so it tells rounding away from zero
// (0.007813) from rounding to even (0.007812). In "tinyNegative" the sum is about -0.0000001,
// which is not zero, so its sign survives as "-0.000000". In "large", 3e9 + 20000 is 3000020000,
// but single-precision numbers of that size are 256 apart, and the nearest is 3000019968.
INSTANTIATE_TEST_SUITE_P(
    Tree, MindPlaceText,
    testing::Values(PlaceCase{"whole", {1, -2}, "20001.000000,19998.000000"},
                    PlaceCase{"halfAwayUp", {0.0078125, -19999.9921875}, "20000.007813,0.007813"},
                    PlaceCase{"halfNegative", {-20000.0078125, -20000.5078125}, "-0.007813,-0.507813"},
                    PlaceCase{"zeroUnsigned", {-20000, -20000}, "0.000000,0.000000"},
                    PlaceCase{"tinyNegative", {-20000.0000001, 1e6}, "-0.000000,1020000.000000"},
                    PlaceCase{"large", {3e9, -3e9}, "3000019968.000000,-2999980032.000000"}),
    [](const auto &info) { return std::string(info.param.name); });

// Malformed places read as no place; a size part alone is kept by a place write.
struct PlaceReadCase
{
    const char *name;
    const char *stored;
    bool valid;
    QPointF point; // stored value minus 20000, when valid
};
class MindPlaceRead : public testing::TestWithParam<PlaceReadCase>
{
};
// Reads the text through the form that takes it as an argument, with zero size and offset, so the
// result is the stored pair minus 20000.
TEST_P(MindPlaceRead, ReadsOnlyTwoNonEmptyNumbers)
{
    const QVariant p = QlBookNote::pointValueFromMindposWithSizeMindmapOffsetMindpos(
        QSizeF(0, 0), {}, QString::fromUtf8(GetParam().stored));
    // This has to be an ASSERT: it ends the case before an invalid value is turned into a point,
    // which would otherwise read as (0, 0) and fail with a misleading message.
    ASSERT_EQ(p.isValid(), GetParam().valid);
    if (GetParam().valid) {
        EXPECT_EQ(p.toPointF(), GetParam().point);
    }
}
// Empty and unreadable numbers are treated differently. An empty one, as in "5,", makes the place
// invalid, while "abc" counts as 0 and gives 0 - 20000 = -20000. A third number is ignored, spaces
// around the numbers are allowed, and "2.0001e4" is read as 20001, giving 1.
INSTANTIATE_TEST_SUITE_P(
    Tree, MindPlaceRead,
    testing::Values(PlaceReadCase{"plain", "20001.5,19999", true, {1.5, -1}},
                    PlaceReadCase{"spaces", " 20001.5 , 19999 ;;;3,4", true, {1.5, -1}},
                    PlaceReadCase{"thirdIgnored", "20001,20002,7", true, {1, 2}},
                    PlaceReadCase{"plusSign", "+20001,20002", true, {1, 2}},
                    PlaceReadCase{"exponent", "2.0001e4,2e4", true, {1, 0}},
                    PlaceReadCase{"garbageIsZero", "abc,20000", true, {-20000, 0}},
                    PlaceReadCase{"oneNumber", "20001", false, {}},
                    PlaceReadCase{"emptyFirst", ",5", false, {}},
                    PlaceReadCase{"emptySecond", "5,", false, {}},
                    PlaceReadCase{"sizeOnly", ";;;30,40", false, {}},
                    PlaceReadCase{"empty", "", false, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Link path codes ---

TEST(Links, PathCodeRoundTripsAndIsGzipInTheUrlSafeAlphabet)
{
    // The path mixes nested number lists with a string, so the round trip has to keep both the
    // nesting and the element types apart. The string holds "/" and "+" to show that characters
    // inside the data don't leak into the code.
    const QVariantList path{QVariantList{1.5, 2}, QVariantList{3, 4}, QStringLiteral("a/b+c")};
    const QString code = QlBookNote::pathCodeFromArray(path);
    EXPECT_FALSE(code.contains(QLatin1Char('/')));
    EXPECT_FALSE(code.contains(QLatin1Char('+')));
    // Maps the URL-safe characters back to standard base64, which fromBase64 expects by default.
    // Left in place, "_" and "-" would be skipped as invalid and the bytes after them would shift.
    QString standard = code;
    standard.replace(QLatin1Char('_'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('+'));
    // 1f 8b are the two bytes that open every gzip stream, so this checks the container without
    // depending on the compressed bytes that follow.
    EXPECT_TRUE(QByteArray::fromBase64(standard.toLatin1()).startsWith("\x1f\x8b"));
    EXPECT_EQ(QlBookNote::arrayFromPathCode(code).toList(), path);
    // A code that can't be read gives an invalid QVariant, not an empty list, so callers can tell
    // a failure from an empty path.
    EXPECT_FALSE(QlBookNote::arrayFromPathCode(QStringLiteral("bm90IGd6aXA=")).isValid());
    EXPECT_FALSE(QlBookNote::arrayFromPathCode(QString()).isValid());
}

TEST(Links, LinkEntriesReadSummaryPathAndOlderScheme)
{
    auto note = newNote();
    const QString a = QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000A");
    const QString b = QStringLiteral("BBBBBBBB-0000-4000-8000-00000000000B");
    const QString c = QStringLiteral("CCCCCCCC-0000-4000-8000-00000000000C");
    const QVariantList path{QVariantList{1, 2}};
    // Each comment shows one link form: a summary link, a link in the older scheme, a link with a
    // path, and text without a link. The last one yields no entry, which is why three entries come
    // out of four comments.
    note->setNotes({text(QStringLiteral("see corvanelle3app://note/") + a + "/summary/0"),
                    text(QStringLiteral("corvanelleapp://note/") + b),
                    text(QStringLiteral("drawn corvanelle3app://note/") + c + "/path/" +
                         QlBookNote::pathCodeFromArray(path) + " here"),
                    text(QStringLiteral("no link"))});
    const QVariantList entries = note->linkNotes();
    ASSERT_EQ(entries.size(), 3);
    // The link text is what remains of the comment once the link is cut out, trimmed at its ends.
    // Spaces inside it are kept, so "drawn <link> here" becomes "drawn  here" with two spaces. The
    // "path" key is present only when the link carries a path, so these whole-map comparisons
    // would fail on an empty one.
    EXPECT_EQ(entries[0].toMap(),
              (QVariantMap{{"noteid", a}, {"linktext", "see"}, {"summary", true}}));
    EXPECT_EQ(entries[1].toMap(),
              (QVariantMap{{"noteid", b}, {"linktext", ""}, {"summary", false}}));
    EXPECT_EQ(entries[2].toMap(), (QVariantMap{{"noteid", c},
                                               {"linktext", "drawn  here"},
                                               {"summary", false},
                                               {"path", path}}));
    EXPECT_EQ(note->summaryLinks(), QSet<QString>{a});
    EXPECT_TRUE(note->hasSummaryLinks());

    // The comment is found by the note id in its link. Its leading words are replaced, while the
    // link and its path code must survive, as the path read back below shows.
    EXPECT_TRUE(note->annotateLinkAnnotext(c, QStringLiteral("new words")));
    EXPECT_TRUE(note->notes()[2]
                    .toMap()
                    .value("text")
                    .toString()
                    .startsWith(QStringLiteral("new words corvanelle3app://note/") + c + "/path/"));
    EXPECT_EQ(note->linkNotes()[2].toMap().value("path").toList(), path);
    // The comment for b held nothing but the link, so it leaves the list with it and four comments
    // become three. The second call finds no link to b and reports false.
    EXPECT_TRUE(note->removeLink(b));
    EXPECT_FALSE(note->removeLink(b));
    EXPECT_EQ(note->notes().size(), 3);
}

// The notes a comment sums up are read from its summary link, in either scheme, and only
// from text comments.
TEST(Links, SummaryLinksOfEachComment)
{
    const QString a = QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000A");
    // One comment and the ids that its summary links should yield; an empty set means the comment
    // sums up nothing.
    struct Case
    {
        const char *name;
        QVariantMap comment;
        QSet<QString> ids;
    };
    // "wordBeforeTheScheme" shows that the scheme must not be the tail of a longer word. "noLink"
    // shows that "/summary/0" means nothing without a link before it. "notAText" carries a
    // complete summary link, so only its type can keep it out.
    const Case cases[] = {
        {"currentScheme", text(QStringLiteral("sums corvanelle3app://note/") + a + "/summary/0"), {a}},
        {"olderScheme", text(QStringLiteral("corvanelleapp://note/") + a + "/summary/0"), {a}},
        {"plainLink", text(QStringLiteral("corvanelle3app://note/") + a), {}},
        {"wordBeforeTheScheme", text(QStringLiteral("xcorvanelle3app://note/") + a + "/summary/0"), {}},
        {"noLink", text(QStringLiteral("no link /summary/0")), {}},
        {"notAText", {{QStringLiteral("type"), QStringLiteral("PaintNote")},
                      {QStringLiteral("text"), QStringLiteral("corvanelle3app://note/") + a + "/summary/0"}},
         {}},
    };
    for (const Case &c : cases) {
        auto note = newNote();
        note->setNotes({c.comment});
        EXPECT_EQ(note->summaryLinks(), c.ids) << c.name;
    }
}

TEST(Links, PagePositionsAreCommaSeparatedRunsOfDigitsAndDots)
{
    // The check is on shape, not on numeric value: "..,." passes because each run is made of dots,
    // and four runs are as good as two. At least one comma is needed, and no run may be empty.
    // "1,2\n" guards the end of the match, since a plain "$" in a regular expression also matches
    // before a final newline.
    const struct
    {
        const char *startpos;
        bool page;
    } cases[] = {
        {"1.5,2,3.25,4", true}, {"1,2", true},   {"..,.", true},  {"12", false},
        {"", false},            {",1", false},   {"1,", false},   {"1,,2", false},
        {"1, 2", false},        {"1,2x", false}, {"3|0|0.45", false}, {"-1,2", false},
        {"1,2\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QlBookNote::isPagePosition(QString::fromUtf8(c.startpos)), c.page) << c.startpos;
}

// --- Question and answer parts ---

TEST(Parts, AutomaticQuestionIndexAndPart)
{
    // Parts are numbered 1 for the title, 2 for the excerpt and 3 onwards for the comments. The
    // automatic question is the first part that has content, so it moves from 3 to 2 to 1 as the
    // excerpt and the title are filled in.
    auto note = newNote();
    EXPECT_FALSE(note->autoQuestionIndex().isValid());
    EXPECT_FALSE(note->questionPartByIndex().isValid());
    note->setNotes({paint()});
    EXPECT_EQ(note->autoQuestionIndex().toInt(), 3);
    EXPECT_EQ(note->questionPartByIndex().toMap(), paint());
    note->setHighlight_text(QStringLiteral("excerpt"));
    EXPECT_EQ(note->autoQuestionIndex().toInt(), 2);
    note->setNotetitle(QStringLiteral("title"));
    EXPECT_EQ(note->questionPartByIndex().toString(), QStringLiteral("title"));
    // A stored index wins over the automatic choice: the title is set, yet the question is now the
    // first comment.
    note->setQuestionIndex(3);
    EXPECT_EQ(note->questionPartByIndex().toMap(), paint());
}

TEST(Parts, ExcerptTextFirstAndCommentParts)
{
    auto note = newNote();
    const QVariantMap pic{{QStringLiteral("paint"), QStringLiteral("p")}};
    note->setHighlight_text(QStringLiteral("words"));
    note->setHighlight_pic(pic);
    // The "text" value is a number on purpose. Such a part reads as an empty string, not as "5".
    note->setNotes({QVariantMap{{"type", "TextNote"}, {"text", 5}}});
    // With both a picture and words in the excerpt, part 2 is the picture unless the caller asks
    // for text first.
    EXPECT_EQ(note->subnotePartFromIndexTextFirst(2, false).toMap(), pic);
    EXPECT_EQ(note->subnotePartFromIndexTextFirst(2, true).toString(), QStringLiteral("words"));
    EXPECT_TRUE(note->canTextFirst());
    EXPECT_EQ(note->subnotePartFromIndex(3).toString(), QString(""));
    // One comment makes 3 the last valid index, so 4 is past the end and 0 lies below the title.
    // Both give an invalid value, unlike the empty string of part 3.
    EXPECT_FALSE(note->subnotePartFromIndex(4).isValid());
    EXPECT_FALSE(note->subnotePartFromIndex(0).isValid());
}

TEST(Parts, ComplexQuestionIndicesAndCounts)
{
    auto note = newNote();
    // The record sits at inner index 1 but is hidden from display, so it has no display index and
    // is left out of the part counts. Both index conversions answer -1 for it instead of pointing
    // at a neighbour.
    note->setNotes({text(QStringLiteral("a")), complexEntry()});
    EXPECT_EQ(note->displayIndexFromInnerIndex(0), 0);
    EXPECT_EQ(note->displayIndexFromInnerIndex(1), -1);
    EXPECT_EQ(note->innerIndexFromDisplayIndex(0), 0);
    EXPECT_EQ(note->innerIndexFromDisplayIndex(1), -1);
    EXPECT_EQ(note->qaPartCount(), 1);
    EXPECT_EQ(note->questionPartCount(), 1);
    EXPECT_EQ(note->notesRemovingComplexQuestion(), QVariantList{text(QStringLiteral("a"))});

    // The record is appended after the three kept comments and replaces the old one. It is then
    // entry 4 of the list, and the question index becomes 4 + 2 = 6, which is its own part number.
    note->setNotesWithComplexQuestion(
        {text(QStringLiteral("a")), text(QStringLiteral("b")), paint()}, complexEntry());
    EXPECT_EQ(note->notes().size(), 4);
    EXPECT_EQ(note->questionIndex(), 6);
    EXPECT_EQ(note->complexQuestion(), complexEntry());
}

// The flag word holds the index in 7 bits: an index above 127 must be refused, not
// wrapped onto another part, and a refusal leaves the note's flags and comments alone.
TEST(Parts, QuestionIndexAbove127IsRefused)
{
    struct Case
    {
        int index;
        bool stored;
    };
    // Both edges of the range are covered: 127 is the largest value 7 bits can hold, and 128 would
    // wrap to 0. Zero is a legal value, so a refusal can't be reported by storing 0.
    const Case cases[] = {{0, true},    {1, true},     {126, true}, {127, true},
                          {128, false}, {200, false}, {-1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        auto note = newNote();
        // The flag, the level and the index share zindex, so all of them get a non-default value
        // first. An index write that spills into its neighbours then shows up in the checks at the
        // end of the loop.
        note->setFlagged(true);
        note->setZLevel(9);
        note->setQuestionIndex(5);
        // Taken after index 5 is set, so that a refused call has to leave the entire word as it
        // was, not just the index bits.
        const qint32 before = note->zindex();
        EXPECT_EQ(note->setQuestionIndex(c.index), c.stored);
        EXPECT_EQ(note->questionIndex(), c.stored ? c.index : 5);
        if (!c.stored) {
            EXPECT_EQ(note->zindex(), before);
        }
        EXPECT_TRUE(note->flagged());
        EXPECT_EQ(note->zLevel(), 9);
    }
}

// A complex record's index is the new comment count + 2: 125 entries with the record
// reach 127, one more would wrap.
TEST(Parts, ComplexQuestionRecordPastIndexLimitIsRefused)
{
    struct Case
    {
        int comments; // kept comments, before the record is appended
        bool stored;
    };
    // With 124 kept comments the record is entry 125 and gets index 125 + 2 = 127, the last that
    // fits. With 125 it would need 128, so the call is refused.
    const Case cases[] = {{0, true}, {124, true}, {125, false}, {198, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comments);
        auto note = newNote();
        // The old comment and index 3 give a refusal something to preserve. Storing the list
        // before checking the limit would lose the comment.
        const QVariantList old{text(QStringLiteral("old"))};
        note->setNotes(old);
        note->setQuestionIndex(3);
        QVariantList list;
        for (int i = 0; i < c.comments; ++i)
            list << text(QString::number(i));
        EXPECT_EQ(note->setNotesWithComplexQuestion(list, complexEntry()), c.stored);
        if (c.stored) {
            EXPECT_EQ(note->questionIndex(), c.comments + 3);
            EXPECT_EQ(note->notes().size(), c.comments + 1);
            // The case with no kept comments also ends with index 3 and one entry, just like the
            // starting state, so this is the check that proves the record was stored.
            EXPECT_EQ(note->complexQuestion(), complexEntry());
        } else {
            EXPECT_EQ(note->questionIndex(), 3);
            EXPECT_EQ(note->notes(), old);
        }
    }
}

TEST(Parts, EditableNavigation)
{
    auto note = newNote();
    // Past the last comment there is one more slot for typing a new one; without comments it is
    // index 3. Zero means there is nowhere further to go.
    EXPECT_EQ(note->nextEditableSubIndex(2), 3) << "no comments: the typing slot";
    EXPECT_EQ(note->nextEditableSubIndex(3), 0);
    note->setNotes({text(QStringLiteral("one")), paint(), text(QStringLiteral("three"))});
    // Parts: 3 text, 4 picture, 5 text, 6 the typing slot.
    EXPECT_EQ(note->nextEditableSubIndex(0), 3);
    // Part 4 is a picture and can't be edited, so navigation steps over it in both directions.
    EXPECT_EQ(note->nextEditableSubIndex(3), 5);
    EXPECT_EQ(note->nextEditableSubIndex(5), 6);
    EXPECT_EQ(note->nextEditableSubIndex(6), 0);
    // Starts at -1, which no text length can be, so a call that fails to write the length is
    // noticed.
    qint64 length = -1;
    EXPECT_EQ(note->prevEditableSubIndexEndIndex(6, &length), 5);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(note->prevEditableSubIndexEndIndex(5, &length), 3);
    EXPECT_EQ(length, 3);
    // Going back from the excerpt reaches the title even though it is empty, and the length is
    // reset to 0 instead of keeping the 3 from the call before. The last call shows that the
    // length pointer may be null.
    EXPECT_EQ(note->prevEditableSubIndexEndIndex(2, &length), 1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(note->prevEditableSubIndexEndIndex(1, nullptr), 0);
}

TEST(Parts, RecognitionNeeds)
{
    auto note = newNote();
    // A picture without text is the basic case for recognition. The steps below change one
    // condition at a time, so their order matters.
    note->setHighlight_pic({{QStringLiteral("paint"), QStringLiteral("p")}});
    EXPECT_TRUE(note->requireOCR());
    EXPECT_TRUE(note->canOCR());
    note->setStartpos(QStringLiteral("DA3DAVIV,1,2"));
    EXPECT_FALSE(note->requireOCR()) << "a video note";
    // Clears the position again; otherwise it would go on suppressing recognition and hide the
    // effect of the text checks.
    note->setStartpos(QString());
    // Text is not enough to turn recognition off: a run of question marks marks it as invalid and
    // keeps the need alive until proper text replaces it.
    note->setHighlight_text(QStringLiteral("bad ??? text"));
    EXPECT_TRUE(note->invalidText());
    EXPECT_TRUE(note->requireOCR());
    note->setHighlight_text(QStringLiteral("good text"));
    EXPECT_FALSE(note->requireOCR());
    EXPECT_FALSE(note->canOCR());
}

// --- Titles ---

TEST(Titles, SyncTitleAndTitleModes)
{
    auto note = newNote();
    // Compared through the same translation lookup, so the check holds in whatever language the
    // tests run.
    EXPECT_EQ(note->getNoteTitle(), QCoreApplication::translate("DefaultNoteTitle", "Untitled"));
    EXPECT_FALSE(note->autoTitleMode());
    // The title is made from the spans between "**" markers, joined with ";". Text outside the
    // spans is dropped, and an excerpt without spans clears the title, as the next step shows.
    note->setHighlight_text(QStringLiteral("  **alpha** and **beta gamma**\n"));
    note->syncTitle();
    EXPECT_EQ(note->notetitle(), QStringLiteral("alpha;beta gamma"));
    note->setHighlight_text(QStringLiteral("no spans"));
    note->syncTitle();
    EXPECT_EQ(note->notetitle(), QString(""));
    // The title counts as automatic when it equals the trimmed excerpt, so the extra space and
    // newline around the excerpt don't matter.
    note->setNotetitle(QStringLiteral("no spans"));
    note->setHighlight_text(QStringLiteral(" no spans\n"));
    EXPECT_TRUE(note->autoTitleMode());

    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    note->setNote_date(stamp);
    // None of these three calls may touch the date: the text "undefined", a value that is not a
    // string, and the title the note already has. Otherwise a call that changes nothing would make
    // the note look edited.
    note->_setNoteTitle(QStringLiteral("undefined"));
    note->_setNoteTitle(42);
    note->_setNoteTitle(QStringLiteral("no spans"));
    EXPECT_EQ(note->note_date(), stamp);
    // The line break becomes a space and the ends are trimmed, so a title stays on one line. This
    // is a real change, so the date moves.
    note->_setNoteTitle(QStringLiteral(" new\ntitle "));
    EXPECT_EQ(note->notetitle(), QStringLiteral("new title"));
    EXPECT_NE(note->note_date(), stamp);
}

TEST(Titles, ClearFormatKeepsPicturesAndThePositionPart)
{
    auto note = newNote();
    const QVariantMap rich{{"type", "HtmlNote"}, {"text", "t"}, {"html", "<b>t</b>"},
                           {"rtf", QByteArray("{\\rtf1 t}")}, {"htmlSize", "1,1"}};
    QVariantMap withMedia = rich;
    // The mere presence of "medialst" protects an entry, even with an empty list. The entry
    // without it is cut down to its type and text.
    withMedia.insert(QStringLiteral("medialst"), QVariantList{});
    note->setNotes({rich, withMedia});
    note->setValueForKey(QStringLiteral("mindpos"), QStringLiteral("1,2;;;3,4"));
    note->clearFormat();
    EXPECT_EQ(note->notes()[0].toMap(), (QVariantMap{{"type", "TextNote"}, {"text", "t"}}));
    EXPECT_EQ(note->notes()[1].toMap(), withMedia);
    EXPECT_EQ(mindpos(*note), QStringLiteral("1,2"));
}

// --- Hashtag edits ---

TEST(Hashtags, AddToTheTagCommentOrANewOne)
{
    auto note = newNote();
    // The tag goes into the comment that already holds one, so the first, plain comment must be
    // passed over.
    note->setNotesAndUpdateMediaList({text(QStringLiteral("plain")),
                                      text(QStringLiteral("#old note"))});
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    note->setNote_date(stamp);
    // Adding a tag that is already there reports false and leaves the date alone, so callers can
    // use the result to decide whether anything needs saving.
    EXPECT_FALSE(note->addHashtag(QStringLiteral("#old")));
    EXPECT_EQ(note->note_date(), stamp);
    EXPECT_TRUE(note->addHashtag(QStringLiteral("#new")));
    EXPECT_EQ(note->notes()[1].toMap().value("text").toString(), QStringLiteral("#old note #new"));
    EXPECT_EQ(note->hashtagListString(), QStringLiteral("#old #new"));

    // With no comment to extend, a new text comment holding just the tag is created.
    auto bare = newNote();
    EXPECT_TRUE(bare->addHashtag(QStringLiteral("#new")));
    EXPECT_EQ(bare->notes(), QVariantList{text(QStringLiteral("#new"))});
}

struct RemoveCase
{
    const char *name;
    const char *tag;
    // Texts of the comments in list order, so a comment that disappears shows as a shorter list in
    // the next field.
    std::vector<const char *> before;
    std::vector<const char *> after;
    // The expected return value, which must be false whenever the comments stay the same.
    bool changed;
};
class RemoveHashtag : public testing::TestWithParam<RemoveCase>
{
};
TEST_P(RemoveHashtag, MatchesTheTagLiterallyInAnyCase)
{
    const RemoveCase &c = GetParam();
    auto note = newNote();
    QVariantList before;
    for (const char *t : c.before)
        before << text(QString::fromUtf8(t));
    note->setNotesAndUpdateMediaList(before);
    EXPECT_EQ(note->removeHashtag(QString::fromUtf8(c.tag)), c.changed);
    QStringList after;
    for (const QVariant &v : note->notes())
        after << v.toMap().value("text").toString();
    QStringList expected;
    for (const char *t : c.after)
        expected << QString::fromUtf8(t);
    EXPECT_EQ(after, expected);
}
// Only the tag itself is cut out: "x #a #A #ab" keeps the three spaces around the two removed
// tags, and "#ab" stays because it is a longer tag. A comment left empty is dropped from the list.
// "#x(" and "#x." show that the tag has to be escaped before it is used in a pattern.
INSTANTIATE_TEST_SUITE_P(
    Hashtags, RemoveHashtag,
    testing::Values(
        RemoveCase{"caseAndBoundary", "#a", {"x #a #A #ab"}, {"x   #ab"}, true},
        RemoveCase{"onlyTagGoes", "#a", {"#a", "keep"}, {"keep"}, true},
        RemoveCase{"longerTagWithColonStays", "#tag", {"#tag:x y"}, {"#tag:x y"}, false},
        RemoveCase{"metacharactersAreLiteral", "#x(", {"#x( y"}, {" y"}, true},
        RemoveCase{"dotIsNotAWildcard", "#x.", {"#xy z"}, {"#xy z"}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Hashtags, SetHashtagsAddsAndRemoves)
{
    auto note = newNote();
    note->setNotesAndUpdateMediaList({text(QStringLiteral("#b #c"))});
    // The given list is the complete new set: "#c" is missing and goes, "#b" stays in place, and
    // "a" gets its "#" and is added at the end.
    note->setHashtags({QStringLiteral("a"), QStringLiteral("#b")});
    EXPECT_EQ(note->hashtags(), (QStringList{"#b", "#a"}));
}

// --- Rich copy and text highlight entry ---

TEST(Markup, RichCopyRoundTripsThroughTheOptionsWhileTheTextMatches)
{
    auto note = newNote();
    // The excerpt carries "**" markers and the rich copy doesn't, so the two are compared with the
    // markers removed.
    note->setHighlight_text(QStringLiteral("**key** words"));
    AttributedString rich(QStringLiteral("key words"));
    rich.addAttribute(TextAttribute::Bold, true, {0, 3});
    note->setHighlight_text_rtf(rich);
    EXPECT_EQ(note->highlight_text_rtf().string(), QStringLiteral("key words"));
    EXPECT_TRUE(note->highlight_text_rtf().attributesAt(0).value(TextAttribute::Bold).toBool());
    // A changed excerpt makes the copy read as empty, which keeps old formatting from being shown
    // over new words.
    note->setHighlight_text(QStringLiteral("other words"));
    EXPECT_TRUE(note->highlight_text_rtf().isEmpty()) << "a stale copy is ignored";
    // Setting an empty string removes the copy's entry altogether, leaving no empty value behind
    // in the options.
    note->setHighlight_text_rtf(AttributedString());
    EXPECT_TRUE(note->options().isEmpty());
}

TEST(Markup, TextHighlightEntryIsReplacedAddedOrRemoved)
{
    auto note = newNote();
    const QVariantMap rect{{"rect", "1,2,3,4"}};
    note->setHighlights({rect});
    note->setTextHighlight({});
    EXPECT_EQ(note->highlights(), QVariantList{rect});
    // A map without "highlight_text" is not a text highlight, so it is neither added nor allowed
    // to replace the plain rectangle.
    note->setTextHighlight({{"rect", "ignored"}});
    EXPECT_EQ(note->highlights(), QVariantList{rect});
    const QVariantMap first{{"highlight_text", "a"}};
    const QVariantMap second{{"highlight_text", "b"}};
    // A note holds one text highlight at a time: the second call replaces the first, and the
    // rectangle keeps its place in front.
    note->setTextHighlight(first);
    note->setTextHighlight(second);
    EXPECT_EQ(note->highlights(), (QVariantList{rect, second}));
    EXPECT_EQ(note->textHighlight(), second);
    // An empty map removes the text entry only, and the plain text reads as empty afterwards.
    note->setTextHighlight({});
    EXPECT_EQ(note->highlights(), QVariantList{rect});
    EXPECT_EQ(note->highlight_text_plain(), QString());
}
