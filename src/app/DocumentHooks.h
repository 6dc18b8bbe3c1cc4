// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// What window start-up, document import and opening ask of the panes beyond the shell's pane
// interfaces. A pane implements the matching interface beside its pane class; the shell finds
// it with dynamic_cast and skips the call where a pane does not offer it (the placeholders).
// Main thread only.

// The root controller's library side.
class QlRootDocumentOpening
{
public:
    virtual ~QlRootDocumentOpening();
    // Opens a document in the study board. Keys: "bookmd5", "topicid", "noteid", "page",
    // "delaytime" (seconds × 2 to wait; 1 s when absent), "sync", "clearhis".
    virtual void delayOpenBook(const QVariantMap &request) = 0;
    // Scans the library folder, then refreshes the library.
    virtual void delayPopulate() = 0;
    // Refreshes the library from the documents folder.
    virtual void populate() = 0;
    // Offers the migration of the previous major version's data, once.
    virtual void showMigration() = 0;
    // Removes, a while later, the files handed to the application that wait in the library's
    // "Inbox" now.
    virtual void clearInbox() {}
    // Decides whether a new document goes to the cloud drive: {"file", "md5", "new", "bookurl"}.
    virtual void addBookCloudJudge(const QVariantMap &info) = 0;
};

// The study board's review side.
class QlStudyBoardReview
{
public:
    virtual ~QlStudyBoardReview();
    // Resumes the deferred text recognition of notes.
    virtual void clearDelayOCR() = 0;
    // Starts reviewing the cards of the open deck.
    virtual void playCards() = 0;
};

// The document pane's side.
class QlDocumentPaneDocuments
{
public:
    virtual ~QlDocumentPaneDocuments();
    // Stores which documents show, and where, for the current notebook.
    virtual void saveBookViewStatus() = 0;
    // Lets the user choose the notebook that receives a mind-map file, then imports it.
    virtual void selectTopicOnRect(const QRectF &rect, const QString &newTopicId,
                                   const QString &importPath) = 0;
    // The side-notes column's temporary review list (empty: none).
    virtual void setTempReviewNoteIds(const QStringList &noteIds) = 0;
};

// The document pane's opening side, asked by the window's root controller.
class QlDocumentPaneOpening
{
public:
    virtual ~QlDocumentPaneOpening();
    // Opens the document in the reader (nullptr: the pane's main one) at the note, or at the
    // reading state's place, and shows the notebook's view status. False when the document
    // could not be shown.
    virtual bool goToItem(const QString &bookmd5, const QString &topicid, const QString &noteid,
                          bool switchInView, QObject *bookViewController) = 0;
    // As goToItem, at the page given (1-based) instead of the place the document was last read
    // at: a document shown for something other than reading it (a card's place in a review)
    // leaves the reader's stored place as it was.
    virtual bool goToItemAtPage(const QString &bookmd5, const QString &topicid,
                                const QString &noteid, int page, QObject *bookViewController) = 0;
    // The board's bar names the notebook `topicid` (outside reading and note-taking, where it
    // names the document).
    virtual void showBoardTitle(const QString &topicid) { Q_UNUSED(topicid) }
    // Empties the main reader's back and forward lists.
    virtual void clearAnchorHistory() = 0;
    // Runs work on the pane's general queue, off the main thread.
    virtual void addOperation(std::function<void()> work) = 0;
    // Lays the pane's tool bar out again.
    virtual void layoutToolBar() {}
};
