// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Keeps one desktop search index item per notebook and one per card deck ("Notebook:<id>/
// <title>" in "Ambrel.Tamsel.Notebook"), each kind with its own state file of the identifiers
// it indexed last. An update makes the items of a kind match the whole list of that kind: it
// deletes the items no longer listed and indexes the new ones, and leaves the state file alone
// when nothing changed. Runs on a worker; reads only the list it is given and its state file.

#include <db/HashtagIndex.h>

#include <QList>
#include <QString>
#include <QVariantMap>

namespace notebookindex {

// The item of one entry of the notebook search ("topicid", "title").
HashtagItem item(const QVariantMap &entry, bool deck);
// The state file of a kind in the database folder.
QString statePath(const QString &folder, bool deck);

struct UpdateResult
{
    bool changed = false;
    QStringList indexed;
    QStringList removed;
    bool ok = true; // the index took every change; what it refused is tried again next time
};

// Entries without a notebook record (the chooser's placeholder) are never indexed.
UpdateResult update(const QList<QVariantMap> &entries, bool deck, HashtagSearchIndex &index,
                    const QString &folder);

} // namespace notebookindex
