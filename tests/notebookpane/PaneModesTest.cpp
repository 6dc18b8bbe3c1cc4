// SPDX-License-Identifier: AGPL-3.0-or-later
// View modes, their stored defaults and the building, reuse and dropping of the note views.
#include "PaneFixture.h"

#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapTiledLayer.h>
#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <model/QlBookNote.h>
#include <outline/DigestTableView.h>
#include <widgets/QlWidgetHost.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <TestWait.h>

using mindmap::MindMapScrollView;

namespace {

struct StartCase
{
    const char *name;
    QVariant mode;  // "NoteViewMode"; invalid: not stored
    bool mix;       // "NoteViewMixMode"
    int width;
    bool outline, map;
};

} // namespace

TEST(PaneModes, StartUpModeFollowsTheStoredChoice)
{
    const StartCase cases[] = {
        {"nothing stored: the map", QVariant(), false, 1200, false, true},
        {"outline stored", QVariant(0), false, 1200, true, false},
        {"any other number: the map", QVariant(7), false, 1200, false, true},
        {"side by side stored", QVariant(0), true, 1200, true, true},
        {"side by side on a narrow board: the single mode", QVariant(0), true, 639, true, false},
        {"exactly 640 points is not narrow", QVariant(1), true, 640, true, true},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture f;
        if (c.mode.isValid())
            f.defaults().setIntegerForKey(c.mode.toInt(), QStringLiteral("NoteViewMode"));
        f.defaults().setBoolForKey(c.mix, QStringLiteral("NoteViewMixMode"));
        NoteSearchViewController &pane = f.make(c.width);
        EXPECT_EQ(pane.noteTableView() != nullptr, c.outline);
        EXPECT_EQ(pane.noteMindMap() != nullptr, c.map);
        EXPECT_EQ(pane.isMixMode(), c.outline && c.map);
    }
}

TEST(PaneModes, SwitchingStoresSingleModesAndTheSideBySideChoiceApart)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    pane.setSegHybridIndex(NoteSearchViewController::OutlineIndex);
    pane.switchViewHybrid();
    EXPECT_EQ(f.defaults().integerForKey(QStringLiteral("NoteViewMode")), 0);
    EXPECT_FALSE(f.defaults().boolForKey(QStringLiteral("NoteViewMixMode")));
    EXPECT_TRUE(pane.noteTableView());
    EXPECT_FALSE(pane.noteMindMap());

    pane.setSegHybridIndex(NoteSearchViewController::HybridIndex);
    pane.switchViewHybrid();
    EXPECT_TRUE(f.defaults().boolForKey(QStringLiteral("NoteViewMixMode")));
    EXPECT_EQ(f.defaults().integerForKey(QStringLiteral("NoteViewMode")), 0); // kept
    EXPECT_TRUE(pane.noteTableView() && pane.noteMindMap());

    pane.setMixMode(false);
    pane.switchMindMap();
    EXPECT_EQ(f.defaults().integerForKey(QStringLiteral("NoteViewMode")), 1);
    EXPECT_FALSE(pane.noteTableView());
    EXPECT_TRUE(pane.noteMindMap());
    // Programmatic shows store nothing.
    pane.showTableView({});
    EXPECT_EQ(f.defaults().integerForKey(QStringLiteral("NoteViewMode")), 1);
    EXPECT_TRUE(pane.noteTableView());
}

TEST(PaneModes, StudyModeChangesChooseTheView)
{
    struct Case
    {
        int study;
        int before;
        int after;
    } cases[] = {
        {3, NoteSearchViewController::MindMapIndex, NoteSearchViewController::OutlineIndex},
        {2, NoteSearchViewController::OutlineIndex, NoteSearchViewController::MindMapIndex}, // stored: map
        {1, NoteSearchViewController::OutlineIndex, NoteSearchViewController::OutlineIndex},
        {0, NoteSearchViewController::MindMapIndex, NoteSearchViewController::MindMapIndex},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.study);
        PaneFixture f;
        NoteSearchViewController &pane = f.make();
        pane.setSegIndex(c.before);
        pane.switchView();
        f.board->study = c.study;
        pane.updateFromStudyMode();
        EXPECT_EQ(pane.segIndex(), c.after);
        EXPECT_EQ(pane.noteTableView() != nullptr, c.after == NoteSearchViewController::OutlineIndex);
    }
}

TEST(PaneModes, WiderSideBySideTest)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    pane.setMixMode(true);
    EXPECT_TRUE(pane.isMixMode());
    f.board->display = 1; // document beside the notebook
    EXPECT_FALSE(pane.isMixMode());
    f.board->display = 0;
    f.resize(639);
    EXPECT_FALSE(pane.isMixMode());
    // An on-screen search outline while organizing counts, whatever the pane's own choice.
    pane.setMixMode(false);
    DigestTableView search;
    f.board->searchOutline = &search;
    EXPECT_TRUE(pane.isMixMode());
    // Zoomed, the search outline takes the whole notebook side.
    f.board->searchZoom = true;
    EXPECT_FALSE(pane.isMixMode());
    f.board->searchZoom = false;
    f.board->study = 1;
    EXPECT_FALSE(pane.isMixMode());
}

// A note view built while the quick-search pane searches, or while the side notes review,
// shows it: the new map dims what the search leaves out, the outline takes the flashcards'
// colour.
TEST(PaneModes, NewViewsFollowTheQuickSearchAndTheSideNotesReview)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    auto background = [&pane] {
        return pane.noteTableView()->viewport()->palette().color(QPalette::Base);
    };
    AppDelegate *app = AppDelegate::sharedInstance();
    const QString theme = app ? app->currentTheme() : QString();
    const QColor sidebar = QlTheme::color(QlTheme::Role::Sidebar, theme);
    const QColor cards = QlTheme::color(QlTheme::Role::Flashcard, theme);
    ASSERT_NE(sidebar, cards);
    pane.switchOutline();
    ASSERT_TRUE(pane.noteTableView());
    EXPECT_EQ(background(), sidebar);
    f.board->sideNotesReview = 1;
    pane.updateViewStatus();
    EXPECT_EQ(background(), cards);
    f.board->sideNotesReview = 0;
    pane.updateViewStatus();
    EXPECT_EQ(background(), sidebar);

    DigestTableView search;
    search.focusSearchText = QStringLiteral("Alpha");
    f.board->searchOutline = &search;
    pane.switchMindMap();
    ASSERT_TRUE(pane.noteMindMap());
    MindMapScrollView *map = pane.noteMindMap();
    WAIT_FOR(map->searchText() == QLatin1String("Alpha"), 10000);
    f.board->searchOutline = nullptr;
}

TEST(PaneModes, TheLastClosedViewIsCachedAndReused)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    ASSERT_TRUE(pane.noteMindMap());
    QPointer<QWidget> map = pane.noteMindMap();
    EXPECT_EQ(pane.mapsBuilt(), 1);

    pane.closeMap();
    EXPECT_FALSE(pane.noteMindMap());
    EXPECT_EQ(pane.cacheView(), map.data());
    EXPECT_TRUE(DelayedCall::isPending(&pane, QStringLiteral("clearCache")));

    // Wanted again within the 600 s: the same view, not a new one.
    pane.updateViewStatus();
    EXPECT_EQ(pane.noteMindMap(), map.data());
    EXPECT_EQ(pane.mapsBuilt(), 1);
    EXPECT_FALSE(pane.cacheView());
    EXPECT_FALSE(DelayedCall::isPending(&pane, QStringLiteral("clearCache")));

    // A cached map is let go when the outline is wanted.
    pane.closeMap();
    pane.showTableView({});
    PaneFixture::wait(0);
    EXPECT_TRUE(map.isNull());
    EXPECT_FALSE(pane.cacheView());
    EXPECT_EQ(pane.outlinesBuilt(), 1);
}

TEST(PaneModes, CacheGoesOnThemeChangeMemoryWarningOrLeavingTheFrontAndSideBySideClosesBoth)
{
    for (int how = 0; how < 4; ++how) {
        SCOPED_TRACE(how);
        PaneFixture f;
        NoteSearchViewController &pane = f.make();
        pane.closeMap();
        ASSERT_TRUE(pane.cacheView());
        QPointer<QWidget> cached = pane.cacheView();
        if (how == 0)
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshTheme"));
        else if (how == 1)
            pane.didReceiveMemoryWarning();
        else if (how == 2)
            emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        else
            pane.clearCache();
        PaneFixture::wait(0);
        EXPECT_TRUE(cached.isNull());
    }
    PaneFixture f;
    f.defaults().setBoolForKey(true, QStringLiteral("NoteViewMixMode"));
    NoteSearchViewController &pane = f.make();
    ASSERT_TRUE(pane.noteTableView() && pane.noteMindMap());
    pane.closeMap();
    EXPECT_FALSE(pane.cacheView());
    EXPECT_FALSE(pane.noteTableView() || pane.noteMindMap());
}

// The map on screen redraws in a theme chosen while it shows, not in the one it was made with.
TEST(PaneModes, TheMapOnScreenTakesANewTheme)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    MindMapScrollView *map = pane.noteMindMap();
    ASSERT_TRUE(map);
    auto host = std::make_unique<QlDefaultWidgetHost>();
    QlDefaultWidgetHost *shell = host.get();
    QlWidgetHost::install(std::move(host));
    const QString before = map->environment().theme;
    const QString theme = before == QLatin1String("Gray") ? QStringLiteral("Sepia")
                                                          : QStringLiteral("Gray");
    shell->setCurrentTheme(theme);
    PaneFixture::wait(0);
    EXPECT_EQ(map->environment().theme, theme);
    EXPECT_EQ(map->environment().backgroundColor, shell->defaultBackgroundColor());
    EXPECT_EQ(map->environment().textColor, shell->defaultTextColor());
    const mindmap::MapPalette &tiles = map->mindmapView()->tiledView()->mapLayer().palette();
    EXPECT_EQ(tiles.theme, theme);
    EXPECT_EQ(tiles.background, shell->defaultBackgroundColor());
    QlWidgetHost::install(nullptr);
}

// The line under the focus bar shows from the start in the theme's header colour, as after a
// change of theme.
TEST(PaneModes, TheFocusBarsLineIsDrawnFromTheStart)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    auto *line = pane.view()->findChild<QWidget *>(QStringLiteral("focusContainerBorder"));
    ASSERT_TRUE(line);
    AppDelegate *app = AppDelegate::sharedInstance();
    const QColor header = QlTheme::color(QlTheme::Role::BookHeader, app ? app->currentTheme() : QString());
    EXPECT_TRUE(line->autoFillBackground());
    EXPECT_EQ(line->palette().color(QPalette::Window), header);
}

TEST(PaneModes, LeavingTheScreenCachesOutsideExercise)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    f.board->study = 3;
    pane.view()->hide();
    EXPECT_TRUE(pane.noteMindMap()); // exercise keeps its views
    EXPECT_FALSE(pane.visibleMap());
    pane.view()->show();
    EXPECT_TRUE(pane.visibleMap());
    f.board->study = 2;
    const int refreshes = f.board->sideNotesRefreshes;
    pane.view()->hide();
    EXPECT_FALSE(pane.noteMindMap());
    EXPECT_TRUE(pane.cacheView());
    // Half a second later the margin notes beside the document are drawn again.
    EXPECT_EQ(f.board->sideNotesRefreshes, refreshes);
    PaneFixture::wait(600);
    EXPECT_EQ(f.board->sideNotesRefreshes, refreshes + 1);
}

TEST(PaneModes, ShowingNotesBringsTheFirstIntoViewAndNotebookSwitchesDropTheCache)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    PostRecorder rec({"FocusNoteInDigestView"});
    pane.showTableView({f.note(3), f.note(2)});
    ASSERT_EQ(rec.posts.size(), 1);
    EXPECT_EQ(rec.posts.first().userInfo.value(QStringLiteral("note")).value<QlBookNote *>(), f.note(3));
    EXPECT_EQ(pane.startNoteTableView(), PaneFixture::nid(3));
    // The rebuilt outline's first load, then the start note.
    WAIT_FOR(rec.posts.size() >= 2, 10000);
    EXPECT_EQ(rec.posts.size(), 2);
    EXPECT_TRUE(pane.startNoteTableView().isEmpty());

    pane.closeMap();
    ASSERT_TRUE(pane.cacheView());
    QlWindow other;
    auto *elsewhere = new QWidget;
    other.setCentralWidget(elsewhere);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BookTopicSwitch"), elsewhere);
    EXPECT_TRUE(pane.cacheView()); // another window's switch
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BookTopicSwitch"), f.board->view());
    EXPECT_FALSE(pane.cacheView());
    EXPECT_FALSE(DelayedCall::isPending(&pane, QStringLiteral("clearCache")));
}

TEST(PaneModes, SwitchingCarriesTheFocusNoteIntoTheViewBuilt)
{
    struct Case
    {
        const char *name;
        bool focused; // the pane has a focus note
        bool hybrid;  // switched through the three-way choice
    } cases[] = {
        {"by the two-way choice", true, false},
        {"by the three-way choice", true, true},
        {"no focus note: nothing to bring", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture f;
        f.defaults().setIntegerForKey(0, QStringLiteral("NoteViewMode"));
        NoteSearchViewController &pane = f.make();
        ASSERT_TRUE(f.settle());
        ASSERT_TRUE(pane.noteTableView());
        // With the document alone, the note of the side note being edited is the focus.
        f.board->display = 2;
        pane.setEditingFootNote(c.focused ? f.note(2) : nullptr);
        if (c.hybrid) {
            pane.setSegHybridIndex(NoteSearchViewController::MindMapIndex);
            pane.switchViewHybrid();
        } else {
            pane.setSegIndex(NoteSearchViewController::MindMapIndex);
            pane.switchView();
        }
        ASSERT_TRUE(pane.noteMindMap());
        EXPECT_EQ(pane.startNoteMindMap(), c.focused ? PaneFixture::nid(2) : QString());
        pane.setEditingFootNote(nullptr);
    }
}

TEST(PaneModes, TheMapBesideTheOutlineFollowsARowMovedInIt)
{
    // Wherever the map stands beside the outline, also with the document beside the notebook,
    // a row moved in the outline is sent on to the map; the outline alone sends nothing.
    struct Case
    {
        const char *what;
        bool mix;
        int display;
        bool followed;
    };
    const Case cases[] = {
        {"outline and map", true, 0, true},
        {"outline and map beside the document", true, 1, true},
        {"the outline alone beside the document", false, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PaneFixture f;
        NoteSearchViewController &pane = f.make();
        f.board->display = c.display;
        pane.setMixMode(c.mix);
        pane.setSegIndex(NoteSearchViewController::OutlineIndex);
        pane.switchView();
        f.settle();
        DigestTableView *outline = pane.noteTableView();
        ASSERT_NE(outline, nullptr);
        QObject observer;
        int refreshes = 0;
        NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("RefreshMap"), outline,
                                                         [&](const Notification &) { ++refreshes; });
        outline->needsMoveRowAtIndexPathToIndexPath({0, 2}, {0, 1});
        outline->updateDirty();
        EXPECT_EQ(f.note(1)->mindlinks(), PaneFixture::nid(3) + QLatin1Char('|') + PaneFixture::nid(2));
        PaneFixture::wait(400);
        EXPECT_EQ(refreshes > 0, c.followed);
        NotificationCenter::defaultCenter()->removeObserver(&observer);
    }
}

// A node of the pane's map picked up shows the pane's float button under the map's title, and
// a drop there takes the node out of its parent: the button was never lent to the map the pane
// builds, so a branch could not be dragged off its parent in the notebook pane.
TEST(PaneModes, TheMapsFloatButtonTakesANodeOutOfItsParent)
{
    PaneFixture f;
    f.defaults().setIntegerForKey(NoteSearchViewController::MindMapIndex, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make();
    // The board's organising bar, under which the map's title stands.
    auto *bar = new QWidget(f.board->view());
    bar->setGeometry(0, 0, 1200, 44);
    bar->show();
    f.board->organizeBar = bar;
    pane.viewWillLayoutSubviews();
    f.settle();
    QWidget *button = pane.floatBtnView();
    ASSERT_NE(button, nullptr);
    // Each build of a map lends it the button: the first, and one after the map was let go.
    for (const char *when : {"first map", "a map built again"}) {
        SCOPED_TRACE(when);
        const auto loaded = [&] {
            MindMapScrollView *map = pane.noteMindMap();
            return map && map->mindmapView() && !map->mindmapView()->notes().empty();
        };
        WAIT_FOR(loaded(), 5000);
        mindmap::MindMapCanvas *canvas = pane.noteMindMap()->mindmapView();
        mindmap::MindMapNote *child = nullptr;
        for (const auto &n : canvas->notes())
            if (n->noteid() == PaneFixture::nid(2))
                child = n.get();
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(child->parentNote());
        canvas->dragBegan(child->innerFrame().center());
        ASSERT_TRUE(button->isVisible()) << "the float button shows while the node is dragged";
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << "and is seen whole";
        const QRect title = pane.ideaButton()->geometry();
        const QPoint top = button->mapTo(pane.containerView(), QPoint(0, 0));
        EXPECT_EQ(top.y(), title.bottom() + 1) << "right under the map's title";
        EXPECT_NEAR(top.x() + button->width() / 2.0, title.center().x(), 1.0) << "centred under it";
        const QPointF over = canvas->widgetPointToCanvas(QRectF(button->rect()).center(), button);
        canvas->dragChanged(over);
        canvas->dragEnded(over);
        EXPECT_FALSE(button->isVisible());
        EXPECT_FALSE(f.note(1)->mindlinks().contains(PaneFixture::nid(2)))
            << f.note(1)->mindlinks().toStdString();
        if (std::string(when) == "first map") {
            // Back under its parent, then a new map.
            f.note(1)->setMindlinks(PaneFixture::nid(2) + QLatin1Char('|') + PaneFixture::nid(3));
            pane.setSegIndex(NoteSearchViewController::OutlineIndex);
            pane.switchView();
            pane.clearCache();
            pane.setSegIndex(NoteSearchViewController::MindMapIndex);
            pane.switchView();
            pane.viewWillLayoutSubviews();
            f.settle();
            ASSERT_NE(pane.noteMindMap(), nullptr);
        }
    }
}
