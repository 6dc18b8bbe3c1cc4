// SPDX-License-Identifier: AGPL-3.0-or-later
#include <engine/runtime/ConvertUTF.h>

// The rules are those of the Unicode Consortium's reference converter, so text converted here
// matches what other tools built on it produce, including which inputs count as illegal.

namespace {

// Converts text between UTF-8, UTF-16 and UTF-32, one character per loop pass. The converters take
// pointers to the caller's source and target positions, work on local copies and store both back
// on exit, so a caller can see how far they got and resume. They stop when the input ends in
// mid-character, the target is full or input is rejected, though some values out of range are only
// recorded and passed over. Strict mode rejects lone surrogates, while lenient mode replaces them
// or lets them through, depending on the direction. Small helpers classify, decode and encode
// single characters.
constexpr UTF32 kReplacement = 0xFFFD;
constexpr UTF32 kMaxBmp = 0xFFFF;
constexpr UTF32 kMaxUtf16 = 0x10FFFF;
constexpr UTF32 kMaxLegalUtf32 = 0x10FFFF;
constexpr UTF32 kSurHighStart = 0xD800;
constexpr UTF32 kSurHighEnd = 0xDBFF;
constexpr UTF32 kSurLowStart = 0xDC00;
constexpr UTF32 kSurLowEnd = 0xDFFF;
// Each half of a surrogate pair carries 10 bits of the value left after subtracting kHalfBase;
// kHalfMask selects the low 10.
constexpr int kHalfShift = 10;
constexpr UTF32 kHalfBase = 0x10000;
constexpr UTF32 kHalfMask = 0x3FF;

// Trailing bytes of a sequence, by lead byte.
int trailingBytes(UTF8 lead)
{
    // Also covers stray continuation bytes (0x80 to 0xBF). They count as one-byte sequences here
    // and are rejected by isLegalUTF8.
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    // Five- and six-byte forms are measured too, but isLegalUTF8 refuses lengths above 4.
    if (lead < 0xFC)
        return 4;
    return 5;
}

constexpr UTF32 kOffsetsFromUtf8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                       0x03C82080UL, 0xFA082080UL, 0x82082080UL};
constexpr UTF8 kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool isSurrogate(UTF32 ch)
{
    return ch >= kSurHighStart && ch <= kSurLowEnd;
}

// Adds the raw bytes with shifts and subtracts the sum of their marker bits in one step. For C3
// A9: (0xC3 << 6) + 0xA9 = 0x3169, minus 0x3080 gives 0xE9. The sequence must be complete and
// already checked, as nothing is validated here.
UTF32 decodeUtf8(const UTF8 *source, int extra)
{
    UTF32 ch = 0;
    for (int i = 0; i <= extra; ++i) {
        ch += source[i];
        if (i < extra)
            ch <<= 6;
    }
    return ch - kOffsetsFromUtf8[extra];
}

// May change ch: a value above 0x10FFFF becomes U+FFFD, which takes 3 bytes, and replaced tells
// the caller. Surrogates count as ordinary 3-byte values, so strict callers must reject them
// beforehand.
int utf8Length(UTF32 &ch, bool &replaced)
{
    replaced = false;
    if (ch < 0x80)
        return 1;
    if (ch < 0x800)
        return 2;
    if (ch < 0x10000)
        return 3;
    if (ch <= kMaxLegalUtf32)
        return 4;
    ch = kReplacement;
    replaced = true;
    return 3;
}

void writeUtf8(UTF8 *target, UTF32 ch, int bytes)
{
    // Fills from the last byte backwards, taking 6 bits at a time; the or and the mask force the
    // top bits to 10. U+20AC in 3 bytes: AC, then 82, and the remaining 2 joins the lead mark 0xE0
    // as E2.
    for (int i = bytes - 1; i > 0; --i) {
        target[i] = static_cast<UTF8>((ch | 0x80) & 0xBF);
        ch >>= 6;
    }
    target[0] = static_cast<UTF8>(ch | kFirstByteMark[bytes]);
}

} // namespace

// length must be the one implied by the lead byte, as trailingBytes(lead) + 1 gives it; a mismatch
// is not detected here. The cases run from the last byte to the first, each falling through to the
// one before.
extern "C" bool isLegalUTF8(const UTF8 *source, int length)
{
    if (length < 1 || length > 4)
        return false;
    const UTF8 *p = source + length;
    UTF8 a;
    switch (length) {
    case 4:
        a = *--p;
        if (a < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        a = *--p;
        if (a < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 2:
        a = *--p;
        if (a > 0xBF)
            return false;
        // The lead byte narrows the range of the second byte. After E0 and F0, low values would be
        // overlong forms; after ED, values above 9F would encode surrogates; after F4, values
        // above 8F would exceed U+10FFFF.
        switch (*source) {
        case 0xE0:
            if (a < 0xA0)
                return false;
            break;
        case 0xED:
            if (a > 0x9F)
                return false;
            break;
        case 0xF0:
            if (a < 0x90)
                return false;
            break;
        case 0xF4:
            if (a > 0x8F)
                return false;
            break;
        default:
            // The upper bound was tested above for every lead, so only the lower one remains.
            if (a < 0x80)
                return false;
        }
        [[fallthrough]];
    case 1:
        // Rejects continuation bytes used as a lead, and C0 and C1, which could only start
        // overlong forms of ASCII.
        if (*source >= 0x80 && *source < 0xC2)
            return false;
    }
    return *source <= 0xF4;
}

extern "C" bool isLegalUTF8Sequence(const UTF8 *source, const UTF8 *sourceEnd)
{
    if (source >= sourceEnd)
        return false;
    const int length = trailingBytes(*source) + 1;
    // Must precede the check below, which reads length bytes without knowing where the buffer
    // ends. Only the first sequence is examined; bytes after it are ignored.
    if (length > sourceEnd - source)
        return false;
    return isLegalUTF8(source, length);
}

extern "C" ConversionResult ConvertUTF8toUTF16(const UTF8 **sourceStart, const UTF8 *sourceEnd,
                                               UTF16 **targetStart, UTF16 *targetEnd,
                                               ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF8 *source = *sourceStart;
    UTF16 *target = *targetStart;
    while (source < sourceEnd) {
        const int extra = trailingBytes(*source);
        // A 3-byte character has extra 2 and needs at least 3 bytes left. This test comes first so
        // that the legality check stays inside the buffer. source remains at the lead byte, and
        // the caller can supply the rest and resume.
        if (extra >= sourceEnd - source) {
            result = sourceExhausted;
            break;
        }
        // Stops in both modes, since the flags play no part in this check.
        if (!isLegalUTF8(source, extra + 1)) {
            result = sourceIllegal;
            break;
        }
        const UTF32 ch = decodeUtf8(source, extra);
        if (target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        if (ch <= kMaxBmp) {
            if (isSurrogate(ch)) {
                if (flags == strictConversion) {
                    result = sourceIllegal;
                    break;
                }
                *target++ = static_cast<UTF16>(kReplacement);
            } else {
                *target++ = static_cast<UTF16>(ch);
            }
        } else if (ch > kMaxUtf16) {
            if (flags == strictConversion) {
                result = sourceIllegal;
                break;
            }
            *target++ = static_cast<UTF16>(kReplacement);
        } else {
            // A pair is written whole or not at all, so the target never ends with half a
            // character.
            if (targetEnd - target < 2) {
                result = targetExhausted;
                break;
            }
            // For U+1F600, v is 0xF600: the high half is 0xD800 + 0x3D = 0xD83D and the low half
            // 0xDC00 + 0x200 = 0xDE00.
            const UTF32 v = ch - kHalfBase;
            *target++ = static_cast<UTF16>((v >> kHalfShift) + kSurHighStart);
            *target++ = static_cast<UTF16>((v & kHalfMask) + kSurLowStart);
        }
        // Advances only after the output is written, so every break above leaves source at the
        // start of the unconverted sequence.
        source += extra + 1;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

extern "C" ConversionResult ConvertUTF8toUTF32(const UTF8 **sourceStart, const UTF8 *sourceEnd,
                                               UTF32 **targetStart, UTF32 *targetEnd,
                                               ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF8 *source = *sourceStart;
    UTF32 *target = *targetStart;
    while (source < sourceEnd) {
        const int extra = trailingBytes(*source);
        // The same order as in the UTF-16 converter: completeness, then legality, then room in the
        // target. A UTF-32 character takes one unit, so one free unit is enough.
        if (extra >= sourceEnd - source) {
            result = sourceExhausted;
            break;
        }
        if (!isLegalUTF8(source, extra + 1)) {
            result = sourceIllegal;
            break;
        }
        const UTF32 ch = decodeUtf8(source, extra);
        if (target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        if (ch <= kMaxLegalUtf32) {
            if (isSurrogate(ch)) {
                if (flags == strictConversion) {
                    result = sourceIllegal;
                    break;
                }
                *target++ = kReplacement;
            } else {
                *target++ = ch;
            }
        } else {
            // Recorded, replaced, and conversion goes on.
            result = sourceIllegal;
            *target++ = kReplacement;
        }
        source += extra + 1;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

namespace {

// Reads one value from UTF-16; returns false (with result set) when conversion must stop.
bool readUtf16(const UTF16 *&source, const UTF16 *sourceEnd, ConversionFlags flags, UTF32 &ch,
               ConversionResult &result)
{
    // Consumes one or two units on success. Before returning false it steps back, so source again
    // points at the unit that stopped it.
    ch = *source++;
    if (ch >= kSurHighStart && ch <= kSurHighEnd) {
        if (source < sourceEnd) {
            const UTF32 ch2 = *source;
            if (ch2 >= kSurLowStart && ch2 <= kSurLowEnd) {
                // Reverses the split: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
                ch = ((ch - kSurHighStart) << kHalfShift) + (ch2 - kSurLowStart) + kHalfBase;
                // In lenient mode a high surrogate without a low one skips this step: it is
                // returned as it stands, and the following unit is read on its own next time.
                ++source;
            } else if (flags == strictConversion) {
                --source;
                result = sourceIllegal;
                return false;
            }
        } else {
            --source;
            // A high surrogate at the very end is reported in either mode, as its partner may come
            // with the next piece of input.
            result = sourceExhausted;
            return false;
        }
    } else if (flags == strictConversion && ch >= kSurLowStart && ch <= kSurLowEnd) {
        --source;
        result = sourceIllegal;
        return false;
    }
    return true;
}

} // namespace

extern "C" ConversionResult ConvertUTF16toUTF8(const UTF16 **sourceStart, const UTF16 *sourceEnd,
                                               UTF8 **targetStart, UTF8 *targetEnd,
                                               ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16 *source = *sourceStart;
    UTF8 *target = *targetStart;
    while (source < sourceEnd) {
        const UTF16 *oldSource = source;
        UTF32 ch;
        if (!readUtf16(source, sourceEnd, flags, ch, result))
            break;
        bool replaced;
        // Values from UTF-16 reach at most 0x10FFFF, so no replacement happens here and the flag
        // needs no check. In lenient mode a lone surrogate is encoded as 3 bytes.
        const int bytes = utf8Length(ch, replaced);
        if (targetEnd - target < bytes) {
            // Restored from the saved pointer because one or two units may have been consumed.
            source = oldSource;
            result = targetExhausted;
            break;
        }
        writeUtf8(target, ch, bytes);
        target += bytes;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

extern "C" ConversionResult ConvertUTF16toUTF32(const UTF16 **sourceStart,
                                                const UTF16 *sourceEnd, UTF32 **targetStart,
                                                UTF32 *targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16 *source = *sourceStart;
    UTF32 *target = *targetStart;
    while (source < sourceEnd) {
        const UTF16 *oldSource = source;
        UTF32 ch;
        if (!readUtf16(source, sourceEnd, flags, ch, result))
            break;
        if (target >= targetEnd) {
            // Puts the character back, both units in the case of a pair, so it is converted again
            // once there is room.
            source = oldSource;
            result = targetExhausted;
            break;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

extern "C" ConversionResult ConvertUTF32toUTF16(const UTF32 **sourceStart,
                                                const UTF32 *sourceEnd, UTF16 **targetStart,
                                                UTF16 *targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF32 *source = *sourceStart;
    UTF16 *target = *targetStart;
    while (source < sourceEnd) {
        // Tested before a value is read, so nothing has to be put back here.
        if (target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        UTF32 ch = *source++;
        if (ch <= kMaxBmp) {
            if (isSurrogate(ch)) {
                if (flags == strictConversion) {
                    --source;
                    result = sourceIllegal;
                    break;
                }
                *target++ = static_cast<UTF16>(kReplacement);
            } else {
                *target++ = static_cast<UTF16>(ch);
            }
        } else if (ch > kMaxLegalUtf32) {
            if (flags == strictConversion)
                result = sourceIllegal;   // recorded; the value is skipped
            else
                *target++ = static_cast<UTF16>(kReplacement);
        } else {
            if (targetEnd - target < 2) {
                // One free unit is not enough for a pair, so the value is returned to the input
                // and the free unit stays unused.
                --source;
                result = targetExhausted;
                break;
            }
            // After the subtraction at most 20 bits remain, 10 for each half.
            ch -= kHalfBase;
            *target++ = static_cast<UTF16>((ch >> kHalfShift) + kSurHighStart);
            *target++ = static_cast<UTF16>((ch & kHalfMask) + kSurLowStart);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

extern "C" ConversionResult ConvertUTF32toUTF8(const UTF32 **sourceStart, const UTF32 *sourceEnd,
                                               UTF8 **targetStart, UTF8 *targetEnd,
                                               ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF32 *source = *sourceStart;
    UTF8 *target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = *source++;
        // In strict mode a surrogate stops the conversion with source pointing at it; in lenient
        // mode it is encoded as 3 bytes.
        if (flags == strictConversion && isSurrogate(ch)) {
            --source;
            result = sourceIllegal;
            break;
        }
        bool replaced;
        const int bytes = utf8Length(ch, replaced);
        if (targetEnd - target < bytes) {
            --source;
            result = targetExhausted;
            break;
        }
        // A value above 0x10FFFF is written as U+FFFD (EF BF BD) and conversion goes on in both
        // modes. sourceIllegal can therefore come back with the whole input consumed, and a later
        // targetExhausted replaces it.
        if (replaced)
            result = sourceIllegal;
        writeUtf8(target, ch, bytes);
        target += bytes;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

extern "C" int qz_UTF8ToUnicode(qz_wchar *target, int targetUnits, const char *source,
                                int sourceBytes)
{
    // Returns before touching target, so bad arguments leave the buffer as it was.
    if (!target || !source || targetUnits <= 0 || sourceBytes < 0)
        return 0;
    const UTF8 *src = reinterpret_cast<const UTF8 *>(source);
    UTF16 *dst = target;
    // The status is not kept: at the first illegal or incomplete sequence, or when target is full,
    // the text converted so far simply stays.
    ConvertUTF8toUTF16(&src, src + sourceBytes, &dst, target + targetUnits, strictConversion);
    // The zero is added only if a unit is left over: with targetUnits 4, three units of text are
    // terminated and four are not.
    if (dst < target + targetUnits)
        *dst = 0;
    return 0;
}
