// SPDX-License-Identifier: AGPL-3.0-or-later
// What the shell installs for the layers below it at start-up, and how it answers the failures
// they report.
#include "ShellFixture.h"

#include <app/ActivityContinuation.h>
#include <app/QlPanes.h>
#include <app/QlTheme.h>
#include <app/QlWindow.h>
#include <app/Reachability.h>
#include <app/SceneDocument.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/ui/QlSearchPanelHost.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <widgets/QlWidgetHost.h>

#include <QFile>
#include <QFont>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives a launched shell from the outside and checks what it does in return: notifications sent
// as the database layer sends them, windows opened and closed, a quit followed by a new start. The
// activity and frame tests share one pattern, in which state is set on live windows, the closing
// or quitting call stores it, and the defaults or a second launch of the same fixture show what
// was kept. Window tests wait on the event loop, because a delegate can exist before its window
// does. Where a test needs to see inside a window, it swaps the study board maker before
// launching.
void post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, nullptr, info);
}

} // namespace

TEST(ShellInstalls, WidgetHostAnswersForTheShellUntilItEnds)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    f.app->rawSetCurrentTheme(QStringLiteral("Sepia"));
    f.app->setBaseFontSize(19);
    // Kept to compare with the host found after the end; it is not dereferenced once the shell is
    // gone.
    QlWidgetHost *host = QlWidgetHost::shared();
    EXPECT_EQ(host->currentTheme(), QStringLiteral("Sepia"));
    EXPECT_EQ(host->defaultBookPageColor(),
              QlTheme::color(QlTheme::Role::BookPage, QStringLiteral("Sepia")));
    EXPECT_EQ(host->titleLinkColor(2),
              QlTheme::color(QlTheme::Role::TitleLink2, QStringLiteral("Sepia")));
    // An index outside the known colours gives the colour of index 0, so an unexpected value still
    // draws.
    EXPECT_EQ(host->titleLinkColor(9), host->titleLinkColor(0));
    EXPECT_DOUBLE_EQ(host->baseFontSize(), 19);
    // Emphasis markup renders as the notebook renders it: markers gone, emphasis styled apart
    // from the plain words.
    const AttributedString shown = host->highlightTextAttribute(QStringLiteral("a **b** c"),
                                                                QFont(), false);
    EXPECT_EQ(shown.string(), QStringLiteral("a b c"));
    // Position 2 of "a b c" is the b that stood between the markers, position 0 a plain letter.
    // Positions count in the text after the markers are gone.
    EXPECT_NE(shown.attributesAt(2), shown.attributesAt(0));
    // The undo manager of every window is the one shared manager over the database.
    EXPECT_EQ(f.app->undoManager(nullptr), QlUndoManager::sharedInstance());

    f.end();
    // The stand-in comes back: nothing points at the ended delegate.
    EXPECT_NE(QlWidgetHost::shared(), host);
    // After the end some host still answers with a real string, so a widget may go on asking
    // without a null check.
    EXPECT_FALSE(QlWidgetHost::shared()->currentTheme().isNull());
}

TEST(ShellAlerts, FailedSaveIsShownOnceAfterTheCallerAndNotWhileQuitting)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    // Anything asked or told during launch is dropped here, so the counts below belong to the
    // failures posted by this test.
    f.prompts->asked.clear();
    f.prompts->informed.clear();
    const QVariantMap failure{{QStringLiteral("message"), QStringLiteral("disk full")},
                              {QStringLiteral("code"), 13},
                              {QStringLiteral("unsavedNotes"), 39},
                              {QStringLiteral("unsavedNotebooks"), 1}};
    // The failing caller returns before the alert runs (a scripted call answers at once), and
    // failures while it is pending add no second alert.
    post(QStringLiteral("DatabaseSaveFailed"), failure);
    post(QStringLiteral("DatabaseSaveFailed"), failure);
    // The post has already returned, yet nothing was asked: the alert is left to the event loop,
    // so code that fails in the middle of a save is not re-entered by a dialog.
    EXPECT_TRUE(f.prompts->asked.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.prompts->asked.isEmpty(); }, 5000));
    // The first alert ends the wait above at once. These extra milliseconds give a wrongly queued
    // second one time to appear before the count is taken.
    QTest::qWait(50);
    ASSERT_EQ(f.prompts->asked.size(), 1);
    EXPECT_EQ(f.prompts->asked.first(), QStringLiteral("Your changes could not be saved."));
    // The user learns what is not saved.
    EXPECT_TRUE(f.prompts->informed.first().contains(QStringLiteral("disk full")));
    EXPECT_TRUE(f.prompts->informed.first().contains(QStringLiteral("39 notes")));
    EXPECT_TRUE(f.prompts->informed.first().contains(QStringLiteral("1 notebook")));

    // From here on a failed save raises no alert, so the count stays at one even after the event
    // loop has run again.
    f.app->applicationWillTerminate();
    post(QStringLiteral("DatabaseSaveFailed"), {{QStringLiteral("message"), QStringLiteral("x")}});
    QTest::qWait(50);
    EXPECT_EQ(f.prompts->asked.size(), 1);
}

TEST(ShellAlerts, UndeletableFileIsNamedAndItsFolderShown)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    const QString path = f.m_dir.path() + QStringLiteral("/Kept Book.pdf");
    QFile file(path);
    // The file has to exist: whether it does decides below if its folder is shown.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    f.prompts->asked.clear();
    post(QStringLiteral("FileDeletionFailed"),
         {{QStringLiteral("path"), path}, {QStringLiteral("name"), QStringLiteral("Kept Book.pdf")}});
    // Checked without waiting, unlike the failed save: this notification is answered before the
    // post returns.
    ASSERT_EQ(f.prompts->asked.size(), 1);
    EXPECT_TRUE(f.prompts->asked.first().contains(QStringLiteral("Kept Book.pdf")));
    ASSERT_EQ(f.prompts->opened.size(), 1);
    // The folder is opened, not the file itself.
    EXPECT_EQ(f.prompts->opened.first(), QUrl::fromLocalFile(f.m_dir.path()));

    // A file that has gone since is only named.
    post(QStringLiteral("FileDeletionFailed"),
         {{QStringLiteral("path"), f.m_dir.path() + QStringLiteral("/gone.pdf")}});
    // This post carries a path but no name, and the user is still told. Only the opened list stays
    // at one, as there is nothing left to show in the folder.
    EXPECT_EQ(f.prompts->asked.size(), 2);
    EXPECT_EQ(f.prompts->opened.size(), 1);
}

TEST(ShellMenus, ProductNamesAndMarkedItemsAreTranslatedRecursively)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    EXPECT_EQ(f.app->quitItemTitle(), QStringLiteral("Quit Corvanelle"));
    EXPECT_EQ(f.app->aboutItemTitle(), QStringLiteral("About Corvanelle"));

    // Without translations every title stays; unmarked items are walked into all the same.
    QMenu top;
    QAction *marked = top.addAction(QStringLiteral("Open"));
    // Translation is chosen per action by this dynamic property. The submenu's own entry does not
    // carry it while the action inside does, which makes the recursion necessary.
    marked->setProperty("AutoTranslate", true);
    QMenu *sub = top.addMenu(QStringLiteral("More"));
    QAction *deep = sub->addAction(QStringLiteral("Deep"));
    deep->setProperty("AutoTranslate", true);
    AppDelegate::translateMenu(&top);
    // A null menu is accepted and ignored.
    AppDelegate::translateMenu(nullptr);
    EXPECT_EQ(marked->text(), QStringLiteral("Open"));
    EXPECT_EQ(deep->text(), QStringLiteral("Deep"));
}

TEST(ShellActivity, TheLastActivitySetIsTheWindowsAndNilMeansTheActiveWindow)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch(true));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
    QlWindow *main = f.app->uikitBridgeApp()->window();
    // A second window is needed to tell the main window from the active one; with a single window
    // a null argument would mean the same as main.
    UIKitBridgeAppDelegate *other = f.app->openNewWindow();
    ASSERT_TRUE(other && other->window());
    f.app->activateWindow(other->window());

    // A window that was never given an activity answers with an empty type.
    EXPECT_TRUE(f.app->userActivityForWindow(main).type.isEmpty());
    QlUserActivity notebook{QlUserActivity::notebookViewType(), QStringLiteral("Physics"), {},
                            {{QStringLiteral("topicid"), QStringLiteral("T1")}}};
    f.app->setUserActivityForWindow(notebook, main);
    // Null resolves to the active window, which is the other one here, so main must still hold
    // Physics afterwards.
    f.app->setUserActivityForWindow(QlUserActivity::homeLibrary(), nullptr);
    EXPECT_EQ(f.app->userActivityForWindow(main).title, QStringLiteral("Physics"));
    EXPECT_EQ(f.app->userActivityForWindow(nullptr).type, QlUserActivity::homeLibraryType());

    notebook.title = QStringLiteral("Chemistry");
    f.app->setUserActivityForWindow(notebook, main);
    // One activity is kept per window and the latest wins; the archive read below therefore has
    // Chemistry.
    EXPECT_EQ(f.app->userActivityForWindow(main).title, QStringLiteral("Chemistry"));

    // Closing the main window keeps its activity for the next start.
    f.app->windowWillClose(f.app->uikitBridgeApp());
    // Calling windowWillClose is enough to store the activity: the shell has not been told to quit
    // when the defaults are read.
    const Result<QVariant> saved = Archive::decode(
        f.app->defaults()->dataForKey(QStringLiteral("quillon_mainsaveuseractivity")));
    ASSERT_TRUE(saved.ok());
    const QVariantMap kept = saved.value().toMap();
    EXPECT_EQ(kept.value(QStringLiteral("type")).toString(), QlUserActivity::notebookViewType());
    EXPECT_EQ(kept.value(QStringLiteral("title")).toString(), QStringLiteral("Chemistry"));
}

namespace {

// A board that shows page 7 of a document in the reading context, as a real one writes it.
class PageBoard final : public QlStudyBoard
{
public:
    using QlStudyBoard::QlStudyBoard;
    // Adds to the activity it is handed and does not replace it, so keys set when the notebook
    // opened stay beside the page.
    void updateUserActivityState(QlUserActivity &activity) override
    {
        activity.userInfo.insert(QStringLiteral("currpage"), 7);
        activity.userInfo.insert(QStringLiteral("contextindex"), 1);
    }
};

// Returns an empty map if the archive does not decode, so a test fails on its expected values and
// needs no check of its own.
QVariantMap keptMainActivity(ShellFixture &f)
{
    const Result<QVariant> saved = Archive::decode(
        f.app->defaults()->dataForKey(QStringLiteral("quillon_mainsaveuseractivity")));
    return saved.ok() ? saved.value().toMap() : QVariantMap{};
}

} // namespace

namespace {

// While alive, the windows made get study boards of type Board; then the plain maker again.
template <class Board>
class BoardsMadeAs
{
public:
    // The plain maker is saved in the initialiser list, which runs before the body overwrites it.
    BoardsMadeAs() : m_plain(QlPaneFactory::makers().studyBoard)
    {
        // Board must be constructible from a delegate pointer alone; boards that inherit the
        // constructors of QlStudyBoard are. The document pane handed to the maker is not used.
        QlPaneFactory::makers().studyBoard = [](UIKitBridgeAppDelegate *owner, QlDocumentPane *) {
            return new Board(owner);
        };
    }
    ~BoardsMadeAs() { QlPaneFactory::makers().studyBoard = m_plain; }
    // A copy would restore the plain maker at its own end, while the first object still counts on
    // its replacement.
    BoardsMadeAs(const BoardsMadeAs &) = delete;
    BoardsMadeAs &operator=(const BoardsMadeAs &) = delete;

private:
    decltype(QlPaneMakers::studyBoard) m_plain;
};

} // namespace

TEST(ShellActivity, ClosingTheMainWindowKeepsThePlaceTheBoardShowsNow)
{
    // Has to come before the launch, since the window's board is made on the way up. Being
    // declared before the fixture, it also outlives it, and the plain maker returns only after the
    // shell is gone.
    const BoardsMadeAs<PageBoard> boards;

    ShellFixture f;
    ASSERT_TRUE(f.launch(true));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
    QlWindow *main = f.app->uikitBridgeApp()->window();

    // The activity made when the notebook opened names only the notebook and document; the
    // page reached since then must be in what the next start reads.
    f.app->setUserActivityForWindow(
        {QlUserActivity::notebookViewType(), QStringLiteral("Physics"), {},
         {{QStringLiteral("topicid"), QStringLiteral("T1")},
          {QStringLiteral("bookmd5"), QStringLiteral("B1")}}},
        main);
    // The board is asked for its state at this point. The stored map then joins two sources:
    // topicid and bookmd5 from the activity set above, currpage 7 and contextindex 1 from
    // PageBoard.
    f.app->windowWillClose(f.app->uikitBridgeApp());
    const QVariantMap kept = keptMainActivity(f);
    EXPECT_EQ(kept.value(QStringLiteral("type")).toString(), QlUserActivity::notebookViewType());
    // What is userInfo in the activity is stored as a nested map under info, beside type and
    // title.
    const QVariantMap info = kept.value(QStringLiteral("info")).toMap();
    EXPECT_EQ(info.value(QStringLiteral("topicid")).toString(), QStringLiteral("T1"));
    EXPECT_EQ(info.value(QStringLiteral("bookmd5")).toString(), QStringLiteral("B1"));
    EXPECT_EQ(info.value(QStringLiteral("currpage")).toInt(), 7);
    EXPECT_EQ(info.value(QStringLiteral("contextindex")).toInt(), 1);
}

namespace {

// A board that counts the reviews it was asked to end.
class ReviewBoard final : public QlStudyBoard
{
public:
    using QlStudyBoard::QlStudyBoard;
    // Counts the calls and does not merely note one, so that a review ended twice would show as
    // well.
    void endReview() override { ++ended; }
    int ended = 0;
};

} // namespace

TEST(ShellWindow, QuittingEndsTheReviewOfEveryWindow)
{
    const BoardsMadeAs<ReviewBoard> boards;

    ShellFixture f;
    ASSERT_TRUE(f.launch(true));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
    ASSERT_NE(SceneDocument::newDocument(), nullptr);
    // A second window, so that ending only the review of the main or active one is not enough.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.app->delegateSet().size() == 2; }));
    // Taken before the quit, so the loop visits both windows even if quitting changes the set.
    const QList<UIKitBridgeAppDelegate *> windows = f.app->delegateSet();
    f.app->applicationWillTerminate();
    for (UIKitBridgeAppDelegate *window : windows) {
        // The cast also proves that the window got its board from the replaced maker; a plain
        // board would give null and stop the test.
        auto *board = dynamic_cast<ReviewBoard *>(window->zizidozevuController());
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->ended, 1) << (window == f.app->uikitBridgeApp() ? "main" : "second")
                                   << " window: a comment typed on its card under review is lost";
    }
}

TEST(ShellWindow, MainWindowFrameComesBackAtTheNextStart)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch(true));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
    f.app->uikitBridgeApp()->window()->setGeometry(40, 50, 700, 500);
    // Quitting is what stores the frame, so it comes before end(), while the window still exists
    // to be measured.
    f.app->applicationWillTerminate();
    f.end();

    ASSERT_TRUE(f.launch(true));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
    // Compares the size only; the test with two windows below checks positions too.
    EXPECT_EQ(f.app->uikitBridgeApp()->window()->size(), QSize(700, 500));
}

// Two windows of two sizes at the quit come back each where it stood, not piled at the corner.
TEST(ShellWindow, EveryWindowComesBackWhereItStoodAtTheNextStart)
{
    // The frames differ in both corner and size, so windows that swapped places or shared one
    // stored frame would fail.
    const QRect mainFrame(40, 50, 700, 500), secondFrame(300, 120, 420, 320);
    ShellFixture f;
    ASSERT_TRUE(f.launch(true));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
    ASSERT_NE(SceneDocument::newDocument(), nullptr);
    // Waits for visibility as well as for the window itself. The geometry is set afterwards, so
    // that showing the window cannot move it again. The new delegate is taken to be the last of
    // the set.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<UIKitBridgeAppDelegate *> set = f.app->delegateSet();
        return set.size() == 2 && set.last()->window() && set.last()->window()->isVisible();
    }));
    f.app->uikitBridgeApp()->window()->setGeometry(mainFrame);
    f.app->delegateSet().last()->window()->setGeometry(secondFrame);
    f.app->applicationWillTerminate();
    f.end();

    ASSERT_TRUE(f.launch(true));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
    // The launch alone is not relied on for the second window: scenes are reopened by this call,
    // from what the first run left in the defaults.
    SceneDocument::restoreScenes();
    UIKitBridgeAppDelegate *second = nullptr;
    // Finds the second window as the one that is not main, without relying on the order of the set
    // after a restart. The condition itself fills in the pointer, which stays set once a visible
    // window is found.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (UIKitBridgeAppDelegate *d : f.app->delegateSet())
            if (d != f.app->uikitBridgeApp() && d->window() && d->window()->isVisible())
                second = d;
        return second != nullptr;
    }));
    EXPECT_EQ(f.app->uikitBridgeApp()->window()->geometry(), mainFrame);
    EXPECT_EQ(second->window()->geometry(), secondFrame);
}

TEST(ShellWindow, ChangedItemMetadataIsSavedOnceAfterABurst)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch(true));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
    store::Context *ctx = f.app->uikitBridgeApp()->dbTool()->managedObjectContext();
    ASSERT_TRUE(ctx);
    auto *tag = dynamic_cast<QlBookTag *>(ctx->insertNewObject(QlBookTag::entityName()));
    ASSERT_TRUE(tag);
    tag->setValueForKey(QStringLiteral("tagid"), QStringLiteral("T"));
    // A tag drag announces every step; the store is written once the steps stop.
    for (int i = 0; i < 5; ++i)
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BookMetaDirty"),
                                                                  f.app->uikitBridgeApp());
    // Still unsaved right after five announcements: none of them wrote the store on the spot. The
    // save then comes from the event loop, which the next line waits for.
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ctx->hasChanges(); }, 20000));
}

TEST(ShellWindow, SearchResultHeadersNameTheDocumentNotItsIdentity)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch(true));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
    QlWindow *window = f.app->uikitBridgeApp()->window();
    store::Context *ctx = f.app->uikitBridgeApp()->dbTool()->managedObjectContext();
    ASSERT_TRUE(ctx);
    // A document whose reading state has no title yet (as after an import), one with a title
    // of its own, and an identity the library does not know.
    struct Case
    {
        // An empty file marks a document that is left out of the store, and header is the title
        // the search panel must show.
        QString md5, file, configTitle, header;
    };
    // The three rows are three outcomes. Without a title of its own the document is named by its
    // file less the extension, so "Cell Biology.pdf" gives "Cell Biology"; "Chapter Two" wins over
    // "ch2.epub"; an unknown identity gives an empty header and not the identity itself.
    const QList<Case> cases{
        {QString(64, QLatin1Char('a')), QStringLiteral("Cell Biology.pdf"), QString(), QStringLiteral("Cell Biology")},
        {QString(64, QLatin1Char('b')), QStringLiteral("ch2.epub"), QStringLiteral("Chapter Two"),
         QStringLiteral("Chapter Two")},
        {QString(64, QLatin1Char('c')), QString(), QString(), QString()},
    };
    for (const Case &c : cases) {
        // Inserts nothing for the third row, which is what makes its identity unknown to the
        // library.
        if (c.file.isEmpty())
            continue;
        auto *book = dynamic_cast<QlBook *>(ctx->insertNewObject(QStringLiteral("Book")));
        ASSERT_TRUE(book);
        book->setIdentity(c.md5);
        book->setFile(c.file);
        auto *config = dynamic_cast<QlBookConfig *>(ctx->insertNewObject(QStringLiteral("BookConfig")));
        ASSERT_TRUE(config);
        // The reading state carries the identity twice: its first 32 characters under one key and
        // all 64 under the other, while the book gets the full one.
        config->setValueForKey(QStringLiteral("md5"), c.md5.left(32));
        config->setValueForKey(QStringLiteral("md5long"), c.md5);
        config->setTitle(c.configTitle);
    }
    const std::unique_ptr<QlSearchPanelHost> host = QlSearchPanelHost::application(window);
    for (const Case &c : cases)
        EXPECT_EQ(host->bookTitle(c.md5), c.header) << c.file.toStdString();
}

TEST(ShellReachability, TheBlockRunsOnlyWhenTheNetworkReturns)
{
    // A notifier nobody reports to: reachable as far as it knows, and silent.
    Reachability notifier;
    // Watching starts with the first report, not with creation, and is checked again after the
    // steps.
    EXPECT_FALSE(notifier.isWatching());
    EXPECT_TRUE(notifier.isReachable());
    int runs = 0;
    // Setting the block does not run it, even though the notifier already counts as reachable.
    notifier.setReachableBlock([&runs] { ++runs; });
    // Still reachable is no return; going offline is none either.
    const struct
    {
        bool reported;
        int runsAfter;
    } steps[] = {{true, 0}, {false, 0}, {false, 0}, {true, 1}, {true, 1}, {false, 1}, {true, 2}};
    for (const auto &step : steps) {
        // Only a change from offline to online runs the block. The first report repeats the
        // initial state and adds nothing; the fourth ends an offline spell and makes one run; the
        // fifth repeats it; the last ends the second spell and makes two. Two offline reports in a
        // row still lead to a single run.
        notifier.reachabilityChanged(step.reported);
        EXPECT_EQ(notifier.isReachable(), step.reported);
        EXPECT_EQ(runs, step.runsAfter);
    }
    EXPECT_TRUE(notifier.isWatching());
    // One block: a new one replaces the old.
    int others = 0;
    notifier.setReachableBlock([&others] { ++others; });
    notifier.reachabilityChanged(false);
    notifier.reachabilityChanged(true);
    // The count stays at two through another return of the network, so the old block was dropped
    // and not chained to the new one.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(others, 1);
}

TEST(ShellReachability, TheShellHasANotifierTestsCanReplace)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.launch());
    AppDelegate *app = AppDelegate::sharedInstance();
    // The system's: without a reachability backend it watches nothing and counts as reachable.
    ASSERT_NE(app->reachability(), nullptr);
    // Whether the machine running the test has a backend is not known, so the reachable state is
    // checked only where nothing is watched.
    if (!app->reachability()->isWatching()) {
        EXPECT_TRUE(app->reachability()->isReachable());
    }
    auto fake = std::make_unique<Reachability>();
    // Ownership passes to the delegate on the next line; the raw pointer is kept just to compare
    // identity.
    Reachability *raw = fake.get();
    app->setReachability(std::move(fake));
    EXPECT_EQ(app->reachability(), raw);
    // Ends the shell with the replacement still installed, so shutting down has to work with a
    // notifier the shell did not make.
    shell.end();
}
