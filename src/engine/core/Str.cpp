// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Str.h"

#include <engine/runtime/ConvertUTF.h>
#include <engine/runtime/QzFormat.h>
#include <engine/runtime/QzOs.h>
#include <engine/runtime/QzString.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Implements the narrow and wide string helpers from shared templates, so that both widths follow
// the same rules and many public functions only pick a width and a flag. Formatting tries a stack
// buffer first and then growing heap buffers; Join and DbgOut are built on it. Conversion between
// two different code pages goes through UTF-16, and Parse uses the same converters before
// scanning. Where an allocation size depends on the caller's length, it is checked against int
// overflow first. No state is kept between calls.
template <typename C>
int length(const C *s)
{
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

// The value goes through the unsigned type first, so a byte such as 0xE9 becomes 233 even where
// char is signed. Units outside A to Z come back unchanged.
template <typename C>
unsigned fold(C c)
{
    const unsigned u = unsigned(std::make_unsigned_t<C>(c));
    return (u >= 'A' && u <= 'Z') ? u - 'A' + 'a' : u;
}

// n is a long long so that LLONG_MAX can stand for no limit, leaving the terminator to end the
// loop. The pointer tests run before n is looked at: a null against a string is false even for n =
// 0, and EqN gets its true for that case by testing n itself first.
template <typename C>
bool eq(const C *a, const C *b, bool ignoreCase, long long n)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    for (long long i = 0; i < n; ++i) {
        const unsigned x = ignoreCase ? fold(a[i]) : unsigned(std::make_unsigned_t<C>(a[i]));
        const unsigned y = ignoreCase ? fold(b[i]) : unsigned(std::make_unsigned_t<C>(b[i]));
        if (x != y)
            return false;
        // The units are equal here, so a zero means both strings end together; going on would read
        // past the terminators.
        if (x == 0)
            return true;
    }
    return true;
}

template <typename C>
bool startsWithI(const C *s, const C *prefix)
{
    if (s == prefix)
        return true;
    if (!s || !prefix)
        return false;
    for (int i = 0; prefix[i]; ++i) {
        if (!s[i] || fold(s[i]) != fold(prefix[i]))
            return false;
    }
    return true;
}

// Compares only the tail that is as long as the suffix: for "book.PDF" and ".pdf" the lengths are
// 8 and 4, so eq starts at index 4. An empty suffix compares no units and matches.
template <typename C>
bool endsWith(const C *s, const C *suffix, bool ignoreCase)
{
    if (!s || !suffix)
        return false;
    const int ls = length(s);
    const int lx = length(suffix);
    // Without this test the offset below would be negative and point before s.
    if (lx > ls)
        return false;
    return eq(s + (ls - lx), suffix, ignoreCase, lx);
}

// s must have n readable units: they are copied without looking for a terminator, so a zero among
// them is copied like the rest.
template <typename C>
C *dupN(const C *s, int n)
{
    // The limit keeps (n + 1) * sizeof(C) within int, the extra unit being the terminator.
    if (!s || n < 0 || n > INT_MAX / int(sizeof(C)) - 1)
        return nullptr;
    auto *out = static_cast<C *>(qz_malloc((n + 1) * int(sizeof(C))));
    if (!out)
        return nullptr;
    std::memcpy(out, s, size_t(n) * sizeof(C));
    out[n] = 0;
    return out;
}

template <typename C>
int transChars(C *s, const C *from, const C *to)
{
    if (!s || !from || !to)
        return 0;
    int replaced = 0;
    for (; *s; ++s) {
        for (int i = 0; from[i]; ++i) {
            if (*s == from[i]) {
                *s = to[i];
                ++replaced;
                // Stopping at the first match keeps a new unit from being looked up again: with
                // from "ab" and to "bc", an "a" becomes "b" and does not go on to "c".
                break;
            }
        }
    }
    return replaced;
}

// With size 4, "hello" is stored as "hel" and 3 is returned. A null s still leaves an empty string
// in the buffer, so a caller with a positive size gets terminated text.
template <typename C>
int bufSet(C *buffer, int size, const C *s)
{
    if (!buffer || size <= 0)
        return 0;
    int n = 0;
    if (s) {
        while (n < size - 1 && s[n]) {
            buffer[n] = s[n];
            ++n;
        }
    }
    buffer[n] = 0;
    return n;
}

// The next buffer size after size: doubling up to 4096, then 1024 more each time.
int grow(int size)
{
    return size < 4096 ? size * 2 : size + 1024;
}

// Largest formatting buffer tried; a result beyond it is reported as a failure.
constexpr int kMaxFormatUnits = 64 * 1024 * 1024;

int narrowFormat(char *buffer, int size, const char *format, va_list args)
{
    return std::vsnprintf(buffer, size_t(size), format, args);
}

int wideFormat(qz_wchar *buffer, int size, const qz_wchar *format, va_list args)
{
    return qz_vswprintf(buffer, size, format, args);
}

// exactLengthKnown tells how to read the formatter's result. When true, a result too big for the
// buffer is the length needed and a negative one is final. When false, both only mean that a
// bigger buffer is tried, up to kMaxFormatUnits. A heap result is returned as it is, so its block
// can be larger than the text.
template <typename C, typename Fn>
C *fmtV(const C *format, va_list args, Fn formatter, bool exactLengthKnown)
{
    if (!format)
        return nullptr;
    C stackBuffer[256];
    va_list copy;
    // A formatter uses up the argument list it is given, so each attempt works on a fresh copy of
    // args.
    va_copy(copy, args);
    int result = formatter(stackBuffer, 256, format, copy);
    va_end(copy);
    // The terminator needs a unit too: a text of 255 units fits the buffer, one of 256 does not.
    if (result >= 0 && result < 256)
        return dupN(stackBuffer, result);
    if (result < 0 && exactLengthKnown)
        return nullptr;   // the C formatter reports a real error: retrying cannot help

    int size = 256;
    C *heap = nullptr;
    for (;;) {
        // Growing comes first, so the smallest heap size is 512. For a known length of 3000 the
        // sizes 512, 1024 and 2048 are passed over and 4096 is the first one allocated.
        size = grow(size);
        // The C formatter told us the length: skip the sizes that cannot hold it.
        if (exactLengthKnown && size <= result)
            continue;
        if (size > kMaxFormatUnits) {
            qz_free(heap);
            return nullptr;
        }
        qz_free(heap);
        heap = static_cast<C *>(qz_malloc(size * int(sizeof(C))));
        if (!heap)
            return nullptr;
        std::memset(heap, 0, size_t(size) * sizeof(C));
        va_copy(copy, args);
        result = formatter(heap, size, format, copy);
        va_end(copy);
        if (result >= 0 && result < size)
            return heap;
        if (result < 0 && exactLengthKnown) {
            qz_free(heap);
            return nullptr;
        }
    }
}

bool isDigit(qz_wchar c)
{
    return qz_isdigit(int(c)) != 0;
}

// Zero is never a space, so skipSpaces stops at the terminator.
bool isSpace(qz_wchar c)
{
    return c != 0 && qz_isspace(int(c)) != 0;
}

void skipSpaces(const qz_wchar *&p)
{
    while (isSpace(*p))
        ++p;
}

// Anything that is not a hexadecimal digit gives -1, the terminator included, which is how
// HexToMem notices a string that is too short.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Units are unsigned and at most 16 bits wide, so their difference fits an int. A string that ends
// first compares as smaller: "ab" against "abc" gives 0 - 99 = -99.
template <typename C>
int compareFolded(const C *a, const C *b, long long n, bool ignoreCase)
{
    for (long long i = 0; i < n; ++i) {
        const unsigned x = ignoreCase ? fold(a[i]) : unsigned(std::make_unsigned_t<C>(a[i]));
        const unsigned y = ignoreCase ? fold(b[i]) : unsigned(std::make_unsigned_t<C>(b[i]));
        if (x != y)
            return int(x) - int(y);
        if (x == 0)
            return 0;
    }
    return 0;
}

} // namespace

namespace Str {

bool Eq(const char *a, const char *b) { return eq(a, b, false, LLONG_MAX); }
bool Eq(const qz_wchar *a, const qz_wchar *b) { return eq(a, b, false, LLONG_MAX); }
bool EqI(const char *a, const char *b) { return eq(a, b, true, LLONG_MAX); }
bool EqI(const qz_wchar *a, const qz_wchar *b) { return eq(a, b, true, LLONG_MAX); }
bool EqN(const char *a, const char *b, int n) { return n <= 0 || eq(a, b, false, n); }
bool EqN(const qz_wchar *a, const qz_wchar *b, int n) { return n <= 0 || eq(a, b, false, n); }

bool StartsWithI(const char *s, const char *prefix) { return startsWithI(s, prefix); }
bool StartsWithI(const qz_wchar *s, const qz_wchar *prefix) { return startsWithI(s, prefix); }
bool EndsWith(const char *s, const char *suffix) { return endsWith(s, suffix, false); }
bool EndsWith(const qz_wchar *s, const qz_wchar *suffix) { return endsWith(s, suffix, false); }
bool EndsWithI(const char *s, const char *suffix) { return endsWith(s, suffix, true); }
bool EndsWithI(const qz_wchar *s, const qz_wchar *suffix) { return endsWith(s, suffix, true); }

char *Join(const char *a, const char *b, const char *c)
{
    // %s needs a real string, so a null part is replaced by an empty one before formatting.
    return Format("%s%s%s", a ? a : "", b ? b : "", c ? c : "");
}

qz_wchar *Join(const qz_wchar *a, const qz_wchar *b, const qz_wchar *c)
{
    return Format(u"%s%s%s", a ? a : u"", b ? b : u"", c ? c : u"");
}

char *Format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *out = FmtV(format, args);
    va_end(args);
    return out;
}

qz_wchar *Format(const qz_wchar *format, ...)
{
    va_list args;
    va_start(args, format);
    qz_wchar *out = FmtV(format, args);
    va_end(args);
    return out;
}

char *FmtV(const char *format, va_list args)
{
    // vsnprintf returns the full length even when the buffer is too small, so true is passed for
    // exactLengthKnown.
    return fmtV(format, args, narrowFormat, true);
}

qz_wchar *FmtV(const qz_wchar *format, va_list args)
{
    return fmtV(format, args, wideFormat, false);
}

char *DupN(const char *s, int n) { return dupN(s, n); }
qz_wchar *DupN(const qz_wchar *s, int n) { return dupN(s, n); }

void ToLower(char *s)
{
    if (!s)
        return;
    for (; *s; ++s)
        *s = char(qz_tolower(static_cast<unsigned char>(*s)));
}

char *ToMultiByte(const qz_wchar *s, int codePage)
{
    if (!s || (codePage != 0 && codePage != 1))
        return nullptr;
    const int units = length(s);
    // A UTF-16 unit takes at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two units)
    // and 2 in GBK. Ten units therefore get 31 or 21 bytes, terminator included.
    const int perUnit = codePage == 1 ? 3 : 2;
    if (units > (INT_MAX - 1) / perUnit)
        return nullptr;
    const int capacity = units * perUnit + 1;
    auto *out = static_cast<char *>(qz_malloc(capacity));
    if (!out)
        return nullptr;
    if (codePage == 1) {
        const UTF16 *source = s;
        UTF8 *target = reinterpret_cast<UTF8 *>(out);
        // The converter moves target past what it has written, also when it stops at an invalid
        // sequence, so the terminator lands right after the converted part. The limit keeps the
        // last byte free for it.
        ConvertUTF16toUTF8(&source, s + units, &target,
                           reinterpret_cast<UTF8 *>(out) + capacity - 1, strictConversion);
        *target = 0;
    } else {
        int written = qz_WideCharToMultiByte(out, capacity - 1, s, units);
        if (written < 0)
            written = 0;
        out[written] = 0;
    }
    return out;
}

char *ToMultiByte(const char *s, int fromCodePage, int toCodePage)
{
    if (!s)
        return nullptr;
    // Equal code pages are handled before any conversion, so the copy keeps invalid sequences and
    // is made even for a code page the converters would refuse.
    if (fromCodePage == toCodePage)
        return qz_strdup(s);
    qz_wchar *wide = ToWideChar(s, fromCodePage);
    if (!wide)
        return nullptr;
    char *out = ToMultiByte(wide, toCodePage);
    qz_free(wide);
    return out;
}

qz_wchar *ToWideChar(const char *s, int codePage)
{
    if (!s || (codePage != 0 && codePage != 1))
        return nullptr;
    const int bytes = int(std::strlen(s));
    if (bytes > INT_MAX / 2 - 2)
        return nullptr;
    // UTF-8 never gives more units than it has bytes (four bytes make at most two units). The
    // converters may fill bytes + 1 units, which leaves the last one for the terminator.
    auto *out = static_cast<qz_wchar *>(qz_malloc((bytes + 2) * 2));
    if (!out)
        return nullptr;
    int units = 0;
    if (codePage == 1) {
        const UTF8 *source = reinterpret_cast<const UTF8 *>(s);
        UTF16 *target = out;
        ConvertUTF8toUTF16(&source, source + bytes, &target, out + bytes + 1, strictConversion);
        units = int(target - out);
    } else {
        // The code page converter marks bytes it cannot decode with U+FFFD and keeps trying the
        // same bytes; the text ends at the first such mark (GBK has no U+FFFD of its own).
        units = qz_MultiByteToWideChar(out, bytes + 1, s, bytes);
        if (units < 0)
            units = 0;
        for (int i = 0; i < units; ++i) {
            if (out[i] == 0xFFFD || out[i] == 0) {
                units = i;
                break;
            }
        }
    }
    out[units] = 0;
    return out;
}

int TransChars(char *s, const char *from, const char *to) { return transChars(s, from, to); }
int TransChars(qz_wchar *s, const qz_wchar *from, const qz_wchar *to)
{
    return transChars(s, from, to);
}

int BufSet(char *buffer, int size, const char *s) { return bufSet(buffer, size, s); }
int BufSet(qz_wchar *buffer, int size, const qz_wchar *s) { return bufSet(buffer, size, s); }

// The high half of each byte comes first: 0xA7 becomes "a7". Null bytes are accepted only with n =
// 0, which gives an empty string.
char *MemToHex(const unsigned char *bytes, int n)
{
    if (n < 0 || n > (INT_MAX - 1) / 2 || (!bytes && n > 0))
        return nullptr;
    auto *out = static_cast<char *>(qz_malloc(2 * n + 1));
    if (!out)
        return nullptr;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < n; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    out[2 * n] = 0;
    return out;
}

bool HexToMem(const char *hex, unsigned char *out, int n)
{
    if (!hex || (!out && n > 0))
        return false;
    for (int i = 0; i < n; ++i) {
        const int hi = hexDigit(hex[0]);
        // The second digit is read only after a valid first one, so a string that ends early is
        // not read past its terminator.
        const int lo = hi >= 0 ? hexDigit(hex[1]) : -1;
        if (lo < 0)
            return false;
        // For the pair "4f" this is 4 * 16 + 15 = 79.
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
        hex += 2;
    }
    return *hex == 0;
}

// Walks both strings side by side, taking a digit run or a blank run as one step and anything else
// unit by unit. Letters and digits sort after other characters. For "a10" and "A9" the letters
// match after folding, then the runs have 2 and 1 digits, so the result is 1.
int CmpNatural(const qz_wchar *a, const qz_wchar *b)
{
    // Null sorts before any string, and two nulls are equal.
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    const qz_wchar *pa = a;
    const qz_wchar *pb = b;
    skipSpaces(pa);
    skipSpaces(pb);
    for (;;) {
        // Once one string has ended, blanks left in the other do not count: "a" and "a " finish
        // together and the plain comparison of the whole strings decides.
        if (!*pa || !*pb) {
            skipSpaces(pa);
            skipSpaces(pb);
        } else if (isSpace(*pa) && isSpace(*pb)) {
            skipSpaces(pa);
            skipSpaces(pb);
            continue;
        }
        // When only one string has ended, the tests further down find a difference and return, so
        // the step at the bottom never moves past a terminator.
        if (!*pa && !*pb)
            return qz_wcscmp(a, b);
        if (isDigit(*pa) && isDigit(*pb)) {
            // With the leading zeros gone, the longer run is the larger number, and runs of equal
            // length are decided by their first differing digit. No run is turned into an integer,
            // so long ones cannot overflow.
            while (*pa == u'0')
                ++pa;
            while (*pb == u'0')
                ++pb;
            int na = 0;
            int nb = 0;
            while (isDigit(pa[na]))
                ++na;
            while (isDigit(pb[nb]))
                ++nb;
            if (na != nb)
                return na > nb ? 1 : -1;
            for (int i = 0; i < na; ++i) {
                if (pa[i] != pb[i])
                    return pa[i] > pb[i] ? 1 : -1;
            }
            pa += na;
            pb += nb;
            continue;
        }
        const bool alnumA = qz_isalnum(int(*pa)) != 0;
        const bool alnumB = qz_isalnum(int(*pb)) != 0;
        if (alnumA && alnumB) {
            const int x = qz_tolower(int(*pa));
            const int y = qz_tolower(int(*pb));
            if (x != y)
                return x > y ? 1 : -1;
        } else if (alnumA != alnumB) {
            return alnumA ? 1 : -1;
        } else if (*pa != *pb) {
            return *pa > *pb ? 1 : -1;
        }
        ++pa;
        ++pb;
    }
}

void DbgOut(const qz_wchar *format, ...)
{
    va_list args;
    va_start(args, format);
    // The text is still formatted before it is dropped, so the arguments must match the format.
    qz_free(FmtV(format, args));
    va_end(args);
}

const qz_wchar *Parse(const qz_wchar *s, const qz_wchar *format, ...)
{
    if (!s || !format)
        return nullptr;
    char *text = ToMultiByte(s, 1);
    char *fmt = ToMultiByte(format, 1);
    int assigned = 0;
    if (text && fmt) {
        va_list args;
        va_start(args, format);
        assigned = qz_vsscanf(text, fmt, args);
        va_end(args);
    }
    qz_free(text);
    qz_free(fmt);
    // One assigned field is enough: "12 x" scanned with "%d %d" assigns one and succeeds. The
    // result is the start of s, not the place where scanning stopped.
    return assigned > 0 ? s : nullptr;
}

} // namespace Str

extern "C" {

// Two null pointers are equal through the pointer test; otherwise, with n above 0, both must point
// to strings.
int qz_strnicmp(const char *a, const char *b, int n)
{
    if (n <= 0 || a == b)
        return 0;
    return compareFolded(a, b, n, true);
}

int qz_wcsnicmp(const qz_wchar *a, const qz_wchar *b, int n)
{
    if (n <= 0 || a == b)
        return 0;
    return compareFolded(a, b, n, true);
}

int qz_wcsicmp(const qz_wchar *a, const qz_wchar *b)
{
    if (a == b)
        return 0;
    return compareFolded(a, b, LLONG_MAX, true);
}

int qz_wcsncmp(const qz_wchar *a, const qz_wchar *b, int n)
{
    if (n <= 0 || a == b)
        return 0;
    return compareFolded(a, b, n, false);
}

} // extern "C"
