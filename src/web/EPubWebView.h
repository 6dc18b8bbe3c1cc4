// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One chapter of an EPUB book (or one stand-alone HTML document) in a web view: the chapter's
// markup, stripped of its own scripts, inside our page template; our page scripts running in
// an isolated world beside it; highlights that are the chapter's excerpt notes.
//
// The page is served by the web base from the book's folder (path-contained), with a folder of
// this view laid over it for our template and pictures: nothing is written into the book.
// The program reaches the page by script snippets run in the page scripts' world; the page
// reaches the program only over the web channel: it pushes its state (selection, focused
// highlight, highlight list, page count, sizes, anchors) into a mirror that the view's
// questions read, and sends its events "/events/<name>/<parameters>". Link clicks stay
// navigations and are decided here. Main thread only.

#include "EPubWebViewDelegate.h"
#include "EpubChapter.h"

#include <editor/NotePopoverEditor.h>

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class EPubBridge;
class EpubXMLRequest;
class QLabel;
class QWebEngineView;
class QTimer;
class QlBookNote;
class PopupActionMenu;
class NotePhotoBrowser;
class EUIHighlightingView;

class EPubWebView : public QWidget, public NotePopoverEditorDelegate
{
    Q_OBJECT
public:
    explicit EPubWebView(QWidget *parent = nullptr);
    ~EPubWebView() override;

    static int webViewCount();

    // --- set-up by the reader ---
    void setControllerThatObserves(EPubWebViewDelegate *observer) { m_observer = observer; }
    EPubWebViewDelegate *controllerThatObserves() const { return m_observer; }
    // The book's unpacked folder: every file the page loads comes from inside it. Without one,
    // the chapter's own folder.
    void setBookFolder(const QString &folder) { m_bookFolder = folder; }
    unsigned index() const { return m_index; }
    void setIndex(unsigned v) { m_index = v; }
    unsigned pageNo() const { return m_pageNo; }
    void setPageNo(unsigned v) { m_pageNo = v; }
    QString backGroundColor() const { return m_backGroundColor; }
    void setBackGroundColor(const QString &v) { m_backGroundColor = v; }
    void setTextColor(const QString &v) { m_textColor = v; }
    // Both colours ("#RRGGBB") at once; a chapter loaded or loading is laid out again in them,
    // at the place it showed.
    void setPageColours(const QString &background, const QString &text);

    // --- loading ---
    // type 0: a chapter shown through the template; other: the document shown as it is.
    // A path may end in "#fragment" (books list places inside a file as chapters of their
    // own): the file is loaded and shown at that element, unless a position is asked for
    // before the load ends.
    void loadUrl(const QString &path, int type);
    // A chapter address split into its file and the fragment after "#" (empty without one).
    // An existing file whose name holds "#" stays whole.
    struct Address
    {
        QString file;
        QString fragment;
    };
    static Address splitAddress(const QString &path);
    // Makes the page of a load that follows (a pass's next chapter, during its pause) on the
    // pool: the next load takes it when it asks for that address with the same settings and
    // makes its own otherwise. Only the next load: a page is never kept for a later one.
    void preparePage(const QString &path, int type);
    // As preparePage, by copying the page `shown` shows when it has loaded that address with
    // the settings of this view (a search's helper views load the chapter its pass's view
    // shows): a copy costs the next load a file's copy instead of the chapter made again.
    void preparePageLike(const EPubWebView &shown, const QString &path, int type);
    bool inLoading() const { return m_inLoading; }
    // Why the last load was refused before it began (the view shows it); empty otherwise.
    QString loadError() const { return m_loadError; }
    bool loaded() const { return m_loaded; }
    QString currentUrl() const { return m_currentUrl; }
    QString pageFile() const;
    // The file of the current address, without its fragment.
    QString chapterFile() const { return m_chapterFile; }
    QString resPath() const { return m_resPath; }
    QString textLan() const { return m_textLan; }
    unsigned pageCount() const { return m_pageCount; }
    double webViewScaleX() const { return m_scale; }
    double webViewScaleY() const { return m_scale; }
    QWebEngineView *sysWebView() const { return m_web; }

    // Runs a script in the page scripts' world; the handler gets the result (invalid without a
    // page or on an error) later, on the main thread.
    void evaluateJavaScript(const QString &script,
                            const std::function<void(const QVariant &)> &handler = {});

    // --- highlights ---
    void loadHighlights();
    // The sequence of the last highlight list sent to the page; the page's state names the
    // last one it took ("listSeq"), so the two are equal once it has answered every list.
    int listSequence() const { return m_listSeq; }
    QByteArray highlightListJson() const; // the records of m_bookNotes as the page reads them (JSON)
    void setStartList(bool withList);
    void refreshSearchResult();
    // The style new highlights take ("default_highlightStyle", the first style when unset).
    static QString defaultHighlightStyle();
    static QString getHighlightStyleFromColorType(int colorType, int fillType);
    static int highStyleColorType(const QString &style);
    void setColorType(int n, bool refreshNote = true, bool rawColorType = false);
    void highStyleColor(int position); // recent colour 0…3
    void setFillType(int fillType);
    QString tempHighlightStyle() const { return m_tempHighlightStyle; }
    void enablePanHighlight();
    void disablePanHighlight();
    // Off, the page holds its place against the wheel, the keys and a drag's scrolling at its
    // edges, and asks for no page turns, until it is on again (the program's own moves wait).
    void setScrollEnabled(bool on);
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void refreshHighlightMode();
    // A highlight being dragged out: the rectangles of the words passed over, in page pixels
    // of the view's top left (the overlay shows them), while the page reports the drag.
    bool highlighting() const { return m_highlighting; }
    QList<QRectF> highlightingRects() const { return m_highlightingRects; }
    EUIHighlightingView *highlightingView() const { return m_highlightingView; }
    // The page's rectangles (document pixels, as its state gives them) in page pixels of the
    // view's top left; entries that are not rectangles are skipped.
    static QList<QRectF> viewRects(const QJsonValue &rects, QPointF scroll);

    // --- page events and highlight notes ---
    // A page event "/events/<name>/…" as the page sends it.
    void dispatchEvent(const QString &path);
    // Reconciles the chapter's notes with the page's list: nullopt after 1 s, 0 at once.
    void refreshHighlights(std::optional<double> delay = std::nullopt);
    // Stores at once the page's highlight edits still waiting for their reconciliation (a
    // deletion, a new colour): another load, the reader's close or the program's end would
    // otherwise drop them, and the store keep the note.
    void flushHighlightEdits();
    // A deletion still waiting to start (delHighlight's 0.2 s), as the note's id; empty: none.
    QString pendingDeletion() const;
    QlBookNote *findNote(const QString &noteid) const;
    // Tells the page what the note audio player plays ("_currentPlay", "_currentAudio" and
    // "_progress" as mm:ss), every half second from a play request of the page on until the
    // player stops; then that nothing plays.
    void audioPlayCheck();
    // The record audioPlayCheck hands the page; invalid when no audio is loaded at all.
    static QVariant audioPlayInfo(const QString &currentPlay, const QString &currentAudio, double seconds);
    QList<QlBookNote *> bookNotes() const { return m_bookNotes; }
    void setBookNotes(const QList<QlBookNote *> &notes);
    // Ids of highlights the page could not place in the text (kept, not deleted).
    QStringList unplacedHighlights() const { return m_unplaced; }

    // --- excerpt commands ---
    bool isSelectionEmpty() const;
    QString selectionText() const;
    void highlight(double delaySeconds = 0.01);
    QlBookNote *highlightFromSelection();
    QlBookNote *currNote();
    // The current note while its highlight shows in the view (mapped as the note line is).
    QlBookNote *visibleFocusNote();
    // Milliseconds since the page last reported a highlight edit (or since the view was made).
    qint64 msSinceHighlightEdit() const { return m_lastHighlightEdit.elapsed(); }
    void delHighlight();
    void showHighlight();
    void setCurrentNote(const QString &noteid, bool hasMenu = true);
    void clearFocus();
    void setCommentHighlight();
    void setTitleHighlight();
    void setEmphasisHighlight();
    void mergeIntoNote();
    void setCurrentNoteText(const QString &text, const QString &html, const QString &noteid,
                            int index);
    // A picture or audio comment (its media hash; empty: the comment went) saved at `index` of
    // the note's comments: the page shows it beside the highlight.
    void setCurrentNoteImage(const QString &hash, const QString &noteid, int index);
    void setCurrentNoteAudio(const QString &hash, const QString &noteid, int index);
    // The comment editor this view opened reports what it saved.
    void setCurrentNoteTextHtmlNoteIdCurrentIndex(const QString &text, const QString &html,
                                                  const QString &noteId, int index) override
    {
        setCurrentNoteText(text, html, noteId, index);
    }
    void setCurrentNoteImageNoteIdCurrentIndex(const QString &hash, const QString &noteId,
                                               int index) override
    {
        setCurrentNoteImage(hash, noteId, index);
    }
    void setCurrentNoteAudioNoteIdCurrentIndex(const QString &hash, const QString &noteId,
                                               int index) override
    {
        setCurrentNoteAudio(hash, noteId, index);
    }
    // Rectangle selection: the text from one point of the view to another becomes a highlight
    // (its note made when the page lists it); stopZoomSelect drops the selection.
    void zoomSelectFromStartPoint(const QPointF &start, const QPointF &end);
    void stopZoomSelect();
    static QString GetUUID();

    // --- menus and comment editors of the focused highlight ---
    // Where the focused highlight's menu opens, from its left-top and right-bottom points in
    // view coordinates: above its start when that lies inside the view and below the top 70
    // points, else at its end; the view's centre when that is within 30 points of an edge.
    static QPointF contextPoint(const QRectF &focus, const QSizeF &view, bool *atTop);
    // Computes popoverPoint for the focused highlight; false when nothing has the focus.
    bool getContextPoint(bool *atTop);
    QPointF popoverPoint() const { return m_popoverPoint; }
    // Asks for the focused highlight's menu (signal contextMenuRequested).
    void refreshContextMenu();
    void noteHighlight_i(int index);
    void paintHighlight_i(int index);
    void audioHighlight_i(int index);
    void copyHighlight();
    void pasteHighlight();

    // --- note menus ---
    // What the rows of a note's menu depend on.
    struct NoteMenuInput
    {
        bool editable = false;        // the reader lets the note be edited here
        bool hidden = false;          // the note, or its group note, is hidden
        bool lastHidden = false;      // the note is hidden and its notebook shows no note
        bool inReview = false;        // a flashcard refers to the note or its group note
        bool reviewAvailable = false; // the study commands take "addToReview:"
        bool streamWindow = false;
        int studyMode = 1;
        int displayMode = 0;
        double boardWidth = 0;
        bool hasText = false;         // excerpt text, title or comment text (speech)
        bool hasAnyText = false;      // excerpt or any note text (research)
        bool enableWiki = false;
    };
    struct NoteMenuRow
    {
        QString action;  // "noteHighlight:", "highStyleColor2:" ...
        QString image;   // the symbol of an image row; empty for a title row
        QString title;   // the text of a title row
        QString tooltip;
        bool enabled = true;
        bool operator==(const NoteMenuRow &) const = default;
    };
    static QList<NoteMenuRow> noteMenuRows(const NoteMenuInput &in);
    NoteMenuInput noteMenuInput(QlBookNote *note);
    // A new menu for the note (nullptr without one); the caller shows it.
    PopupActionMenu *createMenuForNote(QlBookNote *note);
    // A colour swatch: a filled circle, ringed when selected.
    static QImage getColorImage(const QColor &colour, bool selected);
    // Opens the focused note's menu at a point of the view, over the study board.
    void openContextualMenuAt(const QPointF &point, bool atTop);
    // The menu of a selection made with the select tool: copy, the words as the title or a
    // comment of the note in edit or merged into it, the four colours, a note, research, the
    // dictionary and a drag, those the selection allows.
    void openSelectionMenu();
    bool performSelectionAction(const QString &action);
    static QStringList selectionActions();
    // Where the last note menu pointed, in the study board's view.
    QRectF lastContextMenuRect() const { return m_lastContextMenuRect; }
    // Runs a menu row's action ("goPalette:" ...); false for an action not known here.
    bool performMenuAction(const QString &action);
    // The reader's note-editing command names ("EditDeleteNote", "EditColorNoteIndex12" ...).
    void doCommand(const QString &command);
    void goPalette();
    void editHashtags();
    void goMindMap();
    void goToMindMap();
    void sendHighlight();
    void addToReview();
    void reviewNote();
    void speechHighlight();
    void forumHighlight();
    void dragHighlight();
    void copyNoteTo();
    void toggleShortcut();
    void appendHighlight();
    // Shows the focused note in the note list and the popup editor.
    void focusCurrNote();

    // --- taps and pictures ---
    // A tap at a point of the page (page coordinates); `noteid` is the note the page found
    // under it.
    void tapRecognized(const QPointF &pagePoint, const QString &noteid);
    // A single tap on a picture (its address relative to the chapter) shows it alone on the
    // window's page panel, unless the board is read-only; a double tap that follows opens the
    // picture viewer instead.
    void pictureTapped(const QString &picture);
    // A double tap: the note under it opens in the popup editor when it may be edited, else a
    // picture under it (its address relative to the chapter) opens the picture viewer.
    void doubleTapRecognized(const QPointF &pagePoint, const QString &noteid, const QString &picture);
    // The pictures of the picture's folder (below it too), the picture first shown; false
    // when there is none to show or the picture lies outside the book.
    bool viewPicture(const QString &path, bool showGrid);
    // The picture files a viewer opened on `path` shows, and the index of `path` among them.
    static QStringList picturesBeside(const QString &path, int *startIndex);
    QPointF lastBodyTap() const { return m_lastBodyTap; }
    // The page selection copied, shared ("ShareNote") or read aloud.
    void copySelection();
    void shareSelection();
    void speechText();

    // --- positions ---
    double percent();
    void setPercent(double p);
    void lockPercent();
    void unlockPercent() { m_percentLock = false; }
    int pageOff();
    void setPageOff(int page);
    // The words the screen is read by ("node|offset…", as a bookmark names a character): the
    // place the screen was put at while it has not moved since, else its first character.
    QString readingMark() const;
    // Paged, shows the screen holding the character a mark names, now or once loaded; where
    // the chapter has no such character, the screen at `percent` of it.
    void setReadingMark(const QString &mark, double percent);
    void rePaginate();
    // How many layouts made again by rePaginate have put the place read back where it shows,
    // their last step (a moment after the page's answer, once late changes have settled).
    int relayoutsPlaced() const { return m_relayoutsPlaced; }
    void refreshPageCount();
    // Brings the page back onto its layout's axis, where a script, a focus or an element
    // scrolled into view can have moved it: paged, to the top of its page (the page kept);
    // scrolling, to the left edge (the place kept). The mirror follows at once.
    void resetScroll();
    // Whether a reset is still to come (after a load, highlights drawn or a layout made again).
    bool resetScrollPending() const;
    void clear();
    void setAnchor(const QString &anchor);
    double percentOfAnchor(const QString &anchor) const;
    void setAnchorNote(const QString &noteid, bool noselect, bool hasMenu);
    // Goes to the hit of that rank among the chapter's hits of the text (as the book search
    // numbered them) and marks it; once loaded when the chapter is still loading. A chapter
    // without such a hit stays where it is.
    void showSearchHit(const QString &text, int rank);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    QString fontName() const { return m_fontName; }
    void setFontName(const QString &name);
    int pageLayout() const { return m_pageLayout; }
    void setPageLayout(int layout);
    double marginPro() const { return m_marginPro; }
    void setMarginPro(double margin);
    QString currentBookMarkString() const;

    // --- selection look-up and command availability ---
    // What the commands on a selection depend on, read from the mirror and the observer.
    struct CommandState
    {
        bool hasSelection = false;
        bool browserFullScreen = false;
        bool highlighting = false;
        bool canHighlight = false;       // the highlight permission
        int studyMode = 1;
        bool autoDictionary = false;
        bool readerEditable = false;     // the reader edits notes of this book at all
        std::optional<bool> noteInEditEditable; // the margin editor's first note, when there is one
        bool editingFootNote = false;
        QString selectionText;
        bool currRangeNoteEditable = false; // the highlight under the selection (its group's)
    };
    // Whether `action` ("highlight:", "copy:", "goWiki:" ...) can run; `menuHook` is set when
    // the dictionary shows by itself instead.
    static bool canPerformAction(const QString &action, const CommandState &state, bool *menuHook = nullptr);
    CommandState commandState();
    bool canPerformAction(const QString &action);
    // Web research of the selection ("ResearchOnWeb", or "UpdateResearchOnWeb" with update).
    void goWiki(bool update = false);
    // Web research of the current note.
    void goWikiNote(bool update = false);
    // The reader's dictionary look-up of the selection.
    void goDictionary();
    // The selection menu shows: in the reader's automatic dictionary mode the look-up of the
    // selection follows 0.2 s later (a later menu moves it), while the chapter is in its pane.
    void menuShown();
    // The selection as text on the clipboard, dragged out from its place.
    void dragDrop();
    // The selection's rectangle in view coordinates (empty without one).
    QRectF selectionRect() const;

    // --- note line: the places of highlights and footnote links in view coordinates ---
    struct NoteLineGeometry
    {
        double scaleX = 1, scaleY = 1;
        int pageLayout = 1;
        QPointF offset;   // the inner scroll position
        QSizeF bounds;    // the view's size
    };
    NoteLineGeometry noteLineGeometry() const;
    // A page point in the view: pages before the current one lie above it and pages after it
    // below, one view height per page.
    static QPointF mapPagePoint(QPointF page, const NoteLineGeometry &g);
    // The anchor of a rectangle given by its mapped corners: none outside the band of 1000
    // points around the view; the right-bottom corner unless that lies above or below the view.
    static std::optional<QPointF> anchorOf(QPointF leftTop, QPointF rightBottom, double height);
    // Note entries from the page's records {"_id", "_pts"}: `noteOf` answers the entry's note
    // id for a record id (its group note's for group members; empty: skip). One entry per note,
    // the one nearest to the middle of the view.
    static QVariantList highlightEntries(const QJsonArray &records,
                                         const std::function<QString(const QString &)> &noteOf,
                                         const NoteLineGeometry &g);
    // The point notes of the chapter as the page places them.
    static QJsonArray pointNoteList(const QList<QlBookNote *> &notes);
    // A footnote's key: the href (shortened to "#fragment" when it starts with the chapter's
    // source address and "#"), "|" and the link's element path.
    static QString footnoteKey(const QString &href, const QString &xpath, const QString &sourceUrl);
    // Footnote entries from the page's records; `contents` answers the text behind a book link
    // (a null string while unknown).
    static QVariantList footnoteEntries(const QJsonArray &records, const NoteLineGeometry &g,
                                        const QString &sourceUrl,
                                        const std::function<QString(const QUrl &)> &contents);
    void getHighlightsPoints(bool keepCache, const std::function<void(const QVariantList *)> &handler);
    void getFootnotes(bool keepCache, const std::function<void(const QVariantList &)> &handler);
    // {"inScroll", "asyncUpdate"}: emits notelineUpdated with {"noteline", "params"}, then
    // calls `delivered`.
    void updateNoteline(const QVariantMap &params = {}, const std::function<void()> &delivered = {});
    // The keys of the footnote records (the page's answers) whose target is the clicked
    // address, compared by the last part of both, fragment included; in the records' order.
    static QStringList footnoteKeysForLink(const QUrl &clicked, const QJsonArray &records,
                                           const QString &sourceUrl);
    // The footnote text readers: the chapter's own and those of other files it links to.
    EpubXMLRequest *chapterXml() const { return m_epubXml; }

    // The mirror of the page's state (for the reader and tests).
    QJsonObject pageState() const { return m_state; }
    // The search hits (JSON text, as the page lists them) and layout signature the page
    // reported with its first state when its observer asked for them; nullopt otherwise.
    struct SearchReport
    {
        QString hits, layout;
    };
    std::optional<SearchReport> startSearchReport() const { return m_startReport; }
    // Horizontal page for a fraction of the content: whole part of x / width + 0.01.
    static int pageForPercent(double p, double contentWidth, double viewWidth);

signals:
    void loadedWithSuccess(bool ok);
    void stateChanged();
    void pageEvent(const QString &path);
    // The note menu of the focused highlight should open at this point (view coordinates).
    void contextMenuRequested(const QPointF &point, bool atTop);
    // The note line of the chapter is ready for the margin column.
    void notelineUpdated(const QVariantMap &info);

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Scrolls the page; the mirror follows at once.
    void scrollTo(double x, double y);

private:
    // A colour or fill applied to the focused note: its undo group closes, its notebook is
    // marked changed and the panes hear of the note.
    void noteStyleChanged(QlBookNote *note);
    friend class EPubBridge;
    // The page's state; its first one says the page is ready.
    void onState(const QJsonObject &state);
    void onPageReady();
    void onLoadFinished(bool ok);
    void afterLoad();
    // A loaded or loading chapter loaded again in the settings now set, at the place it showed.
    void reloadAtPlace();
    void doLoadHighlights();
    // resetScroll after `ms`, replacing one still pending; a load cancels it.
    void scheduleResetScroll(int ms);
    // Takes the page count of the page's state, which the page pushes after every drawing of
    // its highlights (shown comments take room, so a new list or the comment toggle can
    // change the count), and tells the observer when the count changed.
    void followPageCount();
    void applyPositions();
    // Moves to a place read by `percent`, which measures the middle of the view: scrolling,
    // the place comes back to the middle (the top goes half a view above it); paged, to the
    // page that shows it.
    void setPercentAtMiddle(double p);
    // Puts back a place held through a layout: paged with a mark ("node|offset|…", a
    // character of the chapter), the screen that holds that character; else the place `s`
    // read at the middle of the view. `placed` runs once the page was told.
    void placeHeld(double s, const QString &mark, const std::function<void()> &placed);
    void reconcileNow();
    void linkClicked(const QUrl &url);
    // A clicked footnote link pops its note up from the side-notes column instead of being
    // followed; `click` tells a later click's lookup from this one's.
    void popUpFootnote(const QUrl &url, int click);
    void followPendingLink();
    void openPendingLink();
    bool acceptNavigation(const QUrl &url, int type, bool mainFrame);
    void writeResources();
    QString mediaFolder() const;
    QlBookNote *groupNoteOf(QlBookNote *note);
    // The path by value: callers pass the view's own addresses (the one asked for during a
    // load, the one shown), which the load clears or replaces.
    void load(QString path, int type, bool reload);
    // The folder of this view for our pages; false when none can be made.
    bool makeOverlay();
    void refuseLoad(const QString &path);
    // Where a chapter file is served from and where our page for it goes.
    struct Placement
    {
        QString root, rel, overlayDir;
    };
    Placement placementOf(const QString &file) const;
    struct PreparedPage;
    // The template's values from the view's settings (none for a document shown as it is).
    EpubChapter::TemplateInput pageInput(int type) const;
    static bool sameSettings(const EpubChapter::TemplateInput &a, const EpubChapter::TemplateInput &b);
    // Starts making the page of `file` on the pool.
    static std::shared_ptr<PreparedPage> startPage(const QString &file, int type, const QString &overlayDir,
                                                   const EpubChapter::TemplateInput &input);
    static void discardPage(const std::shared_ptr<PreparedPage> &page);
    static QString newPageFile(const QString &overlayDir);
    // The text the page marks as it starts, and whether it reports its hits and layout with
    // its first state.
    void setStartSearch(const QString &text, bool report);
    friend class EPubPageAccess;

    QWebEngineView *m_web = nullptr;
    EPubBridge *m_bridge = nullptr;
    QLabel *m_errorLabel = nullptr;
    QString m_loadError;
    QPointer<QObject> m_observerGuard;
    EPubWebViewDelegate *m_observer = nullptr;
    QString m_bookFolder, m_overlay, m_base, m_servedRoot, m_pageUrl, m_pageFile;
    QString m_currentUrl, m_chapterFile, m_delayUrl, m_resPath, m_textLan, m_fullLanguage;
    int m_currentUrlType = 0, m_delayUrlType = 0;
    bool m_inLoading = false, m_loaded = false, m_pageReady = false, m_frameLoaded = false;
    QTimer *m_delayTimer = nullptr;
    QTimer *m_highlightTimer = nullptr;
    // A deletion asked for waits 0.2 s (the note's menu goes first); a flush makes it at
    // once, so a Quit or close within that time does not lose it. The note it was asked for.
    QTimer *m_deleteTimer = nullptr;
    QString m_deleteNoteId;
    // The note menu shown for a highlight of this chapter, and its note.
    QPointer<PopupActionMenu> m_noteMenu;
    QString m_noteMenuNoteId;
    // Since the page last reported a highlight drawn, changed or deleted (or the view was made).
    QElapsedTimer m_lastHighlightEdit;
    QTimer *m_unlockTapTimer = nullptr;
    QTimer *m_audioPlayTimer = nullptr;
    QTimer *m_focusNoteTimer = nullptr;
    QTimer *m_linkTimer = nullptr;
    QTimer *m_resetScrollTimer = nullptr;
    int m_relayoutsPlaced = 0;
    // The place read when a run of resizes began: every layout of the run puts it back. The
    // page lays itself out anew at each size on its own, so a place read from it on the way
    // has drifted; it is let go once the run's last layout has placed it.
    std::optional<double> m_heldPlace;
    QString m_heldMark; // paged: a character of the first column of the screen held (or none)
    int m_relayoutRun = 0;             // layouts begun
    int m_relayoutDone = 0;            // layouts that have placed the place read
    bool m_resizedSinceLayout = false; // a resize came after the last layout began
    QTimer *m_heldPlaceExpiry = nullptr; // a resize that no layout follows lets the place go
    // The place last gone to (by a layout putting it back, a note, the slider), and the scroll
    // along the layout's axis it left the page at. While the page has not moved from there,
    // the next run of resizes holds that place again: read anew from a screen of another width
    // it would drift a screen or more at each change of size and back (a wider screen starts
    // before the place and ends after it).
    std::optional<double> m_placedPlace;
    double m_placedScroll = 0;
    QString m_placedMark; // the character a layout put back on screen there (empty: a place)
    // The page's scroll along its layout's axis, as the mirror has it (nullopt without one).
    std::optional<double> axisScroll() const;
    QVariantMap m_pendingLink;
    int m_linkClick = 0;
    double m_fontSize = 120;
    QString m_fontName;
    QString m_backGroundColor = QStringLiteral("#FFFFFF");
    QString m_textColor = QStringLiteral("#000000");
    unsigned m_pageCount = 0;
    unsigned m_index = ~0u;
    unsigned m_pageNo = 0;
    double m_percent = 0;
    bool m_percentAtMiddle = false; // m_percent was read from the page shown, at its middle
    int m_pageOff = 0;
    bool m_percentLock = false;
    bool m_closing = false; // in the destructor: script answers are dropped
    int m_pageLayout = 1;
    bool m_scrollEnabled = true;
    double m_marginPro = 0;
    double m_scale = 1;
    QString m_loadAnchor, m_loadAnchorNote;
    QString m_addressAnchor; // the fragment of the address being loaded, until a position is asked
    QString m_loadMark; // a reading mark asked for before the load finished
    bool m_loadAnchorNoSelect = false, m_loadAnchorNoMenu = false;
    // Counts moves to a note: the focus a move asks for 0.1 s on is dropped once a later one
    // has come, so a burst of moves focuses the last note only.
    int m_anchorNoteMoves = 0;
    struct PendingHit
    {
        QString url; // the chapter it is meant for
        QString text;
        int rank = -1;
    } m_loadHit;
    QList<QlBookNote *> m_bookNotes;
    QStringList m_unplaced;
    QString m_tempHighlightStyle, m_lastSearchString;
    bool m_highlighting = false, m_lockPageTap = false;
    QList<QRectF> m_highlightingRects;
    EUIHighlightingView *m_highlightingView = nullptr;
    void showHighlighting(bool on);
    QJsonObject m_state;
    // The last scroll asked of the page, until the page's state shows it.
    QPointF m_scrollAsked, m_scrollFrom;
    QElapsedTimer m_scrollAskedAt;
    QPointF m_popoverPoint;
    QRectF m_lastContextMenuRect;
    QPointF m_lastBodyTap;
    QTimer *m_bodyTapTimer = nullptr;
    QTimer *m_pictureTapTimer = nullptr;
    QString m_tappedPicture;
    QPointer<NotePhotoBrowser> m_photoBrowser;
    void delayBodyTap(const QPointF &point);
    QlBookNote *commandNote(bool groupOrNothing);
    void postNoteCommand(const QString &name);
    int m_listSeq = 0;
    // The list the page found at its start (0: none); it is not sent again after the load.
    int m_startListSeq = 0;
    QString m_startSearchSource; // the script that hands the page its search at its start
    std::optional<SearchReport> m_startReport;
    std::shared_ptr<PreparedPage> m_prepared; // for the next load only
    // The page of the load under way, made beside its navigation: its language is taken once
    // it has come in.
    std::shared_ptr<PreparedPage> m_loadingPage;
    void takeLoadedPage();
    EpubChapter::TemplateInput m_pageInput;   // what the page of the last load was made with
    QJsonArray m_bookNoteCache, m_footNoteCache;
    EpubXMLRequest *m_epubXml = nullptr;
    QHash<QString, EpubXMLRequest *> m_epubXmlLinks;
    // Parses footnote texts when the observer has no link queue of its pane.
    std::unique_ptr<SerialQueue> m_footnoteQueue;
    EpubXMLRequest *footnoteRequest(const QString &file);
    QString footnoteContents(const QUrl &url);
};

// The object the page scripts call over the web channel ("epub"). Only our isolated world
// holds the channel: the chapter's markup cannot reach it.
class EPubBridge : public QObject
{
    Q_OBJECT
public:
    explicit EPubBridge(EPubWebView *view) : QObject(view), m_view(view) {}
    Q_INVOKABLE void state(const QJsonObject &state) { m_view->onState(state); }
    Q_INVOKABLE void event(const QString &path) { m_view->dispatchEvent(path); }

private:
    EPubWebView *m_view;
};
