// SPDX-License-Identifier: AGPL-3.0-or-later
// UTF-8/16/32 conversion with its validity rules, and the GBK converter, with iconv as the
// oracle where the two agree.
#include <engine/runtime/ConvertUTF.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::u16string;

// ---- UTF-8 to UTF-16 ----------------------------------------------------------------------------

struct Utf8Case
{
    const char *name;
    // The vector's size is passed as the source end, so a sequence cut short at the end of the row
    // is seen as cut off and not read further.
    Bytes input;
    ConversionFlags flags;
    ConversionResult result;
    // Compared for failing rows too, so it holds whatever was written before the stop:
    // "encodedSurrogate" expects the u"x" that came before the bad bytes.
    Units output;
    size_t consumed;   // bytes before the source cursor afterwards
};

class Utf8ToUtf16 : public testing::TestWithParam<Utf8Case> {};

// The converter moves both cursors through the pointers it is given, so the distance each has
// moved shows how much was written and read. On an error the source cursor must rest on the first
// byte of the offending sequence: in "cutOffAtEnd" the 'a' is consumed, and the cursor stays at 1,
// before 0xE4, so a caller could resume there with more bytes.
TEST_P(Utf8ToUtf16, ResultOutputAndCursor)
{
    const Utf8Case &c = GetParam();
    char16_t out[16] = {};
    const UTF8 *src = c.input.data();
    UTF16 *dst = out;
    EXPECT_EQ(ConvertUTF8toUTF16(&src, c.input.data() + c.input.size(), &dst, out + 16, c.flags),
              c.result);
    EXPECT_EQ(Units(out, static_cast<size_t>(dst - out)), c.output);
    EXPECT_EQ(static_cast<size_t>(src - c.input.data()), c.consumed);
}

// The four-byte row decodes to 0x1F600. Less 0x10000 that is 0xF600, whose upper ten bits 0x3D
// give the high surrogate 0xD83D and whose lower ten bits 0x200 give the low one 0xDE00. F4 90 80
// 80 would be 0x110000, one above the maximum. Three illegal rows use lenientConversion to show
// that it does not admit overlong forms, encoded surrogates or five-byte leads here. Row names
// become part of the test names, so they must be unique and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Unicode, Utf8ToUtf16,
    testing::Values(
        Utf8Case{"ascii", {'a', 'b'}, strictConversion, conversionOK, u"ab", 2},
        Utf8Case{"twoByte", {0xC3, 0xA9}, strictConversion, conversionOK, u"\u00E9", 2},
        Utf8Case{"threeByte", {0xE4, 0xB8, 0xAD}, strictConversion, conversionOK, u"\u4E2D", 3},
        Utf8Case{"fourByteToPair", {0xF0, 0x9F, 0x98, 0x80}, strictConversion, conversionOK,
                 u"\U0001F600", 4},
        Utf8Case{"overlongNul", {0xC0, 0x80}, strictConversion, sourceIllegal, u"", 0},
        Utf8Case{"overlongNulLenient", {0xC0, 0x80}, lenientConversion, sourceIllegal, u"", 0},
        Utf8Case{"encodedSurrogate", {'x', 0xED, 0xA0, 0x80}, lenientConversion, sourceIllegal,
                 u"x", 1},
        Utf8Case{"aboveMax", {0xF4, 0x90, 0x80, 0x80}, strictConversion, sourceIllegal, u"", 0},
        Utf8Case{"cutOffAtEnd", {'a', 0xE4, 0xB8}, strictConversion, sourceExhausted, u"a", 1},
        Utf8Case{"loneContinuation", {0x80}, strictConversion, sourceIllegal, u"", 0},
        Utf8Case{"badTrail", {0xE4, 0x41, 0x41}, strictConversion, sourceIllegal, u"", 0},
        Utf8Case{"fiveByteLead", {0xF8, 0x88, 0x80, 0x80, 0x80}, lenientConversion,
                 sourceIllegal, u"", 0},
        Utf8Case{"lastLegal", {0xF4, 0x8F, 0xBF, 0xBF}, strictConversion, conversionOK,
                 u"\U0010FFFF", 4}),
    [](const auto &info) { return std::string(info.param.name); });

// The character needs two units and the target has room for one. Writing half a pair would leave
// broken text, so neither cursor may move and the single slot must keep its '?'.
TEST(Unicode, PairThatDoesNotFitIsLeftUnread)
{
    const Bytes in = {0xF0, 0x9F, 0x98, 0x80};
    char16_t out[1] = {u'?'};
    const UTF8 *src = in.data();
    UTF16 *dst = out;
    EXPECT_EQ(ConvertUTF8toUTF16(&src, in.data() + 4, &dst, out + 1, strictConversion),
              targetExhausted);
    EXPECT_EQ(src, in.data());
    EXPECT_EQ(dst, out);
    EXPECT_EQ(out[0], u'?');
}

// iconv agrees on every legal text and on which texts are illegal or cut off.
TEST(Unicode, Utf8ToUtf16AgreesWithIconv)
{
    // Naming the byte order keeps iconv from putting a byte order mark before the text. The output
    // is read back as char16_t, so the comparison relies on a little-endian host.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    // iconv_open reports failure as -1 cast to the handle type, not as null. ASSERT leaves the
    // test here, so no later call gets a bad handle.
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Many inputs sit on a boundary: C1 BF is an overlong 0x7F while C2 80 is the first legal
    // two-byte form, E0 9F 80 is an overlong 0x7C0, and ED 9F BF (U+D7FF) and EE 80 80 (U+E000)
    // lie on either side of the surrogates.
    const std::vector<Bytes> inputs = {
        {'h', 'i'}, {0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0xF0, 0x9F, 0x98, 0x80}, {0xC0, 0x80},
        {0xED, 0xA0, 0x80}, {0xF4, 0x90, 0x80, 0x80}, {0xE4, 0xB8}, {0x80}, {0xE0, 0x9F, 0x80},
        {0xEF, 0xBF, 0xBF}, {0xF0, 0x90, 0x80, 0x80}, {0xC2, 0x80}, {0xC1, 0xBF},
        {0xED, 0x9F, 0xBF}, {0xEE, 0x80, 0x80}};
    for (const Bytes &in : inputs) {
        char16_t ours[16];
        const UTF8 *src = in.data();
        UTF16 *dst = ours;
        const ConversionResult r =
            ConvertUTF8toUTF16(&src, in.data() + in.size(), &dst, ours + 16, strictConversion);

        char16_t theirs[16];
        // iconv takes a non-const input pointer and advances it, hence the cast and the separate
        // copies of pointers and sizes.
        char *ip = const_cast<char *>(reinterpret_cast<const char *>(in.data()));
        char *op = reinterpret_cast<char *>(theirs);
        size_t il = in.size();
        size_t ol = sizeof theirs;
        // Null buffers reset the descriptor to its initial state, so an input that failed cannot
        // affect the next one through the shared handle.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(cd, &ip, &il, &op, &ol);
        // errno means something only after a return of -1, and it is saved at once because later
        // library calls may change it.
        const int err = rc == static_cast<size_t>(-1) ? errno : 0;

        const std::string label = testing::PrintToString(in);
        // Comparing two truth values checks both directions: it fails if only one converter calls
        // the text illegal. The next check does the same for text cut off at its end, which iconv
        // reports as EINVAL.
        EXPECT_EQ(r == sourceIllegal, err == EILSEQ) << label;
        EXPECT_EQ(r == sourceExhausted, err == EINVAL) << label;
        // iconv counts down the bytes left in the target. For "hi" 28 of 32 remain, so (32 - 28) /
        // 2 gives 2 units.
        const size_t theirUnits = (sizeof theirs - ol) / 2;
        EXPECT_EQ(Units(ours, static_cast<size_t>(dst - ours)), Units(theirs, theirUnits))
            << label;
    }
    iconv_close(cd);
}

// ---- UTF-16 to UTF-8 ----------------------------------------------------------------------------

struct Utf16Case
{
    const char *name;
    Units input;
    ConversionFlags flags;
    ConversionResult result;
    Bytes output;
    // Counted in UTF-16 units, not bytes: "pair" consumes 2 units and writes 4 bytes.
    size_t consumed;
};

class Utf16ToUtf8 : public testing::TestWithParam<Utf16Case> {};

// The buffer can stay uninitialised because only the part up to the moved target cursor is read
// back.
TEST_P(Utf16ToUtf8, ResultOutputAndCursor)
{
    const Utf16Case &c = GetParam();
    uint8_t out[16];
    const UTF16 *src = c.input.data();
    UTF8 *dst = out;
    EXPECT_EQ(ConvertUTF16toUTF8(&src, c.input.data() + c.input.size(), &dst, out + 16, c.flags),
              c.result);
    EXPECT_EQ(Bytes(out, dst), c.output);
    EXPECT_EQ(static_cast<size_t>(src - c.input.data()), c.consumed);
}

// A high surrogate at the very end is sourceExhausted, since its partner may come with the next
// piece of input, while one followed by 'a' is illegal. Lenient conversion writes a lone surrogate
// as three bytes: 0xD83D splits into 1101, 100000 and 111101, giving ED A0 BD. Such output does
// not survive the way back, as the UTF-8 rows above refuse encoded surrogates even when lenient.
INSTANTIATE_TEST_SUITE_P(
    Unicode, Utf16ToUtf8,
    testing::Values(
        Utf16Case{"pair", u"\U0001F600", strictConversion, conversionOK,
                  {0xF0, 0x9F, 0x98, 0x80}, 2},
        Utf16Case{"mixedWidths", u"a\u00E9\u4E2D", strictConversion, conversionOK,
                  {'a', 0xC3, 0xA9, 0xE4, 0xB8, 0xAD}, 3},
        Utf16Case{"highSurrogateLast", Units(u"a") + char16_t(0xD83D), strictConversion,
                  sourceExhausted, {'a'}, 1},
        Utf16Case{"unpairedHighStrict", Units{char16_t(0xD83D), u'a'}, strictConversion,
                  sourceIllegal, {}, 0},
        Utf16Case{"unpairedHighLenient", Units{char16_t(0xD83D), u'a'}, lenientConversion,
                  conversionOK, {0xED, 0xA0, 0xBD, 'a'}, 2},
        Utf16Case{"loneLowStrict", Units{u'a', char16_t(0xDC00)}, strictConversion,
                  sourceIllegal, {'a'}, 1},
        Utf16Case{"loneLowLenient", Units{char16_t(0xDC00)}, lenientConversion, conversionOK,
                  {0xED, 0xB0, 0x80}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// 'a' takes one of the three bytes, and U+4E2D needs three where two are left. Both cursors must
// then stand just after the 'a', with no part of the second character counted as written.
TEST(Unicode, Utf16ToUtf8StopsBeforeACharacterThatDoesNotFit)
{
    const Units in = u"a\u4E2D";
    uint8_t out[3];
    const UTF16 *src = in.data();
    UTF8 *dst = out;
    EXPECT_EQ(ConvertUTF16toUTF8(&src, in.data() + 2, &dst, out + 3, strictConversion),
              targetExhausted);
    EXPECT_EQ(src, in.data() + 1);
    EXPECT_EQ(dst, out + 1);
}

// ---- UTF-32 ------------------------------------------------------------------------------------

TEST(Unicode, Utf32ValuesAboveTheMaximum)
{
    // The middle value is one above the last code point 0x10FFFF. The ordinary values around it
    // show whether conversion carries on past it.
    const UTF32 in[] = {0x41, 0x110000, 0x42};
    {
        uint8_t out[16];
        const UTF32 *src = in;
        UTF8 *dst = out;
        // Written as U+FFFD, recorded, and conversion goes on.
        EXPECT_EQ(ConvertUTF32toUTF8(&src, in + 3, &dst, out + 16, strictConversion),
                  sourceIllegal);
        EXPECT_EQ(Bytes(out, dst), (Bytes{'A', 0xEF, 0xBF, 0xBD, 'B'}));
    }
    {
        char16_t out[8];
        const UTF32 *src = in;
        UTF16 *dst = out;
        // Towards UTF-16 the flag decides: strict drops the value and reports sourceIllegal,
        // lenient writes U+FFFD and reports success. In both cases the 'B' after it is converted,
        // so sourceIllegal does not mean here that the input was left unread.
        EXPECT_EQ(ConvertUTF32toUTF16(&src, in + 3, &dst, out + 8, strictConversion),
                  sourceIllegal);
        EXPECT_EQ(Units(out, static_cast<size_t>(dst - out)), u"AB");   // skipped
        // The first call moved both cursors, so they go back to the start before the same input is
        // converted again.
        src = in;
        dst = out;
        EXPECT_EQ(ConvertUTF32toUTF16(&src, in + 3, &dst, out + 8, lenientConversion),
                  conversionOK);
        EXPECT_EQ(Units(out, static_cast<size_t>(dst - out)), u"A\uFFFDB");
    }
}

// Unlike a value above the maximum, a surrogate ends a strict conversion. The source cursor stays
// on it, at in + 1, and only the 'A' before it is written, for UTF-16 and UTF-8 alike. Lenient
// conversion to UTF-16 replaces it with U+FFFD.
TEST(Unicode, Utf32SurrogatesStopStrictAndAreReplacedLenient)
{
    const UTF32 in[] = {0x41, 0xD800};
    char16_t out[4];
    const UTF32 *src = in;
    UTF16 *dst = out;
    EXPECT_EQ(ConvertUTF32toUTF16(&src, in + 2, &dst, out + 4, strictConversion), sourceIllegal);
    EXPECT_EQ(src, in + 1);
    src = in;
    dst = out;
    EXPECT_EQ(ConvertUTF32toUTF16(&src, in + 2, &dst, out + 4, lenientConversion), conversionOK);
    EXPECT_EQ(Units(out, static_cast<size_t>(dst - out)), u"A\uFFFD");

    uint8_t bytes[8];
    src = in;
    UTF8 *b = bytes;
    EXPECT_EQ(ConvertUTF32toUTF8(&src, in + 2, &b, bytes + 8, strictConversion), sourceIllegal);
    EXPECT_EQ(b, bytes + 1);
}

// The text goes from UTF-16 to UTF-32, UTF-8, UTF-32 and back to UTF-16. Each step takes the
// target cursor of the step before as its source end, so a wrong cursor breaks the chain as surely
// as a wrong value. The steps use ASSERT because the next one reads what they wrote.
TEST(Unicode, RoundTripThroughUtf32)
{
    const Units text = u"z\u00E9\u4E2D\U0001F600\U0010FFFF";
    UTF32 wide[16];
    const UTF16 *s16 = text.data();
    UTF32 *d32 = wide;
    ASSERT_EQ(ConvertUTF16toUTF32(&s16, text.data() + text.size(), &d32, wide + 16,
                                  strictConversion),
              conversionOK);
    // Seven UTF-16 units become five values, as the last two characters are surrogate pairs. Index
    // 3 is the first of them.
    EXPECT_EQ(d32 - wide, 5);
    EXPECT_EQ(wide[3], 0x1F600u);

    uint8_t utf8[32];
    const UTF32 *s32 = wide;
    UTF8 *d8 = utf8;
    ASSERT_EQ(ConvertUTF32toUTF8(&s32, d32, &d8, utf8 + 32, strictConversion), conversionOK);
    UTF32 back[16];
    const UTF8 *s8 = utf8;
    UTF32 *b32 = back;
    ASSERT_EQ(ConvertUTF8toUTF32(&s8, d8, &b32, back + 16, strictConversion), conversionOK);
    EXPECT_EQ(std::vector<UTF32>(back, b32), std::vector<UTF32>(wide, d32));

    char16_t again[16];
    const UTF32 *r32 = back;
    UTF16 *d16 = again;
    ASSERT_EQ(ConvertUTF32toUTF16(&r32, b32, &d16, again + 16, strictConversion), conversionOK);
    EXPECT_EQ(Units(again, static_cast<size_t>(d16 - again)), text);
}

// isLegalUTF8Sequence gets an end pointer and checks that the sequence fits before it, while
// isLegalUTF8 is told the length. E0 80 AF would decode to 0x2F, which fits in one byte, so it is
// overlong. The five-byte form is refused although its trail bytes are all continuation bytes.
TEST(Unicode, LegalSequenceChecks)
{
    const uint8_t euro[] = {0xE2, 0x82, 0xAC};
    EXPECT_TRUE(isLegalUTF8Sequence(euro, euro + 3));
    EXPECT_FALSE(isLegalUTF8Sequence(euro, euro + 2));   // does not fit
    EXPECT_TRUE(isLegalUTF8(euro, 3));
    const uint8_t overlong[] = {0xE0, 0x80, 0xAF};
    EXPECT_FALSE(isLegalUTF8(overlong, 3));
    const uint8_t five[] = {0xF8, 0x88, 0x80, 0x80, 0x80};
    EXPECT_FALSE(isLegalUTF8(five, 5));
}

TEST(Unicode, Utf8ToUnicodeTerminatesWhereItStopped)
{
    char16_t out[8];
    // Filling with '?' proves that the function itself writes the terminator. Without one, the
    // Units built from the bare pointer would run past "ab".
    std::fill(std::begin(out), std::end(out), u'?');
    // The 8 is the room in units and the 4 is the source length in bytes. The character cut off at
    // the end is dropped, and the return value is 0 all the same.
    EXPECT_EQ(qz_UTF8ToUnicode(out, 8, "ab\xE4\xB8", 4), 0);
    EXPECT_EQ(Units(out), u"ab");
    std::fill(std::begin(out), std::end(out), u'?');
    qz_UTF8ToUnicode(out, 2, "abcd", 4);   // no room for a terminator: exactly two units
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], u'b');
    EXPECT_EQ(out[2], u'?');
}

// ---- GBK ---------------------------------------------------------------------------------------

struct GbkDecodeCase
{
    const char *name;
    Bytes bytes;
    // A positive value is the number of bytes consumed, -1 means that the bytes are no character,
    // and -2 that a lead byte lacks its trail byte.
    int result;
    char16_t unit;
};

class GbkDecode : public testing::TestWithParam<GbkDecodeCase> {};

// The unit starts as '?' so that a write on failure shows. The unit column of failing rows is
// therefore ignored.
TEST_P(GbkDecode, PerCharacterRules)
{
    const GbkDecodeCase &c = GetParam();
    char16_t unit = u'?';
    EXPECT_EQ(euc_cn_mbtowc(&unit, c.bytes.data(), static_cast<int>(c.bytes.size())), c.result);
    EXPECT_EQ(unit, c.result > 0 ? c.unit : u'?');   // nothing written on failure
}

// "ascii" passes a lead byte after the 'A' to show that only one byte is consumed. 0x81 alone is
// incomplete and gives -2, whereas 0x80 and 0xFF are not lead bytes at all and give -1 even with a
// second byte present.
INSTANTIATE_TEST_SUITE_P(
    Gbk, GbkDecode,
    testing::Values(GbkDecodeCase{"ascii", {'A', 0xB0}, 1, u'A'},
                    GbkDecodeCase{"middleDot", {0xA1, 0xA4}, 2, u'\u00B7'},
                    GbkDecodeCase{"emDash", {0xA1, 0xAA}, 2, u'\u2014'},
                    GbkDecodeCase{"ideographicSpace", {0xA1, 0xA1}, 2, u'\u3000'},
                    GbkDecodeCase{"smallRomanFive", {0xA2, 0xA5}, 2, u'\u2174'},
                    GbkDecodeCase{"gb2312Hanzi", {0xB0, 0xA1}, 2, u'\u554A'},
                    GbkDecodeCase{"extensionOne", {0x81, 0x40}, 2, u'\u4E02'},
                    GbkDecodeCase{"extensionTwo", {0xA8, 0x44}, 2, u'\u2015'},
                    GbkDecodeCase{"loneLeadByte", {0x81}, -2, 0},
                    GbkDecodeCase{"byte80", {0x80, 0x40}, -1, 0},
                    GbkDecodeCase{"byteFF", {0xFF, 0xA1}, -1, 0},
                    GbkDecodeCase{"userDefinedArea", {0xAA, 0xA1}, -1, 0},
                    GbkDecodeCase{"rowA1LowTrail", {0xA1, 0x40}, -1, 0},
                    GbkDecodeCase{"extOneBadTrail", {0x81, 0x7F}, -1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct GbkEncodeCase
{
    const char *name;
    char16_t unit;
    int room;
    // The number of bytes written, -1 for a unit without a mapping, or -2 when the mapping needs
    // more than the given room.
    int result;
    Bytes bytes;
};

class GbkEncode : public testing::TestWithParam<GbkEncodeCase> {};

// Both bytes start as 0xEE, so a refused unit must leave them both as they were, including when
// only the second byte lacked room.
TEST_P(GbkEncode, PerUnitRules)
{
    const GbkEncodeCase &c = GetParam();
    uint8_t out[2] = {0xEE, 0xEE};
    EXPECT_EQ(euc_cn_wctomb(out, c.unit, c.room), c.result);
    if (c.result > 0)
        EXPECT_EQ(Bytes(out, out + c.result), c.bytes);
    else
        EXPECT_EQ(Bytes(out, out + 2), (Bytes{0xEE, 0xEE}));
}

// U+2014 and U+2015 have separate codes, so each can decode back to itself. "hanzi" and "noRoom"
// encode the same unit and differ only in the room, 2 against 1.
INSTANTIATE_TEST_SUITE_P(
    Gbk, GbkEncode,
    testing::Values(GbkEncodeCase{"ascii", u'z', 1, 1, {'z'}},
                    GbkEncodeCase{"middleDot", u'\u00B7', 2, 2, {0xA1, 0xA4}},
                    GbkEncodeCase{"emDash", u'\u2014', 2, 2, {0xA1, 0xAA}},
                    GbkEncodeCase{"horizontalBar", u'\u2015', 2, 2, {0xA8, 0x44}},
                    GbkEncodeCase{"katakanaMiddleDot", u'\u30FB', 2, -1, {}},
                    GbkEncodeCase{"smallRomanTen", u'\u2179', 2, 2, {0xA2, 0xAA}},
                    GbkEncodeCase{"hanzi", u'\u554A', 2, 2, {0xB0, 0xA1}},
                    GbkEncodeCase{"noRoom", u'\u554A', 1, -2, {}},
                    GbkEncodeCase{"notInCodePage", u'\uAC00', 2, -1, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Everything the encoder writes decodes back to the same unit, except the code page's
// one-way additions.
TEST(Gbk, EncodeDecodeRoundTrip)
{
    int encoded = 0;
    // The counter is wider than char16_t on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end.
    for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
        uint8_t bytes[2];
        const int n = euc_cn_wctomb(bytes, static_cast<char16_t>(u), 2);
        if (n < 0)
            continue;
        ++encoded;
        // These ranges may fail to decode, but nothing more: if the decoder does accept the bytes,
        // the checks below still demand the same length and unit.
        const bool oneWay = (u >= 0x0140 && u <= 0x014F) || (u >= 0x0250 && u <= 0x0267)
                            || (u >= 0xFE30 && u <= 0xFE47);
        char16_t back = 0;
        const int m = euc_cn_mbtowc(&back, bytes, n);
        if (oneWay && m < 0)
            continue;
        ASSERT_EQ(m, n) << std::hex << u;
        EXPECT_EQ(back, u) << std::hex << u;
    }
    // If the encoder refused every unit, the loop would skip them all and compare nothing, so a
    // minimum count is required.
    EXPECT_GT(encoded, 20000);   // the code page is really loaded
}

// Whatever the decoder accepts, iconv's GBK decodes to the same unit.
TEST(Gbk, DecodingAgreesWithIconv)
{
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // The loops cover 126 lead bytes and 191 trail bytes, 24066 pairs in all, including trail
    // bytes that are not valid.
    for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1) {
        for (unsigned b2 = 0x40; b2 <= 0xFE; ++b2) {
            const uint8_t in[2] = {static_cast<uint8_t>(b1), static_cast<uint8_t>(b2)};
            char16_t ours = 0;
            // Pairs that the decoder refuses are skipped, so the test does not show which further
            // pairs iconv accepts.
            if (euc_cn_mbtowc(&ours, in, 2) != 2)
                continue;
            char16_t theirs = 0;
            char *ip = const_cast<char *>(reinterpret_cast<const char *>(in));
            char *op = reinterpret_cast<char *>(&theirs);
            size_t il = 2;
            // Two bytes are room for exactly one unit. A pair that iconv turned into more would
            // fail for lack of space and be caught by the ASSERT.
            size_t ol = 2;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1))
                << std::hex << b1 << ' ' << b2;
            ASSERT_EQ(ours, theirs) << std::hex << b1 << ' ' << b2;
        }
    }
    iconv_close(cd);
}

} // namespace
