// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening store files: refusal of foreign, damaged and newer files without touching them,
// additive migration, journal modes, the compatibility probe and compacted copies.
#include "StoreTestSupport.h"

#include <platform/store/FetchRequest.h>
#include <platform/store/StoreMetadata.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <sqlite3.h>

using namespace store;
using storetest::noteModel;

namespace {

// The note model's next version: a colour added to the note.
std::shared_ptr<Model> colouredNoteModel()
{
    auto v2 = noteModel(2);
    EntityDescription note = *v2->entity(QStringLiteral("Note"));
    note.addAttribute(QStringLiteral("color"), AttributeType::Integer32, 3);
    v2->addEntity(note);
    return v2;
}

QByteArray fileDigest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString pragma(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    QString out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

void fillNotes(const std::shared_ptr<Store> &s, int n)
{
    auto ctx = Context::create(s).value();
    for (int i = 0; i < n; ++i) {
        Record *r = ctx->insertNewObject(QStringLiteral("Note"));
        r->setValueForKey(QStringLiteral("noteid"), QStringLiteral("N%1").arg(i));
        r->setValueForKey(QStringLiteral("title"), QString(200, QLatin1Char('a' + i % 26)));
    }
    ASSERT_TRUE(ctx->save().ok());
}

enum class Damage { Text, Garbage, Corrupt, Newer };
struct RefusalCase
{
    const char *name;
    Damage damage;
    const char *reason;   // expected in the message beside the file name
};

class StoreRefusal : public storetest::StoreTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(StoreRefusal, FailsWithReasonAndLeavesFileAlone)
{
    const RefusalCase &c = GetParam();
    const QString file = path();
    switch (c.damage) {
    case Damage::Text: {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("these are my notes, not a database\n");
        break;
    }
    case Damage::Garbage: {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, '\x5a'));
        break;
    }
    case Damage::Corrupt: {
        {
            auto s = openStore(noteModel(), StoreOptions{JournalMode::Delete});
            fillNotes(s, 300);
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_GT(f.size(), 4 * 4096);
        f.seek(2 * 4096);
        f.write(QByteArray(4096, '\xab'));
        break;
    }
    case Damage::Newer: {
        auto s = openStore(noteModel(7), StoreOptions{JournalMode::Delete});
        fillNotes(s, 3);
        break;
    }
    }
    const QByteArray before = fileDigest(file);

    Result<std::shared_ptr<Store>> opened = Store::open(file, noteModel(1));
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().message.contains(file)) << opened.error().message.toStdString();
    EXPECT_TRUE(opened.error().message.contains(QLatin1String(c.reason))) << opened.error().message.toStdString();
    EXPECT_EQ(fileDigest(file), before);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
    if (c.damage != Damage::Corrupt) {   // the probe reads the metadata only, not every page
        EXPECT_FALSE(Store::isCompatible(file, *noteModel(1)));
    }
}

INSTANTIATE_TEST_SUITE_P(Store, StoreRefusal,
    testing::Values(RefusalCase{"textFile", Damage::Text, "not an SQLite database"},
                    RefusalCase{"garbage", Damage::Garbage, "not an SQLite database"},
                    RefusalCase{"damagedPages", Damage::Corrupt, "damaged"},
                    RefusalCase{"newerSchema", Damage::Newer, "newer version"}),
    [](const auto &info) { return std::string(info.param.name); });

using StoreFile = storetest::StoreTest;

TEST_F(StoreFile, MigrationAddsColumnsAndEntitiesToAnExistingFile)
{
    {
        auto s = openStore(noteModel(1), StoreOptions{JournalMode::Delete});
        fillNotes(s, 2);
    }
    auto v2 = noteModel(2);
    EntityDescription note = *v2->entity(QStringLiteral("Note"));
    note.addAttribute(QStringLiteral("color"), AttributeType::Integer32, 3);
    note.addAttribute(QStringLiteral("author"), AttributeType::String);
    v2->addEntity(note);
    EntityDescription tag(QStringLiteral("Tag"));
    tag.addAttribute(QStringLiteral("tagname"), AttributeType::String);
    v2->addEntity(tag);

    EXPECT_TRUE(Store::isCompatible(path(), *noteModel(1)));
    EXPECT_FALSE(Store::isCompatible(path(), *v2));

    auto s = openStore(v2, StoreOptions{JournalMode::Delete});
    ASSERT_TRUE(s);
    EXPECT_TRUE(Store::isCompatible(path(), *v2));
    auto ctx = makeContext(s);
    Result<QList<Record *>> notes = ctx->fetch(FetchRequest(QStringLiteral("Note")));
    ASSERT_TRUE(notes.ok());
    ASSERT_EQ(notes->size(), 2);
    EXPECT_EQ(notes->at(0)->valueForKey(QStringLiteral("color")).toLongLong(), 3);   // default for old rows
    EXPECT_FALSE(notes->at(0)->valueForKey(QStringLiteral("author")).isValid());
    EXPECT_EQ(notes->at(0)->valueForKey(QStringLiteral("noteid")).toString(), QStringLiteral("N0"));
    ctx->insertNewObject(QStringLiteral("Tag"))->setValueForKey(QStringLiteral("tagname"), QStringLiteral("t"));
    EXPECT_TRUE(ctx->save().ok());

    // The old program now refuses the file instead of writing rows without the new columns.
    EXPECT_FALSE(Store::open(path(), noteModel(1)).ok());
}

// The caller hears of an upgrade before it is written, and only of one: a new file, a current
// one, one written by a newer program and one whose pages do not read whole are not announced.
// A caller that answers no keeps the file as it was, for a later opening to upgrade.
TEST_F(StoreFile, AnUpgradeIsAnnouncedOnceBeforeItIsWritten)
{
    enum class Before { Nothing, Current, Older, Newer, OlderDamaged, OlderRefused };
    struct Case
    {
        const char *name;
        Before before;
        bool announced;
    };
    auto v2 = colouredNoteModel();
    for (const Case &c : {Case{"new file", Before::Nothing, false}, Case{"current", Before::Current, false},
                          Case{"older model", Before::Older, true}, Case{"newer model", Before::Newer, false},
                          Case{"older and damaged", Before::OlderDamaged, false},
                          Case{"older, its upgrade refused", Before::OlderRefused, true}}) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("upgrade-%1.sqlite").arg(int(c.before)));
        if (c.before != Before::Nothing) {
            auto written = Store::open(file, c.before == Before::Current ? std::shared_ptr<const Model>(v2)
                                             : noteModel(c.before == Before::Newer ? 7 : 1),
                                       StoreOptions{JournalMode::Delete});
            ASSERT_TRUE(written.ok());
            fillNotes(*written, c.before == Before::OlderDamaged ? 300 : 3);
        }
        if (c.before == Before::OlderDamaged) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(2 * 4096);
            f.write(QByteArray(4096, '\xab'));
        }
        int calls = 0;
        bool upgradedYet = true;
        StoreOptions options{JournalMode::Delete};
        options.checkPages = false; // as a start after a clean exit opens the main store
        const bool allowed = c.before != Before::OlderRefused;
        options.beforeUpgrade = [&] {
            ++calls;
            upgradedYet = Store::isCompatible(file, *v2);
            return allowed;
        };
        Result<std::shared_ptr<Store>> opened = Store::open(file, v2, options);
        EXPECT_EQ(calls, c.announced ? 1 : 0);
        if (!allowed) {
            EXPECT_FALSE(opened.ok());
            EXPECT_FALSE(Store::isCompatible(file, *v2)) << "upgraded though refused";
            // Still the older program's file: it opens there as before, and upgrades later.
            EXPECT_TRUE(Store::open(file, noteModel(1), StoreOptions{JournalMode::Delete}).ok());
            EXPECT_TRUE(Store::open(file, v2, StoreOptions{JournalMode::Delete}).ok());
            EXPECT_TRUE(Store::isCompatible(file, *v2));
        } else if (c.announced) {
            EXPECT_FALSE(upgradedYet) << "announced after the upgrade was written";
            ASSERT_TRUE(opened.ok());
            EXPECT_TRUE(Store::isCompatible(file, *v2));
        }
        if (c.before == Before::Nothing || c.before == Before::Current) {
            EXPECT_TRUE(opened.ok());
        }
    }
}

// A file in WAL mode is checked over the connection that goes on to write it. Refused, it is
// left as it was, its log beside it with the pages not yet copied in, as a read-only check left
// it; opened, the store copies its log into the file as it closes, as every writer does.
TEST_F(StoreFile, AWalFileRefusedKeepsItsLogAndOneOpenedCopiesItIn)
{
    enum class Left { Newer, OlderDeclined, Current };
    struct Case
    {
        const char *name;
        Left left;
        bool opens;
    };
    auto v2 = colouredNoteModel();
    for (const Case &c : {Case{"written by a newer program", Left::Newer, false},
                          Case{"older, its upgrade declined", Left::OlderDeclined, false},
                          Case{"current", Left::Current, true}}) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("wal-%1.sqlite").arg(int(c.left)));
        const QString log = file + QStringLiteral("-wal");
        {
            auto written = Store::open(file, c.left == Left::Newer ? noteModel(7)
                                             : c.left == Left::Current ? std::shared_ptr<const Model>(v2)
                                                                       : noteModel(1));
            ASSERT_TRUE(written.ok());
        }
        // A last write left in the log, as a run that ended before copying it in leaves it.
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(sqlite3_exec(raw, "INSERT INTO Note (noteid) VALUES ('left in the log')", nullptr, nullptr,
                               nullptr), SQLITE_OK);
        sqlite3_close(raw);
        ASSERT_GT(QFileInfo(log).size(), 0);
        const QByteArray fileBefore = fileDigest(file), logBefore = fileDigest(log);

        StoreOptions options;
        options.checkPages = false;
        options.beforeUpgrade = [] { return false; };
        {
            Result<std::shared_ptr<Store>> opened = Store::open(file, v2, options);
            ASSERT_EQ(opened.ok(), c.opens);
            if (!c.opens) {
                EXPECT_EQ(fileDigest(file), fileBefore) << "the refused file was written";
                EXPECT_EQ(fileDigest(log), logBefore) << "the refused file's log was copied in or changed";
                continue;
            }
        }
        EXPECT_LE(QFileInfo(log).size(), 0) << "the log was not copied into the file at the end";
        EXPECT_EQ(pragma(file, "SELECT count(*) FROM Note WHERE noteid = 'left in the log'"), QStringLiteral("1"));
    }
}

// What another program writes while the upgrade's notice is up (between the check and the
// writer's lock) is what the opening goes by: a file it upgraded past this program is refused
// unchanged, a save it made is the store's last save, and a file nobody touched opens as read.
TEST_F(StoreFile, AFileWrittenElsewhereWhileTheNoticeIsUpIsReadAgain)
{
    enum class Meanwhile { Nothing, UpgradedPast, Saved };
    struct Case
    {
        const char *name;
        Meanwhile meanwhile;
        bool opens;
    };
    auto v2 = colouredNoteModel();
    for (const Case &c : {Case{"nothing", Meanwhile::Nothing, true},
                          Case{"upgraded past this program", Meanwhile::UpgradedPast, false},
                          Case{"saved", Meanwhile::Saved, true}}) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("meanwhile-%1.sqlite").arg(int(c.meanwhile)));
        quint64 stampBefore = 0;
        {
            auto written = Store::open(file, noteModel(1));
            ASSERT_TRUE(written.ok());
            fillNotes(*written, 2);
            stampBefore = (*written)->saveStamp();
        }
        const auto write = [&file](const char *sql) {
            sqlite3 *raw = nullptr;
            sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(raw, 5000);
            const int rc = sqlite3_exec(raw, sql, nullptr, nullptr, nullptr);
            sqlite3_close(raw);
            return rc;
        };
        StoreOptions options;
        options.checkPages = false;
        options.beforeUpgrade = [&] {
            int written = SQLITE_OK;
            if (c.meanwhile == Meanwhile::UpgradedPast)
                written = write("UPDATE store_metadata SET value = 7 WHERE key = 'version'");
            else if (c.meanwhile == Meanwhile::Saved)
                written = write("UPDATE store_metadata SET value = '987654321' WHERE key = 'savestamp'");
            EXPECT_EQ(written, SQLITE_OK);
            return true;
        };
        Result<std::shared_ptr<Store>> opened = Store::open(file, v2, options);
        ASSERT_EQ(opened.ok(), c.opens);
        if (!c.opens) {
            EXPECT_TRUE(opened.error().message.contains(QStringLiteral("newer version"))) << opened.error().message.toStdString();
            EXPECT_EQ(pragma(file, "SELECT value FROM store_metadata WHERE key = 'version'"), QStringLiteral("7"));
            EXPECT_EQ(pragma(file, "SELECT count(*) FROM pragma_table_info('Note') WHERE name = 'color'"),
                      QStringLiteral("0")) << "migrated over a newer program's file";
            continue;
        }
        EXPECT_TRUE(Store::isCompatible(file, *v2));
        EXPECT_EQ((*opened)->saveStamp(), c.meanwhile == Meanwhile::Saved ? quint64(987654321) : stampBefore);
    }
}

TEST_F(StoreFile, JournalModeFollowsTheKindOfStore)
{
    for (auto [mode, expected] : {std::pair{JournalMode::Wal, "wal"}, std::pair{JournalMode::Delete, "delete"}}) {
        const QString file = path(QStringLiteral("j-%1.sqlite").arg(expected));
        Result<std::shared_ptr<Store>> s = Store::open(file, noteModel(), StoreOptions{mode});
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(pragma(file, "PRAGMA journal_mode"), QLatin1String(expected));
    }
}

// Saves leave the copying of a long write-ahead log into the file to a thread of the store:
// the file takes in the saved pages while saves go on, and every save is there, seen by
// another context and after reopening.
TEST_F(StoreFile, ALongLogIsCopiedIntoTheFileBesideTheSaves)
{
    constexpr int kSaves = 24;
    const QByteArray blob(256 * 1024, 'x'); // some 64 pages a save: far past the log's limit
    {
        std::shared_ptr<Store> s = openStore();
        ASSERT_TRUE(s);
        std::unique_ptr<Context> writer = makeContext(s);
        std::unique_ptr<Context> reader = makeContext(s);
        ASSERT_TRUE(writer && reader);
        const qint64 before = QFileInfo(path()).size();
        for (int i = 0; i < kSaves; ++i) {
            Record *r = addNote(*writer, QStringLiteral("n%1").arg(i), QStringLiteral("t"));
            r->setValueForKey(QStringLiteral("data"), blob + QByteArray::number(i));
            ASSERT_TRUE(writer->save().ok()) << i;
        }
        // The pages reach the file without any save or close asking for it.
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(path()).size() < before + 4 * 1024 * 1024 && waited.elapsed() < 20000)
            QThread::msleep(20);
        EXPECT_GE(QFileInfo(path()).size(), before + 4 * 1024 * 1024);
        Result<QList<Record *>> seen = reader->fetch(FetchRequest(QStringLiteral("Note")));
        ASSERT_TRUE(seen.ok());
        EXPECT_EQ(seen->size(), kSaves);
    }
    std::shared_ptr<Store> again = openStore();
    ASSERT_TRUE(again);
    std::unique_ptr<Context> ctx = makeContext(again);
    Result<QList<Record *>> all = ctx->fetch(FetchRequest(QStringLiteral("Note")));
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), kSaves);
    QSet<QByteArray> blobs;
    for (Record *r : *all)
        blobs.insert(r->valueForKey(QStringLiteral("data")).toByteArray());
    for (int i = 0; i < kSaves; ++i)
        EXPECT_TRUE(blobs.contains(blob + QByteArray::number(i))) << i;
}

// The main store is opened with planner statistics once it holds rows; notebook files and
// copies (the self-contained kind) are left as they were written.
TEST_F(StoreFile, OnlyTheMainStoreGetsPlannerStatisticsOnOpen)
{
    for (auto [mode, expected] : {std::pair{JournalMode::Wal, "1"}, std::pair{JournalMode::Delete, "0"}}) {
        SCOPED_TRACE(expected);
        const QString file = path(QStringLiteral("stats-%1.sqlite").arg(expected));
        {
            auto s = Store::open(file, noteModel(), StoreOptions{mode}).value();
            fillNotes(s, 200);
        }
        const char *hasStats = "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'";
        EXPECT_EQ(pragma(file, hasStats), QStringLiteral("0")) << "a new file has none";
        ASSERT_TRUE(Store::open(file, noteModel(), StoreOptions{mode}).ok());
        EXPECT_EQ(pragma(file, hasStats), QLatin1String(expected));
    }
}

// Whether an index is there answers for the file as it is now: one made or dropped over
// another connection after the opening shows, for the main store's kept connection as for a
// store that asks over a connection of its own.
TEST_F(StoreFile, AnIndexMadeOrDroppedElsewhereShowsAtOnce)
{
    for (auto [mode, name] : {std::pair{JournalMode::Wal, "wal"}, std::pair{JournalMode::Delete, "delete"}}) {
        SCOPED_TRACE(name);
        const QString file = path(QStringLiteral("index-%1.sqlite").arg(name));
        auto s = Store::open(file, noteModel(), StoreOptions{mode}).value();
        fillNotes(s, 3);
        const QString index = QStringLiteral("Note_title_elsewhere");
        const auto elsewhere = [&file](const char *sql) {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        };
        const struct { const char *sql; bool present; } steps[] = {
            {nullptr, false},
            {"CREATE INDEX Note_title_elsewhere ON Note (title)", true},
            {"DROP INDEX Note_title_elsewhere", false},
            {"CREATE INDEX Note_title_elsewhere ON Note (title)", true},
        };
        for (const auto &step : steps) {
            SCOPED_TRACE(step.sql ? step.sql : "as opened");
            if (step.sql)
                elsewhere(step.sql);
            Result<bool> present = s->hasIndex(index);
            ASSERT_TRUE(present.ok()) << present.error().message.toStdString();
            EXPECT_EQ(*present, step.present);
        }
    }
}

// An opening told to leave the statistics for later gathers none until asked, then once; a
// store that gets none on open gets none when asked either.
TEST_F(StoreFile, PlannerStatisticsLeftForLaterComeWhenAsked)
{
    for (auto [mode, expected] : {std::pair{JournalMode::Wal, "1"}, std::pair{JournalMode::Delete, "0"}}) {
        SCOPED_TRACE(expected);
        const QString file = path(QStringLiteral("later-%1.sqlite").arg(expected));
        {
            auto s = Store::open(file, noteModel(), StoreOptions{mode}).value();
            fillNotes(s, 200);
        }
        const char *hasStats = "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'";
        StoreOptions later{mode};
        later.statisticsLater = true;
        auto s = Store::open(file, noteModel(), later).value();
        EXPECT_EQ(pragma(file, hasStats), QStringLiteral("0")) << "none while opening";
        s->refreshStatistics();
        EXPECT_EQ(pragma(file, hasStats), QLatin1String(expected));
        if (mode == JournalMode::Wal) {
            // Once: a second call does not gather them again.
            const QString before = pragma(file, "SELECT group_concat(stat) FROM sqlite_stat1");
            fillNotes(s, 300);
            s->refreshStatistics();
            EXPECT_EQ(pragma(file, "SELECT group_concat(stat) FROM sqlite_stat1"), before);
        }
    }
}

// Counts the disk syncs SQLite asks of the files it opens while installed, by putting itself in
// front of the default file system layer.
class SyncCounter
{
public:
    SyncCounter()
    {
        s_base = sqlite3_vfs_find(nullptr);
        m_vfs = *s_base;
        m_vfs.zName = "syncCounter";
        m_vfs.szOsFile = int(sizeof(File)) + s_base->szOsFile;
        m_vfs.xOpen = &open;
        sqlite3_vfs_register(&m_vfs, 1);
        s_syncs = 0;
    }
    ~SyncCounter()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(s_base, 1);
    }
    SyncCounter(const SyncCounter &) = delete;
    SyncCounter &operator=(const SyncCounter &) = delete;
    static int syncs() { return s_syncs; }

private:
    struct File
    {
        sqlite3_file base;
        sqlite3_file *real; // the default layer's file, placed right after this one
    };
    static sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }

    static int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *out)
    {
        auto *file = reinterpret_cast<File *>(f);
        file->real = reinterpret_cast<sqlite3_file *>(file + 1);
        file->base.pMethods = nullptr;
        const int rc = s_base->xOpen(s_base, name, file->real, flags, out);
        if (file->real->pMethods) {
            s_methods = *file->real->pMethods;
            s_methods.xClose = [](sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); };
            s_methods.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) {
                return real(f)->pMethods->xRead(real(f), b, n, o);
            };
            s_methods.xWrite = [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
                return real(f)->pMethods->xWrite(real(f), b, n, o);
            };
            s_methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 n) {
                return real(f)->pMethods->xTruncate(real(f), n);
            };
            s_methods.xSync = [](sqlite3_file *f, int flags) {
                ++s_syncs;
                return real(f)->pMethods->xSync(real(f), flags);
            };
            s_methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *n) {
                return real(f)->pMethods->xFileSize(real(f), n);
            };
            s_methods.xLock = [](sqlite3_file *f, int l) { return real(f)->pMethods->xLock(real(f), l); };
            s_methods.xUnlock = [](sqlite3_file *f, int l) {
                return real(f)->pMethods->xUnlock(real(f), l);
            };
            s_methods.xCheckReservedLock = [](sqlite3_file *f, int *r) {
                return real(f)->pMethods->xCheckReservedLock(real(f), r);
            };
            s_methods.xFileControl = [](sqlite3_file *f, int op, void *arg) {
                return real(f)->pMethods->xFileControl(real(f), op, arg);
            };
            s_methods.xSectorSize = [](sqlite3_file *f) {
                return real(f)->pMethods->xSectorSize(real(f));
            };
            s_methods.xDeviceCharacteristics = [](sqlite3_file *f) {
                return real(f)->pMethods->xDeviceCharacteristics(real(f));
            };
            s_methods.xShmMap = [](sqlite3_file *f, int i, int n, int w, void volatile **p) {
                return real(f)->pMethods->xShmMap(real(f), i, n, w, p);
            };
            s_methods.xShmLock = [](sqlite3_file *f, int o, int n, int fl) {
                return real(f)->pMethods->xShmLock(real(f), o, n, fl);
            };
            s_methods.xShmBarrier = [](sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); };
            s_methods.xShmUnmap = [](sqlite3_file *f, int d) {
                return real(f)->pMethods->xShmUnmap(real(f), d);
            };
            s_methods.xFetch = [](sqlite3_file *f, sqlite3_int64 o, int n, void **p) {
                return real(f)->pMethods->xFetch(real(f), o, n, p);
            };
            s_methods.xUnfetch = [](sqlite3_file *f, sqlite3_int64 o, void *p) {
                return real(f)->pMethods->xUnfetch(real(f), o, p);
            };
            file->base.pMethods = &s_methods;
        }
        return rc;
    }

    sqlite3_vfs m_vfs{};
    static inline sqlite3_vfs *s_base = nullptr;
    static inline sqlite3_io_methods s_methods{};
    static inline int s_syncs = 0;
};

// A start opens the main store, and connections come and go before its first save: when the
// open only refreshes the planner's statistics, all that waits for one disk sync, the header of
// a new log (it took four). Creating and upgrading the file are synced as before; and once the
// store is let go of the file is complete on its own, without its log, statistics included.
TEST_F(StoreFile, OpeningSyncsOnlyWhatItCreatesOrUpgrades)
{
    auto v2 = colouredNoteModel();
    struct Case
    {
        const char *name;
        bool existing;                      // a store of the first model with notes is there
        std::shared_ptr<const Model> model; // the model it is opened with
        bool refreshOnly;                   // nothing but the statistics is written
    } cases[] = {{"unchanged", true, noteModel(1), true},
                 {"created", false, noteModel(1), false},
                 {"upgraded", true, v2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("sync-%1.sqlite").arg(QLatin1String(c.name)));
        if (c.existing) {
            auto s = Store::open(file, noteModel(1)).value();
            fillNotes(s, 200);
        }
        {
            SyncCounter counter;
            Result<std::shared_ptr<Store>> opened = Store::open(file, c.model);
            ASSERT_TRUE(opened.ok());
            for (int i = 0; i < 2; ++i) {
                auto ctx = makeContext(*opened);
                Result<QList<Record *>> notes = ctx->fetch(FetchRequest(QStringLiteral("Note")));
                ASSERT_TRUE(notes.ok());
                EXPECT_EQ(notes->size(), c.existing ? 200 : 0);
            }
            if (c.refreshOnly) {
                EXPECT_LE(SyncCounter::syncs(), 1);
            } else {
                EXPECT_GE(SyncCounter::syncs(), 1);
            }
        }
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
        EXPECT_EQ(pragma(file, "SELECT count(*) FROM Note"),
                  QString::number(c.existing ? 200 : 0));
        if (c.existing) {
            EXPECT_NE(pragma(file, "SELECT count(*) FROM sqlite_stat1 WHERE tbl = 'Note'"),
                      QStringLiteral("0"));
        }
    }
}

TEST_F(StoreFile, TablesAndColumnsAreNamedAsTheModel)
{
    auto s = openStore();
    fillNotes(s, 1);
    EXPECT_EQ(pragma(path(), "SELECT noteid FROM Note"), QStringLiteral("N0"));
    EXPECT_EQ(pragma(path(), "SELECT value FROM store_metadata WHERE key = 'version'"), QStringLiteral("1"));
}

TEST_F(StoreFile, IdentifierIsStableAcrossOpens)
{
    QString first;
    {
        auto s = openStore();
        first = s->identifier();
    }
    auto s = openStore();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(s->identifier(), first);
}

// A value kept for work done once on a file stays with the file, reopened and copied, and
// never takes the place of the store's own.
TEST_F(StoreFile, MetadataValuesStayWithTheFileAndLeaveTheStoresOwn)
{
    const QString key = QStringLiteral("repair.sample");
    const QString copy = path(QStringLiteral("Copy.sqlite"));
    {
        auto s = openStore();
        EXPECT_EQ(metadata::value(*s, key).value(), QString());
        ASSERT_TRUE(metadata::setValue(*s, key, QStringLiteral("done")).ok());
        fillNotes(s, 1); // a save after it keeps it
        ASSERT_TRUE(s->copyTo(copy).ok());
        for (const QString &own : {QStringLiteral("version"), QStringLiteral("identifier"),
                                  QString::fromLatin1(Store::saveStampKey()), QString()}) {
            EXPECT_FALSE(metadata::setValue(*s, own, QStringLiteral("9")).ok()) << qPrintable(own);
            EXPECT_FALSE(metadata::value(*s, own).ok()) << qPrintable(own);
        }
    }
    EXPECT_EQ(pragma(path(), "SELECT value FROM store_metadata WHERE key = 'version'"), QStringLiteral("1"));
    auto reopened = openStore();
    EXPECT_EQ(metadata::value(*reopened, key).value(), QStringLiteral("done"));
    auto copied = Store::open(copy, noteModel(), StoreOptions{JournalMode::Delete}).value();
    EXPECT_EQ(metadata::value(*copied, key).value(), QStringLiteral("done"));
    StoreOptions reading;
    reading.readOnly = true;
    auto readOnly = Store::open(copy, noteModel(), reading).value();
    EXPECT_FALSE(metadata::setValue(*readOnly, key, QStringLiteral("again")).ok());
}

TEST_F(StoreFile, CopyReplacesDestinationWithCompactedSelfContainedFile)
{
    auto s = openStore();
    fillNotes(s, 50);
    const QString dest = path(QStringLiteral("Temp.sqlite"));
    // A stale destination with a stray journal beside it must not leak into the copy.
    {
        auto old = Store::open(dest, noteModel(), StoreOptions{JournalMode::Delete}).value();
        fillNotes(old, 5);
    }
    QFile stray(dest + QStringLiteral("-wal"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("junk");
    stray.close();

    ASSERT_TRUE(s->copyTo(dest).ok());
    EXPECT_FALSE(QFile::exists(dest + QStringLiteral("-wal")));
    EXPECT_EQ(pragma(dest, "PRAGMA journal_mode"), QStringLiteral("delete"));
    EXPECT_EQ(pragma(dest, "SELECT COUNT(*) FROM Note"), QStringLiteral("50"));
    EXPECT_EQ(pragma(dest, "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_TRUE(Store::isCompatible(dest, *noteModel()));
}

TEST_F(StoreFile, VacuumKeepsContent)
{
    auto s = openStore();
    fillNotes(s, 40);
    {
        auto ctx = makeContext(s);
        const QList<Record *> all = ctx->fetch(FetchRequest(QStringLiteral("Note"))).value();
        for (Record *r : all)
            ctx->deleteObject(r);
        ASSERT_TRUE(ctx->save().ok());
    }
    fillNotes(s, 2);
    ASSERT_TRUE(s->vacuum().ok());
    EXPECT_EQ(pragma(path(), "SELECT COUNT(*) FROM Note"), QStringLiteral("2"));
    fillNotes(s, 300);
    {
        auto ctx = makeContext(s);
        const QList<Record *> all = ctx->fetch(FetchRequest(QStringLiteral("Note"))).value();
        for (int i = 2; i < all.size(); ++i)
            ctx->deleteObject(all[i]);
        ASSERT_TRUE(ctx->save().ok());
    }
    s.reset();
    EXPECT_NE(pragma(path(), "PRAGMA freelist_count"), QStringLiteral("0"));
    EXPECT_TRUE(Store::open(path(), noteModel(), StoreOptions{JournalMode::Wal, true}).ok());
    EXPECT_EQ(pragma(path(), "SELECT COUNT(*) FROM Note"), QStringLiteral("2"));
    EXPECT_EQ(pragma(path(), "PRAGMA freelist_count"), QStringLiteral("0"));
}

TEST_F(StoreFile, ModelWithUnsafeNamesIsRefused)
{
    for (const char *bad : {"bad name", "x\"; DROP TABLE Note; --", "_pk", "objectID", "9lives",
                            "page-2", "", "\xe9t\xe9"}) {
        auto model = noteModel();
        EntityDescription note = *model->entity(QStringLiteral("Note"));
        note.addAttribute(QString::fromLatin1(bad), AttributeType::String);
        model->addEntity(note);
        EXPECT_FALSE(Store::open(path(), model).ok()) << bad;
    }
    EXPECT_FALSE(QFile::exists(path()));
    // Digits and underscores after the first character are plain names.
    for (const char *good : {"page_2", "_x9", "Z"}) {
        auto model = noteModel();
        EntityDescription note = *model->entity(QStringLiteral("Note"));
        note.addAttribute(QString::fromLatin1(good), AttributeType::String);
        model->addEntity(note);
        EXPECT_TRUE(model->validate().ok()) << good;
    }
}

// A descending index key makes a descending index; a fetch asking to read in sort order goes
// through it and answers exactly what the plain fetch answers (ties by record key, missing
// values last), page by page.
TEST_F(StoreFile, SortOrderScansKeepThePlainOrder)
{
    auto model = noteModel();
    EntityDescription note = *model->entity(QStringLiteral("Note"));
    note.addIndex({QStringLiteral("-note_date")});
    model->addEntity(note);
    auto s = Store::open(path(), model).value();
    EXPECT_EQ(pragma(path(), "SELECT sql FROM sqlite_master WHERE name = 'Note_note_date_desc_idx'"),
              QStringLiteral("CREATE INDEX \"Note_note_date_desc_idx\" ON \"Note\" (\"note_date\" DESC)"));
    auto ctx = makeContext(s);
    for (int i = 0; i < 40; ++i) {
        Record *r = addNote(*ctx, QStringLiteral("N%1").arg(i), QStringLiteral("T%1").arg(i % 3));
        if (i % 7 != 3)
            r->setValueForKey(QStringLiteral("note_date"), QDateTime::fromSecsSinceEpoch(1767225600 + (i * 5) % 4 * 60));
    }
    ASSERT_TRUE(ctx->save().ok());

    const auto pages = [&](bool hinted) {
        QStringList records, rows;
        for (int offset = 0; offset < 45; offset += 6) {
            FetchRequest request(QStringLiteral("Note"));
            request.setPredicateFormat(QStringLiteral("topicid != %@"), {QStringLiteral("T1")});
            request.setSortDescriptors({{QStringLiteral("note_date"), false}});
            request.setFetchLimit(6);
            request.setFetchOffset(offset);
            request.setScansInSortOrder(hinted);
            const QList<Record *> found = ctx->fetch(request).value();
            for (Record *r : found)
                records << r->valueForKey(QStringLiteral("noteid")).toString();
            request.setPropertiesToFetch({QStringLiteral("noteid")});
            const QList<QVariantMap> read = ctx->fetchRows(request).value();
            for (const QVariantMap &row : read)
                rows << row.value(QStringLiteral("noteid")).toString();
        }
        return std::pair{records, rows};
    };
    const auto plain = pages(false);
    EXPECT_EQ(plain.first.size(), 27);
    EXPECT_EQ(plain.first, plain.second);
    EXPECT_EQ(pages(true), plain);
}

} // namespace

namespace {

// The note model with stamps kept per notebook over the title and the notebook id.
std::shared_ptr<Model> stampedModel()
{
    auto model = noteModel(1);
    EntityDescription note = *model->entity(QStringLiteral("Note"));
    note.setChangeStamp(QStringLiteral("topicid"), {QStringLiteral("title")});
    model->addEntity(note);
    return model;
}

} // namespace

// A group's stamp moves with every saved change that touches its rows, whoever writes it, and
// with nothing else; a file made before the stamps gets them when it opens.
TEST_F(StoreFile, ChangeStampsFollowTheirGroupsRows)
{
    {
        auto s = openStore(noteModel(1), StoreOptions{JournalMode::Delete});
        auto ctx = makeContext(s);
        addNote(*ctx, QStringLiteral("N1"), QStringLiteral("A"));
        addNote(*ctx, QStringLiteral("N2"), QStringLiteral("B"));
        ASSERT_TRUE(ctx->save().ok());
    }
    EXPECT_FALSE(Store::isCompatible(path(), *stampedModel())) << "the stamps are missing";
    auto s = openStore(stampedModel(), StoreOptions{JournalMode::Delete});
    ASSERT_TRUE(s);
    EXPECT_TRUE(Store::isCompatible(path(), *stampedModel()));
    auto ctx = makeContext(s);
    const auto stamps = [&] {
        return std::pair{ctx->changeStamp(QStringLiteral("Note"), QStringLiteral("A")),
                         ctx->changeStamp(QStringLiteral("Note"), QStringLiteral("B"))};
    };
    EXPECT_NE(stamps().first, 0) << "groups already in the file get a first stamp";
    EXPECT_NE(stamps().second, 0);
    EXPECT_EQ(ctx->changeStamp(QStringLiteral("Note"), QStringLiteral("C")), 0);
    EXPECT_EQ(ctx->changeStamp(QStringLiteral("Topic"), QStringLiteral("A")), 0) << "keeps none";

    const auto first = [&](const QString &id) {
        FetchRequest request(QStringLiteral("Note"));
        request.setPredicateFormat(QStringLiteral("noteid = %@"), {id});
        return ctx->fetch(request).value().value(0);
    };
    enum Moves { None, A, B, Both };
    const struct
    {
        const char *what;
        std::function<void()> change;
        Moves moves;
    } cases[] = {
        {"a note inserted", [&] { addNote(*ctx, QStringLiteral("N3"), QStringLiteral("A")); }, A},
        {"a watched value changed", [&] { first("N3")->setValueForKey(QStringLiteral("title"), QStringLiteral("t")); }, A},
        {"an unwatched value changed", [&] { first("N3")->setValueForKey(QStringLiteral("usn"), qint64(5)); }, None},
        {"a note moved to another group", [&] { first("N3")->setValueForKey(QStringLiteral("topicid"), QStringLiteral("B")); }, Both},
        {"a note deleted", [&] { ctx->deleteObject(first("N2")); }, B},
        {"a note of no group inserted", [&] { addNote(*ctx, QStringLiteral("N4"), QString()); }, None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = stamps();
        c.change();
        ASSERT_TRUE(ctx->save().ok());
        const auto after = stamps();
        EXPECT_EQ(after.first != before.first, c.moves == A || c.moves == Both);
        EXPECT_EQ(after.second != before.second, c.moves == B || c.moves == Both);
    }

    // Another connection's write moves it too (a merge, another process).
    const auto before = stamps();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE Note SET title = 'x' WHERE noteid = 'N1'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_NE(stamps().first, before.first);
    EXPECT_EQ(stamps().second, before.second);
}

// A store that cannot be written opens without its stamps rather than being refused.
TEST_F(StoreFile, AFileWithoutStampsOpensForReadingOnly)
{
    {
        auto s = openStore(noteModel(1), StoreOptions{JournalMode::Delete});
        fillNotes(s, 1);
    }
    StoreOptions options{JournalMode::Delete};
    options.readOnly = true;
    Result<std::shared_ptr<Store>> opened = Store::open(path(), stampedModel(), options);
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    auto ctx = makeContext(opened.value());
    EXPECT_EQ(ctx->changeStamp(QStringLiteral("Note"), QStringLiteral("N0")), 0);
}
