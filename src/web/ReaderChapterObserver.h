// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The document reader as a chapter view's observer: what the chapter view asks of the reader
// goes to the reader's own operations; undo groups and saving go through the window's model
// tool and undo manager as the reader's excerpts do; the note of a new highlight is the
// reader's EPUB excerpt.

#include "EPubWebViewDelegate.h"

#include <QPointer>

class BookViewController;

class ReaderChapterObserver : public EPubWebViewDelegate
{
public:
    explicit ReaderChapterObserver(BookViewController *reader);

    bool isNoteEditableInBookView(EPubWebView *, QlBookNote *note) override;
    int highlightMode(EPubWebView *) override;
    bool pencilMode(EPubWebView *) override;
    QString currTopicId(EPubWebView *) override;
    void dismissReference(EPubWebView *) override;
    void refreshNoteline(EPubWebView *) override;
    SerialQueue *linkQueue(EPubWebView *) override;
    bool noteColumnShown(EPubWebView *) override;
    QStringList noteColumnKeys(EPubWebView *) override;
    QlBookNote *noteFromId(EPubWebView *, const QString &noteid) override;
    QString authorOfEdit(EPubWebView *) override;
    QlBookNote *noteInEdit(EPubWebView *) override;
    void setNoteTitle(EPubWebView *, const QString &text, QlBookNote *note) override;
    void setTopicDirty(EPubWebView *, const QString &topicid) override;
    void beginUndoGroup(EPubWebView *, const QString &name, const QString &noteid,
                        const QString &topicid) override;
    void endUndoGroup(EPubWebView *) override;
    void webViewDeleteBookNote(EPubWebView *, QlBookNote *note) override;
    QlBookNote *webViewNewBookNote(EPubWebView *view, const QString &highlightId) override;
    void setLastPictureViewed(EPubWebView *, const QString &path) override;
    bool checkWebViewIsVisible(EPubWebView *view, const QPointF &windowPos) override;
    bool webViewIsVisible(EPubWebView *view) override;
    void setEpubFocusNote(EPubWebView *, QlBookNote *note) override;
    bool autoDictionaryMode(EPubWebView *) override;
    // The study board is read-only (an archived notebook): the chapter takes no excerpts.
    bool notEditable(EPubWebView *) override;
    // The window's in-app browser covers the window: the selection offers no commands.
    bool browserFullScreen(EPubWebView *) override;
    // A comment is being typed beside a note in the side-notes column: the selection's
    // title and comment go to that note.
    bool editingFootNote(EPubWebView *) override;
    QWidget *documentPaneView(EPubWebView *) override;
    // The pane's search field, whose hits the chapter marks; the pane's own queries (the
    // pages and bookmarks tabs) are no text to mark.
    QString searchText(EPubWebView *) override;
    bool presentReference(EPubWebView *view, const QString &text, const QRectF &rect) override;
    QString findImage(EPubWebView *, const QString &fileName) override;

    QWidget *menuHostView(EPubWebView *) override;
    int studyMode(EPubWebView *) override;
    int displayMode(EPubWebView *) override;
    bool enableWiki(EPubWebView *) override;
    bool studyCommandAvailable(EPubWebView *, const QString &handler) override;
    bool noteEditorOpen(EPubWebView *) override;
    bool cardHasNoteLine(EPubWebView *) override;
    std::optional<QString> draftMapNoteId(EPubWebView *) override;
    bool appendSubnoteToNote(EPubWebView *, QlBookNote *note) override;
    // The window's notebook pane reads its cards aloud from the note (or stops reading).
    bool speakNote(EPubWebView *view, QlBookNote *note) override;
    // The document pane's notebook picker, offering the notes to copy.
    bool copyNotesTo(EPubWebView *, const QList<QlBookNote *> &notes) override;
    void growMindMap(EPubWebView *) override;
    bool dismissPopover(EPubWebView *) override;
    void showMessage(EPubWebView *, const QString &message) override;

private:
    QPointer<BookViewController> m_reader;
};
