// SPDX-License-Identifier: AGPL-3.0-or-later
// Drag-list selection: when a drag may start, the selected range across rows and sections
// with one signal per changed row, automatic scrolling at the edges and where it stops.
#include <widgets/DragListSelection.h>
#include <widgets/SelectionPanGesture.h>

#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Drives the drag selection with hand-made pointer events and compares the view's selection,
// scroll offset and signals with worked-out values. Each simulated drag is a pointer down, a
// sideways move of 12 points that lets the pan begin, and then moves to the rows or the edge under
// test. Positions are in viewport coordinates, so after scrolling the same content has other
// coordinates. The expected offsets come from edge zones 10 points deep, and the test that scrolls
// to the end calls the scroll step by hand instead of waiting for a timer.
GesturePointerSet at(QWidget *viewport, QPointF p)
{
    GesturePointer g;
    g.pos = p;
    g.windowPos = viewport->mapTo(viewport->window(), p);
    return {g};
}

QStringListModel *rowsModel(int n, QObject *parent)
{
    QStringList rows;
    for (int i = 0; i < n; ++i)
        rows << QStringLiteral("row %1").arg(i);
    // The parent owns the model; callers pass the view, so both go together.
    return new QStringListModel(rows, parent);
}

QList<int> selectedRows(QAbstractItemView *v)
{
    QList<int> out;
    for (const QModelIndex &i : v->selectionModel()->selectedIndexes())
        out << i.row();
    // The selection model promises no row order. Sorting lets tests compare whole lists and read
    // first() and last() as the lowest and highest row.
    std::sort(out.begin(), out.end());
    return out;
}

// A list of `rows` rows, 20 points each, in a 200x100 viewport.
struct Table
{
    // The view is declared ahead of drag, so drag, which is given its address, is destroyed first.
    QListView view;
    DragListSelection drag;
    explicit Table(int rows = 30)
    {
        view.setModel(rowsModel(rows, &view));
        view.setUniformItemSizes(true);
        view.setSpacing(0);
        // With no frame and no scroll bars the viewport keeps the full 200 by 100, which is
        // exactly five rows.
        view.setFrameShape(QFrame::NoFrame);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setSelectionMode(QAbstractItemView::MultiSelection);
        view.setStyleSheet(QStringLiteral("QListView::item { height: 20px; }"));
        view.resize(200, 100);
        view.show();
        drag.setListView(&view);
    }
    QPointF rowCentre(int row)
    {
        // The centre moves with the scroll offset: scrolled by 20, row 4 spans 60 to 80 and its
        // centre is at 70.
        return QRectF(view.visualRect(view.model()->index(row, 0))).center();
    }
    GestureRouter *router() { return GestureRouter::routerForView(view.viewport()); }
    // Down, then far enough sideways for the pan to begin; later moves are drag changes.
    void press(QPointF p)
    {
        router()->pointersBegan(at(view.viewport(), p), 0);
        router()->pointersMoved(at(view.viewport(), p + QPointF(12, 0)), 5);
    }
    // Continues the pan that press() began, so press() has to come first.
    void move(QPointF p) { router()->pointersMoved(at(view.viewport(), p), 10); }
};

// In a list the selection mode decides whether a drag begins; in a grid the collection flag does.
// Each case sets the two inputs against each other, so an answer taken from the wrong one fails.
struct BeginCase
{
    const char *name;
    bool grid;
    QAbstractItemView::SelectionMode mode;
    bool collectionEnable;
    bool begins;
};
class DragBegins : public testing::TestWithParam<BeginCase>
{
};

TEST_P(DragBegins, OnlyInSelectingModes)
{
    const BeginCase &c = GetParam();
    QListView view;
    view.setModel(rowsModel(5, &view));
    if (c.grid)
        view.setViewMode(QListView::IconMode);
    view.setSelectionMode(c.mode);
    DragListSelection drag;
    drag.setListView(&view);
    drag.setCollectionDragEnable(c.collectionEnable);
    // The question is put directly, with no pointer events and without showing the view.
    EXPECT_EQ(drag.gestureRecognizerShouldBegin(drag.selG()), c.begins);
}

// The case names become part of the test names, where GoogleTest takes no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    DragList, DragBegins,
    testing::Values(
        BeginCase{"tableNotEditing", false, QAbstractItemView::SingleSelection, true, false},
        BeginCase{"tableMultipleSelection", false, QAbstractItemView::MultiSelection, false, true},
        BeginCase{"gridWithoutDragEnable", true, QAbstractItemView::MultiSelection, false, false},
        BeginCase{"gridWithDragEnable", true, QAbstractItemView::SingleSelection, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DragList, DragUpSelectsExactlyTheRangeWithOneCallPerChange)
{
    Table t;
    // Row 3 lies inside the coming range and row 0 outside it, so the drag meets one row to keep
    // and one to drop.
    t.view.selectionModel()->select(t.view.model()->index(3, 0), QItemSelectionModel::Select);
    t.view.selectionModel()->select(t.view.model()->index(0, 0), QItemSelectionModel::Select);
    // Scroll so rows 2..5 sit in the middle of the viewport, away from the edge zones.
    t.view.verticalScrollBar()->setValue(20);
    QSignalSpy selected(&t.drag, &DragListSelection::didSelectRow);
    QSignalSpy deselected(&t.drag, &DragListSelection::didDeselectRow);
    // Five points off the centre tells the true start from a row centre: 70 + 5 in the viewport,
    // plus the offset of 20, gives 95 in content coordinates.
    t.press(t.rowCentre(4) + QPointF(0, 5));
    t.move(t.rowCentre(3));
    t.move(t.rowCentre(2));
    EXPECT_EQ(selectedRows(&t.view), (QList<int>{2, 3, 4}));
    EXPECT_EQ(t.drag.startPoint().y(), t.rowCentre(4).y() + 5 + 20); // the true start, in content
    // Rows 2 and 4 became selected, row 0 lost its selection, row 3 kept its state.
    QList<int> sel;
    for (const auto &args : selected)
        sel << args.at(0).toModelIndex().row();
    std::sort(sel.begin(), sel.end());
    EXPECT_EQ(sel, (QList<int>{2, 4}));
    ASSERT_EQ(deselected.size(), 1);
    EXPECT_EQ(deselected.first().at(0).toModelIndex().row(), 0);
}

TEST(DragList, SelectionCrossesSections)
{
    QTreeView view;
    auto *model = new QStandardItemModel(&view);
    for (int s = 0; s < 2; ++s) {
        auto *section = new QStandardItem(QStringLiteral("section %1").arg(s));
        for (int r = 0; r < 3; ++r)
            section->appendRow(new QStandardItem(QStringLiteral("%1.%2").arg(s).arg(r)));
        model->appendRow(section);
    }
    view.setModel(model);
    // Rows under a collapsed section have no visual rectangle, so this must come before any
    // position is taken.
    view.expandAll();
    view.setSelectionMode(QAbstractItemView::MultiSelection);
    view.resize(200, 400);
    view.show();
    DragListSelection drag;
    drag.setListView(&view);
    const QModelIndex last0 = model->index(2, 0, model->index(0, 0));
    const QModelIndex first1 = model->index(0, 0, model->index(1, 0));
    auto *router = GestureRouter::routerForView(view.viewport());
    router->pointersBegan(at(view.viewport(), QRectF(view.visualRect(last0)).center()), 0);
    router->pointersMoved(
        at(view.viewport(), QRectF(view.visualRect(last0)).center() + QPointF(12, 0)), 5);
    router->pointersMoved(at(view.viewport(), QRectF(view.visualRect(first1)).center()), 10);
    const QModelIndexList sel = view.selectionModel()->selectedRows();
    // The second section's own row lies between the two ends, yet it stays out of the selection.
    ASSERT_EQ(sel.size(), 2);
    EXPECT_TRUE(sel.contains(last0));
    EXPECT_TRUE(sel.contains(first1));
}

TEST(DragList, PointerBelowTheEdgeScrollsByItsDepthUntilTheContentEnds)
{
    Table t(30); // 600 points of rows in a 100-point viewport: offsets up to 500
    t.press(t.rowCentre(2));
    // The bottom zone starts at 90 in the 100-point viewport, so a pointer at 104 is 14 into it.
    // The move itself makes the first step of 14, and each later step adds 14 more.
    t.move(QPointF(50, 104)); // 4 below the bottom edge, 14 past the zone's line
    const int first = t.view.verticalScrollBar()->value();
    EXPECT_EQ(first, 14);
    EXPECT_TRUE(t.drag.isTickPending());
    t.drag.updateTableViewScroll();
    EXPECT_EQ(t.view.verticalScrollBar()->value(), 28);
    // 35 steps reach 490 and the next one is cut short at 500; the bound of 100 only keeps a drag
    // that never stops from hanging the test.
    for (int i = 0; i < 100 && t.drag.isTickPending(); ++i)
        t.drag.updateTableViewScroll();
    EXPECT_FALSE(t.drag.isTickPending()); // stops at the content's end
    EXPECT_EQ(t.view.verticalScrollBar()->value(), t.view.verticalScrollBar()->maximum());
    EXPECT_EQ(selectedRows(&t.view).first(), 2);
    // The pointer has not moved since, so the rows up to 29 joined the range through scrolling
    // alone.
    EXPECT_EQ(selectedRows(&t.view).last(), 29);
}

TEST(DragList, PointerOverNoRowChangesNothing)
{
    Table t(3); // rows end at 60, the viewport reaches 100
    t.press(t.rowCentre(0));
    t.move(t.rowCentre(1));
    const QList<int> before = selectedRows(&t.view);
    EXPECT_EQ(before, (QList<int>{0, 1}));
    // 95 is inside the bottom edge zone, but three rows fit the viewport and there is nothing to
    // scroll to, so no further step is due either.
    t.move(QPointF(50, 95));
    EXPECT_EQ(selectedRows(&t.view), before);
    EXPECT_FALSE(t.drag.isTickPending());
}

TEST(DragList, GridSelectsItemsUnderTheRectangleAndScrollsAtTheTop)
{
    QListView view;
    view.setModel(rowsModel(60, &view));
    view.setViewMode(QListView::IconMode);
    view.setGridSize(QSize(50, 50));
    view.setUniformItemSizes(true);
    view.setMovement(QListView::Static);
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(200, 200);
    view.show();
    DragListSelection drag;
    drag.setListView(&view);
    drag.setCollectionDragEnable(true);
    // Starting at 100 leaves room to scroll up.
    view.verticalScrollBar()->setValue(100);
    auto *router = GestureRouter::routerForView(view.viewport());
    QSignalSpy selected(&drag, &DragListSelection::didSelectItem);
    router->pointersBegan(at(view.viewport(), QPointF(30, 105)), 0);
    router->pointersMoved(at(view.viewport(), QPointF(42, 105)), 5);
    // In content coordinates the rectangle runs from (30, 205) to (80, 210). With 50-point cells
    // that touches the first two columns of a single grid row, hence two items and two signals.
    router->pointersMoved(at(view.viewport(), QPointF(80, 110)), 10);
    EXPECT_EQ(view.verticalScrollBar()->value(), 100);
    EXPECT_EQ(view.selectionModel()->selectedIndexes().size(), 2);
    EXPECT_EQ(selected.size(), 2);
    router->pointersMoved(at(view.viewport(), QPointF(80, 3)), 20); // 3 inside the top edge
    EXPECT_EQ(view.verticalScrollBar()->value(), 93);               // up by 7
    EXPECT_TRUE(drag.isTickPending());
}

} // namespace
