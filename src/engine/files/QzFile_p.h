// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Internals shared by the file front end and the memory and pak stores.

#include <engine/runtime/QzTypes.h>

#include <cstdio>
#include <string>

struct S_MemFile;
struct _PakFile;

// A front-end handle: exactly one of disk, pak and mem is set.
struct QZFILE
{
    FILE *disk = nullptr;
    _PakFile *pak = nullptr;
    S_MemFile *mem = nullptr;
    int64_t pakDataOffset = 0;     // absolute offset of the entry's data in the pak
    int64_t pakStoredSize = 0;
    int64_t position = 0;          // memory and pak handles
    int64_t pakUnpackedSize = 0;
    uint8_t *pakContent = nullptr; // decompressed content; null when stored as is
};

namespace qzfile_internal {

bool writeEnabled();

// A memory handle for path, or null when no memory file is registered under it. A mode
// beginning with 'w' empties the content first.
QZFILE *openMemFile(const std::string &path, const char *mode);
int readMem(QZFILE *file, void *buffer, int length);
int writeMem(QZFILE *file, const void *buffer, int length);
int64_t memSize(QZFILE *file);
void lockMem(QZFILE *file);
void unlockMem(QZFILE *file);

// A pak handle for path from the first mounted pak whose prefix matches and that holds it.
QZFILE *openPakFile(const std::string &path);
int readPak(QZFILE *file, void *buffer, int length);

} // namespace qzfile_internal
