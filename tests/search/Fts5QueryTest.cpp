// SPDX-License-Identifier: AGPL-3.0-or-later
#include <db/Fts5Query.h>

#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <variant>

namespace {

// Checks that arbitrary text can be turned into an FTS5 query that finds just that text. The rows
// below fill an in-memory trigram table; match() runs a query through SQLite, while holding()
// finds the same answer by plain substring search, so the two sets of row numbers can be compared.
// The rows carry quotes, stars, brackets and operator words, which FTS5 reads as syntax outside a
// quoted phrase.
const QStringList kRows = {
    QStringLiteral("she said \"hello there\" and left"),
    QStringLiteral("stars a*b and c**d"),
    QStringLiteral("NEAR(alpha beta) written out"),
    QStringLiteral("this OR that, NOT the other"),
    QStringLiteral("column:value pairs"),
    QStringLiteral("minus -sign and ^caret"),
    QStringLiteral("plain words only"),
    QStringLiteral("brackets (open and close)"),
};

// A trigram table: a phrase matches exactly the rows holding it as a substring (ASCII case
// folded), which gives each query an answer to compare with.
class Fts5Table
{
public:
    Fts5Table()
    {
        sqlite3_open(":memory:", &m_db);
        sqlite3_exec(m_db, "create virtual table t using fts5(body, tokenize='trigram')", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(m_db, "insert into t(rowid, body) values (?, ?)", -1, &st, nullptr);
        for (int i = 0; i < kRows.size(); ++i) {
            const QByteArray body = kRows[i].toUtf8();
            // The rowid is the index in kRows, starting at 0, so the sets from match() compare
            // directly with those from holding().
            sqlite3_bind_int(st, 1, i);
            // SQLITE_TRANSIENT makes SQLite copy the bytes. The binding outlives this pass, since
            // sqlite3_reset keeps bindings, while body is destroyed at the end of it.
            sqlite3_bind_text(st, 2, body.constData(), body.size(), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    ~Fts5Table() { sqlite3_close(m_db); }

    // The matching rows, or the error text.
    std::variant<QSet<int>, QString> match(const QString &query) const
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(m_db, "select rowid from t where t match ?", -1, &st, nullptr);
        const QByteArray bytes = query.toUtf8();
        sqlite3_bind_text(st, 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        QSet<int> rows;
        int rc;
        // The MATCH expression is a bound value, so a syntax error in it comes from sqlite3_step
        // and not from the prepare. rc keeps what ended the loop: SQLITE_DONE for a full result,
        // anything else for an error.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            rows.insert(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            return QString::fromUtf8(sqlite3_errmsg(m_db));
        return rows;
    }

private:
    sqlite3 *m_db = nullptr;
};

QSet<int> holding(const QString &text)
{
    QSet<int> rows;
    for (int i = 0; i < kRows.size(); ++i)
        if (kRows[i].contains(text, Qt::CaseInsensitive))
            rows.insert(i);
    return rows;
}

TEST(Fts5Query, HostileTextMatchesOnlyItsOwnCharacters)
{
    const Fts5Table table;
    const char *inputs[] = {
        "\"hello there\"", "\"", "\"\"\"", "a*b", "c**d", "*", "NEAR(alpha", "NEAR(",
        "OR that", "this OR", "NOT the", "column:value", "-sign", "^caret", "(open and",
        "close)", "said \"hello", "AND", "t match", "'; drop table t; --",
    };
    for (const char *input : inputs) {
        const QString text = QString::fromUtf8(input);
        SCOPED_TRACE(input);
        const auto rows = table.match(fts5::phrase(text));
        ASSERT_TRUE(std::holds_alternative<QSet<int>>(rows)) << std::get<QString>(rows).toStdString();
        // Texts of fewer than three characters give the trigram table nothing to look up.
        const QSet<int> expected = text.size() >= 3 ? holding(text) : QSet<int>();
        // "AND" must find rows 0, 1, 5 and 7, which hold "and" in lower case. "*" must find
        // nothing, although row 1 holds it, because it is one character long.
        EXPECT_EQ(std::get<QSet<int>>(rows), expected);
    }
    // The raw inputs would have changed the query or broken it.
    EXPECT_TRUE(std::holds_alternative<QString>(table.match(QStringLiteral("NEAR("))));
    // Read raw, this is two terms joined by OR and finds rows 3 and 6. As a phrase it must occur
    // whole, and no row holds it.
    EXPECT_NE(table.match(QStringLiteral("this OR plain")), table.match(fts5::phrase(QStringLiteral("this OR plain"))));
}

TEST(Fts5Query, PiecesAreAllRequiredAndTheLastMayBeAPrefix)
{
    // A quote inside a piece is doubled, the empty piece is dropped without leaving a gap, and the
    // star follows the last piece alone.
    EXPECT_EQ(fts5::allOf({QStringLiteral("a\"b"), QString(), QStringLiteral("c")}, true),
              QStringLiteral("\"a\"\"b\" \"c\"*"));
    EXPECT_EQ(fts5::allOf({QString(), QString(QChar(u'\0'))}, true), QString());
    EXPECT_EQ(fts5::phrase(QStringLiteral("x") + QChar(u'\0') + QStringLiteral("y")),
              QStringLiteral("\"xy\""));
    const Fts5Table table;
    const auto rows = table.match(fts5::allOf({QStringLiteral("plain"), QStringLiteral("wor")}));
    ASSERT_TRUE(std::holds_alternative<QSet<int>>(rows));
    EXPECT_EQ(std::get<QSet<int>>(rows), QSet<int>{6});
}

} // namespace
