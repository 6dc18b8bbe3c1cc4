// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DocumentList.h"

#include <model/QlDocIdentity.h>

#include <QCollator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <vector>

namespace doclist {

namespace {

const QString kBook = QStringLiteral("localbookmd5");

qint64 docListTime(const QVariantMap &record, const QString &currentTopic)
{
    // The current notebook before any other of its document, even one visited this instant.
    if (!currentTopic.isEmpty() && record.value(QStringLiteral("topicid")).toString() == currentTopic)
        return std::numeric_limits<qint64>::max();
    const QDateTime d = record.value(QStringLiteral("lastvisit")).toDateTime();
    return d.isValid() ? d.toMSecsSinceEpoch() : 0;
}

bool sameDocument(const QString &a, const QString &b)
{
    return a == b || QlDocIdentity::isEqualToMd5(a, b);
}

QString baseName(const QString &file)
{
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? file.left(dot) : file;
}

} // namespace

void unifyIdentities(QList<QVariantMap> &records)
{
    for (qsizetype k = records.size() - 1; k >= 1; --k) {
        const QString later = records.at(k).value(kBook).toString();
        QVariantMap &earlier = records[k - 1];
        const QString own = earlier.value(kBook).toString();
        if (own != later && QlDocIdentity::isEqualToMd5(own, later))
            earlier.insert(kBook, later);
    }
}

void sortRecords(QList<QVariantMap> &records, const SortInput &in)
{
    const qint64 now = (in.now.isValid() ? in.now : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
    // The key of each identity.
    QHash<QString, qint64> recent;
    QHash<QString, QString> names;
    if (in.sort == Recent) {
        for (const QVariantMap &r : std::as_const(records)) {
            const QString id = r.value(kBook).toString();
            qint64 value;
            if (!in.currentDocument.isEmpty() && QlDocIdentity::isEqualToMd5(id, in.currentDocument))
                value = now;
            else {
                const QDateTime d = r.value(QStringLiteral("lastvisit")).toDateTime();
                value = d.isValid() ? d.toMSecsSinceEpoch() : 0;
            }
            auto it = recent.find(id);
            if (it == recent.end())
                recent.insert(id, value);
            else if (value > *it)
                *it = value;
        }
        for (const QVariantMap &b : in.books) {
            const QDateTime d = b.value(QStringLiteral("lastvisit")).toDateTime();
            if (!d.isValid())
                continue;
            const qint64 v = d.toMSecsSinceEpoch() + 100;
            recent.insert(b.value(QStringLiteral("md5")).toString(), v);
            const QString full = b.value(QStringLiteral("md5long")).toString();
            if (!full.isEmpty())
                recent.insert(full, v);
        }
    } else {
        auto setName = [&](const QVariantMap &row, const QString &name) {
            names.insert(row.value(QStringLiteral("md5")).toString(), name);
            const QString full = row.value(QStringLiteral("md5long")).toString();
            if (!full.isEmpty())
                names.insert(full, name);
        };
        for (const QVariantMap &b : in.books)
            setName(b, baseName(b.value(QStringLiteral("file")).toString()));
        for (const QVariantMap &c : in.configs) {
            const QString title = c.value(QStringLiteral("title")).toString();
            if (!title.isEmpty())
                setName(c, title);
        }
    }

    // A total key per record: key present, key, identity, time; applied stably.
    struct Key
    {
        int index;
        bool present;
        qint64 time;    // Recent: the document's key
        int name;       // Name: index of the collation key
        QString id;
        qint64 own;     // the record's own time
    };
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    QHash<QString, int> collated;
    std::vector<QCollatorSortKey> sortKeys;
    std::vector<Key> keys;
    keys.reserve(size_t(records.size()));
    for (int i = 0; i < records.size(); ++i) {
        const QVariantMap &r = records.at(i);
        Key k{i, false, 0, -1, r.value(kBook).toString(), docListTime(r, in.currentTopic)};
        if (in.sort == Recent) {
            auto it = recent.constFind(k.id);
            if (it != recent.constEnd()) {
                k.present = true;
                k.time = *it;
            }
        } else {
            auto it = names.constFind(k.id);
            if (it != names.constEnd()) {
                k.present = true;
                auto c = collated.constFind(*it);
                if (c == collated.constEnd()) {
                    sortKeys.push_back(collator.sortKey(*it));
                    c = collated.insert(*it, int(sortKeys.size()) - 1);
                }
                k.name = *c;
            }
        }
        keys.push_back(std::move(k));
    }
    const bool byName = in.sort == Name;
    std::stable_sort(keys.begin(), keys.end(), [byName, &sortKeys](const Key &a, const Key &b) {
        if (a.present != b.present)
            return a.present;
        if (a.present) {
            if (byName) {
                if (a.name != b.name) {
                    const int c = sortKeys[size_t(a.name)].compare(sortKeys[size_t(b.name)]);
                    if (c != 0)
                        return c < 0;
                }
            } else if (a.time != b.time) {
                return a.time > b.time;
            }
        }
        if (a.id != b.id)
            return a.id < b.id;
        return a.own > b.own;
    });
    QList<QVariantMap> sorted;
    sorted.reserve(records.size());
    for (const Key &k : keys)
        sorted << records.at(k.index);
    records = std::move(sorted);
}

QList<Item> group(const QList<QVariantMap> &records, QList<QVariantMap> *kept)
{
    QList<Item> items;
    QList<QVariantMap> out;
    out.reserve(records.size());
    for (const QVariantMap &r : records) {
        if (!r.contains(QStringLiteral("objectID")))
            continue;
        const QString id = r.value(kBook).toString();
        if (items.isEmpty() || !sameDocument(items.last().localbookmd5, id))
            items << Item{id, int(out.size()), 0};
        ++items.last().count;
        out << r;
    }
    if (kept)
        *kept = std::move(out);
    return items;
}

QString cleanName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char(':') || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            continue;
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

QString sanitizeFileNameString(const QString &name)
{
    QString out = name;
    out.remove(QRegularExpression(QStringLiteral(R"([/\\?%*|"<>])")));
    return out;
}

QString renamedFileName(const QString &sanitizedName, const QString &currentFile)
{
    const QString ext = QFileInfo(currentFile).suffix();
    const QString base = baseName(sanitizedName);
    return ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
}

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
