// SPDX-License-Identifier: AGPL-3.0-or-later
// The log copier: when a commit's long write-ahead log reaches the file (at once, at a quiet
// moment, when asked, or by the commit itself when the copier's thread cannot copy it), and
// what it runs on its thread beside the copies.
#include <platform/store/LogCopier.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>

using store::LogCopier;

namespace {

// A file in log mode written through one connection whose commits go to a copier.
class LoggedFile
{
public:
    LoggedFile()
    {
        path = QFile::encodeName(dir.filePath(QStringLiteral("logged.sqlite")));
        sqlite3_open(path.constData(), &db);
        sqlite3_exec(db, "pragma journal_mode = wal; create table t(b blob)", nullptr, nullptr,
                     nullptr);
        // The table's first page reaches the file: what follows is all the log holds.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        empty = QFileInfo(QFile::decodeName(path)).size();
    }
    ~LoggedFile() { sqlite3_close(db); }
    // Commits about `pages` pages in one transaction: a row of 3,000 bytes fills a page.
    bool write(int pages)
    {
        bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt *st = nullptr;
        ok = ok && sqlite3_prepare_v2(db, "insert into t values (randomblob(3000))", -1, &st,
                                      nullptr) == SQLITE_OK;
        for (int i = 0; ok && i < pages; ++i) {
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        return ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The pages of `pages` written reached the file itself.
    bool copied(int pages) const
    {
        return QFileInfo(QFile::decodeName(path)).size() >= empty + qint64(pages) * 4096 / 2;
    }

    QTemporaryDir dir;
    QByteArray path;
    sqlite3 *db = nullptr;
    qint64 empty = 0;
};

LogCopier::Options copierOptions(std::chrono::milliseconds quiet, int pagesAtOnce = 10000,
                                 int runaway = 40000)
{
    LogCopier::Options o;
    o.quiet = quiet;
    o.pagesAtOnce = pagesAtOnce;
    o.runawayPages = runaway;
    return o;
}

constexpr std::chrono::hours kNever{1}; // a quiet moment no test waits for

struct CopyCase
{
    const char *name;
    LogCopier::Options options;
    bool copierOpens; // its connection opens the file (or a file that is not there)
    bool held;
    int pages;
    bool atCommit;      // the file holds them as the commit returns
    bool withoutAsking; // ... soon after, no one asking
    bool afterCopyNow;  // ... once copyNow() returns
};

class LogCopies : public testing::TestWithParam<CopyCase>
{
};

TEST_P(LogCopies, ReachTheFileAsTheirSettingsSay)
{
    const CopyCase &c = GetParam();
    LoggedFile file;
    LogCopier copier(c.copierOpens ? file.path : file.path + "-missing", c.options);
    copier.attach(file.db);
    if (c.held)
        copier.hold();
    ASSERT_TRUE(file.write(c.pages));
    if (c.atCommit) {
        EXPECT_TRUE(file.copied(c.pages)) << "as the commit returns";
    } else if (!c.withoutAsking) {
        // Time enough for a copier that does not wait to be caught at it.
        EXPECT_FALSE(QTest::qWaitFor([&] { return file.copied(c.pages); }, 300))
            << "no one asking";
    }
    if (c.withoutAsking) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return file.copied(c.pages); }, 30000))
            << "no one asking";
    }
    copier.copyNow();
    EXPECT_EQ(file.copied(c.pages), c.afterCopyNow) << "after copyNow()";
}

INSTANTIATE_TEST_SUITE_P(
    LogCopier, LogCopies,
    testing::Values(
        // SQLite's own copy at a commit would not come yet either.
        CopyCase{"shortLogStays", LogCopier::Options{}, true, false, 200, false, false, false},
        // The store's and the note text index's copies.
        CopyCase{"longLogAtOnce", LogCopier::Options{}, true, false, 1200, false, true, true},
        // The hashtag index's: a pass's commits are not slowed by copies between them.
        CopyCase{"longLogWaitsForAQuietMoment", copierOptions(kNever), true, false, 1200, false,
                 false, true},
        CopyCase{"veryLongLogWithoutWaiting", copierOptions(kNever, 1500), true, false, 1600, false,
                 true, true},
        // The thread cannot copy: the log grows only up to a bound.
        CopyCase{"copierCannotOpenTheFile", LogCopier::Options{}, false, false, 1200, false, false, false},
        CopyCase{"runawayLogCopiedByTheCommit", copierOptions({}, 10000, 1500), false, false, 1600,
                 true, false, true},
        CopyCase{"heldLogStaysPastTheBound", copierOptions({}, 10000, 1500), true, true, 1600,
                 false, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The work a copier runs on its thread: a task as soon as the thread is free, copies held or
// not; the quiet work only when a copy is due, before it; nothing once stopped.
TEST(LogCopierThread, RunsTasksAtOnceQuietWorkBeforeTheCopyAndNothingAfterStop)
{
    LoggedFile file;
    std::atomic<int> worked{0};
    std::atomic<bool> copiedBeforeWork{false};
    LogCopier copier(file.path, copierOptions(kNever), [&] {
        copiedBeforeWork = file.copied(1200);
        ++worked;
    });
    copier.attach(file.db);
    copier.hold();
    std::atomic<bool> ran{false};
    ASSERT_TRUE(copier.runSoon([&] { ran = true; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 30000))
        << "held copies hold up no task";

    copier.workWhenQuiet();
    ASSERT_TRUE(file.write(1200));
    EXPECT_EQ(worked.load(), 0);
    copier.copyNow();
    EXPECT_EQ(worked.load(), 1);
    EXPECT_FALSE(copiedBeforeWork.load());
    EXPECT_TRUE(file.copied(1200));

    copier.stop();
    const qint64 before = QFileInfo(QFile::decodeName(file.path)).size();
    EXPECT_FALSE(copier.runSoon([&] { ran = false; }));
    copier.workWhenQuiet();
    ASSERT_TRUE(file.write(1200));
    copier.copyNow();
    EXPECT_EQ(QFileInfo(QFile::decodeName(file.path)).size(), before)
        << "a commit after stop() copies nothing";
    EXPECT_EQ(worked.load(), 1);
    EXPECT_TRUE(ran.load());
}

} // namespace
