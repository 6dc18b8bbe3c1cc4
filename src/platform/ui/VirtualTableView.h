// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A scrolling list of rows of varying height in sections, for lists whose rows are widgets
// (the outline, the note card, side notes, home note lists). Only rows inside the viewport
// have widgets; every other row is a height in a prefix-sum table, so finding the row at a
// point, a row's rectangle and scrolling to a row cost O(log n), and a change of every height
// (a pinch step) costs arithmetic, not widgets. A source may answer estimates for rows far
// from the view and settle them as they come near it (settleRowHeights).

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRectF>
#include <QSet>

#include <map>
#include <vector>

class QTimer;

// A position in the table: a row of a section.
struct TableIndex
{
    int section = 0;
    int row = 0;
    friend bool operator==(const TableIndex &, const TableIndex &) = default;
    friend bool operator<(const TableIndex &a, const TableIndex &b)
    {
        return a.section != b.section ? a.section < b.section : a.row < b.row;
    }
};

inline size_t qHash(const TableIndex &i, size_t seed = 0)
{
    return ::qHash((quint64(quint32(i.section)) << 32) | quint32(i.row), seed);
}

class VirtualTableView;

// What the table shows. Heights are asked before any row widget exists; widgets are asked
// only for rows that come into view. Borrowed by the table: clear it (setSource(nullptr))
// before it dies.
class VirtualTableSource
{
public:
    virtual ~VirtualTableSource() = default;
    virtual int numberOfSections(VirtualTableView *) { return 1; }
    virtual int numberOfRows(VirtualTableView *, int section) = 0;
    virtual qreal rowHeight(VirtualTableView *, TableIndex index) = 0;
    // The row's widget. `reused` is a widget this source made earlier for a row now out of
    // view (only when the table reuses rows), to be configured for `index` and returned, or
    // null: then make one (the table parents and places it).
    virtual QWidget *rowWidget(VirtualTableView *, TableIndex index, QWidget *reused) = 0;
    // A section header scrolled with its rows; a height of 0 means none.
    virtual qreal sectionHeaderHeight(VirtualTableView *, int) { return 0; }
    virtual QWidget *sectionHeaderWidget(VirtualTableView *, int) { return nullptr; }
    // The same with a header made earlier for a section now out of view (only when the table
    // reuses section headers), to be configured and returned, or left (null or another
    // widget returned: the table drops it).
    virtual QWidget *sectionHeaderWidgetReusing(VirtualTableView *table, int section, QWidget *)
    {
        return sectionHeaderWidget(table, section);
    }
    // Shows a row widget selected or not (selection is the table's; drawing is the row's).
    virtual void setRowSelected(VirtualTableView *, QWidget *, TableIndex, bool) {}
    // Rows first to last (in table order) are about to come into view or be scrolled to. A
    // source whose heights are estimates for rows it has not measured yet measures them now
    // and answers whether any of their heights changed; the table then asks those rows'
    // heights again, keeping the first row in view where it stands on the screen.
    virtual bool settleRowHeights(VirtualTableView *, TableIndex /*first*/, TableIndex /*last*/) { return false; }
    // Placed mode: the row's top in content coordinates, chosen by the host.
    virtual qreal placedRowTop(VirtualTableView *, TableIndex) { return 0; }
    // Reordering in editing mode: whether a row may move, and the move itself (the source
    // changes its rows; the table then moves the row's widget).
    virtual bool canMoveRow(VirtualTableView *, TableIndex) { return false; }
    virtual void moveRow(VirtualTableView *, TableIndex, TableIndex) {}
    // Editing was turned on or off (what the table's footer offers may follow it).
    virtual void editingChanged(VirtualTableView *) {}
};

class VirtualTableView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class ScrollPosition { None, Top, Middle, Bottom };

    explicit VirtualTableView(QWidget *parent = nullptr);
    ~VirtualTableView() override;

    void setSource(VirtualTableSource *source);
    VirtualTableSource *source() const { return m_source; }

    // Rows out of view are kept for reuse instead of deleted (lists of many alike rows).
    void setReusesRows(bool reuse) { m_reuse = reuse; }
    // Section headers out of view are kept for reuse too (sectionHeaderWidgetReusing).
    void setReusesSectionHeaders(bool reuse) { m_reuseHeaders = reuse; }
    // Rows stand where the source places them (placedRowTop) instead of one under another.
    void setPlacedMode(bool placed);
    bool isPlacedMode() const { return m_placed; }

    // A widget above the first section and one below the last, scrolled with the rows; the
    // table takes them over (null removes). Their heights are their current heights.
    void setTableHeaderView(QWidget *view);
    void setTableFooterView(QWidget *view);
    QWidget *tableHeaderView() const { return m_header; }
    QWidget *tableFooterView() const { return m_footer; }
    // The same, leaving the footer it replaces hidden and still a child of the table instead
    // of deleting it: for a source that shows the same footer again later.
    void replaceTableFooterViewKeepingOld(QWidget *view);

    // ----- Contents -----
    void reloadData();
    // reloadData() where it follows a reload of no rows, as that pair would leave the table:
    // scrolled up as far as the empty table allows, nothing selected. For a source that drops
    // its rows and reads the new ones before the table is shown again, without laying out the
    // empty table in between.
    void reloadDataAfterEmpty();
    // Asks every height again and moves the shown widgets (sliding them when animated); no
    // widget is made or dropped except those that come into or leave view.
    void reloadHeights(bool animated = false);
    void reloadRows(const QList<TableIndex> &rows);
    // Updates; the source already holds the new rows. When its counts do not agree with the
    // update, the table reloads instead. Animated updates slide the shown widgets.
    void insertRows(const QList<TableIndex> &rows, bool animated = false);
    void deleteRows(const QList<TableIndex> &rows, bool animated = false);
    void moveRow(TableIndex from, TableIndex to, bool animated = false);
    void insertSections(const QList<int> &sections, bool animated = false);
    void deleteSections(const QList<int> &sections, bool animated = false);

    int numberOfSections() const { return int(m_sectionRowCount.size()); }
    int numberOfRows(int section) const;
    int totalRows() const { return int(m_heights.size()); }

    // ----- Geometry (content coordinates: y = 0 at the top of the content) -----
    QRectF rectForRow(TableIndex index) const;
    QRectF rectForHeader(int section) const;
    // The row under a content point, or {-1, -1}.
    TableIndex indexAtContentY(qreal y) const;
    TableIndex indexAt(QPoint viewportPoint) const;
    // The rows whose rectangles meet the visible part of the content.
    QList<TableIndex> indexesForVisibleRows() const;
    qreal contentHeight() const { return m_contentHeight; }
    QWidget *widgetForRow(TableIndex index) const;
    // Where the row's widget stands in the viewport once any slide has ended.
    QRect frameForRow(TableIndex index) const { return viewportRectFor(rectForRow(index)); }
    QList<QWidget *> visibleRowWidgets() const;
    // Whether the widget is placed as a row's widget (visibleRowWidgets() without the list).
    bool placesRowWidget(const QWidget *widget) const;
    bool isValid(TableIndex index) const;

    // ----- Scrolling -----
    QMargins contentInsets() const { return m_insets; }
    void setContentInsets(const QMargins &insets);
    qreal contentOffset() const { return m_offset; }
    void setContentOffset(qreal y, bool animated = false);
    qreal maximumContentOffset() const;
    void scrollToRow(TableIndex index, ScrollPosition position, bool animated = false);
    void scrollToTop(bool animated = false) { setContentOffset(0, animated); }

    // ----- Selection and editing -----
    void setAllowsMultipleSelection(bool allow) { m_multi = allow; }
    bool allowsMultipleSelection() const { return m_multi; }
    void setAllowsSelection(bool allow) { m_allowsSelection = allow; }
    void setEditing(bool editing);
    bool isEditing() const { return m_editing; }
    // Selecting in single mode clears the previous selection.
    void selectRow(TableIndex index, ScrollPosition position = ScrollPosition::None,
                   bool animated = false);
    void deselectRow(TableIndex index);
    void clearSelection();
    QList<TableIndex> selectedRows() const; // in table order
    TableIndex selectedRow() const;         // the first, or {-1, -1}
    bool isSelected(TableIndex index) const { return m_selected.contains(index); }
    // What a click released on the row does: selects it, or with multiple selection ticks or
    // unticks it alone, and tells didSelectRow or didDeselectRow. For a press that comes from
    // elsewhere than the pointer (a screen reader's press on a row's tick box).
    void pressRow(TableIndex index) { pressOnRow(index, Qt::NoModifier); }

signals:
    void didScroll(qreal offset);
    // A press released on a row that the table selected or (multi-selection) deselected.
    void didSelectRow(TableIndex index);
    void didDeselectRow(TableIndex index);
    void rowMoved(TableIndex from, TableIndex to);

protected:
    // Called by every reload once the new rows are counted and measured, before they are laid
    // out: for a view whose insets or other layout state follow what it shows at the time.
    virtual void willLayOutReload() {}
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Shown
    {
        QPointer<QWidget> widget;
    };
    int flat(TableIndex index) const;
    TableIndex indexOfFlat(int flat) const;
    void rebuildCounts();
    int rowsCounted() const; // from the section counts, before the heights follow
    void queryAllHeights();
    void recomputeTops();
    void updateScrollBar();
    void layoutRows(bool animated = false);
    // Has the source settle the heights of the rows meeting [top, bottom) (content
    // coordinates); answers whether any changed, the tops then recomputed.
    bool settleRowsIn(qreal top, qreal bottom);
    // Settles the rows within a screen above and below the view; the first row in view keeps
    // its place on the screen, the offset and scroll range following.
    void settleNearView();
    void relayout(bool animated = false); // tops, scroll range, widgets
    static void discard(QWidget *view);
    void adoptFixedView(QPointer<QWidget> &slot, QWidget *view, bool keepOld = false);
    void placeFixedViews();
    QRect viewportRectFor(const QRectF &contentRect) const;
    void recycle(QWidget *widget);
    void recycleHeader(QWidget *header);
    void dropSectionHeaders();
    void hidePooled();
    QWidget *takeWidget(TableIndex index);
    // `heights`, when given, are the rows' new heights in order (the map is then asked only
    // for rows with widgets or a selection).
    void remapShown(const std::function<TableIndex(TableIndex)> &map, std::vector<qreal> *heights = nullptr);
    bool countsAgree(const std::vector<int> &expected);
    void pressOnRow(TableIndex index, Qt::KeyboardModifiers modifiers);
    void applySelection(TableIndex index, bool selected);
    void endReorder(QPoint viewportPoint);

    VirtualTableSource *m_source = nullptr;
    bool m_reuse = false;
    bool m_reuseHeaders = false;
    bool m_placed = false;
    bool m_multi = false;
    bool m_allowsSelection = true;
    bool m_editing = false;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_footer;
    QMargins m_insets;
    qreal m_offset = 0;
    bool m_settingScrollBar = false;
    bool m_settling = false;

    // Per section: its row count, the flat index of its first row, its header's height and top.
    std::vector<int> m_sectionRowCount;
    std::vector<int> m_sectionStart;
    std::vector<qreal> m_headerHeights;
    std::vector<qreal> m_headerTops;
    // Per flat row: height and top; tops are sorted in flow mode.
    std::vector<qreal> m_heights;
    std::vector<qreal> m_tops;
    qreal m_contentHeight = 0;

    QHash<TableIndex, QPointer<QWidget>> m_rows;
    // Few at a time (those in view): a walk of a hash steps through all its buckets.
    std::map<int, QPointer<QWidget>> m_sectionHeaders;
    QList<QPointer<QWidget>> m_pool;
    QList<QPointer<QWidget>> m_headerPool;
    bool m_hidePosted = false;
    QSet<TableIndex> m_selected;
    TableIndex m_pressed{-1, -1};
    QPoint m_pressPoint;
    bool m_reordering = false;
    quint64 m_reloads = 0; // reloadData calls, to tell a source that reloaded on a move
    QTimer *m_scrollAnimation = nullptr;
    qreal m_scrollTarget = 0;
};
