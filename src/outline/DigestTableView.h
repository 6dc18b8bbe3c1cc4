// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The outline list: the notes of a notebook, of one document of a notebook, of a card deck or
// of many notebooks, as an outline tree or as grouped lists. It fetches notes by the list's
// scope and filter text, builds row records and sections, orders them as a walk of the tree,
// and shows them in the virtual table view, which makes widgets only for rows in view. A row's
// full height is measured once it comes near the view (cached per note); until then it stands
// at an estimate, so the first screen of a long notebook does not wait for the rest.

#include "NoteTitleEditView.h"
#include "OutlineHost.h"
#include "RowMetrics.h"

#include <app/HostDragDrop.h>
#include <app/QlUIKeyProcess.h>
#include <db/NoteFilter.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/media/ClipVideoPlayer.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/ObjectId.h>
#include <platform/ui/GestureRouter.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/QlUIPopoverController.h>

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class AsyncTaskManager;
class PopupActionMenuItem;
using PopupActionMenuItemPtr = std::shared_ptr<PopupActionMenuItem>;
// A load's rows as its query read them; made and read only by the load.
struct OutlineFetchedRows;

class DigestTableViewCell;
class NoteTitleEditView;
class QlBookNote;
class QlModelTool;
class QlTopic;

// One shown note. Parent and first-note links are plain pointers into the same load's rows,
// which the list owns; a new load drops them all at once, so records never keep each other.
struct OutlineRow
{
    // Pointers, texts and reals, then the counts, then the flags: in the order they were
    // written, each small field took a word of its own, some 32 bytes on every row.
    QlBookNote *note = nullptr;
    QlBookNote *noteOnBook = nullptr;
    OutlineRow *parentNote = nullptr;
    OutlineRow *minInfo = nullptr;
    QString noteid;
    std::shared_ptr<const RowMetrics> measures;
    double percent = 0;
    qreal maxHeight = 0;
    qreal minHeight = 0;
    qreal currHeight = 0;
    int tocLevel = -1;
    int topicIndex = -1;
    int parentIndex = -1;
    int level = 0;
    // What maxHeight adds up, with the measures it was taken at (none for a row measured
    // otherwise).
    RowPartHeights parts;
    bool toc = false;
    bool hasChildren = false;
    bool dirty = false; // the note's child list is to be written back from the rows
    // maxHeight is an estimate: the row has not come near the view since the load (its parts
    // and measures are then unset). minHeight is always measured.
    bool estimated = false;
};

struct OutlineSection
{
    int offset = 0;
    int count = 0;
    QString topicid;      // notebook id, or document identity when grouped by document
    QString modifiedDate; // due day of review lists ("yyyy MMM d")
};

class DigestTableView : public VirtualTableView,
                        private VirtualTableSource,
                        public QlUIKeyProcess,
                        public QlDropTarget,
                        private QlUIPopoverControllerDelegate
{
    Q_OBJECT
public:
    explicit DigestTableView(QWidget *parent = nullptr);
    ~DigestTableView() override;
    using VirtualTableView::numberOfRows;
    using VirtualTableView::numberOfSections;

    // The panes around the list (borrowed; the stand-in answers "not available").
    void setHost(OutlineHost *host) { m_host = host ? host : OutlineHost::unavailable(); }
    OutlineHost *host() const { return m_host; }
    // The model tool of the list's window; the process-wide one when unset.
    void setModelTool(std::shared_ptr<QlModelTool> tool) { m_tool = std::move(tool); }
    std::shared_ptr<QlModelTool> modelTool() const;
    // The worker of many-notebook fetches; the application's fast task manager when unset.
    static void setFastTaskManager(AsyncTaskManager *manager);

    // ----- Scope and display settings (set by the host before a load) -----
    QString currTopic;
    QString currBook;
    QString focusSearchText;
    int searchContextIndex = 0; // without a notebook: 0 documents, 1 notebooks, 2 decks, 3 trash
    int sortType = 0;           // 0 outline tree, 1 grouped list, 2 review list by due day
    QString deckTopic;
    bool showHidden = false;
    bool disableEdit = false;
    bool disableFocusMode = false;
    bool disableFetchLimit = false;
    bool disableAsyncLoad = false;
    int fetchLimit = 0;
    int resultFetchLimit = 0;
    bool searchAcrossFocus = false;
    bool syncTitle = false;
    bool textFirst = false;
    bool displayTocNotes = false;
    bool flashCardsOutline = false;
    bool popoverMode = false;
    bool maskMode = false;
    // How rows show emphasis and masks: emphasis as cloze, masked emphasis in texts, mask
    // rectangles over emphasis, and the shading of masks (deck lists).
    bool emphasisAsCloze = false;
    bool maskEmphasis = false;
    bool maskEmphasisRect = false;
    bool maskHighlighting = false;
    bool maskHighlightingCard = false;
    bool lockRelayout = false;
    // Unlocked, the rows catch up with a width taken while locked (a handle drag of the board).
    void setLockRelayout(bool on);
    bool requireScrollToFocusAfterReload = false;
    // A notebook's outline of at least this many notes shows the rows of its first screen
    // before the rest are read, which follow once that screen is painted.
    int firstScreenFrom = 2000;

    // ----- Modes -----
    bool focusBookMode() const; // document mode
    bool deckMode() const;
    QStringList tocNoteIds() const;
    int deckSortMode() const { return m_deckSortMode; }

    // ----- Loading -----
    void initTemplate();
    void loadBookNotes(QlBookNote *select = nullptr);
    void loadBookNotesClear(QlBookNote *select, bool clear);
    // The full load; a previous request and result page the many-notebooks list on.
    void loadBookNotesClearLastFetchRequestLastFetchResult(
        QlBookNote *select, bool clear, const std::optional<store::FetchRequest> &lastRequest,
        const QList<QlBookNote *> &lastResult);
    // Appends the next page of a many-notebooks list ("Load More").
    void loadMore();
    bool canLoadMore() const { return m_cachedFetchRequest.has_value(); }
    // Requests started and completions applied; a completion older than the newest request
    // only closes its wait display.
    int loadRequestNumber() const { return m_requestNumber; }
    // The rows shown are the first screen's alone; the rest are read and ordered on the fast
    // worker, made into rows here a few milliseconds at a time between events, and shown
    // together once all are made (at the next pass of the event loop without a worker), or at
    // once by finishLoading.
    bool showsFirstScreenOnly() const { return m_firstScreenOnly; }
    // Reads the rows still to come after a first screen now; answers whether any were.
    bool finishLoading();
    // Rows of the rest made so far (0 until the worker's order is in, or without a rest).
    qsizetype restRowsMade() const;
    // Rows the rest makes a pass of the event loop; 0: as many as a few milliseconds allow.
    int restRowsPerPass = 0;

    // ----- Load results -----
    const QList<OutlineRow *> &infoLst() const { return m_infoLst; }
    const QList<OutlineRow *> &infoLstBack() const { return m_infoLstBack; }
    const QList<OutlineSection> &sectionLst() const { return m_sectionLst; }
    OutlineRow *rowOfNoteId(const QString &noteid) const { return m_noteMap.value(noteid); }
    QStringList searchWords() const { return m_filter.searchWords; }
    QlBookNote *innerFocusNote() const { return m_innerFocusNote; }
    QString innerFocusSearchText() const { return m_innerFocusSearchText; }
    QlBookNote *noteFromIndexPath(TableIndex index) const;
    OutlineRow *rowFromIndexPath(TableIndex index) const;
    TableIndex indexPathOfRow(const OutlineRow *row) const;
    int findSection(int rowIndex) const;

    // ----- Folding -----
    static bool isVisible(const OutlineRow *row);
    static void forceVisible(OutlineRow *row);
    // Folds or unfolds the note (stored in the note): its sub-tree rows leave or join the
    // table, and nothing else moves.
    void expandOrCollapseNote(QlBookNote *note);
    void toggleFoldOfNote(QlBookNote *note) { expandOrCollapseNote(note); }
    // Unfolds (YES) or folds every note with children below the selected top notes, or in
    // the whole list; the rows follow with the refresh.
    void multiExpandOrCollapse(bool unfold);
    void expandOrCollapseAll(bool unfold);
    // The selected notes without a selected ancestor row, in row order.
    QList<QlBookNote *> topNotes() const;
    double foldScale() const { return m_foldScale; }
    // A pinch step: every height follows at once (arithmetic, no new widgets).
    void setFoldScale(double scale);
    // A pinch over the row at a viewport point: begin, the gesture's scale so far, end. The
    // pinched row stays where it is on screen; pinching past the folded end shrinks the
    // pinched row further until the fingers lift.
    void beginPinch(QPoint viewportPoint);
    void updateForPinchScale(double scale);
    // The end of a pinch: the scale rests at 0.5 or 1.5 and is remembered for the notebook.
    void endPinch();

    // ----- Selection and focus -----
    // The selected row; a stored position that no longer names a row reads as none.
    TableIndex selIndexPath() const
    {
        return rowFromIndexPath(m_selIndexPath) ? m_selIndexPath : TableIndex{-1, -1};
    }
    // Forgets which row is focused, once a host has shown it; the ticked rows stay ticked.
    void forgetSelIndexPath() { m_selIndexPath = {-1, -1}; }
    int selectType() const { return m_selectType; }
    QSet<QString> selNotes() const { return m_selNotes; }
    int indexOfNote(QlBookNote *note) const; // -1 when not shown
    QlBookNote *prevNote(QlBookNote *note) const;
    QlBookNote *nextNote(QlBookNote *note) const;
    int getCellSelHeight(QWidget *) const { return 0; }
    // The row the widget shows, or {-1, -1}.
    TableIndex indexPathForCell(const QWidget *cell) const;
    void updateSelStatus();

    // ----- Card decks -----
    bool deckHeader() const;
    // The deck order menu (the application's menu in a popover) at the button pressed; the
    // row chosen stores its order.
    QlUIPopoverController *sortDeck(QWidget *anchor);
    QlUIPopoverController *popover() const { return m_popover; }
    void dismissPopover();
    // Stores the order with the notebook (0 creation, 1 due, 2 document, 3 text; random draws
    // a new seed of 256 or more) and reloads.
    void setDeckSortMode(int mode);
    void sortByRandom();
    void toggleSelAll();
    void setSelIndexPathReloadShift(TableIndex index, bool reload, bool shift);
    QlBookNote *getFocusNote() const;
    // Shows the note: unfolds its ancestors, selects and centres its row. NO when the note is
    // not in the list.
    bool focusNote(QlBookNote *note);
    void updateFocusNote();
    // A request to show a note ("FocusNoteInDigestView": "note" as an object id or "noteid",
    // optional "view", "quitFocusIfNeeded", "alert"); second marks the search after unfolding.
    void focusNoteInDigestView(const QVariantMap &request, bool second = false);
    bool lockFocusDigest = false;
    bool disableFocusScroll = false;
    // While a note is read aloud, a scroll of the user's keeps the notes read next from
    // pulling the list back for 15 s: they are selected where they stand.
    void tempDisableFocusScroll();
    void cancelDisableFocusScroll();
    // The user starts scrolling the list (the wheel, the scroll bar), pinching its rows or
    // moving one: the popup menu on screen and the notebook pane's document tips close.
    void scrollWillBegin();
    void pinchWillBegin();
    // Closes the popup menu on screen when it points into the list; a view that scrolls the
    // list, or moves it, asks this of it.
    void checkPopupMenuClear();
    // Asked before leaving the notebook's focus in organise mode; a dialog unless replaced.
    std::function<bool()> confirmLeaveFocus;
    QString focusTitle() const { return m_focusTitle; }

    // ----- Write-back and refresh -----
    void delayRefreshDB(int ms = 500);
    void delayRefreshMap(int ms = 200);
    // Writes the child lists of dirty rows (and, with topicLinksDirty, the root list) back to
    // the notes. Nothing is written while a filter is in effect or a draft note is involved:
    // the list reloads instead, since the rows then are not the whole tree.
    void updateDirty();
    // After a load: the root list gains the top-level rows nobody links to.
    void checkTopicDirty();
    void delayRefreshOthers();
    bool topicLinksDirty = false;
    bool dbDirty = false;

    // ----- Presentation -----
    bool focusHeader() const;
    bool searchHeader() const;
    void updateFooter();
    // The "New Line" footer's command: an empty note after the last row, its title editor open.
    void newLine();
    void searchInTitle();
    void searchAcrossFocusChanged(bool across);
    bool hasMore() const { return canLoadMore(); }
    void delayRefreshAll();
    // The number of ancestors of the note's row; 0 in grouped lists, -1 without a row.
    int getNoteLevel(const QString &noteid) const;

    // ----- Cloze mask menu of rows -----
    // Set by a row's mask menu: {"noteid", "maskRects": the list to store} and {"noteid",
    // "maskRects": the full list, "maskRectIndex": the chosen mask}.
    QVariantMap deleteMaskDic;
    QVariantMap groupMaskDic;
    // Stores deleteMaskDic's list (one undo group) and reloads.
    void deleteMask();
    // Puts the chosen mask into a group (the name trimmed; empty: no group), sorts and stores.
    void groupMaskShortcut(const QString &name);
    // Asks for the group name, then as groupMaskShortcut.
    void groupMask();
    // Mask mode on or off: the footer follows and "UpdateMaskModeChg" tells the study board;
    // setting the current value does nothing.
    void setMaskMode(bool on);
    // Rows on screen whose notes' annotations changed are drawn again.
    void refreshNoteAnnotation(const QSet<QString> &noteids);
    // After a mask change on the notes: every row on screen that shows one of them, as its own
    // note or through a comment that links to it, is measured and drawn again at once, so the
    // rows linked to a masked note do not wait for the notebook's delayed refresh.
    void reloadRowsShowingNotes(const QSet<QString> &noteids);
    // A mask drawn by dragging over a row's picture, in viewport points.
    void maskPan(GestureRecognizer::State state, QPointF viewportPoint);

    // ----- Editing of levels and groups -----
    // Edits are refused silently while read-only, masking, in document mode or in a deck;
    // during a search they are refused with a message ("ReadOnlyOnSearch"), since child lists
    // rebuilt from the shown rows would lose every child that is not shown. A note the reader
    // does not let edit, or a summary note, gets the read-only warning 0.2 s later.
    bool refusesEdits() const;
    bool rowsFiltered() const;
    // A new empty note above the shown row r (append: after it, or as the first child of a
    // note whose children show; r = number of rows: at the end). With indent, the row goes
    // under the new note; with edit, its title editor opens 0.1 s later. The new row, selected;
    // {-1, -1} when refused.
    TableIndex createGroupFor(int r, bool indent = true, bool edit = true, bool append = false);
    // Indent: the row becomes the last child of its previous sibling; a row without one gets
    // a new group note above it instead (YES only then).
    bool increaseLevel(const QString &noteid);
    // Outdent: the row follows its parent; the siblings that followed it become its children.
    void decreaseLevel(const QString &noteid);
    // The same as one undo step ("outlineLevel"), an open branch moving folded.
    void increaseLineLevel(const QString &noteid);
    void decreaseLineLevel(const QString &noteid);
    // Every selected row with its sub-tree; nothing changes (NO) unless all can move.
    bool increaseMultiLineLevel();
    bool decreaseMultiLineLevel();
    // The row's index in infoLstBack (by note id), or -1.
    int indexInBackArray(const OutlineRow *row) const;
    // Deletes the note: a folded, summary or draft note with its sub-tree (asking first when
    // folded with descendants), otherwise alone, its children taking its place.
    void deleteLine(const QString &noteid);
    // Asked before a folded branch is deleted (message with the note count); a dialog unless
    // replaced.
    std::function<bool(const QString &message)> confirmDelete;
    void showReadOnlyWarning();
    // The note just made for editing; an empty title removes it when its edit ends.
    QString tempEditNote() const { return m_tempEditNote; }
    void setTempEditNote(const QString &noteid) { m_tempEditNote = noteid; }
    bool lockSelChange = false;
    // Tells the map about the selection 0.4 s after the last change of a burst.
    void delaySelChange();

    // ----- Key commands -----
    // Tab indents and Shift+Tab outdents; the arrows move the cursor (Shift extends a range in
    // multi-selection); the other commands are names of the window's menu and shortcut table.
    bool canProcessKeyDown(const QString &input, int flags, bool *checked) override;
    void keyDown(const QString &input, int flags) override;
    // Range selection from the Shift anchor to the cursor (multi-selection, section 0).
    void syncMultiSelection();
    TableIndex shiftStartIndexPath() const { return m_shiftStartIndexPath; }
    bool lockNewSibling() const { return m_lockNewSibling; }
    // Puts the cursor or selected rows' notes on the clipboard (EditCopy, EditCopyLink,
    // EditReference, EditCut) with a message.
    void copyToPasteboard(const QString &command);
    // Pastes onto the target row's note ("DragToNote"); without one, onto a new note at the end.
    void paste();

    // ----- Pointer gestures -----
    enum class OutlineGesture { Tap, DoubleTap, MaskPan, DragOut, Swipe, Reorder, ReorderByMouse, Pinch };
    // What the rules of which gesture may begin read: where (list x and width, on a row, on a
    // button of a row or header, in the footer), the pointer's direction, and the list's modes.
    struct GestureContext
    {
        qreal x = 0;
        qreal width = 0;
        QPointF velocity;
        bool onRow = false;
        bool onRowControl = false;
        bool onHeaderButton = false;
        bool inFooter = false;
        bool multiSelection = false;
        bool maskMode = false;
        bool disableEdit = false;
        bool focusBookMode = false;
        bool deckMode = false;
        bool showHidden = false;
        bool swipeMode = true;
        int sortType = 0;
        bool notesEditable = true;
        int studyMode = 2;
        bool hasNotebook = true;
        bool draftMapOpen = false;
        bool boardShown = true;
    };
    // The arbitration: controls keep their clicks, swipes are horizontal (|vy| at most half
    // |vx|), mouse reorders vertical, neither within 10 points of the right edge, and none in
    // the modes that forbid restructuring.
    static bool gestureMayBegin(OutlineGesture gesture, const GestureContext &context);
    GestureContext gestureContext(QPointF viewportPoint, QPointF velocity) const;
    bool swipeMode = true;
    // A swipe: the row's content follows |tx|·tx/d (a diagonal moves it less); released more
    // than 20 points right it indents, left it outdents.
    static double swipeContentOffset(QPointF translation);
    static int swipeStep(double contentOffset);
    void beginSwipe(TableIndex at);
    void moveSwipe(QPointF translation);
    void endSwipe();
    void cancelSwipe();
    // Moving a row: the record goes to the new place taking the deeper of its new neighbours'
    // levels, its sub-tree with it; the child lists change at the write-back.
    void needsCreatePlaceholderForRowAtIndexPath(TableIndex index);
    void needsReplacePlaceholderForRowAtIndexPath(TableIndex index);
    void needsMoveRowAtIndexPathToIndexPath(TableIndex from, TableIndex to);
    OutlineRow *grabbedObject() const { return m_grabbedObject; }
    TableIndex addingIndexPath() const { return m_addingIndexPath; }
    // Automatic scrolling while moving: points per tick for the dragged row's centre j in a
    // visible height (bands of a sixth, up to 15), and the offset a tick leads to.
    static qreal autoScrollRate(qreal j, qreal visibleHeight);
    static qreal autoScrolledOffset(qreal offset, qreal rate, qreal contentHeight, qreal bottomInset,
                                    qreal frameHeight);
    // The press-and-drag move, in viewport points.
    void beginReorder(QPointF viewportPoint);
    void moveReorder(QPointF viewportPoint);
    void endReorderMove();
    void updateAddingIndexPathForLocation(qreal viewportY);
    qreal scrollingRate() const { return m_scrollingRate; }
    QWidget *dragImage() const { return m_dragImage; }
    // A row dragged out of the list (organising, no notebook or the draft map open) goes to
    // the window's drag source as a reference to its note.
    void dragRowOut(QPointF viewportPoint);
    // Clicks, in viewport points.
    void handleTap(QPointF viewportPoint);
    void handleDoubleTap(QPointF viewportPoint);

    // ----- Focus bar and snippet switch -----
    // The focus note's ancestors from the top down to its parent (a merged note's group note
    // counts as its parent); a loop ends the chain at the first repeat.
    QList<QlBookNote *> ancestorChain(QlBookNote *note) const;
    // What the bar shows: "Focus: " (or "Idea Box: " for a child map) and the focus title, and
    // at most nine ancestors from the top.
    struct FocusBar
    {
        bool shown = false;
        QString title;
        QStringList ancestors;
        QStringList ancestorIds;
        // Pictures of parts that are pictures (null for text): the focus note's beside its
        // title, an ancestor's in place of its title.
        QImage titleImage;
        QList<QImage> ancestorImages;
    };
    FocusBar focusBar() const;
    // Moves the notebook's focus to the focus note's parent, or to a breadcrumb (0: the whole
    // notebook); the former focus note is shown and marked 0.2 s later.
    void focusParent();
    void focusAncestorClick(int tag);
    void focusClick(QWidget *sender);
    bool focusSearchMode() const;
    // Folds every row to its snippet or opens it (from a scale above 1 down, else up) in steps
    // of 3^(±1/3) every 0.05 s; the resting scale is remembered as a pinch's is.
    void switchSnippet();

    // ----- PDF pages -----
    // Pages of consecutive rows: a page ends with the row that takes its height past the limit
    // (included), so a page may be taller than the limit; offset is where it starts in the
    // list. An empty list gives one page of height 0.
    struct PdfPage
    {
        int first = 0;
        int end = 0;
        double height = 0;
        double offset = 0;
        // How much of the first row earlier pages already showed (a row taller than a fixed
        // page goes on over the following pages).
        double skip = 0;
    };
    static QList<PdfPage> pdfPages(const QList<float> &heights, float limit);
    // Pages all pageHeight tall: a row that would cross the bottom starts the next page; a row
    // taller than a page is cut into page-high slices. An empty list gives one blank page.
    static QList<PdfPage> pdfFixedPages(const QList<float> &heights, double pageHeight);
    enum class PdfPageHeight
    {
        FitRows, // each page as tall as its rows (pdfPages)
        Fixed,   // every page pageSize tall (pdfFixedPages)
    };
    // Writes the outline as it shows into a PDF file of pages pageSize wide, with a link
    // "corvanelle3app://note/<id>" over every row's page badge. The number of pages, or -1.
    // The list's frame and scroll position are as before afterwards.
    int renderToPDFFile(const QString &path, QSizeF pageSize, PdfPageHeight heights = PdfPageHeight::FitRows);
    // Links with a badge put on the pages by the last export.
    int pdfLinkCount() const { return m_pdfLinkCount; }
    // Rows make their pictures at once (for drawing into pages), or when the host asks.
    bool syncImages() const { return m_syncImages || m_host->syncLoadImages(); }

    // ----- Video notes -----
    // A clip's positions are "DA3DAVIV|<video length s>|<fraction>"; times are length ×
    // fraction. Invalid (nothing) unless both parse and the end is after the start.
    struct ClipTimes
    {
        double start = 0;
        double end = 0;
        double duration = 0;
    };
    static std::optional<ClipTimes> parseClip(const QString &startpos, const QString &endpos);
    static std::optional<ClipTimes> clipOf(QlBookNote *note);
    static bool isVideoNote(QlBookNote *note);
    // The clips a row plays in turn: its own, then those of its merged video notes.
    QStringList videoPlayList(QlBookNote *rowNote) const;
    static QString nextClipOf(const QStringList &playList, const QString &noteid);
    // What a play request does: nothing (act false) in mask mode, multi-selection or snippet
    // rows; else the clip's note, its times (none: play audio instead), the row it plays over,
    // the next clip, and the audio after the last clip.
    struct VideoPlan
    {
        bool act = false;
        QString clipNote;
        std::optional<ClipTimes> clip;
        QString rowNote;
        QString next;
        QStringList audioLst;
    };
    VideoPlan planVideo(QlBookNote *note, QlBookNote *container = nullptr) const;
    // Plays the note's clip in a player over its row, or has the document side play it (the
    // host decides); a second request for the playing clip stops it; a note without a valid
    // clip plays its audio comments. False when nothing was done.
    bool playWithNote(QlBookNote *note, QlBookNote *container = nullptr);
    // The player over the list, or null.
    ClipVideoPlayer *playerView() const { return m_playerView.data(); }
    // Keeps the player over its row (hidden while the row is out of view); unless
    // positionOnly, its clip times are set again from the note.
    void refreshPlayer(bool positionOnly = false);
    // Pauses and removes the player.
    void stopPlayVideo();

    // ----- Drops -----
    // A note link of this application: our scheme, a known kind and a note id shaped as a
    // UUID (whether the note exists is the reader's to check); anything else is no link.
    struct DroppedLink
    {
        enum Kind { Move, Copy, Reference, Cut } kind = Move;
        QString noteid;
    };
    static std::optional<DroppedLink> parseNoteLink(const QVariant &value);
    // What the dragged items are: only moves of existing notes (true without items), copies or
    // references of existing notes among them, the existing notes asked to be copied, and a
    // sketch binding (refused).
    struct DropItems
    {
        bool onlyMoves = true;
        bool copyOrReference = false;
        bool drawingBind = false;
        QStringList copyIds;
    };
    DropItems readDropItems(const QList<QVariantMap> &items) const;
    // Where a point falls against a row: onto it (its frame less margin/2 at top and bottom),
    // in the band before or after it. The margin is 10 points for snippet rows, else 30.
    enum class DropPlace { Onto, Before, After, Beside };
    static DropPlace dropPlaceFor(QRectF rowRect, QPointF point, double margin);
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;
    TableIndex draggingIndexPath() const { return m_draggingIndexPath; }
    TableIndex insertIndexPath() const { return m_insertIndexPath; }
    QWidget *insertBar() const { return m_insertBar; }
    bool inDropToDeck() const { return m_inDropToDeck; }

    // ----- Commands on the selected notes -----
    // Selected positions in table order: the table's selected rows and the rows of selNotes.
    QList<TableIndex> sortedIndexPathsForSelectedRows() const;
    // The selected notes in row order (multi-selection, else the cursor row); the top notes
    // (without a selected ancestor row); the notes of selNotes and of the selected rows.
    QList<QlBookNote *> getNoteArrayInSelection() const;
    QList<QlBookNote *> getTopNoteArrayInSelection() const;
    QList<QlBookNote *> selectedNotes() const;
    bool isEmpty() const { return m_infoLst.isEmpty(); }
    // Asks the side-notes column to recolour the selected notes ("ChangeNoteColor").
    void multiColor(QWidget *sender);
    // The document pane's choosers; false when not available.
    bool multiCopyTo(QWidget *sender);
    bool multiCopyToFlashcards(QWidget *sender);
    // Deletes (or hides) the selected notes: a child map, or with autoDeleteTree a folded
    // note, with its sub-tree, any other note alone, its children taking its place. Deleting
    // two or more notes asks first. One undo step; flashcards of deleted notes go too.
    void deleteMultiCard(bool autoDeleteTree = false, bool hide = false);
    void multiDelete() { deleteMultiCard(true, false); }
    void multiHide() { deleteMultiCard(true, true); }
    // Deletes every top note with its whole sub-tree, without asking.
    void deleteMultiTree();
    // Groups the top notes under a new note "Group", or merges the selected notes into one
    // (the one selected top note, or a new note). The target, or null when nothing qualified.
    // Sources the merge would refuse stay where they are.
    QlBookNote *multiGroup(bool merge);
    // The new note reaches the notebook's review deck as a flashcard 0.5 s later.
    void processNewNote(QlBookNote *note);
    bool canMergeChildren() const;
    void mergeChildren();
    void unmerge();

    // ----- Inline title editing -----
    // Opens the editor over the item the note's row last recorded (title when none); an open
    // editor is ended (and saved) first.
    void beginEditNote(QlBookNote *note);
    NoteTitleEditView *titleEditingView() const { return m_titleEditingView; }
    bool writing() const { return m_titleEditingView != nullptr; }
    int currentSelectSubIndex() const { return m_currentSelectSubIndex; }
    void endTitleEditing();
    // The cell showing the note's row now; nullptr while the row is not shown or off screen.
    DigestTableViewCell *cellShowingNote(const QString &noteid) const;
    // Tab or Shift+Tab typed in the editor: the row being written goes a level in or out, as
    // the keys do on the row itself, and the edit goes on.
    void levelKeyFromEditor(NoteTitleEditView *view, bool outdent);
    // Called by the editor when it ends: stores its text.
    void titleEditingEnded(NoteTitleEditView *view);
    // Asks the row under the point (list coordinates) to start an edit there.
    bool startEditAtPoint(QPointF listPoint);
    // Stores typed text as the note's item: 0-1 title, 2 excerpt text, 3 + k comment k, the
    // number of comments + 3 a new comment. Unchanged text stores nothing; an emptied title of
    // the note just made for editing removes the note, its children taking its place.
    void setNoteTitle(const AttributedString &text, QlBookNote *note, int subIndex);
    // The rich-text test of typed text: formatting of an excerpt the "**" marks cannot carry;
    // a comment that needs rich text; and one whose formatting goes beyond emphasis (bold and
    // underline alone are emphasis). Runs at the base size + 1 or the editor's font size,
    // without strike, in the normal colour and with no background are plain.
    struct TextRichness
    {
        bool excerptFormatting = false;
        bool rich = false;
        bool richBeyondEmphasis = false;
    };
    static TextRichness richnessOf(const AttributedString &text, double editorFontSize = 0);
    // Moves the editor to the previous or next item of the note, or to the row above or below.
    void editNeighbourItem(bool next);

    // ----- Editing commands of rows -----
    // The commands rows hand to the list by name: beginEditNote, increaseLineLevel,
    // decreaseLineLevel, deleteLine, unmerge, and the key commands EditCut, EditCopy,
    // EditReference and copylink (as EditCopyLink) on the row's note. Others answer false.
    bool runEditCommand(const QString &command, const QString &noteid);

    // ----- Row renders -----
    // Queues a row's render (excerpt pictures and drawings on one serial queue, HTML comments
    // on another); renders of notes whose rows have left the screen are cancelled at the next
    // check, 0.2 s after the last request. Without a note id nothing is queued.
    // Answers the job's handle (null when nothing was queued).
    std::shared_ptr<SerialJob> addOperation(std::function<void(const SerialJob &)> job,
                                            const QString &noteid, bool html, const QString &key);
    void checkOp();
    int pendingRenderNotes() const { return int(m_opMap.size()); }
    // Rendered row pictures by render key: at most 100 pictures of at most 20 MiB in all (times
    // the screen scale squared). An entry costs its bytes (w × h × 4), and at least a hundredth
    // of the whole, which holds the count to 100.
    // Once scrolling settles, the cache keeps only pictures of rows in or near view (a screen
    // above and below): the limit is an upper bound for fast scrolling, not what a list that
    // was scrolled through holds on to.
    QCache<QString, QImage> &imageCache() { return m_imageCache; }
    // While a PDF is written: pictures by what they show, whichever note shows them, so a
    // picture many rows show is read once and written into the file once.
    QCache<QString, QImage> &exportPictures() { return m_exportPictures; }
    bool renderingPdf() const { return m_renderingPdf; }
    void cacheImage(const QString &key, const QImage &image, const QString &noteid);
    void trimImageCache();
    // Notes whose folded-line look is to be drawn again.
    QSet<QString> &foldCache() { return m_foldCache; }
    // The renders under way in the list's window by render key: one per key and window (a
    // newer request cancels the older one). Kept with the window, shared by its lists.
    QHash<QString, std::shared_ptr<SerialJob>> &waitingMap();

    // The fonts and widths rows of a level are measured with, at the list's current width.
    const RowMetrics &metricsForLevel(int level);
    const std::shared_ptr<const RowMetrics> &sharedMetricsForLevel(int level);
    // Measures a row's note again at its level (after an edit): its heights and their parts.
    void measureRow(OutlineRow *row, QlBookNote *note);
    void clearCache();
    // NO when the last YES was less than 10 s ago: hosts do their periodic work through it.
    bool checkDrityThenClear();
    int heightMeasurements() const { return m_heightMeasurements; }

signals:
    void loaded();
    void foldScaleChanged(double scale);

protected:
    // The clip player's notifications ("PlayNoteVideo", "StopPlayVideo", "CloseNoteVideo").
    void observeVideo();
    void delayCloseNoteVideo();
    // Where the clip's picture stands in the row of `rowNote`, in viewport coordinates; empty
    // when no row of it is on screen.
    QRect playerFrameFor(QlBookNote *clipNote, const QString &rowNote) const;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    // A note leaving as a card: its children take its place in its parent's list.
    static void liftChildrenIntoParent(QlModelTool &tool, QlBookNote *note, const QString &topicid);
    struct LoadContext;
    struct Completion;
    // The place a reload comes back to: the first row in view, by note, and how far above the
    // top of the view its own top was.
    struct Place;
    struct PendingPredicate;

    // VirtualTableSource
    int numberOfSections(VirtualTableView *) override;
    int numberOfRows(VirtualTableView *, int section) override;
    qreal rowHeight(VirtualTableView *, TableIndex index) override;
    bool settleRowHeights(VirtualTableView *, TableIndex first, TableIndex last) override;
    QWidget *rowWidget(VirtualTableView *, TableIndex index, QWidget *reused) override;
    // Gives a made row what it shows for the row at the index: its colours, marks and note.
    void showInRow(DigestTableViewCell *cell, TableIndex index);
    void setRowSelected(VirtualTableView *, QWidget *row, TableIndex, bool selected) override;
    void editingChanged(VirtualTableView *) override { updateFooter(); }
    qreal sectionHeaderHeight(VirtualTableView *, int section) override;
    QWidget *sectionHeaderWidget(VirtualTableView *, int section) override;
    QWidget *sectionHeaderWidgetReusing(VirtualTableView *, int section, QWidget *reused) override;
    // A group's header: the reused one refilled when it is one, else a new one.
    QWidget *groupHeader(const OutlineSection &section, QWidget *reused);
    struct GroupTitle
    {
        bool topic = false; // a notebook; otherwise a document
        QString title;
        QString kind; // the Trash's kind of notebook
    };
    GroupTitle groupTitleOf(const QString &identity);
    QWidget *deckHeaderView();
    void rowSelected(TableIndex index);
    void rowDeselected(TableIndex index);
    // The footer of a search's list ("Load More", "Search in titles"), kept per set of
    // buttons; none when it would have no button.
    QWidget *searchFooter(bool loadMoreButton);
    // Shows a footer, taking a kept search footer it replaces back instead of letting the
    // table delete it.
    void showFooter(QWidget *footer);

    QlTopic *topicRecord() const;
    void dropRows();
    // A record for a new row: a spare one from an earlier load, cleared, or a new one.
    std::unique_ptr<OutlineRow> takeRow();
    bool prepare(LoadContext &ctx, QlBookNote *select, bool clear,
                 const std::optional<store::FetchRequest> &lastRequest,
                 const QList<QlBookNote *> &lastResult);
    // `fetched`: the rows as read (see OutlineFetchedRows in DigestTableView+load.cpp).
    void complete(LoadContext &ctx, const OutlineFetchedRows &fetched);
    // Shows the rows of the first screen of a large notebook's outline, read from the root
    // order down, and asks for the rest; answers false where the load must read every row
    // first (a filter, a focus, another order, a place or note to return to, a small notebook).
    bool completeFirstScreen(const std::shared_ptr<LoadContext> &ctx);
    // The rest of a first screen's load, posted behind its paint: answers whether `event` was it.
    bool loadRestEvent(QEvent *event);
    // The rest of a first screen's load off the main thread, then in passes (see
    // showsFirstScreenOnly).
    struct RestLoad;
    void startRest(const std::shared_ptr<LoadContext> &ctx);
    void makeRestRows();
    void showRest();
    // The rows of a load made, ordered and measured shown: folding (unless `folded`: the rows
    // shown are already those of the whole list unfolded), sections, the place and selection to
    // return to, the footer.
    void showRows(LoadContext &ctx, const QList<QlBookNote *> &notes, bool folded = false);
    QList<QlBookNote *> filterFetched(LoadContext &ctx, const OutlineFetchedRows &fetched);
    void buildRows(LoadContext &ctx, const QList<QlBookNote *> &notes);
    void buildSections(const LoadContext &ctx, const QList<QlBookNote *> &notes);
    void orderDocumentRows(LoadContext &ctx);
    void orderTreeRows(LoadContext &ctx, const QList<QlBookNote *> &notes);
    void measureRows();
    struct HeightEntry;
    // The cached heights of the row's note at the measures, measured anew when none hold.
    const HeightEntry &heightEntryFor(const OutlineRow *row, const std::shared_ptr<const RowMetrics> &metrics,
                                      const QDateTime &contentDate);
    // Measures an estimated row; answers whether its height changed.
    bool settleRow(OutlineRow *row);
    // Measures every estimated row (before a PDF is written from the heights).
    void settleAllRows();
    // The full height a row not measured yet stands at: the mean of the rows measured so far.
    qreal estimatedMaxHeight(const RowMetrics &metrics) const;
    // Lets the note records of rows off the screen go of their values (rows read them again
    // when they come into view); notes with unsaved changes keep everything.
    void releaseOffscreenNotes();
    void scheduleReleaseOfOffscreenNotes();
    void applyFolding(LoadContext &ctx);
    void loadFoldScale();
    // The same from a ui status already read.
    void loadFoldScale(const QVariantMap &status);
    void restoreSelection(LoadContext &ctx);
    void showTickedNotes();
    // The place of the list as it stands, with the shown rows' notes in order; none at the top.
    std::optional<Place> currentPlace() const;
    // Puts the place's note where its row was in view. A note folded away gives way to the
    // shown row that folds it; a note gone (or, in a grouped list, gone from its group) to the
    // nearest of its group's old rows still there, the one below first; a group gone to the
    // group that followed it, its header at the top, or else to the row that preceded it.
    void returnToPlace(const Place &place);
    void checkHeightCacheHeader();
    bool editableNote(QlBookNote *note) const;
    void removeEmptyNewNote(OutlineRow *row);
    QList<TableIndex> selectionPositions() const;
    struct KeyState
    {
        bool cursor = false;
        bool marked = false;
        int selectedCount = 0;
        bool editable = false;
        bool reviewing = false;
        bool searching = false;
        bool editorBusy = false;
    };
    KeyState keyState() const;
    // One rule of the key table answering, or nothing (the command is not the list's).
    std::optional<bool> keyRule(const QString &command, int flags, bool *checked) const;
    void arrowKey(const QString &command, bool shift);
    void afterCursorMove(ScrollPosition position);
    TableIndex firstVisibleRow() const;
    int flatIndex(TableIndex index) const;
    bool moveAllowed(const OutlineRow *row) const;
    void placeDragImage(qreal viewportY);
    void scrollTableTick();
    void finishDragNote();
    void installGestures();
    void setDropFrame(TableIndex index);
    QWidget *makeFocusBar();
    void moveFocusTo(QlBookNote *target, QlBookNote *former);
    void animateForSwitchSnippet(float scale, float dScale);
    void endDrop();
    TableIndex lastVisibleRow() const;
    bool askDelete(int count);
    // Deletes the flashcards of the deleted notes, rebuilds the hashtags, closes the undo
    // group and lets the other panes reload.
    void deleteCardsOf(const QStringList &deleted, const QString &topicid);
    void lockKeys();
    void showHUD(const QString &message);
    bool refuseOnSearch();
    void warnReadOnly();
    void ensureRows();
    int shownRowOf(const QString &noteid) const;
    void countOutlineSwipe();
    void changeLineLevel(const QString &noteid, bool increase);
    bool changeMultiLineLevel(bool increase);
    void retargetMenuItems(const QList<std::pair<PopupActionMenuItemPtr, QString>> &targets);
    void widthChanged();

    OutlineHost *m_host = nullptr;
    std::shared_ptr<QlModelTool> m_tool;
    QHash<int, std::shared_ptr<const RowMetrics>> m_metrics;
    QHash<int, std::shared_ptr<const RowMetrics>> m_lastMetrics; // the pass before's, while measuring

    QPointer<ClipVideoPlayer> m_playerView; // the clip playing over a row
    std::vector<std::unique_ptr<OutlineRow>> m_rows; // owner of this load's records
    std::vector<std::unique_ptr<OutlineRow>> m_spareRows; // dropped records the next load takes again
    QList<OutlineRow *> m_infoLst;
    QList<OutlineRow *> m_infoLstBack;
    QList<OutlineSection> m_sectionLst;
    QHash<QString, OutlineRow *> m_noteMap;
    notefilter::Filter m_filter;
    QlBookNote *m_innerFocusNote = nullptr;
    QString m_innerFocusSearchText;
    int m_deckSortMode = 0;
    QPointer<QlUIPopoverController> m_popover; // the deck order menu while it is open
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override;
    std::optional<store::FetchRequest> m_cachedFetchRequest;
    // Whether the cached request narrows through the note text index, so the next page does
    // as the first.
    bool m_cachedNarrows = false;
    // And whether the index answers it alone: 0 no, 1 for visible notes, 2 for notes shown in
    // search.
    int m_cachedScope = 0;
    // The parts of its predicate while it has none (the index answering it), for a next page
    // the index cannot answer.
    std::shared_ptr<const PendingPredicate> m_cachedPredicate;
    QPointer<QWidget> m_searchFooters[3]; // "Load More", "Search in titles", both
    QList<QlBookNote *> m_cachedFetchResult;
    // How many of the request's rows the pages shown so far asked for (the first page's limit
    // until "Load More"); 0 for a list without pages. A reload that keeps the place asks for
    // as many again, so that the note in view is still listed.
    int m_pagedThrough = 0;
    double m_lastWidthOnLoadBookNotes = 0;
    // What the last load listed. A load that lists the same again (after a change of the notes,
    // a new width, the next page) keeps the reader's place; another list starts at its top.
    struct ShownList
    {
        QString topic;
        QString deckTopic;
        QString bookmd5;
        QString filterText;
        QString focusNote;
        int searchContext = 0;
        int sortType = 0;
        int deckSortMode = 0;
        bool hidden = false;
        bool deck = false;
        bool document = false;
        bool acrossFocus = false;
        bool flashCards = false;
        bool tocNotes = false;
        friend bool operator==(const ShownList &, const ShownList &) = default;
    };
    std::optional<ShownList> m_shownList;
    // The place a load whose fetch runs in the background took: its rows are gone until it
    // completes, so a load started meanwhile comes back to it.
    std::shared_ptr<const Place> m_placeInFlight;
    double m_foldScale = 0.5;
    double m_pinchInitFoldScale = 0.5;
    double m_pinchGestureScale = 1.0;
    bool m_pinching = false;
    TableIndex m_pinchedIndexPath{-1, -1};
    TableIndex m_pinchedRow{-1, -1}; // the row under the fingers, or none
    TableIndex m_selIndexPath{-1, -1};
    int m_selectType = 1;
    QSet<QString> m_selNotes;
    QString m_focusTitle;
    QString m_tempEditNote;
    // The undo step that made the note to edit: its first title joins it, so one Undo takes
    // back the row made and named.
    quint64 m_tempEditStep = 0;
    TableIndex m_shiftStartIndexPath{-1, -1};
    TableIndex m_addingIndexPath{-1, -1};
    double m_swipeOffset = 0;
    QString m_dragNote;
    OutlineRow *m_grabbedObject = nullptr;
    qreal m_dragOrderOffset = 0;
    qreal m_scrollingRate = 0;
    qreal m_reorderPointerY = -1;
    QTimer m_movingTimer;
    QPointer<QWidget> m_dragImage;
    QPointer<QWidget> m_insertBar;
    QPointer<QWidget> m_draggingCell; // the row a mask drag started on
    TableIndex m_insertIndexPath{-1, -1};
    TableIndex m_draggingIndexPath{-1, -1};
    bool m_inDropToDeck = false;
    bool m_renderingPdf = false;
    // The row or header being drawn into a PDF page, outside the table's shown rows.
    QWidget *m_pdfCell = nullptr;
    TableIndex m_pdfCellIndex{-1, -1};
    bool m_syncImages = false;
    int m_pdfLinkCount = 0;
    bool m_lockNewSibling = false;
    QPointer<NoteTitleEditView> m_titleEditingView;
    int m_currentSelectSubIndex = 0;
    double m_editFontSize = 0;
    int m_requestNumber = 0;
    bool m_firstScreenOnly = false; // the rows are a first screen's, the rest to come
    bool m_loadingRest = false;
    std::shared_ptr<RestLoad> m_rest; // the rest of a first screen's load, being made
    int m_heightMeasurements = 0;
    double m_measuredHeightSum = 0; // of the measurements counted above
    struct RenderEntry
    {
        std::shared_ptr<SerialJob> op;
        bool html = false;
        QString key;
    };
    QHash<QString, QList<RenderEntry>> m_opMap;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<SerialQueue> m_queueHtml;
    QCache<QString, QImage> m_imageCache;
    QCache<QString, QImage> m_exportPictures{64 * 1024}; // cost in KiB
    QHash<QString, QString> m_imageNotes; // render key -> note id of the cached pictures
    QSet<QString> m_foldCache;
    QDateTime m_checkDirtyDate = QDateTime::currentDateTimeUtc();

    struct HeightEntry
    {
        qreal maxHeight = 0;
        qreal minHeight = 0;
        RowPartHeights parts;
        std::shared_ptr<const RowMetrics> measures;
        QDateTime contentDate;
        int level = 0;
    };
    // Group titles by notebook or document, for the save (store, saves, stamp) and search
    // context they were read in.
    QHash<QString, GroupTitle> m_groupTitles;
    std::tuple<quint64, quint64, quint64, int> m_groupTitlesStamp{0, 0, 0, -1};
    // What the cached heights were measured for; a list of another header measures anew.
    struct HeightHeader
    {
        QString topicid;
        int width = 0;
        bool textFirst = false;
        bool disableEdit = false;
        QString bookmd5;
        friend bool operator==(const HeightHeader &, const HeightHeader &) = default;
    };
    std::optional<HeightHeader> m_heightHeader;
    QHash<QString, HeightEntry> m_heightCache;
};
