// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Conversions between UTF-8, UTF-16 and UTF-32 with explicit bounds, and the GBK (code page
// 936) converter that serves as the engine's local multi-byte code page.
//
// Every ConvertUTF* call takes the source cursor, source end, target cursor, target end and the
// flags; it never writes past the target end and leaves both cursors where it stopped (the
// source cursor at the start of the character that stopped it). Nothing is terminated: callers
// that need a terminated string terminate at the target cursor.

#include <engine/runtime/QzTypes.h>

typedef uint8_t UTF8;
typedef qz_wchar UTF16;
typedef uint32_t UTF32;

enum ConversionResult : int {
    conversionOK = 0,      // the whole source was converted
    sourceExhausted = 1,   // a sequence is cut off by the end of the source
    targetExhausted = 2,   // the character that did not fit is left unread
    sourceIllegal = 3,     // an illegal sequence or value
};

enum ConversionFlags : int {
    strictConversion = 0,
    lenientConversion = 1, // illegal values become U+FFFD where allowed
};

extern "C" {

ConversionResult ConvertUTF8toUTF16(const UTF8 **sourceStart, const UTF8 *sourceEnd,
                                    UTF16 **targetStart, UTF16 *targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16 **sourceStart, const UTF16 *sourceEnd,
                                    UTF8 **targetStart, UTF8 *targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8 **sourceStart, const UTF8 *sourceEnd,
                                    UTF32 **targetStart, UTF32 *targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32 **sourceStart, const UTF32 *sourceEnd,
                                    UTF8 **targetStart, UTF8 *targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16 **sourceStart, const UTF16 *sourceEnd,
                                     UTF32 **targetStart, UTF32 *targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF16(const UTF32 **sourceStart, const UTF32 *sourceEnd,
                                     UTF16 **targetStart, UTF16 *targetEnd, ConversionFlags flags);

// True when the UTF-8 sequence at source fits before sourceEnd and is legal.
bool isLegalUTF8Sequence(const UTF8 *source, const UTF8 *sourceEnd);
// True when the length bytes at source form one legal sequence.
bool isLegalUTF8(const UTF8 *source, int length);

// Strict UTF-8 to UTF-16 of sourceBytes bytes into at most targetUnits units. The output is
// terminated at the stopping point when a unit of room remains. Returns 0.
int qz_UTF8ToUnicode(qz_wchar *target, int targetUnits, const char *source, int sourceBytes);

// GBK to one UTF-16 unit: 1 or 2 (bytes used), -1 illegal sequence, -2 more bytes needed.
// Nothing is written on failure.
int euc_cn_mbtowc(qz_wchar *unit, const unsigned char *bytes, int available);
// One UTF-16 unit to GBK: 1 or 2 (bytes written), -1 not representable, -2 no room for two
// bytes. Nothing is written on failure.
int euc_cn_wctomb(unsigned char *bytes, qz_wchar unit, int room);

} // extern "C"
