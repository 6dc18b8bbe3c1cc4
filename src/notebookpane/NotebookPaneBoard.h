// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the notebook pane reads of its window's study board beyond the shell's board interface
// (study and display modes, the notebook). The board sits above the pane, so it implements
// this; the pane finds the board through the window registry each time and never keeps it.
// A board that does not implement it answers through the stand-in: no drag mode, no lock, no
// focus note, no search outline, no draft map.

#include <QList>
#include <QString>

class DigestTableView;
class NoteLineViewController;
class QlBookNote;
class QObject;
class SerialQueue;
class QWidget;
namespace mindmap {
class MindMapScrollView;
} // namespace mindmap

class NotebookPaneBoard
{
public:
    virtual ~NotebookPaneBoard();
    virtual bool dragAndDropMode() const { return false; }
    // Focus changes are forbidden for now: reloads neither select nor scroll to a note.
    virtual bool lockFocusNote() const { return false; }
    virtual bool sketchModeInMap() const { return false; }
    // The notebook's focus: empty for the whole notebook, a note id, or "SEARCH:" + a query.
    virtual QString topicFocusNoteId() const { return {}; }
    virtual void setTopicFocusNoteId(const QString &noteid) { Q_UNUSED(noteid) }
    // The quick-search pane's outline while it is on screen, else nullptr.
    virtual DigestTableView *digestTableViewInSearch() const { return nullptr; }
    // The draft mind map while one is open, else nullptr; the board's draft mode.
    virtual mindmap::MindMapScrollView *draftMindMap() const { return nullptr; }
    virtual bool draftMode() const { return false; }
    // The captions beside the indent, outdent, summary and link buttons follow them.
    virtual void setEditCaptionsHidden(bool indent, bool outdent, bool summary, bool link)
    {
        Q_UNUSED(indent)
        Q_UNUSED(outdent)
        Q_UNUSED(summary)
        Q_UNUSED(link)
    }
    // The organize navigation bar (the idea button sits under it), nullptr without one.
    virtual QWidget *organizeNavigationBarView() const { return nullptr; }
    virtual bool presentationDisplay() const { return false; }
    // Moves the board's split one step toward the map's side (a tap on a deck card).
    virtual void resizeSplitTowardMap() {}
    // The floating mind map is on screen.
    virtual bool floatingMapShown() const { return false; }
    // The board's popover is open.
    virtual bool hasPopover() const { return false; }
    // The window's video document plays a whole video (not a one-time clip).
    virtual bool documentVideoPlaying() const { return false; }
    // Has the document side play a clip later (the side-notes column's note editor, else the
    // video document); false when neither is there to take it.
    virtual bool handOverVideo(const QString &noteid)
    {
        Q_UNUSED(noteid)
        return false;
    }
    // The organize edit bar and the split border line the pane shows and hides with edit mode.
    virtual QWidget *organizeEditBarView() const { return nullptr; }
    virtual QWidget *splitBorderLineView() const { return nullptr; }
    // The notebook may not be changed (a read-only notebook): copying is refused.
    virtual bool notEditable() const { return false; }
    // Research on the web is offered for notes; opened notes show the card's note line.
    virtual bool enableWiki() const { return false; }
    virtual bool cardHasNoteLine() const { return true; }
    // The side-notes column's note editor: the first note it shows (empty: it is closed),
    // whether it is adding a comment or the shared popover editor is editing, and paging it
    // to a note.
    virtual QString sideNotesEditorNoteId() const { return {}; }
    virtual bool sideNotesEditorBusy() const { return false; }
    // The side notes' card editor shows its card folded over the document (card mode Book).
    virtual bool sideNotesEditorBookViewMode() const { return false; }
    virtual void scrollSideNotesEditorTo(const QString &noteid) { Q_UNUSED(noteid) }
    // The editor, open as a popup without a note line, pages to the note; false when it is
    // not open that way or cannot show the note.
    virtual bool pageSideNotesEditorTo(const QString &noteid)
    {
        Q_UNUSED(noteid)
        return false;
    }
    // The notes search pane's outline: switching it to editing and its mask mode; false when
    // there is no notes search pane.
    // The short name of a member of the shared notebook open (empty: not a member, or the
    // notebook is not shared).
    virtual QString memberShortName(const QString &authorId) const
    {
        Q_UNUSED(authorId)
        return {};
    }
    virtual bool notesSearchEdit() { return false; }
    virtual bool toggleNotesSearchMaskMode() { return false; }
    // Brings other windows and mini maps in step after a change of space.
    virtual void syncToExternal(bool all) { Q_UNUSED(all) }
    // The document pane's queue for searches and thumbnail renders (nullptr: none, and the
    // pane's child-map thumbnails are not rendered).
    virtual SerialQueue *searchQueue() const { return nullptr; }
    // The board's own layout pass, run once a focus change has taken the focus bar away.
    virtual void layoutBoard() {}
    // After a change while the document alone shows: the document pane's undo and redo
    // buttons follow what its undo manager can do.
    virtual void refreshDocumentUndoButtons() {}
    // Rebuilds the title-link dictionary of the notebook; true when it was rebuilt (and the
    // hot words of the views need refreshing).
    virtual bool refreshHotwordsDictionary(const QString &topicid)
    {
        Q_UNUSED(topicid)
        return false;
    }
    // The document views and the side notes' editor take the rebuilt hot words.
    virtual void refreshHotWordsOfDocuments() {}
    // The side-notes column: its filter text, its review mode, and a refresh of its notes
    // shortly after a notebook loads.
    virtual void setSideNotesSearchFilter(const QString &text) { Q_UNUSED(text) }
    virtual int sideNotesReviewMode() const { return 0; }
    virtual void refreshSideNotesSoon() {}
    // Whether the board's study commands can run a command ("addToReview:" ...); without
    // them the pane's menus show it greyed.
    virtual bool studyCommandAvailable(const QString &handler) const
    {
        Q_UNUSED(handler)
        return false;
    }

    // Recolours the notes in the side-notes column's own undo group; false when the column
    // cannot (nothing changes).
    virtual bool setColorTypeOfNotes(int colorType, const QList<QlBookNote *> &notes)
    {
        Q_UNUSED(colorType)
        Q_UNUSED(notes)
        return false;
    }
    // Node dragging between maps: the switch and what a dropped node becomes (0 one-way link,
    // 1 two-way link, 2 clone, 3 move, 4 reference). Each setter stores its setting and then
    // has the pane refresh its drag button.
    virtual void setPaneDragAndDropMode(bool on) { Q_UNUSED(on) }
    virtual int paneDraggingCopy() const { return 4; }
    virtual void setPaneDraggingCopy(int mode) { Q_UNUSED(mode) }
    // Emphasis shown as cloze in the outline, per window.
    virtual bool paneEmphasisAsCloze() const { return false; }
    virtual void setPaneEmphasisAsCloze(bool on) { Q_UNUSED(on) }
    // Opens or closes the notes search pane; whether that pane is in zoom mode.
    virtual void toggleNotesSearch(QObject *sender) { Q_UNUSED(sender) }
    virtual bool notesSearchZoomMode() const { return false; }
    // The document pane's notebook picker for copies of notes of `topicid` into another
    // notebook, or into a deck (topNoteids: the branches; alert: offer their descendants);
    // false when there is no picker to ask.
    virtual bool pickNotebookForNotes(const QString &topicid, const QStringList &noteids,
                                      bool deck, const QStringList &topNoteids, bool alert)
    {
        Q_UNUSED(topicid)
        Q_UNUSED(noteids)
        Q_UNUSED(deck)
        Q_UNUSED(topNoteids)
        Q_UNUSED(alert)
        return false;
    }
    // The side-notes column during a flashcard run: nullptr when the board has none.
    virtual NoteLineViewController *sideNotesColumn() const { return nullptr; }

    // The answers of a board that does not implement this interface.
    static NotebookPaneBoard *standIn();
};
