// SPDX-License-Identifier: AGPL-3.0-or-later
// Case- and accent-folded text matching, in memory and through the SQL functions a store
// connection installs; both must agree on every case.

#include <platform/store/TextFold.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

using store::TextMatch;

namespace {

// Runs one table of text, needle, match kind and flags through two routes: foldedMatch on
// QStrings, and the SQL function that sqlMatch calls on a private in-memory database.
// InMemoryAndInSql compares both routes with the same expected hit, so a row that fails for one of
// them shows where they part. Two further tests stand outside the table: one pins the folded
// strings themselves, the other pins what the SQL functions return for operands that are not text.
struct FoldCase
{
    const char *name;
    const char *text;
    const char *needle;
    TextMatch match;
    unsigned flags; // 1 case-insensitive, 2 diacritic-insensitive
    bool hit;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FoldCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const FoldCase &c, std::ostream *os)
{
    *os << c.name;
}

// The values are the bits of FoldCase::flags, so CD is 1 | 2 = 3, and a row with 0 asks for an
// exact match.
constexpr unsigned C = 1, D = 2, CD = 3;

class FoldedMatch : public testing::TestWithParam<FoldCase>
{
};

// Opens a new database on each call, so no row depends on an earlier one. The checks here are
// EXPECT and not ASSERT because a fatal assertion can only be used in a function that returns
// void.
bool sqlMatch(const FoldCase &c)
{
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Declared before stmtHolder and therefore destroyed after it. The order matters:
    // sqlite3_close refuses with SQLITE_BUSY while a prepared statement is still open.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> holder(db, sqlite3_close);
    store::registerStoreFunctions(db);
    // EndsWith has no test of its own and is whatever remains after the other two, so a new
    // TextMatch value would run store_endswith until it gets a branch here.
    const char *sql = c.match == TextMatch::Contains     ? "SELECT store_contains(?1, ?2, ?3)"
                      : c.match == TextMatch::BeginsWith ? "SELECT store_beginswith(?1, ?2, ?3)"
                                                         : "SELECT store_endswith(?1, ?2, ?3)";
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmtHolder(stmt, sqlite3_finalize);
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. That holds because
    // the table rows point to string literals, which outlive the statement. The length -1 means up
    // to the terminating zero.
    sqlite3_bind_text(stmt, 1, c.text, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, c.needle, -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 3, int(c.flags));
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // The column is read before the two holders are destroyed. A NULL result would read as 0 and
    // so count as no match.
    return sqlite3_column_int(stmt, 0) == 1;
}

TEST_P(FoldedMatch, InMemoryAndInSql)
{
    const FoldCase &c = GetParam();
    // The flag word is split into its two options: a row with D passes 0 for case and a non-zero
    // value for marks, and a row with CD turns both on.
    EXPECT_EQ(store::foldedMatch(c.match, QString::fromUtf8(c.text), QString::fromUtf8(c.needle),
                                 c.flags & C, c.flags & D),
              c.hit);
    EXPECT_EQ(sqlMatch(c), c.hit);
}

// Several rows repeat a text under other flags to show which option makes the match: "ΣΊΣΥΦΟΣ"
// contains "σισυφος" under CD but not under C, where the accent still counts. The literal of
// decomposedText is split because a hex escape swallows all hex digits that follow, and the c of
// "cole" is one. The last argument turns the row name into the test name, so names must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    TextFold, FoldedMatch,
    testing::Values(
        FoldCase{"accent", "Résumé", "resume", TextMatch::Contains, CD, true},
        FoldCase{"upperAccent", "ÉCOLE", "école", TextMatch::Contains, CD, true},
        FoldCase{"accentOnlyIgnored", "école", "ecole", TextMatch::Contains, D, true},
        FoldCase{"accentOnlyKeepsCase", "école", "ECOLE", TextMatch::Contains, D, false},
        FoldCase{"caseOnlyKeepsAccent", "café", "cafe", TextMatch::Contains, C, false},
        FoldCase{"caseOnlyWithAccent", "CAFÉ au lait", "café", TextMatch::Contains, C, true},
        FoldCase{"decomposedText",
                 "e\xCC\x81"
                 "cole",
                 "école", TextMatch::Contains, C, true},
        // Marks in either order are one character: dot below then acute, and the reverse.
        FoldCase{"markOrder", "x\xE1\xBA\xB9\xCC\x81y", "e\xCC\x81\xCC\xA3", TextMatch::Contains, C,
                 true},
        FoldCase{"hangul", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "\xEA\xB5\xAD",
                 TextMatch::Contains, CD, true},
        // A Hangul syllable is one letter: no part of it matches, under any option, whether
        // the text or the needle comes precomposed or as a jamo sequence.
        FoldCase{"hangulPartOfSyllable", "한국어", "하", TextMatch::Contains, CD, false},
        FoldCase{"hangulPartOfSyllableCase", "한국어", "하", TextMatch::Contains, C, false},
        FoldCase{"hangulPartOfSyllableMarks", "한국어", "하", TextMatch::Contains, D, false},
        FoldCase{"hangulPrefixPartOfSyllable", "한국어", "하", TextMatch::BeginsWith, CD, false},
        FoldCase{"hangulLeadingJamo", "한국어", "\xE1\x84\x92", TextMatch::Contains, CD, false},
        FoldCase{"hangulWholeSyllables", "대한민국", "한민", TextMatch::Contains, CD, true},
        FoldCase{"hangulPrefix", "한국어", "한국", TextMatch::BeginsWith, CD, true},
        FoldCase{"hangulSuffix", "한국어", "어", TextMatch::EndsWith, CD, true},
        // 한 written as the jamo ᄒ ᅡ ᆫ.
        FoldCase{"hangulJamoText", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB국어", "한국",
                 TextMatch::Contains, CD, true},
        FoldCase{"hangulJamoTextPart", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB국어", "하",
                 TextMatch::Contains, CD, false},
        FoldCase{"hangulJamoNeedle", "한국어", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB",
                 TextMatch::Contains, CD, true},
        FoldCase{"hangulBesideAccents", "Café 한국 résumé", "CAFE 한국 RESUME", TextMatch::Contains,
                 CD, true},
        FoldCase{"midWord", "Hauptbahnhof", "BAHN", TextMatch::Contains, CD, true},
        FoldCase{"miss", "abc", "abd", TextMatch::Contains, CD, false},
        FoldCase{"greek", "ΣΊΣΥΦΟΣ", "σισυφος", TextMatch::Contains, CD, true},
        FoldCase{"greekTonosKept", "ΣΊΣΥΦΟΣ", "σισυφος", TextMatch::Contains, C, false},
        FoldCase{"asciiTextAccentedNeedle", "resume", "résumé", TextMatch::Contains, CD, true},
        FoldCase{"asciiTextAccentedNeedleKept", "resume", "résumé", TextMatch::Contains, C, false},
        FoldCase{"kelvinSign", "5 k", "\xE2\x84\xAA", TextMatch::Contains, C, true},
        FoldCase{"emptyNeedle", "abc", "", TextMatch::Contains, CD, true},
        FoldCase{"exactIsExact", "Abc", "abc", TextMatch::Contains, 0, false},
        FoldCase{"exactPercent", "a%b", "%", TextMatch::Contains, 0, true},
        FoldCase{"prefix", "Énergie", "ener", TextMatch::BeginsWith, CD, true},
        FoldCase{"prefixNotInside", "xÉnergie", "ener", TextMatch::BeginsWith, CD, false},
        FoldCase{"prefixStopsAtAccent", "résumé", "re", TextMatch::BeginsWith, C, false},
        FoldCase{"suffix", "naïve CAFÉ", "cafe", TextMatch::EndsWith, CD, true},
        FoldCase{"suffixMiss", "cafés", "cafe", TextMatch::EndsWith, CD, false},
        FoldCase{"suffixAstral", "smile \xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", TextMatch::EndsWith,
                 CD, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextFold, SearchFormDropsCaseAndMarks)
{
    EXPECT_EQ(store::foldForSearch(QStringLiteral("Ça Résumé ÉCOLE")),
              QStringLiteral("ca resume ecole"));
    // Unicode lowercases İ to an i followed by a combining dot above, so the result is plain
    // "istanbul" only if marks are also removed from what case folding produces.
    EXPECT_EQ(store::foldForSearch(QStringLiteral("İstanbul")), QStringLiteral("istanbul"));
    // A Hangul syllable stays whole, and its jamo spelling joins into it.
    EXPECT_EQ(store::foldForSearch(QStringLiteral("한")), QStringLiteral("한"));
    EXPECT_EQ(store::foldForSearch(QStringLiteral("\u1112\u1161\u11AB")), QStringLiteral("한"));
    // Text that already carries combining marks takes the whole-string path and agrees.
    EXPECT_EQ(store::foldText(QStringLiteral("Cafe\u0301 E\u0301"), true, false),
              store::foldText(QStringLiteral("Café É"), true, false));
}

// Covers more than NULL. The integer 5 is not converted to match '5', and the blob x'61', which
// holds the byte of 'a', is not read as text. These calls succeed with the integer 0 instead of
// raising an error or returning NULL.
TEST(TextFold, SqlFunctionsAreNullSafe)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> holder(db, sqlite3_close);
    store::registerStoreFunctions(db);
    for (const char *sql :
         {"SELECT store_contains(NULL, 'a', 3)", "SELECT store_contains('a', NULL, 3)",
          "SELECT store_beginswith(NULL, NULL, 0)", "SELECT store_endswith(5, '5', 1)",
          "SELECT store_contains(x'61', 'a', 3)"}) {
        sqlite3_stmt *stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sql;
        // The type is checked apart from the value because sqlite3_column_int turns NULL into 0,
        // so the next check alone would accept a NULL result.
        EXPECT_EQ(sqlite3_column_type(stmt, 0), SQLITE_INTEGER) << sql;
        EXPECT_EQ(sqlite3_column_int(stmt, 0), 0) << sql;
        // Finalized inside the loop, so no statement is open when the next one is prepared or when
        // holder closes the database.
        sqlite3_finalize(stmt);
    }
}

} // namespace
