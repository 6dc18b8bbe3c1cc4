// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QzMemPak.h"

#include "QzFile.h"
#include "QzFileAdapter.h"
#include "QzFile_p.h"

#include <engine/core/CQZArray.h>
#include <engine/runtime/QzOs.h>

#include <lzo/lzo1x.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

// A disk file held in memory under its path.
struct S_MemFile
{
    // Shared by all handles on the file; each handle keeps only its own position. Sizes are int,
    // which limits a memory file to INT_MAX bytes.
    CQZArray<uint8_t> content;
    std::string path;
    uint64_t writeBackAtClose = 0;
    std::mutex lock;
};

// One mounted pak. The stream stays open between reads; savedPosition mirrors the stream's
// position so that sequential reads need no seek.
struct _PakFile
{
    std::string path;     // empty: free slot
    std::string prefix;   // always ends in a backslash
    // May be null on a mounted pak after a failed seek or read; reopenPak then restores it from
    // path and savedPosition.
    FILE *stream = nullptr;
    // Kept as raw bytes; each lookup decodes the fields it needs with get_dword.
    uint8_t header[80] = {};
    int64_t savedPosition = 0;
    std::mutex lock;
};

namespace {

constexpr int kPakSlots = 32;
constexpr size_t kEntrySize = 32;
constexpr size_t kMaxEntryName = 255;

std::mutex g_registryLock;                       // guards registration against lookups
CQZArray<S_MemFile *> *g_memFileLst = nullptr;
// Slots fill from index 0 and are only released all together, so the used ones have no gaps. Loops
// over the table rely on this and stop at the first empty path.
_PakFile g_pakGlobal[kPakSlots];

char lowerAscii(char c)
{
    // Folds A to Z only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
    // through unchanged.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(const std::string &a, const std::string &b)
{
    // Folding never changes a length, so different sizes cannot match. Slash and backslash count
    // as different here, unlike in prefixMatches.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

// ---- Memory files -----------------------------------------------------------------------------

S_MemFile *findMemFile(const std::string &path)
{
    // Takes no lock itself: callers hold g_registryLock, since registration may create or grow the
    // list.
    if (!g_memFileLst)
        return nullptr;
    for (int i = 0; i < g_memFileLst->GetSize(); ++i) {
        S_MemFile *m = (*g_memFileLst)[i];
        if (equalsIgnoringAsciiCase(m->path, path))
            return m;
    }
    return nullptr;
}

bool loadDiskContent(S_MemFile *m)
{
    FILE *disk = _qz_Fopen(m->path.c_str(), "rb");
    if (!disk)
        return true;   // no disk file yet: an empty memory file
    // The length comes from seeking to the end and asking for the position. Each step runs only if
    // the ones before it succeeded, and the size is checked before it is narrowed to int: a 3 GiB
    // file (3221225472 bytes) exceeds INT_MAX and makes the load fail.
    bool ok = _qz_Fseek(disk, 0, 2) == 0;
    const int64_t length = ok ? _qz_Ftell(disk) : -1;
    ok = ok && length >= 0 && length <= INT_MAX && _qz_Fseek(disk, 0, 0) == 0;
    ok = ok && m->content.SetSize(int(length));
    if (ok && length > 0)
        ok = _qz_Fread(m->content.GetData(), int(length), disk) == int(length);
    _qz_Fclose(disk);
    return ok;
}

// Caller holds m->lock.
void writeBack(S_MemFile *m)
{
    // Opening with "wb" truncates the disk file, so both conditions must be tested before the
    // open.
    if (!qzfile_internal::writeEnabled() || m->content.GetSize() == 0)
        return;
    FILE *disk = _qz_Fopen(m->path.c_str(), "wb");
    if (!disk)
        return;
    _qz_Fwrite(m->content.GetData(), m->content.GetSize(), disk);
    _qz_Fclose(disk);
}

// ---- Pak stream access (caller holds the pak's lock) ------------------------------------------

bool reopenPak(_PakFile *pak)
{
    if (pak->stream)
        return true;
    pak->stream = _qz_Fopen(pak->path.c_str(), "rb");
    if (!pak->stream)
        return false;
    // A fresh stream starts at 0 while savedPosition may be anywhere. They must agree before the
    // pak is used, because SafeFseek skips the seek when the wanted offset equals savedPosition.
    if (_qz_Fseek(pak->stream, pak->savedPosition, 0) != 0) {
        _qz_Fclose(pak->stream);
        pak->stream = nullptr;
        return false;
    }
    return true;
}

int SafeFseek(_PakFile *pak, int64_t offset)
{
    if (!reopenPak(pak))
        return -1;
    if (offset == pak->savedPosition)
        return 0;
    const int rc = _qz_Fseek(pak->stream, offset, 0);
    // After a failed seek the stream's real position is uncertain. Closing it leaves savedPosition
    // unchanged as the position that the next reopenPak restores.
    if (rc != 0) {
        _qz_Fclose(pak->stream);
        pak->stream = nullptr;
        return rc;
    }
    pak->savedPosition = offset;
    return 0;
}

int SafeFread(_PakFile *pak, void *buffer, int length)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!reopenPak(pak))
            return 0;
        const int n = _qz_Fread(buffer, length, pak->stream);
        // A short count at the end of the file is a result, not an error, and is not retried.
        // savedPosition moves by the bytes really read; after an error it stays put, so the second
        // attempt starts at the same place and refills the buffer from its start.
        if (n >= 0) {
            pak->savedPosition += n;
            return n;
        }
        // A read error: reopen at the saved position and try once more.
        _qz_Fclose(pak->stream);
        pak->stream = nullptr;
    }
    return 0;
}

bool readAt(_PakFile *pak, int64_t offset, void *buffer, int length)
{
    // Turns a short read into a failure, so callers never decode a partly filled buffer.
    return SafeFseek(pak, offset) == 0 && SafeFread(pak, buffer, length) == length;
}

// ---- Pak lookup -------------------------------------------------------------------------------

struct PakEntry
{
    int64_t dataOffset = 0;   // absolute
    uint32_t storedSize = 0;
    uint32_t unpackedSize = 0;
};

std::string entryName(const std::string &rest)
{
    // The hashes work on exact bytes, so the name must have one spelling first: "Ui/Main.TGA"
    // becomes "ui\main.tga".
    std::string name = rest;
    for (char &c : name) {
        c = lowerAscii(c);
        if (c == '/')
            c = '\\';
    }
    return name;
}

bool GetFileByEntry(const uint8_t *entry, uint32_t hashA, uint32_t hashB, const _PakFile *pak,
                    PakEntry *out)
{
    // Entries are matched by their two hashes alone; no name is compared. Of several entries with
    // the same pair, the first one reached wins.
    if (get_dword(entry + 8) != hashA || get_dword(entry + 12) != hashB)
        return false;
    // The cast makes the addition 64-bit, so two large 32-bit offsets cannot wrap. With a data
    // base of 4096 and an entry offset of 512, the data starts at 4608.
    out->dataOffset = int64_t(get_dword(pak->header + 32)) + get_dword(entry + 16);
    out->unpackedSize = get_dword(entry + 20);
    out->storedSize = get_dword(entry + 24);
    return true;
}

// Caller holds the pak's lock.
bool GetFile(_PakFile *pak, const std::string &rest, PakEntry *out)
{
    const std::string name = entryName(rest);
    if (name.empty() || name.size() > kMaxEntryName)
        return false;
    const uint32_t hashA = CPackLayer::HashA(name.c_str());
    const uint32_t hashB = CPackLayer::HashB(name.c_str());
    // Zero must be ruled out before the modulo below. As an example, the name "ab" has HashA 97 *
    // 131 + 98 = 12805; with 1000 buckets that selects bucket 805, which lies 805 * 32 = 25760
    // bytes into the table.
    const uint32_t buckets = get_dword(pak->header + 8);
    if (buckets == 0)
        return false;   // no table: nothing can be found
    const int64_t table = get_dword(pak->header + 16);
    uint8_t bucket[kEntrySize];
    if (!readAt(pak, table + int64_t(kEntrySize) * (hashA % buckets), bucket, int(kEntrySize)))
        return false;
    bool found = GetFileByEntry(bucket, hashA, hashB, pak, out);
    // The bucket's own entry is tried first, then its collision list. Last bytes 00 01 40 03 mean
    // three entries, 96 bytes in all, starting 0x140 = 320 bytes into the table.
    if (!found && (bucket[28] | bucket[29] | bucket[30] | bucket[31]) != 0) {
        const int64_t listOffset =
            table + ((int64_t(bucket[28]) << 16) | (int64_t(bucket[29]) << 8) | bucket[30]);
        const int count = bucket[31];
        // The count is a single byte, so 255 entries is the largest list a pak can ask for and the
        // buffer holds it.
        uint8_t list[255 * kEntrySize];
        if (count > 0 && readAt(pak, listOffset, list, count * int(kEntrySize))) {
            for (int i = 0; i < count && !found; ++i)
                found = GetFileByEntry(list + i * kEntrySize, hashA, hashB, pak, out);
        }
    }
    // A match whose absolute data offset is 0 counts as not found.
    return found && out->dataOffset != 0;
}

bool prefixMatches(const std::string &prefix, const std::string &path)
{
    // A match guarantees that path is at least as long as prefix, which openPakFile needs when it
    // cuts the prefix off with substr.
    if (path.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = lowerAscii(prefix[i]);
        char b = lowerAscii(path[i]);
        if (a == '/')
            a = '\\';
        if (b == '/')
            b = '\\';
        if (a != b)
            return false;
    }
    return true;
}

bool lzoReady()
{
    // The static runs lzo_init once, even with several threads arriving together, and remembers a
    // failure for the rest of the process.
    static const bool ready = lzo_init() == LZO_E_OK;
    return ready;
}

// Reads and decompresses a compressed entry; null when it cannot be read or does not
// decompress to exactly its unpacked size.
uint8_t *loadCompressed(_PakFile *pak, const PakEntry &entry)
{
    // The sizes come from the pak and are narrowed to int below, so larger values are refused
    // before anything is allocated.
    if (!lzoReady() || entry.unpackedSize > uint32_t(INT_MAX) ||
        entry.storedSize > uint32_t(INT_MAX) || entry.unpackedSize == 0)
        return nullptr;
    auto *content = static_cast<uint8_t *>(qz_malloc(int(entry.unpackedSize)));
    auto *stored = static_cast<uint8_t *>(qz_malloc(entry.storedSize ? int(entry.storedSize) : 1));
    bool ok = content && stored;
    if (ok) {
        // The lock covers only the read from the shared stream. Decompression works on private
        // buffers, so other handles can use the pak meanwhile.
        std::lock_guard<std::mutex> guard(pak->lock);
        ok = readAt(pak, entry.dataOffset, stored, int(entry.storedSize));
    }
    if (ok) {
        // Holds the capacity of content going in and the number of bytes produced coming out. The
        // safe decompressor stays within it, and a shorter result is rejected too.
        lzo_uint outLength = entry.unpackedSize;
        const int rc = lzo1x_decompress_safe(stored, entry.storedSize, content, &outLength,
                                             nullptr);
        ok = rc == LZO_E_OK && outLength == entry.unpackedSize;
    }
    qz_free(stored);
    if (!ok) {
        qz_free(content);
        return nullptr;
    }
    return content;
}

} // namespace

namespace qzfile_internal {

QZFILE *openMemFile(const std::string &path, const char *mode)
{
    S_MemFile *m = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_registryLock);
        m = findMemFile(path);
    }
    if (!m)
        return nullptr;
    auto *file = new (std::nothrow) QZFILE();
    if (!file)
        return nullptr;
    // The handle is allocated first, so a failed open leaves the content alone. Emptying affects
    // every handle on the file; their positions stay and may now lie past the end.
    if (mode[0] == 'w') {
        std::lock_guard<std::mutex> guard(m->lock);
        m->content.SetSize(0);
    }
    file->mem = m;
    return file;
}

int readMem(QZFILE *file, void *buffer, int length)
{
    S_MemFile *m = file->mem;
    std::lock_guard<std::mutex> guard(m->lock);
    // With 10 bytes of content and position 8, a request for 5 returns 2. The count turns negative
    // when another handle has emptied the file, which reads as the end. The end is tested before
    // the buffer, so a null buffer there gives 0.
    int64_t count = int64_t(m->content.GetSize()) - file->position;
    if (count > length)
        count = length;
    if (count <= 0)
        return 0;
    if (!buffer)
        return QZ_ERR_INVALID_ARG;
    std::memcpy(buffer, m->content.GetData() + file->position, size_t(count));
    file->position += count;
    return int(count);
}

int writeMem(QZFILE *file, const void *buffer, int length)
{
    if (length <= 0)
        return 0;
    if (!buffer)
        return QZ_ERR_INVALID_ARG;
    S_MemFile *m = file->mem;
    std::lock_guard<std::mutex> guard(m->lock);
    // Computed in 64 bits so that the limit check cannot overflow. Writing 5 bytes at position 8
    // of a 10-byte file gives end 13: the content grows to 13, two bytes are replaced and three
    // added. A write never shrinks the content.
    const int64_t end = file->position + length;
    if (end > INT_MAX)
        return -1;   // memory files hold at most INT_MAX bytes
    if (end > m->content.GetSize() && !m->content.SetSize(int(end)))
        return -1;
    std::memcpy(m->content.GetData() + file->position, buffer, size_t(length));
    file->position = end;
    return length;
}

int64_t memSize(QZFILE *file)
{
    // Takes no lock. A caller that needs the size to hold still brackets the call with lockMem and
    // unlockMem, and must not call readMem or writeMem in between, since they take the same
    // non-recursive mutex.
    return file->mem->content.GetSize();
}

void lockMem(QZFILE *file)
{
    file->mem->lock.lock();
}

void unlockMem(QZFILE *file)
{
    file->mem->lock.unlock();
}

QZFILE *openPakFile(const std::string &path)
{
    for (int slot = 0; slot < kPakSlots; ++slot) {
        _PakFile *pak = &g_pakGlobal[slot];
        if (pak->path.empty())
            break;
        if (!prefixMatches(pak->prefix, path))
            continue;
        PakEntry entry;
        bool found;
        {
            std::lock_guard<std::mutex> guard(pak->lock);
            found = GetFile(pak, path.substr(pak->prefix.size()), &entry);
        }
        // A pak without the entry passes the search on to the next matching mount, so the earliest
        // mounted pak wins when several hold the path. A compressed entry that fails to load ends
        // the search instead.
        if (!found)
            continue;
        uint8_t *content = nullptr;
        if (entry.storedSize != entry.unpackedSize) {
            content = loadCompressed(pak, entry);
            if (!content)
                return nullptr;   // a damaged entry fails to open rather than read as garbage
        }
        auto *file = new (std::nothrow) QZFILE();
        if (!file) {
            qz_free(content);
            return nullptr;
        }
        file->pak = pak;
        file->pakDataOffset = entry.dataOffset;
        file->pakStoredSize = entry.storedSize;
        file->pakUnpackedSize = entry.unpackedSize;
        // The handle now owns the decompressed buffer. It stays null for an entry stored as is,
        // and readPak chooses its source by that.
        file->pakContent = content;
        return file;
    }
    return nullptr;
}

int readPak(QZFILE *file, void *buffer, int length)
{
    int64_t count = file->pakUnpackedSize - file->position;
    if (count > length)
        count = length;
    if (count <= 0)
        return 0;
    if (!buffer)
        return QZ_ERR_INVALID_ARG;
    // Decompressed content belongs to this handle alone and needs no lock. Otherwise the stream is
    // shared by all handles on the pak, so seek and read happen under one lock; in sequential
    // reads by one handle the seek costs nothing, as savedPosition already matches.
    if (file->pakContent) {
        std::memcpy(buffer, file->pakContent + file->position, size_t(count));
    } else {
        std::lock_guard<std::mutex> guard(file->pak->lock);
        if (SafeFseek(file->pak, file->pakDataOffset + file->position) != 0)
            return 0;
        count = SafeFread(file->pak, buffer, int(count));
    }
    file->position += count;
    return int(count);
}

} // namespace qzfile_internal

uint32_t CPackLayer::HashA(const char *name)
{
    // Bytes from 0x80 up count as negative: 0xE9 adds -23, not 233. Hashing them as unsigned would
    // miss entries with such names.
    uint32_t h = 0;
    for (const char *p = name; *p; ++p)
        h = h * 131u + uint32_t(int32_t(static_cast<signed char>(*p)));
    return h & 0x7fffffffu;
}

uint32_t CPackLayer::HashB(const char *name)
{
    uint32_t h = 0;
    for (const char *p = name; *p; ++p) {
        h = (h << 4) + uint32_t(int32_t(static_cast<signed char>(*p)));
        // When any of the top four bits are set, they are folded into bits 4 to 7 and then
        // cleared, so h stays below 2^28 after each character. For "ab" nothing is folded: 97 * 16
        // + 98 = 1650.
        const uint32_t g = h & 0xf0000000u;
        if (g != 0)
            h = (h ^ (g >> 24)) & ~g;
    }
    return h & 0x7fffffffu;
}

extern "C" {

uint32_t get_dword(const uint8_t *bytes)
{
    // Built byte by byte, so it needs no alignment and gives the same value on any host: 00 00 01
    // 20 reads as 288.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

void qz_AddMemFile(const char *path, int writeBackAtClose)
{
    if (!path)
        return;
    // Held from the duplicate check to the Add, so two callers cannot both register the same path.
    std::lock_guard<std::mutex> guard(g_registryLock);
    if (findMemFile(path))
        return;
    if (!g_memFileLst) {
        g_memFileLst = new (std::nothrow) CQZArray<S_MemFile *>();
        if (!g_memFileLst)
            return;
    }
    auto *m = new (std::nothrow) S_MemFile();
    if (!m)
        return;
    m->path = path;
    m->writeBackAtClose = writeBackAtClose ? 1 : 0;
    // A file too large to hold, or one that cannot be read, is not registered: serving it
    // half loaded would hand out a truncated copy and later write that back over the original.
    if (!loadDiskContent(m) || !g_memFileLst->Add(m))
        delete m;
}

void qz_FlushMemFile(QZFILE *file)
{
    if (!file || !file->mem)
        return;
    std::lock_guard<std::mutex> guard(file->mem->lock);
    writeBack(file->mem);
}

void qz_FlushAllMemFiles(void)
{
    std::lock_guard<std::mutex> registry(g_registryLock);
    if (!g_memFileLst)
        return;
    for (int i = 0; i < g_memFileLst->GetSize(); ++i) {
        // The registry lock is taken before the file's lock, as in qz_CloseAllPakFiles. Code that
        // takes both must keep this order, or two threads could block each other.
        S_MemFile *m = (*g_memFileLst)[i];
        std::lock_guard<std::mutex> guard(m->lock);
        writeBack(m);
    }
}

int qz_CreatePakFile(const char *pakPath, const char *mountPrefix)
{
    if (!pakPath || !mountPrefix)
        return 0;
    std::lock_guard<std::mutex> registry(g_registryLock);
    for (int slot = 0; slot < kPakSlots; ++slot) {
        _PakFile *pak = &g_pakGlobal[slot];
        if (!pak->path.empty())
            continue;
        FILE *stream = _qz_Fopen(pakPath, "rb");
        if (!stream)
            return 0;
        // The header goes straight into the slot, but the slot counts as used only once path is
        // set. A failed read therefore clears the header and leaves the slot free.
        if (_qz_Fread(pak->header, sizeof(pak->header), stream) != int(sizeof(pak->header))) {
            _qz_Fclose(stream);
            std::memset(pak->header, 0, sizeof(pak->header));
            return 0;
        }
        pak->stream = stream;
        // The stream stands right after the 80-byte header, and savedPosition has to say so for
        // the first SafeFseek to be right.
        pak->savedPosition = sizeof(pak->header);
        pak->path = pakPath;
        pak->prefix = mountPrefix;
        // The closing backslash makes the prefix match whole path segments: "data" becomes
        // "data\", which does not match "database\x". An empty prefix becomes a single backslash.
        if (pak->prefix.empty() || (pak->prefix.back() != '\\' && pak->prefix.back() != '/'))
            pak->prefix.push_back('\\');
        else if (pak->prefix.back() == '/')
            pak->prefix.back() = '\\';
        return 1;
    }
    return 0;
}

void qz_CloseAllPakFiles(void)
{
    std::lock_guard<std::mutex> registry(g_registryLock);
    if (g_memFileLst) {
        for (int i = 0; i < g_memFileLst->GetSize(); ++i) {
            S_MemFile *m = (*g_memFileLst)[i];
            {
                // This inner block releases the mutex before the delete below destroys it.
                std::lock_guard<std::mutex> guard(m->lock);
                if (m->writeBackAtClose)
                    writeBack(m);
            }
            delete m;
        }
        delete g_memFileLst;
        // A null list lets qz_AddMemFile start afresh after a shutdown.
        g_memFileLst = nullptr;
    }
    for (_PakFile &pak : g_pakGlobal) {
        if (pak.path.empty())
            break;
        _qz_Fclose(pak.stream);
        pak.stream = nullptr;
        // Clearing path is what marks the slot free for a later qz_CreatePakFile.
        pak.path.clear();
        pak.prefix.clear();
        std::memset(pak.header, 0, sizeof(pak.header));
        pak.savedPosition = 0;
    }
}

} // extern "C"
