// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The runtime's own printf- and scanf-style engines.
//
// They are not the C library's: integers are always fetched as 32-bit values (16-bit with 'h';
// 'l', 'w' and "I64" do not widen), floating values print in fixed point with truncated digits
// (no exponent form, %e and %g print like %f), and a conversion interrupted by an unexpected
// character is dropped and the character written as text. Pass int arguments for integer
// conversions.
//
// Every output goes through a bounded sink: nothing is ever written past the caller's count.
// The result is the number of characters written without the terminator, or -1 when the output
// did not fit; an output that fills the count exactly returns the count and is not terminated,
// so treat a result < 0 or >= count as "did not fit". There are deliberately no entries without
// a count (sprintf-style): a long argument must never run past a caller's buffer.

#include <engine/runtime/QzTypes.h>

#include <cstdarg>

extern "C" {

// A string sink (for output) or source (for scanning).
typedef struct _myiobuf
{
    char *_ptr;    // next byte to write or read
    int _cnt;      // bytes that may still be written or read
    char *_base;   // start of the buffer
    int _flag;     // QZ_SINK_WRITE_STRING or QZ_SINK_READ_STRING
} _myiobuf;

enum { QZ_SINK_WRITE_STRING = 66, QZ_SINK_READ_STRING = 73 };

// Counted string, the argument of %Z: length in bytes, then the characters.
typedef struct qz_counted_string
{
    int16_t Length;
    uint16_t MaximumLength;
    char *Buffer;
} qz_counted_string;

// The engines: the number of characters put, or -1 as soon as a put failed.
int _output(_myiobuf *sink, const char *format, va_list args);
int _woutput(_myiobuf *sink, const qz_wchar *format, va_list args);

// Narrow entries; count in bytes. Null buffer or format: -1.
int qz_snprintf(char *buffer, int count, const char *format, ...);
int qz_vsnprintf(char *buffer, int count, const char *format, va_list args);

// Wide entries; count in UTF-16 units. Null buffer or format: -1.
int qz_vswprintf(qz_wchar *buffer, int count, const qz_wchar *format, va_list args);
int mysnvwprintf(qz_wchar *buffer, int count, const qz_wchar *format, va_list args);

// Scanning: the number of fields assigned; -1 when the input ended before anything matched;
// 0 when either pointer is null. Floating targets are always double ("%lf").
int _input(_myiobuf *source, const unsigned char *format, va_list args);
int qz_sscanf(const char *string, const char *format, ...);
int qz_vsscanf(const char *string, const char *format, va_list args);

} // extern "C"
