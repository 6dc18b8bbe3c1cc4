// SPDX-License-Identifier: AGPL-3.0-or-later
// The tag tree table with its cells and pointer work, driven by synthetic pointer sequences:
// clicks, vertical drags that move a tag (to the top, under an open tag, after a last child,
// an open tag with its subtree), sideways drags of 21 and 20 points, auto-scroll zones, the
// title editor and the delete confirmation.
#include "../app/ShellFixture.h"

#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <app/ui/QlMenuCommands.h>
#include <library/QlBookTagTableCell.h>
#include <library/QlBookTagTableView.h>
#include <library/QlBookTagViewController.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/GestureRouter.h>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

namespace {

bool tagWaitUntil(const std::function<bool()> &done, int ms = 2000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class BookTagTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        tool = QlModelTool::globalInstance();
        ctx = tool->managedObjectContext();
        window.resize(400, 600);
        table = new QlBookTagTableView(&window);
        table->setGeometry(0, 0, 400, 600);
        table->setCurrentTagProvider([this] { return current; });
        table->setHomeIndexProvider([] { return 1; });
        window.show();
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QStringLiteral("SwitchTag"), nullptr,
            [this](const Notification &n) { switched << n.userInfo; });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        delete table;
        shell.end();
    }
    void tags(std::initializer_list<std::tuple<const char *, const char *, bool>> defs,
              const char *roots)
    {
        for (const auto &[id, links, closed] : defs) {
            auto *t = dynamic_cast<QlBookTag *>(ctx->insertNewObject(QlBookTag::entityName()));
            t->setValueForKey(QStringLiteral("tagid"), QString::fromLatin1(id));
            t->setValueForKey(QStringLiteral("tagname"),
                              QStringLiteral("$$$CATEGORY1$$$") + QLatin1String(id));
            t->setValueForKey(QStringLiteral("taglinks"), QString::fromLatin1(links));
            t->setValueForKey(QStringLiteral("tagclose"), closed);
        }
        ASSERT_TRUE(ctx->save().ok());
        shell.app->defaults()->setStringForKey(QLatin1String(roots),
                                               BookTagTree::rootLinksKey(1));
        table->loadTags();
    }
    QString rows() const
    {
        QStringList out;
        for (const BookTagEntry *e : table->infoLst())
            out << QStringLiteral("%1:%2").arg(e->tagid).arg(e->level);
        return out.join(QLatin1Char(' '));
    }
    // The centre of a tag row in the viewport.
    QPointF rowCentre(int row) const { return QRectF(table->frameForRow({1, row})).center(); }
    QlBookTagTableCell *cell(int row) const
    {
        return qobject_cast<QlBookTagTableCell *>(table->widgetForRow({1, row}));
    }
    GestureRouter *router() const { return GestureRouter::routerForView(table->viewport()); }
    static GesturePointerSet at(QPointF p)
    {
        GesturePointer g;
        g.pos = p;
        return {g};
    }
    // Presses at `from`, moves through `path` 20 ms apart and releases at the last point.
    void drag(QPointF from, const QList<QPointF> &path)
    {
        qint64 t = ++clock * 10000;
        router()->pointersBegan(at(from), t);
        for (const QPointF &p : path) {
            t += 20;
            router()->pointersMoved(at(p), t);
            QCoreApplication::processEvents();
        }
        router()->pointersEnded(at(path.isEmpty() ? from : path.last()), t + 20);
        QCoreApplication::processEvents();
    }
    void click(QPointF p)
    {
        qint64 t = ++clock * 10000;
        router()->pointersBegan(at(p), t);
        router()->pointersEnded(at(p), t + 30);
        tagWaitUntil([] { return false; }, 400); // past the double-tap interval
    }

    ShellFixture shell;
    std::shared_ptr<QlModelTool> tool;
    store::Context *ctx = nullptr;
    QWidget window;
    QlBookTagTableView *table = nullptr;
    QString current;
    QObject observer;
    QList<QVariantMap> switched;
    int clock = 0;
};

} // namespace

TEST_F(BookTagTableTest, CellsShowDepthMarkersAndBadges)
{
    const QList<float> widths = QlBookTagTableCell::stripeWidths();
    ASSERT_EQ(widths.size(), 6);
    EXPECT_FLOAT_EQ(widths.at(0), 30.0f);
    EXPECT_FLOAT_EQ(widths.at(1), 26.25f);
    EXPECT_FLOAT_EQ(widths.at(2), 22.96875f);

    tags({{"A", "B", false}, {"B", "C", false}, {"C", "", false}, {"D", "E", true}, {"E", "", false}},
         "A|D");
    ASSERT_EQ(rows(), QStringLiteral("A:0 B:1 C:2 D:0"));
    struct Case
    {
        int row;
        const char *marker;
        bool expandable;
        int backgroundX; // the stripes of its depth lie left of the background
    };
    const Case cases[] = {{0, "-", true, 0}, {1, "-", true, 30}, {2, "\u00b7", false, 56},
                          {3, "+", true, 0}};
    for (const Case &c : cases) {
        QlBookTagTableCell *row = cell(c.row);
        ASSERT_TRUE(row) << c.row;
        EXPECT_EQ(row->levelPoint()->text(), QString::fromUtf8(c.marker)) << c.row;
        EXPECT_EQ(row->levelBtn()->isEnabled(), c.expandable) << c.row;
        EXPECT_EQ(row->boundBackView()->x(), c.backgroundX) << c.row;
    }
    // Folding changes the marker in place: it stands where a freshly bound row's stands.
    const QRect openMarker = cell(0)->levelPoint()->glyphRect();
    table->expandOrCollapseTag(tool->getBookTag(QStringLiteral("A")));
    ASSERT_EQ(rows(), QStringLiteral("A:0 D:0"));
    EXPECT_EQ(cell(0)->levelPoint()->text(), QStringLiteral("+"));
    EXPECT_EQ(cell(0)->levelPoint()->glyphRect(), cell(1)->levelPoint()->glyphRect());
    EXPECT_NE(cell(0)->levelPoint()->glyphRect(), openMarker);
    table->expandOrCollapseTag(tool->getBookTag(QStringLiteral("A")));
    EXPECT_EQ(cell(0)->levelPoint()->text(), QStringLiteral("-"));
    EXPECT_EQ(cell(0)->levelPoint()->glyphRect(), openMarker);
    // Outside edit mode: no menu button, a 50 points wider title, and the count 0.2 s later.
    auto titleRoom = [&] {
        QLabel *title = cell(0)->titleLabel();
        return cell(0)->width() - title->x() - title->width();
    };
    EXPECT_TRUE(cell(0)->menuBtn()->isHidden());
    EXPECT_EQ(titleRoom(), 30);
    EXPECT_TRUE(tagWaitUntil([&] { return cell(0)->numLabel() != nullptr; }));
    table->setEditMode(true);
    EXPECT_FALSE(cell(0)->menuBtn()->isHidden());
    EXPECT_EQ(titleRoom(), 80);

    // Chooser mode: no fixed rows, no badge, stripes shaded from white.
    table->setTagsSelecting(true);
    table->loadTags();
    EXPECT_EQ(table->numberOfRows(table, 0), 0);
    tagWaitUntil([] { return false; }, 300);
    EXPECT_FALSE(cell(1)->numLabel());
    const QColor firstStripe = QlTheme::blend(QlTheme::blend(QColor(Qt::white), QColor(Qt::black), 0.95),
                                              QColor(Qt::white), 0.6);
    EXPECT_EQ(cell(1)->levelView()->grab().toImage().pixelColor(5, 5).rgb(), firstStripe.rgb());
}

// Folding a tag redoes only the rows below it; after every fold, of open and closed tags at
// every depth, leaves and tags under a closed one, the rows and their open flags are those a
// fresh load gives, and the table has exactly those rows.
TEST_F(BookTagTableTest, FoldsGiveTheRowsOfAFreshLoad)
{
    tags({{"A", "A1|A2", false}, {"A1", "A11|A12", false}, {"A11", "", false}, {"A12", "X", true},
          {"X", "", false}, {"A2", "A21", false}, {"A21", "", false}, {"B", "B1", true}, {"B1", "B11", false},
          {"B11", "", false}, {"C", "", false}},
         "A|B|C");
    const auto shown = [](const BookTagTree &tree) {
        QStringList out;
        for (const BookTagEntry *e : tree.infoLst())
            out << QStringLiteral("%1:%2%3").arg(e->tagid).arg(e->level).arg(e->open ? "+" : "");
        return out.join(QLatin1Char(' '));
    };
    const char *folds[] = {"A1", "A", "A", "B", "B1", "B11", "A12", "A1", "X", "B", "A21", "C", "A12", "A2"};
    for (const char *id : folds) {
        table->expandOrCollapseTag(tool->getBookTag(QString::fromLatin1(id)));
        BookTagTree fresh;
        fresh.setTool(tool.get());
        fresh.load(1);
        EXPECT_EQ(shown(table->tree()), shown(fresh)) << "after folding " << id;
        const VirtualTableView *view = table;
        EXPECT_EQ(view->numberOfRows(1), table->infoLst().size()) << "after folding " << id;
    }
}

TEST_F(BookTagTableTest, NamesFromOtherDevicesArePlainText)
{
    auto *t = dynamic_cast<QlBookTag *>(ctx->insertNewObject(QlBookTag::entityName()));
    t->setValueForKey(QStringLiteral("tagid"), QStringLiteral("X"));
    t->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY1$$$<img src=x>"));
    ASSERT_TRUE(ctx->save().ok());
    table->loadTags();
    ASSERT_TRUE(cell(0));
    EXPECT_EQ(cell(0)->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(cell(0)->titleLabel()->text(), QStringLiteral("<img src=x>"));
}

TEST_F(BookTagTableTest, ClicksChooseTheFilter)
{
    tags({{"A", "", false}}, "A");
    click(QRectF(table->frameForRow({0, 0})).center());
    click(QRectF(table->frameForRow({0, 1})).center());
    click(rowCentre(0));
    ASSERT_EQ(switched.size(), 3);
    EXPECT_TRUE(switched.at(0).isEmpty());
    EXPECT_EQ(switched.at(1).value(QStringLiteral("uncategorized")), QVariant(true));
    EXPECT_EQ(switched.at(2).value(QStringLiteral("tag")).toString(), QStringLiteral("A"));
    // Rows are list items to assistive technology, the chosen one selected.
    current = QStringLiteral("A");
    table->refreshSelection();
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(cell(0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("A"));
    EXPECT_TRUE(row->state().selected);
    QAccessibleInterface *all = QAccessible::queryAccessibleInterface(table->widgetForRow({0, 0}));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->role(), QAccessible::ListItem);
    EXPECT_FALSE(all->state().selected);
}

// The picture a dragged row lifts is the row a little larger, in the screen's pixels
// (library_ratio_tests runs this at a ratio of 2, where it shrank to half the row).
TEST_F(BookTagTableTest, ADraggedRowsPictureIsTheRowALittleLarger)
{
    tags({{"A", "", false}, {"B", "", false}}, "A|B");
    table->setEditMode(true);
    const QPointF start = rowCentre(1);
    qint64 t = ++clock * 10000;
    router()->pointersBegan(at(start), t);
    router()->pointersMoved(at(start - QPointF(0, 12)), t += 20);
    QCoreApplication::processEvents();
    ASSERT_TRUE(table->dragPicture());
    const QPixmap shown = table->dragPicture()->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.devicePixelRatio(), table->devicePixelRatioF());
    const QSize lifted = table->dragPicture()->size();
    EXPECT_NEAR(lifted.height(), cell(1)->height() * 1.05, 1);
    EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(lifted)) << "drawn at its size";
    router()->pointersEnded(at(start - QPointF(0, 12)), t += 20);
    EXPECT_TRUE(tagWaitUntil([&] { return !table->dragPicture(); }));
}

TEST_F(BookTagTableTest, VerticalDragsMoveTags)
{
    struct Case
    {
        const char *what;
        int from;
        QList<int> over; // rows the pointer passes, the last one where it is released
        const char *rows;
        const char *roots;
    };
    // Before each case: A:0 A1:1 A2:1 B:0 B1:1 C:0.
    const Case cases[] = {
        {"to the top", 5, {4, 3, 2, 1, 0}, "C:0 A:0 A1:1 A2:1 B:0 B1:1", "C|A|B"},
        {"below an open tag", 5, {4}, "A:0 A1:1 A2:1 B:0 C:1 B1:1", "A|B"},
        {"below a last child", 5, {4, 3}, "A:0 A1:1 A2:1 C:1 B:0 B1:1", "A|B"},
        {"an open tag with its subtree", 0, {1, 2, 3}, "B:0 B1:1 C:0 A:0 A1:1 A2:1", "B|C|A"},
    };
    for (const Case &c : cases) {
        for (QlBookTag *t : tool->getBookTags())
            ctx->deleteObject(t);
        tags({{"A", "A1|A2", false}, {"A1", "", false}, {"A2", "", false},
              {"B", "B1", false}, {"B1", "", false}, {"C", "", false}},
             "A|B|C");
        table->setEditMode(true);
        ASSERT_EQ(rows(), QStringLiteral("A:0 A1:1 A2:1 B:0 B1:1 C:0"));
        const QPointF start = rowCentre(c.from);
        QList<QPointF> path{start + QPointF(0, c.from == 0 ? 12 : -12)};
        // Rows are looked up after the drag began (an open tag closes first).
        qint64 t = ++clock * 10000;
        router()->pointersBegan(at(start), t);
        router()->pointersMoved(at(path.first()), t += 20);
        QCoreApplication::processEvents();
        ASSERT_TRUE(table->grabbedObject()) << c.what;
        ASSERT_TRUE(table->dragPicture()) << c.what;
        for (int row : c.over) {
            router()->pointersMoved(at(rowCentre(row)), t += 20);
            QCoreApplication::processEvents();
        }
        router()->pointersEnded(at(rowCentre(c.over.last())), t += 20);
        EXPECT_TRUE(tagWaitUntil([&] { return !table->dragPicture(); })) << c.what;
        EXPECT_FALSE(table->grabbedObject()) << c.what;
        EXPECT_EQ(rows(), QLatin1String(c.rows)) << c.what;
        EXPECT_EQ(shell.app->defaults()->stringForKey(BookTagTree::rootLinksKey(1)),
                  QLatin1String(c.roots))
            << c.what;
    }
}

TEST_F(BookTagTableTest, SidewaysDragsIndentBeyondTwentyPoints)
{
    struct Case
    {
        const char *what;
        int row;
        int dx;
        const char *rows; // "+" stands for a new group tag
        bool editorOpens;
    };
    const Case cases[] = {
        {"21 points right indents", 2, 21, "A:0 A1:1 A2:2 B:0", false},
        {"20 points changes nothing", 2, 20, "A:0 A1:1 A2:1 B:0", false},
        {"21 points left outdents", 1, -21, "A:0 A1:0 A2:1 B:0", false},
        {"the first row gets a new group", 0, 21, "+:0 A:1 A1:2 A2:2 B:0", true},
    };
    for (const Case &c : cases) {
        delete table->titleEditor();
        for (QlBookTag *t : tool->getBookTags())
            ctx->deleteObject(t);
        tags({{"A", "A1|A2", false}, {"A1", "", false}, {"A2", "", false}, {"B", "", false}},
             "A|B");
        table->setEditMode(true);
        const QPointF start = rowCentre(c.row);
        drag(start, {start + QPointF(c.dx / 2.0, 0), start + QPointF(c.dx, 0)});
        QString expected = QLatin1String(c.rows);
        if (QlBookTag *group = table->tree().tempEditTag())
            expected.replace(QLatin1Char('+'), group->tagid());
        EXPECT_EQ(rows(), expected) << c.what;
        EXPECT_EQ(tagWaitUntil([&] { return table->titleEditor() != nullptr; }, 400), c.editorOpens)
            << c.what;
    }
}

TEST_F(BookTagTableTest, AFingerDragsRowsSidewaysAlsoOutsideEditMode)
{
    tags({{"A", "A1|A2", false}, {"A1", "", false}, {"A2", "", false}, {"B", "", false}}, "A|B");
    table->setEditMode(false);
    const QPointF start = rowCentre(2);
    const QList<QPointF> path{start + QPointF(8, 0), start + QPointF(16, 0), start + QPointF(26, 0)};

    // Outside edit mode the mouse's drag changes nothing.
    drag(start, path);
    EXPECT_EQ(rows(), QStringLiteral("A:0 A1:1 A2:1 B:0"));

    // A finger's sideways drag on the touch screen indents the row, as the window delivers it.
    static QPointingDevice *screen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    QWidget *viewport = table->viewport();
    QTest::touchEvent(viewport, screen).press(0, start.toPoint(), viewport);
    for (const QPointF &p : path) {
        QTest::qWait(20);
        QTest::touchEvent(viewport, screen).move(0, p.toPoint(), viewport);
    }
    QTest::qWait(20);
    QTest::touchEvent(viewport, screen).release(0, path.last().toPoint(), viewport);
    EXPECT_TRUE(tagWaitUntil([&] { return rows() == QLatin1String("A:0 A1:1 A2:2 B:0"); }))
        << qPrintable(rows());
    EXPECT_TRUE(switched.isEmpty()) << "a drag is no click";
}

TEST_F(BookTagTableTest, AutoScrollZones)
{
    struct Case
    {
        double y;
        double rate;
    };
    const Case cases[] = {{600, 1}, {550, 0.5}, {501, 0.01}, {300, 0}, {101, 0}, {100, 0},
                          {50, -0.5}, {0, -1}, {-30, -1}};
    for (const Case &c : cases)
        EXPECT_NEAR(QlBookTagTableView::scrollingRateFor(c.y, 600), c.rate, 1e-9) << c.y;

    // A pointer held in the bottom zone scrolls the table while the tag travels.
    std::vector<std::tuple<const char *, const char *, bool>> many;
    QStringList ids;
    for (int i = 0; i < 40; ++i)
        ids << QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
    for (const QString &id : ids) {
        auto *t = dynamic_cast<QlBookTag *>(ctx->insertNewObject(QlBookTag::entityName()));
        t->setValueForKey(QStringLiteral("tagid"), id);
        t->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY1$$$") + id);
    }
    ASSERT_TRUE(ctx->save().ok());
    shell.app->defaults()->setStringForKey(ids.join(QLatin1Char('|')), BookTagTree::rootLinksKey(1));
    table->loadTags();
    table->setEditMode(true);
    const QPointF start = rowCentre(0);
    qint64 t = ++clock * 10000;
    router()->pointersBegan(at(start), t);
    router()->pointersMoved(at(start + QPointF(0, 12)), t += 20);
    router()->pointersMoved(at(QPointF(start.x(), 590)), t += 20);
    EXPECT_GT(table->scrollingRate(), 0.8);
    EXPECT_TRUE(tagWaitUntil([&] { return table->contentOffset() > 20; }));
    router()->pointersEnded(at(QPointF(start.x(), 590)), t += 20);
    EXPECT_TRUE(tagWaitUntil([&] { return !table->dragPicture(); }));
    EXPECT_EQ(table->scrollingRate(), 0);
    EXPECT_GT(table->tree().visibleRow(QStringLiteral("T00")), 10);
}

TEST_F(BookTagTableTest, TitleEditorAndDeleteConfirmation)
{
    tags({{"A", "A1|A2", false}, {"A1", "", false}, {"A2", "", false}, {"B", "", false}}, "A|B");
    table->setEditMode(true);
    table->beginEditTag(tool->getBookTag(QStringLiteral("B")));
    TagTitleEditView *editor = table->titleEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->parentWidget(), &window);
    EXPECT_EQ(editor->textView()->text(), QStringLiteral("B"));
    editor->textView()->setText(QStringLiteral("A1"));
    editor->finish();
    EXPECT_EQ(shell.prompts->asked.value(0), QStringLiteral("Name conflict"));
    EXPECT_EQ(tool->getBookTag(QStringLiteral("B"))->tagname(), QStringLiteral("$$$CATEGORY1$$$B"));
    table->beginEditTag(tool->getBookTag(QStringLiteral("B")));
    table->titleEditor()->textView()->setText(QStringLiteral("Botany"));
    table->titleEditor()->finish();
    EXPECT_EQ(tool->getBookTag(QStringLiteral("B"))->tagname(),
              QStringLiteral("$$$CATEGORY1$$$Botany"));

    // Deleting: the count of the subtree is asked about; the current filter goes first.
    current = QStringLiteral("A");
    shell.prompts->answers = {1}; // cancel
    table->deleteLine(QStringLiteral("A"));
    EXPECT_TRUE(shell.prompts->asked.last().contains(QLatin1String("3")));
    EXPECT_TRUE(tool->getBookTag(QStringLiteral("A")));
    switched.clear();
    shell.prompts->answers = {0};
    table->deleteLine(QStringLiteral("A"));
    ASSERT_EQ(switched.size(), 1);
    EXPECT_TRUE(switched.first().isEmpty());
    EXPECT_FALSE(tool->getBookTag(QStringLiteral("A1")));
    EXPECT_EQ(rows(), QStringLiteral("B:0"));
}

// A tag's name field holds the keys as it opens, its old name chosen: what is typed at once
// replaces the name, and Return gives the keys back to the list.
TEST_F(BookTagTableTest, TheNameFieldTakesKeysTypedAtOnce)
{
    tags({{"A", "", false}, {"B", "", false}}, "A|B");
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    table->setEditMode(true);
    table->setFocus();
    table->beginEditTag(tool->getBookTag(QStringLiteral("B")));
    TagTitleEditView *editor = table->titleEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(QApplication::focusWidget(), editor->textView());
    EXPECT_EQ(editor->textView()->selectedText(), QStringLiteral("B"));
    QTest::keyClicks(nullptr, QStringLiteral("Botany"));
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
    EXPECT_EQ(tool->getBookTag(QStringLiteral("B"))->tagname(), QStringLiteral("$$$CATEGORY1$$$Botany"));
    EXPECT_EQ(QApplication::focusWidget(), table);
}

TEST_F(BookTagTableTest, RowMenuCommands)
{
    tags({{"A", "A1", false}, {"A1", "", false}, {"B", "B1", false}, {"B1", "", false}}, "A|B");
    table->setEditMode(true);
    ASSERT_TRUE(cell(2));
    cell(2)->menuClick();
    ASSERT_TRUE(table->popover());
    const QVariant object = QlMenuCommands::object(table);
    // An open tag with children is closed for the move and opened again.
    EXPECT_TRUE(QlMenuCommands::send(object, QStringLiteral("increaseLineLevel:"), QStringLiteral("B")));
    EXPECT_EQ(rows(), QStringLiteral("A:0 A1:1 B:1 B1:2"));
    EXPECT_FALSE(table->popover());
    EXPECT_TRUE(QlMenuCommands::send(object, QStringLiteral("decreaseLineLevel:"), QStringLiteral("B")));
    EXPECT_EQ(rows(), QStringLiteral("A:0 A1:1 B:0 B1:1"));
    EXPECT_EQ(shell.app->defaults()->stringForKey(BookTagTree::rootLinksKey(1)), QStringLiteral("A|B"));
    // Only the menu's commands can be reached through a menu row.
    EXPECT_FALSE(QlMenuCommands::send(object, QStringLiteral("addTag:"), QVariant()));
}

TEST_F(BookTagTableTest, RealClicksReachRowsAndButtons)
{
    tags({{"A", "A1", false}, {"A1", "", false}, {"B", "", false}}, "A|B");
    table->setEditMode(true);
    // A click where the user's mouse lands: the widget under the point gets the events.
    auto clickAt = [&](QWidget *w, QPoint local) {
        QWidget *target = w->childAt(local) ? w->childAt(local) : w;
        const QPoint p = target->mapFrom(w, local);
        QTest::mousePress(target, Qt::LeftButton, {}, p);
        QTest::mouseRelease(target, Qt::LeftButton, {}, p, 30);
        tagWaitUntil([] { return false; }, 400); // past the double-tap interval
    };
    clickAt(table->viewport(), rowCentre(2).toPoint());
    ASSERT_EQ(switched.size(), 1);
    EXPECT_EQ(switched.first().value(QStringLiteral("tag")).toString(), QStringLiteral("B"));
    // In edit mode the menu and expand buttons take their clicks; the filter stays.
    switched.clear();
    QToolButton *menu = cell(0)->menuBtn();
    clickAt(menu, menu->rect().center());
    EXPECT_TRUE(table->popover());
    table->removePopover();
    QAbstractButton *expand = cell(0)->levelBtn();
    clickAt(expand, expand->rect().center());
    EXPECT_EQ(rows(), QStringLiteral("A:0 B:0"));
    EXPECT_TRUE(switched.isEmpty());

    // A real drag: the widget pressed keeps the moves, as under a mouse grab; B goes on top.
    const QPoint from = rowCentre(1).toPoint();
    QWidget *grab = table->viewport()->childAt(from);
    ASSERT_TRUE(grab);
    auto local = [&](QPointF p) { return grab->mapFrom(table->viewport(), p.toPoint()); };
    QTest::mousePress(grab, Qt::LeftButton, {}, local(from));
    for (QPointF p : {QPointF(from) - QPointF(0, 10), rowCentre(0), rowCentre(0) - QPointF(0, 5)}) {
        QTest::mouseMove(grab, local(p), 20);
        QCoreApplication::processEvents();
    }
    QTest::mouseRelease(grab, Qt::LeftButton, {}, local(rowCentre(0) - QPointF(0, 5)), 20);
    EXPECT_TRUE(tagWaitUntil([&] { return !table->dragPicture(); }));
    EXPECT_EQ(rows(), QStringLiteral("B:0 A:0"));
    EXPECT_EQ(shell.app->defaults()->stringForKey(BookTagTree::rootLinksKey(1)),
              QStringLiteral("B|A"));
    EXPECT_TRUE(switched.isEmpty());
}

// A vertical drag made with the mouse, delivered as the window delivers it: the row pressed
// turns into the empty place the tag travels in as the drag begins, and the moves and the
// release still reach the table. They were lost with the pressed row, so the picture of the row
// stayed over the list and the tag never moved.
TEST_F(BookTagTableTest, AMouseDragThroughTheWindowMovesTheTagAndEnds)
{
    tags({{"A", "", false}, {"B", "", false}, {"C", "", false}}, "A|B|C");
    table->setEditMode(true);
    QWindow *handle = window.windowHandle();
    ASSERT_TRUE(handle);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto inWindow = [&](QPointF p) { return table->viewport()->mapTo(&window, p.toPoint()); };
    const QPoint from = inWindow(rowCentre(2));
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QPoint last = from;
    for (QPointF p : {rowCentre(2) - QPointF(0, 10), rowCentre(1), rowCentre(0), rowCentre(0) - QPointF(0, 5)}) {
        last = inWindow(p);
        QTest::mouseMove(handle, last, 20);
        QCoreApplication::processEvents();
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {}, last, 20);
    EXPECT_TRUE(tagWaitUntil([&] { return !table->dragPicture(); }));
    EXPECT_FALSE(table->grabbedObject());
    EXPECT_EQ(rows(), QStringLiteral("C:0 A:0 B:0"));
    // The pointer is the table's again: a click chooses a row.
    switched.clear();
    tagWaitUntil([] { return false; }, 400);
    QTest::mouseClick(handle, Qt::LeftButton, {}, inWindow(rowCentre(1)));
    tagWaitUntil([&] { return !switched.isEmpty(); }, 1000);
    ASSERT_EQ(switched.size(), 1);
    EXPECT_EQ(switched.first().value(QStringLiteral("tag")).toString(), QStringLiteral("A"));
}

TEST_F(BookTagTableTest, ARootOrderFromAnotherDeviceReloadsTheTree)
{
    tags({{"A", "", false}, {"B", "", false}, {"C", "", false}}, "A|B|C");
    ASSERT_EQ(rows(), QStringLiteral("A:0 B:0 C:0"));
    shell.app->defaults()->setStringForKey(QStringLiteral("C|A|B"), BookTagTree::rootLinksKey(1));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateTagRootLinks"),
                                                              nullptr);
    EXPECT_EQ(rows(), QStringLiteral("C:0 A:0 B:0"));
}

TEST_F(BookTagTableTest, ChooserClicksFileAndUnfileTheItems)
{
    tags({{"A", "A1", false}, {"A1", "", false}, {"B", "", false}}, "A|B");
    auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(QStringLiteral("T"));
    topic->setTaglist(QStringLiteral("B"));
    ASSERT_TRUE(ctx->save().ok());
    QObject shelf;
    int refreshed = 0;
    NotificationCenter::defaultCenter()->addObserver(
        &shelf, QStringLiteral("RefreshTagOnShelf"), nullptr,
        [&](const Notification &) { ++refreshed; });
    table->setTagsSelecting(true);
    table->setSelectedBooks({topic});
    table->loadTags();
    ASSERT_EQ(rows(), QStringLiteral("A:0 A1:1 B:0"));
    // The carried tag shows chosen; clicks on the rows (real mouse events) toggle the others.
    EXPECT_TRUE(table->isSelected({1, 2}));
    EXPECT_FALSE(table->isSelected({1, 1}));
    const struct
    {
        int row;
        const char *taglist;
    } steps[] = {{1, "B|A1"}, {2, "A1"}, {1, ""}};
    for (const auto &s : steps) {
        // Delivered where a user's click lands: the widget under the point.
        const QPoint p = rowCentre(s.row).toPoint();
        QWidget *target = table->viewport()->childAt(p);
        ASSERT_TRUE(target) << s.row;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(table->viewport(), p));
        QCoreApplication::processEvents();
        EXPECT_EQ(topic->taglist(), QLatin1String(s.taglist)) << s.row;
    }
    EXPECT_EQ(refreshed, 3);
    // Choosing in chooser mode never switches the library's filter.
    EXPECT_TRUE(switched.isEmpty());
    NotificationCenter::defaultCenter()->removeObserver(&shelf);
}

// The fixed rows of the notebooks category count archived copies of forum notebooks only
// in forum mode; the hosts switch it off, whatever a previous host left.
TEST_F(BookTagTableTest, ForumModeDecidesWhetherForumCopiesCount)
{
    struct Notebook
    {
        const char *id;
        bool forum;
        bool archived;
    };
    const Notebook notebooks[] = {{"live", false, false},
                                  {"forum-copy", true, true},
                                  {"plain-archive", false, true}};
    for (const Notebook &n : notebooks) {
        auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
        t->setValueForKey(QStringLiteral("topicid"), QString::fromLatin1(n.id));
        t->setValueForKey(QStringLiteral("title"), QString::fromLatin1(n.id));
        t->setValueForKey(QStringLiteral("localbookmd5"), QStringLiteral("doc"));
        if (n.forum)
            t->setValueForKey(QStringLiteral("forumid"), QStringLiteral("forum-1"));
        if (n.archived)
            t->setValueForKey(QStringLiteral("historydate"), QDateTime::currentDateTimeUtc());
        auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QlBookNote::entityName()));
        note->setNoteid(QString::fromLatin1(n.id) + QStringLiteral("-note"));
        note->setTopicid(QString::fromLatin1(n.id));
        note->setValueForKey(QStringLiteral("zindex"), 0);
    }
    ASSERT_TRUE(ctx->save().ok());
    table->setHomeIndexProvider([] { return 2; });
    table->setDisplayTopicCount(true);
    table->setForumMode(true);
    EXPECT_EQ(table->countForFixedRow(0), 2);
    table->setForumMode(false);
    EXPECT_EQ(table->countForFixedRow(0), 1);
}

TEST(TagPaneTest, WhatThePaneShowsPerCategoryAndMode)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.launch(false));
    struct Case
    {
        int category;
        const char *current;
        bool chooser;
        const char *title;
        bool switchShown;
        bool folders;
        const char *addButton; // empty: none
    };
    const Case cases[] = {
        {1, "", false, "TAGS (Documents)", true, false, "Add Tag"},
        {1, "$$$Folders", false, "TAGS (Documents)", true, true, "New Folder"},
        {2, "$$$Folders", false, "TAGS (Notebooks)", false, false, "Add Tag"},
        {3, "", false, "TAGS (Decks)", false, false, "Add Tag"},
        {1, "$$$Folders", true, "TAGS (Documents)", false, false, ""},
    };
    for (const Case &c : cases) {
        QWidget window;
        window.resize(400, 500);
        // The main window's own letters are light, for its dark header: the pane must not
        // take them.
        window.setPalette(QlTheme::windowPalette(window.palette(), QColor(64, 64, 64)));
        QlBookTagViewController pane;
        pane.setHomeIndexProvider([&] { return c.category; });
        pane.setCurrentTagProvider([&] { return QString::fromLatin1(c.current); });
        pane.view()->setParent(&window);
        pane.view()->setGeometry(window.rect());
        pane.tagsView()->setTagsSelecting(c.chooser);
        window.show();
        pane.prepareToShow();
        EXPECT_EQ(pane.paneTitle(), QLatin1String(c.title)) << c.category << c.current;
        EXPECT_EQ(!pane.tagsSwitch()->isHidden(), c.switchShown) << c.category << c.current;
        EXPECT_EQ(pane.showsFolders(), c.folders) << c.category << c.current;
        EXPECT_EQ(pane.addButton()->isHidden(), QByteArray(c.addButton).isEmpty())
            << c.category << c.current;
        if (!QByteArray(c.addButton).isEmpty()) {
            EXPECT_EQ(pane.addButton()->accessibleName(), QLatin1String(c.addButton))
                << c.category << c.current;
        }
        // The bar's words read clearly on it: the title, or the switch's choice not taken.
        QWidget *bar = pane.tagsSwitch()->parentWidget();
        QWidget *words = c.switchShown ? static_cast<QWidget *>(pane.foldersSwitch()->isChecked()
                                                                     ? pane.tagsSwitch()
                                                                     : pane.foldersSwitch())
                                       : bar->findChild<QLabel *>();
        ASSERT_NE(words, nullptr);
        EXPECT_GE(measureContrast(words->grab().toImage()).ratio, 4.5) << c.category << c.current;
    }
    // In stream mode the documents pane has no switch, by the application's flag or a host's.
    {
        QlBookTagViewController pane;
        pane.setHomeIndexProvider([] { return 1; });
        pane.setCurrentTagProvider([] { return QString(); });
        pane.view()->resize(400, 500);
        pane.view()->show();
        shell.app->defaults()->setBoolForKey(true, QStringLiteral("quillon_streammode"));
        pane.prepareToShow();
        EXPECT_TRUE(pane.tagsSwitch()->isHidden());
        EXPECT_TRUE(pane.foldersSwitch()->isHidden());
        shell.app->defaults()->setBoolForKey(false, QStringLiteral("quillon_streammode"));
        pane.prepareToShow();
        EXPECT_FALSE(pane.tagsSwitch()->isHidden());
        pane.setStreamProvider([] { return true; });
        pane.prepareToShow();
        EXPECT_TRUE(pane.tagsSwitch()->isHidden());
    }
    // The switch shows the folders without changing the filter; the add button follows.
    QlBookTagViewController pane;
    pane.setHomeIndexProvider([] { return 1; });
    pane.setCurrentTagProvider([] { return QString(); });
    pane.view()->resize(400, 500);
    pane.view()->show();
    pane.prepareToShow();
    pane.switchFolderMode(1);
    EXPECT_TRUE(pane.showsFolders());
    EXPECT_EQ(pane.addButton()->accessibleName(), QStringLiteral("New Folder"));
    pane.switchFolderMode(0);
    EXPECT_FALSE(pane.showsFolders());
    // A screen reader's Toggle on a choice switches as a click does; it only ticked the choice.
    QAccessibleInterface *folders = QAccessible::queryAccessibleInterface(pane.foldersSwitch());
    ASSERT_TRUE(folders && folders->actionInterface());
    folders->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(pane.showsFolders());
    EXPECT_EQ(pane.addButton()->accessibleName(), QStringLiteral("New Folder"));
    QTest::mouseClick(pane.tagsSwitch(), Qt::LeftButton);
    EXPECT_FALSE(pane.showsFolders());
    EXPECT_EQ(pane.addButton()->accessibleName(), QStringLiteral("Add Tag"));
    // The add button makes a new last root and opens its title editor.
    pane.addTag();
    ASSERT_EQ(pane.tagsView()->infoLst().size(), 1);
    EXPECT_TRUE(pane.tagsView()->tree().tempEditTag());
    shell.end();
}
