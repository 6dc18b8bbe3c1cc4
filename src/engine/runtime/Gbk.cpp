// SPDX-License-Identifier: AGPL-3.0-or-later
#include <engine/runtime/ConvertUTF.h>

#include <iconv.h>
#include <memory>
#include <mutex>
#include <vector>

// GBK (code page 936) one character at a time. The mapping tables are the C library's (iconv's
// EUC-CN and GBK converters), read once into lookup tables; which byte ranges may use which
// table, and the handful of fixed pairs, are decided here, so decoding does not accept
// everything the C library would (its single byte 0x80, for one).

namespace {

struct GbkTables
{
    std::vector<char16_t> gb2312;   // by (b1 << 8 | b2), GB 2312 proper; 0 = undefined
    std::vector<char16_t> ext;      // by (b1 << 8 | b2), the GBK extension areas; 0 = undefined
    std::vector<uint16_t> encode;   // by unit: the two bytes, first byte high; 0 = none
};

// One character through iconv; 0 when iconv refuses it or gives more than one unit.
char16_t decodePair(iconv_t cd, unsigned char b1, unsigned char b2)
{
    char in[2] = {static_cast<char>(b1), static_cast<char>(b2)};
    unsigned char out[4] = {};
    char *inp = in;
    char *outp = reinterpret_cast<char *>(out);
    size_t inLeft = 2;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0
        || outLeft != 2)
        return 0;
    return static_cast<char16_t>(out[0] | (out[1] << 8));
}

uint16_t encodeUnit(iconv_t cd, char16_t unit)
{
    unsigned char in[2] = {static_cast<unsigned char>(unit & 0xFF),
                           static_cast<unsigned char>(unit >> 8)};
    unsigned char out[4] = {};
    char *inp = reinterpret_cast<char *>(in);
    char *outp = reinterpret_cast<char *>(out);
    size_t inLeft = 2;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0
        || outLeft != 2)
        return 0;
    return static_cast<uint16_t>(out[0] << 8 | out[1]);
}

bool inGb2312Rows(unsigned b1)
{
    return (b1 >= 0xA1 && b1 <= 0xA9) || (b1 >= 0xB0 && b1 <= 0xF7);
}

bool extTrail(unsigned b2, unsigned last)
{
    return (b2 >= 0x40 && b2 <= 0x7E) || (b2 >= 0x80 && b2 <= last);
}

void build(GbkTables &t)
{
    t.gb2312.assign(65536, 0);
    t.ext.assign(65536, 0);
    t.encode.assign(65536, 0);

    iconv_t fromGb2312 = iconv_open("UTF-16LE", "EUC-CN");
    iconv_t fromGbk = iconv_open("UTF-16LE", "GBK");
    iconv_t toGbk = iconv_open("GBK", "UTF-16LE");
    const iconv_t bad = reinterpret_cast<iconv_t>(-1);

    if (fromGb2312 != bad) {
        for (unsigned b1 = 0xA1; b1 <= 0xF7; ++b1) {
            if (!inGb2312Rows(b1))
                continue;
            for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2)
                t.gb2312[b1 << 8 | b2] = decodePair(fromGb2312, b1, b2);
        }
    }
    if (fromGbk != bad) {
        for (unsigned b1 = 0x81; b1 <= 0xA0; ++b1)
            for (unsigned b2 = 0x40; b2 <= 0xFE; ++b2)
                if (extTrail(b2, 0xFE))
                    t.ext[b1 << 8 | b2] = decodePair(fromGbk, b1, b2);
        for (unsigned b1 = 0xA8; b1 <= 0xFE; ++b1)
            for (unsigned b2 = 0x40; b2 <= 0xA0; ++b2)
                if (extTrail(b2, 0xA0))
                    t.ext[b1 << 8 | b2] = decodePair(fromGbk, b1, b2);
    }

    // Inverse tables: GB 2312 first (except the two units whose GB 2312 pairs GBK reassigns),
    // then the extension areas; the first pair found for a unit wins.
    for (unsigned code = 0; code < 65536; ++code) {
        const char16_t u = t.gb2312[code];
        if (u && u != 0x2015 && u != 0x30FB && !t.encode[u])
            t.encode[u] = static_cast<uint16_t>(code);
    }
    for (unsigned code = 0; code < 65536; ++code) {
        const char16_t u = t.ext[code];
        if (u && !t.encode[u])
            t.encode[u] = static_cast<uint16_t>(code);
    }
    // Code page 936 additions: pinyin letters, IPA letters and vertical forms.
    if (toGbk != bad) {
        const char16_t ranges[][2] = {{0x0140, 0x014F}, {0x0250, 0x0267}, {0xFE30, 0xFE47}};
        for (const auto &r : ranges)
            for (char16_t u = r[0]; u <= r[1]; ++u)
                if (!t.encode[u])
                    t.encode[u] = encodeUnit(toGbk, u);
    }
    t.encode[0x2014] = 0xA1AA;
    t.encode[0x00B7] = 0xA1A4;
    for (char16_t u = 0x2170; u <= 0x2179; ++u)
        t.encode[u] = static_cast<uint16_t>(0xA2A1 + (u - 0x2170));

    for (iconv_t cd : {fromGb2312, fromGbk, toGbk})
        if (cd != bad)
            iconv_close(cd);
}

const GbkTables &tables()
{
    static std::once_flag once;
    static GbkTables t;
    std::call_once(once, [] { build(t); });
    return t;
}

} // namespace

extern "C" int euc_cn_mbtowc(qz_wchar *unit, const unsigned char *bytes, int available)
{
    if (available < 1)
        return -2;
    const unsigned b1 = bytes[0];
    if (b1 < 0x80) {
        *unit = static_cast<qz_wchar>(b1);
        return 1;
    }
    if (b1 == 0x80 || b1 == 0xFF)
        return -1;
    if (available < 2)
        return -2;
    const unsigned b2 = bytes[1];
    const GbkTables &t = tables();
    if (b1 >= 0xA1 && b1 <= 0xF7) {
        if (b1 == 0xA1 && b2 == 0xA4) {
            *unit = 0x00B7;
            return 2;
        }
        if (b1 == 0xA1 && b2 == 0xAA) {
            *unit = 0x2014;
            return 2;
        }
        if (b2 >= 0xA1 && b2 <= 0xFE && inGb2312Rows(b1)) {
            if (const char16_t u = t.gb2312[b1 << 8 | b2]) {
                *unit = u;
                return 2;
            }
        }
    }
    if (b1 >= 0x81 && b1 <= 0xA0) {
        const char16_t u = extTrail(b2, 0xFE) ? t.ext[b1 << 8 | b2] : 0;
        if (!u)
            return -1;
        *unit = u;
        return 2;
    }
    if (b1 >= 0xA8 && b1 <= 0xFE && extTrail(b2, 0xA0)) {
        if (const char16_t u = t.ext[b1 << 8 | b2]) {
            *unit = u;
            return 2;
        }
    }
    if (b1 == 0xA2 && b2 >= 0xA1 && b2 <= 0xAA) {
        *unit = static_cast<qz_wchar>(0x2170 + (b2 - 0xA1));
        return 2;
    }
    return -1;
}

extern "C" int euc_cn_wctomb(unsigned char *bytes, qz_wchar unit, int room)
{
    if (unit < 0x80) {
        if (room < 1)
            return -2;
        bytes[0] = static_cast<unsigned char>(unit);
        return 1;
    }
    const uint16_t code = tables().encode[unit];
    if (!code)
        return -1;
    if (room < 2)
        return -2;
    bytes[0] = static_cast<unsigned char>(code >> 8);
    bytes[1] = static_cast<unsigned char>(code & 0xFF);
    return 2;
}
