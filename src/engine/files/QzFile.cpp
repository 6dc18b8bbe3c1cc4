// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QzFile.h"

#include "QzFileAdapter.h"
#include "QzFile_p.h"

#include <engine/runtime/QzOs.h>

#include <atomic>
#include <cstring>
#include <new>

namespace {

// The process-wide write switch.
std::atomic<int> g_bfilewirte{1};

bool modeHas(const char *mode, char c)
{
    return mode && std::strchr(mode, c) != nullptr;
}

// One resolution step: the first "..\" run and the segments it climbs out of.
std::string parseFilePath_sub(const std::string &path)
{
    // Resolves one run of dot-dots per call; parseFilePath_full() repeats it. For a\b\..\c the
    // prefix becomes a\b, one segment is climbed, the cut falls at the backslash after a, and the
    // result is a\c.
    const size_t at = path.find("..\\");
    if (at == std::string::npos)
        return path;
    std::string prefix = path.substr(0, at);
    if (!prefix.empty())
        prefix.pop_back();   // the separator before the dot-dot
    size_t i = at;
    int k = 0;
    size_t lastSeparator = at + 2;
    while (path.compare(i, 3, "..\\") == 0) {
        ++k;
        // Points at the backslash that ends the last dot-dot of the run, so the remainder keeps
        // one separator to join it to the shortened prefix.
        lastSeparator = i + 2;
        i += 3;
    }
    // Drop the prefix back to and including its k-th backslash from the end.
    size_t cut = prefix.size();
    int found = 0;
    while (found < k && cut > 0) {
        --cut;
        if (prefix[cut] == '\\')
            ++found;
    }
    std::string rest = path.substr(lastSeparator);   // begins with the backslash
    // Reached with a segment too few in a\..\c, where the prefix a has no backslash: the result is
    // then c. For ..\c the prefix is empty and \c is returned.
    if (found == k)
        return prefix.substr(0, cut) + rest;
    // The prefix holds fewer segments than are climbed out of: all of it goes. A relative
    // path stays relative; a path that began with the dot-dots keeps its leading backslash.
    if (prefix.empty())
        return rest;
    return rest.substr(1);
}

QZFILE *newHandle()
{
    // The non-throwing form reports exhausted memory as null, which qz_Fopen() tests for; an
    // exception would otherwise cross the C interface.
    return new (std::nothrow) QZFILE();
}

} // namespace

std::string parseFilePath_full(const char *path)
{
    if (!path)
        return std::string();
    std::string current(path);
    for (;;) {
        std::string next = parseFilePath_sub(current);
        // Every step that finds a run returns a shorter string, so the loop must end, and an
        // unchanged string means no run is left.
        if (next == current)
            return current;
        current = std::move(next);
    }
}

namespace qzfile_internal {

bool writeEnabled()
{
    // Relaxed order is enough because the flag guards no other data; a thread simply sees the
    // change a little sooner or later.
    return g_bfilewirte.load(std::memory_order_relaxed) != 0;
}

} // namespace qzfile_internal

using namespace qzfile_internal;

extern "C" {

void qz_EnableFile(int flag)
{
    // The value is stored as given and qz_IsFileWriteEnabled() returns it unchanged, so any
    // nonzero number counts as enabled.
    g_bfilewirte.store(flag, std::memory_order_relaxed);
}

int qz_IsFileWriteEnabled(void)
{
    return g_bfilewirte.load(std::memory_order_relaxed);
}

QZFILE *qz_Fopen(const char *path, const char *mode)
{
    if (!path || !mode)
        return nullptr;
    if (!writeEnabled() && modeHas(mode, 'w'))
        return nullptr;
    const std::string normalised = parseFilePath_full(path);

    const bool plainRead = mode[0] == 'r' && !modeHas(mode, '+');
    // Memory files are asked before the disk, so one with the same normalised path hides a disk
    // file. Only the character right after w is examined: "w+" goes directly to the disk, while
    // "wb" tries memory first.
    if (mode[0] == 'r' || (mode[0] == 'w' && mode[1] != '+')) {
        if (QZFILE *mem = openMemFile(normalised, mode))
            return mem;
    }
    if (FILE *disk = _qz_Fopen(normalised.c_str(), mode)) {
        QZFILE *file = newHandle();
        if (!file) {
            // Without a handle to own it, the open disk file would leak.
            _qz_Fclose(disk);
            return nullptr;
        }
        file->disk = disk;
        return file;
    }
    // A pak entry is never opened for writing.
    if (plainRead)
        return openPakFile(normalised);
    return nullptr;
}

int qz_Fread(void *buffer, int length, QZFILE *file)
{
    if (!file)
        return QZ_ERR_INVALID_ARG;
    // The handle's first backing that is set decides who reads, in the order disk, memory, pak.
    if (file->disk)
        return _qz_Fread(buffer, length, file->disk);
    if (file->mem)
        return readMem(file, buffer, length);
    if (file->pak)
        return readPak(file, buffer, length);
    return 0;
}

int qz_Fwrite(const void *buffer, int length, QZFILE *file)
{
    // The switch is tested on every write, so turning it off also stops handles that were opened
    // earlier.
    if (!file || !writeEnabled())
        return 0;
    if (file->disk)
        return _qz_Fwrite(buffer, length, file->disk);
    if (file->mem)
        return writeMem(file, buffer, length);
    return 0;   // pak handles are read-only
}

int qz_Fseek(QZFILE *file, int64_t offset, int whence)
{
    if (!file)
        return 0;
    if (file->disk)
        return _qz_Fseek(file->disk, offset, whence);
    if (whence < 0 || whence > 2)
        return -1;
    // For a memory file the lock spans everything from reading the size to storing the position.
    // There must be no early return before the unlock further down.
    const bool mem = file->mem != nullptr;
    if (mem)
        lockMem(file);
    const int64_t size = mem ? memSize(file) : file->pakUnpackedSize;
    int64_t position = file->position;
    // Saturating arithmetic: offsets come from document parsers and may be anything.
    auto add = [](int64_t a, int64_t b) {
        // Overflow sticks at the nearest limit, which the clamping below then turns into 0 or the
        // file size.
        int64_t r;
        if (__builtin_add_overflow(a, b, &r))
            return b > 0 ? INT64_MAX : INT64_MIN;
        return r;
    };
    if (whence == 0)
        position = offset;
    else if (whence == 1)
        position = add(position, offset);
    else
        position = offset == INT64_MIN ? INT64_MAX : add(size, -offset);
    // Seeking outside a memory or pak file is not an error: the position is pulled back into 0 to
    // size and the call still reports success.
    if (position < 0)
        position = 0;
    if (position > size)
        position = size;
    file->position = position;
    if (mem)
        unlockMem(file);
    return 0;
}

int64_t qz_Ftell(QZFILE *file)
{
    if (!file)
        return -1;
    if (file->disk)
        return _qz_Ftell(file->disk);
    return file->position;
}

void qz_Fclose(QZFILE *file)
{
    if (!file)
        return;
    if (file->disk)
        _qz_Fclose(file->disk);
    qz_free(file->pakContent);
    delete file;
}

int qz_Fflush(QZFILE *file)
{
    if (file && file->disk)
        _qz_Fflush(file->disk);
    return 0;
}

} // extern "C"

FileManager::FileManager()
{
    // Handle 0 marks a free record, so clearing the table makes all of them free.
    std::memset(m_records, 0, sizeof(m_records));
}

bool FileManager::AddFile(const char *path, const char *mode, uint64_t handle)
{
    // Storing handle 0 would leave the record looking free, so it is refused.
    if (handle == 0)
        return false;
    // Looking up 0 finds the first free record; null means the table is full.
    Record *r = find(0);
    if (!r)
        return false;
    std::memset(r, 0, sizeof(*r));
    // At most size - 1 characters are copied into a cleared record, so its last byte stays zero
    // and a longer path is cut off but still terminated.
    if (path)
        std::strncpy(r->path, path, sizeof(r->path) - 1);
    if (mode)
        std::strncpy(r->mode, mode, sizeof(r->mode) - 1);
    r->position = 0;
    r->handle = handle;
    return true;
}

void FileManager::RemoveFile(uint64_t handle)
{
    // Clearing the record also frees it for AddFile(). The test for 0 comes first because find(0)
    // would return a free record, not a file; the two position methods guard themselves the same
    // way.
    if (Record *r = handle ? find(handle) : nullptr)
        std::memset(r, 0, sizeof(*r));
}

void FileManager::MoveCurrentPosition(uint64_t handle, int64_t delta)
{
    if (Record *r = handle ? find(handle) : nullptr)
        r->position += delta;
}

void FileManager::UpdateCurrentPosition(uint64_t handle, int64_t position)
{
    if (Record *r = handle ? find(handle) : nullptr)
        r->position = position;
}

const FileManager::Record *FileManager::FindFile(uint64_t handle) const
{
    for (const Record &r : m_records) {
        // Skips free records when asked for handle 0, unlike find(), which AddFile() relies on to
        // return one. If a handle was added twice, both lookups give the earlier record in the
        // table.
        if (handle && r.handle == handle)
            return &r;
    }
    return nullptr;
}

FileManager::Record *FileManager::find(uint64_t handle)
{
    for (Record &r : m_records) {
        if (r.handle == handle)
            return &r;
    }
    return nullptr;
}
