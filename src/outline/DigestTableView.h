// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The outline list: the notes of a notebook, of one document of a notebook, of a card deck or
// of many notebooks, as an outline tree or as grouped lists. It fetches notes by the list's
// scope and filter text, builds row records and sections, orders them as a walk of the tree,
// measures each row once (cached per note) and shows them in the virtual table view, which
// makes widgets only for rows in view.

#include "OutlineHost.h"
#include "RowMetrics.h"

#include <db/NoteFilter.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/ObjectId.h>
#include <platform/ui/VirtualTableView.h>

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AsyncTaskManager;
class PopupActionMenuItem;
using PopupActionMenuItemPtr = std::shared_ptr<PopupActionMenuItem>;
class DigestTableViewCell;
class QlBookNote;
class QlModelTool;
class QlTopic;

// One shown note. Parent and first-note links are plain pointers into the same load's rows,
// which the list owns; a new load drops them all at once, so records never keep each other.
struct OutlineRow
{
    QlBookNote *note = nullptr;
    QString noteid;
    bool toc = false;
    QlBookNote *noteOnBook = nullptr;
    int tocLevel = -1;
    double percent = 0;
    int topicIndex = -1;
    OutlineRow *parentNote = nullptr;
    int parentIndex = -1;
    bool hasChildren = false;
    OutlineRow *minInfo = nullptr;
    int level = 0;
    qreal maxHeight = 0;
    qreal minHeight = 0;
    qreal currHeight = 0;
    bool dirty = false; // the note's child list is to be written back from the rows
};

struct OutlineSection
{
    int offset = 0;
    int count = 0;
    QString topicid;      // notebook id, or document identity when grouped by document
    QString modifiedDate; // due day of review lists ("yyyy MMM d")
};

class DigestTableView : public VirtualTableView, private VirtualTableSource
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
    bool requireScrollToFocusAfterReload = false;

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
    // The deck order menu, anchored at the button pressed.
    void sortDeck(QWidget *anchor);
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

    // ----- Editing commands of rows -----
    // In-place editing, indent and outdent, deleting a branch, unmerging, linking and the cut,
    // copy and reference key commands come with the list's editing; until then every one is
    // refused: false, and nothing changes.
    bool runEditCommand(const QString & /*command*/, const QString & /*noteid*/) { return false; }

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
    void cacheImage(const QString &key, const QImage &image, const QString &noteid);
    void trimImageCache();
    // Notes whose folded-line look is to be drawn again.
    QSet<QString> &foldCache() { return m_foldCache; }
    // The renders under way in the list's window by render key: one per key and window (a
    // newer request cancels the older one). Kept with the window, shared by its lists.
    QHash<QString, std::shared_ptr<SerialJob>> &waitingMap();

    // The fonts and widths rows of a level are measured with, at the list's current width.
    const RowMetrics &metricsForLevel(int level);
    void clearCache();
    // NO when the last YES was less than 10 s ago: hosts do their periodic work through it.
    bool checkDrityThenClear();
    int heightMeasurements() const { return m_heightMeasurements; }

signals:
    void loaded();
    void foldScaleChanged(double scale);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct LoadContext;
    struct Completion;

    // VirtualTableSource
    int numberOfSections(VirtualTableView *) override;
    int numberOfRows(VirtualTableView *, int section) override;
    qreal rowHeight(VirtualTableView *, TableIndex index) override;
    QWidget *rowWidget(VirtualTableView *, TableIndex index, QWidget *reused) override;
    void setRowSelected(VirtualTableView *, QWidget *row, TableIndex, bool selected) override;
    qreal sectionHeaderHeight(VirtualTableView *, int section) override;
    QWidget *sectionHeaderWidget(VirtualTableView *, int section) override;
    QWidget *groupHeader(const OutlineSection &section);
    QWidget *deckHeaderView();
    void rowSelected(TableIndex index);
    void rowDeselected(TableIndex index);
    QWidget *searchFooter(bool loadMoreButton);

    QlTopic *topicRecord() const;
    void dropRows();
    bool prepare(LoadContext &ctx, QlBookNote *select, bool clear,
                 const std::optional<store::FetchRequest> &lastRequest,
                 const QList<QlBookNote *> &lastResult);
    void complete(LoadContext &ctx, const QList<QVariantMap> &fetched);
    QList<QlBookNote *> filterFetched(LoadContext &ctx, const QList<QVariantMap> &fetched);
    void buildRows(LoadContext &ctx, const QList<QlBookNote *> &notes);
    void buildSections(const QList<QlBookNote *> &notes);
    void orderDocumentRows(LoadContext &ctx);
    void orderTreeRows(LoadContext &ctx, const QList<QlBookNote *> &notes);
    void measureRows();
    void applyFolding(LoadContext &ctx);
    void loadFoldScale();
    void restoreSelection(LoadContext &ctx);
    void checkHeightCacheHeader();
    void retargetMenuItems(const QList<std::pair<PopupActionMenuItemPtr, QString>> &targets);
    void widthChanged();

    OutlineHost *m_host = nullptr;
    std::shared_ptr<QlModelTool> m_tool;
    QHash<int, RowMetrics> m_metrics;

    std::vector<std::unique_ptr<OutlineRow>> m_rows; // owner of this load's records
    QList<OutlineRow *> m_infoLst;
    QList<OutlineRow *> m_infoLstBack;
    QList<OutlineSection> m_sectionLst;
    QHash<QString, OutlineRow *> m_noteMap;
    notefilter::Filter m_filter;
    QlBookNote *m_innerFocusNote = nullptr;
    QString m_innerFocusSearchText;
    int m_deckSortMode = 0;
    std::optional<store::FetchRequest> m_cachedFetchRequest;
    QList<QlBookNote *> m_cachedFetchResult;
    double m_lastWidthOnLoadBookNotes = 0;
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
    int m_requestNumber = 0;
    int m_heightMeasurements = 0;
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
    QHash<QString, QString> m_imageNotes; // render key -> note id of the cached pictures
    QSet<QString> m_foldCache;
    QDateTime m_checkDirtyDate = QDateTime::currentDateTimeUtc();

    struct HeightEntry
    {
        qreal maxHeight = 0;
        qreal minHeight = 0;
        QDateTime contentDate;
        int level = 0;
    };
    QVariantMap m_heightHeader;
    QHash<QString, HeightEntry> m_heightCache;
};
