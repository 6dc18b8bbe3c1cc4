// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CVDictionaryTool.h"

#include "TitleTrie.h"

#include <db/QlModelTool.h>
#include <platform/store/FetchRequest.h>

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <deque>

namespace {

const QString kNoteid = QStringLiteral("noteid");
const QString kTopicid = QStringLiteral("topicid");
const QString kIndex = QStringLiteral("index");
// Always in the trie: web addresses are found through it.
const QString kLinkMark = QStringLiteral("://");

inline bool isWordUnit(char16_t u)
{
    return TitleTrie::isWordUnit(u);
}

bool isSchemeUnit(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

// Units allowed in a URL's user, password, host, path, query or fragment, plus "%" and "#".
bool isUrlUnit(char16_t u)
{
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    static const QStringView others(u"-._~!$&'()*+,;=:@/?[]%#");
    return u < 128 && others.contains(QChar(u));
}

bool isHashtagUnit(char32_t c)
{
    return c == '_' || c == ':' || QChar::isLetterOrNumber(c);
}

// The lower-cased text and, where lower-casing changed its length (İ becomes two units),
// for each lower-case unit the original units it came from.
struct LowerText
{
    QString text;
    std::vector<int> from; // start in the original of the character unit i came from
    std::vector<int> to;   // its end there
    bool mapped = false;

    int start(int i) const { return mapped ? from[size_t(i)] : i; }
    int end(int i) const { return mapped ? to[size_t(i) - 1] : i; } // of the range ending at i
};

// Whether `text` is ASCII, and whether it holds an upper-case letter. Branch-free over plain
// units, so the compiler runs it over many units at once: most texts need no case table.
void asciiCase(const char16_t *units, qsizetype count, bool &ascii, bool &upper)
{
    char16_t high = 0;
    char16_t anyUpper = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = units[i];
        high |= u & 0xff80;
        anyUpper |= char16_t(char16_t(u - u'A') < 26);
    }
    ascii = high == 0;
    upper = anyUpper != 0;
}

LowerText lowered(const QString &original)
{
    LowerText out;
    bool ascii = false, upper = false;
    asciiCase(reinterpret_cast<const char16_t *>(original.constData()), original.size(), ascii,
              upper);
    if (ascii) {
        // Same units as toLower gives, without its table: shared as it is, or one copy.
        out.text = original;
        if (upper) {
            for (QChar &c : out.text) {
                if (char16_t(c.unicode() - u'A') < 26)
                    c = QChar(char16_t(c.unicode() + 32));
            }
        }
        return out;
    }
    out.text = original.toLower();
    if (out.text.size() == original.size())
        return out;
    out.mapped = true;
    out.text.clear();
    const qsizetype n = original.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype len = 1;
        if (original.at(i).isHighSurrogate() && i + 1 < n && original.at(i + 1).isLowSurrogate())
            len = 2;
        const QString lower = original.mid(i, len).toLower();
        out.text += lower;
        for (qsizetype k = 0; k < lower.size(); ++k) {
            out.from.push_back(int(i));
            out.to.push_back(int(i + len));
        }
        i += len;
    }
    return out;
}

// A title found: where it starts and ends in the lower-cased text. A hashtag mark (a "#"
// whose hashtag is measured only if the scan reaches it) has no end.
struct Found
{
    int start;
    int end;
};
constexpr int kHashtagMark = -1;

class TitleLinkFinder final : public HotwordDictionaryTool
{
public:
    std::optional<HotWordList> determineHotwordsOfText(const QString &text,
                                                       const HotwordDictionaryHandle &dictionary,
                                                       bool enableHashtag) override
    {
        return CVDictionaryTool::determineHotwordsOfText(text, dictionary.get(), enableHashtag);
    }
};

// A small rule table: irregular forms, words that do not change, then endings.
QString pluralOfWord(const QString &w)
{
    static const QHash<QString, QString> irregular{
        {QStringLiteral("man"), QStringLiteral("men")},
        {QStringLiteral("woman"), QStringLiteral("women")},
        {QStringLiteral("child"), QStringLiteral("children")},
        {QStringLiteral("person"), QStringLiteral("people")},
        {QStringLiteral("mouse"), QStringLiteral("mice")},
        {QStringLiteral("foot"), QStringLiteral("feet")},
        {QStringLiteral("tooth"), QStringLiteral("teeth")},
        {QStringLiteral("goose"), QStringLiteral("geese")},
        {QStringLiteral("ox"), QStringLiteral("oxen")},
        {QStringLiteral("leaf"), QStringLiteral("leaves")},
        {QStringLiteral("life"), QStringLiteral("lives")},
        {QStringLiteral("knife"), QStringLiteral("knives")},
        {QStringLiteral("wife"), QStringLiteral("wives")},
        {QStringLiteral("half"), QStringLiteral("halves")},
        {QStringLiteral("wolf"), QStringLiteral("wolves")},
        {QStringLiteral("shelf"), QStringLiteral("shelves")},
        {QStringLiteral("analysis"), QStringLiteral("analyses")},
        {QStringLiteral("thesis"), QStringLiteral("theses")},
        {QStringLiteral("criterion"), QStringLiteral("criteria")},
        {QStringLiteral("phenomenon"), QStringLiteral("phenomena")},
    };
    static const QSet<QString> unchanged{
        QStringLiteral("sheep"),   QStringLiteral("fish"),  QStringLiteral("deer"),
        QStringLiteral("series"),  QStringLiteral("species"), QStringLiteral("news"),
        QStringLiteral("information"), QStringLiteral("equipment"), QStringLiteral("data"),
    };
    if (w.isEmpty() || !w.back().isLetter() || unchanged.contains(w))
        return w;
    if (const auto it = irregular.constFind(w); it != irregular.cend())
        return *it;
    static const QStringView vowels(u"aeiou");
    const QChar last = w.back();
    if (last == u'y' && w.size() > 1 && !vowels.contains(w.at(w.size() - 2)))
        return w.chopped(1) + QStringLiteral("ies");
    if (w.endsWith(QLatin1String("s")) || w.endsWith(QLatin1String("x"))
        || w.endsWith(QLatin1String("z")) || w.endsWith(QLatin1String("ch"))
        || w.endsWith(QLatin1String("sh")))
        return w + QStringLiteral("es");
    return w + QLatin1Char('s');
}

bool onlyEnglish(const QString &piece)
{
    return std::all_of(piece.cbegin(), piece.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || c == u'-' || c == u'_' || c == u' ';
    });
}

} // namespace

QString CVDictionaryTool::englishPlural(const QString &singular)
{
    const qsizetype blank = singular.lastIndexOf(QLatin1Char(' '));
    return singular.left(blank + 1) + pluralOfWord(singular.mid(blank + 1));
}

TitleLinkSource CVDictionaryTool::readTitles(const QVariantList &topics,
                                             const QVariantList &additionalTitles,
                                             QlModelTool *tool)
{
    TitleLinkSource source;
    for (const QVariant &t : additionalTitles) {
        if (t.typeId() == QMetaType::QString)
            source.additionalTitles << t.toString();
    }
    QStringList topicids;
    for (const QVariant &r : topics)
        topicids << r.toMap().value(kTopicid).toString();
    if (!tool || topicids.isEmpty())
        return source;

    // Reference notes: a note standing for another one takes its target's colour.
    QHash<QString, QString> referrerOf;
    QStringList referenced;
    for (const QVariantMap &row : tool->getRefNotesInTopics(topicids)) {
        const QString target = row.value(QStringLiteral("evernoteid")).toString();
        if (!referrerOf.contains(target))
            referenced << target;
        referrerOf.insert(target, row.value(kNoteid).toString());
    }
    store::FetchRequest request(QStringLiteral("BookNote"));
    const QString visible = QStringLiteral(
        " and zindex >= 0 and (zindex & (16384+32768)) == 0 and groupnoteid = nil");
    if (referenced.isEmpty()) {
        request.setPredicateFormat(QStringLiteral("topicid in %@") + visible,
                                   {QVariant(QVariantList(topicids.begin(), topicids.end()))});
    } else {
        request.setPredicateFormat(
            QStringLiteral("(topicid in %@ or noteid in %@)") + visible,
            {QVariant(QVariantList(topicids.begin(), topicids.end())),
             QVariant(QVariantList(referenced.begin(), referenced.end()))});
    }
    request.setPropertiesToFetch(
        {kNoteid, kTopicid, QStringLiteral("notetitle"), QStringLiteral("mindlinks")});
    const QList<QVariantMap> rows = tool->fetchRows(request);
    QHash<QString, qsizetype> rowOf;
    for (qsizetype i = 0; i < rows.size(); ++i)
        rowOf.insert(rows.at(i).value(kNoteid).toString(), i);

    QHash<QString, int> indexOf;
    auto giveReferrer = [&](const QString &id, int index) {
        const auto ref = referrerOf.constFind(id);
        if (ref != referrerOf.cend())
            indexOf.insert(*ref, index); // replaces an earlier index
    };
    for (const QVariant &r : topics) {
        const QVariantMap record = r.toMap();
        const QVariantList entries = record.value(QStringLiteral("dictNotesInfo")).toList();
        QSet<QString> dictNotes;
        for (const QVariant &e : entries)
            dictNotes.insert(e.toMap().value(kNoteid).toString());
        for (const QVariant &e : entries) {
            const QString start = e.toMap().value(kNoteid).toString();
            const int index = e.toMap().value(kIndex).toInt();
            std::deque<QString> pending{start};
            while (!pending.empty()) {
                const QString id = pending.front();
                pending.pop_front();
                // Another dictionary note's branch is its own entry's to colour.
                if (indexOf.contains(id) || (id != start && dictNotes.contains(id)))
                    continue;
                indexOf.insert(id, index);
                if (const auto at = rowOf.constFind(id); at != rowOf.cend()) {
                    for (const QString &child : QlModelTool::mindlinksToArray(
                             rows.at(*at).value(QStringLiteral("mindlinks")).toString()))
                        pending.push_back(child);
                }
                giveReferrer(id, index);
            }
        }
        if (record.value(QStringLiteral("selfDictionary")).toBool()) {
            const QString topicid = record.value(kTopicid).toString();
            const int index = record.value(kIndex).toInt();
            for (const QVariantMap &row : rows) {
                const QString id = row.value(kNoteid).toString();
                if (row.value(kTopicid).toString() != topicid || indexOf.contains(id))
                    continue;
                indexOf.insert(id, index);
                giveReferrer(id, index);
            }
        }
    }
    for (const QVariantMap &row : rows) {
        const QString id = row.value(kNoteid).toString();
        const auto index = indexOf.constFind(id);
        if (index != indexOf.cend())
            source.titles << LinkTitle{id, row.value(QStringLiteral("notetitle")).toString(), *index};
    }
    return source;
}

TitleLinkDictionary CVDictionaryTool::build(const TitleLinkSource &source)
{
    TitleLinkDictionary out;
    QStringList titles;
    // One title from several notes takes the colour of the lowest note id, so colours do not
    // change from one rebuild to the next.
    QList<LinkTitle> notes = source.titles;
    std::sort(notes.begin(), notes.end(),
              [](const LinkTitle &a, const LinkTitle &b) { return a.noteid < b.noteid; });
    auto setIndex = [&out](const QString &key, int index) {
        if (!out.titleIndexMap.contains(key))
            out.titleIndexMap.insert(key, index);
    };
    for (const LinkTitle &note : notes) {
        const QStringList pieces =
            note.title.toLower().split(QRegularExpression(QStringLiteral("[;；]")));
        for (const QString &raw : pieces) {
            const QString piece = QlModelTool::titleLinkKey(raw);
            if (piece.isEmpty())
                continue;
            if (onlyEnglish(piece)) {
                const QString plural = englishPlural(piece);
                titles << plural;
                setIndex(plural, note.index);
                if (plural != piece && !out.pluralMap.contains(plural))
                    out.pluralMap.insert(plural, piece);
            }
            titles << piece;
            setIndex(piece, note.index);
        }
    }
    for (const QString &t : source.additionalTitles) {
        const QString trimmed = t.trimmed();
        if (!trimmed.isEmpty())
            titles << trimmed.toLower();
    }
    titles << kLinkMark;
    out.trie = std::make_shared<const TitleTrie>(titles);
    return out;
}

TitleLinkDictionary CVDictionaryTool::buildDictionaryFromTopics(
    const std::optional<QVariantList> &topics, const QVariantList &additionalTitles,
    QlModelTool *tool)
{
    if (!topics)
        return {};
    return build(readTitles(*topics, additionalTitles, tool));
}

std::shared_ptr<const HotwordDictionary> CVDictionaryTool::buildDictionary(const QStringList &titles)
{
    return std::make_shared<const TitleTrie>(titles);
}

std::optional<HotWordList> CVDictionaryTool::determineHotwordsOfText(
    const QString &text, const HotwordDictionary *dictionary, bool enableHashtag)
{
    const auto *trie = dynamic_cast<const TitleTrie *>(dictionary);
    if (!trie || trie->isEmpty())
        return std::nullopt;
    HotWordList out;
    out.reserve(std::min<qsizetype>(text.size() / 16, 64));
    const LowerText lower = lowered(text);
    const int length = int(lower.text.size());
    const auto *t = reinterpret_cast<const char16_t *>(lower.text.utf16());

    // One pass, token by token: a word's units are read once to find its end, and the word
    // is looked up once; every title the automaton ends at a token is kept. Titles
    // are found in the order of their ends, and several may share a start.
    thread_local std::vector<Found> buffer;
    std::vector<Found> &found = buffer;
    found.clear();
    std::uint32_t state = TitleTrie::kRoot;
    for (int i = 0; i < length;) {
        const char16_t u = t[i];
        int end = i + 1;
        std::uint32_t token;
        if (isWordUnit(u)) {
            // The text ends in a null unit, which is no word unit.
            while (isWordUnit(t[end]))
                ++end;
            token = trie->wordToken(t + i, end - i);
        } else {
            if (enableHashtag && u == u'#')
                found.push_back({i, kHashtagMark});
            token = trie->unitToken(u);
        }
        state = trie->step(state, token);
        for (std::uint32_t o = trie->output(state); o != TitleTrie::kRoot; o = trie->nextOutput(o))
            found.push_back({end - trie->titleLength(o), end});
        i = end;
    }
    // By start, and at one start the longest first and a hashtag after every title. Found by
    // their ends, they are nearly in order already: each moves back past a few at most.
    auto before = [](const Found &a, const Found &b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    };
    for (size_t k = 1; k < found.size(); ++k) {
        const Found f = found[k];
        size_t at = k;
        for (; at > 0 && before(f, found[at - 1]); --at)
            found[at] = found[at - 1];
        found[at] = f;
    }

    auto record = [&out, &lower](int kind, int from, int to) {
        const int start = lower.start(from);
        out.append(HotWordEntry{kind, TextRange{start, lower.end(to) - start}, {}});
    };
    // From left to right, the longest title at each start not inside an earlier find; a
    // hashtag where no title starts.
    int next = 0;
    for (const Found &f : found) {
        const int n = f.start;
        if (n < next)
            continue;
        if (f.end == kHashtagMark) {
            int e = n + 1;
            while (e < length) {
                char32_t c = t[e];
                int width = 1;
                if (QChar::isHighSurrogate(c) && e + 1 < length && QChar::isLowSurrogate(t[e + 1])) {
                    c = QChar::surrogateToUcs4(t[e], t[e + 1]);
                    width = 2;
                }
                if (!isHashtagUnit(c))
                    break;
                e += width;
            }
            if (e > n + 1) {
                record(HotWordEntry::Hashtag, n, e);
                next = e;
            }
        } else if (f.end - n == 3 && QStringView(t + n, 3) == kLinkMark) {
            int h = n;
            while (h > 0 && isSchemeUnit(t[h - 1]))
                --h;
            int e = f.end;
            if (h < n) {
                while (e < length && isUrlUnit(t[e]))
                    ++e;
                record(HotWordEntry::Link, h, e);
            }
            // An address may stop inside a word: the next start is after it.
            while (e < length && isWordUnit(t[e]) && isWordUnit(t[e - 1]))
                ++e;
            next = e;
        } else {
            record(HotWordEntry::TitleWord, n, f.end);
            next = f.end;
        }
    }
    return out;
}

void CVDictionaryTool::install()
{
    HotwordDictionaryTool::install(std::make_unique<TitleLinkFinder>());
}
