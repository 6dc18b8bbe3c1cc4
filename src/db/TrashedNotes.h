// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Which trashed notes the Trash lists one by one. A note deleted from a notebook is filed under
// "DELETED_" + the notebook's id, the same id a trashed copy of that notebook has. A note filed
// under a live notebook is listed whatever else is in the Trash; one filed under a trashed
// notebook that is not live belongs to that notebook and comes back with it; one filed under a
// notebook that is gone altogether is listed too.

#include <db/QlModelTool.h>
#include <platform/store/FetchRequest.h>

#include <QVariantList>

#include <utility>

namespace TrashedNotes {

// ("DELETED_" + each live notebook's id, the ids of the trashed notebooks), for the predicate
// "topicid in %@ or not (topicid in %@)".
inline std::pair<QVariantList, QVariantList> topicsOf(QlModelTool &tool)
{
    store::FetchRequest topics(QStringLiteral("Topic"));
    topics.setPropertiesToFetch({QStringLiteral("topicid")});
    QVariantList live, trashed;
    for (const QVariantMap &row : tool.fetchRows(topics)) {
        const QString id = row.value(QStringLiteral("topicid")).toString();
        if (id.startsWith(QLatin1String("DELETED_")))
            trashed << id;
        else if (!id.isEmpty() && !id.startsWith(QLatin1String("BACKUP$")))
            live << QString(QStringLiteral("DELETED_") + id);
    }
    return {live, trashed};
}

} // namespace TrashedNotes
