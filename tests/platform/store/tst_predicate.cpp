// SPDX-License-Identifier: AGPL-3.0-or-later
// Predicates through both back-ends: every case runs as SQL against a real SQLite table and
// in memory against the same rows, and both must select exactly the expected records.

#include <platform/store/Predicate.h>
#include <platform/store/TextFold.h>

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QMap>
#include <QPointF>
#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

using store::AttributeType;
using store::CompareOp;
using store::Predicate;

namespace {

// Stored as r4's name and passed as an argument, so any special meaning given to its characters
// changes a result. It holds both LIKE wildcards, both kinds of quote, a statement separator, an
// SQL comment marker and a final backslash. The cases that search for a lone "%" or "_" expect r4
// alone, so no other row's name may contain either character.
const QString kHostile = QStringLiteral("100% _match_ it's \"quoted\" '; DROP TABLE Note; -- \\");

// Attribute types of the test entity, shared by the table setup and by typeOf. QMap keeps its keys
// sorted, so keys() returns the same column order each time it is called. A new attribute must
// also be added as a column to the CREATE TABLE text in NoteTable, or the INSERT fails to prepare.
const QMap<QString, AttributeType> &schema()
{
    static const QMap<QString, AttributeType> s = {
        {QStringLiteral("id"), AttributeType::String},
        {QStringLiteral("name"), AttributeType::String},
        {QStringLiteral("title"), AttributeType::String},
        {QStringLiteral("n"), AttributeType::Integer64},
        {QStringLiteral("zindex"), AttributeType::Integer32},
        {QStringLiteral("startpos"), AttributeType::Integer32},
        {QStringLiteral("endpos"), AttributeType::Integer32},
        {QStringLiteral("score"), AttributeType::Double},
        {QStringLiteral("visited"), AttributeType::Boolean},
        {QStringLiteral("time"), AttributeType::Date},
        {QStringLiteral("data"), AttributeType::Binary},
        {QStringLiteral("notes"), AttributeType::Transformable},
    };
    return s;
}

// The resolver handed to toSql. An unknown key has to come back as nullopt, because value() on the
// map would return a default-constructed type that looks like a real one. The unknownKey and
// keyArgumentUnknown cases depend on that difference.
std::optional<AttributeType> typeOf(const QString &key)
{
    const auto it = schema().constFind(key);
    if (it == schema().constEnd())
        return std::nullopt;
    return *it;
}

// The trailing Z in the inputs makes Qt read the time as UTC, so results don't depend on the time
// zone of the machine. A malformed string gives an invalid QDateTime and no error.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// The rows as the store holds them in memory; a missing key is nil.
QList<QVariantMap> rows()
{
    // Built from "" so that it is empty but not null. It becomes r3's data, which has to count as
    // set: "data != nil" expects r3, and "data = %@" with an empty array expects r3 alone.
    const QByteArray empty("");
    // The zindex words are picked so that masks tell the rows apart: r2 holds only 16384, r4 is
    // 536870912+1024, r6 is 32768+8192, and r3 has the sign bit plus 8192. So the bigSum mask,
    // 536870912+8192+16384+32768, clears r1 alone, while r5 has no zindex at all. Changing a value
    // or adding a key here shifts the expected ids of many cases, since both back-ends read these
    // rows.
    return {
        {{"id", "r1"},
         {"name", QStringLiteral("Résumé")},
         {"title", QStringLiteral("ÉCOLE normale")},
         {"n", qint64(5)},
         {"zindex", qint64(0)},
         {"startpos", qint64(3)},
         {"endpos", qint64(3)},
         {"score", 1.5},
         {"visited", false},
         {"time", utc("2020-01-01T00:00:00Z")},
         {"data", QByteArray("\x01\x02", 2)},
         {"notes", QVariantMap{{"text", "a"}}}},
        {{"id", "r2"},
         {"name", "resume"},
         {"title", QStringLiteral("école")},
         {"n", qint64(10)},
         {"zindex", qint64(16384)},
         {"startpos", qint64(3)},
         {"endpos", qint64(7)},
         {"score", 2.0},
         {"visited", true},
         {"time", utc("2021-06-01T12:00:00Z")}},
        // A flag word with its top bit set, held sign-extended (0x80002000).
        {{"id", "r3"},
         {"name", QStringLiteral("ΣΊΣΥΦΟΣ")},
         {"zindex", qint64(qint32(0x80002000u))},
         {"data", empty},
         {"notes", QVariantList{1, 2}}},
        {{"id", "r4"},
         {"name", kHostile},
         {"title", QStringLiteral("\U0001F600 smile")},
         {"n", qint64(-3)},
         {"zindex", qint64(0x20000400)},
         {"startpos", qint64(2)},
         {"score", -0.5},
         {"visited", false},
         {"time", utc("2019-12-31T23:59:59Z")},
         {"data", QByteArray("abc")}},
        {{"id", "r5"},
         {"title", "plain"},
         {"n", qint64(0)},
         {"endpos", qint64(4)},
         {"score", 0.0},
         {"time", utc("2020-01-01T00:00:00Z")}},
        {{"id", "r6"},
         {"name", ""},
         {"title", QStringLiteral("σίσυφος")},
         {"n", qint64(40960)},
         {"zindex", qint64(40960)},
         {"startpos", qint64(0)},
         {"endpos", qint64(0)}},
    };
}

// sqlite3_close refuses to close a connection that still has unfinalized statements, so each Stmt
// must be destroyed before the Db it came from. NoteTable keeps its statements in local variables,
// which end before the member does.
struct DbCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StmtFinalizer
{
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Binds one value at a 1-based parameter index. The accepted types are deliberately narrow: a
// plain int or a bool falls to the default branch and returns false, so a back-end that emits an
// unexpected bind type fails the test instead of being converted quietly.
bool bindValue(sqlite3_stmt *stmt, int index, const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return sqlite3_bind_int64(stmt, index, v.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, index, v.toDouble()) == SQLITE_OK;
    case QMetaType::QString: {
        const QByteArray utf8 = v.toString().toUtf8();
        // The length is in UTF-8 bytes, not characters. SQLITE_TRANSIENT makes SQLite copy the
        // text at once, which is needed because the buffer is a local that dies on return, before
        // the statement is stepped.
        return sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        // SQLite binds NULL when the blob pointer is null. Passing a literal's address for an
        // empty array keeps it a zero-length blob, so r3's empty data does not turn into nil.
        return sqlite3_bind_blob(stmt, index, bytes.isEmpty() ? "" : bytes.constData(),
                                 int(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case QMetaType::UnknownType:
        return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    default:
        return false;
    }
}

// The column form the store writes: booleans 0/1, dates seconds since 1970, trees encoded.
QVariant columnForm(AttributeType type, const QVariant &v)
{
    // Has to come before the switch, because converting an invalid QVariant yields false, 0 or an
    // empty string. A missing visited would then be stored as 0 and match "visited = NO" instead
    // of "visited = nil".
    if (!v.isValid())
        return {};
    switch (type) {
    case AttributeType::Boolean:
        // Widened to qint64 because bindValue has no branch for bool.
        return qint64(v.toBool() ? 1 : 0);
    case AttributeType::Date:
        // Milliseconds divided as a double, so fractions of a second survive: 2020-01-01T00:00:00Z
        // is 1577836800000 ms and is stored as 1577836800.0.
        return double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0;
    case AttributeType::Double:
        return v.toDouble();
    case AttributeType::Transformable: {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Streaming the QVariant itself writes its type along with its content, so maps and lists
        // both give a non-empty blob. The cases that reach SQL test notes only for nil, so the
        // exact bytes don't matter to them.
        out << v;
        return bytes;
    }
    case AttributeType::String:
        return v.toString();
    case AttributeType::Binary:
        return v.toByteArray();
    default:
        // Covers both integer widths. r3's flag word 0x80002000 is already held as -2147475456 and
        // stays negative in the 64-bit column, which "zindex < 0" relies on.
        return v.toLongLong();
    }
}

// One "Note" table in an in-memory database, filled with rows().
class NoteTable
{
public:
    // Builds a private database per instance, so tests share no state. The checks are EXPECT
    // because GoogleTest's fatal ASSERT macros can't be used in a constructor; a failed step is
    // reported and the remaining ones still run.
    NoteTable()
    {
        sqlite3 *raw = nullptr;
        EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        // Takes ownership straight after opening, since sqlite3_open can hand back a connection
        // that needs closing even when it reports an error.
        m_db.reset(raw);
        // SQL functions belong to a single connection in SQLite, so they are registered for each
        // new table, before any WHERE clause is prepared on it.
        store::registerStoreFunctions(raw);
        EXPECT_TRUE(
            exec("CREATE TABLE Note (pk INTEGER PRIMARY KEY, id TEXT, name TEXT, title TEXT, "
                 "n INTEGER, zindex INTEGER, startpos INTEGER, endpos INTEGER, score REAL, "
                 "visited INTEGER, time REAL, data BLOB, notes BLOB)"));
        // One list drives the column names, the number of "?" marks and the bind positions below,
        // which keeps the three in step. The pk column is left out, so SQLite numbers the rows
        // itself.
        const QStringList columns = schema().keys();
        const QString sql = QStringLiteral("INSERT INTO Note (%1) VALUES (%2)")
                                .arg(columns.join(u','),
                                     QStringList(columns.size(), QStringLiteral("?")).join(u','));
        for (const QVariantMap &row : rows()) {
            Stmt stmt = prepare(sql);
            // SQLite counts parameters from 1, hence i + 1. A key the row lacks gives an invalid
            // QVariant, which columnForm passes through and bindValue stores as NULL.
            for (int i = 0; i < columns.size(); ++i)
                EXPECT_TRUE(
                    bindValue(stmt.get(), i + 1,
                              columnForm(schema().value(columns[i]), row.value(columns[i]))));
            EXPECT_EQ(sqlite3_step(stmt.get()), SQLITE_DONE);
        }
    }

    sqlite3 *db() const { return m_db.get(); }

    bool exec(const char *sql) const
    {
        return sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // On a syntax error SQLite leaves raw null, so the caller gets an empty Stmt along with a
    // recorded failure that shows the message and the SQL. Callers must test the result before
    // stepping it.
    Stmt prepare(const QString &sql) const
    {
        sqlite3_stmt *raw = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(m_db.get(), utf8.constData(), -1, &raw, nullptr);
        EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(m_db.get()) << "\n" << utf8.constData();
        return Stmt(raw);
    }

    // Ids of the rows the WHERE clause selects, sorted and joined by spaces.
    std::string select(const store::SqlWhere &where) const
    {
        // Sorting by id gives the same order as the sort in selectInMemory, so both results can be
        // compared with one expected string.
        Stmt stmt = prepare(QStringLiteral("SELECT id FROM Note WHERE ") + where.sql +
                            QStringLiteral(" ORDER BY id"));
        // Can't equal any expected list of ids, so a clause that doesn't compile is never mistaken
        // for one that selects nothing.
        if (!stmt)
            return "<bad sql>";
        // SQLite treats an unbound parameter as NULL, which would only make the clause match
        // differently. Comparing the counts shows a missing or surplus bind as its own failure.
        EXPECT_EQ(sqlite3_bind_parameter_count(stmt.get()), where.binds.size())
            << qPrintable(where.sql);
        for (int i = 0; i < where.binds.size(); ++i)
            EXPECT_TRUE(bindValue(stmt.get(), i + 1, where.binds[i]))
                << "bind " << i << " has type " << where.binds[i].typeName();
        QStringList ids;
        int rc;
        // The last return code is kept for the check after the loop, because an error halfway
        // would otherwise look like a shorter result. The text pointer is valid only until the
        // next step, so each id is copied into a QString right away.
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
            ids << QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 0)));
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(m_db.get());
        return ids.join(u' ').toStdString();
    }

    int rowCount() const
    {
        // Gives -1 when the statement can't be prepared or returns no row, so a dropped table
        // can't be confused with an empty one.
        Stmt stmt = prepare(QStringLiteral("SELECT count(*) FROM Note"));
        return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int(stmt.get(), 0)
                                                              : -1;
    }

private:
    Db m_db;
};

std::string selectInMemory(const Predicate &p)
{
    QStringList ids;
    // Evaluates the predicate row by row through a lookup callback. A missing key yields an
    // invalid QVariant, the in-memory form of nil. The callback holds a reference to the current
    // row and is used only during that evaluate call.
    for (const QVariantMap &row : rows())
        if (p.evaluate([&row](const QString &key) { return row.value(key); }))
            ids << row.value("id").toString();
    ids.sort();
    return ids.join(u' ').toStdString();
}

const char *const kAll = "r1 r2 r3 r4 r5 r6";

// The name becomes part of the GoogleTest test name, so it must be unique in its list and use only
// letters, digits and underscores. args fill the placeholders of format from left to right.
struct PredCase
{
    const char *name;
    const char *format;
    QVariantList args;
    const char *expected; // ids of the matching rows
};

// 1000 to 1069 match no row; the 0 and 5 at the end match r5 and r1. The hits come last so that a
// list cut short would lose them.
QVariantList manyNumbers()
{
    QVariantList list;
    for (int i = 1000; i < 1070; ++i)
        list << i;
    return list << 0 << 5;
}

// Makes 102 strings: x0 to x99, one with a quote, a backslash and a newline, and then extra. The
// awkward one matches no row but must not spoil the encoding of the array, and extra is the only
// element expected to match.
QVariantList manyStrings(const QString &extra)
{
    QVariantList list;
    for (int i = 0; i < 100; ++i)
        list << QStringLiteral("x%1").arg(i);
    return list << QStringLiteral("a\"b\\c\n") << extra;
}

// The expected ids fix how nil behaves. r5 has no zindex, so it fails "(zindex & 16384) == 0", and
// the negated form returns it together with r2; plain SQL would give NULL for both and drop it. A
// missing plain key does satisfy != against a value, as in "visited != NO" giving r2 r3 r5 r6.
// Arithmetic on a missing key does not: "(zindex & 134217728) != 0" selects nothing. Two missing
// keys are equal, which puts r3 in "startpos = endpos".
std::vector<PredCase> predicateCases()
{
    // Exactly the time of r1 and r5, so the date cases test the boundary itself: "<" leaves both
    // out, while ">=" and "=" include them.
    const QDateTime newYear = utc("2020-01-01T00:00:00Z");
    // Text is ordered by code point, not by UTF-16 unit. r4's title starts with U+1F600, whose
    // first UTF-16 unit is D83D, below FFFD; astralAboveBmp still expects it to sort above U+FFFD,
    // as it does in UTF-8. Likewise name < "b" takes r1, because a capital R comes before a small
    // b.
    return {
        // Flag words: bit masks in decimal, hex and sums; the sign bit.
        {"maskClear", "(zindex & 16384) == 0", {}, "r1 r3 r4 r6"},
        {"maskClearNotNil", "not ((zindex & 16384) == 0)", {}, "r2 r5"},
        {"hexMask", "(zindex & 0xA000) = 0", {}, "r1 r2 r4"},
        {"summedMask", "(zindex & (536870912+8192)) != 0", {}, "r3 r4 r6"},
        {"unusedBit", "(zindex & 134217728) != 0", {}, ""},
        {"negativeWord", "zindex < 0", {}, "r3"},
        {"nonNegativeWord", "zindex >= 0", {}, "r1 r2 r4 r6"},
        {"bigSum", "(zindex & (536870912+8192+16384+32768)) == 0 and zindex >= 0", {}, "r1"},
        {"visibleOrSketch",
         "((zindex >= 0 and (zindex & 16384) == 0) or ((zindex & 8192) != 0 and startpos = nil and "
         "notes != nil))",
         {},
         "r1 r3 r4 r6"},
        {"pinned",
         "id beginswith %@ and (startpos = endpos or (startpos = nil and endpos = nil)) and "
         "zindex < 0 and (zindex & (536870912+8192)) != 0",
         {"r"},
         "r3"},
        {"notWithKeyPaths",
         "not ((zindex & (536870912+8192)) != 0 and notes == nil) and not (zindex < 0 and "
         "startpos = nil)",
         {},
         "r1 r2 r5"},
        {"signExtendedArgument", "zindex = %@", {int(0x80002000u)}, "r3"},

        // Numbers.
        {"hexLiteral", "n = 0xA000", {}, "r6"},
        {"arithmeticLiteral", "n < (1+2*3)", {}, "r1 r4 r5"},
        {"negativeLiteral", "n = -3", {}, "r4"},
        {"negatedKey", "-n = 3", {}, "r4"},
        {"arithmeticOnKey", "(n - 1) * 2 = 8", {}, "r1"},
        {"numericText", "n = %@", {"5"}, "r1"},
        {"textAgainstNumber", "n = 'abc'", {}, ""},
        {"textAgainstNumberNotEqual", "n != 'abc'", {}, kAll},
        {"doubleColumn", "score > 1.0", {}, "r1 r2"},
        {"intAgainstDouble", "score = 2", {}, "r2"},
        {"percentF", "score = %f", {1.5}, "r1"},
        {"percentD", "n = %d", {10}, "r2"},
        {"percentLld", "n >= %lld", {qint64(40960)}, "r6"},
        {"numberAgainstText", "name = %@", {5}, ""},

        // Text: exact, case- and accent-folded, literal special characters.
        {"containsCD", "name contains[cd] %@", {"resume"}, "r1 r2"},
        {"containsCDUpper", "title contains[cd] %@", {"ECOLE"}, "r1 r2"},
        {"containsCKeepsAccents", "title contains[c] %@", {"ECOLE"}, ""},
        {"containsCWithAccent", "title contains[c] %@", {QStringLiteral("ÉCOLE")}, "r1 r2"},
        {"containsExact", "title contains %@", {QStringLiteral("école")}, "r2"},
        {"greekFinalSigma", "name contains[cd] %@", {QStringLiteral("σισυφος")}, "r3"},
        {"greekUpperNeedle", "title contains[cd] %@", {QStringLiteral("ΣΙΣΥΦΟΣ")}, "r6"},
        {"exactIsCaseSensitive", "name contains %@", {QStringLiteral("Résumé")}, "r1"},
        {"percentIsLiteral", "name contains %@", {"%"}, "r4"},
        {"underscoreIsLiteral", "name contains %@", {"_"}, "r4"},
        {"dropTableIsLiteral", "name contains %@", {"'; DROP TABLE Note; --"}, "r4"},
        {"hostileEquality", "name = %@", {kHostile}, "r4"},
        {"emptyNeedle", "name contains %@", {""}, "r1 r2 r3 r4 r6"},
        {"notContains", "not name contains[cd] %@", {"resume"}, "r3 r4 r5 r6"},
        {"beginsWithPercent", "name beginswith %@", {"100%"}, "r4"},
        {"beginsWithCD", "name beginswith[cd] %@", {"RES"}, "r1 r2"},
        {"beginsWithCStopsAtAccent", "name beginswith[c] %@", {"re"}, "r2"},
        {"endsWithBackslash", "name endswith %@", {"\\"}, "r4"},
        {"endsWithCD", "name endswith[cd] %@", {"SUME"}, "r1 r2"},
        {"quotedBackslash", "name endswith \"\\\\\"", {}, "r4"},
        {"escapedQuote", "name contains 'it\\'s'", {}, "r4"},
        {"singleQuoteInDouble", "name contains \"it's\"", {}, "r4"},
        {"percentInQuotes", "name beginswith \"100%%\"", {}, "r4"},
        {"codePointOrder", "name < %@", {"b"}, "r1 r4 r6"},
        {"astralAboveBmp", "title > %@", {QStringLiteral("\uFFFD")}, "r4"},
        {"emptyOrNil", "name = nil or name = ''", {}, "r5 r6"},
        {"nilArgument", "name = %@", {QVariant()}, "r5"},
        {"placeholderInQuotesIsText", "title = '%@'", {"plain"}, ""},

        // in: empty, short, long (bound as one array), literal arrays.
        {"inEmpty", "id in %@", {QVariantList{}}, ""},
        {"notInEmpty", "not id in %@", {QVariantList{}}, kAll},
        {"inSome", "id in %@", {QVariantList{"r1", "r3", "zz"}}, "r1 r3"},
        {"notInParenthesised", "not (n in %@)", {QVariantList{5, 10}}, "r3 r4 r5 r6"},
        {"inStringList", "n in %@", {QStringList{"5"}}, "r1"},
        {"inLongNumbers", "n in %@", {manyNumbers()}, "r1 r5"},
        // A list of a dozen binds one array too: coerced text and nil elements as above.
        {"inDozenMixed", "n in %@",
         {QVariantList{QStringLiteral("5"), 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, QVariant()}},
         "r1"},
        {"inLongStrings", "name in %@", {manyStrings(kHostile)}, "r4"},
        {"inLiteralArray", "n in {1, 5, 0xA000}", {}, "r1 r6"},

        // nil on every kind of attribute.
        {"nilDate", "time = nil", {}, "r3 r6"},
        {"nilBinary", "data == nil", {}, "r2 r5 r6"},
        {"emptyBinaryIsNotNil", "data != nil", {}, "r1 r3 r4"},
        {"nilTransformable", "notes == nil", {}, "r2 r4 r5 r6"},
        {"setTransformable", "notes != nil", {}, "r1 r3"},
        {"nilDouble", "score = nil", {}, "r3 r6"},
        {"nilString", "title = NULL", {}, "r3"},
        {"notNilNumber", "n != nil", {}, "r1 r2 r4 r5 r6"},

        // Booleans: nil is not NO.
        {"boolNo", "visited = NO", {}, "r1 r4"},
        {"boolNil", "visited = nil", {}, "r3 r5 r6"},
        {"boolNotYes", "visited = NO or visited = nil", {}, "r1 r3 r4 r5 r6"},
        {"boolYes", "visited == YES", {}, "r2"},
        {"boolTrueWord", "visited = TRUE", {}, "r2"},
        {"boolOne", "visited = 1", {}, "r2"},
        {"boolNotNo", "visited != NO", {}, "r2 r3 r5 r6"},

        // Dates.
        {"dateBefore", "time < %@", {newYear}, "r4"},
        {"dateAtOrAfter", "time >= %@", {newYear}, "r1 r2 r5"},
        {"dateEqual", "time = %@", {newYear}, "r1 r5"},
        {"dateWindow", "time > %@ and time < %@", {newYear, utc("2022-01-01T00:00:00Z")}, "r2"},
        {"dateAgainstSeconds", "time > 0", {}, "r1 r2 r4 r5"},

        // Attribute against attribute.
        {"keyEqualKey", "startpos = endpos", {}, "r1 r3 r6"},
        {"keyNotEqualKey", "startpos != endpos", {}, "r2 r4 r5"},
        {"keyLessKey", "startpos < endpos", {}, "r2"},
        {"keyEqualOrBothNil",
         "startpos = endpos or (startpos = nil and endpos = nil)",
         {},
         "r1 r3 r6"},
        {"doubleAgainstInt", "score < n", {}, "r1 r2"},

        // Connectives, constants, %K.
        {"symbolsAndPrecedence", "n > 0 && !(visited == YES) || id == 'r3'", {}, "r1 r3 r6"},
        {"symbolSpellings", "n =< 10 && n => 0 and n <> 5", {}, "r2 r5"},
        {"truePredicate", "TRUEPREDICATE", {}, kAll},
        {"falsePredicate", "FALSEPREDICATE", {}, ""},
        {"notTrue", "NOT TRUEPREDICATE", {}, ""},
        {"constantTrue", "1 = 1", {}, kAll},
        {"nilEqualsNil", "nil == nil", {}, kAll},
        {"constantFalse", "1 = 2", {}, ""},
        {"keyPlaceholder", "%K = %@", {"n", 10}, "r2"},
        {"keyPlaceholderText", "%K contains[cd] %@", {"title", "ECOLE"}, "r1 r2"},
        {"opaqueNeverEqual", "title = %@", {QPointF(1, 2)}, ""},
        {"opaqueAlwaysUnequal", "title != %@", {QPointF(1, 2)}, kAll},
        {"bytesEqual", "data = %@", {QByteArray("abc")}, "r4"},
        {"emptyBytesEqual", "data = %@", {QByteArray("")}, "r3"},
        {"caseInsensitiveKeywords", "n = 5 AnD zindex = 0 oR #title BeginsWith 'pl'", {}, "r1 r5"},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// PredCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const PredCase &c, std::ostream *os)
{
    *os << c.format;
}

class BothBackEnds : public testing::TestWithParam<PredCase>
{
};

TEST_P(BothBackEnds, SelectTheSameRows)
{
    const PredCase &c = GetParam();
    Result<Predicate> p = Predicate::parse(QString::fromUtf8(c.format), c.args);
    // Fatal, because the rest of the test dereferences p. The row comparison below is non-fatal,
    // so a wrong in-memory result still lets the SQL half run and report.
    ASSERT_TRUE(p.ok()) << qPrintable(p.error().message);

    // Each back-end is compared with the hand-written ids rather than with the other, so a mistake
    // that both share still fails.
    EXPECT_EQ(selectInMemory(*p), std::string(c.expected))
        << "in memory: " << qPrintable(p->format());

    // Evaluation in memory sees only values, while SQL generation must know each column's type,
    // which typeOf supplies. That is why toSql can fail for a predicate that parsed and evaluated.
    Result<store::SqlWhere> where = p->toSql(typeOf);
    ASSERT_TRUE(where.ok()) << qPrintable(where.error().message);
    NoteTable table;
    EXPECT_EQ(table.select(*where), std::string(c.expected)) << "SQL: " << qPrintable(where->sql);
}

// Uses the case name instead of an index, giving names such as
// Predicates/BothBackEnds.SelectTheSameRows/maskClear, which can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Predicates, BothBackEnds, testing::ValuesIn(predicateCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Programmatic predicates mean the same as their format strings.
struct BuiltCase
{
    const char *name;
    // A function rather than a finished Predicate, so the builders run inside the test body and
    // not while the parameters are being registered.
    std::function<Predicate()> build;
    const char *format;
    QVariantList args;
};

void PrintTo(const BuiltCase &c, std::ostream *os)
{
    *os << c.format;
}

class BuildersMatchFormats : public testing::TestWithParam<BuiltCase>
{
};

TEST_P(BuildersMatchFormats, SelectTheSameRows)
{
    const BuiltCase &c = GetParam();
    const Predicate built = c.build();
    Result<Predicate> parsed = Predicate::parse(QString::fromUtf8(c.format), c.args);
    ASSERT_TRUE(parsed.ok()) << qPrintable(parsed.error().message);
    // The parsed format's in-memory result is the reference for both back-ends of the built
    // predicate. This proves only that the two mean the same; which rows such formats should
    // select is pinned by the BothBackEnds cases.
    const std::string expected = selectInMemory(*parsed);
    EXPECT_EQ(selectInMemory(built), expected) << qPrintable(built.format());
    Result<store::SqlWhere> where = built.toSql(typeOf);
    ASSERT_TRUE(where.ok()) << qPrintable(where.error().message);
    // The temporary table lives until the end of the full statement, long enough for select to
    // finish with its connection.
    EXPECT_EQ(NoteTable().select(*where), expected) << qPrintable(where->sql);
}

// The last two cases fix the neutral values: an "or" of no operands matches nothing, while a
// default-constructed Predicate matches each row.
INSTANTIATE_TEST_SUITE_P(
    Predicates, BuildersMatchFormats,
    testing::Values(
        BuiltCase{"bitAnd",
                  [] { return Predicate::bitAnd("zindex", 16384, CompareOp::Equal, 0); },
                  "(zindex & 16384) == 0",
                  {}},
        BuiltCase{"keyCompare",
                  [] { return Predicate::keyCompare("startpos", CompareOp::Equal, "endpos"); },
                  "startpos = endpos",
                  {}},
        BuiltCase{"notIn",
                  [] {
                      // n is 5 in r1 and 10 in r2, so the negation keeps r3 to r6. r3 has no n and
                      // must still be included.
                      return Predicate::notOf(Predicate::in("n", {5, 10}));
                  },
                  "not n in {5, 10}",
                  {}},
        BuiltCase{"containsCD",
                  [] {
                      // The two flags together stand for [cd]. The plain needle then finds both
                      // "ÉCOLE normale" in r1 and "école" in r2, which needs case and accents
                      // folded.
                      return Predicate::contains(
                          "title", "ecole", store::CaseInsensitive | store::DiacriticInsensitive);
                  },
                  "title contains[cd] 'ecole'",
                  {}},
        BuiltCase{"orOfNil",
                  [] {
                      // The comparison with false alone finds r1 and r4. The nil test adds r3, r5
                      // and r6, where visited is missing, leaving out only r2.
                      return Predicate::orOf(
                          {Predicate::compare("visited", CompareOp::Equal, false),
                           Predicate::isNil("visited")});
                  },
                  "visited = NO or visited = nil",
                  {}},
        BuiltCase{"andOfDate",
                  [] {
                      return Predicate::andOf({Predicate::compare("time", CompareOp::GreaterOrEqual,
                                                                  utc("2020-01-01T00:00:00Z")),
                                               Predicate::beginsWith("id", "r")});
                  },
                  "time >= %@ and id beginswith 'r'",
                  {utc("2020-01-01T00:00:00Z")}},
        BuiltCase{"emptyOr", [] { return Predicate::orOf({}); }, "FALSEPREDICATE", {}},
        BuiltCase{"default", [] { return Predicate(); }, "TRUEPREDICATE", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Malformed format strings are errors, never crashes.
struct BadCase
{
    const char *name;
    // A QString, unlike the other case types, because the deep-nesting formats are assembled at
    // run time.
    QString format;
    QVariantList args;
};

// Prints the name and not the format, since some formats here run to more than 10000 characters.
void PrintTo(const BadCase &c, std::ostream *os)
{
    *os << c.name;
}

class MalformedFormats : public testing::TestWithParam<BadCase>
{
};

TEST_P(MalformedFormats, AreErrors)
{
    const BadCase &c = GetParam();
    Result<Predicate> p = Predicate::parse(c.format, c.args);
    EXPECT_FALSE(p.ok()) << "parsed as " << qPrintable(p.ok() ? p->format() : QString());
    if (!p.ok()) {
        // Read only after a failed parse. An error without a message would leave the caller
        // nothing to show, so that counts as a failure too.
        EXPECT_FALSE(p.error().message.isEmpty());
    }
}

// Many cases are near misses of valid input. %d refuses "abc" and 1.5, though "n = %@" accepts the
// text "5". 0xFFFFFFFFFFFFFFFF is 2^64-1, beyond a signed 64-bit integer. "%%" is accepted inside
// quotes but not outside them. A %K argument must be a well-formed key path, so empty parts, a
// trailing dot and a leading digit are refused. The four cases with 5000 repetitions demand that
// deep or very long input be refused with an error and not exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    Predicates, MalformedFormats,
    testing::Values(
        BadCase{"empty", "", {}}, BadCase{"unbalancedOpen", "(name = %@", {"a"}},
        BadCase{"unbalancedClose", "name = %@)", {"a"}},
        BadCase{"unbalancedOperand", "(zindex & 4 == 0", {}},
        BadCase{"missingArgument", "name = %@ and n = %@", {"a"}},
        BadCase{"noArguments", "name = %@", {}}, BadCase{"unknownOperator", "name ~ 'a'", {}},
        BadCase{"unsupportedLike", "name like 'a*'", {}},
        BadCase{"trailingGarbage", "name = 'a' garbage", {}},
        BadCase{"trailingValue", "n = 1 2", {}}, BadCase{"missingOperand", "name = ", {}},
        BadCase{"loneKeyword", "and", {}}, BadCase{"danglingAnd", "n = 1 and", {}},
        BadCase{"bareKey", "name", {}}, BadCase{"inNeedsArray", "name in %@", {"abc"}},
        BadCase{"arrayOutsideIn", "name = {1, 2}", {}},
        BadCase{"subqueryOutsideIn", "name = %@", {QVariant::fromValue(store::Subquery{"Note", "name", {}})}},
        BadCase{"subqueryOfArithmetic", "(n & 4) in %@", {QVariant::fromValue(store::Subquery{"Note", "n", {}})}},
        BadCase{"subqueryWithoutEntity", "name in %@", {QVariant::fromValue(store::Subquery{"", "name", {}})}},
        BadCase{"integerPlaceholderText", "n = %d", {"abc"}},
        BadCase{"integerPlaceholderFraction", "n = %d", {1.5}},
        BadCase{"unterminatedString", "name = 'abc", {}},
        BadCase{"badKeyArgument", "%K = 1", {"n = 1 or 1"}},
        BadCase{"keyArgumentNotText", "%K = 1", {5}},
        BadCase{"keyPathEmptyPart", "%K = 1", {"n..id"}}, BadCase{"keyPathTrailingDot", "%K = 1", {"n."}},
        BadCase{"keyPathPartStartsWithDigit", "%K = 1", {"n.1d"}}, BadCase{"keyPathEmpty", "%K = 1", {""}},
        BadCase{"unknownOption", "name contains[x] 'a'", {}},
        BadCase{"unclosedOption", "name contains[c 'a'", {}},
        BadCase{"arithmeticOnText", "(zindex & 'a') = 0", {}},
        BadCase{"arithmeticOnNil", "(zindex & nil) = 0", {}}, BadCase{"badHex", "n = 0xZZ", {}},
        BadCase{"hexOverflow", "n = 0xFFFFFFFFFFFFFFFF", {}}, BadCase{"bareQuoted", "n = 1 %%", {}},
        BadCase{"percentAtEnd", "n = %", {}}, BadCase{"unknownPlaceholder", "n = %q", {1}},
        BadCase{"badUnicodeEscape", "name = '\\u12'", {}},
        BadCase{"deepNesting", QString(5000, u'(') + "n = 1" + QString(5000, u')'), {}},
        BadCase{"deepNots", QString("not ").repeated(5000) + "n = 1", {}},
        BadCase{"deepOperand", "n = " + QString(5000, u'(') + "1" + QString(5000, u')'), {}},
        BadCase{"longArithmetic", "n" + QString(" + n").repeated(5000) + " = 1", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Predicates that parse but have no SQL form fail in toSql rather than query the wrong thing.
struct SqlErrorCase
{
    const char *name;
    const char *format;
    QVariantList args;
};

void PrintTo(const SqlErrorCase &c, std::ostream *os)
{
    *os << c.format;
}

class NoSqlForm : public testing::TestWithParam<SqlErrorCase>
{
};

TEST_P(NoSqlForm, IsAnError)
{
    const SqlErrorCase &c = GetParam();
    Result<Predicate> p = Predicate::parse(QString::fromUtf8(c.format), c.args);
    // Parsing must succeed first; otherwise the case would belong in MalformedFormats and the
    // toSql check would prove nothing.
    ASSERT_TRUE(p.ok()) << qPrintable(p.error().message);
    EXPECT_FALSE(p->toSql(typeOf).ok());
}

// These depend on the schema, which the parser never sees. nope and pk2 are not in it, notes is an
// encoded tree that SQL can test only for nil, and "name = n" sets a text column against an
// integer one. A number given as a value is different: "name = %@" with 5 has an SQL form and
// simply matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Predicates, NoSqlForm,
    testing::Values(SqlErrorCase{"unknownKey", "nope = 1", {}},
                    SqlErrorCase{"unknownKeyInMask", "(nope & 4) = 0", {}},
                    SqlErrorCase{"transformableAgainstValue", "notes = %@", {"x"}},
                    SqlErrorCase{"transformableContains", "notes contains 'x'", {}},
                    SqlErrorCase{"textAgainstNumberKey", "name = n", {}},
                    SqlErrorCase{"arithmeticOnText", "(name & 4) = 0", {}},
                    SqlErrorCase{"keyArgumentUnknown", "%K = 1", {"pk2"}},
                    SqlErrorCase{"subqueryWithoutItsTables", "name in %@",
                                 {QVariant::fromValue(store::Subquery{"Note", "name", {}})}}),
    [](const auto &info) { return std::string(info.param.name); });

// A string argument is one bound value whatever it holds: it never reaches the SQL text and
// matches only itself.
TEST(PredicateSql, StringArgumentIsBoundLiterally)
{
    NoteTable table;
    for (const char *format : {"name = %@", "name contains %@", "name beginswith %@",
                               "name endswith %@", "name contains[cd] %@", "name in %@"}) {
        // "in" accepts only a list as its argument, so the string is wrapped in a list of one
        // there and passed bare to the other operators.
        const QVariant arg = QString::fromUtf8(format).endsWith("in %@")
                                 ? QVariant(QVariantList{kHostile})
                                 : QVariant(kHostile);
        Result<Predicate> p = Predicate::parse(QString::fromUtf8(format), {arg});
        ASSERT_TRUE(p.ok()) << format;
        Result<store::SqlWhere> where = p->toSql(typeOf);
        ASSERT_TRUE(where.ok()) << format;
        EXPECT_FALSE(where->sql.contains(QStringLiteral("DROP"))) << qPrintable(where->sql);
        // With no single quote in the SQL there is no string literal at all, so the argument can't
        // have been inlined even in escaped form.
        EXPECT_FALSE(where->sql.contains(u'\'')) << qPrintable(where->sql);
        // r4's name is the whole argument, so equality, prefix, suffix, substring and list
        // membership must each find that row and no other.
        EXPECT_EQ(table.select(*where), "r4") << format;
        EXPECT_EQ(selectInMemory(*p), "r4") << format;
    }
    // All six rows are still there after the loop, so the DROP TABLE inside the argument was never
    // executed.
    EXPECT_EQ(table.rowCount(), 6);
}

// An attribute name reaches SQL only quoted, and only when the entity has it.
TEST(PredicateSql, KeysAreQuotedAndChecked)
{
    // The key closes a quoted identifier early and carries on as a condition, which would change
    // the clause if it were pasted between plain quotes.
    const Predicate p = Predicate::compare(QStringLiteral("n\" = 1 OR \"x"), CompareOp::Equal, 1);
    Result<store::SqlWhere> unknown = p.toSql(typeOf);
    EXPECT_FALSE(unknown.ok());
    // This resolver accepts any name, which lets the key get past the schema check and reach the
    // quoting code.
    Result<store::SqlWhere> quoted =
        p.toSql([](const QString &) { return AttributeType::Integer64; });
    ASSERT_TRUE(quoted.ok());
    // Each double quote inside the name is doubled and the whole is wrapped in quotes, so SQLite
    // reads it as one odd column name and not as an OR.
    EXPECT_TRUE(quoted->sql.contains(QStringLiteral("\"n\"\" = 1 OR \"\"x\"")))
        << qPrintable(quoted->sql);
}

// format() is readable predicate text that parses back to the same predicate.
TEST(PredicateFormat, RoundTrips)
{
    // The arguments hold a quote, a backslash and a list of mixed types, which format() must write
    // as literals that parse again. "#in" is a key spelled like a keyword, so the text must keep
    // some mark that stops it being read as the operator.
    const struct
    {
        const char *format;
        QVariantList args;
    } cases[] = {
        {"(zindex & (536870912+8192)) != 0 and not (startpos = endpos or notes == nil)", {}},
        {"name contains[cd] %@ or title beginswith[c] %@", {"a\"b\\c", "x"}},
        {"n in %@ and visited = NO", {QVariantList{1, "two", 3.5}}},
        {"not #in = 1 && score >= -2.25", {}},
        {"TRUEPREDICATE or FALSEPREDICATE", {}},
    };
    for (const auto &c : cases) {
        Result<Predicate> p = Predicate::parse(QString::fromUtf8(c.format), c.args);
        ASSERT_TRUE(p.ok()) << c.format << ": " << qPrintable(p.error().message);
        // Parsed without arguments, so this fails if format() leaves a placeholder in its text.
        Result<Predicate> again = Predicate::parse(p->format());
        ASSERT_TRUE(again.ok()) << qPrintable(p->format()) << ": "
                                << qPrintable(again.error().message);
        // The first format() may differ from the input in spelling, such as "&&" or a summed mask,
        // so the second text is compared with the first and not with the original string.
        EXPECT_EQ(again->format(), p->format());
    }
}

TEST(PredicateFormat, ListsKeysOnce)
{
    Result<Predicate> p = Predicate::parse("zindex < 0 and (zindex & 4) = 0 and startpos = endpos");
    ASSERT_TRUE(p.ok());
    // zindex occurs twice but is listed once, and the keys stand in order of first use; sorted
    // order would put endpos first.
    EXPECT_EQ(p->keys(), QStringList({"zindex", "startpos", "endpos"}));
}

} // namespace
