// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/store/ObjectId.h>

#include <QList>
#include <QString>
#include <QVariantMap>

namespace store {
class Context;
}

// The unsaved changes of a context, as plain values. A failed save throws a context's changes
// away; the shell takes this snapshot before a save it cannot afford to lose (quitting) and lays
// it back over the context when the save fails, so the user can keep working and try again.
// Records inserted come back as new records with the same attribute values (their string ids
// are attributes, so every reference to them still holds); pointers to them do not survive.
class PendingChanges
{
public:
    static PendingChanges capture(store::Context *context);
    void restore(store::Context *context) const;
    bool isEmpty() const
    {
        return m_inserted.isEmpty() && m_updated.isEmpty() && m_deleted.isEmpty();
    }

private:
    struct Inserted
    {
        QString entity;
        QVariantMap values;
    };
    struct Updated
    {
        store::ObjectId id;
        QVariantMap values;
    };
    QList<Inserted> m_inserted;
    QList<Updated> m_updated;
    QList<store::ObjectId> m_deleted;
};
