// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notes of a flashcard package read as rows of the columns its cards take, instead of as
// whole records: a record read every column of a note and made a full object of it, which cost
// the export's thread more than anything it did with the note. A note that asks the model for
// more than its row (one that refers to another, has a picture with masks, links to a note in
// a comment, or sits on a page when the cards link back) is fetched as a record, as before;
// every other note is handed over as its values read from the row, its record (a fault of the
// export's context, loaded only if something asks it) made only when asked for.

#include "AnkiNoteHtml.h"

#include <platform/store/FetchRequest.h>

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QlBookNote;
class QlModelTool;

namespace AnkiNoteRows {

struct Notes
{
    // In export order, references resolved as the record reader does; null for a note read
    // from its row (see record()).
    QList<QlBookNote *> notes;
    // Per note: its values as its cards read them (what NoteValue::read gives of the record,
    // with the page view's masks of a picture: none, for a picture read from its row), or null
    // where the record is to be read.
    std::vector<AnkiNoteHtml::NoteValuePtr> values;
    // The record of the note at `at`: the context's (a fault unless loaded already) for a note
    // read from its row. The context's thread only, while its records live.
    std::function<QlBookNote *(qsizetype at)> record;
};

struct Reading
{
    // Notes on a page are records: the link back reads their document and page through them.
    bool pagesAsRecords = true;
};

// The visible notes of a notebook that are merged into none, in the order the notebook's
// record fetch gives them; none when rows cannot stand for that fetch (the notebook keeps a
// deck's cards, or notes of the tool's context wait unsaved: rows read the saved store only).
std::optional<Notes> readNotebook(QlModelTool &tool, const QString &topicid, const Reading &reading);

// A notebook's rows read as readNotebook reads them, begun now and taken later: on a thread
// and a connection of their own where the store lets a second reader in beside its writer (a
// store with a write-ahead log), so that the caller may do other work on the context's thread
// meanwhile; else when taken. Each read is one statement, so its rows are of one save.
class NotebookRead
{
public:
    // None when rows cannot stand for the notebook's record fetch (see readNotebook).
    static std::optional<NotebookRead> begin(QlModelTool &tool, const QString &topicid, const Reading &reading);
    NotebookRead(NotebookRead &&) noexcept;
    NotebookRead &operator=(NotebookRead &&) noexcept;
    ~NotebookRead(); // waits for the rows, if not taken
    // The notes, on the context's thread, as readNotebook gives them; none when rows can no
    // longer stand for records (notes of the context changed meanwhile). Once only.
    std::optional<Notes> take();

private:
    struct State;
    explicit NotebookRead(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The record fetch of the notebook's notes with a picture, at most `limit` of them from
// `offset` on.
store::FetchRequest picturedRequest(const QString &topicid, int offset, int limit);

// The notebook's notes with a picture, at most `limit` of them from `offset` on, as a record
// fetch of them gives them (notes merged into others included), each its values as its own row
// gives them (a reference is not followed); none when rows cannot stand for records.
std::optional<std::vector<AnkiNoteHtml::NoteValuePtr>> readPictured(QlModelTool &tool, const QString &topicid,
                                                                    int offset, int limit);

// The first note of each id, in the order of the ids, as QlModelTool::getNotesFromIds(ids,
// true, true) gives them; none when rows cannot stand for it (see readNotebook).
std::optional<Notes> readIds(QlModelTool &tool, const QStringList &ids, const Reading &reading);

} // namespace AnkiNoteRows
