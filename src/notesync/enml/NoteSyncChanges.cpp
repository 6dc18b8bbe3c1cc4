// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSyncChanges.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/store/FetchRequest.h>

#include <QVariantMap>

NoteSyncChanges NoteSyncChanges::find(QlModelTool *tool, const QString &topicid)
{
    NoteSyncChanges out;
    const QVariantMap diff = tool->getLocalDiffernceForSyncCardOnly(topicid, true);
    for (const QVariant &v : diff.value(QStringLiteral("delSet")).toList()) {
        const QString guid = v.toMap().value(QStringLiteral("evernoteid")).toString();
        if (!guid.isEmpty())
            out.deletedGuids.insert(guid);
    }
    for (const QVariant &v : diff.value(QStringLiteral("newSet")).toList()) {
        const QVariantMap entry = v.toMap();
        const QString guid = entry.value(QStringLiteral("evernoteid")).toString();
        if (!guid.isEmpty())
            out.newGuids.insert(guid);
        out.newNoteIds.insert(entry.value(QStringLiteral("noteid")).toString());
    }
    store::FetchRequest request(QlBookNote::entityName());
    request.setPredicateFormat(QStringLiteral("topicid = %@ and groupnoteid = nil"), {topicid});
    request.setSortDescriptors({store::SortDescriptor{QStringLiteral("usn"), false}});
    for (store::Record *record : tool->fetchRecords(request)) {
        auto *note = static_cast<QlBookNote *>(record);
        ++out.notes;
        const qint64 usn = note->valueForKey(QStringLiteral("usn")).toLongLong();
        out.point = std::max(out.point, usn);
        if (note->valueForKey(QStringLiteral("synchash")).toString() != note->contentHash()
            || note->valueForKey(QStringLiteral("syncapphash")).toString() != note->appHash())
            out.changed.append(note->noteid());
    }
    return out;
}
