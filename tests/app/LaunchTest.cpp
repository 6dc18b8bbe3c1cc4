// SPDX-License-Identifier: AGPL-3.0-or-later
// Start-up against private defaults and a private database folder: what the first start
// writes, the running flag, following a dark desktop, a store that cannot be opened, and a
// save that fails while quitting.
#include "ShellFixture.h"

#include <db/QlModelTool.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Starts and ends the application through ShellFixture and checks the defaults, the store files
// and the prompts it leaves. A test prepares these before launch(); end() followed by another
// launch() on the same fixture plays the next start. Prompts take their replies from `answers`,
// which must be set before the call that asks, and what was asked collects in `asked`. Some
// defaults are stored as archives: unarchived() decodes them and returns an invalid value on
// failure, which the comparisons then see as an empty list.
QVariant unarchived(UserDefaults &d, const QString &key)
{
    Result<QVariant> v = Archive::decode(d.dataForKey(key));
    return v ? *v : QVariant();
}

// Nothing is set beforehand, so what is read after the launch was put there by the start itself.
TEST(Launch, FirstStartWritesItsDefaultsAndOpensTheStore)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    UserDefaults &d = *f.defaults;
    EXPECT_TRUE(d.boolForKey(QStringLiteral("quillon_apprunning")));
    EXPECT_EQ(d.stringForKey(QStringLiteral("quillon_currenttag_book")),
              QStringLiteral("$$$Folders"));
    EXPECT_EQ(unarchived(d, QStringLiteral("quillon_hashtags")).toStringList(),
              (QStringList{QStringLiteral("#Important"), QStringLiteral("#GreatReads"),
                           QStringLiteral("#Definition"), QStringLiteral("#Question")}));
    EXPECT_TRUE(d.boolForKey(QStringLiteral("quillon_nouppercasetitle")));
    EXPECT_FALSE(f.app->uppercaseTitle());
    EXPECT_EQ(unarchived(d, QStringLiteral("quillon_colorqueue0")).toList(),
              (QVariantList{0, 1, 2, 3}));
    EXPECT_EQ(d.integerForKey(QStringLiteral("quillon_syncmode")), 1); // nobody signed in
    EXPECT_TRUE(d.boolForKey(QStringLiteral("quillon_syncmodeinit")));
    // These flags are checked alike; the key is added to the message to tell which one failed.
    for (const char *key :
         {"quillon_fixedbug326", "quillon_upgradecoords335", "quillon_upgrademedia",
          "quillon_useicloudsync", "quillon_disableautotoc", "quillon_newcloudmodeset2",
          "quillon_hidelinks", "quillon_handoff"})
        EXPECT_TRUE(d.boolForKey(QLatin1String(key))) << key;
    // Asks for the object and not for a number, because a number would not tell an unset key from
    // a stored 0.
    EXPECT_FALSE(d.objectForKey(QStringLiteral("quillon_textsearchmethod")).isValid());
    EXPECT_TRUE(f.app->appStarted());
    // Reports how the previous run ended, not the present one, whose flag was checked as set
    // above.
    EXPECT_FALSE(f.app->lastRunning());
    ASSERT_NE(f.app->managedObjectContext(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(f.dbFolder() + QStringLiteral("/Corvanelles.sqlite")));
    EXPECT_TRUE(QFileInfo(f.dbFolder() + QStringLiteral("/Corvanelles.sqlite.files")).isDir());
}

// The running flag is on disk before the first window starts reopening what the last run had
// open (a crash there must be seen by the next start); the other defaults a start writes follow
// a moment later.
TEST(Launch, TheRunningFlagIsOnDiskAtOnceTheRestSoonAfter)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    // Reads the file through a new UserDefaults at each call, so it sees what has reached the disk
    // and not what the running application holds in memory.
    const auto onDisk = [&f](const char *key) {
        return UserDefaults(f.defaultsFile()).boolForKey(QLatin1String(key));
    };
    // Checked without waiting, unlike the other flags.
    EXPECT_TRUE(onDisk("quillon_apprunning"));
    // Runs the event loop for up to five seconds until one late flag arrives. The three after it
    // get no wait of their own and must be on disk by then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return onDisk("quillon_handoff"); }, 5000));
    for (const char *key : {"quillon_hidelinks", "quillon_newcloudmodeset2", "quillon_syncmodeinit"})
        EXPECT_TRUE(onDisk(key)) << key;
}

// Values set before the launch stand for an existing user. The start may fill gaps but must leave
// these as they are.
TEST(Launch, KeepsWhatTheUserAlreadyHas)
{
    ShellFixture f;
    // Five entries, one more than the default queue, so a replaced queue would show by its size
    // alone.
    f.defaults->setObjectForKey(Archive::encode(QVariantList{3, 1, 2, 0, 5}),
                                QStringLiteral("quillon_colorqueue0"));
    f.defaults->setBoolForKey(false, QStringLiteral("quillon_hidelinks"));
    // With this flag set the start is not a first one, so "quillon_fixedbug326", which a first
    // start writes, must stay unset.
    f.defaults->setBoolForKey(true, QStringLiteral("quillon_isappstarted"));
    // Marks the sync mode as already chosen. The mode then reads 0, where a first start stores 1.
    f.defaults->setBoolForKey(true, QStringLiteral("quillon_syncmodeinit"));
    ASSERT_TRUE(f.launch());
    EXPECT_EQ(unarchived(*f.defaults, QStringLiteral("quillon_colorqueue0")).toList().size(), 5);
    EXPECT_FALSE(f.defaults->boolForKey(QStringLiteral("quillon_hidelinks")));
    EXPECT_FALSE(f.defaults->objectForKey(QStringLiteral("quillon_fixedbug326")).isValid());
    EXPECT_EQ(f.defaults->integerForKey(QStringLiteral("quillon_syncmode")), 0);
}

// Three colours are too few, and the queue is replaced as a whole: the result is 0, 1, 2, 3 and
// keeps nothing of 5, 6, 7. The five colours of the test above were left alone.
TEST(Launch, ShortColourQueueIsReplaced)
{
    ShellFixture f;
    f.defaults->setObjectForKey(Archive::encode(QVariantList{5, 6, 7}),
                                QStringLiteral("quillon_colorqueue0"));
    ASSERT_TRUE(f.launch());
    EXPECT_EQ(unarchived(*f.defaults, QStringLiteral("quillon_colorqueue0")).toList(),
              (QVariantList{0, 1, 2, 3}));
}

TEST(Launch, ShanghaiTimeZoneChoosesTheLocalSearchEngines)
{
    ShellFixture f;
    // Has to be set before the launch, since the start chooses the engines.
    f.timeZone = QStringLiteral("Asia/Shanghai");
    ASSERT_TRUE(f.launch());
    EXPECT_EQ(f.defaults->integerForKey(QStringLiteral("quillon_pdfsearchmethod")), 1);
    EXPECT_EQ(f.defaults->integerForKey(QStringLiteral("quillon_qasearchmethod")), 1);
}

// Follows the flag through three starts. The first sets it and dies, so the second finds it set
// and reports a crash. A proper termination clears it, and the third start reports none.
TEST(Launch, RunningFlagTellsACrashFromANormalEnd)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    f.end(); // the process died: termination never ran
    ASSERT_TRUE(f.launch());
    EXPECT_TRUE(f.app->lastRunning());
    // Termination must run before end(), which on its own leaves the flag set.
    f.app->applicationWillTerminate();
    EXPECT_FALSE(f.defaults->boolForKey(QStringLiteral("quillon_apprunning")));
    f.end();
    ASSERT_TRUE(f.launch());
    EXPECT_FALSE(f.app->lastRunning());
}

// The theme settings before a start and what must come of them.
struct AppearanceCase
{
    const char *name;
    // Empty means that the key is not written at all, as after a fresh install; the same holds for
    // `back`.
    const char *stored;
    const char *back;
    bool manual;
    bool dark;
    const char *theme;
    // The remembered theme after the start; empty when nothing should be remembered.
    const char *backAfter;
};

class LaunchAppearance : public testing::TestWithParam<AppearanceCase>
{
};

TEST_P(LaunchAppearance, FollowsTheDesktopUnlessChosenByHand)
{
    const AppearanceCase &c = GetParam();
    ShellFixture f;
    // Looks at the first character, which is the terminating zero when the string is empty.
    if (*c.stored)
        f.defaults->setStringForKey(QString::fromLatin1(c.stored),
                                    QStringLiteral("quillon_uitheme"));
    if (*c.back)
        f.defaults->setStringForKey(QString::fromLatin1(c.back),
                                    QStringLiteral("quillon_uitheme_back"));
    f.defaults->setBoolForKey(c.manual, QStringLiteral("quillon_manualtheme"));
    // The desktop's state must be in place before the launch, which reads it to pick the theme.
    f.appearance->dark = c.dark;
    ASSERT_TRUE(f.launch());
    EXPECT_EQ(f.app->currentTheme(), QString::fromLatin1(c.theme));
    // An unset key and an empty text compare equal as QString, so either one meets an empty
    // `backAfter`.
    EXPECT_EQ(f.defaults->stringForKey(QStringLiteral("quillon_uitheme_back")),
              *c.backAfter ? QString::fromLatin1(c.backAfter) : QString());
}

// Going dark puts "Sepia" aside and shows "Gray"; going light brings "Sepia" back and empties the
// memory. "Gray" with nothing remembered was the user's own choice and stays in the light. A theme
// chosen by hand ignores the desktop.
INSTANTIATE_TEST_SUITE_P(
    Launch, LaunchAppearance,
    testing::Values(
        AppearanceCase{"firstStartDark", "", "", false, true, "Gray", ""},
        AppearanceCase{"sepiaThenDark", "Sepia", "", false, true, "Gray", "Sepia"},
        AppearanceCase{"grayChosenDark", "Gray", "", false, true, "Gray", ""},
        AppearanceCase{"lightRestoresRemembered", "Gray", "Sepia", false, false, "Sepia", ""},
        AppearanceCase{"lightKeepsGrayWithoutMemory", "Gray", "", false, false, "Gray", ""},
        AppearanceCase{"manualIgnoresDark", "Green", "", true, true, "Green", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Two starts meet the same unreadable file. Quitting must leave it in place for the second start,
// which sets it aside and opens a new store.
TEST(Launch, UnreadableStoreOffersQuitOrAFreshStoreAndKeepsTheOldFile)
{
    ShellFixture f;
    QFile bad(f.dbFolder() + QStringLiteral("/Corvanelles.sqlite"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // These bytes lack the header of an SQLite file, so opening it as a database fails.
    bad.write(QByteArray(4096, 'x'));
    bad.close();

    f.prompts->answers = {0}; // Quit
    EXPECT_FALSE(f.launch());
    EXPECT_EQ(f.app->existingMainContext(), nullptr);
    f.end();

    f.prompts->answers = {1}; // Start with a new database
    ASSERT_TRUE(f.launch());
    EXPECT_NE(f.app->managedObjectContext(), nullptr);
    // The old file goes into a folder of its own beside the new store, and there must be just one
    // such folder, from the second start.
    const QStringList kept =
        QDir(f.dbFolder()).entryList({QStringLiteral("Unreadable-*")}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    QFile old(f.dbFolder() + QLatin1Char('/') + kept.first() +
              QStringLiteral("/Corvanelles.sqlite"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // Compared byte for byte: the file was moved aside, not altered or cut short.
    EXPECT_EQ(old.readAll(), QByteArray(4096, 'x'));
}

// What the store file holds at start, and whether that start may announce an upgrade.
struct StoreStateCase
{
    const char *name;
    const char *change; // SQL run on a store made by an earlier start; null: none
    QByteArray replacement; // bytes written over the store instead; empty: none
    bool upgrade;           // the notice is shown
    // Whether the launch succeeds; a store that does not open costs one more prompt.
    bool opens;
};

class StoreAtStart : public testing::TestWithParam<StoreStateCase>
{};

// A first start makes a real store, the case then changes it, and the second start is the one
// under test.
TEST_P(StoreAtStart, AnnouncesOnlyAnUpgradeThatRuns)
{
    const StoreStateCase &c = GetParam();
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    f.end();
    const QString path = f.dbFolder() + QStringLiteral("/Corvanelles.sqlite");
    // Removes what SQLite may keep beside the store, so that the main file alone decides what the
    // next start reads.
    for (const char *suffix : {"-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    if (c.change) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.change, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        // Closing the last connection brings the change into the main file, which the snapshot
        // below relies on.
        sqlite3_close(db);
    }
    // The file object ends with this block, which closes it and writes out the bytes before the
    // file is read again.
    if (!c.replacement.isEmpty()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.replacement);
    }
    // The store opens on a thread of its own: the notice must still come on the main thread,
    // before the upgrade has written anything.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Both flags start true and are combined with each prompt, so one bad prompt is enough to turn
    // them false. With no prompt they stay true, which is why the number of prompts is checked as
    // well.
    bool askedOnMainThread = true;
    bool fileUntouchedWhileAsked = true;
    // Runs inside launch() while a prompt is open, so it catches the state at that moment;
    // afterwards an upgrade would already have changed the file.
    f.prompts->whileAsking = [&] {
        askedOnMainThread = askedOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        QFile now(path);
        // A write may go to the -wal file and leave the main one untouched, so that file must be
        // missing or empty too. A missing file has size 0.
        fileUntouchedWhileAsked = fileUntouchedWhileAsked && now.open(QIODevice::ReadOnly) &&
                                  now.readAll() == before && !QFileInfo(path + "-wal").size();
    };
    f.prompts->answers = {0}; // OK to the notice; Quit when the store is refused
    EXPECT_EQ(f.launch(), c.opens);
    EXPECT_TRUE(askedOnMainThread);
    EXPECT_TRUE(fileUntouchedWhileAsked);
    // The notice must be the first prompt; the emptiness check comes before first(), which needs
    // an element.
    const bool announced = !f.prompts->asked.isEmpty() &&
                           f.prompts->asked.first().contains(QStringLiteral("upgraded"));
    EXPECT_EQ(announced, c.upgrade) << f.prompts->asked.join(QLatin1Char('|')).toStdString();
    // One prompt for an upgrade and one for a refused store. "current" gives 0, "olderVersion" 0 +
    // 1 = 1, and "notADatabase" also 1, for the refusal.
    EXPECT_EQ(f.prompts->asked.size(), (c.upgrade ? 1 : 0) + (c.opens ? 0 : 1));
}

// Unlike the plain junk of "notADatabase", this gets past a look at the header and fails later,
// when the pages are read.
QByteArray damagedStore()
{
    // A real store's header followed by pages that are not.
    QByteArray bytes("SQLite format 3\0", 16);
    bytes.append(QByteArray(8192, '\x5a'));
    return bytes;
}

// "olderVersion" lowers the stored version by one. "missingTable" leaves the version alone and
// drops a table, so the start must notice an upgrade from the tables as well as from the number.
INSTANTIATE_TEST_SUITE_P(
    Launch, StoreAtStart,
    testing::Values(
        StoreStateCase{"current", nullptr, {}, false, true},
        StoreStateCase{"olderVersion",
                       "UPDATE store_metadata SET value = value - 1 WHERE key = 'version'", {},
                       true, true},
        StoreStateCase{"missingTable", "DROP TABLE \"BookNote\"", {}, true, true},
        StoreStateCase{"notADatabase", nullptr, QByteArray(4096, 'x'), false, false},
        StoreStateCase{"damagedPages", nullptr, damagedStore(), false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Launch, StoreFolderThatIsAFileIsReportedAndNeverRunsWithoutAStore)
{
    ShellFixture f;
    // The folder goes first so that a file can take its name.
    QDir(f.dbFolder()).removeRecursively();
    QFile file(f.dbFolder());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    f.prompts->answers = {0};
    EXPECT_FALSE(f.launch());
    // The error has to say what stands in the way, not just that opening failed.
    EXPECT_TRUE(f.app->storeError().contains(QStringLiteral("found a file")));
}

// A data folder the user cannot write: as another user, its modes say so; as root only a
// read-only mount does (a bind mount of the folder over itself), which the test skips where
// mounting is not allowed.
class ReadOnlyFolder
{
public:
    // Ends with m_ok telling whether the folder really became read-only; the caller must ask
    // before relying on it.
    explicit ReadOnlyFolder(const QString &folder) : m_folder(folder)
    {
        // Permission bits do not hold root back, so this way is for other users.
        if (geteuid() != 0) {
            for (const QString &name : QDir(folder).entryList(QDir::Files))
                QFile(QDir(folder).filePath(name)).setPermissions(QFile::ReadOwner);
            // Keeps the execute right, without which the files inside could be neither reached nor
            // read.
            m_ok = QFile(folder).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
            return;
        }
        // The folder is first mounted over itself and then remounted read-only, since a bind mount
        // takes that option in a second step. An exit code of 0 means success.
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("--bind"), folder, folder}) == 0;
        m_ok = m_mounted
               && QProcess::execute(QStringLiteral("mount"),
                                    {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"),
                                     folder, folder}) == 0;
    }
    // Undoes whichever way was taken. It goes by m_mounted and not m_ok, so a mount whose second
    // step failed is removed too. Otherwise the owner gets the write right on the folder back,
    // which is what deleting its files takes.
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
        else
            QFile(m_folder).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool ok() const { return m_ok; }

private:
    QString m_folder;
    // True as soon as the bind mount exists, even if it could not be made read-only.
    bool m_mounted = false;
    bool m_ok = false;
};

// The first start makes a normal store; the second finds the same folder locked and must still
// open it, with a single notice.
TEST(Launch, AFolderThatCannotBeWrittenOpensTheStoreForReadingOnlyAndSaysSoOnce)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    f.end();
    // Takes the first run's store away from the process-wide model tool before the second start.
    QlModelTool::setMainStore(nullptr);
    // Declared after the fixture and so destroyed before it: the folder is writable again by the
    // time the fixture goes.
    ReadOnlyFolder readOnly(f.dbFolder());
    if (!readOnly.ok())
        GTEST_SKIP() << "the folder cannot be made read-only here";
    // Drops what the first start may have asked, so the count below belongs to the second.
    f.prompts->asked.clear();
    ASSERT_TRUE(f.launch());
    store::Context *context = f.app->managedObjectContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->store()->readOnly());
    ASSERT_EQ(f.prompts->asked.size(), 1) << f.prompts->asked.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(f.prompts->asked.first(), QStringLiteral("The notebook database is open for reading only."));

    // An edit is neither written nor reported as a failed save, again and again.
    context->insertNewObject(QStringLiteral("Topic"));
    // Saving reports false by both routes, and neither may add a prompt.
    EXPECT_FALSE(QlModelTool::globalInstance()->savedb());
    EXPECT_FALSE(f.app->saveAction(true));
    // Runs the event loop for a moment, so a prompt put off until later would appear before the
    // count is taken again.
    QTest::qWait(50);
    EXPECT_EQ(f.prompts->asked.size(), 1);
    f.end();
}

// Makes every later insert of a note fail inside the store, as a full disk would.
void breakNoteInserts(const QString &storePath)
{
    sqlite3 *db = nullptr;
    // A fatal assertion needs a function returning void, and it leaves this function alone: the
    // calling test goes on.
    ASSERT_EQ(sqlite3_open(storePath.toUtf8().constData(), &db), SQLITE_OK);
    // The trigger becomes part of the database itself, so it also works on the application's own
    // connection, although it was made through another one.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER fail_notes BEFORE INSERT ON \"BookNote\" "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// The desktop session asks the application to save before it ends: the edit reaches the store
// and the application keeps running (the session may still be cancelled); when the session
// does end, the end is a normal quit and the next start is no crash.
TEST(Quit, SessionEndSavesThenQuitsNormally)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    store::Context *main = f.app->managedObjectContext();
    ASSERT_NE(main, nullptr);
    store::Record *note = main->insertNewObject(QStringLiteral("BookNote"));
    note->setValueForKey(QStringLiteral("noteid"), QStringLiteral("N-2"));
    f.app->commitSessionData();
    // The edit is stored while the running flag stays set, as the application has not quit yet.
    EXPECT_FALSE(main->hasChanges());
    EXPECT_TRUE(f.defaults->boolForKey(QStringLiteral("quillon_apprunning")));
    // This is the real end: the flag is cleared, which keeps the next start from reporting a
    // crash.
    f.app->quitFromOutside();
    EXPECT_FALSE(f.defaults->boolForKey(QStringLiteral("quillon_apprunning")));
    f.end();
    ASSERT_TRUE(f.launch());
    EXPECT_FALSE(f.app->lastRunning());
    // Looks the note up after a new start, so it must come from the store and not from the first
    // run's memory.
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(QStringLiteral("noteid = %@"), {QStringLiteral("N-2")});
    Result<QList<store::Record *>> found = f.app->managedObjectContext()->fetch(request);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->size(), 1);
}

// One answer to the question about quitting and the reply the application must give for it.
struct QuitCase
{
    const char *name;
    // The position of the chosen button: 0 quits anyway, 1 cancels.
    int answer;
    AppDelegate::TerminateReply reply;
};

class QuitAfterFailedSave : public testing::TestWithParam<QuitCase>
{
};

// The save fails while quitting, the user is asked once, and the edit must survive both answers.
// Later the store is mended and the same edit is saved.
TEST_P(QuitAfterFailedSave, AsksAndKeepsTheEditsWhenCancelled)
{
    const QuitCase &c = GetParam();
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    store::Context *main = f.app->managedObjectContext();
    ASSERT_NE(main, nullptr);
    // Must come before the save; inserting into the context works all the same, because it stays
    // in memory until then.
    breakNoteInserts(f.dbFolder() + QStringLiteral("/Corvanelles.sqlite"));
    store::Record *note = main->insertNewObject(QStringLiteral("BookNote"));
    note->setValueForKey(QStringLiteral("noteid"), QStringLiteral("N-1"));
    note->setValueForKey(QStringLiteral("notetitle"), QStringLiteral("unsaved thought"));

    f.prompts->answers = {c.answer};
    f.prompts->asked.clear();
    EXPECT_EQ(f.app->applicationShouldTerminate(), c.reply);
    ASSERT_EQ(f.prompts->asked.size(), 1);
    EXPECT_EQ(f.prompts->asked.first(),
              QStringLiteral("Could not save changes while quitting. Quit anyway?"));
    // Either way the edit is still in memory: "Cancel" lets the user keep working.
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(QStringLiteral("noteid = %@"), {QStringLiteral("N-1")});
    Result<QList<store::Record *>> found = main->fetch(request);
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 1);
    // Compares the pointers: a record fetched anew with the same content would not pass.
    EXPECT_EQ(found->first(), note) << "the very record, not a copy";
    EXPECT_EQ(found->first()->valueForKey(QStringLiteral("notetitle")).toString(),
              QStringLiteral("unsaved thought"));

    // Once the store takes notes again, saving stores the edit: nothing was lost.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((f.dbFolder() + QStringLiteral("/Corvanelles.sqlite")).toUtf8().constData(), &db),
              SQLITE_OK);
    // Takes the trigger out of the database, after which the application's next save of a note
    // goes through.
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER fail_notes", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    f.prompts->asked.clear();
    f.app->saveAction();
    EXPECT_TRUE(f.prompts->asked.isEmpty());
    EXPECT_FALSE(main->hasChanges());
    // A new record has a temporary id until it is stored, so a lasting one shows that the insert
    // really happened.
    EXPECT_FALSE(note->objectId().isTemporary());
}

INSTANTIATE_TEST_SUITE_P(
    Quit, QuitAfterFailedSave,
    testing::Values(QuitCase{"quitAnyway", 0, AppDelegate::TerminateReply::Now},
                    QuitCase{"cancel", 1, AppDelegate::TerminateReply::Cancel}),
    [](const auto &info) { return std::string(info.param.name); });

// Without changes there is no save that could fail, so the application agrees at once and shows no
// prompt.
TEST(Quit, NothingToSaveQuitsWithoutAsking)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    EXPECT_EQ(f.app->applicationShouldTerminate(), AppDelegate::TerminateReply::Now);
    EXPECT_TRUE(f.prompts->asked.isEmpty());
}

// The number in "usn" shows whether the bookkeeping was reset: it must survive setting the mode
// already in use and vanish on a real switch.
TEST(SyncMode, SwitchingResetsBookkeepingAndTheSameModeTouchesNothing)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    store::Context *main = f.app->managedObjectContext();
    store::Record *note = main->insertNewObject(QStringLiteral("BookNote"));
    note->setValueForKey(QStringLiteral("noteid"), QStringLiteral("N-2"));
    note->setValueForKey(QStringLiteral("usn"), 7);
    // Saved beforehand, so the final check for changes speaks about the switch and not about this
    // note.
    ASSERT_TRUE(main->save().ok());

    f.app->setSyncMode(f.app->syncMode());
    EXPECT_EQ(note->valueForKey(QStringLiteral("usn")).toInt(), 7);
    // A first start leaves the mode at 1, so 0 is a real change.
    f.app->setSyncMode(0);
    // The value has to be gone, not set to 0, which would still be valid.
    EXPECT_FALSE(note->valueForKey(QStringLiteral("usn")).isValid());
    EXPECT_EQ(f.defaults->integerForKey(QStringLiteral("quillon_syncmode")), 0);
    // The switch also saves what it cleared, leaving nothing pending.
    EXPECT_FALSE(main->hasChanges());
}

// The work is split over two runs: the first makes the copy, sets a flag and closes; the second
// puts the copy in the store's place and clears the flag.
TEST(Defragment, CopyReplacesTheStoreAtTheNextStart)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    store::Context *main = f.app->managedObjectContext();
    store::Record *note = main->insertNewObject(QStringLiteral("BookNote"));
    note->setValueForKey(QStringLiteral("noteid"), QStringLiteral("N-3"));
    ASSERT_TRUE(main->save().ok());
    f.prompts->answers = {0}; // Yes, then OK
    f.app->defragment();
    // The call may return before the work is done, so the test waits up to ten seconds for the
    // exit code.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.exitCode == 0; }, 10000));
    // The program says it closes before it does.
    ASSERT_FALSE(f.prompts->asked.isEmpty());
    EXPECT_TRUE(f.prompts->asked.last().contains(QLatin1String("closes now"))) << f.prompts->asked.last().toStdString();
    EXPECT_TRUE(f.defaults->boolForKey(QStringLiteral("quillon_dbvacuum")));
    // Closing for this reason counts as a normal end, so the next start must not take it for a
    // crash.
    EXPECT_FALSE(f.defaults->boolForKey(QStringLiteral("quillon_apprunning")));
    f.end();

    ASSERT_TRUE(f.launch());
    EXPECT_FALSE(f.defaults->boolForKey(QStringLiteral("quillon_dbvacuum")));
    // The copy must be gone from its temporary place once it has been put to use.
    EXPECT_FALSE(QFileInfo::exists(f.dbFolder() + QStringLiteral("/Temp/Corvanelles.sqlite")));
    store::FetchRequest request(QStringLiteral("BookNote"));
    Result<qint64> count = f.app->managedObjectContext()->count(request);
    ASSERT_TRUE(count.ok());
    // The note saved before the copy was made is found in the store that replaced the old one.
    EXPECT_EQ(*count, 1);
}

} // namespace
