// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <utility>

class QVariant;

namespace store {
class EntityDescription;
class Record;
} // namespace store

// One attribute written on many records of a kind, found by its name once and afterwards only
// checked against the record's entity: making thousands of records then hashes no attribute
// name per value. Only for plain attributes a record stores as given (not a cover, which the
// record classes keep apart).
class AttributeSlot
{
public:
    explicit AttributeSlot(QString name) : m_name(std::move(name)) {}

    // What setValueForKey(name, value) writes, a null text as nil, as the records' setters do.
    void set(store::Record *record, const QVariant &value);
    void setText(store::Record *record, const QString &value);

private:
    int indexIn(const store::EntityDescription &entity);

    QString m_name;
    int m_index = -1;
};
