// SPDX-License-Identifier: AGPL-3.0-or-later
// The program as main.cpp composes it, in the test's private home: every provider slot is
// filled, and every command row of the menu bar and of the board's key table reaches a handler
// that a command group of the program registers.
#include <app/AppDelegate.h>
#include <app/Composition.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/BoardPanes.h>
#include <board/QlUIZizidozevuController.h>
#include <editor/NoteEditViewHost.h>
#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <studytools/BoardToolCommands.h>
#include <cloudsync/CloudSyncStartup.h>
#include <db/QlModelTool.h>
#include <cloudsync/iCloudSyncManager.h>
#include <library/LibraryUpgrades.h>
#include <library/QlShelfHost.h>
#include <library/QlUITopicStreamController.h>
#include <model/QlMedia.h>
#include <platform/foundation/Modules.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ProviderSlot.h>
#include <platform/foundation/UserDefaults.h>
#include <studytools/KeyCommands.h>

#include "../support/TestWait.h"

#include <QAction>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One composition for the whole program: what it installs is process-wide, as in the program.
class Composed : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The program loads the web views' makers from their module; this program links them.
        WebViewsModule::setLoader([] {
            composeWebViews();
            return true;
        });
        composeBeforeLaunch();
        s_delegate = new AppDelegate;
        s_delegate->applicationWillFinishLaunching();
        s_launched = s_delegate->applicationDidFinishLaunching();
        if (!s_launched)
            return;
        composeAfterLaunch(*s_delegate);
        // The first window comes up as the program's does, once the event loop runs.
        testwait::waitUntil([] {
            UIKitBridgeAppDelegate *scene = s_delegate->uikitBridgeApp();
            return scene && scene->window();
        }, 20000);
    }
    static void TearDownTestSuite()
    {
        if (s_delegate && s_launched)
            s_delegate->applicationWillTerminate();
        decomposeAtExit();
        delete s_delegate;
        s_delegate = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_launched) << "the delegate did not launch"; }

    static QlWindow *window()
    {
        UIKitBridgeAppDelegate *scene = s_delegate->uikitBridgeApp();
        return scene ? qobject_cast<QlWindow *>(scene->window()) : nullptr;
    }
    static QlUIZizidozevuController *board()
    {
        return dynamic_cast<QlUIZizidozevuController *>(s_delegate->zizidozevuController(window()));
    }

    static inline AppDelegate *s_delegate = nullptr;
    static inline bool s_launched = false;
};

// Declared first, as the suite's other cases make the board: a start makes the library alone,
// and what the library does while it alone shows leaves the board and the document pane unmade.
TEST_F(Composed, TheLibraryAloneLeavesTheStudyPanesUnmade)
{
    UIKitBridgeAppDelegate *scene = s_delegate->uikitBridgeApp();
    ASSERT_TRUE(scene && scene->rootView());
    auto *host = dynamic_cast<QlShelfHost *>(scene->rootViewController());
    ASSERT_NE(host, nullptr);
    const auto unmade = [scene] {
        return !scene->existingZizidozevuController() && !scene->existingReaderController();
    };
    ASSERT_TRUE(unmade()) << "the start made them";
    const struct
    {
        const char *name;
        std::function<bool()> act; // what the user's library does; true once it was done
    } cases[] = {
        {"reviewRemindersRefresh",
         [scene] {
             bool answered = false;
             NotificationCenter *center = NotificationCenter::defaultCenter();
             QObject observer;
             center->addObserver(&observer, QStringLiteral("UpdateUserNotifications"), nullptr,
                                 [&answered](const Notification &) { answered = true; });
             center->postNotificationName(QStringLiteral("UpdateRepetitionNotifications"),
                                          scene->rootViewController());
             const bool done = testwait::waitUntil([&answered] { return answered; }, 20000);
             center->removeObserver(&observer);
             return done;
         }},
        {"projectPictures",
         [host] {
             QDir().mkpath(s_delegate->documentPath() + QStringLiteral("/Course.CORVANELLESET"));
             // A window of its own, which the program takes for its active window's.
             QlUITopicStreamController projects(host);
             projects.view()->resize(800, 600);
             projects.view()->show();
             projects.loadTopics(QString());
             const bool shown = testwait::waitUntil([&projects] { return projects.visibleCellOf(1) != nullptr; }, 5000);
             QTest::qWait(50);
             return shown && projects.isPackageItem(1);
         }},
        // A first start's sample notebook is marked changed as it is filed: it is saved, and
        // no board is made to save it. Twice: the start's own refresh of the review reminders
        // saves once, a few seconds after the window.
        {"notebookChanged",
         [] {
             store::Context *main = s_delegate->managedObjectContext();
             for (const QString &id : {QStringLiteral("T-unboarded-1"), QStringLiteral("T-unboarded-2")}) {
                 store::Record *topic = main ? main->insertNewObject(QStringLiteral("Topic")) : nullptr;
                 if (!topic)
                     return false;
                 topic->setPrimitiveValue(QStringLiteral("topicid"), id);
                 topic->setPrimitiveValue(QStringLiteral("title"), QStringLiteral("Filed at a start"));
                 QlModelTool::globalInstance()->setTopicDirty(id);
                 const bool saved = testwait::waitUntil([main] {
                     main->processPendingChanges();
                     return !main->hasChanges();
                 }, 20000);
                 if (!saved)
                     return false;
             }
             return true;
         }},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(c.act()) << c.name;
        EXPECT_TRUE(unmade()) << c.name;
    }
}

TEST_F(Composed, HoldsNoStandIn)
{
    const QList<ProviderSlot::State> declared = ProviderSlot::all();
    ASSERT_FALSE(declared.isEmpty()) << "no provider slot joined the registry";
    // The web views' slots count as filled once their loader is set; what it installs is
    // checked by loading them.
    ASSERT_TRUE(WebViewsModule::ensureLoaded());
    // The study panes fill theirs as they are made, which a start leaves until they are needed.
    ASSERT_NE(board(), nullptr);
    // Sync and the cloud drive start once the first window is on screen (the keyring may be
    // asked in a loop of its own, which must not run before the window shows): their slots
    // fill then.
    testwait::waitUntil([] { return ProviderSlot::standInsLeft().isEmpty(); }, 10000);
    QStringList leftOpen;
    for (const ProviderSlot::State &slot : declared)
        if (slot.standIn && !slot.leftOpen.isEmpty())
            leftOpen << slot.name + QStringLiteral(": ") + slot.leftOpen;
    const QStringList left = ProviderSlot::standInsLeft();
    EXPECT_TRUE(left.isEmpty()) << left.size() << " slots hold their stand-in: "
                                << testwait::show(left) << "\n(left open on purpose: "
                                << testwait::show(leftOpen) << ")";
}

// The library's data upgrades hear from the running sync engine whether it is bringing notebooks
// in: a notebook download of a signed-in user makes them wait, and nothing does once it ends or
// while nobody is signed in.
TEST_F(Composed, DataUpgradesWaitForTheSyncEnginesDownloads)
{
    cloudsync::iCloudSyncManager *engine = cloudsync::cloudSyncEngine();
    ASSERT_NE(engine, nullptr) << "the sync engine did not start";
    UserDefaults *d = s_delegate->defaults();
    const QString user = d->stringForKey(cloudsync::SyncKeys::CurrentUser);
    d->setStringForKey(QStringLiteral("reader-1"), cloudsync::SyncKeys::CurrentUser);
    ASSERT_TRUE(engine->isAuthenticated());
    EXPECT_FALSE(libraryupgrades::cloudDownloading());
    engine->addDownloadingTopic(QStringLiteral("T-composed"));
    EXPECT_TRUE(libraryupgrades::cloudDownloading());
    d->removeObjectForKey(cloudsync::SyncKeys::CurrentUser);
    EXPECT_FALSE(libraryupgrades::cloudDownloading()) << "signed out, nothing downloads";
    d->setStringForKey(QStringLiteral("reader-1"), cloudsync::SyncKeys::CurrentUser);
    engine->removeDownloadingTopic(QStringLiteral("T-composed"));
    EXPECT_FALSE(libraryupgrades::cloudDownloading());
    if (user.isEmpty())
        d->removeObjectForKey(cloudsync::SyncKeys::CurrentUser);
    else
        d->setStringForKey(user, cloudsync::SyncKeys::CurrentUser);
}

// A row's handler counts when the composed board's command groups carry it out at all,
// whatever the board's state now.
TEST_F(Composed, EveryCommandRowHasARegisteredHandler)
{
    QlWindow *w = window();
    ASSERT_NE(w, nullptr);
    QlUIZizidozevuController *b = board();
    ASSERT_NE(b, nullptr) << "the window has no study board";
    BoardStudyCommands &groups = b->studyCommands();

    QStringList unhandled;
    const QStringList names = keycommands::commandNames();
    for (const QString &name : names) {
        const QString handler = keycommands::handlerOf(name);
        if (!handler.isEmpty() && !groups.carriesOut(handler))
            unhandled << name + QStringLiteral(" -> ") + handler;
    }
    // The study menus list the board's commands by name: each is a row of the table.
    const QSet<QString> studyMenus{QStringLiteral("&Tools"), QStringLiteral("&Reading"),
                                   QStringLiteral("&Study"), QStringLiteral("&Cards")};
    const QSet<QString> tableNames(names.cbegin(), names.cend());
    int studyRows = 0;
    for (QAction *top : w->menuBar()->actions()) {
        QMenu *menu = top->menu();
        if (!menu || !studyMenus.contains(menu->title()))
            continue;
        // A group of items may sit in a submenu: its items are the menu's too.
        for (QAction *item : menu->findChildren<QAction *>()) {
            const QString command = item->property("Command").toString();
            if (command.isEmpty())
                continue;
            ++studyRows;
            if (!tableNames.contains(command))
                unhandled << command + QStringLiteral(" (menu item without a row)");
        }
    }
    EXPECT_GT(studyRows, 0) << "no study menu found in the menu bar";
    EXPECT_TRUE(unhandled.isEmpty()) << testwait::show(unhandled);
}

// Pictures made from notes (note pages, script pictures, exports) draw a stroke at the width
// each of its points was drawn with, as the pages show it: the pressed end comes out wider.
TEST_F(Composed, NotePicturesDrawInkAtItsOwnWidths)
{
    const QVariantList strokes{QVariantMap{
        {"points", QVariantList{QPointF(10, 20), QPointF(50, 20), QPointF(90, 20)}},
        {"weights", QVariantList{1, 6, 12}},
        {"color", "0 0 0 1"}}};
    QTemporaryDir folder;
    const QString name = QlMedia::pngFileNameFromHash(QString(), QSizeF(100, 40), folder.path(), {},
                                                      QColor(), QColor(), strokes, nullptr);
    ASSERT_FALSE(name.isEmpty());
    const QImage drawn(folder.filePath(name));
    ASSERT_FALSE(drawn.isNull());
    const double scale = drawn.width() / 100.0;
    auto inked = [&](double x) {
        int rows = 0;
        for (int y = 0; y < drawn.height(); ++y)
            rows += qAlpha(drawn.pixel(int(x * scale), y)) > 128;
        return rows / scale;
    };
    EXPECT_GT(inked(85), inked(15) + 5);
}

// A study menu shows, beside its items, the keys the window takes for them, once it has opened;
// the keys stay the window's, bound to the menu alone.
TEST_F(Composed, StudyMenuItemsShowTheWindowsKeys)
{
    QlWindow *w = window();
    ASSERT_NE(w, nullptr);
    QHash<QString, QAction *> byCommand;
    for (QAction *top : w->menuBar()->actions())
        if (QMenu *menu = top->menu())
            for (QAction *item : menu->actions())
                if (const QString command = item->property("Command").toString(); !command.isEmpty()) {
                    s_delegate->validateMenuItem(item);
                    byCommand.insert(command, item);
                }
    const struct
    {
        const char *command;
        const char *shown;
    } cases[] = {
        {"BookTOC", "Ctrl+D"},
        {"BookSearch", "Ctrl+F"},
        {"DraftMindMap", "Ctrl+Shift+D"},
        {"BookPageList", ""},
        {"EditCopy", "Ctrl+C"},
    };
    for (const auto &c : cases) {
        QAction *item = byCommand.value(QString::fromLatin1(c.command));
        ASSERT_NE(item, nullptr) << c.command;
        EXPECT_EQ(item->shortcut().toString(), QString::fromLatin1(c.shown)) << c.command;
    }
    EXPECT_EQ(byCommand.value(QStringLiteral("BookTOC"))->shortcutContext(), Qt::WidgetShortcut);
}

// A card editor plays a note's media through its window's board: a clip goes to the pane the
// board picks for it (in the exercise mode the notebook pane's outline), and the board
// remembers the note, so the reading aloud and the card flips can pause and resume it, also
// when no pane shows it and it has no audio.
TEST_F(Composed, CardEditorsPlayNotesMediaThroughTheBoard)
{
    QlWindow *w = window();
    ASSERT_NE(w, nullptr);
    QlUIZizidozevuController *b = board();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(testwait::waitUntil([w] { return BoardToolCommands::ofWindow(w) != nullptr; }, 10000))
        << "the board's tool commands never attached";
    playback::MediaPlayback &media = BoardToolCommands::ofWindow(w)->media();
    NoteEditViewHost *host = NoteEditViewHost::forWindow(w);
    ASSERT_NE(host, NoteEditViewHost::unavailable()) << "the window's card editors have no host";

    store::Context *main = s_delegate->managedObjectContext();
    auto *clip = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
    ASSERT_NE(clip, nullptr);
    clip->setPrimitiveValue(QStringLiteral("noteid"), QStringLiteral("C0MP0SED-CL1P"));
    clip->setPrimitiveValue(QStringLiteral("topicid"), QStringLiteral("T-composed"));
    clip->setPrimitiveValue(QStringLiteral("bookmd5"), QString(64, QLatin1Char('a')));
    clip->setPrimitiveValue(QStringLiteral("startpos"), QStringLiteral("DA3DAVIV|20|0.25"));
    clip->setPrimitiveValue(QStringLiteral("endpos"), QStringLiteral("DA3DAVIV|20|0.5"));

    QObject observer;
    QList<const QObject *> panes;
    QStringList played;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("PlayNoteVideo"), nullptr, [&](const Notification &n) {
            panes << n.object;
            played << n.userInfo.value(QStringLiteral("noteid")).toString();
        });
    const int study = b->studyMode(), display = b->displayMode();
    NoteSearchViewController *notebook = b->fSearchViewController();
    ASSERT_NE(notebook, nullptr);
    const struct
    {
        int study, display;
        bool outlinePlays; // else no pane plays it
    } cases[] = {{0, 2, false}, {3, 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "study " << c.study << ", display " << c.display);
        b->setStudyMode(c.study);
        b->setDisplayMode(c.display);
        const QObject *outline = nullptr;
        if (c.outlinePlays) {
            // The notebook pane shows its outline.
            notebook->setSegIndex(NoteSearchViewController::OutlineIndex);
            notebook->updateViewStatus();
            outline = notebook->noteTableView();
            ASSERT_NE(outline, nullptr) << "the notebook pane shows no outline";
        }
        panes.clear();
        played.clear();
        // Nothing plays: the board forgets the note it played last.
        EXPECT_FALSE(media.isPlayingVideoOrAudio());
        host->playVideoOrAudio(clip);
        EXPECT_EQ(media.playingNoteId(), clip->noteid());
        if (outline) {
            EXPECT_EQ(panes, QList<const QObject *>{outline});
            EXPECT_EQ(played, QStringList{clip->noteid()});
        } else {
            EXPECT_TRUE(panes.isEmpty());
        }
    }
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    b->setStudyMode(study);
    b->setDisplayMode(display);
    main->deleteObject(clip);
}

} // namespace
