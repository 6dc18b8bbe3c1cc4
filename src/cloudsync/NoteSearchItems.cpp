// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSearchItems.h"

#include <library/LibrarySearchIndex.h>
#include <model/QlBookNote.h>

#include <QStringList>

namespace cloudsync {

// Keeps the latest waiting change for each note id, either an item to index or a removal, until
// apply hands them over. Both entry points take the id out of one container when they put it in
// the other, so an id is never in both and the last call wins. Each container is emptied only
// after the index accepted its content.
void NoteSearchItems::noteChanged(QlBookNote &note, const QString &notebookTitle)
{
    const QString noteId = note.noteid();
    if (noteId.isEmpty())
        return;
    // The same text and rules as the library's own pass, so the item never flips between them.
    const QString text = libraryindex::noteSearchText(note.notetitle(), note.highlight_text(),
                                                      note.valueForKey(QStringLiteral("notes_text")).toString());
    const qint64 zindex = note.zindex();
    if (libraryindex::noteQualifies(text, zindex, note.groupnoteid())) {
        m_removed.remove(noteId);
        m_items.insert(noteId, libraryindex::noteItem(noteId, text, zindex, notebookTitle));
    } else {
        noteDeleted(noteId);
    }
}

void NoteSearchItems::noteDeleted(const QString &noteId)
{
    if (noteId.isEmpty())
        return;
    m_items.remove(noteId);
    m_removed.insert(noteId);
}

void NoteSearchItems::clear()
{
    m_items.clear();
    m_removed.clear();
}

bool NoteSearchItems::apply(HashtagSearchIndex &index, const QString &stateFolder)
{
    if (isEmpty())
        return true;
    const QString statePath = libraryindex::IndexPass::noteStatePath(stateFolder);
    // The stored set is the starting point because the write at the end passes the whole set, not
    // just this call's changes.
    QSet<QString> held = libraryindex::readIndexState(statePath);
    bool ok = true;
    if (!m_removed.isEmpty()) {
        QStringList ids;
        for (const QString &noteId : std::as_const(m_removed))
            ids << QStringLiteral("Note:") + noteId;
        // Removals and items are handed over independently: a refused removal makes the result
        // false but does not stop the indexing below, and the state file still records whatever
        // was accepted.
        if (index.deleteIdentifiers(ids).ok()) {
            for (const QString &id : std::as_const(ids))
                held.remove(id);
            m_removed.clear();
        } else {
            ok = false;
        }
    }
    if (!m_items.isEmpty()) {
        const QList<HashtagItem> items = m_items.values();
        if (index.indexItems(items).ok()) {
            for (const HashtagItem &item : items)
                held.insert(item.identifier);
            m_items.clear();
        } else {
            ok = false;
        }
    }
    libraryindex::writeIndexState(statePath, held);
    return ok;
}

} // namespace cloudsync
