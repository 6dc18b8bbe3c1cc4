// SPDX-License-Identifier: AGPL-3.0-or-later
// Saving: what savedb answers, the main thread's save lock, a failed save (nothing written,
// answered as failed, announced, time stamp kept; the main thread's edits kept for the next
// save, a worker's dropped with its job) and the duplicate-row clean-up.
#include "NotebookFixture.h"

#include <db/AsyncTaskManager.h>
#include <db/NoteIdIndex.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QTest>

#include <sqlite3.h>

using namespace dbtest;

namespace {

class Saving : public NotebookFixture
{
protected:
    // Runs SQL on the store file through a connection of its own, as another program would.
    void rawSql(const char *sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << message;
    }
    qint64 rowCount(const QString &entity, const QString &format, const QVariantList &args)
    {
        store::FetchRequest request(entity);
        request.setPredicateFormat(format, args);
        request.setPropertiesToFetch({QStringLiteral("objectID")});
        return tool()->fetchRows(request).size();
    }
};

} // namespace

TEST_F(Saving, NothingToSaveAnswersNoAndKeepsTheTime)
{
    const QDateTime before = tool()->lastSaveDate();
    EXPECT_FALSE(tool()->savedb());
    EXPECT_EQ(tool()->lastSaveDate(), before);
}

TEST_F(Saving, TheMainThreadLockCountsItsPairs)
{
    note(3)->setNotetitle(QStringLiteral("locked"));
    tool()->lockSave();
    tool()->lockSave();
    tool()->unlockSave();
    EXPECT_FALSE(tool()->savedb());
    tool()->unlockSave();
    EXPECT_TRUE(tool()->savedb());
}

TEST_F(Saving, ALockTakenOnAWorkerHoldsNothingBack)
{
    AsyncTaskManager manager;
    std::shared_ptr<QlModelTool> dbTool = tool();
    bool savedOnWorker = false;
    bool done = false;
    manager.performBlock([&, dbTool] {
        dbTool->lockSave();
        dbTool->getNoteFromId(nid(4))->setNotetitle(QStringLiteral("worker"));
        savedOnWorker = dbTool->savedb();
        AsyncTaskManager::performBlockOnMain([&] { done = true; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_TRUE(savedOnWorker);
    note(3)->setNotetitle(QStringLiteral("main"));
    EXPECT_TRUE(tool()->savedb()); // the worker's lockSave did not lock the main thread
}

// A save the store refuses must not look like success: nothing is written, savedb answers NO,
// the last-save time stays, and the window is told. The edit stays in memory, and the next
// save after the cause is gone stores it.
TEST_F(Saving, AFailedSaveIsReportedAndKeepsTheEditsForTheNextSave)
{
    rawSql("CREATE TRIGGER refuse BEFORE UPDATE ON BookNote BEGIN SELECT RAISE(ABORT, 'refused'); "
           "END;");
    QObject observer;
    QVariantMap posted;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("DatabaseSaveFailed"), nullptr,
        [&](const Notification &n) { posted = n.userInfo; });
    const QDateTime before = tool()->lastSaveDate();

    note(3)->setNotetitle(QStringLiteral("kept"));
    EXPECT_FALSE(tool()->savedb());
    EXPECT_EQ(tool()->lastSaveDate(), before);
    EXPECT_TRUE(
        posted.value(QStringLiteral("message")).toString().contains(QStringLiteral("refused")));
    EXPECT_EQ(rowCount(QStringLiteral("BookNote"), QStringLiteral("notetitle = %@"), {QStringLiteral("kept")}), 0);
    EXPECT_TRUE(mainContext()->hasChanges());
    EXPECT_EQ(note(3)->notetitle(), QStringLiteral("kept"));

    rawSql("DROP TRIGGER refuse;");
    EXPECT_TRUE(tool()->savedb());
    EXPECT_EQ(rowCount(QStringLiteral("BookNote"), QStringLiteral("notetitle = %@"), {QStringLiteral("kept")}), 1);
}

// A worker's context outlives its job: the changes of a job whose save failed are dropped, so
// the next job's save neither writes them nor fails on them again.
TEST_F(Saving, AFailedSaveOnAWorkerDropsOnlyThatJobsChanges)
{
    rawSql("CREATE TRIGGER refuse BEFORE UPDATE ON BookNote WHEN NEW.notetitle = 'refused' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    AsyncTaskManager manager;
    std::shared_ptr<QlModelTool> dbTool = tool();
    bool first = true;
    bool second = false;
    bool done = false;
    manager.performBlock([&, dbTool] {
        dbTool->getNoteFromId(nid(4))->setNotetitle(QStringLiteral("refused"));
        first = dbTool->savedb();
    });
    manager.performBlock([&, dbTool] {
        dbTool->getNoteFromId(nid(5))->setNotetitle(QStringLiteral("later job"));
        second = dbTool->savedb();
        AsyncTaskManager::performBlockOnMain([&] { done = true; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(rowCount(QStringLiteral("BookNote"), QStringLiteral("notetitle = %@"), {QStringLiteral("later job")}), 1);
    EXPECT_EQ(rowCount(QStringLiteral("BookNote"), QStringLiteral("notetitle = %@"), {QStringLiteral("refused")}), 0);
}

TEST_F(Saving, DuplicateNotesKeepTheNewestAndOtherKeysKeepOne)
{
    // The main store refuses notes sharing an id; the repair is for a store without that index.
    rawSql(QStringLiteral("DROP INDEX %1").arg(noteidindex::indexName()).toUtf8().constData());
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    for (int i : {2, 9, 5})
        insertNote(mainContext(), {{"noteid", "dup"},
                                   {"topicid", topicA},
                                   {"note_date", base.addSecs(i)},
                                   {"notetitle", QString::number(i)}});
    for (int i = 0; i < 3; ++i) {
        store::Record *media = mainContext()->insertNewObject(QStringLiteral("Media"));
        media->setPrimitiveValue(QStringLiteral("md5"),
                                 QStringLiteral("0123456789abcdef0123456789abcdef"));
    }
    ASSERT_TRUE(mainContext()->save().ok());
    // An unsaved copy of n03 is not considered by the clean-up.
    insertNote(mainContext(), {{"noteid", nid(3)}, {"topicid", topicA}});

    tool()->checkDuplicateOfEntityKeyNameTimeStampName(
        QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("note_date"));
    tool()->checkDuplicateOfEntityKeyNameTimeStampName(QStringLiteral("Media"),
                                                       QStringLiteral("md5"), {});
    ASSERT_TRUE(mainContext()->save().ok());

    store::FetchRequest dups(QStringLiteral("BookNote"));
    dups.setPredicateFormat(QStringLiteral("noteid = %@"), {QStringLiteral("dup")});
    dups.setPropertiesToFetch({QStringLiteral("notetitle")});
    const QList<QVariantMap> left = tool()->fetchRows(dups);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().value(QStringLiteral("notetitle")).toString(), QStringLiteral("9"));
    EXPECT_EQ(rowCount(QStringLiteral("Media"), QStringLiteral("md5 != nil"), {}), 1);
    EXPECT_EQ(rowCount(QStringLiteral("BookNote"), QStringLiteral("noteid = %@"), {nid(3)}), 2);
    EXPECT_EQ(rowCount(QStringLiteral("BookNote"), QStringLiteral("noteid = %@"), {nid(4)}), 1);
}
