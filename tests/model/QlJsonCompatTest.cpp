// SPDX-License-Identifier: AGPL-3.0-or-later
// JSON-compatible conversion: which arrays pack, round trips of every value kind through JSON
// text, values that cannot be represented, damaged markers, deterministic text, and the gzip
// blobs of stroke lists (checked against the system's gzip tool).
#include <model/QlJsonCompat.h>

#include <QDateTime>
#include <QPointF>
#include <QProcess>
#include <QRectF>
#include <QSizeF>
#include <QTimeZone>
#include <QTransform>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using J = QlJsonCompat;

// Gives an empty string for a value that is not a map or has no marker, so it can be called on any
// conversion result.
QString typeOf(const QVariant &v)
{
    return v.toMap().value(QStringLiteral("_jsonvalueType")).toString();
}

// Multiples of 0.1 are mostly not exact in binary, so a trip through single precision changes them
// visibly.
QVariantList numbers(int n)
{
    QVariantList l;
    for (int i = 0; i < n; ++i)
        l.append(0.1 * (i + 1));
    return l;
}

// Halves and quarters are exact in single precision at these sizes, so points can be compared for
// equality even after packing. The two coordinates differ in sign and size, which exposes swapped
// ones.
QVariantList points(int n)
{
    QVariantList l;
    for (int i = 0; i < n; ++i)
        l.append(QPointF(i + 0.5, -i - 0.25));
    return l;
}

// A row for the choice between a plain array and one packed marker. The flag selects the
// compatible form, which leaves arrays unpacked.
struct PackCase
{
    const char *name;
    QVariantList array;
    bool compatibility;
    const char *packedAs; // "" when it stays an array
};

// Rows print by name in test listings.
void PrintTo(const PackCase &c, std::ostream *os)
{
    *os << c.name;
}

class Packing : public testing::TestWithParam<PackCase>
{
};

// Packing needs at least six elements and a first and last element of the same packable kind. The
// elements in between are not consulted, which is why the ends matter so much here.
TEST_P(Packing, DecidesFromLengthAndEnds)
{
    const PackCase &c = GetParam();
    const QVariant out = J::transArrayToJSONCompatible(c.array, c.compatibility);
    // Tests the first character, so "" means that the array must stay an array.
    if (*c.packedAs) {
        EXPECT_EQ(typeOf(out), QString::fromLatin1(c.packedAs));
        // Read back: one element per element, in single precision.
        const QVariantList back = J::untransObjectFromJSONCompatible(out).toList();
        // Compares lengths only, as the numbers themselves lose precision. The tests below check
        // the values.
        ASSERT_EQ(back.size(), c.array.size());
    } else {
        ASSERT_EQ(out.metaType().id(), QMetaType::QVariantList);
        EXPECT_EQ(out.toList().size(), c.array.size());
    }
}

// Takes the list by value, so the caller's list is untouched. It must not be empty, because
// first() and last() need an element.
QVariantList withEnds(QVariantList l, const QVariant &first, const QVariant &last)
{
    l.first() = first;
    l.last() = last;
    return l;
}

// The rows with five and six elements pin the limit from both sides. Integers pack just like
// doubles, and a point at one end with a number at the other keeps the array as it is.
INSTANTIATE_TEST_SUITE_P(
    JsonCompat, Packing,
    testing::Values(
        PackCase{"fiveNumbersStay", numbers(5), false, ""},
        PackCase{"sixNumbersPack", numbers(6), false, "NumberData"},
        PackCase{"sixNumbersCompatibleStay", numbers(6), true, ""},
        PackCase{"lastIsStringStays", withEnds(numbers(6), 1, QStringLiteral("x")), false, ""},
        PackCase{"integersPack", QVariantList{1, 2, 3, 4, 5, 6}, false, "NumberData"},
        PackCase{"fivePointsStay", points(5), false, ""},
        PackCase{"sixPointsPack", points(6), false, "PointData"},
        PackCase{"pointsCompatibleStay", points(100), true, ""},
        PackCase{"pointThenNumberStays", withEnds(points(6), QPointF(1, 1), 2), false, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JsonCompat, PackedNumbersComeBackInSinglePrecision)
{
    QVariantList list = numbers(6);
    // The ends are still numbers, so the list packs although strings stand in between. Packing
    // therefore loses such strings: "2.5" returns as a number and "n/a" as 0.
    list[2] = QStringLiteral("2.5"); // a string in between counts as the number it spells
    list[3] = QStringLiteral("n/a"); // anything else as 0
    const std::optional<QByteArray> json = J::jsonData(list);
    ASSERT_TRUE(json);
    // The text holds a marker object at the top, not an array, yet the reader unpacks it into a
    // list.
    const QVariantList back = J::arrayFromJSONData(*json).toList();
    ASSERT_EQ(back.size(), 6);
    EXPECT_EQ(back[0].toFloat(), 0.1f);
    EXPECT_NE(back[0].toDouble(), 0.1); // only single precision survives
    EXPECT_EQ(back[2].toFloat(), 2.5f);
    EXPECT_EQ(back[3].toFloat(), 0.0f);
    EXPECT_EQ(back[5].toFloat(), 0.6f);
}

TEST(JsonCompat, PackedPointsComeBackAsPoints)
{
    const QVariantList stroke = points(1000);
    const std::optional<QByteArray> json = J::jsonData(stroke);
    ASSERT_TRUE(json);
    // Two single-precision numbers a point make 8000 bytes, or 10668 Base64 characters, which
    // leaves room for the marker. Separate point markers take over 40 characters each and would
    // far exceed the limit.
    EXPECT_LT(json->size(), 1000 * 12); // one Base64 string, not a marker per point
    const QVariantList back = J::arrayFromJSONData(*json).toList();
    ASSERT_EQ(back.size(), 1000);
    EXPECT_EQ(back[999].toPointF(), QPointF(999.5, -999.25));
}

TEST(JsonCompat, CompatibleFormWritesOneMarkerPerPoint)
{
    const QVariant out = J::transArrayToJSONCompatible(points(100), true);
    const QVariantList list = out.toList();
    ASSERT_EQ(list.size(), 100);
    for (const QVariant &e : list)
        EXPECT_EQ(typeOf(e), QStringLiteral("CGPoint"));
    // Reading needs no flag: the markers themselves tell how each element was written.
    EXPECT_EQ(J::untransArrayFromJSONCompatible(list).at(7).toPointF(), QPointF(7.5, -7.25));
}

// Sends a nested tree through real JSON text, not just through the conversion, so it also covers
// what the text format does to numbers, quotes, accents and bytes.
TEST(JsonCompat, EveryKindSurvivesJsonText)
{
    // The milliseconds are set so that a format cut to whole seconds would fail the comparison.
    const QDateTime when = QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 123), QTimeZone::utc());
    QVariantMap inner;
    inner.insert(QStringLiteral("size"), QSizeF(3.5, 4));
    // Four elements are too few to pack, so each is converted by its own kind, also inside a list
    // within a dictionary.
    inner.insert(QStringLiteral("list"),
                 QVariantList{QPointF(1, 2), QByteArray("\x00\xff", 2), QStringLiteral("s"), 7});
    QVariantMap tree;
    tree.insert(QStringLiteral("date"), when);
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    tree.insert(QStringLiteral("data"), QByteArray("\x01\x02\x00\x80zz", 6));
    tree.insert(QStringLiteral("point"), QPointF(-1.25, 1e6));
    tree.insert(QStringLiteral("rect"), QRectF(1, 2, 30, 40));
    tree.insert(QStringLiteral("transform"), QVariant::fromValue(QTransform(1, 2, 3, 4, 5, 6)));
    tree.insert(QStringLiteral("flag"), true);
    tree.insert(QStringLiteral("nothing"), J::null());
    tree.insert(QStringLiteral("text"), QStringLiteral("Résumé \"quoted\""));
    tree.insert(QStringLiteral("inner"), inner);

    const std::optional<QByteArray> json = J::jsonData(tree);
    ASSERT_TRUE(json);
    const std::optional<QVariantMap> back = J::dictionaryFromJSONData(*json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value("date").toDateTime(), when);
    EXPECT_EQ(back->value("data").toByteArray(), QByteArray("\x01\x02\x00\x80zz", 6));
    EXPECT_EQ(back->value("point").toPointF(), QPointF(-1.25, 1e6));
    EXPECT_EQ(back->value("rect").toRectF(), QRectF(1, 2, 30, 40));
    EXPECT_EQ(back->value("transform").value<QTransform>(), QTransform(1, 2, 3, 4, 5, 6));
    // Checks the type itself, since toBool() would also accept the number 1.
    EXPECT_EQ(back->value("flag").metaType().id(), QMetaType::Bool);
    EXPECT_TRUE(back->value("nothing").isNull());
    EXPECT_EQ(back->value("text").toString(), QStringLiteral("Résumé \"quoted\""));
    const QVariantMap innerBack = back->value("inner").toMap();
    EXPECT_EQ(innerBack.value("size").toSizeF(), QSizeF(3.5, 4));
    const QVariantList listBack = innerBack.value("list").toList();
    ASSERT_EQ(listBack.size(), 4);
    EXPECT_EQ(listBack[0].toPointF(), QPointF(1, 2));
    EXPECT_EQ(listBack[1].toByteArray(), QByteArray("\x00\xff", 2));
    EXPECT_EQ(listBack[3].toInt(), 7);
}

TEST(JsonCompat, NullRectComesBackAsAnEmptyRectFarAway)
{
    QVariantMap tree;
    tree.insert(QStringLiteral("r"), J::nullRect());
    const QVariantMap marker = J::transDictionaryToJSONCompatible(tree).value("r").toMap();
    EXPECT_EQ(marker.value("x").toDouble(), -2147483647.0);
    EXPECT_EQ(marker.value("w").toDouble(), 0.0);
    const std::optional<QByteArray> json = J::jsonData(tree);
    ASSERT_TRUE(json);
    const QRectF back = J::dictionaryFromJSONData(*json)->value("r").toRectF();
    EXPECT_EQ(back, QRectF(-2147483647.0, -2147483647.0, 0, 0));
    EXPECT_FALSE(J::isNullRect(back));
    // An empty rectangle at the origin is an ordinary rectangle, not the null one.
    EXPECT_FALSE(J::isNullRect(QRectF()));
}

TEST(JsonCompat, UnrepresentableValuesAreDropped)
{
    QVariantMap tree;
    tree.insert(QStringLiteral("url"), QUrl(QStringLiteral("https://example.org")));
    // The third argument makes this a perspective transform, which the six numbers of an affine
    // one cannot hold.
    tree.insert(QStringLiteral("perspective"),
                QVariant::fromValue(QTransform(1, 0, 0.5, 0, 1, 0, 0, 0, 1)));
    tree.insert(QStringLiteral("invalidDate"), QDateTime());
    tree.insert(QStringLiteral("kept"), 1);
    const QVariantMap out = J::transDictionaryToJSONCompatible(tree);
    // An entry that cannot be converted loses its key as well, and the rest of the dictionary is
    // still written.
    EXPECT_EQ(out.keys(), QStringList{QStringLiteral("kept")});

    // In a list the gap closes: the string moves from index 2 to 1, so positions are not kept when
    // an element is dropped.
    const QVariantList list{1, QUrl(QStringLiteral("x:y")), QStringLiteral("s")};
    const QVariantList outList = J::transArrayToJSONCompatible(list).toList();
    EXPECT_EQ(outList, (QVariantList{1, QStringLiteral("s")}));
}

// A row with a marker as it might stand in a damaged document, and whether its entry survives the
// reading.
struct MarkerCase
{
    const char *name;
    const char *json; // a dictionary holding the marker under "v"
    bool kept;
    QVariant expected; // when kept
};

// Rows print by name in test listings.
void PrintTo(const MarkerCase &c, std::ostream *os)
{
    *os << c.name;
}

class DamagedMarker : public testing::TestWithParam<MarkerCase>
{
};

TEST_P(DamagedMarker, ReadsSafely)
{
    const MarkerCase &c = GetParam();
    const std::optional<QVariantMap> back = J::dictionaryFromJSONData(QByteArray(c.json));
    // One bad marker must not cost the whole document, so the dictionary itself has to be readable
    // in each row.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->contains("v"), c.kept);
    if (c.kept) {
        EXPECT_EQ(back->value("v"), c.expected);
    }
}

// A missing coordinate reads as 0 and a number written as text is converted. Data and dates that
// cannot be read lose their entry, whereas packed arrays keep it and return the whole numbers
// found, or an empty list. A leftover smaller than one number is ignored. A marker with an unknown
// type name passes through as an ordinary dictionary.
INSTANTIATE_TEST_SUITE_P(
    JsonCompat, DamagedMarker,
    testing::Values(
        MarkerCase{"pointMissingY", R"({"v":{"_jsonvalueType":"CGPoint","x":2}})", true,
                   QPointF(2, 0)},
        MarkerCase{"rectFieldsAsText",
                   R"({"v":{"_jsonvalueType":"CGRect","x":"1","y":2,"w":3,"h":4}})", true,
                   QRectF(1, 2, 3, 4)},
        MarkerCase{
            "dataBadBase64", R"({"v":{"_jsonvalueType":"NSData","base64":"**not**"}})", false, {}},
        MarkerCase{"dataNotText", R"({"v":{"_jsonvalueType":"NSData","base64":12}})", false, {}},
        MarkerCase{"dateHuge", R"({"v":{"_jsonvalueType":"NSDate","time":1e300}})", false, {}},
        MarkerCase{"numbersPartialGroup",
                   R"({"v":{"_jsonvalueType":"NumberData","base64":"AACAPwA="}})", true,
                   QVariantList{1.0f}},
        MarkerCase{"numbersTooShort", R"({"v":{"_jsonvalueType":"NumberData","base64":"AAA="}})",
                   true, QVariantList{}},
        MarkerCase{"pointsBadBase64", R"({"v":{"_jsonvalueType":"PointData","base64":"!"}})", true,
                   QVariantList{}},
        MarkerCase{"unknownTypeStaysDictionary", R"({"v":{"_jsonvalueType":"Other","k":1}})", true,
                   QVariantMap{{"_jsonvalueType", "Other"}, {"k", 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JsonCompat, ArrayReaderAnswersWhatTheTextHolds)
{
    // A dictionary without a marker comes back as that dictionary, not an array.
    const QVariant dict = J::arrayFromJSONData(R"({"a":{"_jsonvalueType":"CGSize","w":1,"h":2}})");
    ASSERT_EQ(dict.metaType().id(), QMetaType::QVariantMap);
    EXPECT_EQ(dict.toMap().value("a").toSizeF(), QSizeF(1, 2));
    // A lone point marker at the top stays a dictionary.
    const QVariant lone = J::arrayFromJSONData(R"({"_jsonvalueType":"CGPoint","x":1,"y":2})");
    // Unlike a packed array, a single value marker at the top level is not converted by this
    // reader. The same marker one level down would be.
    EXPECT_EQ(lone.metaType().id(), QMetaType::QVariantMap);
    // The object reader takes containers, so a bare number or string gives an invalid value
    // instead of being passed through.
    EXPECT_FALSE(J::untransObjectFromJSONCompatible(5).isValid());
    EXPECT_FALSE(J::untransObjectFromJSONCompatible(QStringLiteral("x")).isValid());
    EXPECT_FALSE(J::arrayFromJSONData(QByteArray()).isValid());
    EXPECT_FALSE(J::arrayFromJSONData("[1,").isValid());
    // The dictionary reader is stricter than the array reader: valid JSON with an array at the top
    // gives no result.
    EXPECT_FALSE(J::dictionaryFromJSONData("[1]"));
}

TEST(JsonCompat, JsonTextIsDeterministic)
{
    QVariantMap a;
    // Five elements stay below the packing limit. A sixth number at the end would turn this list
    // into one Base64 marker and change the expected text.
    a.insert(QStringLiteral("b"), QVariantList{1, 2.5, true, J::null(), 0.1});
    a.insert(QStringLiteral("a"), QPointF(1, 2.5));
    QVariantHash h; // another container with another key order gives the same text
    h.insert(QStringLiteral("a"), QPointF(1, 2.5));
    h.insert(QStringLiteral("b"), QVariantList{1, 2.5, true, J::null(), 0.1});
    // Keys are sorted although "b" went in first, whole doubles have no decimal point, and 0.1 is
    // written in its short form.
    const QByteArray expected =
        R"({"a":{"_jsonvalueType":"CGPoint","x":1,"y":2.5},"b":[1,2.5,true,null,0.1]})";
    EXPECT_EQ(J::jsonData(a).value_or(QByteArray()), expected);
    // Puts the hash one level down, where its unordered keys have to be sorted as well for the
    // text to match.
    QVariantMap wrapped{{"x", h}};
    EXPECT_EQ(J::jsonData(wrapped).value_or(QByteArray()), QByteArray(R"({"x":)") + expected + '}');
}

// Infinity and NaN have no JSON form. Unlike a value of an unsupported type, which is dropped,
// they fail the whole write, even deep inside a point marker. zippedData() reports this with a
// null byte array.
TEST(JsonCompat, NumbersJsonCannotHoldFailTheWrite)
{
    EXPECT_FALSE(J::jsonData(QVariantMap{{"x", qInf()}}));
    EXPECT_FALSE(J::jsonData(QVariantList{1, qQNaN()}));
    EXPECT_FALSE(J::jsonData(QVariantMap{{"p", QPointF(qInf(), 0)}}));
    EXPECT_TRUE(J::zippedData(QVariantList{qQNaN()}).isNull());
}

// Geometry becomes text in braces or brackets and bytes become bare Base64, without type markers.
// The six numbers would pack in the normal form but stay a list here.
TEST(JsonCompat, ReadableFormIsTextAndNeverPacked)
{
    QVariantMap tree;
    tree.insert(QStringLiteral("point"), QPointF(1.5, 2));
    tree.insert(QStringLiteral("rect"), QRectF(1, 2, 3, 4));
    tree.insert(QStringLiteral("size"), QSizeF(5, 6));
    tree.insert(QStringLiteral("t"), QVariant::fromValue(QTransform(1, 0, 0, 1, 10, 20)));
    tree.insert(QStringLiteral("data"), QByteArray("hi"));
    tree.insert(QStringLiteral("date"), QDateTime::currentDateTimeUtc());
    tree.insert(QStringLiteral("numbers"), numbers(6));
    const QVariantMap out = J::transDictionaryToJSONCompatibleString(tree);
    EXPECT_EQ(out.value("point").toString(), QStringLiteral("{1.5, 2}"));
    EXPECT_EQ(out.value("rect").toString(), QStringLiteral("{{1, 2}, {3, 4}}"));
    EXPECT_EQ(out.value("size").toString(), QStringLiteral("{5, 6}"));
    EXPECT_EQ(out.value("t").toString(), QStringLiteral("[1, 0, 0, 1, 10, 20]"));
    EXPECT_EQ(out.value("data").toString(), QStringLiteral("aGk="));
    // The date is the current time, so the test can check for text but not for its exact wording.
    EXPECT_EQ(out.value("date").metaType().id(), QMetaType::QString);
    EXPECT_FALSE(out.value("date").toString().isEmpty());
    EXPECT_EQ(out.value("numbers").toList().size(), 6);
}

// Unpacks with an independent tool, so an error shared by the program's own writer and reader
// still shows. The replies for a missing or failing tool start with "<", which no JSON text does,
// so a comparison fails with a readable reason.
QByteArray systemGunzip(const QByteArray &gz)
{
    QProcess p;
    p.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
    if (!p.waitForStarted())
        return "<gzip missing>";
    p.write(gz);
    // Tells gzip that the input has ended. Without it the tool would wait for more and
    // waitForFinished() would run into its time limit.
    p.closeWriteChannel();
    p.waitForFinished();
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray("<gzip failed>");
}

TEST(StrokeBlobs, ZippedDataIsGzipOfTheJsonText)
{
    // Even an empty list gives a real blob, which unpacks to "[]", so it differs from the null
    // result of a failed write.
    const QByteArray empty = J::zippedData(QVariantList());
    ASSERT_GE(empty.size(), 2);
    // The cast is needed where char is signed: 0x8B would otherwise compare as a negative number.
    EXPECT_EQ(quint8(empty[0]), 0x1F);
    EXPECT_EQ(quint8(empty[1]), 0x8B);
    EXPECT_EQ(systemGunzip(empty), QByteArray("[]"));

    const QVariantList stroke = points(500);
    EXPECT_EQ(systemGunzip(J::zippedData(stroke)), J::jsonData(stroke).value());
    EXPECT_EQ(systemGunzip(J::zippedData(stroke, true)), J::jsonData(stroke, true).value());
    // A gzip header can hold a time stamp, and a changing one would make equal strokes give
    // different blobs.
    EXPECT_EQ(J::zippedData(stroke), J::zippedData(stroke)); // same bytes every time
}

TEST(StrokeBlobs, UnzippedArrayReadsBothForms)
{
    const QVariantList stroke = points(300);
    // Both forms must return the same points, so a reader need not know which one a blob holds.
    for (bool compatibility : {false, true}) {
        const QVariantList back = J::unzippedArray(J::zippedData(stroke, compatibility)).toList();
        ASSERT_EQ(back.size(), 300);
        EXPECT_EQ(back[299].toPointF(), QPointF(299.5, -299.25));
    }
    // Uncompressed JSON is read as it is.
    EXPECT_EQ(J::unzippedArray("[1,2,3]").toList(), (QVariantList{1, 2, 3}));
}

TEST(StrokeBlobs, DamagedBlobsGiveNothing)
{
    const QByteArray blob = J::zippedData(points(300));
    EXPECT_FALSE(J::unzippedArray(QByteArray()).isValid());
    // The header is intact here and the data ends early. What was unpacked up to that point must
    // not be returned as a shorter stroke.
    EXPECT_FALSE(J::unzippedArray(blob.left(blob.size() / 2)).isValid()); // cut short
    EXPECT_FALSE(J::unzippedArray(QByteArray("\x1f\x8bgarbage", 9)).isValid());
    // One byte is too short for the two-byte gzip signature, so checking for it has to respect the
    // length.
    EXPECT_FALSE(J::unzippedArray(QByteArray("\x1f", 1)).isValid());
}

} // namespace
