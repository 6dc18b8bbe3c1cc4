// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's string helpers: null-safe comparisons in both widths, natural order, hex,
// formatting of long results, and code-page conversions checked against iconv.
#include <engine/core/CQZArray.h>
#include <engine/core/Str.h>

#include <engine/runtime/QzOs.h>

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the string helpers, the qz_ comparisons and the array's growth rule against tables and
// single examples. Most tables hold narrow text only, and widen makes the UTF-16 twin of a string,
// unit for byte, so that one row can drive both widths. Results that the helpers allocate go into
// an Owned holder, and iconvTo supplies the GBK bytes that the conversions have to match. The
// tests share no state and may run in any order.
std::u16string widen(const char *ascii)
{
    std::u16string out;
    // The step through unsigned char keeps byte \xe9 at 0x00E9. Where char is signed, a direct
    // conversion would give 0xFFE9.
    for (const char *p = ascii; *p; ++p)
        out.push_back(char16_t(static_cast<unsigned char>(*p)));
    return out;
}

// A qz_malloc'ed result, freed when the holder goes.
template <typename C>
struct Owned
{
    // Each result goes to one holder that is not copied, because every destructor passes its
    // pointer to qz_free.
    explicit Owned(C *p) : ptr(p) {}
    ~Owned() { qz_free(ptr); }
    C *ptr;
};

// Converts the whole input with one iconv call and trims the buffer to what was written.
std::string iconvTo(const char *toCode, const char *fromCode, const std::string &in)
{
    iconv_t cd = iconv_open(toCode, fromCode);
    EXPECT_NE(cd, iconv_t(-1));
    // Four output bytes for each input byte, and four more so that the buffer has room even for
    // empty input.
    std::string out(in.size() * 4 + 4, '\0');
    // iconv takes a non-const source pointer and moves it forward, so it gets a local copy of the
    // pointer.
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char *dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // iconv lowers dstLeft by the bytes it writes: with a buffer of 28 and 20 left, the result is
    // 8 bytes long.
    out.resize(out.size() - dstLeft);
    return out;
}

// EqN3 is EqN with its length fixed at 3, which spares the rows a length column.
enum class Op { Eq, EqI, EqN3, StartsWithI, EndsWith, EndsWithI };

struct CompareCase {
    const char *name;
    Op op;
    const char *a;   // null stands for a null pointer
    const char *b;
    bool expected;
};

class StrComparisons : public testing::TestWithParam<CompareCase> {};

// The same switch is instantiated for char and for qz_wchar, so both overloads of a helper are
// held to the same expected value.
template <typename C>
bool run(Op op, const C *a, const C *b)
{
    switch (op) {
    case Op::Eq: return Str::Eq(a, b);
    case Op::EqI: return Str::EqI(a, b);
    case Op::EqN3: return Str::EqN(a, b, 3);
    case Op::StartsWithI: return Str::StartsWithI(a, b);
    case Op::EndsWith: return Str::EndsWith(a, b);
    case Op::EndsWithI: return Str::EndsWithI(a, b);
    }
    return false;
}

TEST_P(StrComparisons, NarrowAndWideAgree)
{
    const CompareCase &c = GetParam();
    EXPECT_EQ(run<char>(c.op, c.a, c.b), c.expected) << "narrow";
    // widen reads through its argument, so a null becomes an empty string here, and the call below
    // passes nullptr in its place. The strings are named variables because their c_str() pointers
    // have to last through that call.
    const std::u16string wa = c.a ? widen(c.a) : std::u16string();
    const std::u16string wb = c.b ? widen(c.b) : std::u16string();
    EXPECT_EQ(run<qz_wchar>(c.op, c.a ? wa.c_str() : nullptr, c.b ? wb.c_str() : nullptr),
              c.expected) << "wide";
}

// Two nulls are equal, but null and "" are not. Bytes \xc9 and \xe9 differ by 0x20, just as 'A'
// and 'a' do, yet they stay different because only ASCII letters are folded. EqN stops at a common
// terminator, so "ab" equals "ab" at length 3. A suffix longer than the text is refused: "ab" does
// not end with "xab".
INSTANTIATE_TEST_SUITE_P(Str, StrComparisons, testing::Values(
    CompareCase{"eqBothNull", Op::Eq, nullptr, nullptr, true},
    CompareCase{"eqNullAndEmpty", Op::Eq, nullptr, "", false},
    CompareCase{"eqSame", Op::Eq, "abc", "abc", true},
    CompareCase{"eqCaseMatters", Op::Eq, "abc", "aBc", false},
    CompareCase{"eqPrefixOnly", Op::Eq, "abc", "ab", false},
    CompareCase{"eqICase", Op::EqI, "HeLLo", "hello", true},
    CompareCase{"eqIOnlyAscii", Op::EqI, "\xc9", "\xe9", false},
    CompareCase{"eqNFirstThree", Op::EqN3, "abcX", "abcY", true},
    CompareCase{"eqNShortEqual", Op::EqN3, "ab", "ab", true},
    CompareCase{"eqNDiffers", Op::EqN3, "abX", "abY", false},
    CompareCase{"startsEmptyPrefix", Op::StartsWithI, "anything", "", true},
    CompareCase{"startsCase", Op::StartsWithI, "Document.PDF", "docu", true},
    CompareCase{"startsLongerPrefix", Op::StartsWithI, "do", "doc", false},
    CompareCase{"startsNull", Op::StartsWithI, "doc", nullptr, false},
    CompareCase{"endsLongerSuffix", Op::EndsWith, "ab", "xab", false},
    CompareCase{"endsExact", Op::EndsWith, "file.pdf", ".pdf", true},
    CompareCase{"endsCaseMatters", Op::EndsWith, "file.PDF", ".pdf", false},
    CompareCase{"endsIgnoringCase", Op::EndsWithI, "file.PDF", ".pdf", true},
    CompareCase{"endsNull", Op::EndsWithI, nullptr, "", false}),
    [](const auto &info) { return std::string(info.param.name); });

struct NaturalCase {
    const char *name;
    const char *a;
    const char *b;
    int sign;
};

class StrNatural : public testing::TestWithParam<NaturalCase> {};

TEST_P(StrNatural, Orders)
{
    const NaturalCase &c = GetParam();
    const std::u16string a = widen(c.a);
    const std::u16string b = widen(c.b);
    const int r = Str::CmpNatural(a.c_str(), b.c_str());
    // Only the sign is compared, since the size of the result is not part of the expectation.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    // Swapping the arguments has to flip the sign, and 0 has to stay 0; sorting relies on this
    // symmetry.
    const int back = Str::CmpNatural(b.c_str(), a.c_str());
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
}

// Digit runs compare as numbers, so "file2" comes before "file10". Ties in value, case or blanks
// fall back to the characters: "7" follows "07" because '7' is above '0', and "file10" follows
// "File10" because 'f' is above 'F'. In longNumbers the first number has 21 digits, more than 64
// bits can hold. Leading blanks do not count, so "  b" follows "a" although a blank sorts below a
// letter.
INSTANTIATE_TEST_SUITE_P(Str, StrNatural, testing::Values(
    NaturalCase{"numbersByValue", "file2", "file10", -1},
    NaturalCase{"letterAfterPunctuation", "x", "-x", 1},
    NaturalCase{"leadingZeroTieBreak", "7", "07", 1},
    NaturalCase{"blankRunsThenTieBreak", "a b", "a  b", 1},
    NaturalCase{"caseIgnoredThenTieBreak", "file10", "File10", 1},
    NaturalCase{"caseIgnoredBeforeNumbers", "FILE2", "file10", -1},
    NaturalCase{"leadingBlanksSkipped", "  b", "a", 1},
    NaturalCase{"shorterFirst", "page", "page1", -1},
    NaturalCase{"equal", "chapter 3", "chapter 3", 0},
    NaturalCase{"longNumbers", "v123456789012345678901", "v99999999999999999999", 1},
    NaturalCase{"numberAfterEqualPrefixNumber", "1.10", "1.9", 1}),
    [](const auto &info) { return std::string(info.param.name); });

struct HexCase {
    const char *name;
    const char *hex;
    int n;
    bool ok;
    std::vector<unsigned char> bytes;
};

class StrHex : public testing::TestWithParam<HexCase> {};

TEST_P(StrHex, Decodes)
{
    const HexCase &c = GetParam();
    // The spare byte gives data() a real buffer even when n is 0. The filler 0xcc occurs in none
    // of the expected results, so a byte left unwritten shows up.
    std::vector<unsigned char> out(size_t(c.n) + 1, 0xcc);
    EXPECT_EQ(Str::HexToMem(c.hex, out.data(), c.n), c.ok);
    // After a refusal the buffer is not looked at; the rows promise nothing about its content.
    if (c.ok) {
        out.resize(size_t(c.n));
        EXPECT_EQ(out, c.bytes);
        Owned<char> back(Str::MemToHex(out.data(), c.n));
        // MemToHex writes lower-case digits, so "0AFF" is lowered before it is compared with the
        // "0aff" that comes back.
        std::string lower = c.hex;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(std::string(back.ptr), lower);
    }
}

// The text has to hold exactly n pairs of digits. "0aff" decodes for n = 2, but for n = 1 the pair
// "ff" remains and the call fails; "0a" for n = 2 runs out of text.
INSTANTIATE_TEST_SUITE_P(Str, StrHex, testing::Values(
    HexCase{"twoBytes", "0aff", 2, true, {0x0a, 0xff}},
    HexCase{"upperCase", "0AFF", 2, true, {0x0a, 0xff}},
    HexCase{"textRemains", "0aff", 1, false, {}},
    HexCase{"tooShort", "0a", 2, false, {}},
    HexCase{"oddDigit", "0af", 2, false, {}},
    HexCase{"notHex", "0g", 1, false, {}},
    HexCase{"empty", "", 0, true, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StrFormat, ResultsOfAnyLengthComeBackWhole)
{
    const std::string long300(300, 'x');
    Owned<char> a(Str::Format("%s", long300.c_str()));
    EXPECT_EQ(std::string(a.ptr), long300);

    const std::string big(10000, 'y');
    // The result has 1 + 10000 + 3 = 10004 characters, so a result cut at a fixed buffer size
    // would show here.
    Owned<char> b(Str::Format("[%s]%d", big.c_str(), 42));
    EXPECT_EQ(std::string(b.ptr), "[" + big + "]42");

    char oracle[64];
    // The standard snprintf gives the reference: "003.1|ab  |ff", with the number zero-padded to
    // five places and the text padded on the right to four.
    std::snprintf(oracle, sizeof(oracle), "%05.1f|%-4s|%x", 3.14159, "ab", 255);
    Owned<char> c(Str::Format("%05.1f|%-4s|%x", 3.14159, "ab", 255));
    EXPECT_STREQ(c.ptr, oracle);

    const std::u16string wideLong(5000, u'z');
    // In the wide form %s takes a wide string, here one of 5000 units.
    Owned<qz_wchar> w(Str::Format(u"%s-%d", wideLong.c_str(), 7));
    EXPECT_EQ(std::u16string(w.ptr), wideLong + u"-7");

    // A null part adds nothing and does not end the list: "a", null, "c" gives "ac".
    Owned<char> j(Str::Join("a", nullptr, "c"));
    EXPECT_STREQ(j.ptr, "ac");
    Owned<qz_wchar> wj(Str::Join(u"x", u"y", nullptr));
    EXPECT_EQ(std::u16string(wj.ptr), u"xy");
}

TEST(StrConversion, Utf8RoundTripsAndStopsAtInvalidBytes)
{
    const char *text = "Gr\xc3\xbc\xc3\x9f \xe4\xb8\xad \xf0\x9f\x98\x80!";   // Grüß 中 😀!
    // The second argument names the encoding: 1 goes with UTF-8 text in these tests and 0 with
    // GBK.
    Owned<qz_wchar> wide(Str::ToWideChar(text, 1));
    ASSERT_NE(wide.ptr, nullptr);
    // U+1F600 takes four bytes in UTF-8 and the two units D83D DE00 in UTF-16, so both directions
    // have to handle a surrogate pair.
    EXPECT_EQ(std::u16string(wide.ptr), u"Gr\u00fc\u00df \u4e2d \U0001F600!");
    Owned<char> back(Str::ToMultiByte(wide.ptr, 1));
    EXPECT_STREQ(back.ptr, text);

    // \xc3 opens a two-byte sequence, but '(' cannot continue it. The text before it is returned
    // and the rest, "cd" included, is dropped.
    Owned<qz_wchar> cut(Str::ToWideChar("ab\xc3(cd", 1));
    EXPECT_EQ(std::u16string(cut.ptr), u"ab");
    // 0xD800 is the first half of a surrogate pair and is followed by 'b', not by a second half,
    // so the result ends after "a".
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    Owned<char> cutNarrow(Str::ToMultiByte(lone, 1));
    EXPECT_STREQ(cutNarrow.ptr, "a");

    // An encoding number that is not supported gives null, as a null text does; neither gives an
    // empty string.
    EXPECT_EQ(Str::ToWideChar("abc", 2), nullptr);
    EXPECT_EQ(Str::ToWideChar(nullptr, 1), nullptr);
    EXPECT_EQ(Str::ToMultiByte(static_cast<const qz_wchar *>(nullptr), 1), nullptr);
    EXPECT_EQ(Str::ToMultiByte(u"abc", 7), nullptr);
}

TEST(StrConversion, GbkAgreesWithIconv)
{
    const std::string utf8 = "\xe4\xb8\xad\xe6\x96\x87 text \xe2\x80\x94 \xc2\xb7";   // 中文 text — ·
    const std::string gbk = iconvTo("GBK", "UTF-8", utf8);
    ASSERT_FALSE(gbk.empty());

    Owned<qz_wchar> wide(Str::ToWideChar(gbk.c_str(), 0));
    Owned<qz_wchar> expected(Str::ToWideChar(utf8.c_str(), 1));
    EXPECT_EQ(std::u16string(wide.ptr), std::u16string(expected.ptr));

    Owned<char> narrow(Str::ToMultiByte(expected.ptr, 0));
    EXPECT_EQ(std::string(narrow.ptr), gbk);
    // The longer form takes the source encoding and then the target: 1, 0 turns UTF-8 into GBK,
    // and 0, 0 gives the GBK bytes back unchanged.
    Owned<char> direct(Str::ToMultiByte(utf8.c_str(), 1, 0));
    EXPECT_EQ(std::string(direct.ptr), gbk);
    Owned<char> same(Str::ToMultiByte(gbk.c_str(), 0, 0));
    EXPECT_EQ(std::string(same.ptr), gbk);

    // An undecodable byte ends the text there, terminated.
    Owned<qz_wchar> cut(Str::ToWideChar("ok\x80rest", 0));
    EXPECT_EQ(std::u16string(cut.ptr), u"ok");
    // Units GBK lacks are left out.
    Owned<char> skipped(Str::ToMultiByte(u"a\U0001F600b", 0));
    // The emoji's two units are both dropped and the conversion goes on to 'b', whereas a lone
    // surrogate on the way to UTF-8 ends the text.
    EXPECT_STREQ(skipped.ptr, "ab");
}

TEST(StrBuffers, CopiesStayInsideTheirBuffers)
{
    char small[4];
    std::memset(small, 'x', sizeof(small));
    // The size includes the terminator: 4 leaves room for three letters, and the return value is
    // the number of letters copied.
    EXPECT_EQ(Str::BufSet(small, 4, "abcdef"), 3);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(Str::BufSet(small, 0, "abc"), 0);
    EXPECT_STREQ(small, "abc");   // size 0: nothing written
    qz_wchar wideBuf[3];
    // The wide size counts units, not bytes, so 3 units hold "wx" and a terminator.
    EXPECT_EQ(Str::BufSet(wideBuf, 3, u"wxyz"), 2);
    EXPECT_EQ(std::u16string(wideBuf), u"wx");

    Owned<char> dup(Str::DupN("abcdef", 3));
    EXPECT_STREQ(dup.ptr, "abc");
    EXPECT_EQ(Str::DupN(static_cast<const char *>(nullptr), 3), nullptr);

    char path[] = "a\\b\\c.pdf";
    EXPECT_EQ(Str::TransChars(path, "\\", "/"), 2);
    EXPECT_STREQ(path, "a/b/c.pdf");
    char16_t w[] = u"a-b_c";
    // Each character is translated once. A second pass over the result would turn the new '_' back
    // into '-'.
    EXPECT_EQ(Str::TransChars(w, u"-_", u"_-"), 2);
    EXPECT_EQ(std::u16string(w), u"a_b-c");

    char mixed[] = "MiXeD 123 \xc9";
    Str::ToLower(mixed);
    // Byte \xc9 stays as it is, because only ASCII letters are lowered.
    EXPECT_STREQ(mixed, "mixed 123 \xc9");
}

struct PrefixCompareCase {
    const char *name;
    const char *a;
    const char *b;
    int n;
    int nocase;   // qz_strnicmp and qz_wcsnicmp
    int exact;    // qz_wcsncmp
};

class QzCompare : public testing::TestWithParam<PrefixCompareCase> {};

TEST_P(QzCompare, GivesTheDifferenceOfTheFirstUnequalUnits)
{
    const PrefixCompareCase &c = GetParam();
    const std::u16string a = widen(c.a);
    const std::u16string b = widen(c.b);
    EXPECT_EQ(qz_strnicmp(c.a, c.b, c.n), c.nocase);
    EXPECT_EQ(qz_wcsnicmp(a.c_str(), b.c_str(), c.n), c.nocase);
    EXPECT_EQ(qz_wcsncmp(a.c_str(), b.c_str(), c.n), c.exact);
}

// The result is an exact difference, not just a sign. For "abd" and "ABB", folding case makes 'd'
// - 'b' = 2 the first difference, while the exact comparison stops at 'a' - 'A' = 32. A shorter
// text ends in 0, which gives 0 - 'c' = -99. Bytes count as unsigned: 0xe9 - 'a' is 136, where a
// signed byte would make it negative.
INSTANTIATE_TEST_SUITE_P(Str, QzCompare, testing::Values(
    PrefixCompareCase{"zeroLength", "abc", "xyz", 0, 0, 0},
    PrefixCompareCase{"caseOnly", "ABC", "abc", 3, 0, 'A' - 'a'},
    PrefixCompareCase{"withinLimit", "abcd", "abce", 3, 0, 0},
    PrefixCompareCase{"differs", "abd", "ABB", 3, 'd' - 'b', 'a' - 'A'},
    PrefixCompareCase{"shorter", "ab", "abc", 5, -'c', -'c'},
    PrefixCompareCase{"highBytesUnsigned", "\xe9", "a", 1, 0xe9 - 'a', 0xe9 - 'a'}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QzCompareWhole, IgnoresAsciiCaseToTheEnd)
{
    EXPECT_EQ(qz_wcsicmp(u"Hello World", u"hello world"), 0);
    // Without folding, 'a' is above 'A' and the sign would be the opposite.
    EXPECT_LT(qz_wcsicmp(u"abc", u"ABD"), 0);
    EXPECT_GT(qz_wcsicmp(u"abcd", u"ABC"), 0);
}

TEST(StrParse, ScansWideTextThroughUtf8)
{
    int number = 0;
    double value = 0;
    const char16_t *text = u"12 3.5";
    // Success is reported by returning the text pointer itself, and a failed match, as with "none"
    // for %d, by null.
    EXPECT_EQ(Str::Parse(text, u"%d %lf", &number, &value), text);
    EXPECT_EQ(number, 12);
    EXPECT_DOUBLE_EQ(value, 3.5);
    EXPECT_EQ(Str::Parse(u"none", u"%d", &number), nullptr);
}

struct GrowthCase {
    const char *name;
    int fromSize;
    int toSize;
    int capacity;
};

class ArrayGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(ArrayGrowth, KeepsElementsAndGrowsByTheRule)
{
    const GrowthCase &c = GetParam();
    CQZArray<unsigned char> array;
    ASSERT_TRUE(array.SetSize(c.fromSize));
    for (int i = 0; i < c.fromSize; ++i)
        array[i] = static_cast<unsigned char>(i * 7);
    ASSERT_TRUE(array.SetSize(c.toSize));
    EXPECT_EQ(array.GetSize(), c.toSize);
    EXPECT_EQ(array.GetCapacity(), c.capacity);
    // Only elements present before and after the resize are compared; when the array shrinks to 0
    // there are none.
    for (int i = 0; i < std::min(c.fromSize, c.toSize); ++i)
        ASSERT_EQ(array[i], static_cast<unsigned char>(i * 7));
}

// One step past the capacity adds a reserve: 2000 + 1024 = 3024 at the upper cap and 1 + 4 = 5 at
// the lower bound. A request beyond the step gets just its own size, so 10 to 100 gives 100.
// Shrinking keeps the memory, except that size 0 brings the capacity down to 0.
INSTANTIATE_TEST_SUITE_P(Str, ArrayGrowth, testing::Values(
    GrowthCase{"largeStepIsCapped", 2000, 2001, 3024},
    GrowthCase{"smallStepIsAtLeastFour", 1, 2, 5},
    GrowthCase{"requestBeyondStep", 10, 100, 100},
    GrowthCase{"shrinkKeepsCapacity", 50, 20, 50},
    GrowthCase{"zeroFrees", 50, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
