// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The orders of the side-notes column's study list (NoteInfo entries, editor/NoteInfo.h):
// document order, by page and place on the page, for the notes of the open document; tree
// order, following the notebooks' mind maps, otherwise; and the page order of two notes.
//
// Both orders come from the database's one reading order (QlModelTool::lessInReadingOrder) and
// its one forest walk (QlModelTool::getOutlineTree), so the column, the outline and the mind
// map agree on where a note stands. Main thread, main context of the model tool.

#include <editor/NoteInfo.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QlModelTool;
class QlTopic;

namespace StudyList {

// The position of each entry by its note id.
QHash<QString, int> noteMap(const NoteInfoList &list);

// The chain of entries (positions in `list`) from the root down to `entry`, following
// "parentNote". A chain that loops (only possible in a list built by hand) ends before the
// repeated entry.
QList<int> getNotePath(const NoteInfoList &list, const QHash<QString, int> &map, int entry);
// The length of the note's path minus 1; -1 when the note is not in the list.
int getNoteLevel(const QString &noteid, const NoteInfoList &list, const QHash<QString, int> &map);

// Page order of two notes: negative when `a` comes first, positive when `b` does, 0 only for
// the same note. A total order (the database's reading order with its ties settled by note
// id), so it can drive a sort: the pairwise position rule it refines truncates differences
// below one point and is not transitive.
int comparePageOrder(QlModelTool &tool, QlBookNote *a, QlBookNote *b);

// What document order reads besides the entries.
struct DocumentOrderInput
{
    // Table-of-contents note id -> its index in `tocAll`.
    QHash<QString, int> tocIndex;
    // The reader's table of contents: {"level", "link"} maps.
    QVariantList tocAll;
    // The open document's "epubpercents": table-of-contents link -> percent.
    QVariantMap epubPercents;
    // The reader shows an EPUB document.
    bool epubDocument = false;
};

// Fills tocLevel and percent and sorts the list by page, then (EPUB) percent, then reading
// order; table-of-contents notes at the same place keep their table order.
void sortInDocumentOrder(QlModelTool &tool, NoteInfoList &list, const DocumentOrderInput &input);

// What tree order changed in the database.
struct TreeRepair
{
    QStringList parents;   // ids of notes whose child lists lost ids
    QStringList notebooks; // their notebooks, each marked dirty once
};

// Links the entries into their mind-map trees (parentNote, parentIndex, level, topicIndex,
// minInfo) and sorts them in outline order: roots by notebook (`topicIds`), then by the root
// list of `topic` (roots it does not list first), then by the page order of their subtrees'
// first notes; children in child-list order.
//
// Child lists that name a note another listed parent already claims, or that would close a
// loop, lose those ids (the database's one repair rule; parents are taken in note id order so
// the surviving parent does not depend on the fetch order). Each repaired note gets a new
// `note_date` and its notebook is marked dirty so the repair syncs; nothing is saved here.
TreeRepair sortInTreeOrder(QlModelTool &tool, NoteInfoList &list, const QStringList &topicIds,
                           QlTopic *topic);

} // namespace StudyList
