// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The engine's one file interface. A handle hides one of three kinds of file: a registered
// memory file, a disk file, or an entry of a mounted pak file (see QzMemPak.h). Memory files
// shadow disk files of the same path; a pak entry stands in only for a missing disk file and
// only for plain reads.
//
// Positions and lengths of files are 64-bit, so documents over 2 GiB open, seek and tell; one
// read or write moves at most INT32_MAX bytes. A handle belongs to one thread at a time;
// memory and pak handles lock their file, so several handles on one file may be used from
// several threads.

#include <engine/runtime/QzTypes.h>

#include <string>

extern "C" {

typedef struct QZFILE QZFILE;

// Null when writing is switched off and the mode contains 'w', or when no memory file, disk
// file or pak entry serves the path.
QZFILE *qz_Fopen(const char *path, const char *mode);
// Bytes read; 0 at the end. Disk handles report -1 for a read error and -4 for a bad argument.
int qz_Fread(void *buffer, int length, QZFILE *file);
// Bytes written; 0 while writing is switched off and for pak handles.
int qz_Fwrite(const void *buffer, int length, QZFILE *file);
// whence 0 start, 1 current, 2 end. Memory and pak handles count whence 2 back from the end
// (size - offset), clamp the position to 0..size and return 0, or -1 for another whence.
// Disk handles: 0, -1 when the platform seek fails, -4 for a bad whence. Null handle: 0.
int qz_Fseek(QZFILE *file, int64_t offset, int whence);
int64_t qz_Ftell(QZFILE *file);
// Frees the handle; a memory file stays registered with its content.
void qz_Fclose(QZFILE *file);
int qz_Fflush(QZFILE *file);   // 0
// Process-wide write switch, on at start. While off, nothing is written anywhere.
void qz_EnableFile(int flag);
int qz_IsFileWriteEnabled(void);

} // extern "C"

// Resolves dot-dot segments of a backslash-separated path ("a\b\..\c" → "a\c"; a path that
// begins with "..\" keeps only its leading backslash). Slash-separated paths are left alone.
std::string parseFilePath_full(const char *path);

// A fixed table of open-file records kept for portable code. Handles are compared for
// equality; an operation that finds no record does nothing.
class FileManager
{
public:
    static constexpr int kRecords = 20;

    struct Record
    {
        char path[256];     // at most 255 bytes kept
        char mode[8];       // at most 7 bytes kept
        int64_t position;
        uint64_t handle;    // 0: free
    };

    FileManager();

    // Fills the first free record; false when the table is full.
    bool AddFile(const char *path, const char *mode, uint64_t handle);
    void RemoveFile(uint64_t handle);
    void MoveCurrentPosition(uint64_t handle, int64_t delta);
    void UpdateCurrentPosition(uint64_t handle, int64_t position);
    const Record *FindFile(uint64_t handle) const;

private:
    Record *find(uint64_t handle);
    Record m_records[kRecords];
};
