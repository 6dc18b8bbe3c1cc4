// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The observer of an EPUB chapter view: the document reader, the EPUB document model or the
// EPUB search. Every operation has a default that stands for "not implemented".

#include <QPointF>
#include <QString>

class EPubWebView;
class QlBookNote;

class EPubWebViewDelegate
{
public:
    virtual ~EPubWebViewDelegate() = default;

    virtual void webViewLoadedWithSuccess(EPubWebView *, bool) {}
    // Whether the view is on screen (yes when not answered).
    virtual bool webViewIsVisible(EPubWebView *) { return true; }
    virtual void webViewOpenLink(EPubWebView *, const QString & /*path*/, const QString & /*anchor*/) {}
    virtual void webViewTap(EPubWebView *, const QPointF &) {}
    virtual void webViewRefreshPageCount(EPubWebView *) {}
    // A note for a highlight the page made, with that id and the position, style and text of
    // the record; nullptr when notes cannot be made here (the highlight then waits for a later
    // refresh). The note is made inside the caller's "newNote" undo group.
    virtual QlBookNote *webViewNewBookNote(EPubWebView *, const QString & /*highlightId*/) { return nullptr; }
    virtual void webViewDeleteBookNote(EPubWebView *, QlBookNote *) {}
    virtual bool webViewCanHighlight(EPubWebView *) { return true; }

    // What the chapter view asks of the document reader.
    virtual bool isNoteEditableInBookView(EPubWebView *, QlBookNote *) { return true; }
    virtual bool notEditable(EPubWebView *) { return false; } // the study board is read-only
    virtual QString currTopicId(EPubWebView *) { return {}; }
    virtual void dismissReference(EPubWebView *) {}
    virtual void clearToggle(EPubWebView *) {}
    virtual void refreshNoteline(EPubWebView *) {}
    // The text of the document pane's search field.
    virtual QString searchText(EPubWebView *) { return {}; }
    // The note the margin column edits, or nullptr.
    virtual QlBookNote *noteInEdit(EPubWebView *) { return nullptr; }
    virtual QlBookNote *noteFromId(EPubWebView *, const QString &) { return nullptr; }
    virtual QString authorOfEdit(EPubWebView *) { return {}; }
    // Gives the note a title (undo group "changeTitle") and refreshes.
    virtual void setNoteTitle(EPubWebView *, const QString &, QlBookNote *) {}
    // Marks the notebook dirty and saves.
    virtual void setTopicDirty(EPubWebView *, const QString &) {}
    virtual void beginUndoGroup(EPubWebView *, const QString &, const QString & /*noteid*/,
                                const QString & /*topicid*/) {}
    virtual void endUndoGroup(EPubWebView *) {}
};
