// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Keeps one desktop search index item per document ("Document:<identity>/<folder/name>" in
// "Ambrel.Tamsel.Document"), with the identifiers indexed so far in "quillon_docspotlight1.mdb"
// beside the store. An update deletes the items of documents gone or renamed and indexes the
// new ones; the state file records only what the index took, so a failure is tried again next
// time, and an update with nothing to do writes nothing. Documents without a 64-character
// identity cannot be opened from a result and are not indexed. Runs on a worker.

#include <db/HashtagIndex.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace docindex {

// The item of a document row {"path", "file", "md5long"}; no identifier when it has none.
HashtagItem item(const QVariantMap &row);
QString statePath(const QString &folder);

struct UpdateResult
{
    bool wrote = false; // the state file was written
    QStringList indexed;
    QStringList removed;
    bool ok = true;
};

UpdateResult update(const QList<QVariantMap> &rows, HashtagSearchIndex &index, const QString &folder);

} // namespace docindex
