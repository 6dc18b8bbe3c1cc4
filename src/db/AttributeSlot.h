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
// name per value. The writes a record class makes its own through setValueForKey (a book's
// "thumbnail", a notebook's "thumbnails", a medium's "data", any write to a note, which may
// pass it on to the note it refers to) go through setValueForKey, as written by name.
class AttributeSlot
{
public:
    explicit AttributeSlot(QString name) : m_name(std::move(name)) {}

    // What setValueForKey(name, value) writes, a null text as nil, as the records' setters do.
    void set(store::Record *record, const QVariant &value);
    void setText(store::Record *record, const QString &value);

private:
    int indexIn(const store::Record &record);

    QString m_name;
    int m_index = -1;
    QString m_entity; // the kind m_byName was decided for
    bool m_byName = false;
};
