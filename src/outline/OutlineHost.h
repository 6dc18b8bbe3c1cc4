// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the outline list reads of the panes around it: the study board (study mode, notebook
// focus), the window's reader (open document, its table of contents) and the notebook pane
// (listed notebooks, outline-with-map mode). Those panes sit above the outline, so they
// implement this and hand it to each list they make.
//
// The base class is the stand-in used until they do: it answers "no study board, no reader,
// no notebook pane" (study mode -1, nothing open, nothing listed), so no mode that needs them
// switches on.

#include <QString>
#include <QStringList>
#include <QVariantList>

class OutlineHost
{
public:
    virtual ~OutlineHost() = default;
    // 0 reading, 1 note-taking, 2 organising, 3 exercise; -1 when there is no study board.
    virtual int studyMode() const { return -1; }
    // A note id, "SEARCH:" + filter text, or empty (the whole notebook).
    virtual QString topicFocusNoteId() const { return {}; }
    // The reader's open document (empty when none) and its table of contents: entries with
    // "level", "parent" (index of the parent entry) and, for EPUB positions, "link".
    virtual QString currentBookMd5() const { return {}; }
    virtual QVariantList tocAll() const { return {}; }
    virtual bool isEpubDocument() const { return false; }
    // The notebooks the notebook pane lists together (empty: one notebook) and whether it
    // shows outline and map side by side.
    virtual QStringList topicList() const { return {}; }
    virtual bool isMixMode() const { return false; }
    virtual bool hasChildMindMaps() const { return false; }
    // The side-notes column reviewing cards (the deck header then stays away).
    virtual bool sideNotesReviewMode() const { return false; }
    // The notebook pane's flashcard settings; false when there is no pane to show them.
    virtual bool openFlashcardSettings(QWidget * /*anchor*/) { return false; }
    // The notebook the notebook pane shows (only that list writes the outline back) and the
    // number of open windows (other windows are told to reload only when there are some).
    virtual QString notebookPaneTopic() const { return {}; }
    virtual int windowCount() const { return 1; }
    // Leaves the notebook's focus (the study board's focus note becomes empty); false when
    // there is no study board to do it.
    virtual bool clearTopicFocusNote() { return false; }
    // The study board forbids focus changes for now.
    virtual bool lockFocusNote() const { return false; }
    // The reader's register of renders under way; a render the list cancels leaves it.
    virtual void removeWaitingKey(const QString & /*key*/) {}
    // A saved scroll, map refresh or the like that the host does on the list's request.
    virtual void refreshMap(int /*flags*/) {}

    // The stand-in shared by lists whose host has not registered one.
    static OutlineHost *unavailable();
};
