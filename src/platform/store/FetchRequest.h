// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <limits>
#include <memory>

namespace store {

class Predicate;

struct SortDescriptor
{
    QString key;
    bool ascending = true;
};

// What to fetch from one entity. The result kind is chosen by the Context call that runs it
// (records, object ids, rows or a count).
class FetchRequest
{
public:
    explicit FetchRequest(QString entity = {});

    const QString &entity() const { return m_entity; }
    void setEntity(const QString &entity) { m_entity = entity; }

    // No predicate means every record of the entity.
    void setPredicate(const Predicate &predicate);
    // Parses a predicate format ("topicid = %@ and (zindex & 16384) == 0"); a format that does
    // not parse makes the fetch fail with that error.
    void setPredicateFormat(const QString &format, const QVariantList &arguments = {});
    const Predicate *predicate() const { return m_predicate.get(); }
    // The predicate as shared by the copies of this request: one kept request reads with the
    // same one each time, so the store can keep its SQL form.
    const std::shared_ptr<const Predicate> &sharedPredicate() const { return m_predicate; }
    const QString &predicateError() const { return m_predicateError; }

    const QList<SortDescriptor> &sortDescriptors() const { return m_sort; }
    void setSortDescriptors(const QList<SortDescriptor> &sort) { m_sort = sort; }

    int fetchLimit() const { return m_limit; }        // 0: no limit
    void setFetchLimit(int limit) { m_limit = limit; }
    int fetchOffset() const { return m_offset; }
    void setFetchOffset(int offset) { m_offset = offset; }

    // Record, object-id and count results see the context's unsaved inserts, changes and
    // deletes (on by default). Row results always read the saved store.
    bool includesPendingChanges() const { return m_pending; }
    void setIncludesPendingChanges(bool include) { m_pending = include; }

    // Row results: the attributes to read ("objectID" gives the row's ObjectId); all
    // attributes when empty. With group-by, list the grouped attributes here too.
    const QStringList &propertiesToFetch() const { return m_properties; }
    void setPropertiesToFetch(const QStringList &properties) { m_properties = properties; }
    const QStringList &propertiesToGroupBy() const { return m_groupBy; }
    void setPropertiesToGroupBy(const QStringList &properties) { m_groupBy = properties; }
    // Row results: transformable attributes as their archive bytes (a QByteArray), undecoded,
    // for readers that look at the bytes before paying for a decode.
    bool returnsEncodedTransformables() const { return m_encoded; }
    void setReturnsEncodedTransformables(bool encoded) { m_encoded = encoded; }

    // Row results: only the rows whose key (ObjectId::key) lies in [from, to), so that one read
    // may be split into parts read apart; every key unless set.
    void setKeyRange(qint64 from, qint64 to)
    {
        m_keyFrom = from;
        m_keyTo = to;
    }
    qint64 keyFrom() const { return m_keyFrom; }
    qint64 keyTo() const { return m_keyTo; }
    bool hasKeyRange() const
    {
        return m_keyFrom != std::numeric_limits<qint64>::min() || m_keyTo != std::numeric_limits<qint64>::max();
    }

    // A hint for a sorted, limited fetch whose predicate many records meet: read the records
    // in the order of the first sort key's index and stop at the limit, rather than gather
    // every match and sort them. The answer is the same; only the way to it changes. Ignored
    // when no index starts with that key.
    bool scansInSortOrder() const { return m_sortOrderScan; }
    void setScansInSortOrder(bool scan) { m_sortOrderScan = scan; }

    // Adds a column "name" to row results counting the non-nil values of 'key' (per group when
    // grouping), as a 64-bit integer.
    void addCount(const QString &key, const QString &name = QStringLiteral("count"));
    struct Count { QString key; QString name; };
    const QList<Count> &counts() const { return m_counts; }

private:
    QString m_entity;
    std::shared_ptr<const Predicate> m_predicate;
    QString m_predicateError;
    QList<SortDescriptor> m_sort;
    int m_limit = 0;
    int m_offset = 0;
    qint64 m_keyFrom = std::numeric_limits<qint64>::min();
    qint64 m_keyTo = std::numeric_limits<qint64>::max();
    bool m_pending = true;
    bool m_encoded = false;
    bool m_sortOrderScan = false;
    QStringList m_properties;
    QStringList m_groupBy;
    QList<Count> m_counts;
};

} // namespace store
