// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What a side-notes entry (FootNoteView) and its card ask of the column that holds them and of
// the window around it: the column's review mode and badge lock, the inline comment input,
// the reader (page badges, focus note, page jumps, render-to-PDF mode), the study board
// (editable, the card's note line, author short names), the speech reader and the in-app
// browser.
//
// The column controller derives from this class, overrides the column's part and attaches
// itself to the column's view (attach()); an entry finds the host of the nearest attached
// ancestor. Without one, a stand-in answers for the entry's window through what the lower
// libraries reach (the registry's reader, the editor's window services): no review, no badge
// lock, no inline input ("not available"), no author names, no in-app browser.
// Main thread only.

#include <QString>

#include <memory>

class FootNoteView;
class QObject;
class QWidget;
class QlBookNote;
class QlModelTool;
class BookViewController;

class FootNoteHost
{
public:
    FootNoteHost() = default;
    FootNoteHost(const FootNoteHost &) = delete;
    FootNoteHost &operator=(const FootNoteHost &) = delete;
    virtual ~FootNoteHost();

    // ----- The column -----
    // Not 0 while the column shows notes for a flashcard review: taps and hot words of
    // footnotes then do nothing.
    virtual int reviewMode() const { return 0; }
    // While on, numbering keeps hidden badges hidden.
    virtual bool badgeLock() const { return false; }
    // Makes the entry the one whose note takes an inline comment (nullptr ends the input).
    // The stand-in has no inline input and answers false ("not available").
    virtual bool setEditingFootNoteView(FootNoteView *view);

    // ----- The window -----
    // The column width of the window (0 when the column is off). The base asks the shell's
    // registry for the window of the context view; without a window the stored width.
    virtual double marginPanelWidth() const;
    // The window's reader, or nullptr.
    virtual BookViewController *reader() const;
    // The reader's view: page badges of the entries live there (nullptr: no page badges).
    virtual QWidget *readerView() const;
    // The reader is rendering the document with its side notes into a PDF: renders run at once.
    virtual bool syncmode() const;
    // The reader shows the note as its focus note (nullptr clears it).
    virtual void setFocusNote(QlBookNote *note);
    // The reader opens a page of its document (1-based as stored in links); false without one.
    virtual bool openLinkWithPdfPageNo(int pageNo);
    // The study board's answer whether the popup editor points at the column.
    virtual bool cardHasNoteLine() const;
    // The study board's notebook may not be edited: drops are refused.
    virtual bool notEditable() const;
    // The "shortName" of the author in the study board's user group; empty when unknown.
    virtual QString authorShortName(const QString &author) const;
    // The window shows its in-app browser: entries put no page badges on the page.
    virtual bool hasWebDownloadController() const { return false; }
    // The speech reader is reading aloud: the audio button does nothing.
    virtual bool speaking() const;
    virtual std::shared_ptr<QlModelTool> modelTool() const;

    // Any widget of the host's window; the base class's window lookups start from it.
    QWidget *contextView() const { return m_context; }
    void setContextView(QWidget *view) { m_context = view; }

    // Makes `host` answer for `view` and everything inside it (nullptr detaches). The host is
    // borrowed; it is detached when the view is destroyed.
    static void attach(QWidget *view, FootNoteHost *host);
    // The host of the nearest attached ancestor of `view` (itself included), else the stand-in
    // for the window of `view`.
    static FootNoteHost *forView(const QWidget *view);

private:
    QWidget *m_context = nullptr;
};

// How a footnote opens an address its hot words or link cards name. Web addresses (http and
// https) are posted as "WebDownload" {"url"}; application links ("corvanelle3app:" and the
// older "corvanelleapp:") go to the shell's app-link handling as links from outside
// ("appCallFromUrl" {"url", "external": true}: a document's link is not the user's command, so
// commands that change data ask first); anything else (file:, javascript:, data:, custom
// schemes, relative or malformed text) is refused. Both posts carry `sender` as object.
namespace FootNoteAddress {
enum class Route { Refused, Web, AppLink };
Route routeOf(const QString &address);
// Posts as above; returns the route taken.
Route open(QObject *sender, const QString &address);
} // namespace FootNoteAddress
