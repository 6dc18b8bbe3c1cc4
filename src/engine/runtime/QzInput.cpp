// SPDX-License-Identifier: AGPL-3.0-or-later
#include <engine/runtime/QzFormat.h>

#include <engine/runtime/QzString.h>

#include <algorithm>
#include <climits>
#include <cstring>

// The runtime's scanf-style engine over a byte string.

namespace {

// Scans a byte string under a scanf-style format and stores the results through the caller's
// pointers. `_input` walks the format: white space skips input, ordinary characters must match,
// and each conversion builds a fresh Field over the one shared Source, so a width applies to that
// conversion alone. The scanners read one character too many to find where a field ends and put it
// back, so the next format item starts there. The position lives in the caller's `_myiobuf`, while
// the end-of-input mark and the match state decide when scanning stops and what is returned.
class Source
{
public:
    explicit Source(_myiobuf *buf) : m_buf(buf) {}

    int get()
    {
        // At the end the count drops below zero but the pointer stays put, so consumed() remains
        // right after a failed read.
        if (--m_buf->_cnt >= 0)
            return static_cast<unsigned char>(*m_buf->_ptr++);
        // The mark is never cleared. It means a read was attempted past the end, not merely that
        // the last byte was taken.
        m_eof = true;
        return -1;
    }
    void unget(int c)
    {
        if (c == -1)
            return;
        // Steps back only when the previous byte really is c, so the pointer cannot move before
        // the buffer's start.
        if (m_buf->_ptr > m_buf->_base && static_cast<unsigned char>(m_buf->_ptr[-1]) == c) {
            --m_buf->_ptr;
            ++m_buf->_cnt;
        }
    }
    int64_t consumed() const { return m_buf->_ptr - m_buf->_base; }
    bool eof() const { return m_eof; }

private:
    _myiobuf *m_buf;
    bool m_eof = false;
};

// Reads the characters of one field, counting them against the width (0: no width).
class Field
{
public:
    Field(Source &src, int width) : m_src(src), m_width(width) {}
    int get()
    {
        // Returns -2 rather than -1 and leaves the source untouched, so using up the width does
        // not mark the end of input: after %2d on "12", eof() is still false.
        if (m_width > 0 && m_count >= m_width)
            return -2;   // the width is used up: no read
        const int c = m_src.get();
        if (c >= 0)
            ++m_count;
        return c;
    }
    void unget(int c)
    {
        // Both negative results are ignored here, so scanners can hand back whatever they read
        // last without checking it.
        if (c >= 0) {
            m_src.unget(c);
            --m_count;
        }
    }

private:
    Source &m_src;
    int m_width;
    int m_count = 0;
};

// Reads up to the first character that is not white space and puts that one back. Input holding
// nothing else sets the end mark.
void skipSpace(Source &src)
{
    int c;
    do {
        c = src.get();
    } while (c >= 0 && qz_isspace(c));
    src.unget(c);
}

// Gives -1 for the negative end codes and for digits too large for the radix, which ends the digit
// loop: '8' in radix 8 yields -1.
int digitValue(int c, int radix)
{
    int v;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    else
        return -1;
    return v < radix ? v : -1;
}

// Integer field: false when no digit was read.
bool scanInteger(Field &field, char conv, uint64_t &value)
{
    value = 0;
    bool negative = false;
    int c = field.get();
    // The sign is taken for unsigned conversions too and counts against the width. It is not put
    // back if no digit follows.
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = field.get();
    }
    int radix = conv == 'o' ? 8 : (conv == 'x' || conv == 'p') ? 16 : 10;
    bool anyDigit = false;
    // With %i, "0x1F" switches to radix 16 and gives 1 * 16 + 15 = 31, while "017" switches to
    // radix 8 and gives 15. With %x, "12" and "0x12" both give 18. A bare "0x" still succeeds with
    // 0, since the zero already counted.
    if ((conv == 'x' || conv == 'p' || conv == 'i') && c == '0') {
        anyDigit = true;   // the leading zero is a digit of its own
        c = field.get();
        if (c == 'x' || c == 'X') {
            radix = 16;
            c = field.get();
        } else if (conv == 'i') {
            radix = 8;
        }
    }
    int d;
    while ((d = digitValue(c, radix)) >= 0) {
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
        anyDigit = true;
        c = field.get();
    }
    field.unget(c);
    // Negates modulo 2^64, so "-5" becomes 2^64 - 5 and narrowing it to 32 bits in storeInteger
    // gives -5 again.
    if (negative)
        value = 0 - value;
    return anyDigit;
}

// Floating field, read as the runtime has always read it: integer part as a wrapping 32-bit
// integer, fraction by decimal place values, exponent consumed but not applied.
bool scanFloat(Field &field, double &out)
{
    char text[352];
    int n = 0;
    // Leaves room in text for the terminator. When the limit is reached the loops stop and the
    // remaining characters stay in the input.
    constexpr int kMax = 349;
    bool anyDigit = false;
    auto keep = [&](int ch) {
        if (n < kMax)
            text[n++] = static_cast<char>(ch);
    };
    int c = field.get();
    if (c == '+' || c == '-') {
        // Only a minus is kept. The second pass needs no mark for plus.
        if (c == '-')
            keep(c);
        c = field.get();
    }
    while (c >= '0' && c <= '9' && n < kMax) {
        keep(c);
        anyDigit = true;
        c = field.get();
    }
    if (c == '.' && n < kMax) {
        keep(c);
        c = field.get();
        while (c >= '0' && c <= '9' && n < kMax) {
            keep(c);
            anyDigit = true;
            c = field.get();
        }
    }
    // The exponent is read so that its characters do not spill into the next format item. The
    // second pass stops at the 'e', so "1e5" gives 1.
    if (anyDigit && (c == 'e' || c == 'E') && n < kMax) {
        keep(c);
        c = field.get();
        if (c == '+' || c == '-') {
            keep(c);
            c = field.get();
        }
        while (c >= '0' && c <= '9' && n < kMax) {
            keep(c);
            c = field.get();
        }
    }
    field.unget(c);
    text[n] = '\0';
    if (!anyDigit)
        return false;

    const char *p = text;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    if (*p < '0' || *p > '9') {
        out = 0;   // a text such as ".5" reads as 0
        return true;
    }
    uint32_t whole = 0;
    while (*p >= '0' && *p <= '9')
        whole = whole * 10u + static_cast<uint32_t>(*p++ - '0');
    // The cast makes large integer parts wrap: "3000000000" becomes -1294967296.
    double value = static_cast<int32_t>(whole);
    // A point without a digit after it adds nothing, so "5." gives 5. For "12.75" the loop adds 7
    // * 0.1 and then 5 * 0.01 to 12.
    if (*p == '.' && p[1] >= '0' && p[1] <= '9') {
        ++p;
        double place = 0.1;
        while (*p >= '0' && *p <= '9') {
            value += (*p++ - '0') * place;
            place *= 0.1;
        }
    }
    out = negative ? -value : value;
    return true;
}

// The counter starts at 1, each 'h' lowers it and each 'l' raises it. So %hd arrives with 0 and
// writes two bytes, while %ld arrives with 2 and writes eight; the caller's target must have that
// size.
void storeInteger(void *target, int sizeCounter, bool i64, uint64_t value)
{
    if (i64)
        *static_cast<int32_t *>(target) = static_cast<int32_t>(value);
    else if (sizeCounter == 1)
        *static_cast<int32_t *>(target) = static_cast<int32_t>(value);
    else if (sizeCounter == 0)
        *static_cast<int16_t *>(target) = static_cast<int16_t>(value);
    else if (sizeCounter < 0)
        *static_cast<int8_t *>(target) = static_cast<int8_t>(value);   // "hh": a char target
    else
        *static_cast<int64_t *>(target) = static_cast<int64_t>(value);
}

// Only these three end a %s word; a carriage return, for example, is stored as part of the word.
bool isWordEnd(int c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

} // namespace

extern "C" int _input(_myiobuf *sourceBuf, const unsigned char *format, va_list args)
{
    Source src(sourceBuf);
    int assigned = 0;
    bool matched = false;
    const unsigned char *f = format;

    while (*f) {
        // A run of white space in the format matches any amount in the input, including none.
        if (qz_isspace(*f)) {
            while (qz_isspace(*f))
                ++f;
            skipSpace(src);
        } else if (*f != '%' || f[1] == '%') {
            const unsigned char expect = *f;
            f += (*f == '%') ? 2 : 1;
            const int c = src.get();
            if (c != expect) {
                src.unget(c);
                break;
            }
            matched = true;
        } else {
            ++f;
            bool suppress = false;
            int width = 0;
            int sizeCounter = 1;
            bool i64 = false;
            bool wide = false;
            if (*f == '*') {
                suppress = true;
                ++f;
            }
            while (*f >= '0' && *f <= '9') {
                // Saturates at INT_MAX instead of overflowing on a long run of digits.
                width = width > (INT_MAX - 9) / 10 ? INT_MAX : width * 10 + (*f - '0');
                ++f;
            }
            for (;;) {
                if (*f == 'h') {
                    --sizeCounter;
                } else if (*f == 'l') {
                    ++sizeCounter;
                } else if (*f == 'L') {
                    sizeCounter += 2;
                } else if (*f == 'I' && f[1] == '6' && f[2] == '4') {
                    i64 = true;
                    // Stops on the '4'; the shared increment below steps over it.
                    f += 2;
                } else if (*f == 'F' || *f == 'N') {
                } else if (*f == 'w' && (f[1] == 'c' || f[1] == 's' || f[1] == 'C'
                                         || f[1] == 'S')) {
                    wide = true;
                } else {
                    break;
                }
                ++f;
            }
            if (!*f)
                break;
            int conv = *f++;
            // Capital conversion letters act like the small ones, so %X scans as %x.
            if (conv >= 'A' && conv <= 'Z')
                conv += 'a' - 'A';
            // These three must see white space: %c and %[ may store it, and %n reports the
            // position before it.
            if (conv != 'c' && conv != '[' && conv != 'n')
                skipSpace(src);
            void *target = nullptr;
            bool ok = true;
            switch (conv) {
            case 'n':
                // %n reads no input and adds nothing to the returned count.
                if (!suppress)
                    storeInteger(va_arg(args, void *), sizeCounter, i64,
                                 static_cast<uint64_t>(src.consumed()));
                break;
            case 'd': case 'u': case 'o': case 'x': case 'i': case 'p': {
                if (!suppress)
                    target = va_arg(args, void *);
                Field field(src, width);
                uint64_t value;
                ok = scanInteger(field, static_cast<char>(conv), value);
                // On failure the target keeps its old value, though its argument has already been
                // taken from the list.
                if (ok && target) {
                    if (conv == 'p')
                        *static_cast<uint64_t *>(target) = value;
                    else
                        storeInteger(target, sizeCounter, i64, value);
                    ++assigned;
                }
                break;
            }
            case 'e': case 'f': case 'g': {
                if (!suppress)
                    target = va_arg(args, void *);
                Field field(src, width);
                double value;
                ok = scanFloat(field, value);
                if (ok && target) {
                    *static_cast<double *>(target) = value;
                    ++assigned;
                }
                break;
            }
            case 'c':
            case 's': {
                if (!suppress)
                    target = va_arg(args, void *);
                // A width of 0 means unlimited to Field, so a plain %c needs an explicit 1. With
                // %5c, input shorter than five characters still succeeds.
                const int limit = conv == 'c' ? (width > 0 ? width : 1) : width;
                Field field(src, limit);
                int n = 0;
                for (;;) {
                    const int c = field.get();
                    if (c < 0)
                        break;
                    if (conv == 's' && isWordEnd(c)) {
                        field.unget(c);
                        break;
                    }
                    // A suppressed conversion only counts characters. Wide targets get each byte
                    // sign-extended, so 0xE9 is stored as 0xFFE9.
                    if (target) {
                        if (wide)
                            static_cast<qz_wchar *>(target)[n] = static_cast<qz_wchar>(
                                static_cast<int16_t>(static_cast<int8_t>(c)));
                        else
                            static_cast<char *>(target)[n] = static_cast<char>(c);
                    }
                    ++n;
                }
                ok = n > 0;
                if (ok && target) {
                    // %s adds a terminator, so its target needs one element more than the
                    // characters read; %c adds none.
                    if (conv == 's') {
                        if (wide)
                            static_cast<qz_wchar *>(target)[n] = 0;
                        else
                            static_cast<char *>(target)[n] = '\0';
                    }
                    ++assigned;
                }
                break;
            }
            case '[': {
                bool member[256] = {};
                bool negate = false;
                if (*f == '^') {
                    negate = true;
                    ++f;
                }
                // A ']' directly after the opening or the '^' is a member, not the end of the set.
                if (*f == ']') {
                    member[']'] = true;
                    ++f;
                }
                while (*f && *f != ']') {
                    const unsigned char a = *f++;
                    // A '-' forms a range only between two characters; first or last in the set it
                    // stands for itself. The ends may come in either order, so "z-a" equals "a-z".
                    if (*f == '-' && f[1] && f[1] != ']') {
                        const unsigned char b = f[1];
                        f += 2;
                        // The counter is wider than a byte, so a range ending at 255 still
                        // terminates.
                        for (unsigned v = std::min(a, b); v <= std::max(a, b); ++v)
                            member[v] = true;
                    } else {
                        member[a] = true;
                    }
                }
                if (*f == ']')
                    ++f;
                if (!suppress)
                    target = va_arg(args, void *);
                Field field(src, width);
                int n = 0;
                for (;;) {
                    const int c = field.get();
                    if (c < 0)
                        break;
                    // Stops at a non-member for a plain set and at a member for a negated one.
                    if (member[c] == negate) {
                        field.unget(c);
                        break;
                    }
                    if (target)
                        static_cast<char *>(target)[n] = static_cast<char>(c);
                    ++n;
                }
                ok = n > 0;
                if (ok && target) {
                    static_cast<char *>(target)[n] = '\0';
                    ++assigned;
                }
                break;
            }
            default:
                ok = false;   // no such conversion: the scan ends
                break;
            }
            // Leaves the format loop; fields stored earlier stay counted.
            if (!ok)
                break;
            if (conv != 'n')
                matched = true;
        }
        // At the end of the input only a directly following %n is still served.
        if (src.eof() && !(f[0] == '%' && f[1] == 'n'))
            break;
    }
    // An empty input with %d gives -1, but "abc" gives 0 because the end was never reached. A
    // suppressed match such as %*d on "5" also gives 0.
    if (src.eof() && assigned == 0 && !matched)
        return -1;
    return assigned;
}

extern "C" int qz_vsscanf(const char *string, const char *format, va_list args)
{
    if (!string || !format)
        return 0;
    // The cast only satisfies the struct's type, as the engine never writes to the source. The
    // count leaves out the terminator, so the end of the string is the end of input.
    _myiobuf source{const_cast<char *>(string), static_cast<int>(std::strlen(string)),
                    const_cast<char *>(string), QZ_SINK_READ_STRING};
    return _input(&source, reinterpret_cast<const unsigned char *>(format), args);
}

extern "C" int qz_sscanf(const char *string, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = qz_vsscanf(string, format, args);
    va_end(args);
    return result;
}
