// SPDX-License-Identifier: AGPL-3.0-or-later
// The edit bar's actions on a selection (delete, tags, backup of documents, study, merge) and
// the more and help menus with the user guide and the migration.
#include "IdleShelfHost.h"
#include "../app/ShellFixture.h"
#include "../studytools/PostedNotifications.h"

#include <app/AppDelegate.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <library/HomeMenus.h>
#include <library/QlUIBookShelfViewController.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>
#include <widgets/QlUIPopoverController.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <QDialog>

#include <gtest/gtest.h>

namespace {

// Runs the event loop until done returns true or ms milliseconds have passed, so posted events and
// timers can fire meanwhile. It returns at once if the condition already holds, and false on a
// timeout.
bool waitForActions(const std::function<bool()> &done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}

// A selection entry for a document: a map with its kind and id. A folder has no such map; it
// stands in the selection as a plain string with its path relative to the documents folder, such
// as "Course".
QVariantMap bookItem(const QString &md5)
{
    return {{QStringLiteral("kind"), QStringLiteral("book")}, {QStringLiteral("id"), md5}};
}

QVariantMap topicItem(const QString &id)
{
    return {{QStringLiteral("kind"), QStringLiteral("topic")}, {QStringLiteral("id"), id}};
}

// Runs a shelf controller against a launched shell. The helpers insert records and files straight
// into the store and the documents folder, select() hands the controller its selection, and the
// tests then call an action and check the store, the disk and the posted notifications.
class ShelfActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The launch comes first because the tool, its context and the documents path are all read
        // from the running app. A failed ASSERT here skips the test body, but TearDown still runs.
        ASSERT_TRUE(shell.launch(false));
        tool = QlModelTool::globalInstance();
        ASSERT_TRUE(tool && tool->managedObjectContext());
        ctx = tool->managedObjectContext();
        home = std::make_unique<QlUIBookShelfViewController>(&host);
        home->view()->resize(1024, 768);
        documents = shell.app->documentPath();
    }
    void TearDown() override
    {
        // The controller goes before the shell ends, so it never outlives the app it works on.
        // Resetting is harmless when SetUp stopped before creating it.
        home.reset();
        shell.end();
    }
    // A document record and its file below the documents folder.
    QString book(const QString &md5, const QString &folder, const QString &file)
    {
        // The new record is only pending in the context; each test calls save() once its data is
        // complete.
        auto *b = dynamic_cast<QlBook *>(ctx->insertNewObject(QlBook::entityName()));
        b->setIdentity(md5);
        b->setFile(file);
        b->setPath(folder);
        // An empty folder must not add a slash: "/Alone.pdf" would be an absolute path, which
        // filePath returns unchanged, and the file would land outside the documents folder.
        // "Course/Week 1" and "Inside.pdf" give Course/Week 1/Inside.pdf below it.
        const QString path = QDir(documents).filePath(folder.isEmpty() ? file : folder + QLatin1Char('/') + file);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
        return path;
    }
    // Inserts a notebook whose title equals its id, and one note per entry, tied to it by the
    // topic id and titled with its own id. An empty list gives a notebook without notes. Saving is
    // left to the caller.
    void topic(const QString &id, const QStringList &notes)
    {
        auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
        t->setTopicid(id);
        t->setTitle(id);
        for (const QString &noteid : notes) {
            auto *n = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QlBookNote::entityName()));
            n->setNoteid(noteid);
            n->setTopicid(id);
            n->setNotetitle(noteid);
        }
    }
    // Sends the selection the way the controller receives it, as a notification with the
    // controller as its object. A later call replaces the earlier selection.
    void select(const QVariantList &items)
    {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("UpdateShelfEditSelection"), home.get(), {{QStringLiteral("selection"), items}});
    }
    // Returns the info of the earliest recorded notification with this name, so clear the list
    // before expecting a newer one. If none was posted the map is empty, and a lookup in it yields
    // an empty value that fails the comparison instead of crashing.
    QVariantMap postedInfo(const PostedNotifications &posted, const QString &name) const
    {
        for (const Notification &n : posted.list)
            if (n.name == name)
                return n.userInfo;
        return {};
    }

    ShellFixture shell;
    // Declared before home, which is given its address, so it is also destroyed after it.
    IdleShelfHost host;
    std::shared_ptr<QlModelTool> tool;
    // Borrowed from the tool; the fixture must not delete it.
    store::Context *ctx = nullptr;
    std::unique_ptr<QlUIBookShelfViewController> home;
    QString documents;
};

} // namespace

TEST_F(ShelfActionsTest, DeletingAsksFirstAndRemovesOnlyWhatLiesInTheLibrary)
{
    const QString md5a = QString(64, QLatin1Char('a'));
    const QString md5b = QString(64, QLatin1Char('b'));
    const QString fileA = book(md5a, QString(), QStringLiteral("Alone.pdf"));
    const QString fileB = book(md5b, QStringLiteral("Course/Week 1"), QStringLiteral("Inside.pdf"));
    topic(QStringLiteral("T1"), {QStringLiteral("N1"), QStringLiteral("N2")});
    ASSERT_TRUE(ctx->save().ok());
    // A folder beside the documents folder that a crafted item tries to reach.
    const QString outside = QDir(shell.m_dir.path()).filePath(QStringLiteral("Outside"));
    QDir().mkpath(outside);

    home->selectIndex(1);
    select({bookItem(md5a), QStringLiteral("Course"), QStringLiteral("../Outside"), topicItem(QStringLiteral("T1"))});
    // The answer has to be in place before deleteItem asks. 0 is Cancel and 1, used below,
    // confirms. The selection survives the cancelled run, so the second call needs no new
    // select().
    shell.prompts->answers = {0};
    home->deleteItem();
    EXPECT_TRUE(QFileInfo::exists(fileA)) << "Cancel deletes nothing";
    EXPECT_TRUE(tool->getBookFromMd5(md5a));

    // Created after the cancelled run, so the names checked at the end can only come from the
    // confirmed one.
    PostedNotifications posted;
    shell.prompts->answers = {1};
    home->deleteItem();
    EXPECT_FALSE(QFileInfo::exists(fileA));
    EXPECT_FALSE(tool->getBookFromMd5(md5a));
    EXPECT_FALSE(QFileInfo::exists(fileB)) << "the folder goes with everything in it";
    EXPECT_FALSE(QFileInfo::exists(QDir(documents).filePath(QStringLiteral("Course"))));
    EXPECT_TRUE(QFileInfo(outside).isDir()) << "a path that climbs out of the library names nothing";
    EXPECT_TRUE(QFileInfo(documents).isDir());
    // The notebook and its notes went to the Trash.
    EXPECT_FALSE(tool->hasTopic(QStringLiteral("T1")));
    // The note is kept under a prefixed id: N1 is no longer found, while DELETED_N1 is.
    EXPECT_FALSE(tool->getNoteFromId(QStringLiteral("N1")));
    EXPECT_TRUE(tool->getNoteFromId(QStringLiteral("DELETED_N1")));
    // The lock must be released again by the time deleteItem returns.
    EXPECT_FALSE(tool->deleteLockFlag());
    for (const char *name : {"RefreshTopicFlagMap", "UpdateHashtags", "PopulateShelf", "RefreshHomeWebView"})
        EXPECT_TRUE(posted.names().contains(QLatin1String(name))) << name;
}

TEST_F(ShelfActionsTest, TagsStudyAndBackupTakeTheDocumentsOfTheSelection)
{
    const QString md5a = QString(64, QLatin1Char('a'));
    const QString md5b = QString(64, QLatin1Char('b'));
    book(md5a, QString(), QStringLiteral("Alone.pdf"));
    // Lies one level below the selected folder, so it is found only if subfolders are searched
    // too.
    book(md5b, QStringLiteral("Course/Week 1"), QStringLiteral("Inside.pdf"));
    // A companion text and a file without a record are not documents of the folder.
    book(QString(64, QLatin1Char('c')), QStringLiteral("Course"), QStringLiteral("notes.txt"));
    QFile stray(QDir(documents).filePath(QStringLiteral("Course/stray.pdf")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    topic(QStringLiteral("T1"), {});
    ASSERT_TRUE(ctx->save().ok());
    home->selectIndex(1);
    select({bookItem(md5a), QStringLiteral("Course"), topicItem(QStringLiteral("T1"))});

    PostedNotifications posted;
    home->categoryItem(nullptr);
    const QVariantList tagged = postedInfo(posted, QStringLiteral("ShelfEditTags")).value(QStringLiteral("items")).toList();
    // Three entries go in and two come out, in selection order.
    EXPECT_EQ(tagged, (QVariantList{bookItem(md5a), topicItem(QStringLiteral("T1"))})) << "folders are not tagged";

    home->uploadItem();
    // The order counts: the document selected directly comes first, then the one found through the
    // folder. The notebook adds nothing.
    EXPECT_EQ(postedInfo(posted, QStringLiteral("BackupDocuments")).value(QStringLiteral("bookMd5Arr")).toStringList(),
              (QStringList{md5a, md5b}));
    EXPECT_FALSE(home->isBooksSynced());

    // Without documents nothing is backed up or studied.
    select({topicItem(QStringLiteral("T1"))});
    // Cleared after select(), which posts a notification of its own; an empty list then shows that
    // neither action posted anything.
    posted.list.clear();
    home->uploadItem();
    home->studyItem();
    EXPECT_TRUE(posted.names().isEmpty());
}

TEST_F(ShelfActionsTest, MenuRowsFollowCloudSyncLayoutAndLanguage)
{
    using homemenus::Row;
    // Reduces the rows to their selectors, so that a comparison checks both content and order.
    auto selectors = [](const QList<Row> &rows) {
        QStringList out;
        for (const Row &r : rows)
            out << r.selector;
        return out;
    };
    const QStringList regular{QStringLiteral("trashClick"),    QStringLiteral("archiveClick"),
                              QStringLiteral("bindClick"),     QStringLiteral("ratingClick"),
                              QStringLiteral("migrate:"),      QStringLiteral("extensionsClick:"),
                              QStringLiteral("goSettings:")};
    EXPECT_EQ(selectors(homemenus::moreRows(false, false)), regular);
    // The first flag puts one row in front and leaves the other seven as they were.
    EXPECT_EQ(selectors(homemenus::moreRows(true, false)), QStringList{QStringLiteral("cloudClick")} + regular);
    // The second flag adds the help desk row; only its presence is checked, not its position.
    EXPECT_TRUE(selectors(homemenus::moreRows(false, true)).contains(QStringLiteral("helpDesk:")));

    struct Case
    {
        const char *language;
        int rows;
        const char *guide;
    };
    // The Chinese tag carries script and region and still gets its own guide and a third row. The
    // other two cases share one guide and have two rows.
    const Case cases[] = {{"zh-Hant-TW", 3, "ED579161-19D4-45A4-96E4-CC2F3DAB6F19"},
                          {"en-GB", 2, "621FA1FB-0316-4561-8FAF-CC527480C34B"},
                          {"", 2, "621FA1FB-0316-4561-8FAF-CC527480C34B"}};
    for (const Case &c : cases) {
        EXPECT_EQ(homemenus::helpRows(QLatin1String(c.language)).size(), c.rows) << c.language;
        EXPECT_EQ(homemenus::userGuideNoteId(QLatin1String(c.language)), QLatin1String(c.guide)) << c.language;
    }

    // The more button opens the menu: 260 wide, 60 per row; cloud sync off starts with the Trash.
    shell.defaults->setBoolForKey(false, QStringLiteral("quillon_useicloudsync"));
    home->moreButton()->click();
    ASSERT_TRUE(home->popover());
    auto *menu = qobject_cast<QlUIMenuController *>(home->popover()->contentViewController());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->commandTable().size(), 7);
    // Seven rows of 60 make 420; the cloud row would make it 480.
    EXPECT_EQ(home->popover()->popoverPreferContentSize(), QSize(260, 420));
    // Row 0 is trashClick only while cloud sync is off; otherwise it would be cloudClick.
    menu->didSelectRow(0, 0);
    // The dialog is not handed back by the menu, so it is looked up by object name among the
    // children of the window.
    auto *trash = home->view()->window()->findChild<QDialog *>(QStringLiteral("trashDialog"));
    ASSERT_TRUE(trash) << "the first row opens the Trash";
    EXPECT_EQ(trash->size(), QSize(600, 600));
    EXPECT_EQ(trash->windowModality(), Qt::WindowModal);
    trash->close();
    EXPECT_FALSE(home->popover()) << "a row closes the menu";
}

TEST_F(ShelfActionsTest, MigrationAndUserGuideSayWhatIsMissing)
{
    PostedNotifications posted;
    home->autoMigrate();
    // An ASSERT, because last() on an empty list is not allowed.
    ASSERT_FALSE(shell.prompts->asked.isEmpty());
    EXPECT_TRUE(shell.prompts->asked.last().contains(QStringLiteral("not installed")));
    home->notebookMigrate();
    EXPECT_TRUE(posted.names().contains(QStringLiteral("MigrateNotebookGuide")));

    // No guide note exists and the fixture has no sample notebooks to import: a wait display,
    // then the guide is said to be missing instead of opening nothing.
    posted.list.clear();
    // The result is true even here, where no guide is found, so it says nothing about the outcome.
    // That is told by the notifications, which may come later, hence the wait.
    EXPECT_TRUE(home->goUserGuide());
    EXPECT_TRUE(waitForActions([&] { return posted.names().contains(QStringLiteral("ShowHUD")); }));
    EXPECT_EQ(posted.names().first(), QStringLiteral("WaitHUD"));
    EXPECT_FALSE(posted.names().contains(QStringLiteral("appCallFromUrl")));

    // With the guide note present it is opened by its link.
    const QString guide = homemenus::userGuideNoteId(homemenus::preferredLanguage());
    // The id is looked up with the language preferred on the machine running the test, so the note
    // matches whichever guide goUserGuide picks there.
    auto *n = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QlBookNote::entityName()));
    n->setNoteid(guide);
    n->setTopicid(QStringLiteral("G"));
    ASSERT_TRUE(ctx->save().ok());
    // Drops the notifications of the first attempt, so the wait and the link check see only this
    // one.
    posted.list.clear();
    home->goUserGuide();
    ASSERT_TRUE(waitForActions([&] { return posted.names().contains(QStringLiteral("appCallFromUrl")); }));
    EXPECT_EQ(postedInfo(posted, QStringLiteral("appCallFromUrl")).value(QStringLiteral("url")).toUrl(),
              QUrl(QStringLiteral("corvanelle3app://note/") + guide));
}
