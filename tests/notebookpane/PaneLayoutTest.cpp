// SPDX-License-Identifier: AGPL-3.0-or-later
// The layout pass: frames per arrangement and width, floating buttons, the edit bar.
#include "PaneFixture.h"

#include <app/AddonLoader.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <mindmap/MindMapScrollView.h>
#include <outline/DigestTableView.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRouter.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>

#include <QPointer>
#include <QScrollBar>

#include <TestWait.h>

#include <gtest/gtest.h>

using mindmap::MindMapScrollView;

namespace {

// One add-on in every window, recording the controllers whose layout it saw.
class LayoutAddon final : public AddonInstance
{
public:
    QString path() const override { return QStringLiteral("layout-addon"); }
    void sceneWillResignActive() override {}
    void sceneDidBecomeActive() override {}
    void notebookWillOpen(const QString &) override {}
    void notebookWillClose(const QString &) override {}
    void documentDidOpen(const QString &) override {}
    void documentWillClose(const QString &) override {}
    // Appends on each call, duplicates included, so the last entry is the controller whose
    // notification came latest.
    void controllerWillLayoutSubviews(QObject *controller) override { laidOut << controller; }
    QVariantList additionalShortcutKeys() override { return {}; }
    QVariant queryShortcutKeyWithKeyFlags(const QString &, qint64) override { return {}; }
    void processShortcutKeyWithKeyFlags(const QString &, qint64) override {}
    // Plain pointers that are neither owned nor watched: compare them, but don't follow one after
    // its controller may be gone.
    QList<QObject *> laidOut;
};

// Hands out the same add-on whichever delegate asks. The loading and switching calls do nothing,
// because the add-on exists from the start.
class OneAddonLoader final : public AddonLoader
{
public:
    explicit OneAddonLoader(LayoutAddon *addon)
        : m_addon(addon)
    {
    }
    void loadExtensions(UIKitBridgeAppDelegate *) override {}
    bool mayLoad(const QString &) const override { return true; }
    bool loadExtension(UIKitBridgeAppDelegate *, const QString &) override { return true; }
    void unloadExtension(UIKitBridgeAppDelegate *, const QString &) override {}
    QStringList loadedPaths(UIKitBridgeAppDelegate *) const override { return {m_addon->path()}; }
    void switchExtension(UIKitBridgeAppDelegate *, const QString &, bool) override {}
    bool openAddon(UIKitBridgeAppDelegate *, const QString &, bool) override { return false; }
    QList<AddonInstance *> extensions(UIKitBridgeAppDelegate *) const override { return {m_addon}; }

private:
    // Borrowed and never deleted here, so the add-on must outlive the loader: path() is called
    // through this pointer.
    LayoutAddon *m_addon;
};

} // namespace

// Shows that side by side needs both the stored choice and at least 640 points. At 639 the same
// stored choice falls back to the single mode in seg, so both fallbacks are listed, one per value
// of seg.
TEST(PaneLayout, ContainersPerArrangementAndWidth)
{
    struct Case
    {
        const char *name;
        int width;
        bool mix;
        // The stored single mode: 0 is the outline, 1 the map. Where the pane really splits, both
        // containers show whichever of the two is stored.
        int seg;
        bool outlineShown, mapShown;
        bool split; // outline left half, map right half
        bool ideaShown; // the map's space button: never over the outline alone
    } cases[] = {
        {"outline", 1000, false, 0, true, false, false, false},
        {"map", 1000, false, 1, false, true, false, true},
        {"side by side", 1000, true, 1, true, true, true, true},
        {"side by side, narrow: the single mode's view", 639, true, 1, false, true, false, true},
        {"side by side at 640 points", 640, true, 0, true, true, true, true},
        {"side by side, narrow, outline selected", 639, true, 0, true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture f;
        // Both defaults are written before make(), because the pane picks its starting arrangement
        // from them while it is being made.
        f.defaults().setIntegerForKey(c.seg, QStringLiteral("NoteViewMode"));
        f.defaults().setBoolForKey(c.mix, QStringLiteral("NoteViewMixMode"));
        NoteSearchViewController &pane = f.make(c.width);
        pane.viewWillLayoutSubviews();
        // The containers are placed in the container view's own coordinates, so the expected frame
        // starts at 0,0. Its height is read back instead of being written as a number.
        const QRect cv(QPoint(), pane.containerView()->size());
        EXPECT_EQ(cv.width(), c.width);
        // isHidden() reports the widget's own state, whereas isVisible() would also depend on all
        // its ancestors being on screen.
        EXPECT_EQ(!pane.outlineContainer()->isHidden(), c.outlineShown);
        EXPECT_EQ(!pane.mindmapContainer()->isHidden(), c.mapShown);
        EXPECT_EQ(!pane.ideaButton()->isHidden(), c.ideaShown);
        if (c.split) {
            // The widths that split are even, so the halves meet without a gap: 1000 gives x 0 to
            // 499 and 500 to 999, and 640 gives two halves of 320.
            EXPECT_EQ(pane.outlineContainer()->geometry(), QRect(0, 0, c.width / 2, cv.height()));
            EXPECT_EQ(pane.mindmapContainer()->geometry(), QRect(c.width / 2, 0, c.width / 2, cv.height()));
        } else {
            // Without a split both containers get the full frame, the hidden one too.
            EXPECT_EQ(pane.outlineContainer()->geometry(), cv);
            EXPECT_EQ(pane.mindmapContainer()->geometry(), cv);
        }
        // The outline exists only in arrangements that show it, so its frame is compared only when
        // there is one.
        if (pane.noteTableView()) {
            EXPECT_EQ(pane.noteTableView()->geometry(), QRect(QPoint(), pane.outlineContainer()->size()));
        }
        // The map follows its container's size on the next pass.
        pane.viewWillLayoutSubviews();
        if (pane.noteMindMap()) {
            EXPECT_EQ(pane.noteMindMap()->geometry(), QRect(QPoint(), pane.mindmapContainer()->size()));
        }
    }
}

// A change of arrangement is laid out by one pass, which leaves the map at its old size: a pass
// follows of itself, or the map spills out of its half beside the outline (or fills only half
// of the pane alone) and Zoom To Fit centres the map in a view that is not there.
TEST(PaneLayout, TheMapTakesItsContainersSizeAfterTheArrangementChanges)
{
    PaneFixture f;
    f.defaults().setIntegerForKey(NoteSearchViewController::MindMapIndex, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make(1000);
    pane.viewWillLayoutSubviews();
    // The second pass is needed because the map takes its container's size one pass late. The
    // steps below then start from a map that is already 1000 wide.
    pane.viewWillLayoutSubviews();
    ASSERT_TRUE(pane.noteMindMap());
    // A QPointer turns null if the map is destroyed, so the check in the loop fails cleanly on a
    // rebuilt map instead of comparing against a stale address.
    const QPointer<MindMapScrollView> map = pane.noteMindMap();
    struct Step
    {
        const char *what;
        int segment;
        // The expected width of the map's container in a pane of 1000: half beside the outline,
        // all of it alone.
        int mapWidth;
    } steps[] = {
        {"beside the outline", NoteSearchViewController::HybridIndex, 500},
        {"alone again", NoteSearchViewController::MindMapIndex, 1000},
        {"beside the outline again", NoteSearchViewController::HybridIndex, 500},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // The index only records the choice; switchViewHybrid() acts on it, so it has to be set
        // first.
        pane.setSegHybridIndex(s.segment);
        pane.switchViewHybrid();
        ASSERT_EQ(pane.noteMindMap(), map.data()) << "the map on screen is kept";
        // The container must have its new width as soon as the switch returns. Only the map inside
        // it may lag, which is why the next check waits and this one doesn't.
        ASSERT_EQ(pane.mindmapContainer()->width(), s.mapWidth);
        WAIT_FOR_EQ(map->geometry(), QRect(QPoint(), pane.mindmapContainer()->size()), 5000);
    }
}

TEST(PaneLayout, TheSpaceButtonCentresItsChevronUnderATitleSetWhileItWasNarrow)
{
    PaneFixture f;
    f.defaults().setIntegerForKey(1, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make(1000);
    // The board's view is the parent and deletes the bar, so the test keeps only a plain pointer.
    auto *bar = new QWidget(f.board->view());
    bar->setGeometry(0, 0, 1000, 44);
    bar->show();
    f.board->organizeBar = bar;
    Button *idea = pane.ideaButton();
    idea->resize(44, 44); // as it is made, before the first layout pass
    QlModelTool::globalInstance()->getTopicFromId(PaneFixture::kTopic)->setTitle(QStringLiteral("Biology journey"));
    // The title reaches the button while it is still 44 wide, and the pass that follows widens it.
    // An inset worked out at the narrow width and kept would fail the last check.
    pane.refreshTabsBar();
    pane.viewWillLayoutSubviews();
    // Makes sure the button really grew, since otherwise the inset would be measured on the narrow
    // button.
    ASSERT_GT(idea->width(), 150);
    // The chevron moves right by half the title's width, the title left by half the chevron's.
    const double title = QFontMetricsF(idea->titleFont()).horizontalAdvance(idea->title());
    // The title must fit with 4 points to spare, so that its full width is what counts. A title
    // 100 wide then calls for a left inset of 50.
    ASSERT_LT(title, idea->width() - 4.0);
    EXPECT_DOUBLE_EQ(idea->imageEdgeInsets().left(), title / 2);
}

// A node panned up to the top of the map goes under the band that holds the space's title, as
// it goes under the bar above: the title's letters are never drawn over a node's. Beside the
// outline the band covers the map's half only; with the outline alone there is none.
TEST(PaneLayout, NodesPannedUpPassUnderTheTitlesBandNotUnderItsLetters)
{
    struct Case
    {
        const char *name;
        bool mix;
        int seg;
        bool banded;
    } cases[] = {
        {"map alone", false, 1, true},
        {"beside the outline", true, 1, true},
        {"outline alone", false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture f;
        f.defaults().setIntegerForKey(c.seg, QStringLiteral("NoteViewMode"));
        f.defaults().setBoolForKey(c.mix, QStringLiteral("NoteViewMixMode"));
        NoteSearchViewController &pane = f.make(1000);
        auto *bar = new QWidget(f.board->view());
        bar->setGeometry(0, 0, 1000, 44);
        bar->show();
        f.board->organizeBar = bar;
        pane.refreshTabsBar();
        pane.viewWillLayoutSubviews();
        pane.viewWillLayoutSubviews();
        Button *idea = pane.ideaButton();
        QWidget *band = pane.ideaBand();
        EXPECT_EQ(!band->isHidden(), c.banded);
        // With the outline alone there is no title to protect, so the hidden button is all that is
        // left to check.
        if (!c.banded) {
            EXPECT_TRUE(idea->isHidden());
            continue;
        }
        ASSERT_FALSE(idea->isHidden());
        const QRect map = pane.mindmapContainer()->geometry();
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. With the map's top
        // at 0 and the button's last row at 79, the band is 80 high.
        EXPECT_EQ(band->geometry(), QRect(map.left(), map.top(), map.width(), idea->geometry().bottom() + 1 - map.top()));
        // A node's red drawn across the map's top, title and all, and on below it.
        auto *node = new QWidget(pane.mindmapContainer());
        // The node starts at the container's top edge and ends about 60 below the button, so it
        // crosses the whole band and comes out under it.
        node->setGeometry(0, 0, map.width(), idea->geometry().bottom() + 60);
        // A plain child widget doesn't paint its palette's background unless told to. Without this
        // no red would appear anywhere, and the two zero counts would prove nothing.
        node->setAutoFillBackground(true);
        QPalette red = node->palette();
        red.setColor(QPalette::Window, Qt::red);
        node->setPalette(red);
        // A child added to a parent already on screen stays hidden until shown. As the newest
        // child it lies above its siblings in the container, so only something stacked over the
        // container itself can cover it.
        node->show();
        const QImage shot = pane.containerView()->grab().toImage();
        // Counts pixels of pure red; one blended with another colour doesn't count. Both loops
        // include the last row and column, as QRect's bottom() and right() are inside the
        // rectangle. The image is read at widget coordinates, which match its pixels at a device
        // pixel ratio of 1.
        auto reds = [&](const QRect &r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += shot.pixelColor(x, y) == QColor(Qt::red);
            return n;
        };
        EXPECT_EQ(reds(idea->geometry()), 0) << "the node shows through the title";
        EXPECT_EQ(reds(band->geometry()), 0);
        // Below the band the node is drawn as ever.
        EXPECT_GT(reds(QRect(map.left(), band->geometry().bottom() + 10, map.width(), 20)), 0);
    }
}

TEST(PaneLayout, SwitchingToSideBySideBuildsTheMissingViewAndNarrowingDropsOne)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make(1000);
    // With nothing stored the pane opens on the map alone, so the outline is the view that side by
    // side has to add.
    ASSERT_FALSE(pane.noteTableView());
    pane.setMixMode(true);
    pane.viewWillLayoutSubviews();
    EXPECT_TRUE(pane.noteTableView() && pane.noteMindMap());
    // 600 is under the 640 that side by side needs. The single mode is still the map, so the
    // outline is the one dropped, although the side by side choice itself was not changed.
    f.resize(600);
    EXPECT_FALSE(pane.noteTableView());
    EXPECT_TRUE(pane.noteMindMap());
}

TEST(PaneLayout, FloatingButtonsSitAboveTheFocusBar)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make(1000, 800);
    pane.viewWillLayoutSubviews();
    const int h = pane.containerView()->height();
    // Distances are taken from the container's bottom edge. In a container 800 high the drag
    // button is at y 640 and the other two at 730.
    EXPECT_EQ(pane.dragBtn()->y(), h - 50 - 110);
    EXPECT_EQ(pane.snippetBtn()->y(), h - 50 - 20);
    EXPECT_EQ(pane.arrangeBack()->y(), h - 50 - 20);
    pane.focusContainer()->show();
    pane.viewWillLayoutSubviews();
    // The visible bar lifts the button by exactly its own height: with a bar 40 high in a
    // container of 800, y goes from 640 to 600.
    EXPECT_EQ(pane.dragBtn()->y(), h - 50 - 110 - pane.focusContainer()->height());
    EXPECT_EQ(pane.focusContainer()->geometry(),
              QRect(0, h - pane.focusContainer()->height(), 1000, pane.focusContainer()->height()));
}

// The map's floating buttons stay whole inside the map, the hidden-notes button at its left
// edge, however wide the pane opens or is made afterwards.
TEST(PaneLayout, MapButtonsStayInsideTheMapAtEveryWidth)
{
    struct Case
    {
        const char *name;
        // A resizedTo of 0 means that the pane keeps its first width.
        int width, resizedTo;
        bool mix;
    } cases[] = {
        {"wide map", 1200, 0, false},
        {"narrow map", 420, 0, false},
        {"side by side", 1200, 0, true},
        {"map narrowed", 1200, 400, false},
        {"side by side narrowed to one", 1200, 600, true},
        {"map widened", 400, 1200, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture f;
        f.defaults().setIntegerForKey(1, QStringLiteral("NoteViewMode"));
        f.defaults().setBoolForKey(c.mix, QStringLiteral("NoteViewMixMode"));
        NoteSearchViewController &pane = f.make(c.width);
        pane.viewWillLayoutSubviews();
        if (c.resizedTo)
            f.resize(c.resizedTo);
        // Runs in every case, so a pane that was not resized gets two passes as well and a resized
        // one is placed afresh at its final width.
        pane.viewWillLayoutSubviews();
        const QRect map(QPoint(), pane.mindmapContainer()->size());
        // A braced list in a range-based for needs elements of one type, so the buttons are cast
        // to QWidget pointers to match the views behind them.
        for (QWidget *w : {static_cast<QWidget *>(pane.snippetBtn()), pane.snippetBack(),
                           static_cast<QWidget *>(pane.dragBtn()), pane.dragBack(),
                           static_cast<QWidget *>(pane.arrangeBtn()), pane.arrangeBack()})
            EXPECT_TRUE(map.contains(w->geometry())) << w->objectName().toStdString() << " at x "
                                                     << w->x() << " in a map " << map.width() << " wide";
        // Being inside the map is not enough for this button: it must also start in the left half,
        // which a button pushed in from the right edge would not.
        EXPECT_LT(pane.arrangeBtn()->x(), map.width() / 2);
        EXPECT_EQ(pane.arrangeBack()->geometry(), pane.arrangeBtn()->geometry());
    }
}

// Each row names the complete set of visible buttons, so a button that appears where it should not
// fails just as a missing one does.
TEST(PaneLayout, EditBarByStudyModeAndView)
{
    struct Case
    {
        int study;
        bool outline; // outline shown, else the map only
        // Space-separated keys of the table below, used as the trace label too. A key misspelt
        // here would match no button and go unnoticed by itself, but the button it meant would
        // then fail as unexpectedly visible.
        const char *shown;
    } cases[] = {
        {2, true, "delete copyto merge tag cut regroup editmore indent outdent color"},
        {2, false, "delete copyto merge tag cut regroup editmore link summary color"},
        {1, true, "delete copyto merge tag color"},
        {3, true, "delete copyto merge tag question"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        PaneFixture f;
        f.defaults().setIntegerForKey(c.outline ? 0 : 1, QStringLiteral("NoteViewMode"));
        NoteSearchViewController &pane = f.make();
        // Set after the pane is made but before the passes below, which must therefore go by the
        // board's present study mode.
        f.board->study = c.study;
        // Each button has both a parent and a unique_ptr. Being declared after the fixture, this
        // vector is destroyed first and the buttons leave their parent; in the other order the
        // parent would delete them and the vector would do so again.
        std::vector<std::unique_ptr<Button>> owned;
        QHash<QString, Button *> byName;
        NotebookPaneEditButtons edit;
        // Pairs each name with the address of its field, so that one loop can create the button,
        // fill the struct and index it by name.
        const std::pair<const char *, Button **> fields[] = {
            {"delete", &edit.deleteBtn}, {"cut", &edit.cutBtn},         {"link", &edit.linkBtn},
            {"regroup", &edit.regroupBtn}, {"summary", &edit.summaryBtn}, {"merge", &edit.mergeBtn},
            {"tag", &edit.tagBtn},       {"question", &edit.questionBtn}, {"color", &edit.colorBtn},
            {"indent", &edit.indentBtn}, {"outdent", &edit.outdentBtn}, {"copyto", &edit.copytoBtn},
            {"editmore", &edit.editmoreBtn}};
        for (const auto &[name, field] : fields) {
            owned.push_back(std::make_unique<Button>(f.board->view()));
            *field = owned.back().get();
            byName.insert(QString::fromLatin1(name), owned.back().get());
        }
        // Handed over only once the loop has filled all thirteen fields.
        pane.setEditButtons(edit);
        pane.setEditing(false);
        pane.viewWillLayoutSubviews();
        for (Button *b : byName) {
            // Nothing is claimed about indent and outdent outside editing, so they are left out
            // here; the check while editing covers them.
            if (b != edit.indentBtn && b != edit.outdentBtn) {
                EXPECT_TRUE(b->isHidden());
            }
        }
        pane.setEditing(true);
        pane.viewWillLayoutSubviews();
        const QStringList want = QString::fromLatin1(c.shown).split(QLatin1Char(' '));
        // Compares both ways. With study mode 1 five of the thirteen buttons must show and the
        // other eight must be hidden.
        for (auto it = byName.begin(); it != byName.end(); ++it)
            EXPECT_EQ(!it.value()->isHidden(), want.contains(it.key())) << it.key().toStdString();
    }
}

TEST(PaneLayout, TheDocumentBarShiftsTheOutlineOncePerChange)
{
    PaneFixture f;
    // Fifty notes under one parent make the outline much taller than the 600 points of the pane,
    // so there is something to scroll.
    for (int n = 10; n < 60; ++n)
        f.addNote(n, QStringLiteral("Excerpt %1").arg(n), PaneFixture::nid(1));
    f.defaults().setIntegerForKey(0, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make(1000, 600);
    ASSERT_TRUE(f.settle()); // its first load
    ASSERT_TRUE(pane.noteTableView());
    QScrollBar *bar = pane.noteTableView()->verticalScrollBar();
    // Leaves room below, so a shift of 40 can't be cut short by the end of the scroll range.
    ASSERT_GT(bar->maximum(), 100);
    // Chosen smaller than the shift of 40: 25 - 40 stops at 0. The way back adds the full 40 and
    // gives 40, not the former 25. A second shift for the same flag would give 80, which the last
    // check rules out.
    bar->setValue(25);
    pane.showBar(false); // the strip shows: up by 40, never above the top
    EXPECT_FALSE(pane.statusView()->isHidden());
    EXPECT_EQ(bar->value(), 0);
    pane.showBar(false);
    EXPECT_EQ(bar->value(), 0);
    pane.showBar(true);
    EXPECT_TRUE(pane.statusView()->isHidden());
    EXPECT_EQ(bar->value(), 40);
    pane.showBar(true); // the same flag again changes nothing
    EXPECT_EQ(bar->value(), 40);
}

TEST(PaneLayout, ThemeAndLayoutPassesCanRunAgainAndAgain)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    // On the stack with a parent: it is declared after the fixture and so destroyed before the
    // board's view, which would otherwise try to delete it.
    Button copy(f.board->view());
    NotebookPaneEditButtons edit;
    edit.copytoBtn = &copy;
    pane.setEditButtons(edit);
    // One line per widget under the pane, with its name, hidden flag, window colour and position.
    // Sizes are not recorded, so a change of size alone would not be noticed.
    auto state = [&] {
        QStringList s;
        for (QWidget *w : pane.view()->findChildren<QWidget *>())
            s << QStringLiteral("%1 %2 %3 %4")
                     .arg(w->objectName())
                     .arg(w->isHidden())
                     .arg(w->palette().color(QPalette::Window).name())
                     .arg(QString::number(w->geometry().x()) + QLatin1Char(',') + QString::number(w->geometry().y()));
        return s;
    };
    pane.refreshTheme();
    pane.viewWillLayoutSubviews();
    const QStringList once = state();
    pane.refreshTheme();
    pane.viewWillLayoutSubviews();
    // The lists are compared in order, so a second round that adds a widget, moves one by a step
    // or restacks them fails here.
    EXPECT_EQ(state(), once);
    // The copy button copies while organizing and reviews otherwise.
    EXPECT_EQ(copy.accessibleName(), QStringLiteral("Copy"));
    // Taken before the study mode changes, as the comparison at the end needs the earlier picture.
    const QImage copyImage = copy.image();
    f.board->study = 3;
    // This call alone has to bring the name and picture up to date; no theme or layout pass
    // follows.
    pane.updateUIStatus();
    EXPECT_EQ(copy.accessibleName(), QStringLiteral("Review"));
    EXPECT_NE(copy.image(), copyImage);
}

// A font made without a family falls back to a serif face: the map's round buttons and the
// focus bar once drew "Drag" and "Select" in it, apart from every other title in the window.
TEST(PaneLayout, EveryButtonTitlesInTheApplicationsTypeface)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    Button copy(f.board->view());
    NotebookPaneEditButtons edit;
    // One button stands in for two fields, so it must come through being styled twice.
    edit.copytoBtn = &copy;
    edit.tagBtn = &copy;
    pane.setEditButtons(edit);
    pane.refreshTheme();
    pane.viewWillLayoutSubviews();
    // QFontInfo tells which family is really used after matching, while QFont::family() gives only
    // the one asked for and would not reveal a fallback.
    const QString family = QFontInfo(QApplication::font()).family();
    QList<Button *> buttons = pane.view()->findChildren<Button *>();
    // This button was made under the board's view instead of the pane's, so it is added by hand.
    buttons << &copy;
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(buttons.isEmpty());
    for (Button *b : buttons)
        EXPECT_EQ(QFontInfo(b->titleFont()).family(), family) << b->objectName().toStdString();
}

TEST(PaneLayout, AddOnsSeeTheEndOfEachPass)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make(1000);
    // Add-ons live in a window's scene.
    UIKitBridgeAppDelegate scene;
    f.shell.app->sceneDidStart(&scene);
    LayoutAddon addon;
    AddonLoader::setInstance(std::make_unique<OneAddonLoader>(&addon));
    pane.viewWillLayoutSubviews();
    // The loader is set globally and points at a local add-on, so it is taken out before the
    // checks. An ASSERT that fails returns at once, and clean-up placed after it would be skipped.
    AddonLoader::setInstance(nullptr);
    f.shell.app->sceneDidEnd(&scene);
    // The pass has placed the views by then: an add-on that moves one keeps its place.
    ASSERT_FALSE(addon.laidOut.isEmpty());
    // Other controllers may be recorded as well; what counts is that the pane's own notification
    // is the final one.
    EXPECT_EQ(addon.laidOut.last(), &pane);
}

TEST(PaneLayout, ThePassRebuildsTheFocusBar)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make(1000);
    f.board->focus = PaneFixture::nid(1);
    pane.viewWillLayoutSubviews();
    EXPECT_EQ(pane.focusButton()->title(), QStringLiteral("Focus: Chapter one"));
    // Only the board's value changes and nothing is announced, so the new title shows that the
    // pass reads the focus again instead of keeping the first one.
    f.board->focus = PaneFixture::nid(2);
    pane.viewWillLayoutSubviews();
    EXPECT_EQ(pane.focusButton()->title(), QStringLiteral("Focus: First excerpt"));
}

TEST(PaneLayout, TheSearchFieldTakesTheNotebookColourAsThePaneAppears)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make(1000);
    QLineEdit bar(f.board->view());
    QPalette p = bar.palette();
    // A made-up colour, so that the last check can't pass on the field's original palette.
    p.setColor(QPalette::Base, QColor(1, 2, 3));
    bar.setPalette(p);
    pane.setSearchBar(&bar);
    // The field was handed over while the pane was on screen; hiding and showing the pane makes it
    // appear again.
    pane.view()->hide();
    pane.view()->show();
    EXPECT_EQ(bar.palette().color(QPalette::Base), QlTheme::color(QlTheme::Role::Notebook, QString()));
    // The field is destroyed before the fixture, so the pane has to let go of it while it still
    // exists.
    pane.setSearchBar(nullptr);
}

TEST(PaneLayout, ATapOnThePaneClosesTheBoardsPopoverOnlyWhileOneIsOpen)
{
    struct Case
    {
        const char *name;
        bool popoverOpen;
        bool floatingContent;
        // Floating content wins over an open popover: the third row has both and still expects no
        // dismissal.
        int dismissals;
    } cases[] = {
        {"no popover: the tap does not begin", false, false, 0},
        {"a popover: closed", true, false, 1},
        {"floating content: kept", true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture f;
        NoteSearchViewController &pane = f.make(1000);
        QWidget floating;
        f.board->popoverOpen = c.popoverOpen;
        f.board->floatingContent = c.floatingContent ? &floating : nullptr;
        GestureRouter *router = GestureRouter::routerForView(pane.view());
        // If the pane's tap were not attached to this router, the rows expecting 0 would pass
        // without testing anything.
        ASSERT_TRUE(router->gestureRecognizers().contains(pane.tapG()));
        GesturePointer point;
        point.pos = QPointF(100, 100);
        // Pressed and released at the same point, so that the touch counts as a tap and not as a
        // drag.
        router->pointersBegan({point}, 0);
        router->pointersEnded({point}, 50);
        EXPECT_EQ(f.board->popoverDismissals, c.dismissals);
        // Other recognisers of the pane's view are never held back.
        TapGestureRecognizer other;
        // The answer must be true in all three rows, including the one without a popover, where
        // the pane's own tap is refused.
        EXPECT_TRUE(pane.gestureRecognizerShouldBegin(&other));
    }
}
