// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The document pane of a window: the reading side of the study board. It shows one to three
// document views (BookViewController) side by side or stacked, the side-notes column at its
// right edge, the bottom toolbar with the page slider and the (hidden) navigation and
// documents bars; it opens documents of notebooks, remembers per notebook how they showed,
// switches notebooks, applies the annotation tools to every view and takes the reading side's
// key commands. Frames are set in one pass (no QLayout), in points of the pane's view.
//
// Main thread only. Notification handlers ignore what another window posts ("RefreshTheme"
// excepted). The three serial queues are owned here: other panes of the window add work
// through queue(), queueLink() and queueSearch(); the pane cancels what has not started and
// waits for the rest when it goes.

#include "BoardPanes.h"
#include "DocumentPaneParts.h"
#include "DocumentSplit.h"
#include "ExcerptRefresh.h"
#include "NotebookPackage.h"

#include <app/DocumentHooks.h>
#include <app/HostDragDrop.h>
#include <app/ui/QlUIView.h>
#include <app/QlPanes.h>
#include <pageview/PageNoteHosts.h>
#include <pageview/PageViewHosts.h>
#include <reader/BookLocation.h>
#include <reader/ReaderServices.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class BookViewController;
class QlBook;
class QlTopic;
class QlModelTool;
class PdfObjCAPI;
class BubbleTooltipView;
class Button;
class QLineEdit;
class QTreeView;
class QlUINavigationBar;
class QlUIToolBar;
class QlUIZizidozevuController;
class QlUIPopoverController;
class SerialQueue;
class SplitShapeView;
class MissingDocumentNotice;
class UserDefaults;
class ViewController;
struct Notification;

class QlUIDetailViewController final : public QlDocumentPane,
                                       public QlDocumentPaneDocuments,
                                       public QlDocumentPaneOpening,
                                       public BoardDocumentPane,
                                       public ReaderDocumentPane,
                                       public PageNotesPane,
                                       public DocumentPaneHost,
                                       public QlDropTarget
{
    Q_OBJECT
public:
    explicit QlUIDetailViewController(QObject *parent = nullptr);
    ~QlUIDetailViewController() override;

    // ---- Frame ----
    QlUIView *fSkUIView() const { return m_root; }
    QlUINavigationBar *fNavigationBar() const { return m_navigationBar; }
    QlUIToolBar *fToolBar() const { return m_toolBar; }
    QWidget *booksView() const { return m_booksView; }
    Button *marginBtn() const { return m_marginBtn; }
    QWidget *marginShadow() const { return m_marginShadow; }
    QWidget *draggingLine() const { return m_draggingLine; }
    SideNotesColumn *fNoteLineController() const { return m_noteLine.get(); }
    QTreeView *contentsTable() const { return m_contentsTable; }
    QLineEdit *searchBar() const { return m_searchBar; }
    // The board of the window (the study board hands itself over when it is made).
    QlUIZizidozevuController *studyBoard() const { return m_board; }
    void attachBoard(QlStudyBoard *board) override;
    // The layout pass, the short one, the column's geometry, the split handles, the toolbar.
    void viewWillLayoutSubviews();
    void layoutDetailView(bool animated) override;
    void syncNoteLine();
    void updateSplitShape();
    // The handles as last drawn, in the pane's view.
    QList<QLineF> splitHandles() const;
    void layoutBookHeader();
    void refreshTheme();
    QColor bookBackgroundColor() const;
    // The side-notes width of the window (0 when margins are off), whether or not it shows.
    double sideNotesWidth() const;

    // ---- Modes ----
    int notemode() const override { return m_notemode; }
    bool autoSplit() const { return m_autoSplit; }
    bool horizonalSplit() const { return m_horizonalSplit; }
    bool wholeWord() const override { return m_wholeWord; }
    bool fullScreenSummary() const { return m_fullScreenSummary; }
    bool lockBookRelayout() const override { return m_lockBookRelayout; }
    void setLockBookRelayout(bool on) override { m_lockBookRelayout = on; }
    void setSettlingSideNotesWidth(double width) override { m_settlingSideNotesWidth = width; }
    void raiseSideNotes(bool front) override;
    void setSideNoteEditorLockScrollUpdate(bool on) override;
    void refreshSideNotesSoon(double seconds) override;
    bool disableSaveBookViewStatus() const { return m_disableSaveBookViewStatus; }
    void setDisableSaveBookViewStatus(bool on) { m_disableSaveBookViewStatus = on; }
    // While its reader exports to PDF (the study board then keeps the pane's frame).
    bool syncmode() const override;
    SerialQueue &queue() const { return *m_queue; }
    SerialQueue &queueLink() const { return *m_queueLink; }
    SerialQueue &queueSearch() const { return *m_queueSearch; }

    // ---- Document views and their split ----
    BookViewController *fBookViewController() const { return m_active; }
    QList<BookViewController *> bookViewControllers() const;
    QList<double> multiviewSettings() const { return m_multiviewSettings; }
    void setMultiviewSettings(const QList<double> &shares) { m_multiviewSettings = shares; }
    QRectF frameForBookViewController(const BookViewController *view) const override;
    double splitFromIndex(int index) const;
    bool isOverSplit(QPointF point) const;
    BookViewController *bookViewControllerWithView(const QWidget *view) const;
    BookViewController *bestBookViewControllerForMd5(const QString &md5) const;
    // Links to a note are answered by the best reader of its document only.
    bool isBestReaderForMd5(const BookViewController *reader, const QString &md5) const override
    {
        return bestBookViewControllerForMd5(md5) == reader;
    }
    void activateBookViewController(BookViewController *view);
    bool closeView(BookViewController *view) override;
    void setMultiViewCount(int count);
    void checkPageLayout();
    void oneView();
    void twoView();
    void threeView();
    void verticalSplit();
    void horizonalSplitCommand();
    void autoSplitCommand();
    // The split-line drag (the pane's long press): began / moved / ended at a point.
    bool beginSplitDrag(QPointF point);
    void moveSplitDrag(QPointF point);
    void endSplitDrag();
    int dragIndex() const { return m_dragIndex; }
    // A view's dimming overlay and close button (nullptr for a view not in the pane).
    QWidget *shadowViewOf(const BookViewController *view) const;
    Button *closeBtnOf(const BookViewController *view) const;
    // The border a view shows: width 0 for none.
    double borderWidthOf(const BookViewController *view) const;
    void dismissPopover();
    bool hasPopover() const;
    // The split-view menu in the pane's popover, from `from` in `host` (the study board's view
    // when null): one, two or three views, the split direction and, with several views, a row
    // per view that lists the notebook's documents for it inside the menu.
    void multiView(const QRect &from, QWidget *host);
    void updateMenuControllerForMultiViews(class QlUIMenuController *menu);
    // Refills the split-view menu while it is open.
    void updateMultiviewMenu();
    // Makes view `index` active and, while the split-view menu is open, pushes the notebook's
    // documents list into it; an index outside the views does nothing.
    void manageBooks(int index);
    // The open split-view menu (the root of the pane's popover), or nullptr.
    class QlUIMenuController *splitViewMenu() const;

    // ---- Document links dropped on the pane ----
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;
    // The highlighted drop zone (nullptr when none) and the index of the view it stands for.
    QWidget *dropFrameView() const;
    int dropFrameTag() const;
    // The identity in a dropped document link ("corvanelle3app://book/" and 32 or 64
    // lower-case hex digits, as text or UTF-8 bytes); empty for anything else.
    static QString bookLinkIdentity(const QVariant &value);

    // ---- Contents popover and document search ----
    // The popover of contents, page thumbnails and bookmarks anchored at `sender`.
    void popContents(QWidget *sender);
    void togglePopContents(QWidget *sender);
    // Hands the open contents to the window's summary panel over the notebook pane.
    void delayPopupContents();
    // 0 contents, 1 pages, 2 bookmarks.
    int contentsMode() const override { return m_contentsMode; }
    void setContentsMode(int mode) { m_contentsMode = mode; }
    void refreshContentsMode();
    bool summaryInSearchMode() const { return m_summaryInSearchMode; }
    void setSummaryInSearchMode(bool on) { m_summaryInSearchMode = on; }
    void setNeedsInitBookSearch(bool on) { m_needsInitBookSearch = on; }
    QWidget *summaryView() const;
    class QlUISummaryController *summaryController() const;
    // The summary's view, made on first use: the search in documents shows it in its pane.
    QWidget *makeSummaryView()
    {
        buildSummary();
        return summaryView();
    }
    void skimBook();
    void initBookSearchBar();
    // The field's text changed (by the user or a tab): the search follows after 1 s.
    void searchBarTextDidChange(const QString &text);
    void searchBarSearchButtonClicked();
    // Searches the query in the current document, or in search-in-documents mode in organise
    // mode in every document of the notebook, the current one first.
    void searchText(const QString &query);
    // The documents searchText() walks, in order.
    QStringList searchDocumentList() const;
    // Document steps started so far (each PDF or EPUB step, searchable or not).
    int searchSteps() const { return m_searchSteps; }
    // The cache folder name of an unpacked EPUB: identity and bare file name, 250 at most.
    static QString epubCacheFolderName(const QString &md5, const QString &path);

    // ---- Documents of a notebook, notes of new documents ----
    // The documents of notebook `topicid` from `anchor`: a popover to switch (arrow
    // `directions`) or reconnect `reconnectMd5`, or a sheet to manage them. False when the list
    // is not available.
    bool popTopicList(QWidget *anchor, const QString &topicid, int directions, bool manage,
                      const QString &reconnectMd5 = QString());
    bool popTopicList(QWidget *anchor);
    bool popTopicListManage(QWidget *anchor);
    bool popTopicListReconnect(QWidget *anchor, const QString &topicid, const QString &md5);
    // "QueryImportableNotes" {"bookList"}: offers the notes other notebooks have on the
    // documents in a sheet; false when none has any or the list is not available.
    bool queryImportableNotes(const QVariantMap &info);
    // Takes down the sheet (or switch popover) these lists show in, then posts
    // "RefreshStatusBarPos".
    void dismissModalViewController();
    // The sheet of a managed documents list or of the notes offer, while it shows.
    ViewController *modalSheet() const { return m_modalSheet; }

    // ---- Notebook picker ----
    struct PickerRequest
    {
        QString topicid;
        QStringList notes; // note ids
        QString importURL;
        bool exerciseMode = false;
        QStringList topLevelNotes;
        bool alert = true;
        bool binding = false;
        bool dictionary = false;
    };
    // Configures the notebooks pane and shows it in the window's clone container; false when
    // the picker is not available.
    bool selectTopic(const PickerRequest &request);
    static QString pickerTitle(const PickerRequest &request, int notes, int all);
    NotebookSelectRequest lastPickerRequest() const { return m_lastPickerRequest; }
    // Asks the documents pane for the send-to-device dialog of the current notebook.
    void sendNotebook(QObject *sender);
    // "AddToCardDeck" {"topic", "sender", "focusOnly"}: the notebook's notes, the selection or
    // the focused branch offered to the picker in deck mode.
    void addToCardDeck(const QVariantMap &info);
    // The notebook's visible notes that are neither merged nor contents entries, newest
    // first; only those of `noteids` when it is not empty.
    QList<QlBookNote *> getTopicNotes(const QString &topicid, const QStringList &noteids) const;
    // Copies the note into the notebook; the copy, or nullptr when nothing was copied.
    QlBookNote *cloneNoteTopicid(QlBookNote *note, const QString &topicid);
    QString lastPickerTitle() const { return m_lastPickerTitle; }

    // ---- Replay of the drawing recorded with an audio comment ----
    void playActionList(const QVariantList &actions, double timestamp) override;
    void pauseActionList() override;
    void stopActionList() override;
    // The replay overlay (nullptr while none is on).
    class HighlightViewController *actionsPlayController() const;
    // While a replay turns pages: closes the side notes' editor over them, unless it reviews.
    void keepPagesInSight();

    // ---- Notebook summary, summary overlay and reading style ----
    // Posts "BookTopicSwitch" (with a notebook) and "PopNotebook" with the request of the
    // active view: "sender", "arrow" 1, "topicid", "bookmd5" as far as they exist.
    void popSummary(QWidget *sender);
    void rePopSummary();
    // "PopNotebook": excerpt editing and the pane's popovers close for the notebook view.
    void popNotebook();
    void zoomNotebookView();
    void dismissSummary();
    void clearContentsView();
    // The reading-style popover at `sender`; false when the panel is not available.
    bool fontChanged(QWidget *sender);
    // The style panel's size: video 350 x 157, PDF 350 x 247, else by the number of fonts.
    static QSize bookStyleSize(bool video, bool pdf, int fonts);

    // ---- Export menu and exporter entry points ----
    // "OpenFileExport" {"view", "sender", optional "onlyFocus"}: the export menu in the
    // notebook-switch popover.
    void openFileExport(const QVariantMap &info);
    // The menu's switch: 0 all notes, 1 the focused branch (refused without a focus note).
    void chgExportMode(int segment);
    int exportMode() const { return m_exportMode; }
    // The menu's height for a study mode and export mode (350 wide).
    static int exportMenuHeight(int studyMode, int exportMode);
    // A row of the pane's own menu was chosen ("package", "notebook", "history", "pdf" or an
    // exporter kind).
    void exportMenuChose(const QString &kind);
    // "ExportPdf" {"renderMode"}.
    void exportPdfRequest(const QVariantMap &info);
    // "MindManagerExport", "OmniOutlinerExport", "WordOutlinerExport", "DevonThinkExport",
    // "EvernoteExport" and the Anki export: asks what the exporter needs and starts it on
    // the queue, or says it is not available.
    void outlineExport(const QString &kind, const QVariantMap &info);
    // The window's flashcard options panel, made on first use and kept for the pane's life.
    class AnkiOptionsPanel *exportAnkiController();
    // Shows the flashcard options as a dialog over the board ({"sender", "config"} or empty).
    void exportAnkiPre(const QVariantMap &info);
    // The options panel's Export: closes the popovers and hands the options to the notebook
    // pane, which writes the package.
    void exportAnki(const QVariantMap &config);
    // Closes the pane's popover (the options panel's Cancel).
    void cancelPopover();
    // The window's PDF options panel, made on first use and kept for the pane's life.
    class ExportPDFViewController *exportPDFController();
    class NavigationController *exportPdfNavigation() const;
    // Closes the selection and note menus open over the pages (before a panel covers them,
    // or when the pages leave the board).
    void closeMenusOverPages() override;
    // Shows the PDF options as a dialog over the board ({"sender", "config"} or empty); its
    // Export button starts the export of the reader's document with its notes.
    void exportPdfPre(const QVariantMap &info) override;
    // The PDF options panel's Export: "ExportPdf" for the whole notebook or the focused branch.
    void exportPdf();

    // ---- PDF edit mode, excerpt-picture refresh, engine access objects ----
    bool pdfEditMode() const override { return m_pdfEditMode; }
    void leavePdfEditMode() override
    {
        if (m_pdfEditMode)
            setPdfEditMode(false);
    }
    // Sets the mode (also when unchanged) and builds every view's pages again.
    void setPdfEditMode(bool on) override;
    // "UpdateAnnotationOfNotes" {"updateNoteIds"}: renders those notes' excerpt pictures again
    // on the general task manager; false (nothing saved or started) for an empty list.
    bool updateAnnotationOfNotes(const QVariantMap &info);
    // Refreshes started and not yet back on the main thread.
    int annotationRefreshesPending() const { return m_annotationRefreshesPending; }
    // The engine of a document in a notebook: cached (3 at most), or a fresh object over an
    // open view's engine, or (load) opened for the purpose and cached. nullptr when none.
    std::shared_ptr<PdfObjCAPI> pdfApiFromMd5(const QString &md5, const QString &topicid,
                                              bool load = true);
    void clearPdfApiCache();

    // ---- Notebook files, packages, backups and history archives ----
    // "AppShareTopic" {"topic", "package"}: the notebook file or package, then a save panel.
    void appShareTopic(const QVariantMap &info);
    void delayAppShareTopic(const QVariantMap &info);
    // "BackupDocuments" {"bookMd5Arr"}: a package of the documents and their notebooks.
    void backupDocuments(const QVariantMap &info);
    // "SaveHistoryArchive" {"topic"}: a dated copy of the notebook in the database.
    void saveHistoryArchive(const QVariantMap &info);

    // ---- Going to an item ----
    // place: where to show the document instead of where it was last read (the stored place
    // is left as it is).
    bool goToItem(const QString &bookmd5, const QString &topicid, const QString &noteid,
                  bool switchInView, BookViewController *view,
                  std::optional<BookLocation> place = std::nullopt);
    bool goToItem(const QString &bookmd5, const QString &topicid, const QString &noteid,
                  bool switchInView = false);
    QHash<QString, BookLocation> handoffBookLocationMap() const { return m_handoff; }
    // QlDocumentPaneOpening: what the window's root controller asks when it opens a document.
    bool goToItem(const QString &bookmd5, const QString &topicid, const QString &noteid,
                  bool switchInView, QObject *bookViewController) override;
    bool goToItemAtPage(const QString &bookmd5, const QString &topicid, const QString &noteid,
                        int page, QObject *bookViewController) override;
    void clearAnchorHistory() override;
    void showBoardTitle(const QString &topicid) override;
    void addOperation(std::function<void()> work) override;
    void layoutToolBar() override;

    // ---- View status ----
    void saveBookViewStatus() override;
    void loadBookViewStatusFromTopicId(const QString &topicid) override;
    void setTopicStatus(const QString &topicid, const QString &bookmd5);

    // ---- Notebook switching ----
    QString getOpenBookOfTopic(const QString &topicid) const;
    void changeCurrentTopic(const QVariantMap &info);
    void switchNoteLine(const QVariantMap &info);
    void delaySwitchTopic(const QVariantMap &info);
    // The notebooks that use the active document, in the notebook-switch popover to the right
    // of `anchor`; false (nothing opens) without a document or without the list's library.
    bool userSwitch(QWidget *anchor);
    // The notebook's activity feed in the pane's popover above `anchor`; false without the
    // feed's library.
    bool popNotifications(QWidget *anchor);
    // Asks for the export dialog of the notebook.
    void shareTopic(QObject *sender);
    // The notebook list's size: 400 wide, 160 a notebook (using or referring) and 74 more.
    static QSize userSwitchSize(int notebooks, int referring);
    QlUIPopoverController *topicSwitchPopover() const;
    QlUIPopoverController *popover() const;

    // ---- Bars ----
    void showBar(bool show) override;
    void toggleBar() override;
    void refreshStatusView();
    void switchBooksBar();
    void goBack();
    void goForward();

    // ---- Tools ----
    qint64 currTool() const override { return m_currTool; }
    qint64 lastTool() const override { return m_lastTool; }
    void setToolCodes(qint64 curr, qint64 last) override
    {
        m_currTool = curr;
        m_lastTool = last;
    }
    BoxModes boxModes() const override { return {m_textboxMode, m_imageboxMode, m_rectcutMode}; }
    void setBoxModes(const BoxModes &modes) override;
    void toolAction(const QString &action, QWidget *sender) override;
    bool paletteMenuShown() const override;
    void dismissPaletteMenu() override { cancelPalette(); }
    bool sideNoteEditorOpen() const override { return noteEditorOpen(); }
    void closeSideNoteEditor() override
    {
        if (m_noteLine)
            m_noteLine->closeNoteEditor();
    }
    bool sideNoteEditorHasNoteLine() const override
    {
        return m_noteLine && m_noteLine->noteEditorHasNoteLine();
    }
    QString sideNoteEditorNoteId() const override;
    QStringList sideNoteEditorNoteIds() const override;
    bool sideNoteEditorInBookView() const override;
    void refreshSideNoteEditor() override;
    void saveSideNoteEditorProgress() override;
    QWidget *sideLinkPopupView() const override { return m_noteLine ? m_noteLine->linkPopupView() : nullptr; }
    QWidget *sideNoteEditView() const override { return m_noteLine ? m_noteLine->noteEditView() : nullptr; }
    bool sideNoteEditViewHasNoteLine() const override { return sideNoteEditorHasNoteLine(); }
    bool sideNoteEditorCoversPages() const override
    {
        return m_noteLine && noteEditorOpen() && !m_noteLine->noteEditorHasNoteLine() &&
               !m_noteLine->noteEditorInBookView();
    }
    bool sideNoteEditViewModal() const override { return m_noteLine && m_noteLine->noteEditorModal(); }
    void clearViewsFocus() override;
    QWidget *sideNotesHandle() const override;
    QWidget *sideNotesArea() const override;
    QlDropTarget *sideNotesDropTarget() const override;
    QString frontTopicId() const override { return currentDocumentTopicId(); }
    void setCurrTool(qint64 tool);
    bool textboxMode() const override { return m_textboxMode; }
    bool imageboxMode() const override { return m_imageboxMode; }
    bool rectcutMode() const override { return m_rectcutMode; }
    bool applePencilMode() const override { return m_applePencilMode; }
    void setTextboxMode(bool on);
    void setImageboxMode(bool on);
    void setRectcutMode(bool on);
    void setApplePencilMode(bool on);
    void panHighlight(QWidget *sender);
    void textHighlight(QWidget *sender);
    void rectHighlight(QWidget *sender);
    void scissorHighlight(QWidget *sender);
    void pencilHighlight();
    void penDraw(QWidget *sender);
    void brushDraw(QWidget *sender);
    void eraserDraw(QWidget *sender);
    void lineDraw(QWidget *sender);
    void textDraw(QWidget *sender);
    void imageDraw(QWidget *sender);
    void rectCut(QWidget *sender);
    void doneDraw();
    // The tool bar's comment button takes presses again (half a second after drawing ended).
    void delayEnableComment();
    void resetDraw();
    void goToPreviousTool() override;
    // The search panel's results on one page of a document, as the page views draw them.
    QVariantList getSearchHighlightsBookmd5(int pageNo, const QString &md5) const override
    {
        return m_root ? m_root->getSearchHighlights(pageNo, md5) : QVariantList();
    }
    void loadPenInfo() override;
    void loadBrushInfo() override;
    bool hasActionsPlayer() const override { return !m_actionsPlay.isNull(); }
    // The palette: opened at an anchor button of the board, or closed when open.
    void palette(QWidget *anchor);
    void cancelPalette();
    bool paletteOpen() const;
    // The open palette's view (nullptr when none is open).
    QWidget *paletteView() const { return m_palette; }
    // Where palette(anchor) puts a palette: below the anchor in the board's top 108 points,
    // above it lower down, kept inside the board's width.
    static QRectF paletteFrame(const QRectF &anchorInBoard, double boardWidth, qint64 tool);
    void stopApplePencil();
    void cropPdf();
    void iCloudManage();
    // The notebook cloud panel in a 320 × 370 popover from `sender`, for notebook `topicid`.
    void evernoteSetting(QWidget *sender, const QString &topicid);
    void textSelectMode(QWidget *sender);
    // The box button: the box tool of the board's choice; tapped again, the chooser of the two.
    void textImageDraw(QWidget *sender);
    void textImageModeChg(int segment);
    void textSelectModeChg(int segment);
    BubbleTooltipView *bookToolTip() const;

    // ---- Paging, undo, bookmarks ----
    void pageup();
    void pagedown();
    void pageupStep(double step);
    void pagedownStep(double step);
    bool canUndo() const override;
    bool canRedo() const override;
    void undo() override;
    void redo() override;
    // A comment on the focused note, or on a new page note of the current page.
    bool bookmark();
    bool canBookmark();
    // Toggles the bookmark of the reader's current page; false when nothing changed.
    bool bookmark0();
    // "EditTagOfNote": closes the pane's popover, then opens the hashtag picker for the note
    // through its maker (none: nothing opens). Answers whether a picker opened.
    bool editTagOfNote(const QVariantMap &info);
    // The zoom step of the zoom keys (0.7) from a scale: exactly 1 when crossing it.
    static double zoomedScale(double scale, bool in);

    // ---- Key commands ----
    bool canProcessKeyDown(const QString &key, int flags, bool *checked) override;
    void keyDown(const QString &key, int flags) override;

    // ---- The shell's pane interface ----
    QObject *currentBookViewController() const override;
    // The front document view's selection, as a drag of it carries it.
    QVariantMap selectionData() const override;
    void refreshNotelineAsync(const QVariantMap &params, double seconds) override;
    QObject *suggestionController() const override;
    QObject *hashtagController() const override;
    bool noteEditorOpen() const override;
    bool linkPopupOpen() const override;
    int reviewMode() const override;
    // Hidden while its alpha is not above 0, as the strips' colours read it.
    bool navigationBarHidden() const override;
    double navigationBarAlpha() const;
    void setHandoffBookLocation(const QString &bookmd5, int page, double percent,
                                const QString &mark) override;
    QString currentDocumentMd5() const override;
    QString currentDocumentPath() const override;
    QString currentDocumentTopicId() const override;
    bool currentDocumentIsEpub() const override;
    QWidget *currentEpubPageView() const override;
    void setPageAtIndex(int index) override;
    void openEpubPage(int page, double percent) override;
    void openEpubSearchHit(int page, double percent, const QString &hitText, int hitRank) override;
    void openPdfPage(int page, const QRectF &rect) override;
    // QlDocumentPaneDocuments
    void selectTopicOnRect(const QRectF &rect, const QString &newTopicId,
                           const QString &importPath) override;
    void setTempReviewNoteIds(const QStringList &noteIds) override;
    // BoardDocumentPane
    double navigationHeight() const override;
    bool hasPdf() const override;
    bool isEpub() const override { return epubOpen(); }
    bool epubOpen() const override;
    DocumentKind documentKind() const override;
    bool videoPlaying() const override;
    void playVideo() override;
    bool noteEditable() const override { return noteEditable(QString()); }
    bool noteEditable(const QString &noteid) const override;
    int highlightMode() const override;
    void setHighlightMode(int mode) override;
    void capHighlightMode(int most) override;
    bool sideNotesReviewing() const override { return reviewMode() != 0; }
    bool notebookSwitcherShown() const override;
    bool showNotebooksOfDocument(QWidget *anchor) override { return userSwitch(anchor); }
    int bookViewCount() const override { return int(m_views.size()); }
    QString currentBookMd5() const override;
    QVariantMap currentLocation() const override;
    QString focusNoteId() const override;
    void closeHighlightEdit() override;
    void closeBook() override;
    void resetForNotebook() override;
    void clearSideNotesImages() override;
    void refreshDocumentTitles() override;
    // ReaderDocumentPane
    bool noteMode() const override { return m_notemode != 0; }
    SerialQueue *linkQueue() const override { return m_queueLink.get(); }
    QStringList sideNoteKeys() const override { return m_noteLine ? m_noteLine->entryKeys() : QStringList(); }
    int bookViewControllerCount() const override { return int(m_views.size()); }
    bool summaryViewShown() const override;
    QString searchFieldText() const override;
    QWidget *paneView() const override { return view(); }
    bool contentsViewShown() const override { return summaryViewShown(); }
    bool contentsPopoverShown() const override;
    bool hasTextSelection() const override;
    QList<BookViewController *> documentViews() const override { return bookViewControllers(); }
    void endSideNoteEdit() override;
    void startSideNoteComment(const QString &noteid) override;
    QString sideNoteEditingNoteId() const override;
    QString sideNoteEditorFirstNoteId() const override;
    QWidget *exportCanvas() const override;
    std::function<void()> enterExportLook(const QSizeF &size, bool margin) override;
    double exportNotesWidth() const override;
    int exportNotesShown() const override;

    // Time for the pane's short windows (0.6 s rules): the application's clock.
    static QDateTime now();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The document's title on the bars; the notebook's on the title button.
    void showTitles(const QString &bookTitle, QlTopic *topic);
    struct ViewSlot
    {
        BookViewController *view = nullptr;
        QPointer<QWidget> shadow;
        QPointer<QWidget> border;
        QPointer<Button> closeBtn;
        double borderWidth = 0;
    };
    void loadView();
    void viewDidLoad();
    void readSettings();
    void observeNotifications();
    bool ownWindow(const Notification &n) const;
    // Observes `name` for this pane's window only, handing the handler the user info.
    void observeOwnWindow(const char *name, std::function<void(const QVariantMap &)> handler);
    void post(const QString &name, const QVariantMap &info = {});
    BookViewController *makeBookView();
    void removeSlot(int index);
    int slotOf(const BookViewController *view) const;
    void decorateViews();
    void applyBorders();
    void placeCompanions();
    // Shows or hides the missing-document notice after the active view opened (or failed to).
    void updateMissingNotice(QlBook *book, const QString &topicid);
    // Opens the notebook's document once it is on this computer while the notice stands.
    void openArrivedDocument();
    void userActivityChanged();
    DocumentSplit::Input splitInput() const;
    void activeBookViewController(const Notification &n);
    void escapeCommand();
    void refreshAfterDBChange(const Notification &n);
    UserDefaults *defaults() const;
    void showHud(const QString &message, double seconds);
    void applyTool(int kind, QWidget *sender);
    void selectionTool(int mode, QWidget *sender);
    void drawingTool(int kind, QWidget *sender);
    void removePalette();
    bool performTableCommand(const QString &key, int flags, bool perform, bool *checked);
    bool pagingKey(const QString &key, int flags, bool perform);
    bool readingKey(const QString &key, int flags, bool perform);
    // Space, Left and Right over a video: play or pause, and a few seconds back or on (none:
    // no video shows, or the key is none of these).
    std::optional<bool> videoKey(const QString &key, int flags, bool perform);
    // Whether the focused widget keeps a reading key (Space when `space`) for itself.
    bool focusKeepsKey(bool space) const;
    void goToEnd(bool last);
    // The note commands of the keys and menus, handed to the reader for its focused note:
    // whether they are taken (none: `key` is no note command).
    std::optional<bool> noteCommand(const QString &key, bool perform, bool *checked);
    void zoom(bool in);
    void writeUiStatus(const QString &key, const QVariant &value);
    void placeDropZone(int tag, const QRect &frame);
    // Ends every view's open box, cut and excerpt edit before the undo manager acts.
    void closeEditsBeforeUndo();
    void observePackageNotifications();
    void observeSearchNotifications();
    void observeExportNotifications();
    void observePopoverNotifications();
    void observePickerNotifications();
    void releasePopover(QPointer<QlUIPopoverController> &slot, bool animated);
    bool boardHasFocusNote() const;
    void buildSummary();
    void layoutSummaryLists();
    // The theme's colours on the contents popover: its background, and its title row as a bar.
    void applySummaryColours();
    QSize contentsPopoverSize() const;
    void refreshContentsModeFrom(class FlatSegmentedControl *control);
    void updateBookSearchText();
    // "RefreshSearchBookShortcut": a result picked in the search-in-documents panel offers the
    // search as a shortcut 1 s later (delaySetShortcut).
    void refreshSearchBookShortcut(QObject *sender);
    void delaySetShortcut();
    void refreshSearch();
    void searchTextInBookList(const QString &query, QStringList list, int count,
                              std::function<void(double)> progress,
                              std::function<void(bool)> finish);
    void searchTextInBook(const QString &query, const QString &md5,
                          std::function<void(double)> progress, std::function<void(bool)> finish);
    void refreshBookmarksTab(const QVariantMap &info, bool ownWindowPost);
    void registerAnnotationServices();
    void finishAnnotationRefresh(const QList<ExcerptRefresh::Rendered> &rendered);
    void startWait();
    // Fits each open popover to the preferred size of what it shows.
    void refreshPopoverSize();
    // What the split-view menu calls view `index`'s document.
    QString splitViewDocumentTitle(int index) const;
    void dismissTopicSwitch();
    // Before a list of notebooks or documents opens: the open excerpt editor and reference
    // close, and the database is saved half a second later.
    void closeEditsBeforeList();
    void dismissModalSheet();
    void finishPackage(const NotebookPackage::Outcome &out);
    // Runs `write` on the package task manager's thread (at once without one) with a fresh
    // worker context and a private export folder; its outcome reaches finishPackage.
    void writePackageInBackground(std::function<NotebookPackage::Outcome(QlModelTool &, const QString &)> write);
    void finishHistoryArchive(const QStringList &ids);

    // Views.
    // The window may take the pane's views down before the pane goes; delayed work then stops.
    QPointer<QlUIView> m_root;
    QlUINavigationBar *m_navigationBar = nullptr;
    QlUIToolBar *m_toolBar = nullptr;
    QWidget *m_booksView = nullptr;
    QWidget *m_booksScrollView = nullptr;
    Button *m_marginBtn = nullptr;
    QWidget *m_marginShadow = nullptr;
    SplitShapeView *m_splitShape = nullptr;
    MissingDocumentNotice *m_missingNotice = nullptr; // over the active view, its document absent
    QPointer<QWidget> m_draggingLine;
    QTreeView *m_contentsTable = nullptr;
    QLineEdit *m_searchBar = nullptr;
    QPointer<QWidget> m_palette;
    QPointer<QWidget> m_dropFrameView;
    QPointer<BubbleTooltipView> m_bookToolTip;
    QDateTime m_bookToolTipDismissDate;
    std::unique_ptr<SideNotesColumn> m_noteLine;
    QPointer<QlUIZizidozevuController> m_board;
    QPointer<QlUIPopoverController> m_popover;
    QPointer<QlUIPopoverController> m_popoverTopicSwitch;
    // The notebooks-of-the-document list when the slot above holds it (the slot also holds the
    // export menu and the cloud panel, which leave the window its commands).
    QPointer<ViewController> m_userSwitchList;
    QPointer<ViewController> m_modalSheet;

    // Document views.
    QList<ViewSlot> m_views;
    BookViewController *m_active = nullptr;
    QList<double> m_multiviewSettings;
    int m_dragIndex = 0;
    double m_deltaY = 0;
    QHash<QString, BookLocation> m_handoff;

    // Modes.
    int m_notemode = 0;
    bool m_autoSplit = true;
    bool m_horizonalSplit = true;
    bool m_wholeWord = true;
    bool m_fullScreenSummary = true;
    bool m_lockBookRelayout = false;
    double m_settlingSideNotesWidth = -1;
    bool m_disableSaveBookViewStatus = false;
    bool m_textboxMode = false;
    bool m_imageboxMode = false;
    bool m_rectcutMode = false;
    bool m_applePencilMode = false;
    bool m_pdfEditMode = false;
    int m_contentsMode = 0;
    NotebookSelectRequest m_lastPickerRequest;
    QString m_lastPickerTitle;
    QPointer<class HighlightViewController> m_actionsPlay;
    int m_exportMode = 0;
    bool m_lastFocusExport = false;
    QPointer<ViewController> m_exportMenu;
    QPointer<class AnkiOptionsPanel> m_exportAnki;
    QPointer<class ExportPDFViewController> m_exportPdf;
    QPointer<class NavigationController> m_exportPdfNavigation;
    bool m_summaryInSearchMode = false;
    bool m_needsInitBookSearch = false;
    int m_searchSteps = 0;
    QPointer<class QlUISummaryController> m_summary;
    mutable QPointer<ViewController> m_suggestionController;
    mutable QPointer<ViewController> m_hashtagController;
    QPointer<class FlatSegmentedControl> m_summaryTabs;
    std::shared_ptr<PdfSearchOperation> m_currentSearchOpt;
    std::shared_ptr<class SerialJob> m_currentSearchJob;
    std::shared_ptr<EpubSearchRun> m_epubSearch;
    int m_annotationRefreshesPending = 0;
    QList<QPair<QString, std::shared_ptr<PdfObjCAPI>>> m_pdfApiCache;
    bool m_exportLook = false;
    qint64 m_currTool = 0;
    qint64 m_lastTool = 0;
    QDateTime m_lastPaletteDate;

    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<SerialQueue> m_queueLink;
    std::unique_ptr<SerialQueue> m_queueSearch;
};

// Installs the document pane's maker into the shell's pane factory and its lookup for the
// document views.
void installDocumentPaneMakers();
