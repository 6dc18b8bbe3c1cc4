// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FontLoader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

extern "C" {
#include <mupdf/fitz.h>
}

namespace fitz {

namespace {

// Finds a font file for a name and opens it through MuPDF as a substitute face. installFontLoader
// registers two hooks: loadSystemFont turns away the standard 14 names, while the CJK hook skips
// that test, and both end in loadNamedFont. That one copies the two shared folder strings under
// the mutex, normalizes the name, tries the mapped resource file and then a documents file, and
// hands the path to openFace. A null result leaves the choice of face to MuPDF.
std::mutex g_foldersMutex;
std::string g_resourceFolder;
std::string g_documentsFolder;

// The library's documents folder comes from the shell; until it says, no fonts are read from
// any documents folder (not the user's own: the library lives in the application's folder).
void folders(std::string *resources, std::string *documents)
{
    // Copies both strings out, so the lock is not held while files are looked up and opened.
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    *resources = g_resourceFolder;
    *documents = g_documentsFolder;
}

bool lowerEquals(const std::string &a, const char *b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    // tolower is undefined for negative values, and a font name may hold bytes above 0x7F, hence
    // the casts to unsigned char.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool lowerPrefix(const std::string &a, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    return a.size() >= n && lowerEquals(a.substr(0, n), prefix);
}

bool validUtf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = s[i];
        // The lead byte gives the number of continuation bytes: 0xE5 >> 4 is 14, so two follow. A
        // stray continuation byte such as 0x80 matches no case and gives -1.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The last continuation byte must lie inside the string: a two-byte lead at index 2 of a
        // 3-byte string gives 2 + 1 >= 3 and fails. A plain ASCII byte in last place passes.
        if (extra < 0 || i + size_t(extra) >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += extra + 1;
    }
    return true;
}

bool fileExists(const std::string &path)
{
    struct stat st;
    // An empty path, as join returns for an unset folder, counts as no file, and so does a
    // directory.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string join(const std::string &folder, const std::string &file)
{
    // Without this test an unset folder would turn into a path at the file system's root.
    if (folder.empty())
        return std::string();
    return folder.back() == '/' ? folder + file : folder + "/" + file;
}

// Loads a face from a file and marks it a substitute; null when it cannot be opened (MuPDF
// then goes on down its own chain). C values only around fz_try.
fz_font *openFace(fz_context *ctx, const char *name, const char *path, int index) noexcept
{
    fz_font *font = nullptr;
    fz_var(font);
    fz_try(ctx)
    {
        font = fz_new_font_from_file(ctx, name, path, index, 0);
        fz_font_flags(font)->ft_substitute = 1;
        if (std::getenv("MULOG"))
            std::printf("pdf_load_windows_font: loading font from '%s'\n", path);
    }
    fz_catch(ctx)
    {
        fz_warn(ctx, "cannot load freetype font from a file %s", path);
        font = nullptr;
    }
    return font;
}

// The resource map, then the documents folder. Null when neither has a file.
fz_font *loadNamedFont(fz_context *ctx, const char *rawName) noexcept
{
    std::string resources, documents;
    std::string path;
    int index = 0;
    std::string name;
    // The strings can throw on allocation, and this runs under a noexcept hook called from C,
    // where an escaping exception would end the program.
    try {
        folders(&resources, &documents);
        name = normalizedFontName(rawName ? rawName : "");
        const ResourceFont rf = resourceFontFor(name);
        index = rf.index;
        path = join(resources, rf.file);
        if (!fileExists(path))
            path = join(documents, safeFontFileName(name) + ".ttf");
        if (!fileExists(path))
            return nullptr;
    } catch (...) {
        return nullptr;
    }
    // The name and path strings stay alive in this frame for the whole call, and openFace itself
    // holds only C values across MuPDF's longjmp.
    return openFace(ctx, name.c_str(), path.c_str(), index);
}

fz_font *loadSystemFont(fz_context *ctx, const char *name, int, int, int) noexcept
{
    if (!name)
        return nullptr;
    bool standard = false;
    try {
        standard = isStandard14Name(name);
    } catch (...) {
        return nullptr;
    }
    // The standard 14 always come from MuPDF's built-in data.
    if (standard)
        return nullptr;
    return loadNamedFont(ctx, name);
}

fz_font *loadSystemCjkFont(fz_context *ctx, const char *name, int, int) noexcept
{
    return name ? loadNamedFont(ctx, name) : nullptr;
}

} // namespace

void installFontLoader(fz_context *ctx)
{
    fz_install_load_system_font_funcs(ctx, loadSystemFont, loadSystemCjkFont, nullptr);
}

void setFontFolders(const std::string &resourceFolder, const std::string &documentsFolder)
{
    // Both folders change under one lock, so a reader never pairs a new one with an old one.
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    g_resourceFolder = resourceFolder;
    g_documentsFolder = documentsFolder;
}

ResourceFont resourceFontFor(const std::string &name)
{
    // Prefix tests also take style suffixes: "SimHei,Bold" maps like "SimHei", whereas the
    // lowerEquals names must match in full.
    if (lowerPrefix(name, "SimHei"))
        return {"2072.dat", 0};
    if (lowerPrefix(name, "STSong") || lowerPrefix(name, "ArialUnicodeMS"))
        return {"2075.dat", 0};
    if (lowerEquals(name, "FangSong_GB2312") || lowerEquals(name, "FangSong"))
        return {"2071.dat", 0};
    if (lowerEquals(name, "KaiTi_GB2312"))
        return {"2070.dat", 0};
    if (lowerEquals(name, "batang"))
        return {"2074.dat", 0};
    if (lowerEquals(name, "Microsoft YaHei") || lowerEquals(name, "Microsoft YaHei Bold"))
        return {"2072.dat", 0};
    if (lowerEquals(name, "YouYuan") || lowerPrefix(name, "SimSun"))
        return {"2073.dat", 0};
    // Shares its file with SimSun but uses the second face. The SimSun prefix test above does not
    // catch it, because the name starts with N.
    if (lowerPrefix(name, "NSimSun"))
        return {"2073.dat", 1};
    // Unknown names get a file too, so loadNamedFont reaches the documents folder only when the
    // mapped resource file is missing.
    return {"2072.dat", 0};
}

// The four bytes cannot be UTF-8: 0xCB announces one continuation byte and 0xCE is not one. Other
// names that are not UTF-8 come back unchanged.
std::string normalizedFontName(const std::string &name)
{
    // 宋体 in GBK (the same bytes in GB 18030).
    if (!validUtf8(name) && name == "\xCB\xCE\xCC\xE5")
        return "SimSun";
    return name;
}

std::string safeFontFileName(const std::string &name)
{
    std::string out;
    for (unsigned char c : name) {
        if (out.size() >= 64)
            break;
        const bool keep = std::isalnum(c) || c == ' ' || c == '_' || c == '-' || c == '.'
                          || c == ',' || c == '+';
        // isalnum depends on the locale, so the 0x80 test keeps the result ASCII. Replacement goes
        // byte by byte: a Chinese character of three UTF-8 bytes becomes "___".
        out += (keep && c < 0x80) ? char(c) : '_';
    }
    // Runs at most once, as the new front is '_': "../a" is ".._a" after the loop above and "_._a"
    // here.
    while (!out.empty() && out.front() == '.')
        out.front() = '_';
    if (out.empty())
        out = "_";
    return out;
}

bool isStandard14Name(const std::string &name)
{
    static const char *const kNames[] = {
        "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
        "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
        "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Symbol", "ZapfDingbats",
        // Aliases producers write for them.
        "CourierNew", "CourierNew,Bold", "CourierNew,Italic", "CourierNew,BoldItalic",
        "CourierNewPSMT", "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT",
        "CourierNewPS-BoldItalicMT", "Arial", "Arial,Bold", "Arial,Italic", "Arial,BoldItalic",
        "ArialMT", "Arial-BoldMT", "Arial-ItalicMT", "Arial-BoldItalicMT", "TimesNewRoman",
        "TimesNewRoman,Bold", "TimesNewRoman,Italic", "TimesNewRoman,BoldItalic",
        "TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-ItalicMT",
        "TimesNewRomanPS-BoldItalicMT", "Helvetica,Bold", "Helvetica,Italic",
        "Helvetica,BoldItalic", "Times", "Times,Bold", "Times,Italic", "Times,BoldItalic",
        "Courier,Bold", "Courier,Italic", "Courier,BoldItalic", "Symbol,Bold", "Symbol,Italic",
        "Symbol,BoldItalic",
    };
    // "Times New Roman,Bold" thus matches "TimesNewRoman,Bold". Case still counts, and a subset
    // prefix such as "ABCDEF+" is not removed.
    std::string squeezed;
    for (char c : name)
        if (c != ' ')
            squeezed += c;
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char *n) { return squeezed == n; });
}

} // namespace fitz
