// SPDX-License-Identifier: AGPL-3.0-or-later
// Window start-up (the add-on crash guard, reopening the last document, the walkthrough) and
// restoring the database from a backup.
#include "DocsFixture.h"

#include <app/AddonLoader.h>
#include <app/DocumentImport.h>
#include <app/RestoreFromBackup.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <model/QlDataModel.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <platform/foundation/AppFolders.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

#include <sqlite3.h>

namespace {

// Records the notifications of some names.
class Recorder
{
public:
    // The callback captures this and m_owner is the observer, so a recorder has to stay at one
    // address while notifications can arrive. Make it before the launch whose notifications it
    // should catch.
    explicit Recorder(const QStringList &names)
    {
        for (const QString &name : names)
            NotificationCenter::defaultCenter()->addObserver(
                &m_owner, name, nullptr, [this](const Notification &n) { seen << n; });
    }
    // Keeps the order of arrival, so size() counts the postings of that name and first() is the
    // earliest.
    QList<QVariantMap> of(const QString &name) const
    {
        QList<QVariantMap> out;
        for (const Notification &n : seen) {
            if (n.name == name)
                out << n.userInfo;
        }
        return out;
    }
    QList<Notification> seen;

private:
    QObject m_owner;
};

// Starts the program as if its previous run had crashed, with one add-on enabled, one switched off
// and two entries that are no add-ons. A RecordingAddons loader notes what would be loaded, so no
// script has to run.
class CrashGuard : public testing::Test
{
protected:
    // Add-on folder, loader and running flag are all set up here because the tests launch right
    // afterwards and the first window already acts on them.
    void SetUp() override
    {
        folder = AddonLoader::addonFolder();
        QDir(folder).removeRecursively();
        for (const char *name : {"Enabled", "Disabled"})
            DocsShell::writeFile(folder + QLatin1Char('/') + QLatin1String(name) + "/main.js", "");
        // Neither this folder without a main.js nor the loose file below counts as an add-on: the
        // tests expect Enabled alone to load.
        DocsShell::writeFile(folder + QStringLiteral("/NoScript/readme"), "");
        DocsShell::writeFile(folder + QStringLiteral("/stray.txt"), "");
        auto loader = std::make_unique<RecordingAddons>();
        loader->disabled = {QStringLiteral("Disabled")};
        // Taken before the move below gives the loader to AddonLoader; the pointer is good for as
        // long as that instance stays installed.
        addons = loader.get();
        AddonLoader::setInstance(std::move(loader));
        // The previous run did not end cleanly.
        shell.f.defaults->setBoolForKey(true, QStringLiteral("quillon_apprunning"));
    }
    // The folder's path comes from AddonLoader and not from the shell, so it is cleared both
    // before and after a test.
    void TearDown() override { QDir(folder).removeRecursively(); }

    DocsShell shell;
    QString folder;
    RecordingAddons *addons = nullptr;
};

// Follows the crash guard through three windows: the first asks and loads the permitted add-on,
// the second opens while lastRunning() still holds and does neither, the third opens after it has
// turned false and loads normally.
TEST_F(CrashGuard, NoLoadsOnlyWhatMayRunAndAsksOncePerProcess)
{
    shell.f.prompts->answers = {0}; // "No": do not prohibit
    ASSERT_TRUE(shell.launch(true));
    ASSERT_NE(shell.mainWindow(), nullptr);
    // Notices are added to this list too, so a size of 1 also rules out an extra notice beside the
    // question.
    ASSERT_EQ(shell.f.prompts->asked.size(), 1);
    // The question names the extension that would run, not the one the user switched off.
    EXPECT_TRUE(shell.f.prompts->informed.last().contains(QLatin1String("Enabled")));
    EXPECT_FALSE(shell.f.prompts->informed.last().contains(QLatin1String("Disabled")));
    // The add-on is named by its full folder path, and normalLoads stays 0 because this start does
    // not go through the usual load.
    EXPECT_EQ(addons->loaded, QStringList{folder + QStringLiteral("/Enabled")});
    EXPECT_EQ(addons->normalLoads, 0);
    // Nothing is reopened after a crash.
    EXPECT_TRUE(shell.root()->openRequests.isEmpty());

    // A second window soon after neither asks nor loads.
    UIKitBridgeAppDelegate *second = shell.f.app->openNewWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(shell.f.prompts->asked.size(), 1);
    EXPECT_EQ(addons->normalLoads, 0);
    // Two seconds on, windows load their add-ons as usual.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell.f.app->lastRunning(); }, 20000));
    shell.f.app->openNewWindow();
    // A total over all three windows: 1 means that neither of the first two added to it.
    EXPECT_EQ(addons->normalLoads, 1);
}

// Answer 1 prohibits the add-ons: even Enabled stays unloaded, yet the window still opens.
TEST_F(CrashGuard, YesLoadsNothing)
{
    shell.f.prompts->answers = {1};
    ASSERT_TRUE(shell.launch(true));
    ASSERT_NE(shell.mainWindow(), nullptr);
    EXPECT_EQ(shell.f.prompts->asked.size(), 1);
    EXPECT_TRUE(addons->loaded.isEmpty());
    EXPECT_EQ(addons->normalLoads, 0);
}

TEST(Reopen, LastDocumentWithItsNotebook)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    const QString source = shell.f.m_dir.path() + QStringLiteral("/in/Last.pdf");
    DocsShell::writePdf(source, QStringLiteral("last document"));
    // The result holds the document's id. That id, not the path, is what the last-document key
    // stores and what the open request must name as bookmd5.
    Result<QString> id = DocumentImport::importBook(source, {}, nullptr, 0);
    ASSERT_TRUE(id);
    // Both keys are written after launch() has returned and still take effect: the reopening reads
    // them later, and its request is there once root() has returned. Set them before the first
    // call to root().
    shell.f.defaults->setStringForKey(*id, QStringLiteral("quillon_lastbookmd5"));
    shell.f.defaults->setStringForKey(QStringLiteral("T-9"), QStringLiteral("quillon_lasttopicid"));
    RecordingRoot *root = shell.root();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->openRequests.size(), 1);
    // Asked as the one left at the quit: it comes back in the layout it was left in.
    EXPECT_EQ(root->openRequests.first(),
              (QVariantMap{{"bookmd5", *id}, {"topicid", QStringLiteral("T-9")}, {"restoring", true}}));
    // The scan may come later than the open request, so it is waited for and not checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->scans == 1; }, 20000));
}

TEST(Quit, TheDocumentPaneKeepsItsViewsBeforeTheProgramEnds)
{
    // Split layout, video positions and each view's place are kept by the pane's view status:
    // quitting saves it once, before the store is written for the last time.
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    RecordingPane *pane = shell.pane();
    ASSERT_NE(pane, nullptr);
    // Zero before the quit, so the single save counted below belongs to
    // applicationWillTerminate().
    EXPECT_EQ(pane->viewStatusSaves, 0);
    shell.f.app->applicationWillTerminate();
    EXPECT_EQ(pane->viewStatusSaves, 1);
}

// The context follows from the stored data, not from the form of the link. T-DOCS has no notes and
// gives 0, T-MAP holds a plain note and gives 1, T-DECK carries the deck option and gives 2. A
// note link gives the context of its notebook, so N-CARD leads to 2 just as T-DECK does.
TEST(AppLinkContext, ANotebookOrNoteOpensInTheContextItBelongsTo)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    UIKitBridgeAppDelegate *scene = shell.mainWindow();
    RecordingBoard *board = shell.board();
    ASSERT_TRUE(scene && board);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *ctx = tool->managedObjectContext();
    // A deck is marked by an option on the topic; a plain notebook gets no options at all.
    auto notebook = [&](const QString &id, bool deck) {
        auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        topic->setTopicid(id);
        topic->setTitle(id);
        if (deck)
            topic->setOptions({{QlTopic::deckOptionKey(), true}});
    };
    auto note = [&](const QString &id, const QString &topicid, bool card) {
        auto *n = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
        n->setNoteid(id);
        n->setTopicid(topicid);
        n->setValueForKey(QStringLiteral("zindex"), 0);
        if (card)
            n->setFlashcard(true);
    };
    notebook(QStringLiteral("T-DOCS"), false);
    notebook(QStringLiteral("T-MAP"), false);
    note(QStringLiteral("N-MAP"), QStringLiteral("T-MAP"), false);
    notebook(QStringLiteral("T-DECK"), true);
    note(QStringLiteral("N-CARD"), QStringLiteral("T-DECK"), true);
    ASSERT_TRUE(tool->savedb());
    struct Case
    {
        const char *link;
        int context; // 0 documents, 1 notebooks, 2 card decks
    };
    for (const Case &c : {Case{"corvanelle3app://notebook/T-DECK", 2}, Case{"corvanelle3app://notebook/T-MAP", 1},
                          Case{"corvanelle3app://notebook/T-DOCS", 0}, Case{"corvanelle3app://note/N-CARD", 2},
                          Case{"corvanelle3app://note/N-MAP", 1}}) {
        // -1 is none of the expected contexts, so a link that leaves the board alone fails here
        // and cannot pass on the value left by the case before.
        board->setContextIndex(-1);
        scene->appCallFromUrl(QUrl(QString::fromLatin1(c.link)), false);
        EXPECT_EQ(board->contextIndex(), c.context) << c.link;
    }
}

TEST(AppLinkContext, ANoteWithNoPlaceInTheDocumentBringsTheNotebookBesideIt)
{
    // Shown the document alone, a note that the document cannot take the reader to would be
    // nowhere to be seen; a note that it can, or a view that holds the notebook, stays as it is.
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    UIKitBridgeAppDelegate *scene = shell.mainWindow();
    RecordingBoard *board = shell.board();
    ASSERT_TRUE(scene && board);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *ctx = tool->managedObjectContext();
    auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    topic->setTopicid(QStringLiteral("T-ONE"));
    topic->setTitle(QStringLiteral("T-ONE"));
    auto note = [&](const QString &id, int page) {
        auto *n = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
        n->setNoteid(id);
        n->setTopicid(QStringLiteral("T-ONE"));
        n->setBookmd5(QStringLiteral("MD5-ONE"));
        n->setStartpage(page);
        n->setValueForKey(QStringLiteral("zindex"), 0);
    };
    // Page 0 makes N-MAP a note without a place in the document, while N-EXCERPT can be shown on
    // page 3. Both name the same document and notebook, so the page alone tells them apart.
    note(QStringLiteral("N-MAP"), 0);
    note(QStringLiteral("N-EXCERPT"), 3);
    ASSERT_TRUE(tool->savedb());
    // The board is made to look as if T-ONE were already open, which leaves the layout in display
    // to decide whether the notebook has to be brought in.
    board->visible = true;
    board->topic = QStringLiteral("T-ONE");
    struct Case
    {
        int display; // 0 the notebook alone, 1 side by side, 2 the document alone
        const char *noteid;
        QStringList keys;
    };
    // The first case is the one that expects a key. The second changes just the note and the other
    // two just the layout, and any of these changes is enough for the view to stay as it is.
    for (const Case &c : {Case{2, "N-MAP", {QStringLiteral("SideNotesMode")}},
                          Case{2, "N-EXCERPT", {}}, Case{1, "N-MAP", {}}, Case{0, "N-MAP", {}}}) {
        board->display = c.display;
        // Without this the SideNotesMode of the first case would still be in the list for the
        // later cases, which expect none.
        board->keys.clear();
        // Set again for each case, so that none starts in a context that the link before it has
        // changed.
        board->setContextIndex(tool->contextIndexFromTopicId(QStringLiteral("T-ONE")));
        scene->appCallFromUrl(QUrl(QStringLiteral("corvanelle3app://note/") + QLatin1String(c.noteid)),
                              false);
        EXPECT_EQ(board->keys, c.keys) << c.display << " " << c.noteid;
    }
}

TEST(OpenAtNote, ANoteOfAnotherDocumentOpensThatDocumentAtItsPlace)
{
    // The reader hands the window the note records themselves when the note lies in a
    // document or notebook it does not show; links name them by id.
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    RecordingRoot *root = shell.root();
    ASSERT_NE(root, nullptr);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *ctx = tool->managedObjectContext();
    // The page is a QVariant so that a note can be stored with no page at all, as N-IDEA is. The
    // record is returned because the cases put the object itself into the notification.
    auto note = [&](const QString &id, const QString &topicid, const QString &md5, const QVariant &page) {
        auto *n = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
        n->setNoteid(id);
        n->setTopicid(topicid);
        n->setBookmd5(md5);
        n->setStartpage(page);
        n->setValueForKey(QStringLiteral("zindex"), 0);
        return n;
    };
    QlBookNote *excerpt = note(QStringLiteral("N-EXCERPT"), QStringLiteral("T-ONE"),
                               QStringLiteral("MD5-TWO"), 4);
    QlBookNote *idea = note(QStringLiteral("N-IDEA"), QStringLiteral("T-ONE"),
                            QStringLiteral("MD5-TWO"), QVariant());
    // The reverse of N-IDEA: it has a page but no document id, so there is nothing to open.
    QlBookNote *loose = note(QStringLiteral("N-LOOSE"), QStringLiteral("T-ONE"), QString(), 2);
    QlBookNote *card = note(QStringLiteral("N-CARD"), QStringLiteral("T-DECK"),
                            QStringLiteral("MD5-TWO"), 4);
    ASSERT_TRUE(tool->savedb());
    // Wraps the bare pointer; the record still belongs to the context, which has to outlive the
    // table of cases.
    auto object = [](QlBookNote *n) { return QVariant::fromValue(n); };
    struct Case
    {
        const char *what;
        QVariantMap info;
        QVariantMap opened; // empty: nothing opens
    };
    // The request is compared as a whole map, so an extra or absent key fails as well as a wrong
    // value.
    const QVariantMap atExcerpt{{"bookmd5", "MD5-TWO"}, {"noteid", "N-EXCERPT"}, {"delaytime", 0},
                                {"topicid", "T-ONE"}, {"page", 4}};
    // A card given along with the note changes the notebook alone: topicid becomes T-DECK, while
    // bookmd5, noteid and page still come from the excerpt.
    QVariantMap inDeck = atExcerpt;
    inDeck.insert("topicid", "T-DECK");
    // For a note without a page the request falls back to page 1.
    const QVariantMap idea1{{"bookmd5", "MD5-TWO"}, {"noteid", "N-IDEA"}, {"delaytime", 0},
                            {"topicid", "T-ONE"}, {"page", 1}};
    for (const Case &c : {Case{"the reader's note", {{"booknote", object(excerpt)}}, atExcerpt},
                          Case{"a note by id", {{"booknote", "N-EXCERPT"}}, atExcerpt},
                          Case{"with a deck's card",
                               {{"booknote", object(excerpt)}, {"cardnote", object(card)}}, inDeck},
                          Case{"a note of no page", {{"booknote", object(idea)}}, idea1},
                          Case{"a note of no document", {{"booknote", object(loose)}}, {}},
                          Case{"no note", {{"booknote", "N-GONE"}}, {}}}) {
        root->openRequests.clear();
        // The request is checked right after this call without waiting, so the observer has to act
        // while the notification is being posted.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("openBookByNote"),
                                                                  root, c.info);
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(root->openRequests.isEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ(root->openRequests.size(), 1) << c.what;
        QVariantMap got = root->openRequests.first();
        // The page may arrive as another type than int, and variants of different types need not
        // compare equal. An absent page would turn into 0 here and still fail against the expected
        // 4 or 1.
        got.insert("page", got.value("page").toInt());
        EXPECT_EQ(got, c.opened) << c.what;
    }
}

// Both things to open are present at once: a web page waiting in the group defaults from before
// the launch, and a last document set after it. The page has to win.
TEST(Reopen, WaitingWebPagesComeBeforeTheLastDocument)
{
    DocsShell shell;
    Recorder recorder({QStringLiteral("WebBookFromExtension")});
    shell.f.groupDefaults->setObjectForKey(Archive::encode(QVariantList{"https://example.org/a"}),
                                           QStringLiteral("quillon_saved_weburls"));
    ASSERT_TRUE(shell.launch(true));
    const QString source = shell.f.m_dir.path() + QStringLiteral("/in/Last.pdf");
    DocsShell::writePdf(source, QStringLiteral("last document"));
    Result<QString> id = DocumentImport::importBook(source, {}, nullptr, 0);
    ASSERT_TRUE(id);
    shell.f.defaults->setStringForKey(*id, QStringLiteral("quillon_lastbookmd5"));
    ASSERT_NE(shell.root(), nullptr);
    // Waiting for the page first is what gives the check below its meaning: before the start-up
    // work has run, the list of open requests would be empty in any case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.of("WebBookFromExtension").size() == 1; },
                                3000));
    EXPECT_TRUE(shell.root()->openRequests.isEmpty());
}

// Launches twice on one fixture. end() destroys the delegate but leaves the defaults and the
// database folder, so the second start finds what the first one stored.
TEST(Reopen, NewInstallationShowsTheWalkthroughOnce)
{
    DocsShell shell;
    Recorder recorder({QStringLiteral("AppWalkThrough")});
    ASSERT_TRUE(shell.launch(true));
    ASSERT_NE(shell.mainWindow(), nullptr);
    ASSERT_EQ(recorder.of("AppWalkThrough").size(), 1);
    EXPECT_EQ(recorder.of("AppWalkThrough").first(), (QVariantMap{{"delay", 3}}));
    // Runs the quit step before the delegate goes, since end() alone destroys it without
    // terminating.
    shell.f.app->applicationWillTerminate();
    shell.f.end();
    ASSERT_TRUE(shell.launch(true));
    ASSERT_NE(shell.mainWindow(), nullptr);
    // The recorder lives through both launches, so this is the total: the second start added
    // nothing to the 1 from the first.
    EXPECT_EQ(recorder.of("AppWalkThrough").size(), 1);
}

// Runs the application without a window beside a full backup folder: documents, a store, its
// write-ahead log and its media files. keep.pdf exists on both sides with different contents and
// p.pdf in the backup alone, so a test can tell a merge of documents from an overwrite.
class Restore : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        // A restore that restarts would otherwise end the test process. This hook is separate from
        // the exitProcess of the environment, and because it captures this fixture TearDown has to
        // take it out again.
        RestoreFromBackup::setExitProcess([this](int code) { exitCodes << code; });
        backup = shell.f.m_dir.path() + QStringLiteral("/2026-12-01.corvanellebackupall");
        DocsShell::writeFile(backup + QStringLiteral("/Papers/p.pdf"), "from the backup");
        DocsShell::writeFile(backup + QStringLiteral("/Papers/keep.pdf"), "older copy");
        writeStore(backup + QStringLiteral("/Corvanelles.sqlite"));
        DocsShell::writeFile(backup + QStringLiteral("/Corvanelles.sqlite-wal"), "wal");
        DocsShell::writeFile(backup + QStringLiteral("/Corvanelles.sqlite.files/m1"), "media");
        DocsShell::writeFile(shell.documents() + QStringLiteral("/Papers/keep.pdf"), "current");
    }
    void TearDown() override { RestoreFromBackup::setExitProcess(nullptr); }
    // The folder inside the database folder where a replacement store waits for the next start.
    // Tests look here to tell a staged restore from one that was cancelled or refused.
    QString replaceDirect() const { return shell.f.app->dbPath() + QStringLiteral("/ReplaceDirect"); }
    // An empty store of the notebook model, closed again (no companions of its own).
    static void writeStore(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        // The opened store is a temporary that goes at the end of this statement. Delete mode
        // keeps no write-ahead log, so the companion files in the backup are just those SetUp
        // writes.
        ASSERT_TRUE(store::Store::open(path, QlDataModel::managedObjectModel(),
                                       {store::JournalMode::Delete})
                        .ok());
    }
    // A file that cannot be opened reads as empty, so comparing with non-empty bytes also shows
    // that the file exists.
    QByteArray read(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    DocsShell shell;
    QString backup;
    QList<int> exitCodes;
    Recorder recorder{{QStringLiteral("RestoreDB")}};
};

// A single backup file goes straight to the merge: no question is asked, and RestoreDB is posted
// with the path of a copy.
TEST_F(Restore, BackupFileMergesWithoutAsking)
{
    const QString file = shell.f.m_dir.path() + QStringLiteral("/all.corvanellebackup");
    DocsShell::writeFile(file, "one store");
    RestoreFromBackup::restoreFromBackup(file);
    EXPECT_TRUE(shell.f.prompts->asked.isEmpty());
    ASSERT_EQ(recorder.of("RestoreDB").size(), 1);
    // The checks follow the path in the notification: the copy must keep the file's name and bytes
    // but lie inside the program's own temporary folder.
    const QString copy = recorder.of("RestoreDB").first().value("fileName").toString();
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("all.corvanellebackup"));
    EXPECT_EQ(read(copy), QByteArray("one store"));
    EXPECT_TRUE(AppFolders::isInside(copy, AppFolders::temporaryFolder())) << "never loose in /tmp";
}

// Answer 2 cancels the question about the database, but the documents are restored regardless. The
// absent p.pdf is brought back, while keep.pdf keeps its current contents: a restore does not
// overwrite a document that is there.
TEST_F(Restore, FolderBringsDocumentsBackEvenWhenCancelled)
{
    shell.f.prompts->answers = {2};
    RestoreFromBackup::restoreFromBackup(backup);
    EXPECT_EQ(shell.f.prompts->asked.size(), 1);
    EXPECT_EQ(read(shell.documents() + QStringLiteral("/Papers/p.pdf")), QByteArray("from the backup"));
    EXPECT_EQ(read(shell.documents() + QStringLiteral("/Papers/keep.pdf")), QByteArray("current"));
    EXPECT_FALSE(QFileInfo::exists(replaceDirect() + QStringLiteral("/Corvanelles.sqlite")));
    EXPECT_TRUE(recorder.of("RestoreDB").isEmpty());
    EXPECT_TRUE(exitCodes.isEmpty());
}

// Answer 0 chooses to replace. The live database is not touched while the program runs: store, log
// and media are copied to the staging folder, and then the exit hook is called once with code 0.
TEST_F(Restore, ReplaceStagesTheStoreWithItsCompanionsAndRestarts)
{
    shell.f.prompts->answers = {0};
    RestoreFromBackup::restoreFromBackup(backup);
    EXPECT_EQ(read(replaceDirect() + QStringLiteral("/Corvanelles.sqlite")),
              read(backup + QStringLiteral("/Corvanelles.sqlite")));
    EXPECT_EQ(read(replaceDirect() + QStringLiteral("/Corvanelles.sqlite-wal")), QByteArray("wal"));
    EXPECT_EQ(read(replaceDirect() + QStringLiteral("/Corvanelles.sqlite.files/m1")),
              QByteArray("media"));
    // The backup has no -shm file, so none may turn up among the staged ones.
    EXPECT_FALSE(QFileInfo::exists(replaceDirect() + QStringLiteral("/Corvanelles.sqlite-shm")));
    EXPECT_EQ(exitCodes, QList<int>{0});
    // With the flag cleared, the next start does not take this exit for a crash and ask about
    // add-ons as in CrashGuard.
    EXPECT_FALSE(shell.f.defaults->boolForKey(QStringLiteral("quillon_apprunning")));
    EXPECT_TRUE(recorder.of("RestoreDB").isEmpty());
}

// A link stands where the media folder is to be staged. The link itself has to be removed:
// clearing the folder through it would delete keep.bin, and copying through it would put m1
// outside.
TEST_F(Restore, StagingReplacesALeftoverSymlinkWithoutEmptyingWhereItPoints)
{
    const QString outside = shell.f.m_dir.path() + QStringLiteral("/elsewhere");
    DocsShell::writeFile(outside + QStringLiteral("/keep.bin"), "not ours");
    QDir().mkpath(replaceDirect());
    // QFile::link takes the target first and the name of the new link second.
    ASSERT_TRUE(QFile::link(outside, replaceDirect() + QStringLiteral("/Corvanelles.sqlite.files")));
    shell.f.prompts->answers = {0};
    RestoreFromBackup::restoreFromBackup(backup);
    EXPECT_EQ(read(outside + QStringLiteral("/keep.bin")), QByteArray("not ours"));
    EXPECT_FALSE(QFileInfo(replaceDirect() + QStringLiteral("/Corvanelles.sqlite.files")).isSymLink());
    EXPECT_EQ(read(replaceDirect() + QStringLiteral("/Corvanelles.sqlite.files/m1")),
              QByteArray("media"));
}

// What replaces the database at the next start must be a store this program opens: anything
// else is refused now, while the user's own notebooks are still there, and nothing is staged.
TEST_F(Restore, ReplaceRefusesAStoreThisProgramCannotOpen)
{
    const QString file = backup + QStringLiteral("/Corvanelles.sqlite");
    // The bytes of the intact store, written back before each case so that no damage carries over
    // to the next.
    const QByteArray whole = read(file);
    auto rewrite = [&file](const QByteArray &bytes) {
        QFile::remove(file);
        DocsShell::writeFile(file, bytes);
    };
    // Raises the stored version by one. The file remains a sound SQLite database, so it can be
    // refused just by reading its metadata. A failing ASSERT_EQ in here leaves the lambda, not the
    // test.
    auto newer = [&file] {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "UPDATE store_metadata SET value = value + 1 WHERE key = 'version'",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    // Still a valid SQLite file, but without the table that holds the store's version.
    auto foreign = [&file] {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "DROP TABLE store_metadata", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    // The first three cases damage the file itself; the last two leave a file that SQLite opens,
    // so trying to open it is not enough to find them out.
    const struct
    {
        const char *name;
        std::function<void()> spoil;
    } cases[] = {
        {"not a database", [&] { rewrite("store"); }},
        {"empty", [&] { rewrite(QByteArray()); }},
        {"cut short", [&] { rewrite(whole.left(whole.size() / 2)); }},
        {"newer version", newer},
        {"another program's database", foreign},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rewrite(whole);
        c.spoil();
        // The list grows over all cases; emptied here, the two messages counted below belong to
        // this case.
        shell.f.prompts->asked.clear();
        shell.f.prompts->answers = {0};
        RestoreFromBackup::restoreFromBackup(backup);
        // Lets whatever the restore has queued run first, so that a late exit or a late copy would
        // still be caught by the checks.
        QCoreApplication::processEvents();
        EXPECT_TRUE(exitCodes.isEmpty()) << "no restart into a store that cannot be opened";
        // The companions are checked along with the store, since a refused restore must leave none
        // of them for the next start.
        for (const char *name : {"/Corvanelles.sqlite", "/Corvanelles.sqlite-wal",
                                 "/Corvanelles.sqlite.files"})
            EXPECT_FALSE(QFileInfo::exists(replaceDirect() + QLatin1String(name))) << name;
        // Two messages: the question that was answered with 0, then the report that the restore
        // failed.
        ASSERT_EQ(shell.f.prompts->asked.size(), 2);
        EXPECT_TRUE(shell.f.prompts->asked.last().contains(QStringLiteral("could not be restored")));
    }
}

// Takes the store out of the backup and tries both ways to restore it: answer 1 asks to merge,
// answer 0 to replace. A merge must report the failure and post no RestoreDB; a replacement must
// neither stage a store nor exit.
TEST_F(Restore, StoreThatCannotBeCopiedIsReportedNotMerged)
{
    QFile::remove(backup + QStringLiteral("/Corvanelles.sqlite"));
    shell.f.prompts->answers = {1};
    RestoreFromBackup::restoreFromBackup(backup);
    ASSERT_EQ(shell.f.prompts->asked.size(), 2);
    EXPECT_TRUE(shell.f.prompts->asked.last().contains(QStringLiteral("could not be restored")));
    EXPECT_TRUE(recorder.of("RestoreDB").isEmpty());

    // The messages of the first attempt are still in the list, so this half looks at the exit
    // codes and the staging folder instead.
    shell.f.prompts->answers = {0};
    RestoreFromBackup::restoreFromBackup(backup);
    EXPECT_TRUE(exitCodes.isEmpty()) << "no restart into a restore that was not staged";
    EXPECT_FALSE(QFileInfo::exists(replaceDirect() + QStringLiteral("/Corvanelles.sqlite")));
}

} // namespace
