// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "BoardPanes.h"

#include <app/DocumentHooks.h>
#include <notebookpane/NoteSearchViewController.h>
#include <search/NoteQuickSearchController.h>
#include <app/QlPanes.h>
#include <pageview/PageViewHosts.h>
#include <reader/ReaderServices.h>

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QVariantAnimation>
#include <QRectF>
#include <QSet>
#include <QImage>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <app/HostDragDrop.h>
#include <mindmap/ForumMindMapController.h>
#include <widgets/HotwordTextView.h>
#include <platform/ui/FocusHandBack.h>
#include <widgets/StripTabBar.h>

#include <functional>

class QLabel;
#include <memory>

class Button;
class FlatSegmentedControl;
struct Notification;
class QlBookNote;
class QlModelTool;
class QlWindow;
class StripTabBar;
class GestureRecognizer;
class BoardAddon;
struct QlUserActivity;
class QlTopic;
class QTimer;
class QlUIKeyProcess;
class QLineEdit;
class QAbstractButton;

// The board's root view: it answers the cursor for a pointer position (resize handle, splits).
class ZizidozevuView final : public QWidget
{
    Q_OBJECT
public:
    explicit ZizidozevuView(QWidget *parent = nullptr);
    // The cursor shape for a position in the view, or Qt::ArrowCursor for the default one.
    std::function<Qt::CursorShape(const QPointF &)> cursorForPosition;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    // Tab follows the bars and panes as they show, row by row, left to right.
    bool focusNextPrevChild(bool next) override;
};

// The content of the guidance panel (the study switchers' document board): loaded with the
// current notebook's own document when the panel opens, cleared when it closes.
class BookBoardPanel
{
public:
    virtual ~BookBoardPanel() = default;
    virtual QWidget *panelView() = 0;
    virtual void loadData(const QString &md5) = 0;
    virtual void clearData() = 0;
    // Made once per board, inside the panel; the panel widget owns it.
    using Maker = std::function<BookBoardPanel *(class QlUIZizidozevuController *board, QWidget *panel)>;
    static Maker &maker()
    {
        static Maker make;
        return make;
    }
};

// The study board of a window: the document pane beside the notebook pane, the navigation bars
// of the study modes above them, the tool strips, handles and small panels around them. It
// stays hidden until a notebook opens. Frames are set in one pass (no QLayout), in points.
// Main thread only.
class QlUIZizidozevuController final : public QlStudyBoard,
                                       public QlStudyBoardReview,
                                       public StudyBoardHost,
                                       public ReaderStudyBoard,
                                       public NotebookPaneBoard,
                                       public StripTabBarDelegate,
                                       public QlUIPopoverControllerDelegate,
                                       public QlDropTarget
{
    Q_OBJECT
public:
    // `documentPane` is the window's document pane, held as the board's detailController.
    explicit QlUIZizidozevuController(QlDocumentPane *documentPane, QObject *parent = nullptr);
    ~QlUIZizidozevuController() override;

    // --- The shell's board interface ---
    bool isViewHidden() const override;
    void setViewHidden(bool hidden) override;
    // Whether the board fills its parent when it is shown (the default) or keeps the frame its
    // owner gives it (a root that lays out a status strip above it).
    void setFillsParentWhenShown(bool fills) { m_fillsParentWhenShown = fills; }
    // The layout showing does, run while still hidden: what opens in the panes next opens at
    // the size it is shown at, and showing then resizes nothing.
    void layoutBeforeShowing();
    void goRoot(const QVariant &argument) override;
    int contextIndex() const override { return m_contextIndex; }
    void setContextIndex(int index) override;
    QString currTopic() const override;
    int studyMode() const override { return m_studyMode; }
    // The notebooks shown as layers over the document, the open one included (read mode fills
    // it from the notes of the front document).
    const QStringList &layers() const { return m_layers; }
    void setLayers(const QStringList &ids) { m_layers = ids; }
    int displayMode() const override { return m_displayMode; }
    bool isReviewing() const override { return !m_reviewingNoteId.isEmpty(); }
    QString reviewingNoteId() const { return m_reviewingNoteId; }
    void setReviewingNote(const QString &noteid) override { m_reviewingNoteId = noteid; }
    void clearReviewingNote() override { m_reviewingNoteId.clear(); }
    // The reader's questions and hooks. The document side coming into view: EPUB pages know
    // only panning and text selection, and the clip and annotate controls follow the document.
    void willAppear() override;
    void setBookSplitMode(int mode) override;
    void undo(QObject *sender) override;
    void redo(QObject *sender) override;
    // Key commands: the board's own first, then its panes in turn (see keyPanes()).
    bool canProcessKeyDown(const QString &key, int flags, bool *checked) override;
    void keyDown(const QString &key, int flags) override;
    void clearDelayOCR() override;
    void playCards() override;
    // Page views' questions.
    bool ocrOnTurnPage() const override { return m_ocrOnTurnPage; }
    bool presentationDisplay() const override { return false; }
    bool documentVideoPlaying() const override;
    bool handOverVideo(const QString &noteid) override;
    QString sideNotesEditorNoteId() const override;
    bool sideNotesEditorBusy() const override;
    bool sideNotesEditorBookViewMode() const override;
    void scrollSideNotesEditorTo(const QString &noteid) override;
    bool pageSideNotesEditorTo(const QString &noteid) override;
    bool notesSearchEdit() override;
    QString memberShortName(const QString &authorId) const override
    {
        return m_userGroup.value(authorId).toMap().value(QStringLiteral("shortName")).toString();
    }
    bool toggleNotesSearchMaskMode() override;
    bool initMindmapPosition(QlBookNote *note) override
    {
        return m_notebookPane->initMindmapPosition(note);
    }
    // The notebook pane's selected note that is on screen: a new excerpt follows it when the
    // insert position is the selection, and may be merged into it.
    QString visibleFocusNoteId() const override;
    // The reader's asks of the board: a tap on the page first closes the board's popover; new
    // excerpts go into the idea box the draft map shows; a document sent to the map turns the
    // add-to-map mode on; the note menu's mind-map button moves the split so the map grows.
    bool dismissBoardPopover() override;
    QString draftMapNoteId() const override;
    bool hasDraftMindMap() const override { return draftMindMap() != nullptr; }
    QString notebookPaneTopicId() const override { return currTopic(); }
    void hideNotebookHighlights() override;
    void forceEnableAddMap() override { m_addToMapMode = true; }
    void growMindMap() override { rightMapMode() ? resizeLeft() : resizeRight(); }
    // A page edit gave the document a new identity: the notebook pane's current document follows.
    void documentReplaced(const QString &oldMd5, const QString &newMd5) override;
    // The notebook pane's asks: the notes search pane opened or closed, its zoom mode (the
    // pane's map takes no commands then), and the notebook picker for copies of notes.
    void toggleNotesSearch(QObject *sender) override;
    bool notesSearchZoomMode() const override;
    bool pickNotebookForNotes(const QString &topicid, const QStringList &noteids, bool deck,
                              const QStringList &topNoteids, bool alert) override;
    // The notebook pane's questions.
    QWidget *organizeNavigationBarView() const override { return organizeNavigationBar; }
    QWidget *organizeEditBarView() const override { return organizeEditBar; }
    QWidget *splitBorderLineView() const override { return splitBorderLine; }
    SerialQueue *searchQueue() const override;
    // Emphasised excerpts are hidden like a cloze on the pages: the notebook's flag, except
    // while the emphasis tool is on.
    bool emphasisAsClozeOnBook() const override
    {
        return m_emphasisAsClozeOnBook && !m_emphasisMode;
    }
    // The document's recognition language and whether its excerpts are always recognised.
    QString languageForBookMd5(const QString &md5) const override;
    bool isValidForceOCR(const QString &md5) const override;
    // The proOCRMd5Map copy after this window changed the map.
    void setProOCRMd5Map(const QVariantMap &map) { m_proOCRMd5Map = map; }
    void setAutoOCRMode(bool on) { m_autoOCRMode = on; }

    // --- Panes ---
    QlDocumentPane *detailController() const { return m_detail; }
    BoardDocumentPane *documentPane() const { return BoardDocumentPane::of(m_detail); }
    NoteSearchViewController *fSearchViewController() const { return m_notebookPane; }

    // --- Modes ---
    void setStudyMode(int mode);
    void setDisplayMode(int mode);
    int bookSplitMode() const { return m_bookSplitMode; }
    qint64 backBookSplitMode() const { return m_backBookSplitMode; }
    qint64 backBookSplitModeExercise() const { return m_backBookSplitModeExercise; }
    qint64 backHighlightMode() const { return m_backHighlightMode; }
    int backNotebookMode() const { return m_backNotebookMode; }
    // The notebook pane stands right of the document (organize mode only).
    bool rightMapMode() const override { return m_rightMapMode && m_studyMode == 2; }
    int penButtonCount() const override { return int(m_penBtnList.size()); }
    int brushButtonCount() const override { return int(m_brushBtnList.size()); }
    // --- Popovers ---
    // The board's popover and its floating popover (with the content it shows); a new one
    // closes the one it replaces.
    QlUIPopoverController *popover() const { return m_popover; }
    void setPopover(QlUIPopoverController *popover);
    QlUIPopoverController *floatPopover() const { return m_floatPopover; }
    void setFloatPopover(QlUIPopoverController *popover, QWidget *content);
    QWidget *floatingPopoverContent() const override { return m_floatingPopoverContent; }
    bool hasPopover() const override { return m_popover != nullptr; }
    // Closes both popovers, except within half a second of the floating one appearing.
    void dismissPopover() override;
    // Closes the floating popover; the other one too only while floating content is set.
    void dismissFloatPopover() override;
    // The window's one tip bubble, held by the notebook pane (a press outside it closes it).
    QWidget *bookToolTip() const override;
    void dismissBookTips() override;
    // Escape: the popovers, then the guidance panel when it shows.
    void escapeCommand();
    bool popoverControllerShouldDismissPopover(QlUIPopoverController *popover) override;
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override;
    void setRightMapMode(bool on);
    double boardPanelRatio() const { return m_boardPanelRatio; }
    int boardPanelWidth() const { return m_panelWidth; }
    void setBoardPanelWidth(int width) { m_panelWidth = width; }
    void updateBoardPanelRation();
    void checkBookViewSize();
    void notebookPaneResized();
    // Split commands: notebook alone, side by side, document alone.
    void notebookViewMode();
    void booknotesViewMode();
    void bookViewMode();
    bool isNarrowMode() const;

    // --- Settings loaded at construction ---
    bool sketchGesture() const { return m_sketchGesture; }
    bool syncDocMapSketch() const { return m_syncDocMapSketch; }
    // Handwriting reads off in a read-only notebook and in exercise mode.
    bool sketchModeInDoc() const override
    {
        return m_sketchModeInDoc && !m_currTopicIsReadOnly && m_studyMode != 3;
    }
    bool sketchModeInMap() const override
    {
        return m_sketchModeInMap && !m_currTopicIsReadOnly && m_studyMode != 3;
    }
    bool sketchMode() const { return m_sketchModeInDoc || m_sketchModeInMap; }
    // Handwriting is turned into text: the study commands' switch, which stores it.
    bool sketchWriteMode() const override;
    // The stored handwriting flags without the read-only and exercise rule, and their setter
    // for the study commands' tool switches (they store and announce the change themselves).
    bool sketchModeInDocFlag() const { return m_sketchModeInDoc; }
    bool sketchModeInMapFlag() const { return m_sketchModeInMap; }
    void setSketchModes(bool inDoc, bool inMap)
    {
        m_sketchModeInDoc = inDoc;
        m_sketchModeInMap = inMap;
    }
    void setSketchGesture(bool on) { m_sketchGesture = on; }
    bool applePencilScroll() const { return m_applePencilScroll; }
    void setApplePencilScroll(bool on) { m_applePencilScroll = on; }
    // While the board is in its draft mode the mode is the draft map's own.
    qint64 draggingCopy() const;
    // What a note dragged out of this window becomes where it is dropped (the window's drag
    // source asks).
    int nodeDragMode() const override { return int(draggingCopy()); }
    // A drag out of a floating, search or card mini map takes that map's own mode.
    int nodeDragModeFrom(QObject *poster) const override;
    void setDraggingCopy(qint64 mode);
    ForumMindMapController *draftMindMapController() const { return m_draftController; }
    ForumMindMapController *floatMindMapController() const { return m_floatController; }
    bool lockToolBar() const override { return m_lockToolBar; }
    void setLockToolBar(bool on) { m_lockToolBar = on; }
    // The box button makes image boxes (else text boxes); stored in the user defaults.
    bool textImageMode() const { return m_textImageMode; }
    void setTextImageMode(bool on);
    // The document pane's box tool in use, if one is, switches to the text/image mode's kind.
    void boxToolFollowsTextImageMode();
    bool dragAndDropMode() const override { return m_dragAndDropMode; }
    void setDragAndDropMode(bool on, bool save = true);
    bool emphasisMode() const override { return m_emphasisMode; }
    // The study commands' switches (they store and announce the change themselves).
    void setEmphasisMode(bool on) { m_emphasisMode = on; }
    bool emphasisAsClozeOnBookFlag() const { return m_emphasisAsClozeOnBook; }
    void setEmphasisAsClozeOnBookFlag(bool on) { m_emphasisAsClozeOnBook = on; }
    void setAddToMapMode(bool on) { m_addToMapMode = on; }
    void setLockRead(bool on) { m_lockRead = on; }
    void setDoubleTapMode(qint64 mode) { m_doubleTapMode = mode; }
    bool addToMapMode() const override { return m_addToMapMode; }
    bool autoOCRMode() const override { return m_autoOCRMode; }
    bool enableWiki() const override { return m_enableWiki; }
    bool studyCommandAvailable(const QString &handler) const override;
    // This board's study commands: made on first use by the installed maker and gone with the
    // board (the refusing stand-in while none is installed).
    BoardStudyCommands &studyCommands() const;
    // Menus of the reader are placed over the board.
    QWidget *boardWidget() const override { return view(); }
    QRectF notebookPaneFrame() const override;
    void updateAddMapMode() override;
    // Off for a batch of excerpts (the annotation import); updateAddMapMode brings it back.
    void disableAddMap() override { m_addToMapMode = false; }
    bool outlineOpen() const { return m_outlineOpen; }
    double outlineHeight() const { return m_outlineHeight; }
    bool doubleClickFocus() const { return m_doubleClickFocus; }
    bool autoCancelEraser() const { return m_autoCancelEraser; }
    qint64 doubleTapMode() const { return m_doubleTapMode; }
    bool dockMode() const { return true; }
    bool lockRead() const override { return m_lockRead; }
    bool syncWindowPos() const { return m_syncWindowPos; }
    // Stored flags that hold only in organize mode.
    bool lockFocusNote() const override
    {
        return (m_lockFocusNote && m_studyMode == 2) || m_holdFocusNote;
    }
    // A lock the map holds while it hands a drop over; it never touches the stored setting.
    void holdFocusNote(bool on) { m_holdFocusNote = on && !(m_lockFocusNote && m_studyMode == 2); }
    bool lockActiveNote() const { return m_lockActiveNote && m_studyMode == 2; }
    QVariantMap delayOCRNoteMap() const { return m_delayOCRNoteMap; }
    QVariantMap proOCRMd5Map() const { return m_proOCRMd5Map; }
    QVariantList penInfoList() const { return m_penInfoList; }
    QVariantList brushInfoList() const { return m_brushInfoList; }
    QList<Button *> penBtnList() const { return m_penBtnList; }
    QList<Button *> brushBtnList() const { return m_brushBtnList; }
    qint64 penIndex() const { return m_penIndex; }
    qint64 brushIndex() const { return m_brushIndex; }
    void setPenIndex(qint64 index);
    // Takes a pen's or brush's button and settings out of the draw bar.
    void removePenButton(bool brush, int index);
    void setBrushIndex(qint64 index);
    void refreshPenColor();
    void refreshBrushColor();
    // The pen commands change the entries with their buttons: one entry with a new button at a
    // place, one entry's values, or the whole list (buttons made or taken away to match).
    void insertPenEntry(bool brush, int at, const QVariantMap &entry);
    void setPenEntry(bool brush, int at, const QVariantMap &entry);
    void setPenInfoList(bool brush, const QVariantList &entries);
    // The modes' fields alone; their commands store and announce them.
    void takeTextImageMode(bool on) { m_textImageMode = on; }
    void takeDragAndDropMode(bool on) { m_dragAndDropMode = on; }
    qint64 ownDraggingCopy() const { return m_draggingCopy; }
    void takeDraggingCopy(qint64 mode) { m_draggingCopy = mode; }
    void setAutoCancelEraser(bool on) { m_autoCancelEraser = on; }
    // Covers the board for half a second so that the rest of the press that opened a
    // document does nothing on it; without a pointer press a moment before, no cover.
    void lockUITemp();
    bool showBothClipDrawBar() const { return m_showBothClipDrawBar; }

    // --- Opening and closing a notebook ---
    // `restoring`: the notebook the window was left in at the last quit, opened again at a
    // start; it comes back in the study mode it was left in.
    void loadTopic(const QString &topicid, const QString &bookmd5, bool restoring = false);
    bool loading() const override { return m_loading; }
    bool notEditable() const override { return m_notEditable; }
    bool topicReadOnly() const override { return m_currTopicIsReadOnly; }
    QVariantMap userGroupMap() const { return m_userGroup; }
    static QString shortUseNameOf(const QString &name);
    // The cloud engine's answer for the notebook being opened: participants labelled by
    // unique initials.
    void participantsArrived(const QVariantList &participants);
    // In exercise mode, 0.2 s after opening: a deck whose notes are all hidden says so.
    void checkEmptyDeck();
    QString topicFocusNoteId() const override { return m_topicFocusNoteId; }
    void setTopicFocusNoteId(const QString &noteid) override { m_topicFocusNoteId = noteid; }
    void loadFocus(const QString &topicid);
    void saveFocus();
    // The close of the notebook when the window returns to the library.
    void goRoot();

    // --- Saving ---
    // The periodic save check (every 5 s while the board shows) and the debounced save.
    void checkSave();
    void delaySave();
    void viewDidAppear();
    void viewDidDisappear();
    bool saveTimerActive() const;
    void delayRefreshUndoRedo();

    // --- Layout ---
    // The board's layout pass (guarded against re-entry), the bar pass and the pane frames.
    void viewWillLayoutSubviews();
    // Whether the pen and clip strips are too wide to share the navigation bar with the
    // reader's document and go into a strip of their own (along the reader's bottom edge in
    // note-taking mode).
    bool toolStripsStacked() const;
    // The bottom of the playback bar of a video lying under the pane handle at `handle`, in
    // the board's coordinates; not a number when no video lies there.
    double videoBarBottomUnder(const QRectF &handle) const;
    void viewWillLayoutSubviews(bool layoutPanes);
    // The notebook search field's place beside the organize bar within the notebook side.
    void layoutNotebookSearchBar(double barX, double barWidth, double sideLeft, double sideRight);
    void layoutMapAndBooks() override;
    void layoutBoard() override { viewWillLayoutSubviews(); }
    void refreshDisplayModeFocus();
    // Reads which notebooks hold notes of the front document on the worker, then shows their
    // count on the layers button (only while still reading).
    void refreshLayersOfDocument();
    void followLayersBadge();
    // The document pane's bars fade with the board's tool bars: every one takes `alpha`, over
    // `durationMs` (0: at once).
    void setReadingBarsAlpha(double alpha, int durationMs = 0);
    void syncCardFrame();
    bool layoutOrganizeEditBar();
    void layoutOutline(bool editBarShown);
    void layoutAddonToolbar();
    // The document pane is too narrow for its tools while it shows a PDF.
    bool narrowBookDisplay() const;

    // --- Theme ---
    void refreshTheme();
    // The tool strips' colours for the study mode.
    void refreshDrawBarUI();
    // Gives a button one of the board's template pictures in a look (ButtonLooks).
    void applyButtonImage(Button *button, const char *image, int look);

    // --- Note focus across panes ---
    // The three focus notifications; `own` tells the board's window's posts from others'.
    void activeDigestNote(const QVariantMap &info, bool own);
    void openBookDigestView(const QVariantMap &info, bool own);
    void focusNoteInDigestView(const QVariantMap &info, bool own);
    // Posts "FocusNoteInDigestView" for {"noteid", "forceLocate"}; `alert` asks the views to
    // quit a focus they already hold and to flash the note.
    void delayFocusInDigestView(const QVariantMap &request, bool alert = false);
    // 0.2 s later the notebook pane focuses the note, when it still exists.
    void focusNoteSoon(const QString &noteid);
    // Brings a note activated in another window into this one (the following window).
    void syncToOtherWindow(QlBookNote *note);
    // Focus operations for add-on scripts.
    void focusNoteInMindMapById(const QString &noteid);
    void focusNoteInDocumentById(const QString &noteid);
    void setSyncWindowPos(bool on);
    void setLockFocusNote(bool on) { m_lockFocusNote = on; }
    void setLockActiveNote(bool on) { m_lockActiveNote = on; }
    // The model tool of the open notebook, else the shell's.
    std::shared_ptr<QlModelTool> modelTool() const;

    // --- Tool state, the clip and draw bars, handwriting and card editing ---
    // The current pen / brush button (the list's first when the index is out of range).
    Button *penBtn() const;
    Button *brushBtn() const;
    // Touch-down on a tool button: picks the pen or brush and starts the pane's tool.
    void focusCheck(Button *sender);
    // The tool buttons, the bars and the pane's tool codes follow the document views.
    void updateFocus();
    void setLockUpdateToolFocus(bool on) { m_lockUpdateToolFocus = on; }
    // Read, or organize with the document on screen: the clip and annotate tools apply.
    bool clipOrAnnotateMode() const;
    // Which controls show for the front document's kind.
    void refreshClipAndAnnotate();
    // Slides the draw bar away (hidden) or in, the clip tools the other way.
    void animateDrawBarWithHidden(bool hidden);
    // Handwriting switch; flags: 1 the mind map, 2 the document. A null sender is the
    // program's own call and leaves the tool buttons alone.
    void editSketch(QObject *sender, int flags);
    void sketchModeCommand(QObject *sender);
    void editSketchInMap(QObject *sender);
    bool cardHasNoteLine() const override;
    bool canToggleCardHasNoteLine() const override;
    // The organize bar's card button: opens the focused note as a card (or closes the card).
    void editCard();

    // --- Document tabs ---
    // reload: rebuild the tabs from the notebook's documents, then select the current one.
    void refreshBookTabs(bool reload);
    void checkBooksTab();
    void updateTabsBar();
    QVariantList booksTabInfoArray() const { return m_booksTabInfoArray; }
    void tabBarDidChangeTabItem(StripTabBar *bar, StripTab *tab) override;

    // --- Study contexts and navigation ---
    // Reopen the open notebook in the documents / mind-map context.
    void read();
    void goMindMap();
    // "SwitchMindMapContext": reopens the note's notebook in its own context.
    void switchMindMapContext(const QVariantMap &info);
    void toggleTextHighlight();
    void toggleVideoPlay();
    void notetakeMode();
    void delayEnableStudyNavigation();

    // --- Gesture arbitration and handle drags ---
    // What a handle drag moves (chosen when the drag may begin).
    enum class DragTarget { None, Split, Margin, Web, Extensions, Recorder };
    DragTarget dragTarget() const { return m_dragTarget; }
    // The quick-search panel drag (panG) and the handle drags (longG, longG2).
    void handlePan(GestureRecognizer *g);
    void handleLongPress(GestureRecognizer *g);
    // A handle that is also a button (the split handle's halves, the side-notes handle) feeds
    // the handle drags with the presses it takes.
    void watchHandleButton(QAbstractButton *button);
    bool quickSearchPanShouldBegin(GestureRecognizer *g);
    bool handleDragShouldBegin(GestureRecognizer *g, bool panRecogniser);
    // One split-handle move / release at a point of the board (the drag's own steps).
    void handleDragBegan(GestureRecognizer *g);
    void handleDragChanged(const QPointF &location);
    void handleDragEnded(const QPointF &location, double velocityX);
    // A split drag's release settles for 0.3 s; the layout reads the width reached so far.
    bool inAnimation() const { return m_inAnimation; }
    // Views of later subsystems the gestures and drops consider while they are set: the
    // quick-search panel, the docked web pane, the recorder panel, the side-notes card.
    // The panel's list (when it has one) takes the presses on its rows: the board watches it
    // so that a sideways drag on a row still moves the panel.
    void setQuickSearchPanel(QWidget *panel);
    // The search-in-documents panel, set while its library shows one.
    void setSearchBooksPanel(QWidget *panel) { m_searchBooksPanel = panel; }
    QWidget *searchBooksPanel() const { return m_searchBooksPanel; }
    bool quickSearchShown() const { return m_quickSearchPanel && m_quickSearchPanel->isVisible(); }
    // The organising notes search floats over the board beside the notebook.
    bool organizeSearchShown() const;
    // The notes search beside the map still shows while it slides away.
    bool organizeSearchClosing() const;
    bool searchBooksShown() const { return m_searchBooksPanel && m_searchBooksPanel->isVisible(); }
    // The width the root controller keeps beside the board for the docked search in documents
    // (0 while it is not docked), and the placing of it there once the board has its frame
    // (over the board's far edge when no root controller made room).
    int dockedSearchBooksWidth() const;
    void layoutDockedSearchBooks();
    // The notes search and the search in documents, made on first use when `create` is set;
    // the board's search commands place and show them.
    NoteQuickSearchController *quickSearchController(bool create = true);
    NoteQuickSearchController *searchBooksController(bool create = true);
    void setOutlineHeight(double height);
    // --- Search commands ---
    // Opens or closes the notes search where the study mode puts it.
    void search(QObject *sender);
    // Inserts the organize-mode panel one panel width outside its place (moved by `x`);
    // answers the frame where it comes to rest.
    QRectF openSearchOutline() { return openSearchOutlineAtX(0); }
    QRectF openSearchOutlineAtX(double x);
    // Where the notes pane rests beside the map in organize mode, outside zoom.
    QRectF organizeSearchRestFrame() const;
    // The notes outline, zoomed, covers the notebook pane beside the map.
    bool outlineZoomedOverNotebook() const;
    // Opens or closes the search in documents, docked beside the board or in a popover.
    void searchInBooks(QObject *sender);
    bool canDockSearch() const;
    bool forceFloatSearch() const { return m_forceFloatSearch; }
    void setForceFloatSearch(bool on);
    void toggleSearchFloat(QObject *sender);
    void closeSearchBooks() override;
    void closeFloatingMindMaps() override;
    bool speech(const QVariant &sender) override;
    // Closes the notebook and opens it again with its document to organise it in the outline
    // (the notebook beside the document), then shows `focus` in it.
    void organizeInOutline(QlBookNote *focus);
    void releaseRecorder() override;
    void endReview() override;
    void notebookPaneEndReview() override;
    bool stopCards() override;
    void stopPlayVideoOrAudio() override;
    QStringList notebookPaneTopicList() const override;
    void resizeLeft();
    void resizeRight();
    void resizeTop();
    void backToMap();
    void toggleNotebook();
    // The notebook narrowed to what a search text matches, in organizing mode; the notes
    // search closes.
    void focusOnSearchText(const QString &text);
    // The organize panel's width beside a notebook pane, under a bar, on a board of the widths.
    static double organizeSearchWidth(double notebookWidth, double barWidth, double boardWidth);
    static bool isSearchCommand(const QString &command);
    // A study command run when its library is installed; false when it is not available.
    bool runCommandIfAvailable(const QString &command, QObject *sender);
    void setWebPane(QWidget *pane) { m_webPane = pane; }
    void setRecorderView(QWidget *view) { m_recorder = view; }
    void setSideNoteEditorView(QWidget *view) { m_sideNoteEditorView = view; }

    // --- Pane switching, map side and drops ---
    // The view menu's names of the board's and the notebook pane's views.
    QString zizidozevuMode() const;
    QString notebookMode() const;
    void updateSearch(const QString &text);
    void clearSearch();
    // The notebook's search field, answered by the notebook pane. It shows in organize mode
    // beside the organize bar when the board is wide and there is room; otherwise only when
    // asked (the notebook pane hides it again when its editing ends in a narrow board).
    QLineEdit *notebookSearchBar() const { return m_notebookSearchBar; }
    void showNotebookSearch();
    // Mode 2 (Evernote) asks first; other modes change at once.
    void changeSyncMode(int mode, QlTopic *topic);
    void toggleLeftRight();
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;
    // The local files among a drop's items (web addresses and other schemes left out).
    static QStringList droppedLocalFiles(const QVariantMap &info);

    // --- Draft and float mind maps ---
    void openDraftMindMap(const QVariantMap &info);
    void closeDraftMindMap(const QVariantMap &info);
    void openFloatMindMap(const QVariantMap &info);
    void closeFloatMindMap();
    // The draft map is open in draft mode and on screen.
    bool draftMode() const override;
    // The map inside the draft map window (nullptr without one, or without a mini-map maker).
    mindmap::MindMapScrollView *draftMindMap() const override;
    void resizeSplitTowardMap() override { rightMapMode() ? resizeRight() : resizeLeft(); }
    bool floatingMapShown() const override;
    // The quick-search pane's outline while that pane shows.
    DigestTableView *digestTableViewInSearch() const override;
    void setEditCaptionsHidden(bool indent, bool outdent, bool summary, bool link) override;
    // The caption under an edit-bar button (nullptr for a button without one).
    QLabel *editCaption(const QWidget *button) const { return m_editCaptions.value(button); }
    QWidget *draftMapView() const { return m_draftMap; }
    QWidget *floatMapView() const { return m_floatMap; }
    // Default square (or the remembered frame under `key`) and the excerpts map's frame.
    QRectF miniMapFrame(const QString &key, bool phone) const;
    QRectF excerptsMapFrame() const;

    // --- Title links and table of contents ---
    void loadChildMindMapTOC(const QString &topicid);
    // The notebooks whose note titles become automatic links in the notebook, and the
    // dictionary built from them.
    void refreshTextLinks(const QString &topicid);
    // Builds the dictionary again from the current dictionary notebooks (and the add-ons'
    // titles for `topicid`) without choosing them anew.
    void rebuildHotwordsDictionary(const QString &topicid);
    QVariantList dictionaryTopics() const { return m_dictionaryTopics; }
    HotwordDictionaryHandle hotwordsDictionary() const { return m_hotwordsDictionary; }
    QVariantMap titleIndexMap() const { return m_titleIndexMap; }
    QVariantMap pluralMap() const { return m_pluralMap; }
    QVariantList tocNoteList() const { return m_tocNoteList; }
    // The table of contents of a notebook's child maps (any thread, with that thread's tool).
    static QVariantList tocListOfTopic(const QString &topicid, QlModelTool &tool);
    // One walk of the table of contents: the notes on the path being walked (a link back to
    // one of them is a cycle and is cut) and the nodes already built, by note id (a note met
    // again under another parent is shown there too, without being walked again).
    struct TocWalk
    {
        QSet<QString> path;
        QHash<QString, QVariantMap> built;
    };
    static QVariantMap fetchTOCInfo(const QString &noteid, QlModelTool &tool, bool checkDraft,
                                    TocWalk &walk);

    // --- Add-on buttons, deck update, speech, side panel, activities ---
    void refreshAddonCommands(bool force = false);
    int addonButtonCount() const;
    QList<Button *> addonButtons() const;
    // A picture from inside an add-on's folder, of bounded size; null otherwise.
    static QImage addonImage(const QString &folder, const QString &name);
    void checkDeckUpdate();
    void applyDeckUpdate(const QString &topicid, const QList<QVariantMap> &items);
    void speechCommand(const QString &command);
    void refreshPlayButton();
    void popupGuidance() override;
    void dismissGuidance() override;
    void updateUserActivityDic();
    QVariantMap userActivityDic() const { return m_userActivityDic; }
    void restoreFromBackupInfo(const QVariantMap &info);
    void setScrollPosOfTopic(const QString &topicid, const QVariantMap &record);
    // A continued activity's positions, stored for the open notebook, are put back at once.
    void loadScrollPos() override;
    void donateNoteShortcut(const QVariantMap &info);
    void setNotebookViewUserActivity();
    // The window's activity is about to be saved: a notebook view is filled first, then the
    // window's scene document is told ("UserActivityWillSave").
    void userActivityWillSave();
    void updateUserActivityState(QlUserActivity &activity) override;
    // Keeps a shortcut activity ({"type", "title", "userInfo", "requiredUserInfoKeys"}); one
    // without a title is ignored. No system search takes it in this build.
    void setShortcutUserActivity(const QVariantMap &request);
    QVariantMap shortcutActivity() const { return m_shortcutActivity; }
    // Double taps on the board are announced only while this check is on, and not on the
    // text view that watches double clicks (when one is set and shown).
    bool enableDoubleClickCheck() const { return m_enableDoubleClickCheck; }
    void setEnableDoubleClickCheck(bool on) { m_enableDoubleClickCheck = on; }
    void setDoubleClickCheckTextView(QWidget *view) { m_doubleClickCheckTextView = view; }

    // --- What the notebook pane asks of the board ---
    void refreshDocumentUndoButtons() override;
    bool refreshHotwordsDictionary(const QString &topicid) override;
    void refreshHotWordsOfDocuments() override;
    void setSideNotesSearchFilter(const QString &text) override;
    int sideNotesReviewMode() const override;
    // The pane's drag button and toggles reach the board's own settings.
    void setPaneDragAndDropMode(bool on) override { setDragAndDropMode(on); }
    int paneDraggingCopy() const override { return int(draggingCopy()); }
    void setPaneDraggingCopy(int mode) override { setDraggingCopy(mode); }
    bool paneEmphasisAsCloze() const override { return m_emphasisAsCloze; }
    void setPaneEmphasisAsCloze(bool on) override { m_emphasisAsCloze = on; }
    NoteLineViewController *sideNotesColumn() const override;
    bool setColorTypeOfNotes(int colorType, const QList<QlBookNote *> &notes) override;
    void refreshSideNotesSoon() override;
    int activityRefreshes() const { return m_activityRefreshes; }
    // A peer asks for a continuation stream: handed to the local-network sharing or refused.
    bool continuationStreamRequested();

    // Views by their field name ("clipBar", "undoBtn" ...), nullptr for one the board lacks.
    QWidget *viewNamed(const QString &name) const { return m_named.value(name); }
    ZizidozevuView *rootView() const { return m_root; }
    // The handler of the last notification the board acted on (empty before any).
    QString lastHandledNotification() const { return m_lastHandled; }
    // The window the board's view is in (nullptr while in none).
    QlWindow *window() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadView();
    void viewDidLoad();
    // `key` is the command asked about (some never go to the quick-search list).
    QList<QlUIKeyProcess *> keyPanes(const QString &key) const;
    // A zoom key pressed while the document shown beside the notebook has the keyboard goes to
    // the document first.
    bool documentTakesZoom(const QString &key, int flags) const;
    void loadDefaults();
    void loadSketchModes();
    void loadOCRMaps();
    void loadPensAndBrushes();
    void loadClosingState();
    void buildBars();
    void buildEditBar();
    // The copy button's caption names what it does in the study mode.
    void refreshCopyCaption();
    void buildGestures();
    void buildToolBars();
    void observeNotifications();
    void observeStudyNotifications();
    void observeFocusNotifications();
    QPointF gestureStart(GestureRecognizer *g) const;
    bool overMiniMaps(const QPointF &p) const;
    void settleSplit(double velocityX);
    void finishSplitSettle();
    void settleMargin(double width);
    void stopMarginSettle();
    // What a drag of the split or of the side-notes handle holds still while it lasts, held or
    // let go.
    void holdPanesForDrag(DragTarget target, bool hold);
    // The bar between the panes (hidden in every layout) takes the tint at this alpha.
    void tintResizeBarHandler(double alpha);
    void requireScrollToFocusAfterDrag();
    // The board's own background: the mind map's colour, or clear.
    void paintBoardBackground(bool mindMapColour);
    // The notebook pane's width the layout uses: the settling width while a split settles.
    double layoutPanelWidth() const;
    // A mini-map window over the board, configured before it first appears.
    ForumMindMapController *makeMiniMapWindow(
        const QString &name, const QRectF &frame, double shadowRadius, double cornerRadius,
        const std::function<void(ForumMindMapController *)> &configure);
    void refreshResizeButtonUnderDraft();
    void focusNoteInMiniMapSoon(const QString &noteid,
                                QPointer<ForumMindMapController> QlUIZizidozevuController::*map);
    void goRoot(bool toLibrary);
    // After a reopen: the note's place in the document, and its focus a second later.
    void focusAfterReopen(const QString &noteid);
    void reopenFrontNotebookInContext(int index, bool needsNotebook);
    // Resumes parked text recognitions each time the network becomes reachable.
    void installReachabilityHook();
    // Carries out a notification's handler (by its selector name) or hands it to the study
    // commands; refused ones change nothing.
    void handleNotification(const QString &handler, const QVariantMap &info);
    Button *makeButton(QWidget *parent, const QString &name, const QRectF &frame,
                       const QString &label, const QString &command);
    Button *makeButton(QWidget *parent, const char *name, const QRectF &frame,
                       const QString &label, const char *command)
    {
        return makeButton(parent, QString::fromLatin1(name), frame, label,
                          QString::fromLatin1(command));
    }
    QWidget *makeView(QWidget *parent, const QString &name, const QRectF &frame);
    // The narrow board's fall-back to the notebook alone, 0.2 s after a width change.
    bool wantsBookSplitReset() const;
    bool runSearchCommand(const QString &command, QObject *sender);
    void openOrganizeSearch();
    void closeOrganizeSearch(bool animated);
    QRectF organizeSearchClosedFrame() const;
    void setOutlineOpen(bool open);
    void showSearchPopover(QObject *sender);
    // A study mode change takes the notes search off the board and reopens it where the new
    // mode keeps it.
    bool quickSearchPlaced() const;
    void closeQuickSearchForStudyMode();
    void followStudyModeWithSearch(int mode);
    QWidget *rootControllerView() const;
    bool searchBooksDocked() const;
    void layoutRootForDockedSearch();
    Button *addPenButton(bool brush);
    void runCommand(const QString &command, QObject *sender);
    void applyStudyModeBars(int mode, int previous);
    void setSpeechToolbarShadow(double radius);
    void refreshUndoButtons();
    void saveNow();
    QVariant archivedDefault(const QString &key, int rootType) const;
    void postFromBoard(const QString &name, const QVariantMap &info = {});
    bool ownWindow(const Notification &notification) const;
    void layoutToolBars(const QRectF &pane, double drawExtra, bool stacked, bool phoneNarrow);
    Qt::CursorShape cursorAt(const QPointF &position) const;

    QPointer<QlDocumentPane> m_detail;
    NoteSearchViewController *m_notebookPane = nullptr;
    QLineEdit *m_notebookSearchBar = nullptr;
    // The window may take the board's views down before the board goes.
    QPointer<ZizidozevuView> m_root;
    // Views out of every bar ("removed from their superview") wait here, never shown.
    QWidget *m_parking = nullptr;
    QHash<QString, QWidget *> m_named;
    QHash<const QWidget *, QLabel *> m_editCaptions;
    void park(QWidget *view);
    void putOn(QWidget *bar, std::initializer_list<QWidget *> views);

public:
    // The views the layout reads and writes, by their roles.
    QWidget *backView = nullptr, *blockUIView = nullptr, *topPanel = nullptr,
            *bookShadowView = nullptr;
    QWidget *studyNavigationBar = nullptr, *studyENavigationBar = nullptr,
            *notetakeNavigationBar = nullptr, *organizeNavigationBar = nullptr,
            *exerciseNavigationBar = nullptr, *flashcardsNavigationBar = nullptr,
            *exerciseNavigationBarStatusView = nullptr,
            *flashcardsNavigationBarStatusView = nullptr, *organizeEditBar = nullptr;
    QWidget *clipBar = nullptr, *clipBarBack = nullptr, *focusView = nullptr, *drawBar = nullptr,
            *drawBarBack = nullptr, *speechToolbar = nullptr, *modeFocusView = nullptr,
            *lineView = nullptr, *resizeBtn = nullptr, *resizeBtnPoint = nullptr,
            *resizeBar = nullptr, *resizeBarHandler = nullptr, *separateLineView = nullptr,
            *toolBarBorderLine = nullptr, *splitBorderLine = nullptr, *addonToolBar = nullptr,
            *tempDisableView = nullptr, *annoSegControlDisableView = nullptr;
    QWidget *titleLabel = nullptr;
    FlatSegmentedControl *annoSegControl = nullptr;
    StripTabBar *booksTabBar = nullptr;
    BookBoardPanel *bookBoardView = nullptr;
    Button *rootBtn = nullptr, *exportBtn = nullptr, *styleBtn = nullptr, *cloudBtn = nullptr,
           *moreBtn = nullptr, *contentsBtn = nullptr, *layersBtn = nullptr,
           *rootReviewBtn = nullptr, *notetakeBtn = nullptr, *studyModeBtn = nullptr,
           *searchBtn = nullptr, *searchBookBtn = nullptr, *epubTextHighlightBtn = nullptr,
           *videoPlayBtn = nullptr, *videoPauseBtn = nullptr, *contentsNotetakeBtn = nullptr,
           *underlineBtn = nullptr, *docModeBtn = nullptr, *studyModeNotetakeBtn = nullptr,
           *searchBookNotetakeBtn = nullptr, *notetakeDoneBtn = nullptr,
           *notetakeReviewBtn = nullptr, *epubAddtomapBtn = nullptr, *readBtn = nullptr,
           *notetakeMoreBtn = nullptr, *closeBtn = nullptr, *organizeDoneBtn = nullptr,
           *organizeReviewBtn = nullptr, *exportOrganizeBtn = nullptr, *cardBtn = nullptr,
           *mapsketchBtn = nullptr, *sortBtn = nullptr, *searchOrganizeBtn = nullptr,
           *exerciseDoneBtn = nullptr, *docModeReviewBtn = nullptr,
           *studyModeReviewBtn = nullptr, *flashcardsBtn = nullptr, *browseBtn = nullptr,
           *listBtn = nullptr, *exerciseMoreBtn = nullptr, *clozeBtn = nullptr,
           *flashcardsDoneBtn = nullptr, *flashcardsFlipBtn = nullptr,
           *flashcardsTTSBtn = nullptr, *undoBtn = nullptr, *redoBtn = nullptr,
           *undoBtn2 = nullptr, *redoBtn2 = nullptr, *booksTabBarAddButton = nullptr,
           *booksTabBarSearchButton = nullptr, *addBtn = nullptr, *floatBtn = nullptr,
           *recallBtn = nullptr, *toolPaletteBtn = nullptr, *resizeLeftBtn = nullptr,
           *resizeRightBtn = nullptr, *stopBtn = nullptr, *playBtn = nullptr,
           *prevBtn = nullptr, *nextBtn = nullptr, *panHighlightBtn = nullptr,
           *textHighlightBtn = nullptr, *rectHighlightBtn = nullptr,
           *lassoHighlightBtn = nullptr, *addtomapBtn = nullptr, *eraserBtn = nullptr,
           *docsketchBtn = nullptr, *textBtn = nullptr, *textboxBtn = nullptr,
           *imageboxBtn = nullptr, *paletteBtn = nullptr, *rectCutBtn = nullptr,
           *closeeditBtn = nullptr, *deleteBtn = nullptr, *editmoreBtn = nullptr,
           *copytoBtn = nullptr, *cutBtn = nullptr, *linkBtn = nullptr, *regroupBtn = nullptr,
           *summaryBtn = nullptr, *mergeBtn = nullptr, *tagBtn = nullptr,
           *questionBtn = nullptr, *colorBtn = nullptr, *indentBtn = nullptr,
           *outdentBtn = nullptr;

private:
    // Modes.
    int m_studyMode = 0;
    QStringList m_layers;
    int m_displayMode = 2;
    int m_bookSplitMode = 1;
    qint64 m_backBookSplitMode = -1;
    qint64 m_backBookSplitModeExercise = -1;
    qint64 m_backHighlightMode = 0;
    int m_backNotebookMode = 1;
    int m_contextIndex = 0;
    bool m_rightMapMode = false;
    bool m_fillsParentWhenShown = true;
    bool m_addToMapMode = false;
    bool m_emphasisMode = false;
    bool m_emphasisAsCloze = false;
    bool m_emphasisAsClozeOnBook = false;
    // Layout.
    int m_panelWidth = 450;
    double m_boardPanelRatio = 0.5;
    double m_outlineHeight = 0;
    // Where the keys were when the organize outline took them, to give them back on closing.
    QPointer<QWidget> m_keysBeforeOutline;
    bool m_outlineOpen = false;
    QRectF m_outlineFrame;
    double m_lastWidth = 0;
    qint64 m_addonToolBarLocation = 0;
    qint64 m_canvasPickerLocation = 0;
    bool m_lockLayout = false;
    bool m_lockNotelineChange = false;
    bool m_showBothClipDrawBar = false;
    bool m_lockUpdateToolFocus = false;
    bool m_drawBarAnimating = false;
    double m_editBarCornerRadius = 0;
    int m_paintedStudyMode = -1;
    // Settings.
    bool m_doubleClickFocus = false;
    bool m_autoCancelEraser = false;
    qint64 m_doubleTapMode = 0;
    bool m_sketchGesture = true;
    bool m_syncDocMapSketch = true;
    bool m_sketchModeInDoc = false;
    bool m_sketchModeInMap = false;
    bool m_applePencilScroll = false;
    bool m_syncWindowPos = false;
    bool m_lockFocusNote = false;
    bool m_lockActiveNote = false;
    // Set while the board posts "OpenBookDigestView" itself, so its own handler skips it.
    bool m_lockDisplayMode = false;
    bool m_holdFocusNote = false;
    bool m_enableDoubleClickCheck = false;
    QPointer<QWidget> m_doubleClickCheckTextView;
    // Popovers.
    QPointer<QlUIPopoverController> m_popover;
    QPointer<QlUIPopoverController> m_floatPopover;
    QPointer<QWidget> m_floatingPopoverContent;
    QDateTime m_floatingShownAt;
    QVariantMap m_shortcutActivity;
    // Gestures.
    DragTarget m_dragTarget = DragTarget::None;
    double m_startDragSeparatorPos = 0;
    QPointF m_startDragRecorderPos;
    double m_backNotelineWidth = 0;
    int m_backBoardPanelWidthOnResize = 0;
    bool m_inAnimation = false;
    double m_settlingPanelWidth = -1;
    QPointer<QVariantAnimation> m_settleAnimation;
    QPointer<QVariantAnimation> m_marginAnimation;
    double m_startDragOutlinePos = 0;
    QRect m_backSearchFrame;
    bool m_outlinePanning = false;
    void feedHandlePress(QAbstractButton *button, QEvent *event);
    void feedQuickSearchRows(QEvent *event);
    // What feedBoardPointer handed on: nothing, a press, a move or a release.
    enum class FedPointer { None, Began, Moved, Ended };
    FedPointer feedBoardPointer(QWidget *from, QEvent *event, bool &pressed,
                                const std::function<bool(QPointF)> &begins);
    QPointer<QWidget> m_quickSearchRows;
    bool m_quickSearchRowPressed = false;
    QSet<QObject *> m_handleButtons;
    bool m_handlePressed = false;
    bool m_handleDragBegan = false;
    FocusHandBack m_focusBeforeGuidance; // the keys lent to the guidance panel while it is out
    QString m_rotateFocusNoteId;
    QPointer<QWidget> m_quickSearchPanel;
    QPointer<QWidget> m_searchBooksPanel;
    std::unique_ptr<QuickSearchHost> m_quickSearchHost;
    // Declared after their host, so they go first.
    std::unique_ptr<NoteQuickSearchController> m_quickSearch;
    std::unique_ptr<NoteQuickSearchController> m_searchBooks;
    QPointer<QWidget> m_webPane;
    QPointer<QWidget> m_recorder;
    QPointer<QWidget> m_sideNoteEditorView;
    // Mini maps.
    QPointer<QWidget> m_draftMap;
    QPointer<QWidget> m_floatMap;
    QPointer<ForumMindMapController> m_draftController;
    QPointer<ForumMindMapController> m_floatController;
    bool m_draftMapIsDraft = false;
    QString m_draftNoteId;
    // Table of contents, add-ons, activities.
    QVariantList m_tocNoteList;
    QVariantList m_dictionaryTopics;
    HotwordDictionaryHandle m_hotwordsDictionary;
    QVariantMap m_pluralMap;
    QVariantMap m_titleIndexMap;
    struct AddonEntry
    {
        QPointer<Button> button;
        QVariantMap status;
    };
    QHash<BoardAddon *, AddonEntry> m_addonCommandMap;
    QVariantMap m_userActivityDic;
    QString m_donateNoteId;
    int m_activityRefreshes = 0;
    bool m_forceFloatSearch = false;
    bool m_textImageMode = false;
    // A theme to apply when the board next shows (refreshTheme while it was out of sight).
    bool m_themePending = false;
    bool m_lockToolBar = true;
    qint64 m_draggingCopy = 4;
    bool m_lockRead = false;
    bool m_applyingStudyMode = false;  // inside setStudyMode
    bool m_dragAndDropMode = false;
    bool m_ocrOnTurnPage = true;
    bool m_autoOCRMode = false;
    bool m_enableWiki = true;
    bool m_showLinksOnFlashcard = true;
    QDateTime m_ocrPeriodStartDate;
    qint64 m_ocrWeekQuota = 0;
    QDateTime m_lastScrollOnlyDocTime;
    QDateTime m_lastScrollOnlyMapTime;
    // Drawing tools.
    QVariantList m_penInfoList;
    QVariantList m_brushInfoList;
    QList<Button *> m_penBtnList;
    QList<Button *> m_brushBtnList;
    qint64 m_penIndex = 0;
    qint64 m_brushIndex = 0;
    // Recognition maps.
    QVariantMap m_delayOCRNoteMap;
    QVariantMap m_proOCRMd5Map;
    // The open notebook.
    bool m_loading = false;
    bool m_notEditable = false;
    bool m_currTopicIsReadOnly = false;
    QVariantMap m_userGroup;
    bool m_userGroupMade = false;
    QString m_topicFocusNoteId;
    QString m_lastOpenTopic;
    QString m_reviewingNoteId;
    quint64 m_openSerial = 0;
    bool m_closed = false;
    std::shared_ptr<QlModelTool> m_dbTool;
    QVariantList m_booksTabInfoArray;
    // Saving.
    QTimer *m_saveTimer = nullptr;
    QTimer *m_refreshUndoRedoTimer = nullptr;
    QDateTime m_lastSave;
    bool m_saveFailing = false;
    QVariantMap m_lastUndoRefreshInfo;
    QString m_lastHandled;
    // Last, so the commands go first among the members (they are let go at the start of the
    // destructor anyway, while the board is still whole).
    mutable std::unique_ptr<BoardStudyCommands> m_studyCommands;
    mutable int m_studyCommandsSerial = -1;
};

// Installs the board's maker (and the document pane's stand-in) into the shell's pane factory,
// and the board's lookup for the page views.
void installStudyBoardMakers();
// Saves a changed notebook while no window has made its board (installStudyBoardMakers calls it).
void installUnboardedSaves();

// What a tapped hot word's view reads of the board, and the view itself, for the study board's
// maker of hot-word views (start-up).
struct HotWordContext;
class ViewController;
HotWordContext hotWordContextOfBoard(QlUIZizidozevuController *board);
