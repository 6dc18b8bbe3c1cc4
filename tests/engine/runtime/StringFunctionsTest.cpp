// SPDX-License-Identifier: AGPL-3.0-or-later
// Character classes, code-page conversion, the narrow and wide string families and number
// parsing: the C library is the oracle where the runtime behaves the same, and the runtime's
// own rules are spelled out where it does not.
#include <engine/runtime/QzString.h>

#include <engine/runtime/QzOs.h>

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <locale.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ---- Classification -----------------------------------------------------------------------------

// In the C locale the runtime's classes are the C library's for the ASCII range.
TEST(CharClasses, AsciiRangeMatchesTheCLocale)
{
    const locale_t cLocale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    ASSERT_NE(cLocale, static_cast<locale_t>(nullptr));
    for (int c = 0; c < 128; ++c) {
        EXPECT_EQ(qz_isalpha(c) != 0, isalpha_l(c, cLocale) != 0) << c;
        EXPECT_EQ(qz_isupper(c) != 0, isupper_l(c, cLocale) != 0) << c;
        EXPECT_EQ(qz_islower(c) != 0, islower_l(c, cLocale) != 0) << c;
        EXPECT_EQ(qz_isdigit(c) != 0, isdigit_l(c, cLocale) != 0) << c;
        EXPECT_EQ(qz_isxdigit(c) != 0, isxdigit_l(c, cLocale) != 0) << c;
        EXPECT_EQ(qz_isspace(c) != 0, isspace_l(c, cLocale) != 0) << c;
        EXPECT_EQ(qz_ispunct(c) != 0, ispunct_l(c, cLocale) != 0) << c;
        EXPECT_EQ(qz_isalnum(c) != 0, isalnum_l(c, cLocale) != 0) << c;
        EXPECT_EQ(qz_isprint(c) != 0, isprint_l(c, cLocale) != 0) << c;
        EXPECT_EQ(qz_isgraph(c) != 0, isgraph_l(c, cLocale) != 0) << c;
        EXPECT_EQ(qz_iscntrl(c) != 0, iscntrl_l(c, cLocale) != 0) << c;
        EXPECT_EQ(qz_tolower(c), tolower_l(c, cLocale)) << c;
    }
    freelocale(cLocale);
}

TEST(CharClasses, HighBytesEndOfInputAndWideValues)
{
    EXPECT_EQ(qz_isupper(-1), 0);
    EXPECT_EQ(qz_isalpha(0xE9), 0);
    EXPECT_EQ(qz_tolower(0xC9), 0xC9);
    EXPECT_NE(qz_isprint(32), 0);
    EXPECT_EQ(qz_isalpha(300), 0);
    EXPECT_EQ(qz_isspace(0x3000), 0);
    EXPECT_EQ(lt__ctype[0], 0);   // the entry for -1
    EXPECT_EQ(lt__ctype[' ' + 1], QZ_CT_SPACE | QZ_CT_BLANK);
}

TEST(CharClasses, WideAlnumCoversEveryScript)
{
    EXPECT_EQ(qz_iswalnum(u'a'), 1);
    EXPECT_EQ(qz_iswalnum(u'\u00E9'), 1);
    EXPECT_EQ(qz_iswalnum(u'\u4E2D'), 1);
    EXPECT_EQ(qz_iswalnum(u'\u0661'), 1);   // Arabic-Indic digit one
    EXPECT_EQ(qz_iswalnum(u','), 0);
    EXPECT_EQ(qz_iswalnum(u'\u3002'), 0);   // ideographic full stop
    EXPECT_EQ(qz_iswalnum(0xD800), 0);
}

// ---- Plain and code-page conversion ------------------------------------------------------------

TEST(Conversion, PlainWideningAndNarrowing)
{
    char16_t units[8];
    std::fill(std::begin(units), std::end(units), u'?');
    EXPECT_EQ(qz_mbtowc(units, "a\xE9z", 8), 3);
    EXPECT_EQ(units[1], char16_t(0xFFE9));
    EXPECT_EQ(units[3], u'?');   // no terminator
    EXPECT_EQ(qz_mbtowc(units, "abc", 2), 2);

    char bytes[8] = {};
    EXPECT_EQ(qz_wctomb(bytes, u"A\u4E42", 8), 2);
    EXPECT_EQ(bytes[1], 0x42);   // the low byte
    char one = '?';
    EXPECT_EQ(qz_wctomb(&one, char16_t(0x41)), 1);
    EXPECT_EQ(one, 'A');
    EXPECT_EQ(qz_wctomb(&one, char16_t(0x3042)), -1);
    EXPECT_EQ(one, 'A');
    EXPECT_EQ(_strlen("four"), 4);
}

struct MbCase
{
    const char *name;
    std::string bytes;
    int byteCount;
    int capacity;
    std::u16string units;   // what is written, terminator included when written
};

class MultiByteToWide : public testing::TestWithParam<MbCase> {};

TEST_P(MultiByteToWide, UnitsWritten)
{
    const MbCase &c = GetParam();
    char16_t out[16];
    std::fill(std::begin(out), std::end(out), u'#');
    const int n = qz_MultiByteToWideChar(out, c.capacity, c.bytes.data(), c.byteCount);
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), c.units);
    EXPECT_EQ(out[n], u'#');
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, MultiByteToWide,
    testing::Values(
        MbCase{"withTerminator", std::string("a\xB0\xA1", 4), 4, 16, std::u16string(u"a\u554A", 3)},
        MbCase{"byteCountStops", "a\xB0\xA1", 1, 16, u"a"},
        MbCase{"capacityStops", "abc", 3, 2, u"ab"},
        MbCase{"badByteReplacedAndSkipped", "\x80z", 2, 16, u"\uFFFDz"},
        MbCase{"cutOffLead", "z\xB0", 2, 16, u"z\uFFFD"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Conversion, WideToMultiByteSkipsAndNeverOverruns)
{
    char out[8];
    std::memset(out, '#', sizeof out);
    const char16_t text[] = u"a\uAC00\u554Ab";   // U+AC00 is not in the code page
    EXPECT_EQ(qz_WideCharToMultiByte(out, 8, text, 5), 5);
    EXPECT_EQ(std::string(out, 5), std::string("a\xB0\xA1" "b\0", 5));
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(qz_WideCharToMultiByte(out, 2, u"a\u554A", 2), 1);   // no room for two bytes
    EXPECT_EQ(out[1], '#');
    EXPECT_EQ(qz_WideCharToMultiByte(nullptr, 2, u"a", 1), 0);
    EXPECT_EQ(qz_WideCharToMultiByte(out, 0, u"a", 1), 0);
}

// ---- Narrow strings ----------------------------------------------------------------------------

TEST(NarrowStrings, CopyAndAppendLimits)
{
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    qz_strncpy(buf, "hello", 3);
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(buf[4], '#');   // no zero padding
    std::strcpy(buf, "abc");
    qz_strncat(buf, "defgh", 5);   // n limits the result's length
    EXPECT_STREQ(buf, "abcde");
    qz_strncat(buf, "x", 3);
    EXPECT_STREQ(buf, "abcde");
    qz_strcat(buf, "!");
    EXPECT_STREQ(buf, "abcde!");
    EXPECT_EQ(qz_strlen(buf), 6);
}

struct CmpCase
{
    const char *name;
    const char *a;
    const char *b;
    int n;
    int strcmpResult;
    int strncmpResult;
    int stricmpResult;
};

class NarrowCompare : public testing::TestWithParam<CmpCase> {};

TEST_P(NarrowCompare, Results)
{
    const CmpCase &c = GetParam();
    EXPECT_EQ(qz_strcmp(c.a, c.b), c.strcmpResult);
    EXPECT_EQ(qz_strncmp(c.a, c.b, c.n), c.strncmpResult);
    EXPECT_EQ(qz_stricmp(c.a, c.b), c.stricmpResult);
}

INSTANTIATE_TEST_SUITE_P(
    NarrowStrings, NarrowCompare,
    testing::Values(CmpCase{"equal", "abc", "abc", 3, 0, 0, 0},
                    CmpCase{"less", "abc", "abd", 3, -1, -1, -1},
                    CmpCase{"highByteIsSignedForStrcmp", "\x80", "A", 1, -1, 0x80 - 0x41, 1},
                    CmpCase{"prefix", "ab", "abc", 3, -1, -'c', -1},
                    CmpCase{"caseOnly", "Hello", "hELLO", 5, -1, 'H' - 'h', 0},
                    CmpCase{"nZero", "x", "y", 0, -1, 0, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NarrowStrings, SearchDuplicateAndTokens)
{
    const char *s = "a,b,,c";
    EXPECT_EQ(qz_strchr(s, ','), s + 1);
    EXPECT_EQ(qz_strrchr(s, ','), s + 4);
    EXPECT_EQ(qz_strstr(s, ",,"), s + 3);
    EXPECT_EQ(qz_strdup(nullptr), nullptr);
    char *copy = qz_strdup(s);
    ASSERT_NE(copy, nullptr);
    char *cursor = nullptr;
    std::string tokens;
    for (char *t = qz_strtok(&cursor, copy, ","); t; t = qz_strtok(&cursor, nullptr, ","))
        tokens += std::string(t) + "|";
    EXPECT_EQ(tokens, "a|b|c|");
    EXPECT_EQ(qz_strtok(&cursor, nullptr, ","), nullptr);
    qz_free(copy);
}

// ---- Wide strings ------------------------------------------------------------------------------

TEST(WideStrings, CopyAppendAndPadding)
{
    char16_t buf[8];
    std::fill(std::begin(buf), std::end(buf), u'#');
    qz_wcsncpy(buf, u"ab", 5);
    EXPECT_EQ(std::u16string(buf, 5), std::u16string(u"ab\0\0\0", 5));   // zero padded
    EXPECT_EQ(buf[5], u'#');
    qz_wcscpy(buf, u"xy");
    qz_wcsncat(buf, u"1234", 2);
    EXPECT_EQ(std::u16string(buf), u"xy12");
    qz_wcscat(buf, u"!");
    EXPECT_EQ(std::u16string(buf), u"xy12!");
    EXPECT_EQ(qz_wcslen(buf), 5);
    EXPECT_EQ(qz_wcslen(nullptr), 0);
}

TEST(WideStrings, CompareAndSearchEdges)
{
    EXPECT_EQ(qz_wcscmp(u"\uFF00", u"a"), 1);   // units compare unsigned
    EXPECT_EQ(qz_wcscmp(u"ab", u"abc"), -1);
    EXPECT_EQ(qz_wcscmp(u"ab", u"ab"), 0);
    const char16_t *s = u"banana";
    EXPECT_EQ(qz_wcschr(s, u'n'), s + 2);
    EXPECT_EQ(qz_wcschr(s, 0), nullptr);
    EXPECT_EQ(qz_wcschr(nullptr, u'a'), nullptr);
    EXPECT_EQ(qz_wcsrchr(s, u'n'), s + 4);
    EXPECT_EQ(qz_wcsrchr(s, 0), nullptr);
    EXPECT_EQ(qz_wcsstr(s, u"nan"), s + 2);
    EXPECT_EQ(qz_wcsstr(s, u""), s);
    EXPECT_EQ(qz_wcsstr(u"", u""), nullptr);
    EXPECT_EQ(qz_wcsstr(s, u"nab"), nullptr);
}

// ---- Number parsing ----------------------------------------------------------------------------

struct IntCase
{
    const char *name;
    const char *text;
};

class AtoiLikeC : public testing::TestWithParam<IntCase> {};

TEST_P(AtoiLikeC, Value)
{
    EXPECT_EQ(qz_atoi(GetParam().text), std::atoi(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(NumberParsing, AtoiLikeC,
                         testing::Values(IntCase{"plain", "123"}, IntCase{"spaces", " \t\n-45x"},
                                         IntCase{"plus", "+7"}, IntCase{"noDigits", "abc"},
                                         IntCase{"signOnly", "-"}, IntCase{"zero", "0"},
                                         IntCase{"intMin", "-2147483648"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NumberParsing, AtoiWrapsAndWideAtoiUsesTheCodePage)
{
    EXPECT_EQ(qz_atoi("4294967297"), 1);
    EXPECT_EQ(qz_wtoi(u"  -321abc"), -321);
    EXPECT_EQ(qz_wtoi(nullptr), 0);
}

struct AtofCase
{
    const char *name;
    const char *text;
    double value;
};

class Atof : public testing::TestWithParam<AtofCase> {};

TEST_P(Atof, Value)
{
    EXPECT_DOUBLE_EQ(qz_atof(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    NumberParsing, Atof,
    testing::Values(AtofCase{"fraction", "1.5", 1.5}, AtofCase{"negative", "-2.25", -2.25},
                    AtofCase{"plusIsNotASign", "+3", 0},
                    AtofCase{"leadingSpaceStops", " 3", 0},
                    AtofCase{"pointsJoin", "1.2.3", static_cast<double>(1.23f)},
                    AtofCase{"stopsAtLetter", "12a4", 12},
                    AtofCase{"singlePrecision", "0.1", static_cast<double>(0.1f)}),
    [](const auto &info) { return std::string(info.param.name); });

struct StrtoulCase
{
    const char *name;
    const char *text;
    int base;
};

class StrtoulLikeC : public testing::TestWithParam<StrtoulCase> {};

TEST_P(StrtoulLikeC, ValueAndEnd)
{
    const StrtoulCase &c = GetParam();
    char *ours = nullptr;
    char *theirs = nullptr;
    EXPECT_EQ(qz_strtoul(c.text, &ours, c.base), std::strtoull(c.text, &theirs, c.base));
    EXPECT_EQ(ours - c.text, theirs - c.text);
}

INSTANTIATE_TEST_SUITE_P(
    NumberParsing, StrtoulLikeC,
    testing::Values(StrtoulCase{"hexAuto", "0x1F", 0}, StrtoulCase{"octalAuto", "017", 0},
                    StrtoulCase{"decimalAuto", "  42z", 0},
                    StrtoulCase{"hexPrefixBase16", "0Xff", 16},
                    StrtoulCase{"base36", "zz", 36}, StrtoulCase{"negative", "-5", 10},
                    StrtoulCase{"overflow", "99999999999999999999999", 10},
                    StrtoulCase{"noDigits", "  xyz", 10}, StrtoulCase{"prefixOnly", "0xg", 16},
                    StrtoulCase{"digitAboveBase", "19", 8}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NumberParsing, StrtoulRefusesBadBases)
{
    const char *s = "12";
    char *end = nullptr;
    EXPECT_EQ(qz_strtoul(s, &end, 1), 0u);
    EXPECT_EQ(end, s);
    EXPECT_EQ(qz_strtoul(s, &end, 37), 0u);
    EXPECT_EQ(end, s);
}

struct Strtod2Case
{
    const char *name;
    const char *text;
    double value;
    int used;
};

class Strtod2 : public testing::TestWithParam<Strtod2Case> {};

TEST_P(Strtod2, ValueAndEnd)
{
    const Strtod2Case &c = GetParam();
    char *end = nullptr;
    EXPECT_DOUBLE_EQ(qz_strtod2(c.text, &end), c.value);
    EXPECT_EQ(end - c.text, c.used);
}

INSTANTIATE_TEST_SUITE_P(
    NumberParsing, Strtod2,
    testing::Values(Strtod2Case{"exponent", "2.5e2", 250, 5},
                    Strtod2Case{"badExponentRejectsAll", "2.5ex", 0, 0},
                    Strtod2Case{"negativeExponent", "1e-1", 0.1, 4},
                    Strtod2Case{"signWithoutDigits", "3e+", 3, 3},
                    Strtod2Case{"spacesAndSign", "  -0.5;", -0.5, 6},
                    Strtod2Case{"noNumber", "abc", 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NumberParsing, StrtodReadsThroughTheScanner)
{
    EXPECT_DOUBLE_EQ(qz_strtod("12.5"), 12.5);
    EXPECT_DOUBLE_EQ(qz_strtod("1e5"), 1.0);   // the exponent is not applied
    EXPECT_DOUBLE_EQ(qz_strtod("none"), 0.0);
}

} // namespace
