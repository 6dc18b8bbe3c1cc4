// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QzFileAdapter.h"

#include <engine/runtime/QzOs.h>

#include <dirent.h>
#include <sys/types.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Backslashes become slashes; a doubled backslash collapses into one slash.
std::string translatedPath(const char *path)
{
    // The result is never longer than the input, so the one reservation is enough. Backslashes
    // pair up from the left: two in a row give one slash, three give two.
    std::string out;
    out.reserve(std::strlen(path));
    for (const char *p = path; *p; ++p) {
        if (*p == '\\') {
            out.push_back('/');
            if (p[1] == '\\')
                ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

} // namespace

struct qz_dir_s
{
    DIR *dir;
};

extern "C" {

FILE *_qz_Fopen(const char *path, const char *mode)
{
    if (!path || !mode)
        return nullptr;
    const std::string translated = translatedPath(path);
    FILE *file = std::fopen(translated.c_str(), mode);
    if (!file)
        qz_printk("can't load file %s\r\n", translated.c_str());
    return file;
}

int _qz_Fread(void *buffer, int length, FILE *file)
{
    // Negative lengths are refused before the cast to size_t, which would turn -1 into a huge
    // count.
    if (!file || length < 0)
        return QZ_ERR_INVALID_ARG;
    if (!buffer && length != 0)
        return QZ_ERR_INVALID_ARG;
    const size_t done = std::fread(buffer, 1, size_t(length), file);
    if (done == size_t(length))
        return length;
    // With 40 bytes left, a request for 100 returns 40 and the next one returns 0.
    return std::ferror(file) ? -1 : int(done);
}

int _qz_Fwrite(const void *buffer, int length, FILE *file)
{
    if (!file || length < 0)
        return QZ_ERR_INVALID_ARG;
    if (!buffer && length != 0)
        return QZ_ERR_INVALID_ARG;
    const size_t done = std::fwrite(buffer, 1, size_t(length), file);
    if (done == size_t(length))
        return length;
    return std::ferror(file) ? -1 : int(done);
}

int _qz_Fseek(FILE *file, int64_t offset, int whence)
{
    // This check also guards the index into kWhence, and it comes first, so a bad whence on a null
    // file gives -4, not -1.
    if (whence < 0 || whence > 2)
        return QZ_ERR_INVALID_ARG;
    if (!file)
        return -1;
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    return fseeko(file, off_t(offset), kWhence[whence]) == 0 ? 0 : -1;
}

int64_t _qz_Ftell(FILE *file)
{
    return file ? int64_t(ftello(file)) : -1;
}

void _qz_Fclose(FILE *file)
{
    if (file)
        std::fclose(file);
}

int _qz_Fflush(FILE *file)
{
    if (file)
        std::fflush(file);
    return 0;
}

void translate_filename(char *path)
{
    if (!path)
        return;
    // Works one for one in place, so the length stays the same and a doubled backslash becomes two
    // slashes, unlike in translatedPath.
    for (char *p = path; *p; ++p) {
        if (*p == '\\')
            *p = '/';
    }
}

static void fillEntry(const dirent *ent, qz_find_data *entry)
{
    // Zeroing first and copying at most 255 bytes keeps name NUL-terminated. A symbolic link to a
    // directory has its own d_type and so gives isDirectory 0.
    std::memset(entry, 0, sizeof(*entry));
    entry->isDirectory = ent->d_type == DT_DIR ? 1 : 0;
    std::strncpy(entry->name, ent->d_name, sizeof(entry->name) - 1);
}

QZ_FIND_HANDLE qz_FindFirstFile(const char *directoryPath, qz_find_data *entry)
{
    if (!directoryPath || !entry)
        return qz_ErrorHandle<QZ_FIND_HANDLE>(QZ_ERR_OPENDIR);
    std::string path(directoryPath);
    for (char &c : path) {
        if (c == '\\')
            c = '/';
    }
    qz_printk("opendir %s\r\n", path.c_str());
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return qz_ErrorHandle<QZ_FIND_HANDLE>(QZ_ERR_OPENDIR);
    // Cleared here as well, so that a stream yielding no first entry still returns a handle, with
    // an empty name in entry.
    std::memset(entry, 0, sizeof(*entry));
    if (const dirent *ent = readdir(dir))
        fillEntry(ent, entry);
    // The handle takes over the open stream, and qz_FindClose releases both. Without a handle
    // nobody could close the stream, so it is closed here.
    auto *handle = new (std::nothrow) qz_dir_s{dir};
    if (!handle) {
        closedir(dir);
        return qz_ErrorHandle<QZ_FIND_HANDLE>(QZ_ERR_OPENDIR);
    }
    return handle;
}

int qz_FindNextFile(QZ_FIND_HANDLE handle, qz_find_data *entry)
{
    if (!handle || qz_IsErrorHandle(handle) || !entry)
        return QZ_ERR_INVALID_ARG;
    // The dirent belongs to the stream and the next readdir may overwrite it, hence the copy into
    // entry.
    const dirent *ent = readdir(handle->dir);
    if (!ent)
        return QZ_ERR_NO_MORE;
    fillEntry(ent, entry);
    return 0;
}

int qz_FindClose(QZ_FIND_HANDLE handle)
{
    if (!handle || qz_IsErrorHandle(handle))
        return QZ_ERR_NO_MORE;
    // The handle is freed even when closedir fails, so it must not be used again after either
    // result.
    const int rc = closedir(handle->dir);
    delete handle;
    return rc == 0 ? 0 : QZ_ERR_NO_MORE;
}

int qz_DeleteFile(const char *)
{
    return 0;
}

int qz_CopyFile(const char *, const char *)
{
    return 0;
}

int qz_MoveFile(const char *, const char *)
{
    return 0;
}

void qz_GetSelfPath(char *buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
}

void qz_playsound(const char *)
{
}

qz_call_result qz_CallExProc(const char *, const char *)
{
    return qz_call_result{{0, 0, 0}};
}

qz_call_result qz_CallHttp(const char *, const char *)
{
    return qz_call_result{{0, 0, 0}};
}

} // extern "C"
