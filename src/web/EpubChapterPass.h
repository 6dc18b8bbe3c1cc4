// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A pass over the chapters of an EPUB book, one at a time, through one hidden chapter view:
// what the book model's pagination and the book search share. It runs on the main thread as a
// small state machine on timers, so stopping it never waits: a pass waits its delay, asks for
// chapter 0, and once its owner has done with a chapter (chapterDone) pauses 50 ms and asks for
// the next; the view makes the next chapter's page during the delay and the pauses. Every
// request carries a number; a pass started anew raises the base of its numbers by the chapter
// count, so answers and timers of an earlier pass are recognised and dropped.
// A chapter that never reports loading is handed on after a time-out with the page count the
// view reports, as a failed load is, so a pass always ends.
// A chapter page a reader sees in the host goes first: while one loads its chapter, the pass
// starts no chapter of its own (both would be laid out in one renderer, and the page the
// reader waits for came late by half again on a loaded machine); it goes on a pause after that
// page has loaded, or after kReadingHoldMs whatever the page does.

#include "EPubWebViewDelegate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

class EPubWebView;
class QTimer;
class QWidget;

class EpubChapterPass : public QObject, public EPubWebViewDelegate
{
    Q_OBJECT
public:
    struct Setting
    {
        QSizeF size;
        double fontSize = 120;
        QString fontName;
        double marginPro = 0;
    };

    // The pause after each chapter, so that a pass never competes with reading.
    static constexpr int kChapterPauseMs = 50;
    // The longest a chapter of the pass waits for a page of the host that is loading.
    static constexpr int kReadingHoldMs = 5000;

    explicit EpubChapterPass(QObject *parent = nullptr);
    ~EpubChapterPass() override;

    // The chapter addresses in book order and the cover's (loaded as a picture page).
    void setChapters(const QStringList &chapters, const QString &cover);
    void setBookFolder(const QString &folder) { m_bookFolder = folder; }
    // The widget of the reading window the hidden views lie in, beneath everything else it
    // holds (none: views of their own, as for a pass without a window).
    void setHost(QWidget *host) { m_host = host; }
    QWidget *host() const { return m_host; }
    // The view is made now (so that its setting can be read at once); the first chapter is
    // asked for after `delaySeconds`.
    void start(const Setting &setting, double delaySeconds);
    // Ends the pass at once: no further chapter, no finish; the view goes.
    void stop();
    bool running() const { return m_state != State::Idle; }
    // The owner has done with the chapter it was handed: the pass moves on.
    void chapterDone();

    // A hidden chapter view of this setting observed by `observer`, as a pass loads chapters
    // into: never on screen, yet laid out, drawn and scripted as a page in view.
    // In `host`, when there is one, beneath its other children: a view of its own that is
    // shown and never on screen held back the drawing of the window's pages until the pass
    // was over (its frames are never taken, and the engine's frames wait for them).
    static EPubWebView *makeHiddenView(const Setting &setting, const QString &bookFolder,
                                       EPubWebViewDelegate *observer, QWidget *host = nullptr);
    // Lets a hidden view go: no further answers reach its observer nor `receiver`.
    static void retireHiddenView(EPubWebView *view, QObject *receiver);
    // The address of a chapter as the pass loads it, and its kind (1: the cover picture page).
    int chapterType(const QString &url) const { return !m_cover.isEmpty() && url == m_cover ? 1 : 0; }

    // Base of request numbers: raised by the chapter count at every start.
    int startIndex() const { return m_startIndex; }
    int chapterCount() const { return int(m_chapters.size()); }
    // The chapter being loaded or handed out; -1 when none.
    int currentChapter() const { return m_current; }
    QString currentUrl() const { return m_currentUrl; }
    // A chapter's address by its place in book order; empty past the last.
    QString chapterUrl(int chapter) const { return m_chapters.value(chapter); }
    EPubWebView *view() const { return m_view; }
    Setting setting() const { return m_setting; }

    // How long a chapter may take to report its load (15 s unless a test sets it).
    void setChapterTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Answers the view's question for the text to mark ("highlightSearchResults").
    std::function<QString()> markText;
    // Whether the view's first state carries its search hits and layout.
    bool reportHits = false;
    // A chapter has loaded (loaded = false: it failed or timed out); call chapterDone() when
    // done with it, now or later.
    std::function<void(int chapter, EPubWebView *view, bool loaded)> chapterLoaded;
    // Every chapter was handed out and done.
    std::function<void()> finished;

    // --- EPubWebViewDelegate: the hidden view is nobody's page ---
    void webViewLoadedWithSuccess(EPubWebView *view, bool ok) override;
    bool webViewIsVisible(EPubWebView *) override { return false; }
    bool isNoteEditableInBookView(EPubWebView *, QlBookNote *) override { return false; }
    bool notEditable(EPubWebView *) override { return true; }
    bool webViewCanHighlight(EPubWebView *) override { return false; }
    QString searchText(EPubWebView *) override { return markText ? markText() : QString(); }
    bool reportsSearchHits(EPubWebView *) override { return reportHits; }

private:
    enum class State { Idle, Waiting, Loading, Handed, Pausing };
    void loadPage(int request);
    void makeView();
    void retireView();
    void hand(bool loaded);
    // Has the view make the page of `chapter` for its next load.
    void prepare(int chapter);
    // A chapter page of the host, not one of the hidden views, that is shown and loading.
    EPubWebView *loadingReadingPage() const;
    // Asks for `request` again once `reading` has loaded (after a pause) or the hold runs
    // out; false when it has run out for this request.
    bool holdFor(EPubWebView *reading, int request);

    QStringList m_chapters;
    QString m_cover, m_bookFolder, m_currentUrl;
    Setting m_setting;
    State m_state = State::Idle;
    int m_startIndex = 0;
    int m_current = -1;
    int m_timeoutMs = 15000;
    QPointer<EPubWebView> m_view;
    QPointer<QWidget> m_host;
    QTimer *m_timer = nullptr;   // the delay, the pause, the hold and the time-out, one at a time
    QMetaObject::Connection m_holdConnection;
    int m_heldRequest = -1;      // the request waiting for a reading page, since m_heldSince
    QElapsedTimer m_heldSince;
};
