// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Character classes, code conversion and the narrow and wide string families of the runtime.
//
// The classification is a fixed table for -1 (end of input) to 255: only ASCII letters are
// letters, bytes 128 to 255 are in no class. Narrow strings are zero-terminated bytes; wide
// strings are zero-terminated qz_wchar (UTF-16 units, no surrogate handling). Lengths are
// signed 32-bit. Members behave as the C function of the same role except where noted.

#include <engine/runtime/QzTypes.h>

extern "C" {

// ---- Classification -------------------------------------------------------------------------
enum {
    QZ_CT_UPPER = 0x001, QZ_CT_LOWER = 0x002, QZ_CT_DIGIT = 0x004, QZ_CT_SPACE = 0x008,
    QZ_CT_PUNCT = 0x010, QZ_CT_CONTROL = 0x020, QZ_CT_BLANK = 0x040, QZ_CT_HEX = 0x080,
    QZ_CT_ALPHA = 0x100,
};
// Flags of c at index c + 1 (entry 0 is for -1).
extern const uint16_t lt__ctype[257];
// A to Z onto a to z, every other byte onto itself.
extern const unsigned char lowermap[256];

// Arguments from -1 to 255; the result is the masked flags (non-zero means yes). isalpha,
// isdigit, isxdigit, isspace and isalnum give 0 above 255; the others require -1 to 255.
int qz_isalpha(int c);
int qz_isupper(int c);
int qz_islower(int c);
int qz_isdigit(int c);
int qz_isxdigit(int c);
int qz_isspace(int c);
int qz_ispunct(int c);
int qz_isalnum(int c);
int qz_isprint(int c);
int qz_isgraph(int c);
int qz_iscntrl(int c);
// 1 when the unit is a letter or digit of any script, else 0.
int qz_iswalnum(qz_wchar unit);
// ASCII lower-casing of c (0 to 255).
int qz_tolower(int c);

// ---- Plain widening and narrowing (no code page) --------------------------------------------
// One unit per byte, the byte taken as signed (0x80..0xFF become 0xFF80..0xFFFF); stops at a
// zero byte or after n; no terminator; returns the units written.
int qz_mbtowc(qz_wchar *units, const char *bytes, int n);
int _strlen(const char *s);

// ---- Code page (GBK) ------------------------------------------------------------------------
// Decodes while fewer than byteCount bytes are consumed and fewer than unitCapacity units are
// written; a zero byte is written, counted, and ends the conversion. 0 when a pointer is null or
// the capacity is not positive. A byte that starts no valid character becomes one U+FFFD and
// conversion goes on after it.
int qz_MultiByteToWideChar(qz_wchar *units, int unitCapacity, const char *bytes, int byteCount);
// Encodes while fewer than unitCount units are read and fewer than byteCapacity bytes are
// written, never past byteCapacity; units the code page lacks are skipped; a zero unit is
// written, counted, and ends the conversion. Returns the bytes written.
int qz_WideCharToMultiByte(char *bytes, int byteCapacity, const qz_wchar *units, int unitCount);

// ---- Narrow strings -------------------------------------------------------------------------
int qz_strlen(const char *s);
char *qz_strcpy(char *dst, const char *src);
// Copies at most n bytes and always terminates after them (dst needs n + 1 bytes); no padding.
char *qz_strncpy(char *dst, const char *src, int n);
void qz_strcat(char *dst, const char *src);
// n limits the length of the result: appends while the result is shorter than n.
void qz_strncat(char *dst, const char *src, int n);
int qz_strcmp(const char *a, const char *b);              // signed bytes; -1, 0, 1
int qz_strncmp(const char *a, const char *b, int n);      // unsigned difference; 0 for n = 0
int qz_stricmp(const char *a, const char *b);             // ASCII case folded; -1, 0, 1
char *qz_strchr(const char *s, int c);
char *qz_strrchr(const char *s, int c);
char *qz_strstr(const char *haystack, const char *needle);
char *qz_strdup(const char *s);                           // qz_malloc; null gives null
// strtok_r with the cursor first: a null s continues from the cursor.
char *qz_strtok(char **cursor, char *s, const char *delimiters);

// ---- Wide strings ---------------------------------------------------------------------------
int qz_wcslen(const qz_wchar *s);                         // null gives 0
qz_wchar *qz_wcscpy(qz_wchar *dst, const qz_wchar *src);
qz_wchar *qz_wcsncpy(qz_wchar *dst, const qz_wchar *src, int n);   // pads with zero units
qz_wchar *qz_wcscat(qz_wchar *dst, const qz_wchar *src);
qz_wchar *qz_wcsncat(qz_wchar *dst, const qz_wchar *src, int n);   // at most n, terminated
int qz_wcscmp(const qz_wchar *a, const qz_wchar *b);     // unsigned units; -1, 0, 1
qz_wchar *qz_wcschr(const qz_wchar *s, qz_wchar c);       // null s or c == 0: null
qz_wchar *qz_wcsrchr(const qz_wchar *s, qz_wchar c);      // null s: null; never the terminator
// An empty needle gives the haystack, except for an empty haystack (null).
qz_wchar *qz_wcsstr(const qz_wchar *haystack, const qz_wchar *needle);

// ---- Number parsing -------------------------------------------------------------------------
int qz_atoi(const char *s);               // spaces, one sign, digits; wraps; 0 without digits
int qz_wtoi(const qz_wchar *s);           // first 20 bytes through the code page, then qz_atoi
double qz_atof(const char *s);            // single precision; '-' only; see the source
uint64_t qz_strtoul(const char *s, char **end, int base);
double qz_strtod(const char *s);          // "%lf" through qz_sscanf; 0 when nothing was read
double qz_strtod2(const char *s, char **end);

} // extern "C"

// Narrowing by low byte; overloaded, so these two have C++ linkage.
// Writes the low byte of each unit; stops at a zero unit or after n; no terminator; the count.
int qz_wctomb(char *bytes, const qz_wchar *units, int n);
// A unit below 256 is stored as one byte (1); any other unit stores nothing (-1).
int qz_wctomb(char *byte, qz_wchar unit);
