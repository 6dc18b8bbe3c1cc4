// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the notes search pane needs of the study board above it: the study mode, the notebook
// pane's notebook and mind map, the document pane's search results, the panel height and the
// board's commands. The board implements it; the base class is the stand-in of a pane without
// a board: no notebook, study mode 0, and every board command not available (refused).

#include <QString>

#include <functional>

class OutlineHost;
class QlBookNote;
class QObject;
class QWidget;

class QuickSearchHost
{
public:
    virtual ~QuickSearchHost();

    // 0 reading, 1 note-taking, 2 organising, 3 exercise.
    virtual int studyMode() const { return 0; }
    // The notebook pane's current notebook (`currTopic`); empty when none.
    virtual QString currentTopic() const { return {}; }
    // What the pane's outline reads of the panes around it (null: the outline's stand-in).
    virtual OutlineHost *outlineHost() { return nullptr; }
    // The notebook pane's mind map filter: nodes that do not match dim.
    virtual void setMindMapSearchText(const QString &text, bool zoom)
    {
        (void)text;
        (void)zoom;
    }
    virtual bool mindMapHasSearchText() const { return false; }
    // The floating outline panel's height (set by the pane's resize drag).
    virtual double outlineHeight() const { return 0; }
    virtual void setOutlineHeight(double height) { (void)height; }
    // The board lays itself out again.
    virtual void layoutBoard() {}
    // Whether `pane` is the board's notes search (only that one resizes).
    virtual bool isNotesSearch(const QObject *pane) const
    {
        (void)pane;
        return false;
    }
    virtual bool rightMapMode() const { return false; }
    virtual bool canDockSearch() const { return false; }
    virtual bool forceFloatSearch() const { return false; }
    // The document pane's search results view (null: none to show) and its search field text.
    virtual QWidget *documentSummaryView() { return nullptr; }
    virtual QString documentSearchText() const { return {}; }
    // The field the search in documents types into (the document pane's), null when none.
    virtual QWidget *documentSearchField() { return nullptr; }
    // Puts the text into the document pane's search field and runs its search.
    virtual void runDocumentSearch(const QString &text) { (void)text; }
    // A board command with the pressed control ("undo:", "redo:", "exportNotebook:",
    // "search:", "openIdea:", "sortMenu:", "editMulti:"); false when it is not available.
    virtual bool perform(const QString &command, QObject *sender)
    {
        (void)command;
        (void)sender;
        return false;
    }
    // Narrows the notebook to what the search text matches (organizing mode, the board's focus
    // note "SEARCH:<text>") and closes the notes search; false when not available.
    virtual bool focusSearch(const QString &text)
    {
        (void)text;
        return false;
    }
    // The card filter panel for the notebook (empty: none), showing `text`, shown from the
    // pressed control; each choice hands the composed search text to `chosen`. False when the
    // panel is not available.
    virtual bool showCardFilter(QObject *sender, const QString &topicid, const QString &text,
                                std::function<void(const QString &)> chosen)
    {
        (void)sender;
        (void)topicid;
        (void)text;
        (void)chosen;
        return false;
    }
    // The current document (empty: none) and whether its table of contents has entries.
    virtual QString currentDocument() const { return {}; }
    virtual bool documentHasContents() const { return false; }
    // Imports the current document's table of contents as notes of the notebook, hiding the
    // entries no note uses; the contents group note, or null when that is not available.
    virtual QlBookNote *importContentsNotes() { return nullptr; }
    // Closes and re-opens the notebook with its document to organise it in the outline,
    // showing `focus` afterwards; false when not available.
    virtual bool organizeInOutline(QlBookNote *focus)
    {
        (void)focus;
        return false;
    }
    // Whether the notebook pane's outline is in multi-selection.
    virtual bool notebookPaneMultiEditing() const { return false; }
    // The board's display mode (0: the notebook alone; above 0 the document shows).
    virtual int displayMode() const { return 0; }
    // The board's floating mind map when it is on screen showing every note of a notebook:
    // its controller (notifications to that map come from it), with that notebook and the
    // map's current note. Null when there is none.
    virtual QObject *floatingAllNotesMap(QString *topicid, QString *currentNoteId)
    {
        (void)topicid;
        (void)currentNoteId;
        return nullptr;
    }
    // The view of that floating map, which "FocusNoteInDigestView" names.
    virtual QWidget *floatingMapView() { return nullptr; }
    // Runs the document pane's search again with its (empty) field text after saving the
    // store, which lists the document's annotations anew; false when the field is not empty
    // or its search is not available.
    virtual bool relistDocumentAnnotations() { return false; }

    static QuickSearchHost *unavailable();
};
