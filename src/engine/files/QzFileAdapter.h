// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The file half of the runtime's operating-system adapter: buffered stdio files that accept
// paths written with backslashes, a directory enumerator, and the desktop interface's
// file-management entries, which have no effect on this platform.
//
// Paths have no length limit here (they are copied into growable buffers). Offsets are 64-bit,
// so files over 2 GiB can be sought and told; single reads and writes stay signed 32-bit.

#include <engine/runtime/QzTypes.h>

#include <cstdio>

extern "C" {

// Opens with the mode unchanged after turning every backslash into a slash (a doubled
// backslash becomes one slash). Null path: null. Failure logs "can't load file %s\r\n".
FILE *_qz_Fopen(const char *path, const char *mode);
// length when all were transferred; fewer: -1 when the stream's error flag is set, else the
// short count (end of file). A null buffer with a non-zero length gives -4.
int _qz_Fread(void *buffer, int length, FILE *file);
int _qz_Fwrite(const void *buffer, int length, FILE *file);
// whence 0 start, 1 current, 2 end; above 2 (or negative) gives -4 and moves nothing.
// 0 on success, -1 when the platform seek fails.
int _qz_Fseek(FILE *file, int64_t offset, int whence);
int64_t _qz_Ftell(FILE *file);
void _qz_Fclose(FILE *file);   // null is ignored
int _qz_Fflush(FILE *file);    // 0
// Turns every backslash of path into a slash, in place.
void translate_filename(char *path);

// One directory entry, zeroed before each fill.
typedef struct qz_find_data
{
    uint64_t isDirectory;   // 1 when the platform reports a directory
    char name[256];         // UTF-8, NUL-padded (the platform's longest name is 255 bytes)
} qz_find_data;

typedef struct qz_dir_s *QZ_FIND_HANDLE;

// Opens a directory (not a pattern: "." and ".." are listed like other entries), fills entry
// with the first entry and returns the handle; QZ_ERR_OPENDIR as a handle value for a null
// argument or a directory that cannot be opened. Test with qz_IsErrorHandle.
QZ_FIND_HANDLE qz_FindFirstFile(const char *directoryPath, qz_find_data *entry);
// 0 with the next entry; -4 for a null argument; -5 when no entry is left.
int qz_FindNextFile(QZ_FIND_HANDLE handle, qz_find_data *entry);
// 0, or -5 when the platform reports a failure.
int qz_FindClose(QZ_FIND_HANDLE handle);

// Desktop file management kept for portable callers: no effect here, always 0.
int qz_DeleteFile(const char *path);
int qz_CopyFile(const char *from, const char *to);
int qz_MoveFile(const char *from, const char *to);
// Writes an empty string: no own path is available.
void qz_GetSelfPath(char *buffer, int size);
void qz_playsound(const char *name);

typedef struct qz_call_result
{
    uint64_t value[3];
} qz_call_result;
// Portable entries for external processes and HTTP: an empty result here.
qz_call_result qz_CallExProc(const char *command, const char *arguments);
qz_call_result qz_CallHttp(const char *url, const char *request);

} // extern "C"
