// SPDX-License-Identifier: AGPL-3.0-or-later
#include <engine/runtime/QzFormat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

// The narrow and wide printf-style engines. One template serves both: the narrow engine puts
// bytes, the wide engine UTF-16 units as two little-endian bytes. A conversion's text is built
// in a growable string capped near the sink's remaining room, so no precision or width can
// overrun anything; a text longer than the room still fails the put as it must.

namespace {

enum CharClass { C_OTHER, C_PERCENT, C_DOT, C_STAR, C_ZERO, C_DIGIT, C_FLAG, C_SIZE, C_TYPE };
enum State { S_NORMAL, S_PERCENT, S_FLAG, S_WIDTH, S_DOT, S_PRECIS, S_SIZE, S_TYPE };

// Next state by class (row) and current state (column).
constexpr State kNext[9][8] = {
    /* other   */ {S_NORMAL, S_NORMAL, S_NORMAL, S_NORMAL, S_NORMAL, S_NORMAL, S_NORMAL, S_NORMAL},
    /* percent */ {S_PERCENT, S_NORMAL, S_NORMAL, S_NORMAL, S_NORMAL, S_NORMAL, S_NORMAL,
                   S_PERCENT},
    /* dot     */ {S_NORMAL, S_DOT, S_DOT, S_DOT, S_NORMAL, S_NORMAL, S_NORMAL, S_NORMAL},
    /* star    */ {S_NORMAL, S_WIDTH, S_WIDTH, S_NORMAL, S_PRECIS, S_NORMAL, S_NORMAL, S_NORMAL},
    /* zero    */ {S_NORMAL, S_FLAG, S_FLAG, S_WIDTH, S_PRECIS, S_PRECIS, S_NORMAL, S_NORMAL},
    /* digit   */ {S_NORMAL, S_WIDTH, S_WIDTH, S_WIDTH, S_PRECIS, S_PRECIS, S_NORMAL, S_NORMAL},
    /* flag    */ {S_NORMAL, S_FLAG, S_FLAG, S_NORMAL, S_NORMAL, S_NORMAL, S_NORMAL, S_NORMAL},
    /* size    */ {S_NORMAL, S_SIZE, S_SIZE, S_SIZE, S_SIZE, S_SIZE, S_SIZE, S_NORMAL},
    /* type    */ {S_NORMAL, S_TYPE, S_TYPE, S_TYPE, S_TYPE, S_TYPE, S_TYPE, S_NORMAL},
};

CharClass classify(unsigned c)
{
    if (c < ' ' || c > 'x')
        return C_OTHER;
    switch (c) {
    case '%':
        return C_PERCENT;
    case '.':
        return C_DOT;
    case '*':
        return C_STAR;
    case '0':
        return C_ZERO;
    case ' ': case '#': case '+': case '-':
        return C_FLAG;
    case 'F': case 'I': case 'L': case 'N': case 'h': case 'l': case 'w':
        return C_SIZE;
    case 'B': case 'C': case 'E': case 'G': case 'S': case 'X': case 'Z': case 'c': case 'd':
    case 'e': case 'f': case 'g': case 'i': case 'n': case 'o': case 'p': case 's': case 'u':
    case 'x':
        return C_TYPE;
    default:
        return c >= '1' && c <= '9' ? C_DIGIT : C_OTHER;
    }
}

enum Flags : unsigned {
    F_SIGN = 0x1, F_SPACE = 0x2, F_LEFT = 0x4, F_ZERO = 0x8, F_ALT = 0x10, F_LONG = 0x20,
    F_SHORT = 0x40, F_WIDE = 0x80, F_I64 = 0x100, F_SIGNED = 0x200, F_NEGATIVE = 0x400,
};

// One byte into the sink; -1 when the room was used up.
int putByte(int byte, _myiobuf *sink)
{
    if (--sink->_cnt >= 0) {
        *sink->_ptr++ = static_cast<char>(byte);
        return byte & 0xFF;
    }
    return -1;
}

template<typename Ch>
bool putChar(char16_t c, _myiobuf *sink)
{
    if constexpr (sizeof(Ch) == 1) {
        return putByte(c & 0xFF, sink) != -1;
    } else {
        const bool low = putByte(c & 0xFF, sink) != -1;
        return putByte(c >> 8, sink) != -1 && low;
    }
}

// A conversion's text, kept only up to a cap; 'length' counts every character produced so
// padding is computed as for the whole text.
struct Text
{
    std::u16string chars;
    size_t cap = 0;
    int64_t length = 0;
    void push(char16_t c)
    {
        if (chars.size() < cap)
            chars.push_back(c);
        ++length;
    }
    void pushAscii(const char *s)
    {
        while (*s)
            push(static_cast<unsigned char>(*s++));
    }
};

char16_t signedByteUnit(unsigned char b)
{
    return static_cast<char16_t>(static_cast<int16_t>(static_cast<int8_t>(b)));
}

void integerText(Text &text, uint64_t value, unsigned radix, bool upper, int precision)
{
    char digits[24];
    int n = 0;
    while (value != 0) {
        const unsigned d = static_cast<unsigned>(value % radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
        value /= radix;
    }
    for (int64_t z = precision - n; z > 0; --z) {
        if (text.chars.size() >= text.cap) {
            text.length += z;   // the rest cannot fit anyway
            break;
        }
        text.push('0');
    }
    while (n > 0)
        text.push(static_cast<char16_t>(digits[--n]));
}

// Fixed-point text of a floating value: truncated digits, no exponent form. The digits are
// those of the shortest decimal text that reads back as the same double, so a value prints as
// it was written (1.25 gives 1.25, 3.14159 gives 3.141590) and digits past it are truncated,
// never rounded; repeated multiplication by 0.1 would drift (1.25 would print as 1.24).
void floatText(Text &text, double value, int precision, char type, unsigned &flags)
{
    if (precision < 0)
        precision = 6;
    else if (precision == 0 && (type == 'g' || type == 'G'))
        precision = 1;
    if (std::isnan(value)) {
        text.pushAscii("nan");
        return;
    }
    if (value < 0)
        flags |= F_NEGATIVE;   // a negative zero is not below 0: it prints without a sign
    value = std::fabs(value);
    if (std::isinf(value)) {
        text.pushAscii("inf");
        return;
    }
    char digits[400];   // the longest shortest-form fixed text of a double is under 340
    const auto res = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    std::string whole(digits, res.ptr);
    std::string fraction;
    if (const size_t dot = whole.find('.'); dot != std::string::npos) {
        fraction = whole.substr(dot + 1);
        whole.resize(dot);
    }
    if (precision == 0 && !fraction.empty() && fraction[0] >= '5') {
        // Only without fraction digits is the whole part rounded.
        int k = static_cast<int>(whole.size()) - 1;
        for (; k >= 0 && whole[static_cast<size_t>(k)] == '9'; --k)
            whole[static_cast<size_t>(k)] = '0';
        if (k < 0)
            whole.insert(whole.begin(), '1');
        else
            ++whole[static_cast<size_t>(k)];
    }
    const size_t start = whole.find_first_not_of('0');
    if (start == std::string::npos)
        text.push('0');
    else
        for (size_t k = start; k < whole.size(); ++k)
            text.push(static_cast<char16_t>(whole[k]));
    if (precision != 0) {
        text.push('.');
        for (int k = 0; k < precision; ++k) {
            if (text.chars.size() >= text.cap) {
                text.length += precision - k;
                break;
            }
            const size_t i = static_cast<size_t>(k);
            text.push(static_cast<char16_t>(i < fraction.size() ? fraction[i] : '0'));
        }
    }
}

template<typename Ch>
int outputImpl(_myiobuf *sink, const Ch *format, va_list args)
{
    const bool wideEngine = sizeof(Ch) == 2;
    const int unitBytes = wideEngine ? 2 : 1;
    int count = 0;
    State state = S_NORMAL;
    unsigned flags = 0;
    int64_t width = 0;
    int64_t precision = -1;
    bool failed = false;

    auto put = [&](char16_t c) {
        if (!putChar<Ch>(c, sink)) {
            failed = true;
            return false;
        }
        ++count;
        return true;
    };

    for (const Ch *p = format; *p && !failed; ++p) {
        const unsigned c = static_cast<std::make_unsigned_t<Ch>>(*p);
        state = kNext[classify(c)][state];
        switch (state) {
        case S_NORMAL:
            put(static_cast<char16_t>(c));
            break;
        case S_PERCENT:
            flags = 0;
            width = 0;
            precision = -1;
            break;
        case S_FLAG:
            switch (c) {
            case '+': flags |= F_SIGN; break;
            case ' ': flags |= F_SPACE; break;
            case '-': flags |= F_LEFT; break;
            case '0': flags |= F_ZERO; break;
            case '#': flags |= F_ALT; break;
            }
            break;
        case S_WIDTH:
            if (c == '*') {
                const int w = va_arg(args, int);
                if (w < 0) {
                    flags |= F_LEFT;
                    width = -static_cast<int64_t>(w);
                } else {
                    width = w;
                }
            } else {
                width = std::min<int64_t>(width * 10 + (c - '0'), INT_MAX);
            }
            break;
        case S_DOT:
            precision = 0;
            break;
        case S_PRECIS:
            if (c == '*') {
                const int pr = va_arg(args, int);
                precision = pr < 0 ? -1 : pr;
            } else {
                precision = std::min<int64_t>(precision * 10 + (c - '0'), INT_MAX);
            }
            break;
        case S_SIZE:
            switch (c) {
            case 'h': flags |= F_SHORT; break;
            case 'l': flags |= F_LONG; break;
            case 'w': flags |= F_WIDE; break;
            case 'I':
                if (p[1] == '6' && p[2] == '4') {
                    flags |= F_I64;
                    p += 2;
                } else {
                    state = S_NORMAL;
                    put('I');
                }
                break;
            default: // 'F', 'L', 'N' are accepted and do nothing
                break;
            }
            break;
        case S_TYPE: {
            Text text;
            // Room left in characters, plus one so an overlong text still fails its put.
            text.cap = static_cast<size_t>(std::max(sink->_cnt, 0) / unitBytes) + 1;
            const char *prefix = "";
            bool noOutput = false;
            int64_t prec = precision;
            const bool sizeGiven = flags & (F_SHORT | F_LONG | F_WIDE);
            switch (c) {
            case 'C':
            case 'c': {
                bool wideArg;
                if (wideEngine)
                    wideArg = !(flags & F_SHORT) && !(c == 'C' && !sizeGiven);
                else
                    wideArg = (flags & (F_LONG | F_WIDE)) || (c == 'C' && !sizeGiven);
                const int v = va_arg(args, int);
                if (wideEngine) {
                    text.push(wideArg ? static_cast<char16_t>(v)
                                      : signedByteUnit(static_cast<unsigned char>(v)));
                } else if (wideArg) {
                    const char16_t u = static_cast<char16_t>(v);
                    if (u < 256)
                        text.push(u);
                    else
                        noOutput = true;
                } else {
                    text.push(static_cast<unsigned char>(v));
                }
                break;
            }
            case 'S':
            case 's': {
                bool wideArg;
                if (wideEngine)
                    wideArg = !(flags & F_SHORT) && !(c == 'S' && !sizeGiven);
                else
                    wideArg = (flags & (F_LONG | F_WIDE)) || (c == 'S' && !sizeGiven);
                const int64_t limit = prec < 0 ? INT64_MAX : prec;
                if (wideArg) {
                    const char16_t *s = va_arg(args, const char16_t *);
                    if (!s)
                        s = u"(null)";
                    for (int64_t k = 0; k < limit && s[k]; ++k) {
                        if (!wideEngine && s[k] >= 256)
                            break;
                        text.push(s[k]);
                        if (text.chars.size() >= text.cap)
                            break;
                    }
                } else {
                    const char *s = va_arg(args, const char *);
                    if (!s)
                        s = "(null)";
                    for (int64_t k = 0; k < limit && s[k]; ++k) {
                        const auto b = static_cast<unsigned char>(s[k]);
                        text.push(wideEngine ? signedByteUnit(b) : b);
                        if (text.chars.size() >= text.cap)
                            break;
                    }
                }
                break;
            }
            case 'Z': {
                const auto *cs = va_arg(args, const qz_counted_string *);
                const bool wideArg = flags & (F_LONG | F_WIDE);
                if (!cs || !cs->Buffer) {
                    text.pushAscii("(null)");
                } else if (wideArg) {
                    const auto *u = reinterpret_cast<const char16_t *>(cs->Buffer);
                    const int n = std::max<int>(cs->Length, 0) / 2;
                    for (int k = 0; k < n; ++k) {
                        if (!wideEngine && u[k] >= 256)
                            break;
                        text.push(u[k]);
                    }
                } else {
                    const int n = std::max<int>(cs->Length, 0);
                    for (int k = 0; k < n; ++k) {
                        const auto b = static_cast<unsigned char>(cs->Buffer[k]);
                        text.push(wideEngine ? signedByteUnit(b) : b);
                    }
                }
                break;
            }
            case 'e': case 'E': case 'f': case 'g': case 'G': {
                flags |= F_SIGNED;
                const double v = va_arg(args, double);
                floatText(text, v, static_cast<int>(prec), static_cast<char>(c), flags);
                break;
            }
            case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p': {
                uint64_t magnitude;
                unsigned radix = 10;
                bool upper = false;
                if (c == 'p') {
                    magnitude = reinterpret_cast<uintptr_t>(va_arg(args, void *));
                    radix = 16;
                    upper = true;
                    prec = 16;
                } else {
                    const int raw = va_arg(args, int);
                    if (c == 'd' || c == 'i') {
                        flags |= F_SIGNED;
                        const int64_t v = (flags & F_SHORT) ? static_cast<int16_t>(raw) : raw;
                        if (v < 0) {
                            flags |= F_NEGATIVE;
                            magnitude = static_cast<uint64_t>(-v);
                        } else {
                            magnitude = static_cast<uint64_t>(v);
                        }
                    } else {
                        magnitude = (flags & F_SHORT) ? static_cast<uint16_t>(raw)
                                                      : static_cast<uint32_t>(raw);
                        if (c == 'o')
                            radix = 8;
                        else if (c == 'x' || c == 'X')
                            radix = 16;
                        upper = c == 'X';
                        if (radix == 16 && (flags & F_ALT) && magnitude != 0)
                            prefix = upper ? "0X" : "0x";
                    }
                }
                if (prec >= 0)
                    flags &= ~F_ZERO;
                else
                    prec = 1;
                integerText(text, magnitude, radix, upper, static_cast<int>(prec));
                if (c == 'o' && (flags & F_ALT) && (text.chars.empty() || text.chars[0] != '0'))
                    text.chars.insert(text.chars.begin(), u'0'), ++text.length;
                break;
            }
            case 'n': {
                noOutput = true;
                if (flags & F_SHORT)
                    *va_arg(args, short *) = static_cast<short>(count);
                else
                    *va_arg(args, int *) = count;
                break;
            }
            default: // 'B': a conversion letter without text of its own
                noOutput = true;
                break;
            }
            if (noOutput)
                break;
            if (flags & F_SIGNED) {
                if (flags & F_NEGATIVE)
                    prefix = "-";
                else if (flags & F_SIGN)
                    prefix = "+";
                else if (flags & F_SPACE)
                    prefix = " ";
            }
            const int64_t prefixLength = static_cast<int64_t>(std::strlen(prefix));
            int64_t padding = width - (text.length + prefixLength);
            if (!(flags & (F_LEFT | F_ZERO)))
                for (int64_t k = 0; k < padding && put(' '); ++k) {}
            for (const char *q = prefix; *q && !failed; ++q)
                put(static_cast<char16_t>(*q));
            if ((flags & F_ZERO) && !(flags & F_LEFT))
                for (int64_t k = 0; k < padding && !failed && put('0'); ++k) {}
            for (size_t k = 0; k < text.chars.size() && !failed; ++k)
                put(text.chars[k]);
            if (!failed && static_cast<int64_t>(text.chars.size()) < text.length)
                failed = true;   // the capped part could not have fitted
            if (flags & F_LEFT)
                for (int64_t k = 0; k < padding && !failed && put(' '); ++k) {}
            break;
        }
        }
    }
    return failed ? -1 : count;
}

} // namespace

extern "C" int _output(_myiobuf *sink, const char *format, va_list args)
{
    return outputImpl<char>(sink, format, args);
}

extern "C" int _woutput(_myiobuf *sink, const qz_wchar *format, va_list args)
{
    return outputImpl<char16_t>(sink, format, args);
}

extern "C" int qz_vsnprintf(char *buffer, int count, const char *format, va_list args)
{
    if (!buffer || !format)
        return -1;
    _myiobuf sink{buffer, std::max(count, 0), buffer, QZ_SINK_WRITE_STRING};
    const int result = _output(&sink, format, args);
    if (sink._cnt > 0)
        *sink._ptr = '\0';
    return result;
}

extern "C" int qz_snprintf(char *buffer, int count, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = qz_vsnprintf(buffer, count, format, args);
    va_end(args);
    return result;
}

extern "C" int qz_vswprintf(qz_wchar *buffer, int count, const qz_wchar *format, va_list args)
{
    if (!buffer || !format)
        return -1;
    const int units = std::clamp(count, 0, INT_MAX / 2);
    _myiobuf sink{reinterpret_cast<char *>(buffer), units * 2, reinterpret_cast<char *>(buffer),
                  QZ_SINK_WRITE_STRING};
    const int result = _woutput(&sink, format, args);
    if (sink._cnt >= 2) {
        sink._ptr[0] = 0;
        sink._ptr[1] = 0;
    }
    return result;
}

extern "C" int mysnvwprintf(qz_wchar *buffer, int count, const qz_wchar *format, va_list args)
{
    return qz_vswprintf(buffer, count, format, args);
}
