// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Basic types of the engine's portability runtime (the qz_ functions).
//
// Wide text: every engine string is UTF-16. wchar_t is 32 bits on Linux, so the engine has its
// own 16-bit unit, qz_wchar (char16_t), and uses it for every "wide" string, buffer and unit of
// the runtime, the string utilities, the EPUB reader and the PDF engine. Write wide literals as
// u"text".
//
// Handles: functions that return a handle or a count return a negative error code in its place
// when they fail. Pointer handles carry the code as a pointer value; test with qz_IsErrorHandle
// before using one.

#include <cstddef>
#include <cstdint>

typedef char16_t qz_wchar;

enum QzError : int {
    QZ_ERR_INVALID_ARG = -4,      // an argument is outside its range
    QZ_ERR_NO_MORE = -5,          // no more entries, or a close failed
    QZ_ERR_THREAD_NOMEM = -10,    // no memory for a thread handle
    QZ_ERR_MUTEX_NOMEM = -11,     // no memory for a lock
    QZ_ERR_THREAD_START = -12,    // the platform refused to start the thread
    QZ_ERR_OPENDIR = -13,         // a directory cannot be opened
};

// True for a handle that is one of the negative error codes rather than an object.
inline bool qz_IsErrorHandle(const void *handle)
{
    return reinterpret_cast<intptr_t>(handle) < 0;
}

// Turns an error code into the pointer value returned in place of a handle.
template<typename Handle>
inline Handle qz_ErrorHandle(int code)
{
    return reinterpret_cast<Handle>(static_cast<intptr_t>(code));
}
