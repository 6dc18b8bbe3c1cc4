// SPDX-License-Identifier: AGPL-3.0-or-later
// Stroke records: the exact bytes of the encoded lists, the reading rules, bounded reading of
// outside data, records built from draw actions, and moving and re-encoding.
#include "StrokeEntries.h"
#include "ink/DrawAction.h"
#include "model/QlJsonCompat.h"
#include "model/QlStrokeRecord.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Unpacks up to 1 MiB. A failure gives a marker text instead of an empty array, so a comparison
// with the expected JSON fails with a readable message.
QByteArray inflated(const QByteArray &zipped)
{
    return QlJsonCompat::gunzip(zipped, 1 << 20).value_or(QByteArray("<not gzip>"));
}

// Gives (1, -1), (2, -2) and so on. Small whole numbers fit a float exactly, so the packed and the
// plain form decode to equal values.
QVector<QPointF> firstPoints(int n)
{
    QVector<QPointF> out;
    for (int i = 0; i < n; ++i)
        out.append(QPointF(i + 1, -(i + 1)));
    return out;
}

QVector<double> firstWeights(int n)
{
    QVector<double> out;
    for (int i = 0; i < n; ++i)
        out.append(i + 1);
    return out;
}

} // namespace

// The text is compared after unpacking, so the expectations do not depend on how gzip compresses
// it; only the two leading bytes of the zipped form are checked directly.
TEST(StrokeEncoding, ListsPackFromSixEntriesWithExactText)
{
    struct Case
    {
        const char *name;
        QByteArray zipped;
        QByteArray json;
    };
    // Five entries stay a plain JSON list and six become one Base64 payload, unless the compatible
    // flag asks for the plain list. Six weights of four bytes make 24 bytes, hence 32 Base64
    // characters without padding.
    const Case cases[] = {
        {"six weights", QlStrokeRecord::encodeWeights(firstWeights(6)),
         R"({"_jsonvalueType":"NumberData","base64":"AACAPwAAAEAAAEBAAACAQAAAoEAAAMBA"})"},
        {"five weights", QlStrokeRecord::encodeWeights(firstWeights(5)), "[1,2,3,4,5]"},
        {"five points", QlStrokeRecord::encodePoints(firstPoints(5)),
         R"([{"_jsonvalueType":"CGPoint","x":1,"y":-1},{"_jsonvalueType":"CGPoint","x":2,"y":-2},)"
         R"({"_jsonvalueType":"CGPoint","x":3,"y":-3},{"_jsonvalueType":"CGPoint","x":4,"y":-4},)"
         R"({"_jsonvalueType":"CGPoint","x":5,"y":-5}])"},
        {"six points", QlStrokeRecord::encodePoints(firstPoints(6)),
         R"({"_jsonvalueType":"PointData","base64":")" +
             QByteArray([] {
                 // Builds the expected payload by hand: x and y of each point as two floats side
                 // by side, 8 bytes a point and 48 for the six.
                 QByteArray raw;
                 for (const QPointF &p : firstPoints(6)) {
                     const float xy[2] = {float(p.x()), float(p.y())};
                     raw.append(reinterpret_cast<const char *>(xy), 8);
                 }
                 return raw.toBase64();
             }()) +
             R"("})"},
        {"six weights, compatible", QlStrokeRecord::encodeWeights(firstWeights(6), true),
         "[1,2,3,4,5,6]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stops here on a shorter result, since the two bytes below are read by index.
        ASSERT_GE(c.zipped.size(), 2);
        // 1F 8B are the two bytes that open gzip data.
        EXPECT_EQ(quint8(c.zipped[0]), 0x1F);
        EXPECT_EQ(quint8(c.zipped[1]), 0x8B);
        EXPECT_EQ(inflated(c.zipped), c.json);
    }
}

// The typed writers and the general codec give the same bytes (stored blobs are compared by
// their bytes), packed or not, for values a float cannot hold exactly and for NaN.
TEST(StrokeEncoding, TypedWritersGiveTheGeneralCodecsBytes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0 and 1 are the smallest lists, and 5 and 6 lie on either side of the packing limit. The NaN
    // sits at index 6, so only the lists of 7 and 24 contain it.
    for (int n : {0, 1, 5, 6, 7, 24}) {
        for (bool compatible : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 entries%2").arg(n).arg(compatible ? ", compatible" : "").toStdString());
            QVector<QPointF> points;
            QVector<double> weights;
            QVariantList pointVariants, weightVariants;
            for (int i = 0; i < n; ++i) {
                const QPointF p(i == 6 ? nan : i * 0.1 - 3.3, 1e7 / (i + 3));
                const double w = i == 6 ? nan : 2.0 + i / 7.0;
                points << p;
                weights << w;
                // The same values go into variant lists, the input of the general codec, while the
                // typed writers take the vectors.
                pointVariants << p;
                weightVariants << w;
            }
            EXPECT_EQ(QlStrokeRecord::encodePoints(points, compatible),
                      QlJsonCompat::zippedData(pointVariants, compatible));
            EXPECT_EQ(QlStrokeRecord::encodeWeights(weights, compatible),
                      QlJsonCompat::zippedData(weightVariants, compatible));
        }
    }
}

TEST(StrokeEncoding, PackedFormKeepsSinglePrecisionCompatibleKeepsDouble)
{
    // Six entries are the fewest that get packed; with five the flag would make no difference.
    QVector<QPointF> points(6, QPointF(1.1, 2.2));
    const QVector<QPointF> packed = *QlStrokeRecord::decodePoints(QlStrokeRecord::encodePoints(points));
    ASSERT_EQ(packed.size(), 6);
    // This is 1.1 rounded to a float and widened back to a double.
    EXPECT_EQ(packed.first().x(), 1.100000023841858);
    EXPECT_EQ(packed.first().y(), 2.200000047683716);
    const QVector<QPointF> exact =
        *QlStrokeRecord::decodePoints(QlStrokeRecord::encodePoints(points, true));
    // QPointF compares with a small tolerance, but one far finer than the float rounding seen
    // above, so this still tells the two forms apart.
    EXPECT_EQ(exact.first(), QPointF(1.1, 2.2));
    EXPECT_EQ(*QlStrokeRecord::decodeWeights(QlStrokeRecord::encodeWeights({1.1, 2, 3, 4, 5, 6})),
              (QVector<double>{1.100000023841858, 2, 3, 4, 5, 6}));
}

TEST(StrokeEncoding, ReadingRulesForStoredForms)
{
    // Plain JSON text is read like gzip data; a 20-byte packed payload holds two points.
    const QByteArray twenty = QByteArray(20, '\0').toBase64();
    struct Case
    {
        const char *name;
        QByteArray data;
        // The number of points that must be read, or empty when the data must be refused.
        std::optional<qsizetype> points;
    };
    // A packed point takes 8 bytes, so of the 20 bytes two points are read and the last 4 are
    // ignored. The type tag must match the list that is asked for, and the order and spacing of
    // the keys do not matter. The non-finite payload has the right size for one point, so it is
    // refused for its values alone.
    const Case cases[] = {
        {"plain JSON array", R"([{"_jsonvalueType":"CGPoint","x":1,"y":2}])", 1},
        {"plain packed object", R"({"base64":")" + twenty + R"(","_jsonvalueType":"PointData"})", 2},
        {"packed, spaced", R"({ "_jsonvalueType" : "PointData", "base64" : ")" + twenty + R"(" })", 2},
        {"weights where points belong", R"({"_jsonvalueType":"NumberData","base64":"AACAPw=="})", {}},
        {"not JSON", "xyz", {}},
        {"a JSON number", "3", {}},
        {"broken Base64", R"({"_jsonvalueType":"PointData","base64":"@@@@"})", {}},
        {"truncated gzip", QlStrokeRecord::encodePoints(firstPoints(9)).left(12), {}},
        {"non-finite packed",
         R"({"_jsonvalueType":"PointData","base64":")" +
             QByteArray::fromHex("0000c07f0000803f").toBase64() + R"("})",
         {}},
        {"point without y", R"([{"_jsonvalueType":"CGPoint","x":1}])", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QVector<QPointF>> read = QlStrokeRecord::decodePoints(c.data);
        // Both sides must agree before the count is read, because c.points holds no value for
        // refused data.
        ASSERT_EQ(read.has_value(), c.points.has_value());
        if (read) {
            EXPECT_EQ(read->size(), *c.points);
        }
    }
}

TEST(StrokeEncoding, OutsideDataIsBounded)
{
    // A small blob that inflates far past the cap is refused instead of filling memory.
    QByteArray huge = R"({"_jsonvalueType":"NumberData","base64":")";
    // The run of one letter is already longer than the text limit, and it compresses very well.
    huge += QByteArray(QlStrokeRecord::MaxTextBytes + 1024, 'A');
    huge += R"("})";
    // The codec's gzip over a list of one string makes the small blob.
    const QByteArray bomb = QlJsonCompat::zippedData({QString::fromLatin1(huge)});
    // Confirms that the blob itself is small, so the refusals below come from its unpacked size.
    ASSERT_LT(bomb.size(), 200 * 1024);
    EXPECT_FALSE(QlStrokeRecord::decodeWeights(bomb).has_value());
    // gunzip refuses by the limit its caller passes, here 1024 bytes.
    EXPECT_FALSE(QlJsonCompat::gunzip(bomb, 1024).has_value());
    // Uncompressed text over the cap is refused as well.
    EXPECT_FALSE(QlStrokeRecord::decodeWeights(huge).has_value());
}

TEST(StrokeRecord, ReadingRulesOfRecords)
{
    // An older kind of record with plain lists and neither a stored rectangle nor max_weight,
    // which brings out the fallback rules.
    const QVariantMap plain{{"type", "SketchNote"},
                            {"subType", "Stroke"},
                            {"points", QVariantList{QPointF(0, 0), QPointF(5, 5)}},
                            {"weights", QVariantList{3.0, 7.0}}};
    EXPECT_TRUE(QlStrokeRecord::isStroke(plain));
    EXPECT_FALSE(QlStrokeRecord::isStroke({{"type", "SketchNote"}, {"subType", "TextBox"}}));
    // Without max_weight: the largest plain weight for drawing, the first for tapping.
    EXPECT_EQ(QlStrokeRecord::drawingMaxWeight(plain), 7.0);
    EXPECT_EQ(QlStrokeRecord::tapMaxWeight(plain), 3.0);
    // A missing rectangle reads as an empty one at the origin. It is not computed from the points,
    // which span 5 by 5 here, so hasRect is needed to tell the cases apart.
    EXPECT_EQ(QlStrokeRecord::rect(plain), QRectF(0, 0, 0, 0));
    EXPECT_FALSE(QlStrokeRecord::hasRect(plain));

    // The encoded list wins over the plain one.
    QVariantMap both = plain;
    both.insert("points_zipped", QlStrokeRecord::encodePoints({QPointF(9, 9)}));
    EXPECT_EQ(QlStrokeRecord::points(both), (QVector<QPointF>{QPointF(9, 9)}));
    // The choice is made for each list separately: the weights have no encoded form here, so the
    // plain ones are still used.
    EXPECT_EQ(QlStrokeRecord::weights(both), (QVector<double>{3, 7}));

    // A non-finite plain value makes the list none.
    QVariantMap bad = plain;
    // One bad value refuses the whole list. Dropping just that value would leave fewer weights
    // than points.
    bad.insert("weights", QVariantList{1.0, std::numeric_limits<double>::quiet_NaN()});
    EXPECT_FALSE(QlStrokeRecord::weightList(bad).has_value());
    // A numeric string is not converted; it makes the list unreadable as well.
    bad.insert("weights", QVariantList{1.0, "2"});
    EXPECT_FALSE(QlStrokeRecord::weightList(bad).has_value());
}

TEST(StrokeRecord, ColourStrings)
{
    struct Case
    {
        // The stored text, whose colour components are already multiplied by alpha.
        const char *text;
        // The expected colour after dividing by alpha, as QColor holds it: 0.3 at alpha 0.3
        // becomes 1.
        QColor straight;
    };
    const Case cases[] = {
        {"0.3 0.3 0 0.3", QColor::fromRgbF(1, 1, 0, 0.3f)},
        {"1 0 0 1", QColor::fromRgbF(1, 0, 0, 1)},
        {"0 0 0.5 0.5", QColor::fromRgbF(0, 0, 1, 0.5f)},
        // Alpha 0 has no colour to recover: fully transparent, never a division by zero.
        {"0.2 0.2 0.2 0", QColor::fromRgbF(0, 0, 0, 0)},
        // Text that does not parse reads as opaque black.
        {"", QColor(0, 0, 0)},
        {"red", QColor(0, 0, 0)},
        {"1 2", QColor(0, 0, 0)},
        {"nan 0 0 1", QColor(0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QColor got = QlStrokeRecord::colorFromString(QString::fromLatin1(c.text));
        // QColor stores its components as 16-bit integers, so the values are compared with a
        // tolerance.
        EXPECT_NEAR(got.redF(), c.straight.redF(), 1e-3);
        EXPECT_NEAR(got.greenF(), c.straight.greenF(), 1e-3);
        EXPECT_NEAR(got.blueF(), c.straight.blueF(), 1e-3);
        EXPECT_NEAR(got.alphaF(), c.straight.alphaF(), 1e-3);
    }
    // Writing multiplies by alpha and reading divides by it, so a translucent colour survives the
    // round trip.
    const QColor back = QlStrokeRecord::colorFromString(
        QlStrokeRecord::colorString(QColor::fromRgbF(1, 1, 0, 0.3f)));
    EXPECT_NEAR(back.redF(), 1, 1e-3);
    EXPECT_NEAR(back.alphaF(), 0.3, 1e-3);
    EXPECT_EQ(QlStrokeRecord::colorString(QColor::fromRgbF(1, 0, 0, 1)), "1 0 0 1");
}

namespace {

using inktest::entry;

} // namespace

TEST(StrokeRecord, BuiltFromDrawActions)
{
    const QVariantMap twoPoints{{"startPoint", entry(QPointF(0, 0), 2)},
                                {"endPoint", entry(QPointF(10, 0), 4)},
                                {"brushColor", "0.3 0.3 0 0.3"},
                                {"eraserMode", 0}};
    const QVariantMap record = *DrawAction::strokeRecord(twoPoints);
    // The keys come back sorted. A new record holds only the encoded lists, with no plain points
    // or weights.
    EXPECT_EQ(record.keys(), (QStringList{"color", "max_weight", "points_zipped", "rect",
                                          "subType", "type", "weights_zipped"}));
    // Each point counts as a disc as wide as its pen. The start covers -1 to 1 in both directions,
    // and the end covers x 8 to 12 and y -2 to 2. Together they span x -1 to 12 and y -2 to 2,
    // which is 13 by 4.
    EXPECT_EQ(record.value("rect").toRectF(), QRectF(-1, -2, 13, 4));
    EXPECT_EQ(record.value("max_weight").toDouble(), 4.0);
    EXPECT_EQ(record.value("color").toString(), "0.3 0.3 0 0.3");
    EXPECT_EQ(QlStrokeRecord::points(record), (QVector<QPointF>{QPointF(0, 0), QPointF(10, 0)}));

    // A straight line holds one move equal to its end: start, end, end.
    QVariantMap straight = twoPoints;
    // The move is kept even though it repeats the end point, so the record has three points and
    // not two.
    straight.insert("movedPoints", QVariantList{entry(QPointF(10, 0), 4)});
    straight.insert("straightMode", 1);
    EXPECT_EQ(QlStrokeRecord::points(*DrawAction::strokeRecord(straight)).size(), 3);

    QVariantMap eraser = twoPoints;
    // An eraser action leaves no stroke, so there is no record, and neither is there one when the
    // start point is missing.
    eraser.insert("eraserMode", 2);
    EXPECT_FALSE(DrawAction::strokeRecord(eraser).has_value());
    EXPECT_FALSE(DrawAction::strokeRecord({{"endPoint", entry(QPointF(1, 1), 1)}}).has_value());
}

TEST(StrokeRecord, MovedResizedOffsetAndReencoded)
{
    const QVariantMap record = QlStrokeRecord::make({QPointF(10, 10), QPointF(20, 30)}, {2, 4},
                                                    "0 0 0 1");
    // Resizing from (10, 10, 20, 20) to (0, 0, 40, 10): x doubles, y halves, weights double.
    const QVariantMap moved =
        *QlStrokeRecord::moved(record, QRectF(10, 10, 20, 20), QRectF(0, 0, 40, 10));
    // The second point shows the mapping: x is (20 - 10) * 40 / 20 = 20 and y is (30 - 10) * 10 /
    // 20 = 10.
    EXPECT_EQ(QlStrokeRecord::points(moved), (QVector<QPointF>{QPointF(0, 0), QPointF(20, 10)}));
    // The weights follow the horizontal factor 2, not the vertical factor 0.5.
    EXPECT_EQ(QlStrokeRecord::weights(moved), (QVector<double>{4, 8}));
    EXPECT_EQ(moved.value("max_weight").toDouble(), 8.0);
    const QRectF before = QlStrokeRecord::rect(record);
    // The stored rectangle is mapped like the points and not computed again from the new weights.
    // It goes from (9, 9, 13, 23) to (-2, -0.5, 26, 11.5), while the doubled weights would give a
    // height of 16.
    EXPECT_EQ(QlStrokeRecord::rect(moved),
              QRectF((before.x() - 10) * 2, (before.y() - 10) / 2, before.width() * 2,
                     before.height() / 2));

    const QVariantMap shifted = *QlStrokeRecord::offset(record, QPointF(5, -5));
    EXPECT_EQ(QlStrokeRecord::points(shifted), (QVector<QPointF>{QPointF(15, 5), QPointF(25, 25)}));
    EXPECT_EQ(QlStrokeRecord::rect(shifted), before.translated(5, -5));
    // Shifting does not touch the weights, so their encoded bytes stay identical.
    EXPECT_EQ(shifted.value("weights_zipped"), record.value("weights_zipped"));

    // Re-encoding: already current gives nothing; an older plain record is converted; an
    // unreadable one is left alone rather than written back empty.
    EXPECT_FALSE(QlStrokeRecord::reencoded(record, false).has_value());
    // Short lists have one form only; six points have two.
    EXPECT_FALSE(QlStrokeRecord::reencoded(record, true).has_value());
    // Six entries are enough for the packed form, so asking for the compatible one has something
    // to change.
    const QVariantMap six = QlStrokeRecord::make(firstPoints(6), firstWeights(6), "0 0 0 1");
    const QVariantMap compatible = *QlStrokeRecord::reencoded(six, true);
    // The bytes differ while the points stay equal, because these whole numbers lose nothing as
    // floats.
    EXPECT_NE(compatible.value("points_zipped"), six.value("points_zipped"));
    EXPECT_EQ(QlStrokeRecord::points(compatible), QlStrokeRecord::points(six));
    QVariantMap old{{"type", "SketchNote"},
                    {"subType", "Stroke"},
                    {"points", QVariantList{QPointF(1, 1)}},
                    {"weights", QVariantList{1.0}}};
    const QVariantMap upgraded = *QlStrokeRecord::reencoded(old, false);
    // The plain list is removed once the encoded one is there, so the record does not carry two
    // copies that could drift apart.
    EXPECT_FALSE(upgraded.contains("points"));
    EXPECT_EQ(QlStrokeRecord::points(upgraded), (QVector<QPointF>{QPointF(1, 1)}));
    QVariantMap broken = record;
    // The bytes open like gzip data but cannot be unpacked, so both re-encoding and shifting must
    // give nothing.
    broken.insert("points_zipped", QByteArray("\x1f\x8b garbage"));
    EXPECT_FALSE(QlStrokeRecord::reencoded(broken, false).has_value());
    EXPECT_FALSE(QlStrokeRecord::offset(broken, QPointF(1, 1)).has_value());
}

TEST(StrokeRecord, AnIndependentReaderDecodesOurBytes)
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Six points take the packed form and the two weights below stay a plain list, so the script
    // reads both. The fractions 1.5, 12.25 fit a float exactly and print without rounding.
    const QVector<QPointF> points{QPointF(1.5, -2), QPointF(3, 4), QPointF(5, 6), QPointF(7, 8),
                                  QPointF(9, 10), QPointF(11, 12.25)};
    const QVector<double> weights{1, 2};
    // The file closes when the lambda returns, so its content is on disk before Python opens it. A
    // failed ASSERT leaves only the lambda, not the test.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("points", QlStrokeRecord::encodePoints(points));
    write("weights", QlStrokeRecord::encodeWeights(weights));
    // The script unpacks the floats as little-endian and asserts the type tag; a failed assertion
    // ends it with a non-zero exit code.
    const char *script = R"(
import gzip, json, struct, sys, base64
d = sys.argv[1]
p = json.loads(gzip.decompress(open(d + '/points', 'rb').read()))
assert p['_jsonvalueType'] == 'PointData'
raw = base64.b64decode(p['base64'])
xy = struct.unpack('<%df' % (len(raw) // 4), raw)
w = json.loads(gzip.decompress(open(d + '/weights', 'rb').read()))
print(' '.join('%g' % v for v in xy), '|', ' '.join('%g' % v for v in w))
)";
    QProcess proc;
    proc.start(python, {"-c", script, dir.path()});
    // The exit code and the full output are only there once the process has ended; the wait is
    // limited to 30 seconds.
    ASSERT_TRUE(proc.waitForFinished(30000));
    EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    // print adds a line end, which trimmed() removes before the comparison.
    EXPECT_EQ(proc.readAllStandardOutput().trimmed(),
              QByteArray("1.5 -2 3 4 5 6 7 8 9 10 11 12.25 | 1 2"));
}
