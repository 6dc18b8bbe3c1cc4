// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notebook pane of a window's study board: the notebook's outline (DigestTableView), its
// mind map (MindMapScrollView) or both side by side, kept in step with the database after
// every change and routing the requests that open a note. One per window, made by the study
// board, which is its container controller. Other controllers of the window (study board,
// document pane, reader) are asked through the application's window registry each time and
// never kept. Main thread only.

#include "NotebookPaneBoard.h"

#include <app/HostDragDrop.h>
#include <app/QlPanes.h>
#include <app/QlUIKeyProcess.h>
#include <outline/OutlineHost.h>
#include <pageview/PageProgressHUD.h>
#include <widgets/BubbleTooltipView.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/StripTabBar.h>

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QLineEdit>
#include <QMutex>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QTemporaryDir;

class BookViewController;
class Button;
class DigestTableView;
class GestureRecognizer;
class TapGestureRecognizer;
class QAbstractButton;
class QLabel;
class QlUIMenuController;
class QLineEdit;
class QMessageBox;
class QlBookNote;
class QlModelTool;
class QlWindow;
struct Notification;
namespace mindmap {
class MindMapScrollView;
} // namespace mindmap

// The edit-bar buttons the study board builds and hands over (nullptr: the board has none).
struct NotebookPaneEditButtons
{
    Button *deleteBtn = nullptr, *cutBtn = nullptr, *linkBtn = nullptr, *regroupBtn = nullptr,
           *summaryBtn = nullptr, *mergeBtn = nullptr, *tagBtn = nullptr,
           *questionBtn = nullptr, *colorBtn = nullptr, *indentBtn = nullptr,
           *outdentBtn = nullptr, *copytoBtn = nullptr, *editmoreBtn = nullptr,
           *sortBtn = nullptr;
};

class NoteSearchViewController final : public QlUIViewController,
                                       public OutlineHost,
                                       public QlUIPopoverControllerDelegate,
                                       public StripTabBarDelegate,
                                       public QlUIKeyProcess,
                                       public QlDropTarget
{
    Q_OBJECT
public:
    // View modes of the hidden segmented controls.
    enum ViewIndex { OutlineIndex = 0, MindMapIndex = 1, HybridIndex = 2 };
    // Origin flags of a refresh: the view that made the change is not reloaded.
    enum RefreshOrigin { FromOutline = 1, FromMindMap = 2 };
    // A closed note view is kept this long for reuse.
    static constexpr int kCacheMs = 600 * 1000;
    static constexpr int kReloadMs = 100;
    static constexpr int kScrollToNoteMs = 200;
    static constexpr int kOpenDelayMs = 200;
    static constexpr double kNarrowWidth = 640;

    explicit NoteSearchViewController(QObject *parent = nullptr);
    ~NoteSearchViewController() override;

    // ----- State set by the study board -----
    QString currTopic() const { return m_currTopic; }
    // Stores the notebook, remembers the focus note and the hidden-notes state; reloads nothing.
    void setCurrTopic(const QString &topicid);
    QString currBook() const { return m_currBook; }
    void setCurrBook(const QString &md5) { m_currBook = md5; }
    void setEditButtons(const NotebookPaneEditButtons &buttons);
    const NotebookPaneEditButtons &editButtons() const { return m_edit; }
    bool hasHiddenNotes() const { return m_hasHiddenNotes; }
    bool visibleMap() const { return m_visibleMap; }
    QStringList topicList() const override { return m_topicList; }
    void setTopicList(const QStringList &list) { m_topicList = list; }
    bool syncLoadImages() const override { return m_syncLoadImages; }
    void setSyncLoadImages(bool on) { m_syncLoadImages = on; }
    // A row's missing picture goes to the cloud sync's check, as a page's missing medium does.
    void checkMedia(const QString &noteid, const QString &hash) override;
    QlBookNote *editingFootNote() const { return m_editingFootNote; }
    void setEditingFootNote(QlBookNote *note) { m_editingFootNote = note; }

    // ----- Views -----
    DigestTableView *noteTableView() const;
    mindmap::MindMapScrollView *noteMindMap() const;
    QWidget *cacheView() const { return m_cacheView; }
    QWidget *containerView() const { return m_containerView; }
    QWidget *outlineContainer() const { return m_outlineContainer; }
    QWidget *mindmapContainer() const { return m_mindmapContainer; }
    QWidget *focusContainer() const { return m_focusContainer; }
    Button *insertBtn() const { return m_insertBtn; }
    Button *ideaButton() const { return m_ideaButton; }
    QWidget *ideaBand() const { return m_ideaBand; }
    Button *snippetBtn() const { return m_snippetBtn; }
    Button *dragBtn() const { return m_dragBtn; }
    Button *arrangeBtn() const { return m_arrangeBtn; }
    QWidget *snippetBack() const { return m_snippetBack; }
    QWidget *dragBack() const { return m_dragBack; }
    QWidget *arrangeBack() const { return m_arrangeBack; }
    QLabel *floatBtnView() const { return m_floatBtnView; }
    QWidget *statusView() const { return m_statusView; }

    // ----- View modes -----
    int segIndex() const { return m_seg; }
    int segHybridIndex() const { return m_segHybrid; }
    void setSegIndex(int index) { m_seg = index ? 1 : 0; }
    void setSegHybridIndex(int index) { m_segHybrid = qBound(0, index, 2); }
    bool mixMode() const { return m_mixMode; }
    void setMixMode(bool on) { m_mixMode = on; }
    bool isMixMode() const override;
    bool mapBesideOutline() const override;
    // The phone idiom is not served; narrow is the study board under 640 points.
    bool isNarrow() const;
    void switchView();
    void switchViewUseBookFocus(bool useBookFocus);
    void switchViewHybrid();
    void switchMindMap();
    void switchOutline();
    void showMindMap(const QList<QlBookNote *> &notes);
    void showTableView(const QList<QlBookNote *> &notes);
    void showNotebook(const QList<QlBookNote *> &notes);
    void updateFromStudyMode();
    void updateViewStatus();
    void closeMap();
    void clearCache();
    // A review is over: the review's notebooks and the search text go, and the notes reload a
    // second later.
    void endReview();
    // How many times the cache was emptied (closing and reopening within moments keeps it).
    int clearCacheCount() const { return m_clearCacheCount; }
    void refreshAfterResize();
    void refreshEditBar();
    QColor mindmapColor() const;
    void refreshMindMapColor();
    void refreshTheme();
    void restorePos();
    // Forgets a pending restorePos (a note framed meanwhile keeps its place).
    void cancelRestorePos();
    // The multi-edit button and its backing follow the edit mode again.
    void restoreMultiEditButton();
    // The outline's pinch hint through the root's "ShowHUD" (2 s after the view status asked).
    void delayShowPinchCoach();
    void viewDidAppear();
    void viewDidDisappear();
    void didReceiveMemoryWarning();
    QString startNoteTableView() const { return m_startNoteTable; }
    QString startNoteMindMap() const { return m_startNoteMap; }
    // New views built since the pane was made (the view cache saves these).
    int outlinesBuilt() const { return m_outlinesBuilt; }
    int mapsBuilt() const { return m_mapsBuilt; }

    // ----- Layout -----
    void viewWillLayoutSubviews();
    void layoutIdea();
    void layoutIdeaBand();
    void showBar(bool show);
    // Before the pane shows: the board's search field takes the notebook colour.
    void viewWillAppear();
    // The pane's tap closes the board's popover (not while floating content shows); it begins
    // only while a popover is open, and every other recogniser may begin.
    void handleTap(GestureRecognizer *recognizer);
    bool gestureRecognizerShouldBegin(GestureRecognizer *recognizer) const;
    TapGestureRecognizer *tapG() const { return m_tapG; }

    // ----- Toolbar -----
    void updateUIStatus();

    // ----- Keys and drops -----
    // A key command goes to the pane's view on screen that takes it (the mind map; the outline
    // takes none of its own); a view that is not shown takes nothing.
    bool canProcessKeyDown(const QString &input, int flags, bool *checked) override;
    void keyDown(const QString &input, int flags) override;
    // The first that takes a drag of: the board's draft map, the quick-search outline, the
    // pane's map and its outline. The pane never names itself, so its own exit and drop do
    // nothing.
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &) override {}
    bool performDragOperation(const QVariantMap &) override { return false; }

    // ----- Refresh and note opening -----
    void refreshAfterDBChange(const Notification &n);
    void reloadDigestNotes(const Notification &n);
    void refreshMapNotification(const Notification &n);
    void refreshTextLinks(const Notification &n);
    // The reload every refresh ends in. The notes of a burst are remembered; the last one is
    // selected and scrolled to.
    void refreshMap(QlBookNote *note, bool noupdate, int flags);
    void loadNotes(const QString &text);
    QString searchText() const { return m_searchText; }
    // How many times a filter was applied to the views.
    int filterApplications() const { return m_filterApplications; }
    // After a notebook has loaded: rows, node badges and the side notes are drawn again.
    void refreshUserGroupDisplay();
    void refreshHotWords(mindmap::MindMapScrollView *map);
    void bookTopicSwitch(const Notification &n);
    void openBookDigestView(const Notification &n);
    void delayOpenWithNote(const QVariantMap &request);
    void delayOpenNote(const QVariantMap &request);
    void focusInPopupEdit(const Notification &n);
    void updateMindMapPos(const QList<QlBookNote *> &notes);
    QStringList updateMindMapNotes() const { return m_updateMindMapNotes; }
    QDateTime draftUpdateTimeStamp() const { return m_draftUpdateTimeStamp; }
    // Every idea-box picture drawn before now is out of date.
    void refreshDraftUpdateTimeStamp() { m_draftUpdateTimeStamp = QDateTime::currentDateTimeUtc(); }
    QString lastUpdateTopic() const { return m_lastUpdateTopic; }
    // Reloads carried out (outline rows from the database, map node trees).
    int outlineReloads() const { return m_outlineReloads; }
    int mapReloads() const { return m_mapReloads; }
    int mapScrolls() const { return m_mapScrolls; }
    QString lastOutlineSelection() const { return m_lastOutlineSelection; }
    // Origin flags for a notification's object.
    int originFlags(const QObject *object, bool countSearchOutline) const;
    // Gives a note just made a free, visible place on the map; false when no map is on screen.
    bool initMindmapPosition(QlBookNote *note);

    // ----- Focus and the ancestor bar -----
    static constexpr int kSeparatorTag = 1941;
    QlBookNote *topicFocusNote() const;
    // Rebuilds the focus bar (button titles, ancestor buttons) and ends with it hidden.
    void updateFocusNote();
    // A focus change; `n` null: a direct call, which counts as the main window's.
    void updateFromFocusChanged(const Notification *n);
    // The focused note's siblings as a menu anchored at `sender` (nothing without siblings).
    void focusList(const Notification &n);
    void focusSiblingNote(QlBookNote *note);
    void focusClick(QObject *sender);
    void focusAncestorClick(int tag);
    void focusExport(QObject *sender);
    void delaySetFocusShortcut();
    Button *focusButton() const { return m_focusButton; }
    Button *focusExportButton() const { return m_focusExportButton; }
    Button *focusAncestorButton(int i) const { return i >= 0 && i < 10 ? m_focusAncestor[i] : nullptr; }
    QString lastFocusNoteId() const { return m_lastFocusNoteId; }
    // The rows of the last sibling list ({"title" or "titleImage", "param", "checked"}).
    QVariantList siblingRows() const { return m_siblingRows; }
    QlUIPopoverController *popover() const { return m_popover; }
    void dismissPanePopover(bool animated = false);
    // How a menu shows in the pane's popover slot.
    struct PaneMenu
    {
        QString name;  // the menu's accessible name
        QString title; // a heading above the rows, when set
        int rowHeight = 44;
        QSize size;            // the popover's preferred size
        bool sizeMenu = false; // the menu is given the same preferred size
        bool flat = false;     // the theme's flat look
        bool dialogWithoutAnchor = false;
        PopoverArrows arrows = PopoverArrow::Up | PopoverArrow::Down;
    };
    // Makes the menu of `rows` and presents it from `anchor` in `host` in a popover that owns
    // it, with the pane as its delegate, kept as the pane's popover.
    QlUIMenuController *presentPaneMenu(const QVariantList &rows, const QRect &anchor, QWidget *host,
                                        const PaneMenu &how);
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override;

    // ----- Selection tracking and edit mode -----
    // The map holding the selection: the draft map or the pane map with selected nodes first.
    mindmap::MindMapScrollView *noteMindMapFromSelection() const;
    mindmap::MindMapScrollView *noteMindMapFromSelection(NotebookPaneBoard *board) const;
    // The pane's outline, else the quick-search outline.
    DigestTableView *selectionOutline() const;
    QList<QlBookNote *> selectionNotes() const;
    bool isSelectionEditable(bool excludeDrafts = false) const;
    // New notes may be added to the notebook: its notes are editable (not a read-only shared
    // notebook, an archived copy or a presentation) and the side notes are not reviewing.
    bool notebookEditable() const;
    bool focusSearchMode() const;
    // Edit mode lives in the views: the target map's shift mode, else the outline's
    // multi-selection editing.
    bool isEditing() const;
    void setEditing(bool on);
    void edit();
    void mindMapSelChanged(const Notification &n);
    void toggleEditMode(const Notification &n);
    void delayUpdateSelection();
    void refreshButtonForEditMode();
    Button *selallBtn() const { return m_selallBtn; }
    Button *emptyBtn() const { return m_emptyBtn; }
    bool inSelectionChange() const { return m_inSelectionChange; }

    // ----- Scroll positions and the visible focus note -----
    // The map record of the current notebook and focus ({"offset", "scale"}) and its key.
    QString mapScrollKey() const;
    QVariantMap mapScrollRecord() const;
    // {"noteid": the note of the outline's first visible row}; empty without an outline or rows.
    QVariantMap outlineScrollRecord() const;
    void saveScrollPos();
    void loadScrollPos();
    void updateScrollPos();
    QVariantMap scrollPos() const;
    QlBookNote *focusNote() const;
    QlBookNote *visibleFocusNote() const;
    QlBookNote *visibleMindMapFocusNote(QSizeF *size = nullptr) const;
    bool testMindMapPos(const QPointF &point) const;

    // ----- Spaces -----
    static quint32 spaceTag(const QString &noteid);
    QList<QVariantMap> draftList() const;
    QList<QVariantMap> mapSketchNoteList() const;
    void refreshTabsBar();
    // What the notebook's whole map (no focus) is called where the user sees it: the
    // notebook's title, or words that say it has none.
    QString rootSpaceTitle() const;
    void updateTabsBar();
    void changeFocusToNote(QlBookNote *note);
    // The root space again when the space shown is of a note that is no longer there.
    void leaveGoneSpace();
    void tabBarDidChangeTabItem(StripTabBar *bar, StripTab *tab) override;
    void renameTab(quint32 tag);
    // Renames without asking (the text as typed); false when the tag names no child map. With
    // `joining`, the undo step that made the child map when it is still the next to undo: one
    // Undo then takes back the map made and named.
    bool renameSpace(quint32 tag, const QString &text, quint64 joining = 0);
    // The name field over the window, `current` chosen whole; empty when cancelled.
    QString askSpaceName(const QString &current);
    // A child map just made is named at once: the name field opens on the name it was made
    // with; Return keeps what is typed, Escape that name.
    void nameNewSpace(const QString &noteid, quint64 madeStep);
    void deleteTab(quint32 tag);
    void revertTab(quint32 tag);
    void clearDictNotesInfo(QlBookNote *note);
    void saveMapSketch();
    StripTabBar *mapsTabBar() const { return m_mapsTabBar; }
    QList<QVariantMap> childMindMaps() const { return m_childMindMaps; }
    // The question before deleting a child map with content: true to delete. The default is a
    // dialog whose Escape and close keep the map.
    using DeleteQuestion = std::function<bool(const QString &message)>;
    void setDeleteQuestion(DeleteQuestion ask) { m_deleteQuestion = std::move(ask); }
    using RenameQuestion = std::function<QString(const QString &current)>;
    void setRenameQuestion(RenameQuestion ask) { m_renameQuestion = std::move(ask); }

    // ----- Idea box -----
    void openIdea(QObject *sender, bool fromDraft = false);
    QlBookNote *addIdeaBox();
    void addIdea();
    void splitIdea();
    static QString draftThumbKey(const QString &noteid, const QSizeF &size);
    QImage queryDraftImageOfNoteId(const QString &noteid, const QSizeF &size, QObject *object);
    QImage queryDraftImage(const QString &noteid, const QSizeF &size, std::function<void()> repaint);
    void saveMindMapThumbnail(const Notification &n);
    bool isWaitingForThumb(const QString &key) const { return m_draftThumbWait.contains(key); }
    int thumbRendersQueued() const { return m_thumbRendersQueued; }
    // Where renders run; the default is the document pane's search queue.
    using ThumbRunner = std::function<bool(std::function<void()> job)>;
    void setThumbRunner(ThumbRunner runner) { m_thumbRunner = std::move(runner); }

    // ----- Document tips -----
    void showBookTips(const Notification &n);
    void dismissBookTips() { dismissBookTipsFrom(nullptr); }
    void dismissBookTipsFrom(QWidget *sender) override;
    BubbleTooltipView *bookToolTip() const { return m_bookToolTip; }
    // Whoever shows a bubble hides the one in the slot and stores theirs.
    void setBookToolTip(BubbleTooltipView *tip);
    QDateTime bookToolTipDismissDate() const { return m_bookToolTipDismissDate; }
    QlBookNote *tooltipNote() const;
    QString pageNoStringForNote(QlBookNote *note) const;

    // ----- Insert position of new excerpts -----
    // 0 under the document's table-of-contents entry, 1 under the document's node, 2 after
    // the selected note; read from the two settings every time.
    static int insertPositionIndex();
    void changeInsertPosition(QWidget *sender);
    void changeInsertPositionMode(const QVariant &param);
    void updateInsertButton();
    void hideInsert();
    void autoTOC();
    void insertAfterFocus();
    void insertIntoRepetition();
    static constexpr int kInsertFadeMs = 15000;
    static constexpr int kInsertFadeRetryMs = 1000;

    // ----- Search bar and input suggestions -----
    // The board's search bar; the pane answers its signals.
    QLineEdit *searchBar() const { return m_searchBar; }
    void setSearchBar(QLineEdit *bar);
    bool searchBarEditing() const { return m_searchBarEditing; }
    void searchBarTextDidChange(const QString &text);
    void searchBarTextDidBeginEditing();
    void searchBarTextDidEndEditing();
    void searchBarSearchButtonClicked();
    void searchBarCancelButtonClicked();
    void searchBarBookmarkButtonClicked();
    // The suggestions shown for the bar's text (the pane's popover), refreshed by typing.
    void checkSuggestion();
    QStringList suggestionList() const { return m_suggestions; }
    void inputSuggestion(const Notification &n);
    // The hashtag chosen from the list (by the pointer, or by the arrows and Return) becomes
    // the search.
    void chooseSuggestion(const QString &text);
    // Down and Up move through the open list, Return takes the row they came to.
    bool suggestionKey(int key);
    static constexpr int kFilterDelayMs = 500;

    // ----- Structure and multi-selection commands -----
    // The search outline while it is on screen and editable, else the pane's own outline.
    DigestTableView *targetOutline() const;
    mindmap::MindMapScrollView *targetMap() const { return noteMindMapFromSelection(); }
    QList<QlBookNote *> targetSelectedNotes() const;
    void regroup();
    void multimerge();
    void summary();
    void newGroupKey();
    void newGroupFree();
    void empty();
    void multiIndent();
    void multiOutdent();
    void multitext() { changeNotes(1); }
    void multiimage() { changeNotes(0); }
    void multiclearformat() { changeNotes(2); }
    // Recognises the text of the selected notes' pictures and handwriting, with the progress
    // display over the pane while it runs; says so when recognition is not available.
    void multiocr();
    // Shows (a new) or hides (animated) the text-recognition progress display.
    void showHUD(bool on);
    PageProgressHUD *hud() const { return m_hud; }
    void multidel();
    void hideNotes();
    void multicolor(QWidget *sender);
    void multicolortype(int index);
    void copytomap(QWidget *sender);
    void copytodeck(QWidget *sender);
    void multiquestion(QWidget *sender);
    // 0 the title, 1 the emphasis, 2 every part of the source becomes the question.
    void multiquestionFrom(int form, const QList<QlBookNote *> &cards);
    void multitag(QWidget *sender);
    void viewHidden();
    int selCount() const;
    void delayUpdateIndentStatus();

    // ----- Cut, copy and note links -----
    enum CopyMode { CopyNotes = 0, CutNotes = 1, ReferenceNotes = 2 };
    void cutnote() { cutOrCopyNote(CutNotes); }
    void multicopy();
    void multiref();
    void cutOrCopyNote(int mode);
    void copylink(QObject *sender = nullptr);

    // ----- Drag-and-drop modes -----
    void dragdrop();
    // `began` false: a later state of the long press, which does nothing.
    void refreshDragMenu(bool began = true);
    void setDragMode(int mode);
    void dragoff();
    void dragAndDropModeCommand(const QVariant &value);
    void showDragSetting();
    void updateFromDragDropModeChanged();
    static constexpr int kDragTipDelayMs = 1500;
    static constexpr int kDragTipShownMs = 8000;

    // ----- Keyboard commands -----
    DigestTableView *outlineView() const;
    void selall();
    void selallToggle(bool toggle, bool allOrEmpty);
    void snippet();
    void snippetMindMap();
    void updateButtonStatus();
    bool snippetMode() const { return m_snippetMode; }
    void switchTextFirst();
    // The notebook shows its excerpts' text before their pictures.
    bool textFirstMode() const;
    void arrage();
    // The map holds at least two selected free nodes that may be moved.
    bool canArrangeSelection() const;

    // ----- Sort and more menus, view toggles -----
    void sortMenu(QWidget *sender);
    QVariantList moreMenuForNotebook();
    void expandAll() { runMenuCommand(QStringLiteral("ViewExpandAll")); }
    void collapseAll() { runMenuCommand(QStringLiteral("ViewCollapseAll")); }
    void arrangeMindmap() { runMenuCommand(QStringLiteral("EditArrangeNotes")); }
    void sortRootByPage() { sortRoot(QStringLiteral("SortOutlinePage")); }
    void sortRootByDate() { sortRoot(QStringLiteral("SortOutlineDate")); }
    void zoomToFit();
    void toggleVerticalMindmap();
    void toggleLinkComment();
    void toggleHideHighlights();
    void toggleHideScribble();
    void hideHighlights(bool hide, bool refresh);
    void emphasisCloze();
    void refreshMindMap(mindmap::MindMapScrollView *map);
    void manageBooks(QObject *sender);
    void clearFocus();
    // The question before an irreversible root sort: true to sort. The default is a dialog
    // whose Escape and close do not sort.
    using SortQuestion = std::function<bool()>;
    void setSortQuestion(SortQuestion ask) { m_sortQuestion = std::move(ask); }
    // The dialog the default question shows (the caller owns it).
    QMessageBox *sortWarningBox(QAbstractButton **yes) const;

    // ----- Flashcards, study and speech -----
    // Shows the card filter panel at the sender; false (and a notice) when there is none.
    bool flashcards(QWidget *sender);
    // The same popover at a rectangle of the window (a menu's title, when no button is there).
    bool flashcardsAt(const QRect &anchorInWindow);
    void study() { studyFlashCards(1, false); }
    void review() { studyFlashCards(0, false); }
    void repetition() { studyFlashCards(1, true); }
    void studyFlashCards(int study, bool onlyDue);
    void delayStartstudy(const QString &text);
    void speech(const QVariant &sender = {});
    // Where reading aloud starts: the sender when it is a note; else the first note of the card
    // open in the side-notes column; else, in study mode 2, this pane's visible focus note;
    // else the document reader's.
    QlBookNote *speechStartNote(const QVariant &sender) const;
    QString loadFlashcardsProgress() const;
    static void saveFlashcardsProgress(const QString &noteid, const QString &topicid);

    // ----- Exports -----
    void exportToPdf();
    void delayExportToPdf();
    // The file last written by a PDF export (in the pane's private folder), empty before.
    QString lastPdfPath() const { return m_lastPdfPath; }
    static QString pdfFileName(const QString &title, bool map, bool folded);
    void actionNotebook(QWidget *sender);
    void ankistream(const QVariantMap &options);
    void devonthink(const QVariantMap &options);
    // Shows the written PDF; the default is the pane's modal preview. Tests replace it.
    using PdfPresenter = std::function<void(const QString &path)>;
    void setPdfPresenter(PdfPresenter show) { m_pdfPresenter = std::move(show); }
    void pdfPreviewDidClose();

    // ----- Imports -----
    void newGroup(QObject *sender);
    void importFromMindmap();
    void importFromEvernote();
    void importNotesFromEvernote(const Notification &n);
    void evernoteImportFinished(const Notification &n);
    QStringList importNoteList() const { return m_importNoteList; }
    // The note of the pane's notebook imported under that identifier (a prefix below 36
    // characters, ignoring case), or nullptr.
    QlBookNote *getNoteByEvernoteId(const QString &evernoteid) const;
    void createNoteFromTOC();
    void createNoteFromPDF(const Notification *n = nullptr);
    void delayCreateNoteFromPDF();
    // Picks the map file to import (empty: cancelled); the default is a file dialog.
    using FilePicker = std::function<QString()>;
    void setMindMapPicker(FilePicker pick) { m_mindMapPicker = std::move(pick); }

    // ----- OutlineHost: what the pane's outline reads -----
    int studyMode() const override;
    QString topicFocusNoteId() const override;
    QString currentBookMd5() const override;
    QVariantList tocAll() const override;
    bool isEpubDocument() const override;
    QString notebookPaneTopic() const override { return m_currTopic; }
    bool lockFocusNote() const override;
    void clearPaneFocus() override { clearFocus(); }
    void cancelPaneRestorePos() override { cancelRestorePos(); }
    bool clearTopicFocusNote() override;
    bool setTopicFocusNoteId(const QString &noteid) override;
    int displayMode() const override;
    int browserMode() const override;
    bool documentVideoPlaying() const override { return board()->documentVideoPlaying(); }
    bool handOverVideo(const QString &noteid) override { return board()->handOverVideo(noteid); }
    void refreshMap(int flags) override;
    void dismissPopover() override;
    // What the outline's taps ask of the board.
    bool rightMapMode() const override;
    bool hasDraftMindMap() const override;
    QString draftMapCurrentNoteId() const override;
    bool floatingMapOnScreen() const override { return board()->floatingMapShown(); }
    bool isDocumentSearchList(const QObject *list) const override;
    bool documentSearchListShown() const override;
    void resizeSplit() override { board()->resizeSplitTowardMap(); }
    // A note made in the outline gets a free place in view on the map beside it.
    void placeNewNoteOnMap(QlBookNote *note) override { initMindmapPosition(note); }
    bool copyNotesToNotebook(QWidget *anchor, const QString &topicid,
                             const QList<QlBookNote *> &notes) override;
    bool copyNotesToDeck(QWidget *anchor, const QString &topicid, const QList<QlBookNote *> &notes,
                         const QList<QlBookNote *> &topNotes, bool alert) override;
    bool studyBoardHidden() const override;
    QWidget *studyBoardView() const override;
    void setBoardContextIndex(int index) override;
    void goBoardRoot() override;
    bool studyCommandAvailable(const QString &handler) const override
    {
        return board()->studyCommandAvailable(handler);
    }
    bool beginPaneMultiSelection() override
    {
        if (!isEditing())
            edit();
        return true;
    }
    // The board's state that the outline's row menus, keys and deck header read.
    bool pastable() const override;
    bool enableWiki() const override { return board()->enableWiki(); }
    bool boardNotEditable() const override { return board()->notEditable(); }
    bool cardHasNoteLine() const override { return board()->cardHasNoteLine(); }
    bool sideNotesReviewMode() const override { return board()->sideNotesReviewMode() != 0; }
    bool openFlashcardSettings(QWidget *anchor) override { return flashcards(anchor); }
    int windowCount() const override;
    // The window's document reader decides (review, presentation, a read-only notebook).
    bool isNoteEditable(QlBookNote *note) const override;
    // The outline's search header offers "Focus Only" or "All notes" while there are child maps.
    bool hasChildMindMaps() const override { return !m_childMindMaps.isEmpty(); }
    // A shared notebook's rows name their author by the member's short name.
    QString userShortName(const QString &authorId) const override
    {
        return board()->memberShortName(authorId);
    }
    // The side-notes column's note editor, which follows the row tapped.
    QString popupEditorNoteId() const override { return board()->sideNotesEditorNoteId(); }
    bool editorBusy() const override { return board()->sideNotesEditorBusy(); }
    bool sideNotesEditViewOpen() const override { return !popupEditorNoteId().isEmpty(); }
    bool sideNotesEditorOpen() const override { return sideNotesEditViewOpen(); }
    void scrollEditorToNote(const QString &noteid) override { board()->scrollSideNotesEditorTo(noteid); }
    // The notes search pane's outline asks the pane too: its edit and mask switches are that
    // pane's.
    bool isQuickSearchOutline(const QObject *list) const override { return isDocumentSearchList(list); }
    bool quickSearchEdit() override { return board()->notesSearchEdit(); }
    bool toggleQuickSearchMaskMode() override { return board()->toggleNotesSearchMaskMode(); }

    // ----- Whom the pane asks -----
    QlWindow *window() const;
    QlStudyBoard *studyBoard() const;
    NotebookPaneBoard *board() const;
    // The notebook-pane side of a study board (the stand-in for none).
    NotebookPaneBoard *paneBoardOf(QlStudyBoard *board) const;
    QlDocumentPane *documentPane() const;
    std::shared_ptr<QlModelTool> modelTool() const;
    // Resolves a note given as a note, an object id or a note id.
    QlBookNote *noteFromValue(const QVariant &value) const;
    // Notes given as a list of any of those forms (a "notes" entry); unknown ones are left out.
    QList<QlBookNote *> notesFromValue(const QVariant &value) const;
    // The study board's view width (the narrow rule), 0 without a board.
    double boardWidth() const;

protected:
    // Appearing, leaving the screen and resizes of the pane's view; the organize bar showing,
    // hiding or moving.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The search bar's focus and keys; true when the event was taken.
    bool searchBarEvent(QEvent *event);

private:
    void loadView();
    void viewDidLoad();
    void observe();
    bool own(const Notification &n) const;
    void post(const QString &name, const QVariantMap &info = {});
    static void usageEvent(const QString &name, const QVariantMap &properties);
    void buildOutline();
    void buildMap();
    void dropOutline();
    void dropMap();
    void scheduleFirstLoad(QWidget *view);
    // Once the loads have rested, the store's cached file pages and the heap's free pages go
    // back to the system: a large notebook's read leaves megabytes of both that nothing reads.
    void scheduleRestRelease();
    void scheduleOutlineReload();
    void scheduleMapReload();
    void reloadOutlineNow(QlBookNote *select);
    void reloadMapNow();
    int storedMode() const;
    QWidget *makeView(QWidget *parent, const QString &name, const QRectF &frame);
    Button *makeButton(QWidget *parent, const QString &name, const QRectF &frame,
                       const QString &accessible);

    void changeNotes(int what);
    void runMenuCommand(const QString &command);
    void sortRoot(const QString &command);
    void presentMenu(QlUIPopoverController *popover, QWidget *anchor, QWidget *in);
    void showHud(const QString &message, const QVariantMap &extra);
    void alert(const QString &title, const QString &message);
    QRectF selectionRectInBoard(bool outline, mindmap::MindMapScrollView *map) const;
    QObject *readerController() const;
    // The window's document reader (null in a window without one).
    BookViewController *documentReader() const;
    // The note to bring into view in each note view the last switch left on screen.
    void keepStartNote(QlBookNote *note);

    QPointer<QLineEdit> m_searchBar;
    TapGestureRecognizer *m_tapG = nullptr;
    // The board's organize bar, watched so the outline moves below it as it shows or moves.
    QPointer<QWidget> m_watchedBar;
    QPointer<PageProgressHUD> m_hud;
    bool m_searchBarEditing = false;
    bool m_pickingSuggestion = false;
    QStringList m_suggestions;
    int m_markedSuggestion = -1; // the list's row the arrows have come to
    bool m_snippetMode = false;
    SortQuestion m_sortQuestion;
    PdfPresenter m_pdfPresenter;
    FilePicker m_mindMapPicker;
    QString m_lastPdfPath;
    std::shared_ptr<QTemporaryDir> m_exportDir;
    QStringList m_importNoteList;
    bool m_noteServiceChooserOpen = false;
    QString m_currTopic;
    QString m_currBook;
    QString m_lastFocusNoteId;
    QString m_lastUpdateTopic;
    QString m_searchText;
    QDateTime m_draftUpdateTimeStamp;
    QStringList m_topicList;
    QlBookNote *m_editingFootNote = nullptr;
    NotebookPaneEditButtons m_edit;
    bool m_hasHiddenNotes = false;
    bool m_visibleMap = false;
    // Pictures and colours to apply when the pane next shows (updateUIStatus out of sight).
    bool m_uiStatusPending = false;
    bool m_syncLoadImages = false;
    bool m_mixMode = false;
    bool m_inSelectionChange = false;
    QDateTime m_lastUpdateFocusDate;
    QVariantList m_siblingRows;
    QPointer<QlUIPopoverController> m_popover;
    Button *m_focusExportButton = nullptr;
    Button *m_focusAncestor[10] = {};
    QVariantMap m_scrollPos;
    // The map's position bookkeeping: when it was last written (or made; 0: moved since), what
    // was written, and when the pane last brought it to notes.
    qint64 m_mapCheckTime = 0;
    QVariantMap m_lastMapRecord;
    // The same for the outline: the first row of the last write, or of the view's making or
    // its last restore, whichever came last.
    qint64 m_outlineCheckTime = 0;
    QVariantMap m_lastOutlineRecord;
    QDateTime m_mapFocusDate;
    StripTabBar *m_mapsTabBar = nullptr;
    QList<QVariantMap> m_childMindMaps;
    DeleteQuestion m_deleteQuestion;
    RenameQuestion m_renameQuestion;
    struct ThumbEntry
    {
        QImage image;
        QDateTime date;
    };
    QCache<QString, ThumbEntry> m_draftThumbCache{256};
    QHash<QString, QString> m_draftThumbWait; // key -> request id
    QHash<QString, std::function<void()>> m_thumbRepaint; // request id -> redraw of the asker
    int m_thumbRequests = 0;
    int m_thumbRendersQueued = 0;
    ThumbRunner m_thumbRunner;
    QPointer<BubbleTooltipView> m_bookToolTip;
    int m_bookToolTipEscape = 0; // the slot's place among the layers Escape closes
    QDateTime m_bookToolTipDismissDate;
    QString m_tooltipNoteId;
    mutable QMutex m_scrollPosLock;
    bool m_inUpdateViewStatus = false;
    int m_seg = 1;
    int m_segHybrid = 1;

    QPointer<DigestTableView> m_table;
    // The board last found and its notebook-pane side: the cross cast is done once per board.
    mutable QPointer<QObject> m_castBoard;
    mutable NotebookPaneBoard *m_castPaneBoard = nullptr;
    QPointer<mindmap::MindMapScrollView> m_map;
    QPointer<QWidget> m_cacheView;
    QString m_startNoteTable; // note ids
    QString m_startNoteMap;
    int m_outlinesBuilt = 0;
    int m_clearCacheCount = 0;
    int m_mapsBuilt = 0;

    // The pending reloads of a burst: whether the outline reload selects a note (the last of
    // the burst), and the notes the map will scroll to.
    bool m_outlineReloadPending = false;
    bool m_mapReloadPending = false;
    QString m_outlineSelectNote; // empty: no selection
    QStringList m_updateMindMapNotes;
    int m_outlineReloads = 0;
    int m_filterApplications = 0;
    int m_mapReloads = 0;
    int m_mapScrolls = 0;
    QString m_lastOutlineSelection;

    QWidget *m_searchBarBackView = nullptr;
    QWidget *m_containerView = nullptr;
    QWidget *m_outlineContainer = nullptr;
    QWidget *m_mindmapContainer = nullptr;
    QWidget *m_focusContainer = nullptr;
    QWidget *m_focusContainerBorder = nullptr;
    Button *m_focusButton = nullptr;
    QWidget *m_shiftBack = nullptr;
    QWidget *m_selallBack = nullptr;
    QWidget *m_snippetBack = nullptr;
    QWidget *m_dragBack = nullptr;
    QWidget *m_arrangeBack = nullptr;
    Button *m_emptyBtn = nullptr;
    Button *m_selallBtn = nullptr;
    Button *m_snippetBtn = nullptr;
    Button *m_dragBtn = nullptr;
    Button *m_arrangeBtn = nullptr;
    QWidget *m_floatHolder = nullptr;
    QLabel *m_floatBtnView = nullptr;
    QLabel *m_tooltipView = nullptr;
    QLabel *m_topicLabel = nullptr;
    Button *m_ideaButton = nullptr;
    // The map's backdrop behind the idea button: the nodes pass under it, not under the title.
    QWidget *m_ideaBand = nullptr;
    QWidget *m_ideaBandLine = nullptr;
    Button *m_insertBtn = nullptr;
    QWidget *m_statusView = nullptr;
};
