// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Binds the study list (NoteListing) to a window's side-notes controller: the controller keeps
// the list and the column's filter state, its window answers the rest (study board, reader,
// document pane), and the list follows "RefreshNoteList", "RefreshAfterDBChange" and
// "ReloadDigestNotes".
//
// The notebook pane sits above the column: it registers what it lists (its notebook list and
// current notebook) with setNotebookPaneLookup(). Until it does, no notebook list is known and
// the current notebook is the study board's. Main thread only.

#include <QString>
#include <QStringList>

#include <functional>

class NoteLineViewController;
class QlBookNote;
class QWidget;

namespace NoteLineListing {

struct NotebookPaneLists
{
    QStringList topicList; // the notebooks shown together; empty when one notebook is shown
    QString currTopic;     // the notebook shown; empty when none
    bool available = false;
};
// `view`: a view of the window whose notebook pane is asked. nullptr: the stand-in.
void setNotebookPaneLookup(std::function<NotebookPaneLists(const QWidget *view)> lookup);
// The pane also follows the note commented inline beside the page (none: input ended). It
// registers how; until it does, nothing follows it.
void setNotebookPaneEditingNoteHook(std::function<void(const QWidget *view, QlBookNote *note)> hook);
void setNotebookPaneEditingNote(const QWidget *view, QlBookNote *note);

// The controller's operations of the study list.
void listNotes(NoteLineViewController *column);
void listNotesInTopics(NoteLineViewController *column, const QStringList &topicIds);
void checkNoteInfoLst(NoteLineViewController *column);
bool resortNoteInfoLst(NoteLineViewController *column);
void setSearchFilter(NoteLineViewController *column, const QString &filter);
// Adds the list's notification observers to the controller (removed with it).
void observe(NoteLineViewController *column);

} // namespace NoteLineListing
