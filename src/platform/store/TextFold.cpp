// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextFold.h"

#include <QLoggingCategory>

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace store {

namespace {

Q_LOGGING_CATEGORY(lcStoreText, "store.text")

bool isAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

char32_t codePointAt(const QString &s, qsizetype i)
{
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    return c.unicode();
}

// True when a combining mark starts at `i`: a match may not end there, or it would split a
// character from its accents.
bool markAt(const QString &s, qsizetype i)
{
    return i < s.size() && QChar::isMark(codePointAt(s, i));
}

bool matchFolded(TextMatch match, const QString &h, const QString &n)
{
    if (n.isEmpty())
        return true;
    switch (match) {
    case TextMatch::Contains:
        for (qsizetype i = h.indexOf(n); i >= 0; i = h.indexOf(n, i + 1))
            if (!markAt(h, i + n.size()))
                return true;
        return false;
    case TextMatch::BeginsWith:
        return h.startsWith(n) && !markAt(h, n.size());
    case TextMatch::EndsWith:
        return h.endsWith(n);
    }
    return false;
}

bool matchBytes(TextMatch match, std::string_view h, std::string_view n)
{
    switch (match) {
    case TextMatch::Contains:
        return h.find(n) != std::string_view::npos;
    case TextMatch::BeginsWith:
        return h.substr(0, n.size()) == n;
    case TextMatch::EndsWith:
        return h.size() >= n.size() && h.substr(h.size() - n.size()) == n;
    }
    return false;
}

struct FoldedNeedle
{
    int flags = 0;
    QString folded;
    QByteArray utf8;
    bool ascii = true;
};

// store_contains / store_beginswith / store_endswith (haystack, needle, flags).
void matchFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const auto match = static_cast<TextMatch>(reinterpret_cast<intptr_t>(sqlite3_user_data(ctx)));
    if (argc != 3 || sqlite3_value_type(argv[0]) != SQLITE_TEXT ||
        sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const int flags = sqlite3_value_int(argv[2]) & 3;
    const bool ci = flags & 1;
    const bool di = flags & 2;
    const auto *hText = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const std::string_view hay(hText ? hText : "", size_t(sqlite3_value_bytes(argv[0])));
    if (!ci && !di) {
        const auto *nText = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
        const std::string_view needle(nText ? nText : "", size_t(sqlite3_value_bytes(argv[1])));
        sqlite3_result_int(ctx, matchBytes(match, hay, needle) ? 1 : 0);
        return;
    }

    // The needle is the same on every row of a query: fold it once and keep it with the
    // statement.
    FoldedNeedle local;
    const FoldedNeedle *needle = static_cast<const FoldedNeedle *>(sqlite3_get_auxdata(ctx, 1));
    if (!needle || needle->flags != flags) {
        const auto *nText = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
        local.flags = flags;
        local.folded =
            foldText(QString::fromUtf8(nText ? nText : "", sqlite3_value_bytes(argv[1])), ci, di);
        local.utf8 = local.folded.toUtf8();
        local.ascii = isAscii(local.folded);
        // SQLite may free the copy at once; this call goes on with `local`.
        sqlite3_set_auxdata(ctx, 1, new FoldedNeedle(local),
                            [](void *p) { delete static_cast<FoldedNeedle *>(p); });
        needle = &local;
    }
    if (needle->folded.isEmpty()) {
        sqlite3_result_int(ctx, 1);
        return;
    }

    bool asciiHay = true;
    for (char c : hay) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            asciiHay = false;
            break;
        }
    }
    if (asciiHay) {
        // ASCII has no marks, and folds to lower case: the common case stays on bytes.
        if (!needle->ascii) {
            sqlite3_result_int(ctx, 0);
            return;
        }
        thread_local std::string lowered;
        lowered.assign(hay);
        if (ci)
            for (char &c : lowered)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
        const std::string_view n(needle->utf8.constData(), size_t(needle->utf8.size()));
        sqlite3_result_int(ctx, matchBytes(match, lowered, n) ? 1 : 0);
        return;
    }
    const QString folded = foldText(QString::fromUtf8(hay.data(), qsizetype(hay.size())), ci, di);
    sqlite3_result_int(ctx, matchFolded(match, folded, needle->folded) ? 1 : 0);
}

} // namespace

namespace {

bool isHangulSyllable(char32_t cp)
{
    return cp >= 0xAC00 && cp <= 0xD7A3;
}

// Conjoining jamo: letters that canonical composition joins into Hangul syllables.
bool isConjoiningJamo(char32_t cp)
{
    return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0xA960 && cp <= 0xA97F)
        || (cp >= 0xD7B0 && cp <= 0xD7FF);
}

// Canonical decomposition that leaves Hangul syllables whole: a syllable is one letter to a
// reader, and splitting it into jamo would let "하" match inside "한". Jamo sequences compose
// into their syllables first, so decomposed and precomposed Korean fold alike.
QString decomposeKeepingHangul(const QString &text)
{
    bool hangul = false;
    for (QChar c : text) {
        if (isHangulSyllable(c.unicode()) || isConjoiningJamo(c.unicode())) {
            hangul = true;
            break;
        }
    }
    if (!hangul)
        return text.normalized(QString::NormalizationForm_D);
    // Syllables are starters (combining class 0), so decomposing the runs between them apart
    // gives the same result as decomposing the whole text.
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString out;
    out.reserve(composed.size() * 2);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < composed.size(); ++i) {
        if (!isHangulSyllable(composed.at(i).unicode()))
            continue;
        out += composed.mid(runStart, i - runStart).normalized(QString::NormalizationForm_D);
        out += composed.at(i);
        runStart = i + 1;
    }
    out += composed.mid(runStart).normalized(QString::NormalizationForm_D);
    return out;
}

// The whole-string fold: decompose, case fold, drop non-spacing marks.
QString slowFold(const QString &text, bool caseInsensitive, bool diacriticInsensitive)
{
    QString s = decomposeKeepingHangul(text);
    if (caseInsensitive)
        s = s.toCaseFolded();
    if (diacriticInsensitive) {
        QString out;
        out.reserve(s.size());
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char32_t cp = codePointAt(s, i);
            const qsizetype units = cp > 0xFFFF ? 2 : 1;
            if (QChar::category(cp) != QChar::Mark_NonSpacing)
                out.append(s.constData() + i, units);
            i += units - 1;
        }
        s = out;
    }
    return s;
}

// Folds of single BMP characters, computed on first use and shared by all threads (a race
// stores the same value twice). A slot holds up to three UTF-16 units and their count; count
// 7 marks a character the per-character path cannot take (longer result, or a decomposition
// starting with a combining mark, which canonical reordering could move).
constexpr uint64_t kComputed = uint64_t(1) << 63;
constexpr unsigned kNoFastPath = 7;
std::atomic<uint64_t> g_foldSlots[3][0x10000];

uint64_t computeSlot(char16_t u, bool caseInsensitive, bool diacriticInsensitive)
{
    const QString one(QChar{u});
    const QString folded = slowFold(one, caseInsensitive, diacriticInsensitive);
    const QString decomposed = one.normalized(QString::NormalizationForm_D);
    const bool startsWithMark =
        !decomposed.isEmpty() && QChar::combiningClass(codePointAt(decomposed, 0)) != 0;
    if (folded.size() > 3 || startsWithMark)
        return kComputed | (uint64_t(kNoFastPath) << 48);
    uint64_t slot = kComputed | (uint64_t(folded.size()) << 48);
    for (qsizetype i = 0; i < folded.size(); ++i)
        slot |= uint64_t(folded.at(i).unicode()) << (16 * i);
    return slot;
}

// Character by character through the table: the same result as slowFold() whenever the text
// holds no combining marks of its own and no characters outside the BMP, which is most text.
bool fastFold(const QString &text, bool caseInsensitive, bool diacriticInsensitive, QString &out)
{
    std::atomic<uint64_t> *table =
        g_foldSlots[(caseInsensitive ? 1 : 0) + (diacriticInsensitive ? 2 : 0) - 1];
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out += (caseInsensitive && u >= 'A' && u <= 'Z') ? QChar(u + 32) : c;
            continue;
        }
        // Marks may need reordering and jamo composing: only the whole-string path does both.
        if (c.isSurrogate() || QChar::combiningClass(u) != 0 || isConjoiningJamo(u))
            return false;
        uint64_t slot = table[u].load(std::memory_order_relaxed);
        if (!slot) {
            slot = computeSlot(u, caseInsensitive, diacriticInsensitive);
            table[u].store(slot, std::memory_order_relaxed);
        }
        const unsigned count = unsigned(slot >> 48) & 7;
        if (count == kNoFastPath)
            return false;
        for (unsigned i = 0; i < count; ++i)
            out += QChar(char16_t(slot >> (16 * i)));
    }
    return true;
}

} // namespace

QString foldText(const QString &text, bool caseInsensitive, bool diacriticInsensitive)
{
    if (!caseInsensitive && !diacriticInsensitive)
        return text;
    if (isAscii(text))
        return caseInsensitive ? text.toLower() : text;
    QString out;
    if (fastFold(text, caseInsensitive, diacriticInsensitive, out))
        return out;
    return slowFold(text, caseInsensitive, diacriticInsensitive);
}

QString foldForSearch(const QString &text)
{
    return foldText(text, true, true);
}

bool foldedMatch(TextMatch match, const QString &haystack, const QString &needle,
                 bool caseInsensitive, bool diacriticInsensitive)
{
    if (needle.isEmpty())
        return true;
    if (!caseInsensitive && !diacriticInsensitive) {
        switch (match) {
        case TextMatch::Contains:
            return haystack.contains(needle);
        case TextMatch::BeginsWith:
            return haystack.startsWith(needle);
        case TextMatch::EndsWith:
            return haystack.endsWith(needle);
        }
    }
    return matchFolded(match, foldText(haystack, caseInsensitive, diacriticInsensitive),
                       foldText(needle, caseInsensitive, diacriticInsensitive));
}

bool foldedContains(const QString &haystack, const QString &needle, bool caseInsensitive,
                    bool diacriticInsensitive)
{
    return foldedMatch(TextMatch::Contains, haystack, needle, caseInsensitive,
                       diacriticInsensitive);
}

void registerStoreFunctions(sqlite3 *db)
{
    if (!db) {
        qCWarning(lcStoreText) << "no connection to install the text functions on";
        return;
    }
    static const struct
    {
        const char *name;
        TextMatch match;
    } functions[] = {
        {"store_contains", TextMatch::Contains},
        {"store_beginswith", TextMatch::BeginsWith},
        {"store_endswith", TextMatch::EndsWith},
    };
    for (const auto &f : functions) {
        const int rc = sqlite3_create_function_v2(
            db, f.name, 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
            reinterpret_cast<void *>(static_cast<intptr_t>(f.match)), matchFunction, nullptr,
            nullptr, nullptr);
        if (rc != SQLITE_OK)
            qCWarning(lcStoreText)
                << "cannot install SQL function" << f.name << ":" << sqlite3_errstr(rc);
    }
}

} // namespace store
