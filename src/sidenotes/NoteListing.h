// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The side-notes column's study list (`noteInfoLst`): which notes it holds, fetched and
// filtered, in review-deck, document or tree order, and the refreshes that rebuild it. The
// popup note editor pages through it; the notebook pane studies, reads aloud and exports it.
//
// NoteListing::list() is the listing itself, a function of the window's state at the moment
// (NoteListingContext) over the model tool. A NoteListing object runs the column's list
// operations and refresh rules over a NoteListingHost, which reads the window and keeps the
// list where the side-notes controller holds it (NoteLineListing binds the two).
//
// Filter words go to the store as bound values of the shared filter parser (db/NoteFilter.h):
// a word is never read as query syntax. Main thread only.

#include <editor/NoteInfo.h>

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class NoteEditView;
class QlModelTool;
struct Notification;

// The window's state a listing reads.
struct NoteListingContext
{
    QStringList topicList;          // the notebooks to list
    int studyMode = 0;              // 0 reading, 1 note-taking, 2 organising, 3 exercise
    QString topicFocusNoteId;       // the study board's focus (a note id or "SEARCH:" text)
    QString searchFilter;           // the column's filter text
    QStringList tempReviewNoteIds;  // the notes of a temporary review
    QString currentBookMd5;         // the reader's open document, empty when none
    QVariantList tocAll;            // the reader's table of contents
    bool epubDocument = false;      // the reader shows an EPUB document
};

struct NoteListingResult
{
    NoteInfoList list;
    // {"topicList", "filter", "focus"}: how the list was made.
    QVariantMap params;
    // Notebooks whose mind-map links the tree order repaired (marked dirty).
    QStringList repairedNotebooks;
};

// What the listing reads and keeps: the window around the column and the column's own list
// state (the side-notes controller holds it).
class NoteListingHost
{
public:
    virtual ~NoteListingHost() = default;
    // The notebook pane: its list of notebooks (empty when it shows one) and current notebook.
    virtual QStringList topicList() const = 0;
    virtual QString currTopic() const = 0;
    // The study board.
    virtual int studyMode() const = 0;
    virtual QString topicFocusNoteId() const = 0;
    // The reader.
    virtual QString currentBookMd5() const = 0;
    virtual QVariantList tocAll() const = 0;
    virtual bool epubDocument() const = 0;
    // The column: its review mode (non-zero freezes the list) and open popup editor.
    virtual int reviewMode() const = 0;
    virtual NoteEditView *noteEditView() const = 0;
    // Routing: whether a notification belongs to this window, and whether this window is in
    // the background (not the one the user works in).
    virtual bool checkNotifyObject(const Notification &notification) const = 0;
    virtual bool windowInBackground() const = 0;

    // The column's list state. hasList() is false until the first listing and after a reset.
    virtual bool hasList() const = 0;
    virtual NoteInfoList noteInfoLst() const = 0;
    virtual QVariantMap noteInfoParams() const = 0;
    // Replaces the list and the parameters it was made with, in one step.
    virtual void setNoteInfoLst(const NoteInfoList &list, const QVariantMap &params) = 0;
    virtual QString searchFilter() const = 0;
    virtual void setSearchFilterText(const QString &filter) = 0;
    virtual QStringList tempReviewNoteIds() const = 0;
    virtual void setDBDirtyInReview() = 0;
};

// The operations on a column's list; made on the spot over the column's host.
class NoteListing
{
public:
    // `tool` nullptr: the process-wide model tool.
    explicit NoteListing(NoteListingHost &host, QlModelTool *tool = nullptr);

    // The listing: fetch, filters, review filter and deck order, then document or tree order.
    // Tree order may repair mind-map links in the tool's main context (unsaved, notebooks
    // marked dirty). An empty topic list lists nothing (an empty result).
    static NoteListingResult list(QlModelTool &tool, const NoteListingContext &context);

    // Lists the notebooks; an empty list keeps the old list.
    void listNotesInTopics(const QStringList &topicIds);
    void listNotes(const QString &topicid) { listNotesInTopics({topicid}); }
    // The notebook pane's notebooks (its list, else its current notebook).
    void listNotes();
    // Lists when there is no list yet.
    void checkNoteInfoLst();
    // For the popup editor: in exercise mode with one existing notebook listed, hands it the
    // list (listing first when there is none) and answers true; otherwise false.
    bool resortNoteInfoLst();

    // Stores the filter and reloads (even in review mode).
    void setSearchFilter(const QString &filter);
    // "ReloadDigestNotes".
    void reloadDigestNotes();
    // "RefreshNoteList": ignored unless it belongs to this window.
    void refreshNoteList(const Notification &notification);
    // "RefreshAfterDBChange", after its filters ("onlyOthers", the editor's own changes, other
    // notebooks).
    void refreshAfterDBChange(const Notification &notification);

    // The window's state now, with the column's filter state.
    NoteListingContext currentContext() const;

private:
    void reload();
    void refresh();
    QlModelTool &tool() const;

    NoteListingHost &m_host;
    QlModelTool *m_tool;
};
