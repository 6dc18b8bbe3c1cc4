// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../app/ShellFixture.h"

#include <app/QlPanes.h>
#include <app/QlWindow.h>
#include <notebookpane/NoteSearchViewController.h>

#include <QStringList>

#include <gtest/gtest.h>

class QlBookNote;

// A study board whose answers a test sets; the pane's container, as the real board is.
class FakeBoard final : public QlStudyBoard, public NotebookPaneBoard
{
    Q_OBJECT
public:
    FakeBoard();
    QString currTopic() const override { return topic; }
    int studyMode() const override { return study; }
    int displayMode() const override { return display; }
    void dismissPopover() override { ++popoverDismissals; }
    bool hasPopover() const override { return popoverOpen; }
    QWidget *floatingPopoverContent() const override { return floatingContent; }
    bool dragAndDropMode() const override { return dragDrop; }
    bool lockFocusNote() const override { return lockFocus; }
    QString topicFocusNoteId() const override { return focus; }
    void setTopicFocusNoteId(const QString &noteid) override { focus = noteid; }
    DigestTableView *digestTableViewInSearch() const override { return searchOutline; }
    mindmap::MindMapScrollView *draftMindMap() const override { return draftMap; }
    void refreshDocumentUndoButtons() override { ++undoRefreshes; }
    bool refreshHotwordsDictionary(const QString &) override { return hot; }
    void refreshHotWordsOfDocuments() override { ++documentHotWordRefreshes; }
    void setSideNotesSearchFilter(const QString &text) override { sideNotesFilter = text; }
    void refreshSideNotesSoon() override { ++sideNotesRefreshes; }
    void setPaneDragAndDropMode(bool on) override { dragDrop = on; }
    int paneDraggingCopy() const override { return dragMode; }
    void setPaneDraggingCopy(int mode) override { dragMode = mode; }
    bool paneEmphasisAsCloze() const override { return cloze; }
    void setPaneEmphasisAsCloze(bool on) override { cloze = on; }
    bool setColorTypeOfNotes(int colorType, const QList<QlBookNote *> &notes) override
    {
        recoloured << QPair<int, int>(colorType, int(notes.size()));
        return true;
    }
    bool notesSearchZoomMode() const override { return searchZoom; }
    int sideNotesReviewMode() const override { return sideNotesReview; }
    bool notEditable() const override { return readOnlyNotebook; }
    bool pageSideNotesEditorTo(const QString &noteid) override
    {
        if (!editorPages)
            return false;
        editorPagedTo = noteid;
        return true;
    }
    bool isViewHidden() const override { return viewHidden; }
    void layoutBoard() override { ++boardLayouts; }
    NoteLineViewController *sideNotesColumn() const override { return column; }
    QWidget *organizeNavigationBarView() const override { return organizeBar; }

    QString topic;
    int study = 2;
    int display = 0;
    bool dragDrop = false;
    bool lockFocus = false;
    QString focus;
    DigestTableView *searchOutline = nullptr;
    int popoverDismissals = 0;
    bool popoverOpen = false;
    QWidget *floatingContent = nullptr;
    bool hot = false;
    mindmap::MindMapScrollView *draftMap = nullptr;
    int undoRefreshes = 0;
    int boardLayouts = 0;
    int documentHotWordRefreshes = 0;
    int sideNotesRefreshes = 0;
    QString sideNotesFilter = QStringLiteral("(unset)");
    int dragMode = 4;
    bool cloze = false;
    bool searchZoom = false;
    int sideNotesReview = 0;
    bool readOnlyNotebook = false;
    bool editorPages = false;
    QString editorPagedTo;
    bool viewHidden = false;
    NoteLineViewController *column = nullptr;
    QWidget *organizeBar = nullptr; // the board's bar over the map, which the space button follows
    QList<QPair<int, int>> recoloured; // colour, number of notes
};

// Records every notification of some names while it lives.
struct PostRecorder
{
    explicit PostRecorder(const QStringList &names);
    ~PostRecorder();
    QStringList names() const;
    QObject observer;
    QList<Notification> posts;
};

// A launched shell with one notebook of a few notes, and a window holding a board with the
// pane in it (made on demand, so a test can store defaults first).
class PaneFixture
{
public:
    static const QString kTopic;
    PaneFixture();
    ~PaneFixture();
    NoteSearchViewController &make(int width = 1200, int height = 800);
    void resize(int width, int height = 800);
    // Lets delayed calls of this many milliseconds run.
    static void wait(int ms);
    // Runs the event loop until the pane has none of its short delayed calls pending (up to
    // half a second: the reloads, scrolls, restores and openings a change sets off, each
    // scheduled as the change is handled), or until ms have passed; whether it got there.
    bool settle(int ms = 10000);
    QlBookNote *addNote(int n, const QString &title, const QString &parent = QString());
    QlBookNote *note(int n);
    static QString nid(int n);
    UserDefaults &defaults() { return *shell.defaults; }

    ShellFixture shell;
    QlWindow *window = nullptr;
    FakeBoard *board = nullptr;
    NoteSearchViewController *pane = nullptr;
};
