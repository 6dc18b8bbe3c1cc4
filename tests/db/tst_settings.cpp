// SPDX-License-Identifier: AGPL-3.0-or-later
// The interface status file (moving it out of the user defaults, atomic writes, bad content)
// and the settings record: one per store, duplicates merged rather than lost, and never two
// made by two threads at once.
#include "NotebookFixture.h"

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTest>

using namespace dbtest;

namespace {

// The database folder of these tests: a private folder per test.
class FolderServices : public QlAppServices
{
public:
    explicit FolderServices(QString dir)
        : m_dir(std::move(dir))
    {}
    QString dbPath() override { return m_dir; }
    QString documentPath() override { return m_dir + QStringLiteral("/Documents"); }

private:
    QString m_dir;
};

// A plain test without a store: the status functions are static and need only the installed
// services and the user defaults. Both are global, so SetUp and TearDown reset them around each
// test.
class UiStatus : public testing::Test
{
protected:
    // The services must point at this test's folder before any status call. A value left in the
    // defaults would be moved into the new file by the first read.
    void SetUp() override
    {
        QlAppServices::setInstance(std::make_unique<FolderServices>(m_dir.path()));
        UserDefaults::standardUserDefaults()->removeObjectForKey(
            QStringLiteral("quillon_uistatus"));
    }
    // Drops the services while m_dir still exists; the folder is deleted later, with the fixture.
    // The test with the unwritable file ends with its defaults value in place, so the key is
    // cleared here.
    void TearDown() override
    {
        UserDefaults::standardUserDefaults()->removeObjectForKey(
            QStringLiteral("quillon_uistatus"));
        QlAppServices::setInstance(nullptr);
    }
    QString file() const { return m_dir.filePath(QStringLiteral("quillon_uistatus.mdb")); }

    QTemporaryDir m_dir;
};

class Settings : public NotebookFixture
{
protected:
    // Leaves pending changes out, so a row counts once it is saved, and an unsaved deletion does
    // not lower the count.
    QList<store::Record *> settingRows()
    {
        store::FetchRequest request(QStringLiteral("Setting"));
        request.setIncludesPendingChanges(false);
        return tool()->fetchRecords(request);
    }
};

} // namespace

TEST_F(UiStatus, NothingStoredReadsEmptyAndMakesNoFile)
{
    EXPECT_TRUE(QlModelTool::getUiStatus().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(UiStatus, DefaultsValueMovesIntoTheFileOnce)
{
    const QVariantMap status{{"TopicStatusMap", QVariantMap{{"t1", "doc"}}}};
    UserDefaults::standardUserDefaults()->setObjectForKey(Archive::encode(status),
                                                          QStringLiteral("quillon_uistatus"));
    EXPECT_EQ(QlModelTool::getUiStatus(), status);
    EXPECT_TRUE(QFile::exists(file()));
    // The value leaves the defaults once the file holds it, so the next read has one source.
    EXPECT_FALSE(UserDefaults::standardUserDefaults()
                     ->objectForKey(QStringLiteral("quillon_uistatus"))
                     .isValid());
    EXPECT_EQ(QlModelTool::getUiStatus(), status); // now from the file
}

TEST_F(UiStatus, AnUnwritableFileLeavesTheDefaultsValueForTheNextTry)
{
    ASSERT_TRUE(QDir().mkpath(file())); // a folder where the file should go
    const QVariantMap status{{"focusMap", QVariantMap{{"t", "n"}}}};
    UserDefaults::standardUserDefaults()->setObjectForKey(Archive::encode(status),
                                                          QStringLiteral("quillon_uistatus"));
    EXPECT_EQ(QlModelTool::getUiStatus(), status);
    // The write failed, so this is the one stored copy; removing it would lose the status.
    EXPECT_TRUE(UserDefaults::standardUserDefaults()
                    ->objectForKey(QStringLiteral("quillon_uistatus"))
                    .isValid());
}

TEST_F(UiStatus, RoundTripAndANonDictionaryRoot)
{
    const QVariantMap status{{"a", 1}, {"b", QVariantList{"x", "y"}}};
    QlModelTool::setUiStatus(status);
    EXPECT_EQ(QlModelTool::getUiStatus(), status);
    // A well-formed archive whose root is a list, not a map: it must read as empty.
    ASSERT_TRUE(Archive::writeFile(file(), QVariantList{1, 2}).ok());
    EXPECT_TRUE(QlModelTool::getUiStatus().isEmpty());
}

TEST_F(UiStatus, AFileChangedBehindTheReaderIsReadAgain)
{
    QlModelTool::setUiStatus({{"a", 1}});
    // This read comes before the rewrite, so a copy remembered from it would show up as a stale a
    // = 1 below.
    EXPECT_EQ(QlModelTool::getUiStatus(), QVariantMap({{"a", 1}}));
    // Rewritten in place by another writer: same file, other contents.
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Archive::encode(QVariantMap{{"b", QStringLiteral("a longer value")}}));
    }
    EXPECT_EQ(QlModelTool::getUiStatus(), QVariantMap({{"b", "a longer value"}}));
    // One key replaced keeps the others the file holds now.
    QlModelTool::setUiStatusValue(QStringLiteral("c"), 3);
    // b was never set through QlModelTool, so it can survive only if the setter starts from the
    // file's present contents.
    EXPECT_EQ(QlModelTool::getUiStatus(), QVariantMap({{"b", "a longer value"}, {"c", 3}}));
    ASSERT_TRUE(QFile::remove(file()));
    EXPECT_TRUE(QlModelTool::getUiStatus().isEmpty());
}

TEST_F(Settings, AStoreWithoutOneGetsOneEmptyRowAtOnce)
{
    store::Record *setting = tool()->getSetting();
    ASSERT_NE(setting, nullptr);
    EXPECT_FALSE(setting->valueForKey(QStringLiteral("uistatus")).isValid());
    EXPECT_EQ(settingRows().size(), 1); // already in the store
    EXPECT_EQ(tool()->getSetting(), setting);
}

TEST_F(Settings, DuplicateRowsAreMergedIntoTheFirstBeforeTheExtrasGo)
{
    store::Record *older = mainContext()->insertNewObject(QStringLiteral("Setting"));
    older->setValueForKey(QStringLiteral("uistatus"),
                          QVariantMap{{"delbooks", QVariantList{"old"}}, {"keep", 1}});
    older->setValueForKey(QStringLiteral("lastsyncusn"), 5);
    // An empty archive says nothing, so the other row's value is taken.
    older->setValueForKey(QStringLiteral("lastlinksyninfo"), QByteArray(""));
    ASSERT_TRUE(mainContext()->save().ok());
    store::Record *newer = mainContext()->insertNewObject(QStringLiteral("Setting"));
    newer->setValueForKey(QStringLiteral("uistatus"), QVariantMap{{"delbooks", QVariantList{"new"}},
                                                                  {"deltags", QVariantList{"t"}}});
    newer->setValueForKey(QStringLiteral("lastsyncusn"), 9);
    newer->setValueForKey(QStringLiteral("lastbookmd5"), QStringLiteral("doc"));
    newer->setValueForKey(QStringLiteral("lastlinksyninfo"), QVariantMap{{"usn", 3}});
    ASSERT_TRUE(mainContext()->save().ok());

    store::Record *kept = tool()->getSetting();
    // The first row survives as the same object, although the newer row's values win where both
    // have one.
    EXPECT_EQ(kept, older);
    ASSERT_TRUE(mainContext()->save().ok());
    ASSERT_EQ(settingRows().size(), 1);
    const QVariantMap status = kept->valueForKey(QStringLiteral("uistatus")).toMap();
    // The status maps merge key by key, one level deep: delbooks is in both, so the newer list
    // replaces the older one and the two are not joined; deltags is added, and keep stays.
    EXPECT_EQ(status.value("delbooks").toList(), QVariantList{"new"});
    EXPECT_EQ(status.value("deltags").toList(), QVariantList{"t"});
    EXPECT_EQ(status.value("keep").toInt(), 1);
    EXPECT_EQ(kept->valueForKey(QStringLiteral("lastsyncusn")).toLongLong(), 9);
    EXPECT_EQ(kept->valueForKey(QStringLiteral("lastbookmd5")).toString(), QStringLiteral("doc"));
    EXPECT_EQ(kept->valueForKey(QStringLiteral("lastlinksyninfo")).toMap(), QVariantMap({{"usn", 3}}));
}

// Both workers look before either saves; each must still find the same single row.
TEST_F(Settings, TwoWorkersOnAnEmptyStoreMakeOneRow)
{
    // Two managers let the blocks overlap. On one that runs its blocks in turn, the first would
    // wait at go and the second would never reach looked.
    AsyncTaskManager first;
    AsyncTaskManager second;
    std::shared_ptr<QlModelTool> dbTool = tool();
    QSemaphore looked;
    QSemaphore go;
    std::atomic<int> finished{0};
    // The locals are captured by reference, so both blocks have to end before the test leaves. The
    // copied dbTool keeps the tool alive for them.
    auto block = [&, dbTool] {
        store::Record *setting = dbTool->getSetting();
        if (setting)
            setting->setValueForKey(QStringLiteral("bookopening"), QStringLiteral("x"));
        // Released even when no setting came back; otherwise a failed lookup would leave the main
        // thread waiting for good.
        looked.release();
        go.acquire();
        dbTool->savedb();
        ++finished;
    };
    first.performBlock(block);
    second.performBlock(block);
    // Waits for both lookups before either save may start. It blocks the main thread without
    // running its event loop, so getSetting() on a worker must not depend on the main thread.
    looked.acquire(2);
    go.release(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load() == 2; }));
    EXPECT_EQ(settingRows().size(), 1);
}
