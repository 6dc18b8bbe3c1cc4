// SPDX-License-Identifier: AGPL-3.0-or-later
#include <engine/runtime/QzString.h>

#include <engine/runtime/ConvertUTF.h>
#include <engine/runtime/QzFormat.h>
#include <engine/runtime/QzOs.h>

#include <array>
#include <climits>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <mutex>

// ---- Classification -----------------------------------------------------------------------------

namespace {

// Builds the class table at compile time, one flag set per byte. Entry 0 is left at zero for the
// end-of-input value -1, so the flags of c sit at c + 1: 'F' (70) gets upper plus hex, 0x081, at
// index 71. Bytes 128 to 255 match no branch and stay 0. No branch sets QZ_CT_ALPHA; letters are
// marked by their case bit.
constexpr std::array<uint16_t, 257> makeCtype()
{
    std::array<uint16_t, 257> t{};
    for (int c = 0; c < 256; ++c) {
        uint16_t f = 0;
        if ((c <= 8) || (c >= 14 && c <= 31) || c == 127)
            f = QZ_CT_CONTROL;
        else if (c >= 9 && c <= 13)
            f = QZ_CT_CONTROL | QZ_CT_SPACE;
        else if (c == 32)
            f = QZ_CT_SPACE | QZ_CT_BLANK;
        else if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96)
                 || (c >= 123 && c <= 126))
            f = QZ_CT_PUNCT;
        else if (c >= 48 && c <= 57)
            f = QZ_CT_DIGIT | QZ_CT_HEX;
        else if (c >= 65 && c <= 70)
            f = QZ_CT_UPPER | QZ_CT_HEX;
        else if (c >= 71 && c <= 90)
            f = QZ_CT_UPPER;
        else if (c >= 97 && c <= 102)
            f = QZ_CT_LOWER | QZ_CT_HEX;
        else if (c >= 103 && c <= 122)
            f = QZ_CT_LOWER;
        t[static_cast<size_t>(c) + 1] = f;
    }
    return t;
}

constexpr std::array<unsigned char, 256> makeLower()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<size_t>(c)] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t;
}

// Both tables are constant expressions, so the exported arrays filled from them are ready before
// any dynamic initialisation, and a static constructor may already use the classifiers.
constexpr auto kCtype = makeCtype();
constexpr auto kLower = makeLower();

// Does no range check of its own. The + 1 makes -1 land on entry 0; a value outside -1 to 255
// would index outside the table, so callers must rule it out.
int flagsOf(int c)
{
    return lt__ctype[c + 1];
}

} // namespace

extern "C" {

// A C array in place of the std::array, to match the header's declaration. That extern declaration
// also gives it external linkage, which a const at namespace scope would not have otherwise. The
// 32 rows of 8 cover entries 0 to 255, and entry 256, for byte 255, is added by hand.
const uint16_t lt__ctype[257] = {
#define QZ_ROW(i) kCtype[i], kCtype[i + 1], kCtype[i + 2], kCtype[i + 3], kCtype[i + 4], \
    kCtype[i + 5], kCtype[i + 6], kCtype[i + 7]
    QZ_ROW(0), QZ_ROW(8), QZ_ROW(16), QZ_ROW(24), QZ_ROW(32), QZ_ROW(40), QZ_ROW(48), QZ_ROW(56),
    QZ_ROW(64), QZ_ROW(72), QZ_ROW(80), QZ_ROW(88), QZ_ROW(96), QZ_ROW(104), QZ_ROW(112),
    QZ_ROW(120), QZ_ROW(128), QZ_ROW(136), QZ_ROW(144), QZ_ROW(152), QZ_ROW(160), QZ_ROW(168),
    QZ_ROW(176), QZ_ROW(184), QZ_ROW(192), QZ_ROW(200), QZ_ROW(208), QZ_ROW(216), QZ_ROW(224),
    QZ_ROW(232), QZ_ROW(240), QZ_ROW(248), kCtype[256]
#undef QZ_ROW
};

const unsigned char lowermap[256] = {
#define QZ_ROW(i) kLower[i], kLower[i + 1], kLower[i + 2], kLower[i + 3], kLower[i + 4], \
    kLower[i + 5], kLower[i + 6], kLower[i + 7]
    QZ_ROW(0), QZ_ROW(8), QZ_ROW(16), QZ_ROW(24), QZ_ROW(32), QZ_ROW(40), QZ_ROW(48), QZ_ROW(56),
    QZ_ROW(64), QZ_ROW(72), QZ_ROW(80), QZ_ROW(88), QZ_ROW(96), QZ_ROW(104), QZ_ROW(112),
    QZ_ROW(120), QZ_ROW(128), QZ_ROW(136), QZ_ROW(144), QZ_ROW(152), QZ_ROW(160), QZ_ROW(168),
    QZ_ROW(176), QZ_ROW(184), QZ_ROW(192), QZ_ROW(200), QZ_ROW(208), QZ_ROW(216), QZ_ROW(224),
    QZ_ROW(232), QZ_ROW(240), QZ_ROW(248)
#undef QZ_ROW
};

// The masks are sums of QZ_CT_ bits. 0x103 is alpha, upper and lower, so 'a' yields 2, not 1: test
// the result for non-zero and do not compare it with 1.
int qz_isalpha(int c) { return c > 255 ? 0 : flagsOf(c) & 0x103; }
int qz_isupper(int c) { return flagsOf(c) & 0x001; }
int qz_islower(int c) { return flagsOf(c) & 0x002; }
int qz_isdigit(int c) { return c > 255 ? 0 : flagsOf(c) & 0x004; }
int qz_isxdigit(int c) { return c > 255 ? 0 : flagsOf(c) & 0x080; }
int qz_isspace(int c) { return c > 255 ? 0 : flagsOf(c) & 0x008; }
int qz_ispunct(int c) { return flagsOf(c) & 0x010; }
int qz_isalnum(int c) { return c > 255 ? 0 : flagsOf(c) & 0x107; }
// 0x157 contains the blank bit 0x040, which the table gives to the space alone. That makes a space
// printable while tab, which is control plus space, is not. qz_isgraph uses the same mask without
// that bit and so excludes the space.
int qz_isprint(int c) { return flagsOf(c) & 0x157; }
int qz_isgraph(int c) { return flagsOf(c) & 0x117; }
int qz_iscntrl(int c) { return flagsOf(c) & 0x020; }

int qz_iswalnum(qz_wchar unit)
{
    // A fixed UTF-8 locale, so the answer does not depend on the process's own locale.
    static locale_t loc = [] {
        // newlocale returns null for a name the system does not have, so the first installed name
        // wins. The static initialiser runs once, even with several threads calling, and the
        // locale object is kept for the life of the process.
        for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr)))
                return l;
        return static_cast<locale_t>(nullptr);
    }();
    // Half of a surrogate pair is no character by itself, so letters beyond U+FFFF count as
    // neither letter nor digit here.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return 0;
    // With none of the named locales installed, the answer falls back to the locale currently set
    // in the process.
    if (!loc)
        return std::iswalnum(static_cast<wint_t>(unit)) ? 1 : 0;
    return iswalnum_l(static_cast<wint_t>(unit), loc) ? 1 : 0;
}

int qz_tolower(int c)
{
    // The mask keeps the index inside the 256 entries for any int. As a result -1 reads entry 255
    // and comes back as 255, not as -1.
    return lowermap[c & 0xFF];
}

// ---- Plain conversions --------------------------------------------------------------------------

int qz_mbtowc(qz_wchar *units, const char *bytes, int n)
{
    int i = 0;
    // Going through int8_t fixes the sign extension even where plain char is unsigned: byte 0xA4
    // becomes -92 and then the unit 0xFFA4.
    for (; i < n && bytes[i]; ++i)
        units[i] = static_cast<qz_wchar>(static_cast<int16_t>(static_cast<int8_t>(bytes[i])));
    return i;
}

int _strlen(const char *s)
{
    return static_cast<int>(std::strlen(s));
}

// ---- Code page ----------------------------------------------------------------------------------

int qz_MultiByteToWideChar(qz_wchar *units, int unitCapacity, const char *bytes, int byteCount)
{
    if (!units || !bytes || unitCapacity <= 0)
        return 0;
    const auto *src = reinterpret_cast<const unsigned char *>(bytes);
    int read = 0;
    int written = 0;
    while (read < byteCount && written < unitCapacity) {
        // The zero byte is handled before the decoder sees it. For the bytes 'A', 0, 'B' with
        // byteCount 3 the result is 2, terminator included. If byteCount or the capacity runs out
        // first, the output has no terminator and the caller must rely on the count.
        if (src[read] == 0) {
            units[written++] = 0;
            break;
        }
        qz_wchar unit;
        const int used = euc_cn_mbtowc(&unit, src + read, byteCount - read);
        if (used > 0) {
            units[written++] = unit;
            read += used;
        } else {
            // Undecodable: one replacement character for the byte, then go on after it.
            units[written++] = 0xFFFD;
            ++read;
        }
    }
    return written;
}

int qz_WideCharToMultiByte(char *bytes, int byteCapacity, const qz_wchar *units, int unitCount)
{
    if (!bytes || !units || byteCapacity <= 0)
        return 0;
    auto *dst = reinterpret_cast<unsigned char *>(bytes);
    int read = 0;
    int written = 0;
    while (read < unitCount && written < byteCapacity) {
        // The unit is consumed before it is encoded, so one the code page lacks is skipped simply
        // by going round the loop again.
        const qz_wchar unit = units[read++];
        if (unit == 0) {
            dst[written++] = 0;
            break;
        }
        // The encoder is given the space that is left, not the full capacity. When a two-byte
        // character meets a single free byte, the conversion ends with that byte unused, so a
        // result below byteCapacity does not prove that all units were read.
        const int n = euc_cn_wctomb(dst + written, unit, byteCapacity - written);
        if (n > 0)
            written += n;
        else if (n == -2)
            break;   // a two-byte character does not fit
    }
    return written;
}

// ---- Narrow strings -----------------------------------------------------------------------------

int qz_strlen(const char *s)
{
    return static_cast<int>(std::strlen(s));
}

char *qz_strcpy(char *dst, const char *src)
{
    return std::strcpy(dst, src);
}

char *qz_strncpy(char *dst, const char *src, int n)
{
    int i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    // Written even when n bytes were copied: "hello" with n = 3 stores "hel" and a zero, four
    // bytes in all. With n of 0 or less only the zero is stored.
    dst[i] = '\0';
    return dst;
}

void qz_strcat(char *dst, const char *src)
{
    std::strcat(dst, src);
}

void qz_strncat(char *dst, const char *src, int n)
{
    // Counting starts at the present length, since n bounds the whole result: "abc" plus "defg"
    // with n = 5 gives "abcde" and needs 6 bytes. A dst already n or more bytes long keeps its
    // text.
    int len = static_cast<int>(std::strlen(dst));
    while (len < n && *src)
        dst[len++] = *src++;
    dst[len] = '\0';
}

int qz_strcmp(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        // Signed bytes put 0x80 to 0xFF below ASCII and even below the terminator, so "a\x80"
        // sorts before "a". qz_strncmp orders the same pair the other way round; do not mix the
        // two on one sorted list.
        const auto x = static_cast<signed char>(*a);
        const auto y = static_cast<signed char>(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

int qz_strncmp(const char *a, const char *b, int n)
{
    for (int i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x - y;
        if (x == 0)
            return 0;
    }
    return 0;
}

int qz_stricmp(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        // Folding goes to lower case, which decides the order against the characters between 'Z'
        // and 'a': "Z" compares as 122 and sorts after "_" (95), whereas qz_strcmp puts it before.
        const int x = lowermap[static_cast<unsigned char>(*a)];
        const int y = lowermap[static_cast<unsigned char>(*b)];
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

char *qz_strchr(const char *s, int c)
{
    return const_cast<char *>(std::strchr(s, c));
}

char *qz_strrchr(const char *s, int c)
{
    return const_cast<char *>(std::strrchr(s, c));
}

char *qz_strstr(const char *haystack, const char *needle)
{
    return const_cast<char *>(std::strstr(haystack, needle));
}

char *qz_strdup(const char *s)
{
    if (!s)
        return nullptr;
    const size_t n = std::strlen(s);
    // The size passed on is an int and includes the terminator, so n + 1 must not exceed INT_MAX.
    if (n >= INT_MAX)
        return nullptr;
    auto *copy = static_cast<char *>(qz_malloc(static_cast<int>(n + 1)));
    if (copy)
        std::memcpy(copy, s, n + 1);
    return copy;
}

char *qz_strtok(char **cursor, char *s, const char *delimiters)
{
    if (!cursor || !delimiters)
        return nullptr;
    // Without a string and without a saved position there is nothing to continue from. The
    // cursor's old value is read only when s is null, so it need not be set before a first call
    // with a string. strtok_r writes zeros over delimiters, so s must be writable.
    if (!s && !*cursor)
        return nullptr;
    return strtok_r(s, delimiters, cursor);
}

// ---- Wide strings -------------------------------------------------------------------------------

int qz_wcslen(const qz_wchar *s)
{
    if (!s)
        return 0;
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

qz_wchar *qz_wcscpy(qz_wchar *dst, const qz_wchar *src)
{
    qz_wchar *d = dst;
    // The unit is stored before it is tested, which is how the terminator gets copied too.
    while ((*d++ = *src++) != 0) {}
    return dst;
}

qz_wchar *qz_wcsncpy(qz_wchar *dst, const qz_wchar *src, int n)
{
    int i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    // Fills the rest of the n units with zeros. When src has n or more units nothing is left to
    // fill and dst ends up without a terminator, unlike with qz_strncpy.
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

qz_wchar *qz_wcscat(qz_wchar *dst, const qz_wchar *src)
{
    qz_wcscpy(dst + qz_wcslen(dst), src);
    return dst;
}

qz_wchar *qz_wcsncat(qz_wchar *dst, const qz_wchar *src, int n)
{
    // Here n counts the appended units, not the length of the result as in qz_strncat, so dst
    // needs room for its own length plus n plus 1 units.
    qz_wchar *d = dst + qz_wcslen(dst);
    for (int i = 0; i < n && src[i]; ++i)
        *d++ = src[i];
    *d = 0;
    return dst;
}

int qz_wcscmp(const qz_wchar *a, const qz_wchar *b)
{
    for (;; ++a, ++b) {
        // Compares unit by unit, not by code point: a surrogate pair starts at 0xD800 to 0xDBFF
        // and so sorts before U+E000 to U+FFFF.
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}

qz_wchar *qz_wcschr(const qz_wchar *s, qz_wchar c)
{
    if (!s || c == 0)
        return nullptr;
    for (; *s; ++s)
        if (*s == c)
            return const_cast<qz_wchar *>(s);
    return nullptr;
}

qz_wchar *qz_wcsrchr(const qz_wchar *s, qz_wchar c)
{
    if (!s || c == 0)
        return nullptr;
    const qz_wchar *found = nullptr;
    for (; *s; ++s)
        if (*s == c)
            found = s;
    return const_cast<qz_wchar *>(found);
}

qz_wchar *qz_wcsstr(const qz_wchar *haystack, const qz_wchar *needle)
{
    if (!haystack || !needle || !*haystack)
        return nullptr;
    if (!*needle)
        return const_cast<qz_wchar *>(haystack);
    for (const qz_wchar *h = haystack; *h; ++h) {
        int i = 0;
        // The needle's terminator ends a match, and the haystack's terminator differs from any
        // non-zero needle unit, so h[i] is not read past the end of the haystack.
        while (needle[i] && h[i] == needle[i])
            ++i;
        if (!needle[i])
            return const_cast<qz_wchar *>(h);
    }
    return nullptr;
}

// ---- Number parsing -----------------------------------------------------------------------------

int qz_atoi(const char *s)
{
    // The cast keeps bytes from 0x80 up in the range 128 to 255; a negative char would index
    // before the class table.
    while (qz_isspace(static_cast<unsigned char>(*s)))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    uint32_t value = 0;
    while (*s >= '0' && *s <= '9')
        value = value * 10u + static_cast<uint32_t>(*s++ - '0');
    // Unsigned arithmetic gives defined wrapping: "4294967297" yields 1, and "-2147483648" reaches
    // INT_MIN without a signed overflow.
    return static_cast<int>(negative ? 0u - value : value);
}

int qz_wtoi(const qz_wchar *s)
{
    if (!s)
        return 0;
    char bytes[21] = {};
    // Leading spaces and the sign count towards the 20 bytes as well. The buffer has one byte
    // more, so the terminator fits even when all 20 are used.
    const int n = qz_WideCharToMultiByte(bytes, 20, s, qz_wcslen(s));
    bytes[n < 20 ? n : 20] = '\0';
    return qz_atoi(bytes);
}

double qz_atof(const char *s)
{
    bool negative = false;
    if (*s == '-') {
        negative = true;
        ++s;
    }
    float value = 0.0f;
    float place = 1.0f;
    bool fraction = false;
    for (;; ++s) {
        // A further point is accepted and changes nothing, so "1.2.3" reads as 1.23. Spaces, '+'
        // and 'e' end the scan: " 5" and "+5" give 0, and "1e3" gives 1.
        if (*s == '.') {
            fraction = true;
        } else if (*s >= '0' && *s <= '9') {
            const int d = *s - '0';
            if (fraction) {
                place /= 10.0f;
                value += static_cast<float>(d) * place;
            } else {
                value = value * 10.0f + static_cast<float>(d);
            }
        } else {
            break;
        }
    }
    return static_cast<double>(negative ? -value : value);
}

uint64_t qz_strtoul(const char *s, char **end, int base)
{
    const char *p = s;
    // Set first, so that the exits for a bad base and for missing digits report that nothing was
    // consumed.
    if (end)
        *end = const_cast<char *>(s);
    if (base < 0 || base == 1 || base > 36)
        return 0;
    while (qz_isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const char *afterZero = nullptr;   // a "0x" without hex digits still parsed its zero
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        afterZero = p + 1;
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The leading zero is not skipped; it is parsed as an octal digit, which makes a plain "0"
        // count as a number.
        base = p[0] == '0' ? 8 : 10;
    }
    uint64_t value = 0;
    bool any = false;
    bool overflow = false;
    for (;; ++p) {
        int d;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            d = c - 'A' + 10;
        else
            break;
        if (d >= base)
            break;
        any = true;
        // Tests before multiplying, because value * base + d fits exactly when value is at most
        // (UINT64_MAX - d) / base. The loop goes on after an overflow so that end still moves past
        // the whole number; the flag then overrides value.
        if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
            overflow = true;
        else
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    if (!any) {
        // For "0xg" the result is 0 and end points at the 'x'.
        if (afterZero && end)
            *end = const_cast<char *>(afterZero);
        return 0;
    }
    if (end)
        *end = const_cast<char *>(p);
    if (overflow)
        value = UINT64_MAX;
    return negative ? 0 - value : value;
}

double qz_strtod(const char *s)
{
    double value = 0;
    if (qz_sscanf(s, "%lf", &value) != 1)
        return 0;
    return value;
}

double qz_strtod2(const char *s, char **end)
{
    const char *p = s;
    while (qz_isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long double value = 0;
    bool any = false;
    // Accumulates in long double and rounds to double on return. Digits on either side of the
    // point are enough, so "5." and ".5" are both numbers, while "." alone leaves any false and
    // end at s.
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        any = true;
    }
    if (*p == '.') {
        ++p;
        long double f = 1;
        while (*p >= '0' && *p <= '9') {
            f *= 0.1L;
            value += (*p++ - '0') * f;
            any = true;
        }
    }
    if (!any) {
        if (end)
            *end = const_cast<char *>(s);
        return 0;
    }
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        long double scale = 10;
        if (*q == '+' || *q == '-') {
            if (*q == '-')
                scale = 0.1L;
            ++q;
        } else if (!(*q >= '0' && *q <= '9')) {
            // An 'e' followed by neither sign nor digit rejects the mantissa too: "2em" gives 0
            // with end at s.
            if (end)
                *end = const_cast<char *>(s);
            return 0;
        }
        uint32_t n = 0;
        // The limit stops n at 999999 at most, far from overflowing 32 bits. The next loop passes
        // over the remaining exponent digits so that end lands behind them.
        while (*q >= '0' && *q <= '9' && n < 100000)
            n = n * 10 + static_cast<uint32_t>(*q++ - '0');
        while (*q >= '0' && *q <= '9')
            ++q;
        long double factor = 1;
        // Raises scale to the power n by repeated squaring. For "1e5", n is binary 101: factor
        // takes 10, skips 100, then takes 10000, giving 100000. A negative exponent does the same
        // with 0.1.
        for (long double sq = scale; n; n >>= 1, sq *= sq)
            if (n & 1)
                factor *= sq;
        value *= factor;
        p = q;
    }
    if (end)
        *end = const_cast<char *>(p);
    return static_cast<double>(negative ? -value : value);
}

} // extern "C"

int qz_wctomb(char *bytes, const qz_wchar *units, int n)
{
    int i = 0;
    // The stop test looks at the whole unit and the store at its low byte, so 0x4E2D becomes 0x2D,
    // and 0x0100 writes a zero byte and continues. Use the returned count as the length.
    for (; i < n && units[i]; ++i)
        bytes[i] = static_cast<char>(units[i] & 0xFF);
    return i;
}

int qz_wctomb(char *byte, qz_wchar unit)
{
    if (unit >= 256)
        return -1;
    *byte = static_cast<char>(unit);
    return 1;
}
