// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EPubPath.h"

#include <engine/runtime/ConvertUTF.h>

#include <vector>

namespace {

// Turns hrefs taken from a book into normalised paths below the book's folder, or refuses them.
// epubResolveHref cuts off the fragment, percent-decodes the rest, checks it for NULs and invalid
// UTF-8, then walks the base folder and the path into one list of segments that ".." may shorten
// but not underrun. The checks run on decoded text, so an escaped "%2e%2e" meets the same rules as
// a plain "..".
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Paths are converted to UTF-16 for the file layer, which stops at an invalid sequence: such a
// path would name another file.
bool isValidUtf8(const std::string &text)
{
    const auto *p = reinterpret_cast<const UTF8 *>(text.data());
    const UTF8 *end = p + text.size();
    while (p < end) {
        const UTF8 lead = *p;
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Checked before p moves: the length guessed from the lead byte holds only for a legal
        // sequence, and p would otherwise step past end on a cut one.
        if (!isLegalUTF8Sequence(p, end))
            return false;
        p += length;
    }
    return true;
}

} // namespace

std::string epubPercentDecode(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" has size 3, so at i = 0 the test is 2 < 3.
        // Output is not scanned again, so "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool epubResolveHref(const std::string &baseFolder, const std::string &href, EPubBookPath *out)
{
    // Split before decoding, so a "%23" stays part of the file name and does not start a fragment.
    const size_t hash = href.find('#');
    const std::string rawPath = href.substr(0, hash);
    std::string path = epubPercentDecode(rawPath);
    if (path.empty() || path.find('\0') != std::string::npos || !isValidUtf8(path)
        || (hash != std::string::npos && !isValidUtf8(href.substr(hash))))
        return false;
    for (char &c : path) {
        if (c == '\\')
            c = '/';
    }
    // Tested after backslashes became slashes, so a leading backslash is refused too.
    if (path[0] == '/')
        return false;

    std::vector<std::string> segments;
    auto walk = [&segments](const std::string &text) {
        size_t start = 0;
        // An empty text or one ending in "/" yields an empty last segment, which is skipped; end +
        // 1 then passes size() and ends the loop.
        while (start <= text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string segment = text.substr(start, end - start);
            if (segment == "..") {
                if (segments.empty())
                    return false;
                segments.pop_back();
            } else if (!segment.empty() && segment != ".") {
                segments.push_back(segment);
            }
            start = end + 1;
        }
        return true;
    };
    // Both walks share one list: "OEBPS/" then "../img/a.png" leaves "img/a.png", while "../../a"
    // fails. An href such as "." with an empty base names no file and is refused.
    if (!walk(baseFolder) || !walk(path) || segments.empty())
        return false;

    std::string relative;
    for (const std::string &s : segments) {
        if (!relative.empty())
            relative.push_back('/');
        relative += s;
    }
    if (out) {
        out->relative = relative;
        out->fragment = hash == std::string::npos ? std::string() : href.substr(hash);
    }
    return true;
}
