// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PendingChanges.h"

#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>

// Copies a context's unsaved inserts, updates and deletions into plain values and replays them in
// that order. restore() looks updated and deleted records up again by id, so entries whose record
// is no longer found are passed over.
PendingChanges PendingChanges::capture(store::Context *context)
{
    PendingChanges out;
    if (!context)
        return out;
    context->processPendingChanges();
    for (store::Record *r : context->insertedObjects()) {
        QVariantMap values;
        for (const store::AttributeDescription &a : r->entity().attributes())
            values.insert(a.name, r->primitiveValue(a.name));
        out.m_inserted.append({r->entity().name(), values});
    }
    for (store::Record *r : context->updatedObjects()) {
        // An inserted record already has its full attribute set in the first list, and for a
        // deleted one the id below is enough.
        if (!r->isInserted() && !r->isDeleted())
            out.m_updated.append({r->objectId(), r->changedValues()});
    }
    for (store::Record *r : context->deletedObjects()) {
        // A record inserted and deleted since the last save leaves nothing to replay, so it enters
        // no list.
        if (!r->isInserted())
            out.m_deleted.append(r->objectId());
    }
    return out;
}

void PendingChanges::restore(store::Context *context) const
{
    if (!context)
        return;
    for (const Inserted &ins : m_inserted) {
        store::Record *r = context->insertNewObject(ins.entity);
        if (!r)
            continue;
        for (auto it = ins.values.cbegin(); it != ins.values.cend(); ++it)
            r->setPrimitiveValue(it.key(), it.value());
    }
    for (const Updated &up : m_updated) {
        if (store::Record *r = context->existingObjectWithId(up.id)) {
            for (auto it = up.values.cbegin(); it != up.values.cend(); ++it)
                r->setPrimitiveValue(it.key(), it.value());
        }
    }
    for (const store::ObjectId &id : m_deleted) {
        if (store::Record *r = context->existingObjectWithId(id))
            context->deleteObject(r);
    }
}
