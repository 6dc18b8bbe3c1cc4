// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSyncChanges.h"

#include <db/NoteSyncState.h>
#include <db/QlModelTool.h>

#include <QVariantMap>

// Sorts the stored sync state of one notebook into guid sets, changed note ids and the highest
// update number, without writing anything.
NoteSyncChanges NoteSyncChanges::find(QlModelTool *tool, const QString &topicid)
{
    NoteSyncChanges out;
    const NoteSyncState state = NoteSyncState::read(*tool, topicid);
    for (const QVariant &v : state.difference.value(QStringLiteral("delSet")).toList()) {
        const QString guid = v.toMap().value(QStringLiteral("evernoteid")).toString();
        if (!guid.isEmpty())
            out.deletedGuids.insert(guid);
    }
    for (const QVariant &v : state.difference.value(QStringLiteral("newSet")).toList()) {
        const QVariantMap entry = v.toMap();
        const QString guid = entry.value(QStringLiteral("evernoteid")).toString();
        if (!guid.isEmpty())
            out.newGuids.insert(guid);
        // Entered even without a service guid, since a note never sent may be known by its local
        // id alone.
        out.newNoteIds.insert(entry.value(QStringLiteral("noteid")).toString());
    }
    for (const NoteSyncDigest &note : state.notes) {
        ++out.notes;
        out.point = std::max(out.point, note.usn);
        // One differing digest is enough, because content and application data are uploaded
        // separately.
        if (note.synchash != note.contentHash || note.syncapphash != note.appHash)
            out.changed.append(note.noteid);
    }
    return out;
}
