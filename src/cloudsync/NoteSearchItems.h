// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notes search keeps up with sync: a note that a fetch brings or changes, or that an
// upload sends, gets its item ("Note:<id>") in the application's search index, and a note a
// fetch or an upload deletes loses it. The changes wait until the save that holds them went
// through (a failed save leaves them to the fetch that brings the records again). What the
// index took is also written to the library's note state file, so the library's own pass
// later removes what it no longer lists.

#include <db/HashtagIndex.h>

#include <QHash>
#include <QSet>
#include <QString>

class QlBookNote;

namespace cloudsync {

class NoteSearchItems
{
public:
    // The user's switch of the search index.
    static inline const QString EnabledKey = QStringLiteral("quillon_enablespotlight");

    // The note's item, or its removal when it no longer qualifies (merged into another note,
    // without text, a map sketch or an annotation).
    void noteChanged(QlBookNote &note, const QString &notebookTitle);
    void noteDeleted(const QString &noteId);

    bool isEmpty() const { return m_items.isEmpty() && m_removed.isEmpty(); }
    void clear();

    // Hands the waiting changes to the index and records them in the state file of
    // `stateFolder`; what the index refused waits for the next call.
    bool apply(HashtagSearchIndex &index, const QString &stateFolder);

private:
    QHash<QString, HashtagItem> m_items;   // note id → item
    QSet<QString> m_removed;               // note ids
};

} // namespace cloudsync
