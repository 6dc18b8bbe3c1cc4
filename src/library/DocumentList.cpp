// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DocumentList.h"

#include <model/QlDocIdentity.h>

#include <QCollator>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace doclist {

namespace {

// A record's own time, used to order the notebooks within one document. An invalid visit date
// counts as 0 and so falls behind any dated one.
qint64 docListTime(const Record &record, const QString &currentTopic)
{
    // The current notebook before any other of its document, even one visited this instant.
    if (!currentTopic.isEmpty() && record.topicid == currentTopic)
        return std::numeric_limits<qint64>::max();
    return record.lastvisit.isValid() ? record.lastvisit.toMSecsSinceEpoch() : 0;
}

// Plain equality is tried first; the identity helper then decides whether two different spellings
// mean the same document.
bool sameDocument(const QString &a, const QString &b)
{
    return a == b || QlDocIdentity::isEqualToMd5(a, b);
}

// Cuts at the last dot only: "a.tar.gz" gives "a.tar". A leading dot is no extension, so
// ".profile" stays whole.
QString baseName(const QString &file)
{
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? file.left(dot) : file;
}

// The "Name" order's collation keys, kept across loads: a document's name seldom changes
// between two loads, and making a key costs far more than comparing two. Per thread, as
// collators are not shared; dropped when the locale changes or the names pile up.
class NameKeys
{
public:
    // Once per sort, before its keys are asked for.
    void begin()
    {
        const QLocale locale;
        // Keys are dropped only here, never while a sort is using its slots. One sort may
        // therefore take the cache past the limit, and the next begin() empties it. The first call
        // also makes the collator, which slotOf() needs.
        if (!m_collator || m_locale != locale || m_keys.size() > kMostNames) {
            m_slots.clear();
            m_keys.clear();
            m_locale = locale;
            m_collator.emplace(locale);
            m_collator->setCaseSensitivity(Qt::CaseInsensitive);
            m_collator->setNumericMode(true);
        }
    }

    // The slot of a name's key, the same for the same name until the next begin() drops them.
    int slotOf(const QString &name)
    {
        auto it = m_slots.constFind(name);
        if (it == m_slots.constEnd()) {
            // Folded first: the collator keeps case apart in the C locale, whatever it is
            // asked, and "apple" must not follow "Zebra".
            m_keys.push_back(m_collator->sortKey(name.toCaseFolded()));
            it = m_slots.insert(name, int(m_keys.size()) - 1);
        }
        return *it;
    }

    // The reference holds only until slotOf() adds a key, since the vector may then move its
    // contents.
    const QCollatorSortKey &key(int slot) const { return m_keys[size_t(slot)]; }
    int size() const { return int(m_keys.size()); }

private:
    static constexpr size_t kMostNames = 20000;
    std::optional<QCollator> m_collator;
    QLocale m_locale;
    QHash<QString, int> m_slots;
    std::vector<QCollatorSortKey> m_keys;
};

NameKeys &threadNameKeys()
{
    static thread_local NameKeys keys;
    return keys;
}

} // namespace

// Gives neighbouring records of one document the same spelling of its identity, so that later
// string comparisons and hash lookups agree. Going from the back carries the last spelling through
// a whole run: with A, B and C all matching, B becomes C first, then A does. Only neighbours are
// compared, so matching records must already stand together.
void unifyIdentities(QList<Record> &records)
{
    for (qsizetype k = records.size() - 1; k >= 1; --k) {
        const QString &later = records.at(k).localbookmd5;
        Record &earlier = records[k - 1];
        if (earlier.localbookmd5 != later && QlDocIdentity::isEqualToMd5(earlier.localbookmd5, later))
            earlier.localbookmd5 = later;
    }
}

void sortRecords(QList<Record> &records, const SortInput &in)
{
    // One instant serves the whole sort, so all records of the current document get the same
    // value.
    const qint64 now = (in.now.isValid() ? in.now : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
    // The key of each identity.
    QHash<QString, qint64> recent;
    QHash<QString, int> names; // identity -> slot of its name's key
    NameKeys &nameKeys = threadNameKeys();
    if (in.sort == Recent) {
        recent.reserve(records.size() + in.books.size() * 2);
        for (const Record &r : std::as_const(records)) {
            qint64 value;
            if (!in.currentDocument.isEmpty() && QlDocIdentity::isEqualToMd5(r.localbookmd5, in.currentDocument))
                value = now;
            else
                value = r.lastvisit.isValid() ? r.lastvisit.toMSecsSinceEpoch() : 0;
            // A document with several notebooks counts by its newest visit, whichever record comes
            // first.
            auto it = recent.find(r.localbookmd5);
            if (it == recent.end())
                recent.insert(r.localbookmd5, value);
            else if (value > *it)
                *it = value;
        }
        for (const BookRow &b : in.books) {
            if (!b.lastvisit.isValid())
                continue;
            // insert() replaces what the records gave, so a dated book row decides the document's
            // time: a visit at 5000 ms counts as 5100. An undated row was skipped above and leaves
            // the records' value.
            const qint64 v = b.lastvisit.toMSecsSinceEpoch() + 100;
            recent.insert(b.md5, v);
            if (!b.md5long.isEmpty())
                recent.insert(b.md5long, v);
        }
    } else {
        nameKeys.begin();
        names.reserve(in.books.size() * 2);
        // Both forms of the identity lead to the same slot, so a record is found whichever one it
        // carries.
        auto setName = [&](const QString &md5, const QString &md5long, const QString &name) {
            const int slot = nameKeys.slotOf(name);
            names.insert(md5, slot);
            if (!md5long.isEmpty())
                names.insert(md5long, slot);
        };
        for (const BookRow &b : in.books)
            setName(b.md5, b.md5long, baseName(b.file));
        // Runs after the books so that a configured title replaces the name taken from the file.
        // An empty title leaves the file's name in force.
        for (const ConfigRow &c : in.configs) {
            if (!c.title.isEmpty())
                setName(c.md5, c.md5long, c.title);
        }
    }

    // A total key per record: key present, key, identity, time; applied stably.
    struct Key
    {
        int index;
        bool present;
        qint64 time;    // Recent: the document's key
        int name;       // Name: rank of the name's collation key
        // Points into `records`, which must therefore stay unchanged until the sort below is over.
        const QString *id;
        qint64 own;     // the record's own time
    };
    std::vector<Key> keys;
    keys.reserve(size_t(records.size()));
    for (int i = 0; i < records.size(); ++i) {
        const Record &r = records.at(i);
        // A record that finds no key stays `present` = false and ends up behind all that have one.
        Key k{i, false, 0, -1, &r.localbookmd5, docListTime(r, in.currentTopic)};
        if (in.sort == Recent) {
            auto it = recent.constFind(r.localbookmd5);
            if (it != recent.constEnd()) {
                k.present = true;
                k.time = *it;
            }
        } else {
            auto it = names.constFind(r.localbookmd5);
            if (it != names.constEnd()) {
                k.present = true;
                k.name = *it;
            }
        }
        keys.push_back(k);
    }
    const bool byName = in.sort == Name;
    if (byName) {
        // The names in collation order once, so that records compare by rank; names that
        // collate equal share a rank.
        std::vector<int> used;
        // -1 marks a slot not yet met; the 0 set below is a placeholder that keeps a slot from
        // entering `used` twice. The cache may hold many names from earlier loads, and only those
        // in use now are sorted.
        std::vector<int> rank(size_t(nameKeys.size()), -1);
        for (const Key &k : keys) {
            if (k.present && rank[size_t(k.name)] < 0) {
                rank[size_t(k.name)] = 0;
                used.push_back(k.name);
            }
        }
        std::sort(used.begin(), used.end(),
                  [&](int a, int b) { return nameKeys.key(a).compare(nameKeys.key(b)) < 0; });
        // The names "Plan", "plan" and "Zoo" get ranks 0, 0 and 2: case folding makes the first
        // two keys equal, and the gap after them does no harm, as ranks are only compared.
        for (size_t i = 0; i < used.size(); ++i) {
            const bool same = i > 0 && nameKeys.key(used[i - 1]).compare(nameKeys.key(used[i])) == 0;
            rank[size_t(used[i])] = same ? rank[size_t(used[i - 1])] : int(i);
        }
        for (Key &k : keys) {
            if (k.present)
                k.name = rank[size_t(k.name)];
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [byName](const Key &a, const Key &b) {
        if (a.present != b.present)
            return a.present;
        if (a.present) {
            if (byName) {
                if (a.name != b.name)
                    return a.name < b.name;
            } else if (a.time != b.time) {
                return a.time > b.time;
            }
        }
        // Two documents may share a name or a time. Ordering by identity next keeps each one's
        // records side by side, which group() relies on; without it their notebooks could
        // interleave and each document would appear several times.
        if (*a.id != *b.id)
            return *a.id < *b.id;
        // Newest notebook first within a document, with the current one on top through its maximum
        // time.
        return a.own > b.own;
    });
    QList<Record> sorted;
    sorted.reserve(records.size());
    // From here only `index` is used; moving the records out leaves the `id` pointers on strings
    // whose contents are gone.
    for (const Key &k : keys)
        sorted << std::move(records[k.index]);
    records = std::move(sorted);
}

// Only runs are joined, so the records must come sorted. Each item holds the position of its first
// record and the number that follow in the run: A, A, B gives A at 0 with 2 and B at 2 with 1. No
// records give no items.
QList<Item> group(QList<Record> records, QList<Record> *kept)
{
    QList<Item> items;
    QList<Record> out;
    out.reserve(records.size());
    for (Record &r : records) {
        // The item is made before the record is moved, so its identity is still readable and
        // out.size() is the position the record is about to take.
        if (items.isEmpty() || !sameDocument(items.last().localbookmd5, r.localbookmd5))
            items << Item{r.localbookmd5, int(out.size()), 0};
        ++items.last().count;
        out << std::move(r);
    }
    if (kept)
        *kept = std::move(out);
    return items;
}

// Drops characters without putting anything in their place: "a/b:c" becomes "abc". The result can
// be empty, which the caller has to handle.
QString cleanName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char(':') || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            continue;
        // The loop sees UTF-16 units, so a character beyond the basic plane, such as an emoji,
        // arrives as two surrogates and both are dropped.
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            continue;
        default:
            break;
        }
        out += c;
    }
    return out;
}

// Unlike cleanName(), this leaves colons and control characters in and takes out the wildcard,
// quote and percent signs as well. A name made only of such signs comes back empty.
QString sanitizeFileNameString(const QString &name)
{
    QString out = name;
    out.remove(QRegularExpression(QStringLiteral(R"([/\\?%*|"<>])")));
    return out;
}

// The current file decides the extension, whatever the new name ends in: "Report.pdf" for
// "old.epub" gives "Report.epub". The name's last dotted part is cut first, so the extension is
// not doubled.
QString renamedFileName(const QString &sanitizedName, const QString &currentFile)
{
    const QString ext = QFileInfo(currentFile).suffix();
    const QString base = baseName(sanitizedName);
    return ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
}

// The suffix is lowered before any comparison, so "A.EPUB" and "a.epub" get the same badge, and
// the entries of `videoExtensions` must be in lower case to match. A file without a suffix gets an
// empty text.
Badge formatBadge(const QString &file, const QSet<QString> &videoExtensions)
{
    const QString ext = QFileInfo(file).suffix().toLower();
    Badge b;
    if (ext == QLatin1String("epub")) {
        b.text = QStringLiteral("ePub");
        b.fill = QColor(146, 207, 72);
        return b;
    }
    b.fill = videoExtensions.contains(ext) ? QColor(189, 160, 220) : QColor(221, 62, 53);
    b.text = ext.toUpper();
    if (b.text == QLatin1String("CVVLINK"))
        b.text = QStringLiteral("VLK");
    return b;
}

} // namespace doclist
