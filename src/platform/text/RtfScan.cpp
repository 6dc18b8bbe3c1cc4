// SPDX-License-Identifier: AGPL-3.0-or-later
// Why a byte test is enough: with no \' or \uN escape in the bytes, every printable ASCII
// character the reader puts out comes from one literal byte, in byte order. So an occurrence
// of the needle starts at a literal byte equal to its first character and runs on literally
// until the needle ends or something the reader does not put out comes between two of its
// characters. That something always starts with a byte that is not printable ASCII text: a
// backslash, a brace, a line end or another control byte, or an 8-bit byte. Hence: the bytes
// hold the needle, or a prefix of it followed by such a byte. Anything else cannot match.
#include "Rtf.h"

#include <QString>

#include <cstring>
#include <string>
#include <vector>

namespace rtfscan {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A byte that is not plain text to the reader: an occurrence may break off before it.
bool breaksText(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u >= 0x7f || c == '\\' || c == '{' || c == '}';
}

// Characters beyond ASCII that compare equal to an ASCII letter ignoring case (the Kelvin
// sign, the long s), with their UTF-8 bytes: the reader takes 8-bit bytes as UTF-8.
struct FoldSource
{
    char ascii;
    QByteArray utf8;
};

const std::vector<FoldSource> &foldSources()
{
    static const std::vector<FoldSource> sources = [] {
        std::vector<FoldSource> out;
        for (char32_t u = 0x80; u <= 0xffff; ++u) {
            if (QChar::isSurrogate(u))
                continue;
            const char32_t folded = QChar::toCaseFolded(u);
            if (folded < 0x80)
                out.push_back({char(folded), QString(QChar(char16_t(u))).toUtf8()});
        }
        return out;
    }();
    return sources;
}

} // namespace rtfscan

bool Rtf::mayContainText(QByteArrayView bytes, QStringView needle)
{
    using namespace rtfscan;
    if (needle.isEmpty())
        return true;
    std::string key; // short needles stay in place: this runs once per text box of a search
    key.reserve(size_t(needle.size()));
    for (QChar c : needle) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || breaksText(char(u)))
            return true;
        key += lowerAscii(char(u));
    }
    const char *data = bytes.data();
    const qsizetype size = bytes.size();

    // Escaped characters (\'hh, \uN) may spell any letter: leave those bytes to the reader.
    // One look at what follows each backslash finds both.
    const char *const stop = data + size;
    for (auto *at = static_cast<const char *>(std::memchr(data, '\\', size_t(size))); at;
         at = static_cast<const char *>(std::memchr(at + 1, '\\', size_t(stop - at - 1)))) {
        if (at + 1 == stop)
            break;
        if (at[1] == '\'' || (at[1] == 'u' && at + 2 < stop && (isAsciiDigit(at[2]) || at[2] == '-')))
            return true;
    }
    for (const FoldSource &source : foldSources()) {
        if (key.find(source.ascii) == std::string::npos)
            continue;
        // Found by its lead byte, which plain ASCII text never holds.
        const qsizetype n = source.utf8.size();
        for (auto *at = static_cast<const char *>(std::memchr(data, source.utf8.front(), size_t(size)));
             at; at = static_cast<const char *>(std::memchr(at + 1, source.utf8.front(), size_t(stop - at - 1)))) {
            if (stop - at >= n && std::memcmp(at, source.utf8.constData(), size_t(n)) == 0)
                return true;
        }
    }

    const char first = key.front();
    const char firstUpper = first >= 'a' && first <= 'z' ? char(first - ('a' - 'A')) : first;
    const char *end = data + size;
    for (char variant : {first, firstUpper}) {
        for (const char *p = data; p < end; ++p) {
            p = static_cast<const char *>(std::memchr(p, variant, size_t(end - p)));
            if (!p)
                break;
            qsizetype matched = 1;
            const auto keySize = qsizetype(key.size());
            while (matched < keySize && p + matched < end && lowerAscii(p[matched]) == key[size_t(matched)])
                ++matched;
            if (matched == keySize || p + matched == end || breaksText(p[matched]))
                return true;
        }
        if (first == firstUpper)
            break;
    }
    return false;
}
