// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Reconciling a chapter's notes with the highlight list its page reports: new highlights
// become notes, known ones take the page's position, style, order and (while unedited) text,
// notes whose highlights are gone are deleted. Only a full, readable list of the sequence the
// program last sent is reconciled: anything else could delete every note of the chapter.

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QlBookNote;

namespace EpubHighlightSync {

// The page's answer, checked.
struct PageList
{
    bool usable = false;   // a complete list of the current sequence
    QJsonArray records;
};
// `answer` is the pushed state's "list" with its "listSeq" and "complete"; `currentSeq` the
// sequence of the list the program last sent.
PageList checkedList(const QJsonValue &list, const QJsonValue &listSeq,
                     const QJsonValue &complete, int currentSeq);

struct Hooks
{
    // Makes the note of a new highlight (inside its "newNote" group), or nullptr.
    std::function<QlBookNote *(const QString &id)> newNote;
    std::function<void(QlBookNote *)> deleteNote;
    std::function<void(const QString &name, const QString &noteid)> beginGroup;
    std::function<void()> endGroup;
    // Every new note made is counted; called with the new count.
    std::function<void(int count)> counted;
    std::function<int()> currentCount;
};

struct Outcome
{
    int created = 0;
    int deleted = 0;
    QStringList unplaced;  // ids the page could not place: kept, flagged
};

// `notes` is the chapter's note list (changed in place: new notes appended, deleted ones
// removed).
Outcome reconcile(QList<QlBookNote *> &notes, const QJsonArray &records, const Hooks &hooks);

} // namespace EpubHighlightSync
