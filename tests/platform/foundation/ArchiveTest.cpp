// SPDX-License-Identifier: AGPL-3.0-or-later
// The archive codec: every value kind survives a round trip, equal values give equal bytes,
// and damaged or unexpected input gives an error, never a partial value or a crash.
#include <platform/foundation/Archive.h>
#include <platform/foundation/ArchiveSkim.h>

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QtEndian>

#include <ThreadRefusal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include <unistd.h>

namespace {

// Three by two pixels, half transparent except one opaque red pixel in the second row, so lost
// alpha or swapped rows change the image.
QImage smallImage()
{
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(QColor(10, 20, 30, 128));
    img.setPixel(1, 1, qRgba(255, 0, 0, 255));
    return img;
}

// Holds a mix of kinds with two containers nested inside, and serves the round trip, damage and
// file tests. Its plain ints and its null string come back as qlonglong and an empty string, so a
// test that spells out the decoded form has to adjust them.
QVariantMap commentTree()
{
    QVariantMap inner{{QStringLiteral("rect"), QRectF(1.5, 2, 30, 40.25)},
                      {QStringLiteral("type"), 3},
                      {QStringLiteral("flag"), true}};
    // The rtf bytes contain a zero, so their length of 9 is given; without it QByteArray would
    // stop at the zero and keep 6 bytes.
    return QVariantMap{
        {QStringLiteral("text"), QStringLiteral("Ünïcode ✓ text")},
        {QStringLiteral("rtf"), QByteArray("{\\rtf1\0x}", 9)},
        {QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)},
        {QStringLiteral("items"), QVariantList{1, 2.5, QString(), QVariant(), inner}},
        {QStringLiteral("color"), QColor(1, 2, 3, 4)},
        {QStringLiteral("pic"), smallImage()},
        {QStringLiteral("at"), QPointF(-1, 7)},
        {QStringLiteral("size"), QSizeF(3, 4)},
    };
}

// Builds the eight bytes that open an archive: the four letters of the magic, then the version in
// big-endian order. Version 1 gives 43 56 41 52 00 00 00 01. The damage cases append hand-written
// tags to it, and the long list test cuts off the same eight bytes.
QByteArray header(quint32 version = 1)
{
    QByteArray h("CVAR");
    char v[4];
    qToBigEndian(version, v);
    return h + QByteArray(v, 4);
}

// Writes a count, a length or the bits of a float as four big-endian bytes. The size is passed to
// QByteArray because the bytes are often zero: u32(1) is 00 00 00 01, which would otherwise be
// taken for an empty string.
QByteArray u32(quint32 n)
{
    char b[4];
    qToBigEndian(n, b);
    return QByteArray(b, 4);
}

// ---- round trips ----

struct RoundTripCase
{
    // Becomes the suffix of the test's name, so it must be unique within its table and hold
    // nothing but letters, digits and underscores, as googletest requires. The other case tables
    // below follow the same rule.
    const char *name;
    // A function rather than a value, so that images, colours and trees are built when the test
    // runs and not while the table is being registered.
    std::function<QVariant()> make;
    std::function<QVariant()> expected; // the decoded value; empty: same as make()
};

class ArchiveRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

// Encodes the made value, decodes it, compares the result with the expected value and encodes that
// result again. The last step must give the first bytes even where decoding changed the type: an
// int -42 comes back as a qlonglong, and both have to be written alike.
TEST_P(ArchiveRoundTrip, DecodesToTheValueAndReencodesToTheSameBytes)
{
    const RoundTripCase &c = GetParam();
    const QVariant value = c.make();
    const QByteArray bytes = Archive::encode(value);
    Result<QVariant> decoded = Archive::decode(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    // An empty function stands for a value that comes back unchanged; a case whose type or content
    // is normalised by the codec supplies its own.
    const QVariant expected = c.expected ? c.expected() : value;
    // The type is compared on its own because QVariant equality converts between numeric types: an
    // int 5 equals a qlonglong 5, so the next check alone would let a wrong number type through.
    EXPECT_EQ(decoded->metaType(), expected.metaType()) << decoded->metaType().name();
    EXPECT_EQ(*decoded, expected);
    EXPECT_EQ(Archive::encode(*decoded), bytes);
}

// Kept out of the round trip table, since NaN is unequal to itself and the equality check there
// would fail even on a correct decode.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integers come back as qlonglong where they fit: the largest uint is 4294967295 and does. The
// largest qulonglong is above 9223372036854775807 and comes back as a double, where it rounds to 2
// to the power of 64. Points, sizes and rectangles of ints come back in their floating-point
// forms. Null images, invalid dates and invalid colours keep their own type and do not collapse
// into nil.
INSTANTIATE_TEST_SUITE_P(
    Values, ArchiveRoundTrip,
    testing::Values(
        RoundTripCase{"nil", [] { return QVariant(); }, {}},
        RoundTripCase{"nullptrIsNil", [] { return QVariant::fromValue(nullptr); },
                      [] { return QVariant(); }},
        RoundTripCase{"boolYes", [] { return QVariant(true); }, {}},
        RoundTripCase{"boolNo", [] { return QVariant(false); }, {}},
        RoundTripCase{"intBecomesInt64", [] { return QVariant(-42); },
                      [] { return QVariant(qlonglong(-42)); }},
        RoundTripCase{
            "int64Min", [] { return QVariant(std::numeric_limits<qlonglong>::min()); }, {}},
        RoundTripCase{"uint32Max", [] { return QVariant(std::numeric_limits<uint>::max()); },
                      [] { return QVariant(qlonglong(4294967295LL)); }},
        RoundTripCase{"uint64AboveInt64IsDouble",
                      [] { return QVariant(std::numeric_limits<qulonglong>::max()); },
                      [] { return QVariant(18446744073709551615.0); }},
        RoundTripCase{"double", [] { return QVariant(0.1 + 0.2); }, {}},
        RoundTripCase{"floatBecomesDouble", [] { return QVariant(0.5f); },
                      [] { return QVariant(0.5); }},
        RoundTripCase{
            "infinity", [] { return QVariant(-std::numeric_limits<double>::infinity()); }, {}},
        RoundTripCase{"emptyString", [] { return QVariant(QString()); },
                      [] { return QVariant(QString("")); }},
        RoundTripCase{
            "unicodeString", [] { return QVariant(QStringLiteral("Résumé 😀 中文")); }, {}},
        RoundTripCase{"stringList",
                      [] {
                          // A string list has no kind of its own: it is written as a list of
                          // strings and comes back as a QVariantList.
                          return QVariant(QStringList{"a", "b"});
                      },
                      [] {
                          return QVariant(QVariantList{QString("a"), QString("b")});
                      }},
        RoundTripCase{"binaryData", [] { return QVariant(QByteArray("\0\1\2\xff", 4)); }, {}},
        RoundTripCase{"emptyData", [] { return QVariant(QByteArray()); }, {}},
        RoundTripCase{
            "dateWithMilliseconds",
            [] { return QVariant(QDateTime::fromMSecsSinceEpoch(1234567890123, Qt::UTC)); },
            {}},
        RoundTripCase{"dateBeforeEpoch",
                      [] { return QVariant(QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC)); },
                      {}},
        RoundTripCase{"invalidDateIsNotNil", [] { return QVariant(QDateTime()); }, {}},
        RoundTripCase{"emptyList", [] { return QVariant(QVariantList()); }, {}},
        RoundTripCase{"emptyMap", [] { return QVariant(QVariantMap()); }, {}},
        RoundTripCase{"hashBecomesMap",
                      [] {
                          // One value is nil on purpose: the key must survive with a nil value,
                          // not vanish from the map.
                          return QVariant(QVariantHash{{"b", true}, {"a", QVariant()}});
                      },
                      [] {
                          return QVariant(QVariantMap{{"b", true}, {"a", QVariant()}});
                      }},
        RoundTripCase{"pointF", [] { return QVariant(QPointF(1.25, -3)); }, {}},
        RoundTripCase{"pointBecomesF", [] { return QVariant(QPoint(4, 5)); },
                      [] { return QVariant(QPointF(4, 5)); }},
        RoundTripCase{"sizeF", [] { return QVariant(QSizeF(0.5, 1e9)); }, {}},
        RoundTripCase{"sizeBecomesF", [] { return QVariant(QSize(2, 3)); },
                      [] { return QVariant(QSizeF(2, 3)); }},
        RoundTripCase{"rectF", [] { return QVariant(QRectF(1, 2, 3.5, 4)); }, {}},
        RoundTripCase{"rectBecomesF", [] { return QVariant(QRect(1, 2, 3, 4)); },
                      [] { return QVariant(QRectF(1, 2, 3, 4)); }},
        RoundTripCase{"image", [] { return QVariant(smallImage()); }, {}},
        RoundTripCase{"nullImage", [] { return QVariant(QImage()); }, {}},
        RoundTripCase{"colorRgb", [] { return QVariant(QColor(255, 128, 0, 200)); }, {}},
        RoundTripCase{"colorHsv", [] { return QVariant(QColor::fromHsv(200, 100, 50, 255)); }, {}},
        RoundTripCase{
            "colorHsvAchromatic", [] { return QVariant(QColor::fromHsv(-1, 0, 50)); }, {}},
        RoundTripCase{"colorHsl", [] { return QVariant(QColor::fromHsl(10, 20, 30, 40)); }, {}},
        RoundTripCase{"colorCmyk", [] { return QVariant(QColor::fromCmyk(1, 2, 3, 4, 5)); }, {}},
        RoundTripCase{"colorExtendedRgb",
                      [] { return QVariant(QColor::fromRgbF(1.5f, -0.25f, 0.5f, 1.0f)); },
                      {}},
        RoundTripCase{"colorInvalid", [] { return QVariant(QColor()); }, {}},
        RoundTripCase{"nestedTree", [] { return QVariant(commentTree()); },
                      [] {
                          // Starts from the source tree and changes the three places where
                          // decoding normalises a value: the int 1, the null string and the nested
                          // int 3.
                          QVariantMap m = commentTree();
                          QVariantList items = m["items"].toList();
                          items[0] = qlonglong(1);
                          // toMap and toList return copies, so each edited container has to be
                          // stored back into the one that holds it: inner into items, then items
                          // into the map.
                          QVariantMap inner = items[4].toMap();
                          inner["type"] = qlonglong(3);
                          items[4] = inner;
                          items[2] = QString("");
                          m["items"] = items;
                          return QVariant(m);
                      }}),
    [](const auto &info) { return std::string(info.param.name); });

// Checks first that a lone true and a lone 1 give different archives, then that the two keep their
// types side by side in one list. QVariant can convert one to the other, so the types themselves
// are compared, not the values.
TEST(Archive, BooleansStayApartFromIntegers)
{
    EXPECT_NE(Archive::encode(true), Archive::encode(1));
    Result<QVariant> decoded = Archive::decode(Archive::encode(QVariantList{true, 1}));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->toList().at(0).metaType().id(), QMetaType::Bool);
    EXPECT_EQ(decoded->toList().at(1).metaType().id(), QMetaType::LongLong);
}

// Keys and kinds that stored dictionaries repeat are shared between decoded values; strings
// that only come close to one of them (case, length, accents) decode as themselves.
TEST(Archive, CommonKeysAndTheirNearMissesDecodeAsWritten)
{
    // Each word is used as a map key, as a map value and as a list item, so the shared strings are
    // tried in all three places.
    const QStringList words{"type", "text",  "TextNote", "Type", "texts", "tex",
                            "tëxt", "texT",  "HtmlNotes", "",     "rtf",   "rtf\n"};
    QVariantMap map;
    QVariantList list;
    for (const QString &word : words) {
        // Every key maps to itself, so a key decoded as one of its near misses shows up as a
        // mismatch between key and value.
        map.insert(word, word);
        list << word;
    }
    Result<QVariant> decoded = Archive::decode(Archive::encode(QVariantList{map, list}));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    EXPECT_EQ(decoded->toList().at(0).toMap(), map);
    EXPECT_EQ(decoded->toList().at(1).toList(), list);
    // Two reads of a common key share its text.
    Result<QVariant> again = Archive::decode(Archive::encode(map));
    ASSERT_TRUE(again.ok());
    // QMap keeps its keys sorted and the empty string sorts before all others, so this shows that
    // an empty key is kept.
    EXPECT_EQ(again->toMap().firstKey(), "");
    // The two strings come from separate decode calls, one as a list item and the other as a map
    // value. Equal data pointers mean that both share one buffer; equal text alone would not prove
    // that. Holding both as local strings keeps the buffers alive for the comparison.
    const QString first = decoded->toList().at(1).toList().at(0).toString();
    const QString second = again->toMap().value("type").toString();
    EXPECT_EQ(first.constData(), second.constData());
}

TEST(Archive, MapKeysWithBrokenUtf16StillDecode)
{
    // Two keys holding lone surrogates turn into the same text once written as UTF-8.
    const QVariantMap m{
        {QString(QChar(0xd800)) + "k", 1}, {QString(QChar(0xdc00)) + "k", 2}, {"b", 3}};
    // Decoding refuses a repeated key, as the mapKeyRepeated case shows, so the encoder must write
    // one entry for the two keys that became equal. Three entries go in and two come out; which of
    // the values 1 and 2 is kept is left open.
    Result<QVariant> decoded = Archive::decode(Archive::encode(m));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    EXPECT_EQ(decoded->toMap().size(), 2);
    EXPECT_EQ(decoded->toMap().value("b").toInt(), 3);
}

TEST(Archive, NaNSurvivesAsNaN)
{
    Result<QVariant> decoded = Archive::decode(Archive::encode(kNaN));
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(std::isnan(decoded->toDouble()));
}

TEST(Archive, LocalDateDecodesAsTheSameInstantInUtc)
{
    // Half past four at two hours ahead of UTC is 02:30 UTC. QDateTime equality compares instants,
    // so the change to UTC needs the separate timeSpec check below.
    const QDateTime local(QDate(2024, 3, 31), QTime(4, 30), QTimeZone(2 * 3600));
    Result<QVariant> decoded = Archive::decode(Archive::encode(local));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->toDateTime(), local);
    EXPECT_EQ(decoded->toDateTime().timeSpec(), Qt::UTC);
}

// ---- determinism ----

struct SameBytesCase
{
    const char *name;
    std::function<QVariant()> a;
    std::function<QVariant()> b;
};

class ArchiveSameBytes : public testing::TestWithParam<SameBytesCase>
{
};

// The two sides of a case may differ in type, insertion order, time zone or image metadata, yet
// must give the same bytes, so archives can be compared byte for byte to tell whether values are
// equal.
TEST_P(ArchiveSameBytes, EqualValuesEncodeIdentically)
{
    const SameBytesCase &c = GetParam();
    EXPECT_EQ(Archive::encode(c.a()), Archive::encode(c.b()));
}

// Negative zero equals zero but has a different sign bit, so it must be written as plain zero.
// 13:00 at one hour ahead of UTC is 12:00 UTC, so both dates name one instant.
INSTANTIATE_TEST_SUITE_P(
    Determinism, ArchiveSameBytes,
    testing::Values(
        SameBytesCase{"mapInsertionOrder",
                      [] {
                          QVariantMap m;
                          for (const char *k : {"zeta", "alpha", "Mid", "ä", "10", "9"})
                              m.insert(QString::fromUtf8(k), QString::fromUtf8(k));
                          return QVariant(m);
                      },
                      [] {
                          QVariantMap m;
                          for (const char *k : {"9", "10", "ä", "Mid", "alpha", "zeta"})
                              m.insert(QString::fromUtf8(k), QString::fromUtf8(k));
                          return QVariant(m);
                      }},
        SameBytesCase{"hashAndMap",
                      [] {
                          // A hash has no defined order, so its keys must be sorted before they
                          // are written. The order is that of text, not of numbers: 15838 comes
                          // before 7919.
                          QVariantHash h;
                          for (int i = 0; i < 50; ++i)
                              h.insert(QString::number(i * 7919), i);
                          return QVariant(h);
                      },
                      [] {
                          QVariantMap m;
                          for (int i = 49; i >= 0; --i)
                              m.insert(QString::number(i * 7919), i);
                          return QVariant(m);
                      }},
        SameBytesCase{"intAndInt64", [] { return QVariant(7); },
                      [] { return QVariant(qlonglong(7)); }},
        SameBytesCase{"negativeZero", [] { return QVariant(-0.0); }, [] { return QVariant(0.0); }},
        SameBytesCase{
            "sameInstantOtherZone",
            [] { return QVariant(QDateTime(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC)); },
            [] { return QVariant(QDateTime(QDate(2020, 1, 1), QTime(13, 0), QTimeZone(3600))); }},
        SameBytesCase{"imageResolutionIgnored", [] { return QVariant(smallImage()); },
                      [] {
                          // Changes the resolution and no pixel. PNG files can carry a resolution,
                          // so it has to be kept from reaching the encoded bytes.
                          QImage img = smallImage();
                          img.setDotsPerMeterX(11811);
                          img.setDotsPerMeterY(11811);
                          return QVariant(img);
                      }}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- refusals and damage ----

struct AllowedCase
{
    const char *name;
    std::function<QVariant()> make;
    // The kinds that may occur anywhere in the tree, containers and nil included, not just at the
    // root.
    Archive::Types allowed;
    bool accepted;
};

class ArchiveAllowed : public testing::TestWithParam<AllowedCase>
{
};

// Encodes without a restriction and decodes with one, so a refusal comes from the set and not from
// damaged bytes. The code must be TypeNotAllowed, which lets a caller tell an unexpected kind from
// a broken archive.
TEST_P(ArchiveAllowed, RefusesTypesOutsideTheSet)
{
    const AllowedCase &c = GetParam();
    Result<QVariant> r = Archive::decode(Archive::encode(c.make()), c.allowed);
    EXPECT_EQ(r.ok(), c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(r.error().code, Archive::TypeNotAllowed);
    }
}

using T = Archive::Type;
// The image sits two containers deep, in a list in a map, to show that the set is applied at every
// level. A nil item needs its kind in the set like any other, so a list holding one is refused
// when List alone is allowed.
INSTANTIATE_TEST_SUITE_P(
    Allowed, ArchiveAllowed,
    testing::Values(AllowedCase{"stringsInList", [] { return QVariant(QStringList{"a"}); },
                                T::List | T::String, true},
                    AllowedCase{"imageNestedInMap",
                                [] {
                                    return QVariant(QVariantMap{{"a", QVariantList{smallImage()}}});
                                },
                                Archive::allTypes() & ~Archive::Types(T::Image), false},
                    AllowedCase{"rootNotAllowed", [] { return QVariant(QVariantMap()); },
                                T::List | T::String, false},
                    AllowedCase{"nilNotAllowed", [] { return QVariant(QVariantList{QVariant()}); },
                                T::List, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Archive, DecodeAsChecksTheRootType)
{
    // The list holds an image although the call below names List alone: decodeAs restricts the
    // root and not what lies inside it, unlike the set given to decode.
    const QByteArray list = Archive::encode(QVariantList{smallImage()});
    EXPECT_TRUE(Archive::decodeAs(list, T::List).ok());
    Result<QVariant> asMap = Archive::decodeAs(list, T::Map);
    ASSERT_FALSE(asMap.ok());
    EXPECT_EQ(asMap.error().code, Archive::TypeNotAllowed);
}

struct DamageCase
{
    const char *name;
    std::function<QByteArray()> bytes;
    int code;
};

class ArchiveDamage : public testing::TestWithParam<DamageCase>
{
};

// Besides failing, each case must give the code that tells a foreign format, a newer version,
// broken content and excessive depth apart, together with a message that is not empty.
TEST_P(ArchiveDamage, IsAnErrorWithTheRightCode)
{
    const DamageCase &c = GetParam();
    Result<QVariant> r = Archive::decode(c.bytes());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, c.code) << r.error().message.toStdString();
    EXPECT_FALSE(r.error().message.isEmpty());
}

// Wraps a one-byte value in the given number of single-item lists. Depth 2 gives, after the
// header, 08 00000001 08 00000001 01. Built by hand because the encoder does not write trees
// beyond the depth limit.
QByteArray nested(int depth)
{
    QByteArray b = header();
    for (int i = 0; i < depth; ++i)
        b += char(8) + u32(1); // list tag, one element
    return b + char(1);
}

// The magic is checked first: empty input is BadMagic, while the magic without a version is
// Malformed. Huge counts and lengths come with few or no bytes behind them, so they must be
// checked against what is left before memory is set aside for them. In the UTF-8 case c3 opens a
// two-byte sequence that 28 cannot continue. The 100000 nested lists must end in TooDeep before
// recursion exhausts the stack.
INSTANTIATE_TEST_SUITE_P(
    Damage, ArchiveDamage,
    testing::Values(
        DamageCase{"empty", [] { return QByteArray(); }, Archive::BadMagic},
        DamageCase{"otherFormat", [] { return QByteArray("PK\3\4 not an archive"); },
                   Archive::BadMagic},
        DamageCase{"headerOnlyMagic", [] { return QByteArray("CVAR"); }, Archive::Malformed},
        DamageCase{"noValue", [] { return header(); }, Archive::Malformed},
        DamageCase{"newerVersion", [] { return header(2) + char(1); }, Archive::UnsupportedVersion},
        DamageCase{"trailingGarbage", [] { return Archive::encode(5) + 'x'; }, Archive::Malformed},
        DamageCase{"unknownTagZero", [] { return header() + char(0); }, Archive::Malformed},
        DamageCase{"unknownTag15", [] { return header() + char(15); }, Archive::Malformed},
        DamageCase{"boolTwo", [] { return header() + char(2) + char(2); }, Archive::Malformed},
        DamageCase{"hugeListCount", [] { return header() + char(8) + u32(0xffffffff); },
                   Archive::Malformed},
        DamageCase{"hugeMapCount",
                   [] { return header() + char(9) + u32(0x7fffffff) + QByteArray(20, 1); },
                   Archive::Malformed},
        DamageCase{"hugeStringLength", [] { return header() + char(5) + u32(0xfffffff0) + "abc"; },
                   Archive::Malformed},
        DamageCase{"invalidUtf8", [] { return header() + char(5) + u32(2) + "\xc3\x28"; },
                   Archive::Malformed},
        DamageCase{"mapKeysOutOfOrder",
                   [] {
                       // After the map tag and the count, each entry is a key length, the key and
                       // a one-byte value. Both entries are well formed; the fault is that b comes
                       // before a, which would give one map two encodings.
                       return header() + char(9) + u32(2) + u32(1) + "b" + char(1) + u32(1) + "a" +
                              char(1);
                   },
                   Archive::Malformed},
        DamageCase{"mapKeyRepeated",
                   [] {
                       // Keys must strictly ascend, so an equal neighbour is refused as well;
                       // otherwise one of the two values would be dropped silently.
                       return header() + char(9) + u32(2) + u32(1) + "a" + char(1) + u32(1) + "a" +
                              char(1);
                   },
                   Archive::Malformed},
        DamageCase{"imageNotPng", [] { return header() + char(13) + u32(4) + "junk"; },
                   Archive::Malformed},
        DamageCase{"colourUnknownSpec", [] { return header() + char(14) + char(9); },
                   Archive::Malformed},
        DamageCase{"colourOutOfRange",
                   [] {
                       // Four complete components follow, so it is their range that is refused and
                       // not a lack of bytes. Components beyond 1 are not wrong in every colour:
                       // the extended RGB case in the round trip table holds 1.5 and -0.25.
                       QByteArray b = header() + char(14) + char(1);
                       for (int i = 0; i < 4; ++i)
                           b += u32(0x40000000); // 2.0f
                       return b;
                   },
                   Archive::Malformed},
        DamageCase{"dateMarker", [] { return header() + char(7) + char(7); }, Archive::Malformed},
        DamageCase{"nestedTooDeep", [] { return nested(100000); }, Archive::TooDeep}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Archive, NestingUpToTheLimitDecodes)
{
    // Checks both sides of the limit: exactly maxDepth lists around a value decode, and one more
    // is refused.
    EXPECT_TRUE(Archive::decode(nested(Archive::maxDepth)).ok());
    EXPECT_FALSE(Archive::decode(nested(Archive::maxDepth + 1)).ok());
}

TEST(Archive, TreesTooDeepToReadBackAreNotWrittenWhole)
{
    QVariant deep = 1;
    // Runs maxDepth + 1 times because of the <=, so the value ends up one list deeper than
    // decoding accepts.
    for (int i = 0; i <= Archive::maxDepth; ++i)
        deep = QVariantList{deep};
    EXPECT_EQ(Archive::tryEncode(deep).error().code, Archive::UnsupportedValue);
    // The lenient form cuts the tree at the limit, so what it writes still reads back.
    EXPECT_TRUE(Archive::decode(Archive::encode(deep)).ok());
}

// Every truncation of a valid archive is an error; random byte flips give an error or a value
// that itself encodes and decodes again. Neither may crash.
TEST(Archive, TruncatedAndFlippedArchivesNeverCrash)
{
    const QByteArray good = Archive::encode(commentTree());
    // Starts with no bytes and stops one short of the whole, since the full length is the valid
    // archive.
    for (qsizetype n = 0; n < good.size(); ++n)
        ASSERT_FALSE(Archive::decode(good.left(n)).ok()) << "truncated at " << n;

    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<qsizetype> position(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        // Starts each round from the intact bytes. The copy shares them until the first write
        // through the index operator detaches it, so good stays unchanged.
        QByteArray damaged = good;
        // Damages one, two or three bytes in turn: rounds 0, 1 and 2 give 1, 2 and 3.
        const int flips = 1 + round % 3;
        // A position may be drawn twice and a new byte may equal the old one, so a round can leave
        // the archive valid. That is one reason why a successful decode is accepted below.
        for (int f = 0; f < flips; ++f)
            damaged[position(random)] = char(byte(random));
        Result<QVariant> r = Archive::decode(damaged);
        // Whatever value the damaged bytes decode to must be one that the encoder can write in
        // readable form.
        if (r.ok())
            ASSERT_TRUE(Archive::decode(Archive::encode(*r)).ok());
        else
            ASSERT_FALSE(r.error().message.isEmpty());
    }
}

TEST(Archive, ValuesWithoutAFormAreReportedOrWrittenAsNil)
{
    const QVariant url(QUrl(QStringLiteral("https://example.org")));
    // The strict form fails for the whole map because of one value inside it, while the lenient
    // form below writes the same URL as nil. typeOf gives the empty Type for such a value.
    Result<QByteArray> strict = Archive::tryEncode(QVariantMap{{"u", url}});
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error().code, Archive::UnsupportedValue);
    EXPECT_EQ(Archive::encode(url), Archive::encode(QVariant()));
    EXPECT_EQ(Archive::typeOf(url), Archive::Type{});
    EXPECT_EQ(Archive::typeOf(QVariant(true)), T::Bool);
}

// Long lists are written in pieces side by side: the bytes are still the list tag, the count
// and each item as it is written alone, in order, at every length around the piece sizes.
TEST(Archive, LongListsAreTheirItemsInOrder)
{
    // Gives maps, strings, lists and nil in turn, so neighbouring items differ in size and a piece
    // joined in the wrong place changes the bytes. The byte arrays run from 0 to 36 bytes, and the
    // inner lists of 600 to 602 items are longer than 512 themselves, which puts long lists inside
    // long lists.
    auto item = [](int i) -> QVariant {
        switch (i % 4) {
        case 0:
            return QVariantMap{{"type", "SketchNote"}, {"n", i}, {"rect", QRectF(i, 2, 3, 4)},
                               {"z", QByteArray(i % 37, char(i))}};
        case 1:
            return QString::number(i * 7);
        case 2:
            return QVariantList{i, double(i) / 3, QVariantList(600 + i % 3, i)};
        default:
            return QVariant();
        }
    };
    for (int n : {511, 512, 513, 2000, 4028}) {
        // The header and the list tag are those of an empty list, which ends in its count.
        QByteArray expected = Archive::encode(QVariantList{}).chopped(4);
        char count[4];
        qToBigEndian(quint32(n), count);
        expected += QByteArray(count, 4);
        QVariantList list;
        for (int i = 0; i < n; ++i) {
            list << item(i);
            // An item encoded alone has its own magic and version; skipping those eight bytes
            // leaves what must appear inside the list.
            expected += Archive::encode(list.last()).mid(8); // without the header
        }
        const QByteArray bytes = Archive::encode(list);
        EXPECT_EQ(bytes, expected) << n;
        const Result<QVariant> back = Archive::decode(bytes);
        ASSERT_TRUE(back.ok()) << n;
        EXPECT_EQ(back->toList().size(), n);
    }
    // A value without a form deep in a long list is still reported by the strict form.
    QVariantList withUrl(3000, 1);
    // Lies far from the start, so the failure has to be carried back from a later piece and not
    // just from the first.
    withUrl[2500] = QVariant(QUrl(QStringLiteral("https://example.org")));
    const Result<QByteArray> strict = Archive::tryEncode(withUrl);
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error().code, Archive::UnsupportedValue);
}

// ---- files ----

TEST(ArchiveFile, WritesAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.mdb");
    ASSERT_TRUE(Archive::writeFile(path, commentTree()).ok());
    Result<QVariant> back = Archive::readFile(path);
    ASSERT_TRUE(back.ok());
    // Compares encodings, so the int and null string that decoding normalises need no separate
    // expected tree.
    EXPECT_EQ(Archive::encode(*back), Archive::encode(commentTree()));
}

TEST(ArchiveFile, FailuresAreReportedAndKeepTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.mdb");
    ASSERT_TRUE(Archive::writeFile(path, QVariantList{1}).ok());

    // The file already holds a good list, and this write fails because a URL has no form. The read
    // below must still find the old list, so a failed write may neither empty nor replace the
    // file.
    Result<void> bad = Archive::writeFile(path, QVariant(QUrl("file:///x")));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(Archive::readFile(path)->toList(), QVariantList{qlonglong(1)});

    // The parent folders do not exist, and writeFile is expected to report that and not to create
    // them.
    EXPECT_EQ(Archive::writeFile(dir.filePath("missing/dir/x.mdb"), 1).error().code,
              Archive::FileError);
    EXPECT_EQ(Archive::readFile(dir.filePath("absent.mdb")).error().code, Archive::FileError);

    QFile junk(dir.filePath("junk.mdb"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("bplist00");
    // Closing flushes the buffered bytes to disk, so readFile sees them and fails on the magic
    // rather than on an empty file.
    junk.close();
    EXPECT_EQ(Archive::readFile(junk.fileName()).error().code, Archive::BadMagic);
}

} // namespace

namespace {

// Collects the payloads that forEachData hands over and stores its result in walked, which must
// not be null. The callback returns false to stop: with stopAfter 1 that happens once the first
// payload is stored, while the default of -1 never equals a size, so the walk runs on. Payloads
// found before a failure are still returned.
QList<QByteArray> dataIn(const QByteArray &bytes, bool *walked, int stopAfter = -1)
{
    QList<QByteArray> seen;
    *walked = Archive::forEachData(bytes, [&](QByteArrayView data) {
        // Takes a copy of the view, so the list does not depend on how long the viewed bytes live.
        seen << data.toByteArray();
        return int(seen.size()) != stopAfter;
    });
    return seen;
}

} // namespace

TEST(ArchiveSkim, HandsOverEveryDataPayloadInOrderAndNothingElse)
{
    // Every kind of value around and between the payloads; a string that looks like data is
    // none.
    const QVariantMap value{
        {"a", QVariantList{QByteArray("one"), QColor::fromCmykF(0.1, 0.2, 0.3, 0.4),
                           QDateTime::fromMSecsSinceEpoch(5, Qt::UTC), QDateTime(),
                           QRectF(1, 2, 3, 4), QPointF(1, 2), QSizeF(3, 4), smallImage(), QColor()}},
        {"b", QVariantMap{{"deep", QVariantList{QVariantList{QByteArray("two")}}},
                          {"text", QStringLiteral("three")}}},
        {"c", QVariantList{true, qlonglong(7), 2.5, QVariant(), QByteArray(), QColor(Qt::red)}},
        {"d", QByteArray("four")}};
    const QByteArray bytes = Archive::encode(value);
    bool walked = false;
    // Payloads come in the order of the sorted map keys, a to d, with nested ones in their place.
    // The empty payload is handed over too, while the encoded image and the string three are not.
    EXPECT_EQ(dataIn(bytes, &walked), (QList<QByteArray>{"one", "two", "", "four"}));
    EXPECT_TRUE(walked);
    // Stopping early is no failure.
    EXPECT_EQ(dataIn(bytes, &walked, 1), (QList<QByteArray>{"one"}));
    EXPECT_TRUE(walked);
    // Cut short, with bytes after the value, or not an archive: not walked.
    dataIn(bytes.chopped(1), &walked);
    EXPECT_FALSE(walked);
    // The value itself is complete here; the single extra byte after it is enough to make the walk
    // count as failed.
    dataIn(bytes + '\0', &walked);
    EXPECT_FALSE(walked);
    dataIn(QByteArray("plain bytes"), &walked);
    EXPECT_FALSE(walked);
}

// With every new thread refused, a list long enough to be written in pieces on the pool (with
// lists as long inside it) still encodes, to the bytes that decode to it and encode again the
// same, where a piece handed to a thread that never came was waited for for ever. This program
// runs the test again as a child whose threads are refused.
TEST(Archive, LongListsEncodeWhenThreadsAreRefused)
{
    // Both macros stand before any encoding, since the case under test is a long list met by a
    // process whose threads are already refused.
    RUN_AS_THREAD_REFUSING_CHILD();
    REFUSE_THREADS_OR_SKIP();
    QVariantList inner;
    for (int i = 0; i < 600; ++i)
        inner << i;
    QVariantList list;
    // Items 0, 1000 and 2000 carry the inner list of 600 and the others an empty one, so long
    // lists nest at three places spread over the outer list.
    for (int i = 0; i < 3000; ++i)
        list << QVariantMap{{QStringLiteral("n"), i}, {QStringLiteral("inner"), i % 1000 == 0 ? inner : QVariantList()}};
    const QByteArray bytes = Archive::encode(list);
    const Result<QVariant> decoded = Archive::decode(bytes);
    ASSERT_TRUE(decoded.ok());
    // The source holds ints and the decoded list qlonglongs; QVariant equality compares them by
    // value, so no converted copy is needed.
    EXPECT_EQ(decoded->toList(), list);
    EXPECT_EQ(Archive::encode(*decoded), bytes);
}
