// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// String helpers of the engine for narrow strings (bytes: UTF-8 or GBK) and wide strings
// (qz_wchar, UTF-16 units), both zero-terminated. Every function that returns a new string
// allocates it with qz_malloc; the caller frees it with qz_free. Null arguments are handled as
// each function says; allocating functions return null when memory runs out. Case-insensitive
// comparisons fold only the ASCII letters. All functions are reentrant.
//
// Code pages: 1 is UTF-8, 0 is the local multi-byte code page (GBK); no other is supported.
// Conversions stop at the first invalid sequence and return what was converted, terminated.

#include <engine/runtime/QzTypes.h>

#include <cstdarg>

namespace Str {

// Same pointer (both null included): true; only one null: false; else equal unit for unit.
bool Eq(const char *a, const char *b);
bool Eq(const qz_wchar *a, const qz_wchar *b);
bool EqI(const char *a, const char *b);
bool EqI(const qz_wchar *a, const qz_wchar *b);
// Over at most n units (a terminator ends the comparison); n = 0 gives true.
bool EqN(const char *a, const char *b, int n);
bool EqN(const qz_wchar *a, const qz_wchar *b, int n);

// Same pointer: true; either null: false; an empty prefix: true.
bool StartsWithI(const char *s, const char *prefix);
bool StartsWithI(const qz_wchar *s, const qz_wchar *prefix);
// Either null: false; a suffix longer than s: false.
bool EndsWith(const char *s, const char *suffix);
bool EndsWith(const qz_wchar *s, const qz_wchar *suffix);
bool EndsWithI(const char *s, const char *suffix);
bool EndsWithI(const qz_wchar *s, const qz_wchar *suffix);

// a + b + c; a null part counts as empty.
char *Join(const char *a, const char *b, const char *c = nullptr);
qz_wchar *Join(const qz_wchar *a, const qz_wchar *b, const qz_wchar *c = nullptr);

// printf-style formatting into a new string of any length. Narrow strings use the C library's
// formatter; wide strings the runtime's (whose %s takes a wide string). Null on a formatting
// error or when memory runs out.
char *Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
qz_wchar *Format(const qz_wchar *format, ...);
char *FmtV(const char *format, va_list args);
qz_wchar *FmtV(const qz_wchar *format, va_list args);

// The first n units of s and a terminator; null for a null s.
char *DupN(const char *s, int n);
qz_wchar *DupN(const qz_wchar *s, int n);

// ASCII lower-casing in place.
void ToLower(char *s);

// Wide to narrow in code page 1 or 0; null for another code page or a null string.
char *ToMultiByte(const qz_wchar *s, int codePage);
// Narrow from one code page to another (a copy when they are equal).
char *ToMultiByte(const char *s, int fromCodePage, int toCodePage);
// Narrow in code page 1 or 0 to wide; null for another code page or a null string.
qz_wchar *ToWideChar(const char *s, int codePage);

// In place, each unit of s found in from becomes the unit at the same position in to (which
// must be as long as from). Returns the number replaced.
int TransChars(char *s, const char *from, const char *to);
int TransChars(qz_wchar *s, const qz_wchar *from, const qz_wchar *to);

// Copies at most size - 1 units of s and a terminator; returns the number copied (0 for
// size 0, when nothing is written).
int BufSet(char *buffer, int size, const char *s);
int BufSet(qz_wchar *buffer, int size, const qz_wchar *s);

// 2n lower-case hexadecimal digits.
char *MemToHex(const unsigned char *bytes, int n);
// Exactly n pairs of hexadecimal digits and nothing after them; false otherwise (out may then
// hold the pairs read before the first bad one).
bool HexToMem(const char *hex, unsigned char *out, int n);

// Natural order: runs of digits compare as numbers, letters ignore ASCII case, blank runs are
// skipped; equal strings by that measure fall back to a plain comparison (so "07" < "7").
int CmpNatural(const qz_wchar *a, const qz_wchar *b);

// Formats the message and discards it: debug output is off in this build.
void DbgOut(const qz_wchar *format, ...);

// Scans s (converted to UTF-8, as is the format) into the arguments with the runtime's scanner.
// Returns s when at least one field was assigned, else null.
const qz_wchar *Parse(const qz_wchar *s, const qz_wchar *format, ...);

} // namespace Str

extern "C" {

// ASCII case-insensitive comparisons: the difference of the first differing units as unsigned
// values after folding, 0 when equal; n = 0 gives 0.
int qz_strnicmp(const char *a, const char *b, int n);
int qz_wcsnicmp(const qz_wchar *a, const qz_wchar *b, int n);
int qz_wcsicmp(const qz_wchar *a, const qz_wchar *b);
// Exact wide comparison of at most n units.
int qz_wcsncmp(const qz_wchar *a, const qz_wchar *b, int n);

} // extern "C"
