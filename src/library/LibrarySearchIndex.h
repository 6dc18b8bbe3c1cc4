// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Keeps the library's tags and notes in the desktop search index (the application's FTS5
// index file, HashtagSearchIndex::defaultIndex()): one item per tag of the tag trees and one
// per note. A pass adds new and changed items and removes the items of tags and notes that are
// gone, trashed, merged into another note or no longer qualify; what it indexed is recorded in
// its state files only after the index took it. Runs on a worker with its own tool.

#include <db/HashtagIndex.h>

#include <QDateTime>

#include <functional>
#include <QSet>
#include <QString>
#include <QStringList>

class QlModelTool;

namespace libraryindex {

// The text a note is found by: title, excerpt and comment, hashtags and note links removed
// from the comment.
// The identifiers a pass's state file lists (none when it is missing or unreadable), and
// writing them back sorted; every kind of item the library indexes keeps one such file.
// A pass that changed a few items logs just those changes beside the file ("<file>.log",
// applied over the list when it is read) and folds the log into the list once it has grown.
QSet<QString> readIndexState(const QString &path);
bool writeIndexState(const QString &path, const QSet<QString> &ids);
// Records `added` and `removed`, after which the state is `ids`.
bool logIndexStateChanges(const QString &path, const QStringList &added, const QStringList &removed,
                          const QSet<QString> &ids);

// One pass over a kind of item whose state file lists what the index holds: the items now
// listed are compared with the file, the gone ones deleted and the new ones indexed in one
// step, and the changes recorded only once the index took them all, so a refused change is
// tried again next pass.
struct IndexChanges
{
    QStringList indexed; // taken by the index
    QStringList removed; // deleted from the index
    bool changed = false; // there was something to apply
    bool ok = true;       // the index took every change
    bool wrote = false;   // the state was written (its log or the whole file)
};
IndexChanges applyIndexChanges(HashtagSearchIndex &index, const QString &statePath,
                               const QList<HashtagItem> &current);
// The same over the items' identifiers, making an item (by its position) only when the index
// does not hold it yet.
IndexChanges applyIndexChanges(HashtagSearchIndex &index, const QString &statePath, const QStringList &identifiers,
                               const std::function<HashtagItem(int)> &itemAt);

QString noteSearchText(const QString &title, const QString &excerpt, const QString &comment);
// Notes without text, map sketches (bit 13), annotations (bit 29) and merged notes are left out.
bool noteQualifies(const QString &searchText, qint64 zindex, const QString &groupNoteId);
HashtagItem tagItem(const QString &tagid, const QString &tagname);
HashtagItem noteItem(const QString &noteid, const QString &searchText, qint64 zindex,
                     const QString &notebookTitle);

struct PassResult
{
    bool ok = true;
    int tagsIndexed = 0, tagsRemoved = 0;
    int notesIndexed = 0, notesRemoved = 0;
    int pages = 0;
    // Every live note was read to find the vanished ones (a full pass, or a refresh after
    // saves that only such a read can tell apart); otherwise only the notes saved since.
    bool readAllNotes = false;
};

class IndexPass
{
public:
    // stateFolder holds "quillon_booktagspotlight1.mdb" and "quillon_notesspotlight0.mdb".
    IndexPass(QlModelTool &tool, HashtagSearchIndex &index, QString stateFolder);
    // Tags, then the notes changed after `since` (all notes when it is invalid). The items of
    // notes that are gone or no longer qualify are removed: a refresh after saves this process
    // followed, that only wrote notes, looks at just the notes written since the last pass.
    PassResult run(const QDateTime &since);
    // Every note of these notebooks (a notebook just imported); removes nothing elsewhere.
    PassResult runNotebooks(const QStringList &topicids);
    static constexpr int kPage = 200;
    // Items handed to the index at once, each batch one transaction: its commit writes the
    // pages it changed into the log, and fewer, larger batches write fewer of them again.
    static constexpr int kIndexBatch = 10000;

    static QString tagStatePath(const QString &folder);
    static QString noteStatePath(const QString &folder);

private:
    // `stamp` is the store's save stamp as the pass began.
    void tags(PassResult &r, bool refresh, quint64 stamp);
    void readTags(PassResult &r);
    void notes(const QDateTime &since, PassResult &r, const QStringList &only, quint64 stamp);

    QlModelTool &m_tool;
    HashtagSearchIndex &m_index;
    QString m_folder;
};

} // namespace libraryindex
