// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the page views' excerpt, mask and link operations need of the panes above them: the
// reader's note state, the document pane's modes and search hits, the study board's study
// modes, the application's reader controller and the hot-word finder. Those panes live in
// higher libraries and register these lookups at start-up; until they do, every lookup
// answers its empty value ("not available"): no engine, no focus note, nothing editable.

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class PdfObjCAPI;
class QlBookNote;
class QWidget;

// The reader's side of the notes on its pages.
class PageNotesReader
{
public:
    virtual ~PageNotesReader() = default;
    virtual QString currTopicId() const = 0;
    virtual QlBookNote *lastFocusNote() const = 0;
    // The note may be changed here (editable, and the board is not in its exercise mode).
    virtual bool isNoteEditableInBookView(QlBookNote *note) const = 0;
    // The rectangle-cut edit: {"pageView": QVariant of the PDFPageView*, "strokes": [{"noteid",
    // "stroke"}]}; empty when none.
    virtual QVariantMap editingRectCut() const = 0;
    // The text box being edited: {"note": QVariant of QlBookNote*, "subIndex", "editingView"
    // (present while a live editor is open)}; empty when none.
    virtual QVariantMap editingTextBox() const = 0;
    // The file of the document that holds a page of the reading (the lending PDF's for a
    // borrowed page).
    virtual QString documentPathForPageNo(int pageNo) const = 0;
    // Posts "RefreshAfterDBChange" for the notebook 0.8 s after the last call.
    virtual void delayRefreshDBForMask() = 0;
};

// The document pane's drawing modes and search panel.
class PageNotesPane
{
public:
    virtual ~PageNotesPane() = default;
    virtual bool applePencilMode() const = 0;
    virtual bool textboxMode() const = 0;
    virtual bool imageboxMode() const = 0;
    virtual bool rectcutMode() const = 0;
    // The current search results on one page of a document: entries with "rect" (page
    // coordinates), "page" and "md5".
    virtual QVariantList getSearchHighlightsBookmd5(int pageNo, const QString &md5) const = 0;
};

// The study board's hot-word finder: which words of a text its dictionary notebooks know.
class PageHotWordFinder
{
public:
    virtual ~PageHotWordFinder() = default;
    // Whether the board uses any notebook as a dictionary.
    virtual bool hasDictionaryTopics() const = 0;
    // Records {"range": TextRange, "hotWord": 2 web address or 3 note title}, in text order.
    virtual QVariantList processHotwords(const QString &text) const = 0;
    // Lower-cased title -> title level.
    virtual QVariantMap titleIndexMap() const = 0;
};

struct PageNoteHosts
{
    std::function<PageNotesReader *(const QWidget *)> reader;
    std::function<PageNotesPane *(const QWidget *)> pane;
    // The study board's cloze-on-document and handwriting modes for a view's window.
    std::function<bool(const QWidget *)> sketchModeInDoc;
    // The study board's study mode and the in-app browser's mode for a view's window (0 when
    // none is open).
    std::function<int(const QWidget *)> studyMode;
    std::function<int(const QWidget *)> browserMode;
    // The study board's view, handed to web look-ups.
    std::function<QWidget *(const QWidget *)> studyBoardView;
    // The hot-word finder of a view's window (the main window's for null); null when the
    // study tools are not there: no hot words then.
    std::function<PageHotWordFinder *(const QWidget *)> hotWordFinder;
    // The engine the reader keeps for a document in a notebook. With `load` it opens the
    // document when no reader holds it; without, it answers only from what is already open
    // (null when nothing is).
    std::function<std::shared_ptr<PdfObjCAPI>(const QString &md5, const QString &topicid,
                                              bool load)>
        pdfApiFromMd5Topicid;

    // The rotations read by pageRotation; a fresh set of hosts starts with none.
    struct RotationCache;
    std::shared_ptr<RotationCache> rotations;

    PageNoteHosts();
    static PageNoteHosts &shared();
    static PageNotesReader *readerFor(const QWidget *w);
    static PageNotesPane *paneFor(const QWidget *w);
    static bool sketchMode(const QWidget *w);
    static int studyModeFor(const QWidget *w);
    static int browserModeFor(const QWidget *w);
    static PageHotWordFinder *finderFor(const QWidget *w);
    static std::shared_ptr<PdfObjCAPI> pdfApi(const QString &md5, const QString &topicid,
                                              bool load = true);
    // The rotation of a page of a document in a notebook, for rows and cards that place
    // marks on an excerpt's picture whose pieces do not carry it: a reader holding the
    // document answers; else the rotations of the document's pages, read the first time one
    // is asked for (the document opened that once), answer every later row. 0 when the
    // document cannot be opened.
    static int pageRotation(const QString &md5, const QString &topicid, int pageNo);
    // Drops the rotations read for a document (every document for an empty identity).
    static void forgetPageRotations(const QString &md5 = QString());
};
