// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

namespace store {

// Identity of a record: the store it belongs to, its entity and its row key. A plain value:
// copy it, compare it, hash it and pass it to other threads, where a context of the same store
// turns it back into a record. A record inserted and not yet saved has a temporary id (negative
// key, unique in the process); saving gives it a permanent one, and the record object keeps
// answering with the new id from then on.
//
// An id is two words: its store and entity are kept once per process (a store has few
// entities), so the identity maps and a large save's lists of ids stay small.
class ObjectId
{
public:
    ObjectId() = default;
    ObjectId(const QString &storeId, const QString &entity, qint64 key);

    bool isNull() const { return m_key == 0; }
    bool isTemporary() const { return m_key < 0; }
    const QString &storeId() const;
    const QString &entity() const;
    qint64 key() const { return m_key; }
    // The id of another record of the same store and entity.
    ObjectId withKey(qint64 key) const
    {
        ObjectId id = *this;
        id.m_key = key;
        return id;
    }

    // "<store>/<entity>/p<key>" for saved records, ".../t<n>" for temporary ids.
    QString toString() const;
    static ObjectId fromString(const QString &text);   // null id when the text is not one

    // A new temporary id, unique in this process.
    static ObjectId makeTemporary(const QString &storeId, const QString &entity);

    // One origin per store and entity, so comparing origins compares both names.
    friend bool operator==(const ObjectId &a, const ObjectId &b)
    {
        return a.m_key == b.m_key && a.m_origin == b.m_origin;
    }
    friend bool operator!=(const ObjectId &a, const ObjectId &b) { return !(a == b); }
    friend bool operator<(const ObjectId &a, const ObjectId &b);

    struct Origin;

private:
    const Origin *m_origin = nullptr;   // shared and never freed; nullptr for empty names
    qint64 m_key = 0;
};

size_t qHash(const ObjectId &id, size_t seed = 0) noexcept;

} // namespace store

Q_DECLARE_METATYPE(store::ObjectId)
