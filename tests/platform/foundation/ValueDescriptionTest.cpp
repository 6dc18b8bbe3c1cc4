// SPDX-License-Identifier: AGPL-3.0-or-later
// Text forms that feed digests: fixed output for each kind of value, independent of the order
// maps were built in, and JSON that a standard parser reads back.
#include <platform/foundation/ValueDescription.h>

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTimeZone>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Pins down the text and JSON that describeValue and compactJson give for a QVariant, and which
// values isEmptyValue takes as empty. Table rows feed one parameterised test that compares both
// outputs with literals. The tests after it build their own values to compare a hash with a map,
// read JSON back through Qt's parser and tell empty values from stored ones.
struct TextCase
{
    const char *name;
    // Called in the test body, so the value is built when its case runs, not when the table is set
    // up.
    std::function<QVariant()> make;
    const char *description;
    const char *json;
};

class ValueText : public testing::TestWithParam<TextCase>
{
};

TEST_P(ValueText, DescriptionAndJsonAreFixed)
{
    const TextCase &c = GetParam();
    const QVariant v = c.make();
    EXPECT_EQ(describeValue(v).toStdString(), c.description);
    EXPECT_EQ(compactJson(v).toStdString(), c.json);
}

// Row names become part of the test names, so they must be unique and hold only letters, digits or
// underscores. The two forms differ on several rows: infinity is inf as text but null in JSON,
// which has no number for it, and bytes are hex in groups of four against Base64.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueText,
    testing::Values(
        TextCase{"nil", [] { return QVariant(); }, "", "null"},
        TextCase{"boolYes", [] { return QVariant(true); }, "1", "true"},
        TextCase{"boolNo", [] { return QVariant(false); }, "0", "false"},
        TextCase{"integer", [] { return QVariant(-12); }, "-12", "-12"},
        TextCase{"bigUnsigned", [] { return QVariant(std::numeric_limits<qulonglong>::max()); },
                 "18446744073709551615", "18446744073709551615"},
        TextCase{"integralDouble", [] { return QVariant(3.0); }, "3", "3"},
        TextCase{"shortestDouble", [] { return QVariant(0.1 + 0.2); }, "0.30000000000000004",
                 "0.30000000000000004"},
        TextCase{"tenth", [] { return QVariant(0.1); }, "0.1", "0.1"},
        TextCase{"largeDouble", [] { return QVariant(1e20); }, "1e+20", "1e+20"},
        TextCase{"negativeZero", [] { return QVariant(-0.0); }, "0", "0"},
        TextCase{"infinity", [] { return QVariant(std::numeric_limits<double>::infinity()); },
                 "inf", "null"},
        TextCase{"string", [] { return QVariant(QStringLiteral("Zoë \"q\"")); }, "Zoë \"q\"",
                 "\"Zoë \\\"q\\\"\""},
        TextCase{"controlChars", [] { return QVariant(QStringLiteral("a\nb\x01")); }, "a\nb\x01",
                 "\"a\\nb\\u0001\""},
        TextCase{"data", [] { return QVariant(QByteArray::fromHex("0a1b2c3d4e")); },
                 "<0a1b2c3d 4e>", "\"ChssPU4=\""},
        TextCase{"emptyData", [] { return QVariant(QByteArray()); }, "<>", "\"\""},
        TextCase{"date",
                 [] {
                     // Noon two hours east of UTC is 10:00 UTC in both forms; the text drops the 7
                     // ms, the JSON keeps them.
                     return QVariant(
                         QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 7), QTimeZone(2 * 3600)));
                 },
                 "2024-05-01 10:00:00 +0000", "\"2024-05-01T10:00:00.007Z\""},
        TextCase{"invalidDate", [] { return QVariant(QDateTime()); }, "(invalid date)", "null"},
        TextCase{"list",
                 [] {
                     // Inside a list a string gains quotes it lacks on its own, so the comma in
                     // "a, b" does not read as a separator. The null still keeps its place, as
                     // nothing between two commas.
                     return QVariant(QVariantList{1, QStringLiteral("a, b"), QVariant(), true});
                 },
                 "(1, \"a, b\", , 1)", "[1,\"a, b\",null,true]"},
        TextCase{"map",
                 [] {
                     // Keys come out by character code, B (0x42) before a (0x61), not in the order
                     // written here. The last entry ends in a semicolon too.
                     return QVariant(QVariantMap{{"b", 2.5}, {"a", QVariantList{}}, {"B", "x"}});
                 },
                 "{\"B\" = \"x\"; \"a\" = (); \"b\" = 2.5;}", "{\"B\":\"x\",\"a\":[],\"b\":2.5}"},
        TextCase{"point", [] { return QVariant(QPointF(1.5, -2)); }, "{1.5, -2}",
                 "{\"x\":1.5,\"y\":-2}"},
        TextCase{"size", [] { return QVariant(QSize(3, 4)); }, "{3, 4}",
                 "{\"height\":4,\"width\":3}"},
        TextCase{"rect", [] { return QVariant(QRectF(1, 2, 3, 4.25)); }, "{{1, 2}, {3, 4.25}}",
                 "{\"height\":4.25,\"width\":3,\"x\":1,\"y\":2}"},
        TextCase{"colour", [] { return QVariant(QColor(255, 0, 16, 128)); }, "#80ff0010",
                 "\"#80ff0010\""},
        TextCase{"nullImage", [] { return QVariant(QImage()); }, "<image 0x0>", "\"\""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ValueText, HashOrderDoesNotChangeTheText)
{
    QVariantHash forward;
    QVariantMap backward;
    for (int i = 0; i < 40; ++i) {
        // 37 and 101 share no factor, so the 40 keys are distinct but scattered: i = 3 gives 111 %
        // 101, key k10, with the list (3, 1.5). The insert below reaches that same pair at i = 36.
        forward.insert(QStringLiteral("k%1").arg(i * 37 % 101), QVariantList{i, i * 0.5});
        backward.insert(QStringLiteral("k%1").arg((39 - i) * 37 % 101),
                        QVariantList{39 - i, (39 - i) * 0.5});
    }
    // A hash iterates in no fixed order, so it matches the map only if its entries are written
    // sorted by key.
    EXPECT_EQ(describeValue(forward), describeValue(backward));
    EXPECT_EQ(compactJson(forward), compactJson(backward));
}

TEST(ValueText, JsonOfANestedTreeParsesBack)
{
    const QVariantMap tree{
        {"text", QStringLiteral("tab\there ✓")},
        {"items",
         QVariantList{1, 2.25, false, QVariant(), QVariantMap{{"deep", QByteArray("\0\1", 2)}}}},
        {"when", QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)},
    };
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(compactJson(tree), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject o = doc.object();
    EXPECT_EQ(o["text"].toString(), QStringLiteral("tab\there ✓"));
    EXPECT_EQ(o["items"][1].toDouble(), 2.25);
    EXPECT_TRUE(o["items"][2].isBool());
    // The explicit length 2 keeps the leading NUL, where a C string would end; bytes 00 01 are
    // AAE= in Base64.
    EXPECT_EQ(o["items"][4]["deep"].toString(), QStringLiteral("AAE="));
    EXPECT_EQ(o["when"].toString(), QStringLiteral("1970-01-01T00:00:00.000Z"));
}

// Settings merges and record merges both take "nothing stored" from this one answer: a stored
// zero or NO is a value, an empty archive or list is not.
TEST(ValueText, EmptyValues)
{
    // Size decides for containers, not content: a list holding one null and a byte array holding
    // one NUL both count as values.
    const struct
    {
        QVariant value;
        bool empty;
    } rows[] = {
        {QVariant(), true},
        {QVariant::fromValue(nullptr), true},
        {QString(), true},
        {QStringLiteral(""), true},
        {QByteArray(), true},
        {QByteArray(""), true},
        {QVariantList(), true},
        {QVariantMap(), true},
        {QStringLiteral(" "), false},
        {QByteArray("\0", 1), false},
        {QVariantList{QVariant()}, false},
        {QVariantMap{{"k", QVariant()}}, false},
        {0, false},
        {false, false},
        {0.0, false},
        {QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(isEmptyValue(row.value), row.empty) << describeValue(row.value).toStdString()
                                                      << " " << row.value.typeName();
}

} // namespace
