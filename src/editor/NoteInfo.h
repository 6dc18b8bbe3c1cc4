// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One entry of the study list that the side-notes column builds and the popup note editor,
// the flashcards, read-aloud and exports page through: the note and what the list's order
// worked out about it. Only `note` is always set; the rest is filled by the order that made
// the list (document order: tocLevel, percent; tree order: parent, place, level, notebook and
// the subtree's first note).
//
// Entries of one list refer to each other by note id, never by pointer or position, so a list
// can be copied, filtered or re-sorted without leaving a reference dangling; an id that names
// no entry of the list reads as none.

#include <QList>
#include <QString>

#include <optional>

class QlBookNote;

struct NoteInfo
{
    NoteInfo() = default;
    explicit NoteInfo(QlBookNote *entryNote) : note(entryNote) {}

    // Borrowed from the main context of the window's model tool.
    QlBookNote *note = nullptr;
    // Tree order: the entry whose note lists this one as a child (empty for a root) and this
    // note's position in that parent's child list (every id counted).
    QString parentNote;
    int parentIndex = -1;
    // Tree order: depth in the tree (0 for a root); -1 outside tree order.
    int level = -1;
    // Tree order: place of the note's notebook among the listed notebooks; -1 when not listed.
    int topicIndex = -1;
    // Tree order, roots only: the entry of the root's subtree that comes first in page order.
    QString minInfo;
    // Document order: the level of the table-of-contents item the note stands for.
    std::optional<int> tocLevel;
    // Document order: the note's place in an EPUB document, in percent.
    std::optional<double> percent;
};
using NoteInfoList = QList<NoteInfo>;
