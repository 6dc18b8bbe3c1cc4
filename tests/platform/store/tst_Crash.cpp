// SPDX-License-Identifier: AGPL-3.0-or-later
// Crash safety: a child process (this test program again, running StoreCrashChild) saves in a
// loop, reopening the store and writing compacted copies now and then, and is killed with
// SIGKILL at random moments. After every kill the store must open, pass integrity_check and
// hold exactly one committed state: the counter, the set of live notes and their "usn" all
// agree, and nothing acknowledged as saved is lost. A second child migrates the store to a
// new model version on every open and is killed the same way: the store must come back at
// the last or the next version, never half-migrated, with its rows intact.
#include "StoreTestSupport.h"

#include <ChildProcess.h>
#include <TestSupport.h>

#include <platform/store/FetchRequest.h>

#include <QFile>
#include <QRegularExpression>

#include <sqlite3.h>

#include <random>

using namespace store;

namespace {

const char kChildPathVar[] = "CORVANELLE_STORE_CRASH_CHILD";
const char kChildJournalVar[] = "CORVANELLE_STORE_CRASH_JOURNAL";
const int kKeep = 5;   // notes of the last five saves stay alive

std::shared_ptr<Model> crashModel()
{
    auto model = storetest::noteModel();
    EntityDescription counter(QStringLiteral("Counter"));
    counter.addAttribute(QStringLiteral("value"), AttributeType::Integer64);
    model->addEntity(counter);
    return model;
}

// Reads the state of a store file; fails when it is not exactly one committed state.
Result<qint64> committedState(const QString &path, JournalMode journal)
{
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *stmt = nullptr;
        QString check;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            check = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        if (check != QLatin1String("ok"))
            return Error(QStringLiteral("integrity_check: %1").arg(check));
    }
    Result<std::shared_ptr<Store>> s = Store::open(path, crashModel(), StoreOptions{journal});
    if (!s)
        return s.error();
    auto ctx = Context::create(s.value()).value();
    const QList<Record *> counters = ctx->fetch(FetchRequest(QStringLiteral("Counter"))).value();
    if (counters.size() > 1)
        return Error(QStringLiteral("%1 counters").arg(counters.size()));
    const qint64 n = counters.isEmpty() ? 0 : counters[0]->valueForKey(QStringLiteral("value")).toLongLong();
    FetchRequest request(QStringLiteral("Note"));
    request.setSortDescriptors({{QStringLiteral("usn"), true}, {QStringLiteral("noteid"), true}});
    QStringList expected, got;
    for (qint64 g = qMax<qint64>(1, n - kKeep + 1); g <= n; ++g)
        expected << QStringLiteral("g%1@%2").arg(g).arg(n);
    expected.sort();
    const QList<Record *> notes = ctx->fetch(request).value();
    for (Record *r : notes)
        got << r->valueForKey(QStringLiteral("noteid")).toString() + QLatin1Char('@')
                   + QString::number(r->valueForKey(QStringLiteral("usn")).toLongLong());
    got.sort();
    if (got != expected)
        return Error(QStringLiteral("counter %1 but notes %2").arg(n).arg(got.join(QLatin1Char(' '))));
    return n;
}

TEST(StoreCrashChild, SavesUntilKilled)
{
    const QString path = qEnvironmentVariable(kChildPathVar);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child process of the crash test";
    const JournalMode journal = qEnvironmentVariable(kChildJournalVar) == QLatin1String("wal")
                                    ? JournalMode::Wal : JournalMode::Delete;
    testsupport::ChildProcess::reportHome();
    std::shared_ptr<Store> s;
    std::unique_ptr<Context> ctx;
    for (int i = 0;; ++i) {
        if (i % 20 == 0) {
            ctx.reset();
            s.reset();
            Result<std::shared_ptr<Store>> opened = Store::open(path, crashModel(), StoreOptions{journal});
            ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
            s = opened.value();
            ctx = Context::create(s).value();
        }
        const QList<Record *> counters = ctx->fetch(FetchRequest(QStringLiteral("Counter"))).value();
        Record *counter = counters.isEmpty() ? ctx->insertNewObject(QStringLiteral("Counter")) : counters[0];
        const qint64 n = counter->valueForKey(QStringLiteral("value")).toLongLong() + 1;
        counter->setValueForKey(QStringLiteral("value"), n);
        Record *note = ctx->insertNewObject(QStringLiteral("Note"));
        note->setValueForKey(QStringLiteral("noteid"), QStringLiteral("g%1").arg(n));
        note->setValueForKey(QStringLiteral("data"), QByteArray(3000 + int(n % 5000), char('a' + n % 26)));
        const QList<Record *> notes = ctx->fetch(FetchRequest(QStringLiteral("Note"))).value();
        for (Record *r : notes) {
            if (r->valueForKey(QStringLiteral("noteid")).toString().mid(1).toLongLong() <= n - kKeep)
                ctx->deleteObject(r);
            else
                r->setValueForKey(QStringLiteral("usn"), n);
        }
        Result<void> saved = ctx->save();
        ASSERT_TRUE(saved.ok()) << saved.error().message.toStdString();
        testsupport::ChildProcess::report("saved " + QByteArray::number(n));
        if (i % 7 == 3) {
            ASSERT_TRUE(s->copyTo(path + QStringLiteral(".copy")).ok());
        }
        if (i % 10 == 9)
            ctx->reset();
    }
}

const char kMigrateFromVar[] = "CORVANELLE_STORE_MIGRATE_FROM";

// Version k of a growing model: every version adds a column to the note table, which already
// holds rows, and a new indexed entity.
std::shared_ptr<Model> grownModel(int k)
{
    auto model = std::make_shared<Model>(k);
    EntityDescription note(QStringLiteral("Note"));
    note.addAttribute(QStringLiteral("noteid"), AttributeType::String)
        .addAttribute(QStringLiteral("data"), AttributeType::Binary);
    for (int i = 2; i <= k; ++i) {
        note.addAttribute(QStringLiteral("extra%1").arg(i), AttributeType::Integer64);
        EntityDescription extra(QStringLiteral("Extra%1").arg(i));
        extra.addAttribute(QStringLiteral("key"), AttributeType::String)
            .addIndex({QStringLiteral("key")});
        model->addEntity(extra);
    }
    model->addEntity(note);
    return model;
}

QStringList noteColumns(const QString &path)
{
    QStringList columns;
    sqlite3 *db = nullptr;
    // Read-write, as the next start opens it: a read-only connection cannot roll back the hot
    // journal a kill inside a migration leaves, and would see no columns at all.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(\"Note\")", -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return columns;
}

TEST(StoreMigrateChild, MigratesUntilKilled)
{
    const QString path = qEnvironmentVariable(kChildPathVar);
    const int from = qEnvironmentVariableIntValue(kMigrateFromVar);
    if (path.isEmpty() || from < 2)
        GTEST_SKIP() << "runs only as the child process of the migration crash test";
    testsupport::ChildProcess::reportHome();
    for (int k = from;; ++k) {
        Result<std::shared_ptr<Store>> opened = Store::open(path, grownModel(k), StoreOptions{JournalMode::Delete});
        ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
        testsupport::ChildProcess::report("saved " + QByteArray::number(k));
    }
}

struct CrashCase
{
    const char *name;
    const char *journal;
};

class StoreCrash : public storetest::StoreTest, public testing::WithParamInterface<CrashCase> {};

TEST_P(StoreCrash, KilledWhileSavingLeavesLastCommittedState)
{
    const QString file = path();
    const JournalMode journal = QLatin1String(GetParam().journal) == QLatin1String("wal") ? JournalMode::Wal
                                                                                          : JournalMode::Delete;
    std::mt19937 random(20261216);   // fixed seed: the same kill points on every run
    std::uniform_int_distribution<int> savesBeforeKill(1, 12);
    qint64 acknowledged = 0;
    for (int round = 0; round < 12; ++round) {
        QProcessEnvironment env;
        env.insert(QString::fromLatin1(kChildPathVar), file);
        env.insert(QString::fromLatin1(kChildJournalVar), QString::fromLatin1(GetParam().journal));
        testsupport::ChildProcess child(QStringLiteral("StoreCrashChild.SavesUntilKilled"), env);
        QString why;
        ASSERT_TRUE(child.waitForLines("saved ", savesBeforeKill(random), &why))
            << "child stopped: " << why.toStdString();
        child.kill();   // SIGKILL, wherever the child is in its next save or copy
        for (const QByteArray &saved : child.linesAfter("saved "))
            acknowledged = qMax(acknowledged, saved.toLongLong());

        Result<qint64> state = committedState(file, journal);
        ASSERT_TRUE(state.ok()) << "round " << round << ": " << state.error().message.toStdString();
        EXPECT_GE(state.value(), acknowledged);       // nothing acknowledged is lost
        EXPECT_LE(state.value(), acknowledged + 1);   // at most the save under way
        acknowledged = state.value();
        if (QFile::exists(file + QStringLiteral(".copy"))) {
            Result<qint64> copy = committedState(file + QStringLiteral(".copy"), JournalMode::Delete);
            ASSERT_TRUE(copy.ok()) << "copy, round " << round << ": " << copy.error().message.toStdString();
            EXPECT_LE(copy.value(), state.value());
        }
    }
}

class StoreCrashMigration : public storetest::StoreTest {};

TEST_F(StoreCrashMigration, KilledWhileMigratingLeavesOneVersion)
{
    const QString file = path();
    {
        Result<std::shared_ptr<Store>> s = Store::open(file, grownModel(1), StoreOptions{JournalMode::Delete});
        ASSERT_TRUE(s.ok()) << s.error().message.toStdString();
        auto ctx = Context::create(s.value()).value();
        for (int i = 0; i < 200; ++i) {
            Record *note = ctx->insertNewObject(QStringLiteral("Note"));
            note->setValueForKey(QStringLiteral("noteid"), QStringLiteral("n%1").arg(i));
            note->setValueForKey(QStringLiteral("data"), QByteArray(2000, char('a' + i % 26)));
        }
        ASSERT_TRUE(ctx->save().ok());
    }
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> opensBeforeKill(1, 6);
    int acknowledged = 1;
    for (int round = 0; round < 10; ++round) {
        QProcessEnvironment env;
        env.insert(QString::fromLatin1(kChildPathVar), file);
        env.insert(QString::fromLatin1(kMigrateFromVar), QString::number(acknowledged + 1));
        testsupport::ChildProcess child(QStringLiteral("StoreMigrateChild.MigratesUntilKilled"), env);
        QString why;
        ASSERT_TRUE(child.waitForLines("saved ", opensBeforeKill(random), &why))
            << "child stopped: " << why.toStdString();
        child.kill();   // SIGKILL, possibly inside the next migration
        // Every version the child reported, also those printed after the last read.
        for (const QByteArray &saved : child.linesAfter("saved "))
            acknowledged = qMax(acknowledged, saved.toInt());

        // Either the migration under way committed whole, or none of it did.
        const QStringList columns = noteColumns(file);
        const int extras = int(columns.filter(QRegularExpression(QStringLiteral("^extra\\d+$"))).size());
        ASSERT_TRUE(extras == acknowledged - 1 || extras == acknowledged)
            << "round " << round << ": " << extras << " added columns after version " << acknowledged;
        // The store opens at the next version, and every row is still there.
        Result<std::shared_ptr<Store>> s =
            Store::open(file, grownModel(acknowledged + 1), StoreOptions{JournalMode::Delete});
        ASSERT_TRUE(s.ok()) << "round " << round << ": " << s.error().message.toStdString();
        auto ctx = Context::create(s.value()).value();
        ASSERT_EQ(ctx->count(FetchRequest(QStringLiteral("Note"))).value(), 200);
        acknowledged += 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Store, StoreCrash,
    testing::Values(CrashCase{"walJournal", "wal"}, CrashCase{"deleteJournal", "delete"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
