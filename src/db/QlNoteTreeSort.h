// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "QlModelTool.h"

#include <QHash>
#include <QList>
#include <QString>

// The note map of the sorted-tree operations: one entry per input note, built anew for each
// call and borrowed records only (they belong to the calling thread's context).
class QlModelTool::NoteTree
{
public:
    struct Entry
    {
        QlBookNote *note = nullptr;
        int parent = -1;      // index of the parent's entry; -1 for a root
        int parentIndex = -1; // position of the note's id in the parent's child list as read
        int level = 0;        // number of ancestors
        int minInfo = -1;     // roots only: the entry that comes first in page order
        QString noteid;       // the note's id as read when the map was made
    };

    QList<Entry> entries;
    QHash<QString, int> index; // note id -> entry

    const Entry *find(const QString &noteid) const
    {
        const auto it = index.constFind(noteid);
        return it == index.constEnd() ? nullptr : &entries.at(*it);
    }
};
