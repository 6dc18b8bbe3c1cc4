// SPDX-License-Identifier: AGPL-3.0-or-later
// The virtual list: heights known before any row exists, widgets only for rows in view,
// updates that keep widgets with their rows (and fall back to a reload when the source
// disagrees), selection, reordering, rows placed by the host, and estimated heights settled as
// rows come near the view.
#include <platform/ui/VirtualTableView.h>

#include <QApplication>
#include <QPointer>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Checks a virtual table against a source whose row heights sit in plain lists, so that tops,
// offsets and widget counts can be worked out by hand. A test changes the lists first and then
// tells the view, which asks the source back for counts, heights and widgets; the outcome is read
// from the view's rectangles, the labels' texts and the source's counters. One fixture gives exact
// heights, the other answers estimates until the view settles a range of rows. A further test sets
// up two views side by side and expects two ways of reloading to end alike.
class Source : public VirtualTableSource
{
public:
    // The lists' sizes are also the section and row counts the view gets: {{40, 40}, {40}} is two
    // sections, the first with two rows.
    QList<QList<int>> sections; // per section, the rows' heights
    QList<qreal> placedTops;    // section 0 only
    int made = 0;
    // Never set back, so widgetAsksBeforeHeights can only rise until the first height is asked
    // for. EstimatingSource answers heights without counting them here, so neither counter is of
    // use with it.
    int heightAsks = 0;
    int widgetAsksBeforeHeights = 0;
    // Holds row numbers without their section: a row listed here is movable in every section.
    QSet<int> movable;
    bool refuseReused = false; // makes a new widget even when handed one
    bool reloadOnMove = false; // reloads the table from the moved data, as a card does

    int numberOfSections(VirtualTableView *) override { return int(sections.size()); }
    int numberOfRows(VirtualTableView *, int s) override { return int(sections[s].size()); }
    qreal rowHeight(VirtualTableView *, TableIndex i) override
    {
        ++heightAsks;
        return sections[i.section][i.row];
    }
    QWidget *rowWidget(VirtualTableView *, TableIndex i, QWidget *reused) override
    {
        if (heightAsks == 0)
            ++widgetAsksBeforeHeights;
        // qobject_cast answers null for a null pointer as well as for a widget of another kind, so
        // one check below covers no widget offered, an unsuitable one and a refused one.
        auto *label = refuseReused ? nullptr : qobject_cast<QLabel *>(reused);
        if (!label) {
            label = new QLabel;
            ++made;
        }
        // The text records the index the row has at this moment. A widget that is later carried to
        // another index keeps its old text until the view asks for the row again, so the text
        // shows whether a row was filled anew.
        label->setText(QStringLiteral("%1:%2").arg(i.section).arg(i.row));
        return label;
    }
    // Section 0 answers no height, so a table of one section has rows only and its tops are plain
    // sums of row heights; every later section adds 30.
    qreal sectionHeaderHeight(VirtualTableView *, int s) override { return s > 0 ? 30 : 0; }
    QWidget *sectionHeaderWidget(VirtualTableView *, int s) override
    {
        return new QLabel(QStringLiteral("header %1").arg(s));
    }
    void setRowSelected(VirtualTableView *, QWidget *w, TableIndex, bool selected) override
    {
        // The mark sits on the widget, not in the source, so a widget made anew for a selected row
        // carries it only if the view tells it again.
        w->setProperty("selected", selected);
    }
    qreal placedRowTop(VirtualTableView *, TableIndex i) override { return placedTops[i.row]; }
    bool canMoveRow(VirtualTableView *, TableIndex i) override { return movable.contains(i.row); }
    void moveRow(VirtualTableView *view, TableIndex from, TableIndex to) override
    {
        // takeAt runs before insert, so to.row counts in the list without the moved row. Moving 0
        // to 3 in {41, 40, 40, 40, 40} first leaves four 40s, then puts 41 at index 3: {40, 40,
        // 40, 41, 40}.
        sections[to.section].insert(to.row, sections[from.section].takeAt(from.row));
        // The reload happens inside the view's own call to this method, so when the call returns
        // the view already has the rows in their new order.
        if (reloadOnMove)
            view->reloadData();
    }
};

// A null widget or one that is no label gives an empty string, so a row without a widget shows up
// as an empty entry in a compared list instead of crashing the test.
QString textOf(QWidget *w)
{
    auto *label = qobject_cast<QLabel *>(w);
    return label ? label->text() : QString();
}

// Serves tests outside the Table fixture; within it the member of the same name hides this one.
QStringList shownTexts(const VirtualTableView &view)
{
    QStringList out;
    for (const TableIndex &i : view.indexesForVisibleRows())
        out << textOf(view.widgetForRow(i));
    return out;
}

class Table : public testing::Test
{
protected:
    void SetUp() override
    {
        // Sized before any source is set, so the first layout already has the 200 that the tests
        // count with: five rows of 40.
        view.resize(300, 200);
        view.show();
    }
    void fill(int rows, int height = 40)
    {
        source.sections = {QList<int>(rows, height)};
        view.setSource(&source);
    }
    QStringList shownTexts()
    {
        QStringList out;
        for (const TableIndex &i : view.indexesForVisibleRows())
            out << textOf(view.widgetForRow(i));
        return out;
    }
    // The view's rows stand where a fresh view over the same rows puts them.
    void expectLayoutOfAFreshView(const std::string &label)
    {
        // Only the heights are copied, as selection, offset and reuse must have no say in where
        // rows stand. The copy is declared before the fresh view and so outlives it.
        Source copy;
        copy.sections = source.sections;
        VirtualTableView fresh;
        fresh.resize(view.size());
        fresh.setSource(&copy);
        // A failed ASSERT leaves this helper but not the calling test. It keeps the loops below
        // from comparing rows when the two views do not even agree on how many there are.
        ASSERT_EQ(view.totalRows(), fresh.totalRows()) << label;
        for (int s = 0; s < view.numberOfSections(); ++s) {
            for (int r = 0; r < view.numberOfRows(s); ++r) {
                EXPECT_EQ(view.rectForRow({s, r}).top(), fresh.rectForRow({s, r}).top()) << label << " " << s << ":" << r;
                EXPECT_EQ(view.rectForRow({s, r}).height(), fresh.rectForRow({s, r}).height()) << label << " " << s << ":" << r;
            }
        }
    }
    // Members are destroyed in reverse order, so the view goes first and its source is still there
    // while it does. Swapping the two lines would end that.
    Source source;
    VirtualTableView view;
};

TEST_F(Table, HeightsComeFirstAndOnlyVisibleRowsHaveWidgets)
{
    source.sections = {QList<int>(10000, 40)};
    source.sections[0][3] = 100;
    view.setSource(&source);
    EXPECT_EQ(source.widgetAsksBeforeHeights, 0);
    EXPECT_DOUBLE_EQ(view.contentHeight(), 9999 * 40 + 100);
    EXPECT_EQ(view.visibleRowWidgets().size(), 4); // 40+40+40+100 fills the 200 shown
    // Rows 0 to 2 take 120 and row 3 takes 100, so row 4 begins at 220. A row owns its top but not
    // its bottom edge: 219 is still row 3, 220 is row 4, and a position above the content gives
    // the index {-1, -1}.
    EXPECT_EQ(view.rectForRow({0, 4}), QRectF(0, 220, view.viewport()->width(), 40));
    EXPECT_EQ(view.indexAtContentY(219), (TableIndex{0, 3}));
    EXPECT_EQ(view.indexAtContentY(220), (TableIndex{0, 4}));
    EXPECT_EQ(view.indexAtContentY(-1), (TableIndex{-1, -1}));

    view.scrollToRow({0, 5000}, VirtualTableView::ScrollPosition::Top);
    // Row 3 is 60 higher than the others, so every row below it stands 60 lower than its number
    // times 40: row 5000 begins at 200060.
    EXPECT_DOUBLE_EQ(view.contentOffset(), 5000 * 40 + 60);
    EXPECT_EQ(view.verticalScrollBar()->value(), 5000 * 40 + 60);
    EXPECT_EQ(shownTexts().first(), "0:5000");
    EXPECT_LE(view.visibleRowWidgets().size(), 6);
    EXPECT_EQ(view.widgetForRow({0, 0}), nullptr);

    view.scrollToRow({0, 9999}, VirtualTableView::ScrollPosition::Middle);
    // The last row begins at 400020, so centring it would need an offset of 399940. The content
    // ends at 400060 and 200 of it shows, which stops the offset at 399860.
    EXPECT_DOUBLE_EQ(view.contentOffset(), view.maximumContentOffset());
    EXPECT_EQ(shownTexts().last(), "0:9999");
}

// After a resize the bar is there exactly when the content scrolls, in the frame of the resize:
// no event is processed between the resize and the look, as none is before a first paint.
TEST_F(Table, ScrollBarFollowsAResizeAtOnce)
{
    fill(6); // 240 high
    QApplication::processEvents();
    struct Step
    {
        int height;
        bool bar;
    };
    // The heights lie on both sides of the 240 the rows need: at 240 all of them fit and no bar is
    // due, at 239 one is. Growing and shrinking alternate so that the bar has to go as well as
    // come.
    const Step steps[] = {{300, false}, {200, true}, {240, false}, {239, true}, {120, true}, {700, false}};
    for (const Step &step : steps) {
        view.resize(300, step.height);
        // isVisibleTo asks whether the bar would show within the view, whatever the state of the
        // window around it.
        EXPECT_EQ(view.verticalScrollBar()->isVisibleTo(&view), step.bar) << step.height << " high";
        // The rows take the width the bar leaves them.
        for (QWidget *row : view.visibleRowWidgets())
            EXPECT_EQ(row->width(), view.viewport()->width()) << step.height << " high";
    }
}

TEST_F(Table, ReusedRowsKeepTheWidgetCountBounded)
{
    view.setReusesRows(true);
    fill(1000);
    const int first = source.made;
    // At offset 0 five rows fill the view. At 150 it spans 150 to 350 and touches rows 3 to 8,
    // which is six, so a few widgets beyond the first five are allowed, however many of the
    // thousand rows pass by.
    for (int y = 0; y < 40000; y += 150)
        view.setContentOffset(y);
    EXPECT_LE(source.made, first + 2);
    EXPECT_LE(view.visibleRowWidgets().size(), 7);
}

TEST_F(Table, HeightReloadMovesWidgetsWithoutMakingNewOnes)
{
    fill(100, 40);
    QWidget *top = view.widgetForRow({0, 0});
    const int made = source.made;
    for (QList<int> &s : source.sections)
        std::fill(s.begin(), s.end(), 20);
    view.reloadHeights();
    EXPECT_EQ(view.widgetForRow({0, 0}), top);
    EXPECT_EQ(view.widgetForRow({0, 1})->geometry().top(), 20);
    // At 40 high five rows fill the 200 shown, at 20 high ten do. The five already there must keep
    // their widgets, as the check on row 0 shows for the first.
    EXPECT_EQ(source.made, made + 5); // the rows that came into view, nothing else
    EXPECT_DOUBLE_EQ(view.contentHeight(), 2000);
}

TEST_F(Table, SectionsHeaderFooterAndInsets)
{
    source.sections = {{40, 40}, {40}};
    auto *header = new QLabel("table header");
    header->resize(10, 25);
    view.setTableHeaderView(header);
    view.setContentInsets(QMargins(0, 10, 0, 90));
    view.setSource(&source);
    // The top inset of 10 and the table header's 25 come before the first row. Its section ends at
    // 35 + 80 = 115, where the header of section 1 takes 30, so that section's row stands from 145
    // to 185; the bottom inset of 90 then counts towards the content height.
    EXPECT_EQ(view.rectForRow({0, 0}).top(), 35);
    EXPECT_EQ(view.rectForHeader(1), QRectF(0, 115, view.viewport()->width(), 30));
    EXPECT_EQ(view.rectForRow({1, 0}).top(), 145);
    EXPECT_DOUBLE_EQ(view.contentHeight(), 185 + 90);
    // Nobody tells the view of this resize: it has to notice by itself that its header changed.
    // Once events have run, the first row begins at 10 + 5.
    header->resize(10, 5);
    QApplication::processEvents();
    EXPECT_EQ(view.rectForRow({0, 0}).top(), 15);
}

TEST_F(Table, ReplacedHeadersAndFootersLeaveTheScreenAtOnce)
{
    // Before the event loop deletes them, views that were replaced must not paint.
    source.sections = {{40}, {40}};
    view.setSource(&source);
    QList<QPointer<QWidget>> old;
    // Row texts look like "0:0", so the prefix picks out section headers alone. Section 0 has
    // none, which leaves exactly the one of section 1.
    for (QLabel *l : view.viewport()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (l->text().startsWith("header"))
            old << l;
    }
    ASSERT_EQ(old.size(), 1);
    auto *header = new QLabel("header view");
    auto *footer = new QLabel("footer view");
    view.setTableHeaderView(header);
    view.setTableFooterView(footer);
    view.setTableHeaderView(new QLabel("second header"));
    view.setTableFooterView(nullptr);
    view.reloadData();
    // No events have run since the views were replaced, so the test can still read these pointers.
    // Processing events before these checks could leave them dangling.
    EXPECT_FALSE(header->isVisible());
    EXPECT_FALSE(footer->isVisible());
    ASSERT_TRUE(old.first());
    EXPECT_FALSE(old.first()->isVisible());
    QStringList shown;
    // What may remain is the new table header and the header made for section 1 by the reload. The
    // list is sorted because the order of children is not what is being checked.
    for (QLabel *l : view.viewport()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (l->isVisible() && !l->text().contains(':'))
            shown << l->text();
    }
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"header 1", "second header"}));
}

TEST_F(Table, UpdatesKeepWidgetsWithTheirRows)
{
    fill(10);
    QWidget *second = view.widgetForRow({0, 1});
    view.selectRow({0, 1});

    // The source changes before the view is told, since the view compares its announced counts
    // with the source's. The new row's 60 and the old row 0's 40 put the followed row at 100.
    source.sections[0].insert(0, 60);
    view.insertRows({{0, 0}});
    EXPECT_EQ(view.widgetForRow({0, 2}), second);
    EXPECT_TRUE(view.isSelected({0, 2}));
    EXPECT_EQ(view.rectForRow({0, 2}).top(), 100);

    // Removing index 0 twice takes what were rows 0 and 1, because the list closes up after the
    // first removal. deleteRows instead gets both indexes as they were before any row left.
    source.sections[0].removeAt(0);
    source.sections[0].removeAt(0);
    view.deleteRows({{0, 0}, {0, 1}});
    EXPECT_EQ(view.widgetForRow({0, 0}), second);
    EXPECT_TRUE(view.isSelected({0, 0}));

    source.sections[0].move(0, 3);
    view.moveRow({0, 0}, {0, 3});
    EXPECT_EQ(view.widgetForRow({0, 3}), second);
    EXPECT_EQ(view.selectedRow(), (TableIndex{0, 3}));
}

TEST_F(Table, ARunOfDeletedRowsKeepsTheOtherRowsHeightsAndWidgets)
{
    // A fold deletes one run: at the start, in the middle and at the end of a section.
    struct Case
    {
        int section, first, count;
    };
    for (const Case c : {Case{0, 0, 3}, Case{0, 2, 25}, Case{0, 35, 5}, Case{1, 1, 4}}) {
        source.sections = {{}, {}};
        // Heights go 20, 30, 40 and start over, so neighbouring rows always differ and a row that
        // took over its neighbour's height would be noticed.
        for (int r = 0; r < 40; ++r)
            source.sections[0] << 20 + r % 3 * 10;
        for (int r = 0; r < 6; ++r)
            source.sections[1] << 25 + r;
        view.setSource(&source);
        view.reloadData();
        const TableIndex kept{0, 1};
        // The first case deletes rows 0 to 2 and with them the row to be kept, so there is no
        // widget to follow. In the other cases the deletion lies after row 1 of section 0, whose
        // index therefore stays the same.
        QWidget *keptWidget = c.section == 0 && c.first <= 1 ? nullptr : view.widgetForRow(kept);
        QList<TableIndex> gone;
        for (int k = 0; k < c.count; ++k)
            gone << TableIndex{c.section, c.first + k};
        source.sections[c.section].remove(c.first, c.count);
        view.deleteRows(gone);

        expectLayoutOfAFreshView(std::to_string(c.section) + "/" + std::to_string(c.first));
        if (keptWidget) {
            EXPECT_EQ(view.widgetForRow(kept), keptWidget) << c.first;
        }
    }
}

TEST_F(Table, ScatteredDeletesKeepHeightsAndRowsThatLeaveAreHiddenBeforeAnyPaint)
{
    view.setReusesRows(true);
    source.sections = {{}, {}};
    for (int r = 0; r < 40; ++r)
        source.sections[0] << 20 + r % 3 * 10;
    for (int r = 0; r < 10; ++r)
        source.sections[1] << 25;
    view.setSource(&source);
    QList<QPointer<QWidget>> shownBefore;
    for (QWidget *w : view.visibleRowWidgets())
        shownBefore << w;
    ASSERT_FALSE(shownBefore.isEmpty());

    // Unsorted, with a repeat, across both sections, taking every row in view.
    const QList<TableIndex> gone{{1, 3}, {0, 5}, {0, 2}, {0, 5}, {1, 0}, {0, 0}, {0, 1}, {0, 3}, {0, 4},
                                 {0, 6}, {0, 7}, {0, 8}, {0, 9}};
    QList<TableIndex> sorted = gone;
    std::sort(sorted.begin(), sorted.end());
    // std::unique drops only repeats that stand next to each other, hence the sort before it.
    // Without this the repeated {0, 5} would take a second, unrelated row from the source.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Going from the last index to the first keeps the remaining ones valid: removing row 9 leaves
    // row 8 where it was, while removing row 0 first would shift every later row.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
        source.sections[it->section].removeAt(it->row);
    view.deleteRows(gone);

    expectLayoutOfAFreshView("scattered");
    EXPECT_EQ(shownTexts().first(), "0:0");

    // Rows that leave (all but one here) are hidden before any paint shows them: by a grab
    // before the event loop, or by the event loop without a paint.
    auto dropAllButFirst = [&] {
        // The indexes are gathered from the source's present sizes, so this has to happen before
        // the source is cut down to one row. Section 1 loses its rows but stays as a section.
        QList<TableIndex> rows;
        for (int s = 0; s < 2; ++s) {
            for (int r = s == 0 ? 1 : 0; r < source.sections[s].size(); ++r)
                rows << TableIndex{s, r};
        }
        source.sections = {{source.sections[0].first()}, {}};
        view.deleteRows(rows);
    };
    for (const bool grab : {true, false}) {
        QList<QPointer<QWidget>> before;
        for (QWidget *w : view.visibleRowWidgets())
            before << w;
        ASSERT_GT(before.size(), 3);
        dropAllButFirst();
        if (grab)
            view.viewport()->grab();
        else
            QApplication::sendPostedEvents();
        const QList<QWidget *> after = view.visibleRowWidgets();
        ASSERT_EQ(after.size(), 1);
        for (const QPointer<QWidget> &w : std::as_const(before)) {
            // The widgets must still exist here, as leaving the view is not the same as being
            // deleted. Of those shown before, just the one that still stands for a row may be
            // visible.
            ASSERT_TRUE(w);
            EXPECT_EQ(w->isVisible(), after.contains(w.data())) << textOf(w).toStdString() << grab;
        }
        // Fills the table again so that the second round, without a grab, also starts with more
        // than three rows in view.
        source.sections = {QList<int>(30, 30), QList<int>(5, 30)};
        view.reloadData();
        QApplication::sendPostedEvents();
    }

    // A source that makes new rows instead of taking the pooled ones: those leave at once,
    // before their deletion.
    source.refuseReused = true;
    view.reloadData();
    view.viewport()->grab();
    const QList<QWidget *> rowsNow = view.visibleRowWidgets();
    for (QLabel *l : view.viewport()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (l->isVisible()) {
            EXPECT_TRUE(rowsNow.contains(l) || l->text().startsWith("header")) << l->text().toStdString();
        }
    }
}

TEST_F(Table, RowsThatLeaveWhileTheTableIsHiddenStayAwayWhenItShowsAgain)
{
    view.setReusesRows(true);
    // isVisible is false for everything inside a hidden view, so this tells something only after
    // the view is shown again. With one section there are no section headers that could be taken
    // for stray rows.
    auto strayRows = [&] {
        QStringList out;
        const QList<QWidget *> rows = view.visibleRowWidgets();
        for (QLabel *l : view.viewport()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (l->isVisible() && !rows.contains(l))
                out << l->text();
        return out;
    };
    // Emptied while hidden (a pane the user has left), then shown again with no rows.
    fill(10);
    ASSERT_FALSE(view.visibleRowWidgets().isEmpty());
    view.hide();
    source.sections = {{}};
    view.reloadData();
    QApplication::sendPostedEvents();
    view.show();
    QApplication::sendPostedEvents();
    EXPECT_TRUE(view.visibleRowWidgets().isEmpty());
    EXPECT_EQ(strayRows(), QStringList{});
    // Fewer rows while hidden: only those show, on widgets taken from the pool.
    fill(10);
    const int made = source.made;
    view.hide();
    source.sections = {QList<int>(2, 40)};
    view.reloadData();
    QApplication::sendPostedEvents();
    view.show();
    QApplication::sendPostedEvents();
    EXPECT_EQ(shownTexts(), (QStringList{"0:0", "0:1"}));
    EXPECT_EQ(strayRows(), QStringList{});
    // Ten rows had put five widgets in view, more than the two rows left need, so none has to be
    // made.
    EXPECT_EQ(source.made, made);
}

TEST_F(Table, AnUpdateTheSourceDisagreesWithReloads)
{
    fill(10);
    QWidget *first = view.widgetForRow({0, 0});
    source.sections[0].append({40, 40}); // two rows added, one announced
    // The view knew ten rows and hears of one more, which makes eleven, but the source answers
    // twelve. The announced change cannot be applied to that, so the view reads everything again
    // and row 0 gets another widget.
    view.insertRows({{0, 10}});
    EXPECT_EQ(view.totalRows(), 12);
    EXPECT_NE(view.widgetForRow({0, 0}), first); // rebuilt
    QApplication::processEvents();
    EXPECT_EQ(view.visibleRowWidgets().size(), 5);
}

TEST_F(Table, SectionUpdates)
{
    source.sections = {{40}, {40, 40}};
    view.setSource(&source);
    source.sections.insert(1, {50});
    view.insertSections({1});
    EXPECT_EQ(view.numberOfSections(), 3);
    EXPECT_EQ(view.numberOfRows(2), 2);
    EXPECT_EQ(view.rectForRow({1, 0}).height(), 50);
    source.sections.removeAt(0);
    view.deleteSections({0});
    EXPECT_EQ(view.numberOfRows(0), 1);
    // The deleted section and the one that takes its place both have a single row, so the count
    // alone would not tell them apart; the height of 50 does.
    EXPECT_EQ(view.rectForRow({0, 0}).height(), 50);
}

TEST_F(Table, ClicksSelectOneOrMany)
{
    fill(10);
    QList<TableIndex> selected;
    QObject::connect(&view, &VirtualTableView::didSelectRow,
                     [&](TableIndex i) { selected << i; });
    QTest::mouseClick(view.widgetForRow({0, 2}), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(selected, (QList<TableIndex>{{0, 2}}));
    EXPECT_TRUE(view.widgetForRow({0, 2})->property("selected").toBool());
    QTest::mouseClick(view.widgetForRow({0, 3}), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(view.selectedRows(), (QList<TableIndex>{{0, 3}}));
    EXPECT_FALSE(view.widgetForRow({0, 2})->property("selected").toBool());

    view.setAllowsMultipleSelection(true);
    QTest::mouseClick(view.widgetForRow({0, 1}), Qt::LeftButton, {}, QPoint(5, 5));
    // Row 3 was selected before multiple selection was allowed and stays so. The answer comes in
    // row order, not in the order of the clicks, and a click on a selected row takes it out again.
    EXPECT_EQ(view.selectedRows(), (QList<TableIndex>{{0, 1}, {0, 3}}));
    QTest::mouseClick(view.widgetForRow({0, 3}), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(view.selectedRows(), (QList<TableIndex>{{0, 1}}));
    // Selection survives scrolling the row out of view and back.
    view.setContentOffset(300);
    // Ten rows make 400, so the offset of 300 is held at 200; row 1, from 40 to 80, is still out
    // of view there. Back at the top its widget has to carry the selected mark.
    view.setContentOffset(0);
    EXPECT_TRUE(view.widgetForRow({0, 1})->property("selected").toBool());
}

// A source that drops its rows and reads new ones before anything draws may skip the reload of
// no rows in between: the one reload leaves the table where the pair would, however far it
// was scrolled, however high its header and footer, whatever was selected.
TEST(TableReload, OneReloadAfterEmptyLeavesTheTableAsAnEmptyReloadAndAFullOneDo)
{
    struct Case
    {
        const char *name;
        int oldRows;
        int newRows;
        int header; // heights, 0 for none
        int footer;
        qreal offset;
        QList<TableIndex> selected;
    };
    const Case cases[] = {
        {"scrolled, rows selected", 40, 30, 0, 0, 300, {{0, 5}, {0, 7}}},
        {"header and footer higher than the view, scrolled past them", 40, 30, 150, 150, 700, {{0, 9}}},
        {"scrolled less than the empty table allows", 40, 30, 260, 0, 50, {}},
        {"at the top, nothing selected", 40, 3, 0, 30, 0, {}},
        {"fewer new rows than the view shows", 40, 2, 0, 0, 500, {{0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct Side
        {
            // Declared before the view so that it outlives it, as in the fixture.
            Source source;
            VirtualTableView view;
            int scrolls = 0;
        };
        Side pair, one;
        for (Side *side : {&pair, &one}) {
            side->view.resize(300, 200);
            side->view.setReusesRows(true);
            side->view.setAllowsMultipleSelection(true);
            if (c.header) {
                auto *header = new QLabel("header");
                header->resize(10, c.header);
                side->view.setTableHeaderView(header);
            }
            if (c.footer) {
                auto *footer = new QLabel("footer");
                footer->resize(10, c.footer);
                side->view.setTableFooterView(footer);
            }
            side->view.show();
            side->source.sections = {QList<int>(c.oldRows, 40)};
            side->view.setSource(&side->source);
            side->view.setContentOffset(c.offset);
            for (const TableIndex &i : c.selected)
                side->view.selectRow(i);
            // Connected last, so the scrolling done to set up the case is not counted and the two
            // sides compare the reloads alone.
            QObject::connect(&side->view, &VirtualTableView::didScroll, [side] { ++side->scrolls; });
        }
        // Makes sure the starting offset was not cut short, as the case would then test another
        // position than it names.
        ASSERT_EQ(one.view.contentOffset(), c.offset);
        pair.source.sections = {};
        // The empty table is what pulls the offset back. With a header and a footer of 150 each,
        // 300 remain and 200 show, so 700 drops to 100; with a header of 260 the limit is 60 and
        // an offset of 50 stays. The single reload has to arrive at the same place without ever
        // seeing the empty source.
        pair.view.reloadData();
        pair.source.sections = {QList<int>(c.newRows, 40)};
        pair.view.reloadData();
        one.source.sections = {QList<int>(c.newRows, 40)};
        one.view.reloadDataAfterEmpty();

        EXPECT_EQ(one.view.contentOffset(), pair.view.contentOffset());
        EXPECT_EQ(one.view.verticalScrollBar()->value(), pair.view.verticalScrollBar()->value());
        EXPECT_EQ(one.view.selectedRows(), pair.view.selectedRows());
        EXPECT_EQ(one.scrolls, pair.scrolls);
        QStringList shownPair, shownOne;
        for (const TableIndex &i : pair.view.indexesForVisibleRows())
            shownPair << textOf(pair.view.widgetForRow(i));
        for (const TableIndex &i : one.view.indexesForVisibleRows())
            shownOne << textOf(one.view.widgetForRow(i));
        EXPECT_EQ(shownOne, shownPair);
    }
}

TEST_F(Table, EditingModeReordersMovableRows)
{
    source.sections = {{41, 40, 40, 40, 40}}; // tell the moved row by its height
    view.setSource(&source);
    source.movable = {0};
    QList<QPair<TableIndex, TableIndex>> moves;
    QObject::connect(&view, &VirtualTableView::rowMoved,
                     [&](TableIndex a, TableIndex b) { moves << qMakePair(a, b); });
    QWidget *vp = view.viewport();
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        // A move event names no button of its own but lists the left one as held, which is what
        // makes it part of a drag. The event is sent straight to the viewport, so the real pointer
        // plays no part.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
    };
    drag({5, 5}, {5, 130}); // not editing: nothing moves
    EXPECT_TRUE(moves.isEmpty());
    view.setEditing(true);
    drag({5, 50}, {5, 170}); // row 1 is not movable
    EXPECT_TRUE(moves.isEmpty());
    // The rows begin at 0, 41, 81, 121 and 161, so 130 lies in row 3. The earlier drag began at
    // 50, in row 1, which the source does not let move.
    drag({5, 5}, {5, 130});
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0].second, (TableIndex{0, 3}));
    EXPECT_EQ(source.sections[0][3], 41);
    EXPECT_EQ(view.rectForRow({0, 3}).height(), 41);

    // A source that reloads as it takes the move: each row shows its own content, the
    // dropped row is not moved a second time.
    source.reloadOnMove = true;
    // The row of height 41 now stands at index 3, from 120 to 161, so a press at 125 takes hold of
    // it and the drop at 5 lands on row 0.
    source.movable = {3};
    drag({5, 125}, {5, 5});
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(source.sections[0][0], 41);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(textOf(view.widgetForRow({0, row})), QStringLiteral("0:%1").arg(row)) << row;
    EXPECT_EQ(view.rectForRow({0, 0}).height(), 41);
}

TEST_F(Table, PlacedModeUsesTheHostsTops)
{
    source.sections = {{40, 40, 40}};
    source.placedTops = {0, 500, 30};
    view.setPlacedMode(true);
    view.setSource(&source);
    // The content ends at the lowest bottom, 500 + 40, and not at the sum of the heights, which
    // would be 120. Rows may overlap and need not stand in index order: row 2 covers 30 to 70 and
    // so shares 30 to 40 with row 0.
    EXPECT_DOUBLE_EQ(view.contentHeight(), 540);
    EXPECT_EQ(view.rectForRow({0, 1}).top(), 500);
    EXPECT_EQ(view.indexesForVisibleRows(), (QList<TableIndex>{{0, 0}, {0, 2}}));
    EXPECT_EQ(view.indexAtContentY(35), (TableIndex{0, 2})); // the later row lies on top
    view.setContentOffset(400); // no further than the last row's bottom
    // 540 less the 200 shown leaves 340 as the furthest offset, which puts the row placed at 500
    // at 160 in the viewport.
    EXPECT_DOUBLE_EQ(view.contentOffset(), 340);
    EXPECT_EQ(view.indexesForVisibleRows(), (QList<TableIndex>{{0, 1}}));
    EXPECT_EQ(view.widgetForRow({0, 1})->geometry().top(), 160);
}

// Rows answer an estimate until the table settles them; their real heights vary around it.
class EstimatingSource : public Source
{
public:
    static constexpr int kEstimate = 40;
    QSet<int> settled; // section 0 only
    // Gives 20, 50, 80, 110 and 140 in turn. None of them equals the estimate, so settling any row
    // changes its height, by 20 less up to 100 more.
    static int realHeight(int row) { return 20 + (row % 5) * 30; }
    qreal rowHeight(VirtualTableView *, TableIndex i) override
    {
        return settled.contains(i.row) ? realHeight(i.row) : kEstimate;
    }
    bool settleRowHeights(VirtualTableView *, TableIndex first, TableIndex last) override
    {
        bool changed = false;
        for (int r = first.row; r <= last.row; ++r) {
            // A row settles once and keeps its height from then on. The answer tells the table
            // whether heights it has already read are out of date; a range settled before gives
            // false.
            if (!settled.contains(r)) {
                settled.insert(r);
                changed = changed || realHeight(r) != kEstimate;
            }
        }
        return changed;
    }
};

class EstimatedTable : public testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(300, 200);
        view.show();
        // Just the number of entries matters here, as rowHeight is overridden and never reads
        // these zeros. The estimates add up to a content height of 400000 at first.
        source.sections = {QList<int>(10000, 0)};
        view.setSource(&source);
    }
    // Every row with a widget is settled and its widget stands at its real height, the rows one
    // under another.
    void expectShownRowsSettled(const std::string &label)
    {
        const QList<TableIndex> shown = view.indexesForVisibleRows();
        ASSERT_FALSE(shown.isEmpty()) << label;
        int bottom = -1;
        for (const TableIndex &i : shown) {
            EXPECT_TRUE(source.settled.contains(i.row)) << label << " row " << i.row;
            QWidget *w = view.widgetForRow(i);
            ASSERT_NE(w, nullptr) << label << " row " << i.row;
            EXPECT_EQ(w->height(), EstimatingSource::realHeight(i.row)) << label << " row " << i.row;
            // There is nothing to compare the first row with, and it may begin above the viewport.
            // From the second on, each top must meet the bottom before it; QRect's bottom is the
            // last pixel inside, hence the 1 added below.
            if (bottom >= 0) {
                EXPECT_EQ(w->geometry().top(), bottom) << label << " row " << i.row;
            }
            bottom = w->geometry().bottom() + 1;
        }
    }
    // Turns a content position into one on the screen, so a row can be followed while the offset
    // and the heights above it change together.
    int screenTop(TableIndex i) const { return int(std::lround(view.rectForRow(i).top() - view.contentOffset())); }
    EstimatingSource source;
    VirtualTableView view;
};

TEST_F(EstimatedTable, OnlyRowsNearTheViewAreSettled)
{
    expectShownRowsSettled("first screen");
    // A screen above and below the view at most, and a few rows over.
    EXPECT_LT(source.settled.size(), 40);
    EXPECT_FALSE(source.settled.contains(5000));
    view.setContentOffset(200000); // a jump far down the estimated extent
    expectShownRowsSettled("after a jump");
    // The first screen and the jump may each settle fewer than 40 rows; the thousands of rows
    // passed over in between must stay estimates.
    EXPECT_LT(source.settled.size(), 80);
    view.scrollToRow({0, 9999}, VirtualTableView::ScrollPosition::Bottom);
    expectShownRowsSettled("at the end");
    EXPECT_EQ(shownTexts(view).last(), "0:9999");
    ASSERT_NE(view.widgetForRow({0, 9999}), nullptr);
    EXPECT_EQ(view.widgetForRow({0, 9999})->geometry().bottom() + 1, view.viewport()->height());
}

TEST_F(EstimatedTable, ScrollingUpKeepsTheRowsInViewSteady)
{
    view.setContentOffset(200000);
    // Read back instead of taken as 200000, because settling rows can shift the offset. For the
    // same reason the loop below also has a limit of steps: if a row above grows from 40 to 140,
    // the offset must grow by 100 to hold the screen still.
    const qreal start = view.contentOffset();
    // Each step settles rows above the view whose heights differ from their estimates: the
    // rows on the screen move by the step, not by what the rows above turned out to be.
    for (int step = 0; step < 300 && view.contentOffset() > start - 3000; ++step) {
        const TableIndex first = view.indexesForVisibleRows().first();
        const int before = screenTop(first);
        view.setContentOffset(view.contentOffset() - 10);
        ASSERT_EQ(screenTop(first), before + 10) << "step " << step;
        expectShownRowsSettled("step " + std::to_string(step));
    }
}

TEST_F(EstimatedTable, ScrollingToARowLandsWhereAsked)
{
    struct Case
    {
        int row;
        VirtualTableView::ScrollPosition position;
    };
    // Real heights here are 20, 50 and 110, none of them the estimate, so a position worked out
    // from estimates alone would miss. The cases share one view, so later jumps also cross rows
    // that are already settled.
    const Case cases[] = {{7000, VirtualTableView::ScrollPosition::Middle},
                          {3001, VirtualTableView::ScrollPosition::Top},
                          {6003, VirtualTableView::ScrollPosition::Bottom}};
    const int h = view.viewport()->height();
    for (const Case &c : cases) {
        view.scrollToRow({0, c.row}, c.position);
        expectShownRowsSettled("row " + std::to_string(c.row));
        const QRect frame = view.frameForRow({0, c.row});
        switch (c.position) {
        case VirtualTableView::ScrollPosition::Top: EXPECT_EQ(frame.top(), 0) << c.row; break;
        case VirtualTableView::ScrollPosition::Bottom: EXPECT_EQ(frame.bottom() + 1, h) << c.row; break;
        // Takes the Middle case. QRect's centre is rounded down: a row of 20 centred in 200 spans
        // 90 to 109 and answers 99, not 100, hence the tolerance of 1.
        default: EXPECT_NEAR(frame.center().y(), h / 2, 1) << c.row; break;
        }
    }
}

} // namespace
