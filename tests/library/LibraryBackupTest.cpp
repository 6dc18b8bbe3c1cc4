// SPDX-License-Identifier: AGPL-3.0-or-later
// The library's backups on a fixture library: what the backup folder takes and leaves out, a
// store copied while a worker writes to it, media brought back from the cache, the place the
// user chose kept until a yes, and the checks and merge of a backup database.
#include "IdleShelfHost.h"
#include "../app/ShellFixture.h"

#include <db/BackupRestoreOperation.h>
#include <db/QlModelTool.h>
#include <library/LibraryBackup.h>
#include <library/QlShelfHost.h>
#include <library/QlUIBookShelfViewController.h>
#include <model/QlTopic.h>
#include <platform/foundation/FileCopy.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Makes the parent folders first, because opening a file for writing does not create them. A
// failed ASSERT_TRUE ends this helper and marks the test failed, but the caller runs on. The
// destructor of f closes and flushes the file, so its bytes can be read once the helper returns.
void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives the files under root as sorted relative paths, so a whole folder can be compared with one
// list. Empty folders do not appear, and a missing root gives an empty list.
QStringList tree(const QString &root)
{
    QStringList out;
    // Hidden files are asked for as well, so a leftover dot file makes a comparison fail.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order. The sort goes by character code, so "Physics/talk.mp4" comes
    // before "top.epub".
    out.sort();
    return out;
}

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A store in write-ahead mode with the notebook tables.
void makeStore(const QString &path, int rows)
{
    // SQLite creates a missing database file but not a missing folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_TRUE(exec(db, "PRAGMA journal_mode=WAL"));
    ASSERT_TRUE(exec(db, "CREATE TABLE Topic (pk INTEGER PRIMARY KEY, title TEXT)"));
    ASSERT_TRUE(exec(db, "CREATE TABLE BookNote (pk INTEGER PRIMARY KEY, body TEXT)"));
    // Each body is 400 characters, the hex form of 200 random bytes, so 20 rows fill several pages
    // and not just one.
    for (int i = 0; i < rows; ++i)
        ASSERT_TRUE(exec(db, "INSERT INTO BookNote (body) VALUES (hex(randomblob(200)))"));
    // Closing the last connection moves the write-ahead log into the database and removes it, so a
    // test starts from one whole file.
    sqlite3_close(db);
}

// Gives the first column of the first row as text. A file that cannot be opened, a bad statement
// or no row gives an empty string, so a comparison with an expected value fails instead of
// crashing.
QString scalar(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    // Opened read-only, a missing file is an error; the default mode would create an empty
    // database in its place.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    QString out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// Runs the event loop until done() holds or ms have passed, so timers and queued calls of the code
// under test can run on this thread. The condition is asked once more at the end, so a change made
// by the last round of events still counts.
bool waitUntil(const std::function<bool()> &done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Gives each test a temporary folder of its own with three siblings: the store, the documents and
// a work folder. The work folder is only named here, not created.
class BackupFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        makeStore(store() + QStringLiteral("/Corvanelles.sqlite"), 20);
        // The media name has 32 hexadecimal digits; the media test below asks for this same name
        // as one that is already present.
        writeFile(store() + QStringLiteral("/Corvanelles.sqlite.files/0123456789abcdef0123456789abcdef"), "media");
        writeFile(docs() + QStringLiteral("/top.epub"));
        writeFile(docs() + QStringLiteral("/Physics/Quantum/Paper.PDF"), "pdf");
        writeFile(docs() + QStringLiteral("/Physics/Quantum/Paper.txt"));
        // This PDF and the one in the next folder have a type that is backed up elsewhere, as
        // Paper.PDF shows, so only their folders can be the reason they are left out.
        writeFile(docs() + QStringLiteral("/Inbox/held.pdf"));
        writeFile(docs() + QStringLiteral("/ExportedWordOutlinerFiles/out.pdf"));
        writeFile(docs() + QStringLiteral("/Physics/talk.mp4"));
    }
    QString store() const { return dir.filePath(QStringLiteral("store")); }
    QString docs() const { return dir.filePath(QStringLiteral("Documents")); }
    QString work() const { return dir.filePath(QStringLiteral("work")); }
    // Removes the whole tree when the test object is destroyed, after a failed test too.
    QTemporaryDir dir;
};

} // namespace

TEST_F(BackupFolderTest, TakesTheStoreAndSupportedDocumentsAndLeavesOutTheRest)
{
    // A fixed time makes the folder name predictable: 14:05:09 on 16 December 2026 becomes
    // 2026-12-16-14-05-09, with each part padded to two digits.
    const QDateTime when(QDate(2026, 12, 16), QTime(14, 5, 9));
    struct Case
    {
        bool dbOnly;
        QStringList files;
    };
    // This local name hides the fixture's store() method, which is why the call below goes through
    // this->.
    const QStringList store{QStringLiteral("Corvanelles.sqlite"),
                            QStringLiteral("Corvanelles.sqlite.files/0123456789abcdef0123456789abcdef")};
    // With dbOnly the result is the database and its media; without it three documents join them.
    // Paper.PDF shows that the case of an extension does not matter, while Paper.txt must be
    // missing from both lists.
    const Case cases[] = {
        {true, store},
        {false, store + QStringList{QStringLiteral("Physics/Quantum/Paper.PDF"), QStringLiteral("Physics/talk.mp4"),
                                    QStringLiteral("top.epub")}},
    };
    for (const Case &c : cases) {
        // Both cases use the same time and so the same folder name; without this the second backup
        // would meet the files of the first.
        QDir(work()).removeRecursively();
        const librarybackup::Outcome out =
            librarybackup::backupAllDataToPath(work(), this->store(), docs(), c.dbOnly, when);
        EXPECT_TRUE(out.ok()) << out.failures.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(QFileInfo(out.folder).fileName(),
                  QStringLiteral("CorvanelleBackup(2026-12-16-14-05-09).corvanellebackupall"));
        // The cases list the store's files first, while tree() sorts, so the expected list needs
        // the same order.
        QStringList expected = c.files;
        expected.sort();
        EXPECT_EQ(tree(out.folder), expected) << "dbOnly " << c.dbOnly;
        // The row count shows that the copied database opens and holds the notes, which the file
        // name alone would not.
        EXPECT_EQ(scalar(out.folder + QStringLiteral("/Corvanelles.sqlite"), "SELECT count(*) FROM BookNote"),
                  QStringLiteral("20"));
    }
}

// The media and documents are still there, so the missing database alone must turn the whole
// outcome into a failure.
TEST_F(BackupFolderTest, AMissingDatabaseFailsTheBackup)
{
    QFile::remove(store() + QStringLiteral("/Corvanelles.sqlite"));
    const librarybackup::Outcome out = librarybackup::backupAllDataToPath(work(), store(), docs(), true);
    EXPECT_FALSE(out.databaseOk);
    EXPECT_FALSE(out.ok());
}

// The writer thread uses stop, written and live by reference, so it must be joined before they go
// out of scope.
TEST_F(BackupFolderTest, ACopyTakenWhileAWorkerWritesIsWhole)
{
    const QString live = store() + QStringLiteral("/Corvanelles.sqlite");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        sqlite3 *db = nullptr;
        sqlite3_open(live.toUtf8().constData(), &db);
        // Waits up to two seconds for a lock held by another connection instead of failing at
        // once.
        sqlite3_busy_timeout(db, 2000);
        while (!stop) {
            exec(db, "BEGIN");
            for (int i = 0; i < 20; ++i)
                exec(db, "INSERT INTO BookNote (body) VALUES (hex(randomblob(500)))");
            // The counter rises only after a commit that succeeded, so written never exceeds the
            // rows really in the store.
            if (exec(db, "COMMIT"))
                written += 20;
        }
        sqlite3_close(db);
    });
    // Holds the copy back until the writer has committed at least 200 rows, ten transactions of
    // 20, so that the two overlap.
    while (written < 200)
        std::this_thread::yield();
    const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
    QString error;
    const bool ok = librarybackup::onlineBackup(live, copy, &error);
    // The writer is stopped and joined before the first ASSERT. A failed ASSERT returns from the
    // test, and destroying a thread that is still joinable ends the process.
    stop = true;
    writer.join();
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(scalar(copy, "PRAGMA integrity_check"), QStringLiteral("ok"));
    // The 20 rows from SetUp and the 200 counted before the copy began must be there. More may
    // have arrived meanwhile, so this is a lower bound.
    EXPECT_GE(scalar(copy, "SELECT count(*) FROM BookNote").toInt(), 220);
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("-wal"))) << "the copy is one file";
}

TEST_F(BackupFolderTest, MediaComeBackFromTheCacheAndOnlyByTheirHash)
{
    const QString media = store() + QStringLiteral("/Corvanelles.sqlite.files");
    const QString cache = dir.filePath(QStringLiteral("cache"));
    const QString hash = QStringLiteral("fedcba9876543210fedcba9876543210");
    writeFile(cache + QStringLiteral("/media_%1.xcache").arg(hash), "cached");
    // Of the three names asked for, the first is in the cache and not in the store, the second is
    // not a hash, and the third already lies in the media folder and has no cached copy. Only the
    // first may be reported as restored.
    const QStringList restored =
        librarybackup::recoverMedia({hash, QStringLiteral("../../evil"), QStringLiteral("0123456789abcdef0123456789abcdef")},
                                    media, cache);
    EXPECT_EQ(restored, QStringList{hash});
    QFile f(media + QLatin1Char('/') + hash);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing the bytes proves that the content came from the cache file, and not just that a
    // file of that name was made.
    EXPECT_EQ(f.readAll(), QByteArray("cached"));
}

TEST_F(BackupFolderTest, APlaceIsReplacedOnlyByACompleteCopy)
{
    const QString target = dir.filePath(QStringLiteral("chosen.corvanellebackupall"));
    writeFile(target + QStringLiteral("/old.txt"), "old");
    // The source does not exist, so the copy fails before there is anything to put in place of the
    // old folder.
    EXPECT_FALSE(placeCopy(dir.filePath(QStringLiteral("missing")), target).ok());
    EXPECT_EQ(tree(target), QStringList{QStringLiteral("old.txt")}) << "a failed copy keeps what was there";
    EXPECT_TRUE(placeCopy(docs() + QStringLiteral("/Physics"), target).ok());
    // The target now holds exactly the source's files: old.txt is gone, so a copy replaces a place
    // and does not merge into it.
    EXPECT_EQ(tree(target), (QStringList{QStringLiteral("Quantum/Paper.PDF"), QStringLiteral("Quantum/Paper.txt"),
                                         QStringLiteral("talk.mp4")}));
    // The pattern begins with a dot, so it matches hidden names beside the target but not
    // chosen.corvanellebackupall itself.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".chosen*")}, QDir::AllEntries | QDir::Hidden),
              QStringList()) << "no temporary copy is left";
}

// A copy that cannot be made says why in the system's words, and leaves no partial file.
TEST_F(BackupFolderTest, AFailedCopySaysWhy)
{
    const QString source = docs() + QStringLiteral("/Physics/Quantum/Paper.PDF");
    ASSERT_TRUE(QFileInfo(source).isFile());
    QString reason;
    // This device exists on Linux, where it opens normally but each write fails for lack of space.
    // Elsewhere the block is skipped.
    if (QFileInfo(QStringLiteral("/dev/full")).exists()) {
        EXPECT_FALSE(librarybackup::copyFile(source, QStringLiteral("/dev/full"), &reason));
        EXPECT_TRUE(reason.contains(QStringLiteral("No space left"))) << reason.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/dev/full"))) << "a device is never removed";
    }
    // A place under a file, and one in a folder that is not there.
    const QString file = dir.filePath(QStringLiteral("plain.txt"));
    writeFile(file, "x");
    // In the first place the parent is a plain file, in the second it is missing. Each must give a
    // message of its own, so the user can tell the two apart.
    const struct
    {
        QString target;
        const char *said;
    } places[] = {{file + QStringLiteral("/Backup.corvanellebackupall"), "is not a folder"},
                  {dir.filePath(QStringLiteral("gone/Backup.corvanellebackupall")), "does not exist"}};
    for (const auto &p : places) {
        const Result<void> placed = placeCopy(docs() + QStringLiteral("/Physics"), p.target);
        EXPECT_FALSE(placed.ok());
        EXPECT_TRUE(placed.error().message.contains(QLatin1String(p.said))) << placed.error().message.toStdString();
    }
    // The text of an earlier failure is cleared, so the empty reason checked below speaks for the
    // successful copy alone.
    reason.clear();
    EXPECT_TRUE(librarybackup::copyFile(source, dir.filePath(QStringLiteral("copy.pdf")), &reason));
    EXPECT_EQ(reason, QString());
}

TEST_F(BackupFolderTest, ABackupToMergeIsCheckedFirst)
{
    const QString good = store() + QStringLiteral("/Corvanelles.sqlite");
    const QString garbage = dir.filePath(QStringLiteral("garbage.corvanellebackup"));
    // The bytes lack the header every SQLite file starts with, so this is no database at all.
    writeFile(garbage, QByteArray(4096, 'g'));
    const QString other = dir.filePath(QStringLiteral("other.sqlite"));
    {
        // A sound database that simply has none of the notebook tables; it is the one case whose
        // exact message is checked.
        sqlite3 *db = nullptr;
        sqlite3_open(other.toUtf8().constData(), &db);
        exec(db, "CREATE TABLE Recipes (name TEXT)");
        sqlite3_close(db);
    }
    // A damaged page in the middle of the notes.
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    // The damage is done to a copy, so the good store still passes its own check below.
    ASSERT_TRUE(librarybackup::onlineBackup(good, damaged));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        // Writing in the middle leaves the header and the table definitions at the start intact.
        // In a file of 24576 bytes the write covers bytes 12288 to 13311, so the file still opens
        // and only a look at its pages finds the damage.
        f.seek(size / 2);
        f.write(QByteArray(1024, '\xff'));
    }
    // An empty string means that the file may be merged; any other text is the reason why not.
    EXPECT_EQ(librarybackup::checkMergeSource(good), QString());
    EXPECT_FALSE(librarybackup::checkMergeSource(garbage).isEmpty());
    EXPECT_EQ(librarybackup::checkMergeSource(other), QStringLiteral("not a notebook database"));
    EXPECT_FALSE(librarybackup::checkMergeSource(damaged).isEmpty());
    EXPECT_FALSE(librarybackup::checkMergeSource(dir.filePath(QStringLiteral("none"))).isEmpty());
}

namespace {

// Runs the library home against a launched shell. The tests post the notifications the home
// listens to, script the user's answers in shell.prompts, and then read what was asked, told and
// shown.
class HomeBackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        tool = QlModelTool::globalInstance();
        ASSERT_TRUE(tool && tool->managedObjectContext());
        home = std::make_unique<QlUIBookShelfViewController>(&host);
    }
    void TearDown() override
    {
        // The home goes first, while the shell it was built in is still running.
        home.reset();
        shell.end();
    }
    void addTopic(const QString &id)
    {
        auto *t = dynamic_cast<QlTopic *>(tool->managedObjectContext()->insertNewObject(QlTopic::entityName()));
        t->setTopicid(id);
        t->setTitle(QStringLiteral("Kept"));
        // Saved at once, because a backup is made from the store and not from objects that exist
        // only in memory.
        ASSERT_TRUE(tool->managedObjectContext()->save().ok());
    }
    ShellFixture shell;
    // The home gets a plain pointer to this host, so the host is declared before it and outlives
    // it.
    IdleShelfHost host;
    std::shared_ptr<QlModelTool> tool;
    std::unique_ptr<QlUIBookShelfViewController> home;
};

} // namespace

TEST_F(HomeBackupTest, AnExistingPlaceIsKeptUntilTheUserSaysYes)
{
    addTopic(QStringLiteral("T1"));
    const QString place = shell.m_dir.filePath(QStringLiteral("Mine.corvanellebackupall"));
    writeFile(place + QStringLiteral("/precious.txt"), "keep");
    // Something the process keeps in its own temporary folder outlives the backup.
    const QString running = QDir(shell.app->tempPath()).filePath(QStringLiteral("recording.m4a"));
    writeFile(running, "voice");
    // Scripts one path for the save panel and one answer, then posts the request. The panels are
    // counted beforehand, so the wait ends at the panel of this run and not at one left from the
    // run before.
    auto backup = [&](int answer) {
        shell.prompts->savePaths = {place};
        shell.prompts->answers = {answer};
        const qsizetype asked = shell.prompts->savePanels.size();
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BackupAllData"), home.get(),
                                                                  {{QStringLiteral("dbOnly"), true}});
        return waitUntil([&] { return shell.prompts->savePanels.size() > asked; });
    };
    // The place exists already, so the home asks before replacing it; 0 stands for Cancel and 1
    // for yes.
    ASSERT_TRUE(backup(0));
    EXPECT_EQ(shell.prompts->savePanels.last().extension, QStringLiteral("corvanellebackupall"));
    EXPECT_EQ(tree(place), QStringList{QStringLiteral("precious.txt")}) << "Cancel keeps the place";
    ASSERT_TRUE(backup(1));
    EXPECT_TRUE(tree(place).contains(QStringLiteral("Corvanelles.sqlite")));
    // After the yes the old content is gone, not mixed with the backup.
    EXPECT_FALSE(tree(place).contains(QStringLiteral("precious.txt")));
    EXPECT_EQ(scalar(place + QStringLiteral("/Corvanelles.sqlite"), "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(shell.prompts->shown.last(), place);
    EXPECT_TRUE(QFileInfo::exists(running));
}

TEST_F(HomeBackupTest, MergeRestoreBringsBackTheBackupsRecordsAfterAYes)
{
    addTopic(QStringLiteral("T1"));
    const QString file = shell.m_dir.filePath(QStringLiteral("notes.corvanellebackup"));
    bool done = false;
    Result<void> outcome;
    auto op = BackupRestoreOperation::initWithNoteDBFileRestoreProgressResult(
        file, false, [](int) {}, [&](const Result<void> &r) {
            // The result is stored before done is set, so it is complete when the wait below ends.
            outcome = r;
            done = true;
        });
    op->start(shell.app->asyncTaskManager());
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(outcome.ok()) << outcome.error().message.toStdString();
    // The topic is deleted and the deletion saved after the backup was written, so from here on
    // only a merge of that file can bring T1 back.
    tool->managedObjectContext()->deleteObject(tool->getTopicFromId(QStringLiteral("T1")));
    ASSERT_TRUE(tool->managedObjectContext()->save().ok());
    ASSERT_FALSE(tool->hasTopic(QStringLiteral("T1")));

    auto restore = [&](const QString &path, int answer) {
        // The first answer is for the question whether to merge, the second closes the message
        // that may follow it.
        shell.prompts->answers = {answer, 0};
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RestoreDB"), home.get(),
                                                                  {{QStringLiteral("fileName"), path}});
    };
    restore(file, 0);
    EXPECT_FALSE(tool->hasTopic(QStringLiteral("T1"))) << "Cancel merges nothing";

    const QString garbage = shell.m_dir.filePath(QStringLiteral("garbage.corvanellebackup"));
    writeFile(garbage, QByteArray(8192, 'g'));
    const qsizetype before = shell.prompts->asked.size();
    restore(garbage, 1);
    // Two prompts are expected after the yes: the question itself and the refusal. The file is
    // therefore checked only once the user has agreed.
    ASSERT_EQ(shell.prompts->asked.size(), before + 2);
    EXPECT_TRUE(shell.prompts->asked.last().contains(QStringLiteral("cannot be merged")));

    restore(file, 1);
    // The last prompt so far is the refusal of the garbage file, so this condition cannot hold
    // before the new merge reports its end.
    ASSERT_TRUE(waitUntil([&] { return shell.prompts->asked.last().contains(QStringLiteral("was merged")); }));
    EXPECT_TRUE(tool->hasTopic(QStringLiteral("T1")));
}

// The user is told where the backup went, or why it could not go where they chose, with the
// library left as it was.
TEST_F(HomeBackupTest, TheUserIsToldWhereTheBackupWentOrWhyNot)
{
    addTopic(QStringLiteral("T1"));
    // A plain file used as if it were a folder: no backup can be placed below it.
    const QString blocker = shell.m_dir.filePath(QStringLiteral("a file"));
    writeFile(blocker, "x");
    const QString good = shell.m_dir.filePath(QStringLiteral("Saved.corvanellebackupall"));
    auto backup = [&](const QString &place, int answer) {
        shell.prompts->savePaths = {place};
        shell.prompts->answers = {answer};
        // Here the messages are counted, not the save panels, because each run is expected to end
        // by telling the user something.
        const qsizetype asked = shell.prompts->asked.size();
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BackupAllData"), home.get(),
                                                                  {{QStringLiteral("dbOnly"), true}});
        return waitUntil([&] { return shell.prompts->asked.size() > asked; });
    };
    ASSERT_TRUE(backup(blocker + QStringLiteral("/Saved.corvanellebackupall"), 0));
    EXPECT_TRUE(shell.prompts->asked.last().startsWith(QStringLiteral("The backup could not be saved in")))
        << shell.prompts->asked.last().toStdString();
    EXPECT_TRUE(shell.prompts->informed.last().contains(QStringLiteral("is not a folder")));
    EXPECT_TRUE(shell.prompts->informed.last().contains(QStringLiteral("Your library is unchanged")));
    EXPECT_TRUE(tool->hasTopic(QStringLiteral("T1")));

    // The count is taken before the successful backup, so the check at the end covers this run
    // alone.
    const qsizetype revealed = shell.prompts->shown.size();
    // Nothing exists at this place yet, so the answer 0 goes to the closing message, where it
    // means OK.
    ASSERT_TRUE(backup(good, 0));
    EXPECT_EQ(shell.prompts->asked.last(), QStringLiteral("The backup is saved."));
    EXPECT_TRUE(shell.prompts->informed.last().contains(good)) << shell.prompts->informed.last().toStdString();
    EXPECT_TRUE(QFileInfo(good + QStringLiteral("/Corvanelles.sqlite")).isFile());
    EXPECT_EQ(shell.prompts->shown.size(), revealed) << "OK shows nothing more";
}
