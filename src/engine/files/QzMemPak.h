// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The two stores the file front end consults besides the disk.
//
// Memory files: a disk file loaded whole under its path (ASCII case-insensitive); opening that
// path reads and writes the copy, which is written back on request or at shutdown.
//
// Pak files: read-only resource packs mounted under a path prefix. Big-endian layout: an
// 80-byte header (bucket count at 8, table offset at 16, data base at 32), then a hash table of
// 32-byte entries (name hashes at 8 and 12, data offset at 16 relative to the data base,
// unpacked size at 20, stored size at 24; buckets also hold a 24-bit collision list offset
// relative to the table at 28 and its length at 31). An entry whose stored size differs from
// its unpacked size is one LZO1X block. Entry names are the path below the prefix, ASCII
// lower-cased, with backslash separators. Everything read from a pak is untrusted: a lookup
// that cannot be read misses, and an entry that does not decompress to its size fails to open.
//
// Registration and qz_CloseAllPakFiles run while no handles are open.

#include <engine/runtime/QzTypes.h>

extern "C" {

typedef struct QZFILE QZFILE;

// Registers path as a memory file (loading its disk content when it exists). A path already
// registered, in any letter case, is left as it is.
void qz_AddMemFile(const char *path, int writeBackAtClose);
// Writes a memory handle's content to its disk path (while writing is on and the content is
// not empty). Other handles: nothing.
void qz_FlushMemFile(QZFILE *file);
// The same for every registered memory file, whatever its write-back flag.
void qz_FlushAllMemFiles(void);

// Mounts a pak under mountPrefix (a backslash is appended when missing; slashes and
// backslashes match alike). 1 on success; 0 when all 32 slots are used or the pak cannot be
// opened or its header read.
int qz_CreatePakFile(const char *pakPath, const char *mountPrefix);
// Writes back memory files flagged for it, then releases every memory file and pak.
void qz_CloseAllPakFiles(void);

// The big-endian 32-bit value at bytes.
uint32_t get_dword(const uint8_t *bytes);

} // extern "C"

// Name hashes of pak entries (each byte taken as signed, 32-bit wrapping arithmetic).
namespace CPackLayer {
uint32_t HashA(const char *name);   // h = h * 131 + c, then & 0x7fffffff
uint32_t HashB(const char *name);   // the ELF hash, & 0x7fffffff
}
