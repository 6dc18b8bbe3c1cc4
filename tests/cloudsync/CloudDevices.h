// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The cloud tests' devices: each a store, user defaults and an engine with the real upload and
// fetch, signed into one account of the test server through the fault proxy.
#include "SyncTestServer.h"

#include <app/AppPrompts.h>
#include <cloudsync/CloudCache.h>
#include <cloudsync/CloudOperations.h>
#include <cloudsync/CloudRecords.h>
#include <cloudsync/RecordMerge.h>
#include <cloudsync/SyncBuffer.h>
#include <cloudsync/iCloudSyncManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/cloud/CloudKeyValueStore.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QMap>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace clouddevices {

using namespace cloudsync;
using synctest::FaultProxy;
using synctest::SyncTestServer;
using synctest::waitFor;

// Carries one result from the sync thread to the test thread. The test polls has() through waitFor
// and then takes the value with get(). The helpers hold it by shared pointer, so a callback that
// arrives after a timeout still has somewhere to write.
template <typename T>
struct Answer
{
    void set(const T &v)
    {
        QMutexLocker lock(&mutex);
        // A second answer replaces the first.
        value = v;
    }
    bool has()
    {
        QMutexLocker lock(&mutex);
        return value.has_value();
    }
    // Call it only once has() is true; an empty optional must not be dereferenced.
    T get()
    {
        QMutexLocker lock(&mutex);
        return *value;
    }
    QMutex mutex;
    std::optional<T> value;
};

// Members are destroyed from the last to the first, so the engine goes before the key values,
// operations, contexts and defaults it was given, and the folder goes last. The alerts and answers
// come after the engine, though, which is why the fixture's TearDown resets the engine itself.
struct Device
{
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<store::Store> notebooks;
    // The test's own view of the store. The engine writes through a context of its own, so this
    // one is reset before its changes are read.
    std::unique_ptr<store::Context> main;
    std::shared_ptr<CloudOperations> ops;
    // The device's synchronised keys (made by a test that wants them); outlives the engine.
    std::unique_ptr<cloud::CloudKeyValueStore> keyValues;
    std::unique_ptr<iCloudSyncManager> engine;
    // Alerts the engine showed, and the buttons the user presses (0 once they run out).
    QList<AlertRequest> alerts;
    QList<int> answers;
    // The account this device signs in with; empty: the fixture's.
    QString account;

    QString folder() const { return dir.path(); }
};

class CloudDevicesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!synctest::setUpAccount(QStringLiteral("pair"), password, server, user, db, proxy))
            return;
        QlModelTool::registerWithModel();
    }
    void TearDown() override
    {
        // The alert hook refers to the device's alerts and answers, so both engines have to stop
        // while those, and the proxy they talk to, still exist.
        a.engine.reset();
        b.engine.reset();
    }

    // Where the devices find the server: the fault proxy.
    virtual QUrl serverAddress() const { return proxy->url(); }

    // `tune` adjusts the engine's environment before it starts (timings, hooks).
    void start(Device &d, const std::function<void(iCloudSyncManager::Environment &)> &tune = {})
    {
        // A device can be started again: the store and its context are kept, while defaults,
        // operations and engine are made anew. Reset the old engine before that, as it was given a
        // plain pointer to the defaults replaced here.
        d.defaults = std::make_unique<UserDefaults>(d.dir.filePath(QStringLiteral("defaults.plist")));
        d.defaults->setBoolForKey(true, SyncKeys::UseCloudSync);
        d.defaults->setStringForKey(serverAddress().toString(), SyncKeys::ServerAddress);
        d.defaults->setStringForKey(d.account.isEmpty() ? user : d.account, SyncKeys::AccountName);
        if (!d.notebooks) {
            auto opened = store::Store::open(d.dir.filePath(QStringLiteral("Corvanelles.sqlite")),
                                             QlDataModel::managedObjectModel());
            // A failed ASSERT leaves only start(); the device then has no context and no engine.
            ASSERT_TRUE(opened);
            d.notebooks = opened.value();
            auto context = store::Context::create(d.notebooks);
            ASSERT_TRUE(context);
            d.main = std::move(context.value());
        }
        // The folder has to exist before the engine starts, since its cache is opened there.
        QDir().mkpath(d.dir.filePath(QStringLiteral("Private Documents")));
        d.ops = std::make_shared<CloudOperations>(d.folder());
        iCloudSyncManager::Environment env;
        env.defaults = d.defaults.get();
        env.notebookStore = d.notebooks;
        env.cacheFolder = d.dir.filePath(QStringLiteral("Private Documents"));
        // The same password is given for any account name, so a test that sets `account` needs
        // that account to share it.
        env.password = [this](const QString &) { return std::optional<QString>(password); };
        env.reachable = [] { return true; };
        env.operations = d.ops;
        env.alert = [&d](const AlertRequest &r) {
            d.alerts << r;
            // Button 0 is pressed once the planned answers are used up.
            return d.answers.isEmpty() ? 0 : d.answers.takeFirst();
        };
        // Null unless the test made the key values before calling start().
        env.keyValues = d.keyValues.get();
        // 3600000 ms is one hour, far beyond the waits in these helpers, so a delayed sync does
        // not cut in between a test's steps.
        env.timings.syncDelayMs = 3600000;
        env.requestTimeoutMs = 10000;
        // Runs last, so a test can override anything set above; after the move below, changes to
        // `env` would no longer reach the engine.
        if (tune)
            tune(env);
        d.engine = std::make_unique<iCloudSyncManager>(std::move(env));
        // Settled: set up, the launch fetch done, the start-up uploads over. The resume at the
        // end of the launch fetch starts the first pass in the same step of the sync thread, so
        // that step is waited for before the engine counts as idle.
        auto settled = [&d] {
            return !d.engine->needsFetchRecordChangesAfterAppLaunch() && d.engine->suspendCount() == 0
                && !d.engine->inFlight();
        };
        ASSERT_TRUE(waitFor([&] {
            if (!settled())
                return false;
            // The empty block returns only after the sync thread has finished the step it was in.
            // The second check then catches a pass which that step began.
            d.engine->performBlockAndWait([] {});
            return settled();
        }, 30000));
    }

    // Uploads one notebook and waits for the outcome, with code 99 standing for no answer within a
    // minute. Save the main context first: it is reset here, and the upload reads the store
    // through the engine's own context.
    cloud::CloudError upload(Device &d, const QString &topic, bool force = false)
    {
        auto answer = std::make_shared<Answer<cloud::CloudError>>();
        d.main->reset();
        d.engine->performBlock([&d, topic, force, answer] {
            // Done on the sync thread, so that the upload reads what the test has just saved and
            // not rows loaded earlier.
            d.engine->syncContext()->reset();
            d.ops->syncNotebook(*d.engine, topic, false, force, [answer](const cloud::CloudError &e) { answer->set(e); });
        });
        EXPECT_TRUE(waitFor([&] { return answer->has(); }, 60000));
        return answer->has() ? answer->get() : cloud::CloudError::make(99, "timeout", "timeout");
    }
    // Waits like upload() and gives the fetch result, or -1 on a timeout. The main context is
    // reset afterwards so that the test reads what the fetch wrote; look records up again instead
    // of using pointers from before the call.
    int fetch(Device &d)
    {
        auto answer = std::make_shared<Answer<int>>();
        d.engine->performBlock([&d, answer] {
            d.ops->fetchPrivateChanges(*d.engine, FetchNoData, [answer](int r) { answer->set(r); });
        });
        EXPECT_TRUE(waitFor([&] { return answer->has(); }, 60000));
        d.main->reset();
        return answer->has() ? answer->get() : -1;
    }

    // Only inserts the record; the caller saves the context. The same goes for note().
    store::Record *topic(Device &d, const QString &id, const QString &title)
    {
        store::Record *t = d.main->insertNewObject(QStringLiteral("Topic"));
        t->setValueForKey(QStringLiteral("topicid"), id);
        t->setValueForKey(QStringLiteral("title"), title);
        t->setValueForKey(QStringLiteral("syncmode"), 0);
        t->setValueForKey(QStringLiteral("date"), QDateTime::currentDateTimeUtc());
        t->setValueForKey(QStringLiteral("localbookmd5"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        return t;
    }
    // The default date is worked out afresh at each call, so two notes made in a row can differ.
    // Pass a date when the test depends on which edit is newer.
    store::Record *note(Device &d, const QString &topicId, const QString &id, const QString &text,
                        const QDateTime &date = QDateTime::currentDateTimeUtc())
    {
        store::Record *n = d.main->insertNewObject(QStringLiteral("BookNote"));
        n->setValueForKey(QStringLiteral("noteid"), id);
        n->setValueForKey(QStringLiteral("topicid"), topicId);
        n->setValueForKey(QStringLiteral("highlight_text"), text);
        n->setValueForKey(QStringLiteral("note_date"), date);
        return n;
    }
    store::Record *find(Device &d, const QString &entity, const QString &key, const QString &value)
    {
        store::FetchRequest request(entity);
        // The key becomes part of the predicate text, while the value is bound to the marker and
        // needs no quoting.
        request.setPredicateFormat(key + QStringLiteral(" = %@"), {value});
        auto rows = d.main->fetch(request);
        // Null stands for both a failed fetch and no match; with several matches the first is
        // taken.
        return rows && !rows.value().isEmpty() ? rows.value().first() : nullptr;
    }
    QString noteText(Device &d, const QString &id)
    {
        store::Record *n = find(d, QStringLiteral("BookNote"), QStringLiteral("noteid"), id);
        return n ? n->valueForKey(QStringLiteral("highlight_text")).toString() : QStringLiteral("<none>");
    }
    // Note ids and content hashes of a notebook: what two devices in step agree on.
    QMap<QString, QString> contents(Device &d, const QString &topicId)
    {
        // The reset makes the rows come from the store, so edits the test has not saved are not
        // counted.
        d.main->reset();
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("topicid = %@"), {topicId});
        QMap<QString, QString> out;
        // A failed fetch leaves the map empty, just like a notebook without notes, so two equal
        // maps prove agreement only if they hold something. The cast below is unchecked and relies
        // on BookNote rows being QlBookNote objects.
        if (auto rows = d.main->fetch(request))
            for (store::Record *r : rows.value())
                out.insert(r->valueForKey(QStringLiteral("noteid")).toString(),
                           static_cast<QlBookNote *>(r)->hashOfDataCRC());
        return out;
    }
    // Counts lines, not occurrences, over all the proxy has listed so far. To count the requests
    // of one step, compare the numbers before and after it.
    int requests(const QByteArray &what)
    {
        int n = 0;
        for (const QByteArray &line : std::as_const(proxy->seen))
            n += line.contains(what) ? 1 : 0;
        return n;
    }

    SyncTestServer *server = nullptr;
    // Declared before the devices, so it is destroyed after them.
    std::unique_ptr<FaultProxy> proxy;
    QString user;
    QString db;
    const QString password = QStringLiteral("pa1r-Secret");
    Device a;
    Device b;
};

// A device of a user who set up no sync server: the engine starts without an account. The
// start's own notice counts as seen; the alerts shown after it are kept in order.
struct DeviceWithoutAccount
{
    // Returns early if the store or its context cannot be made, which leaves `engine` null.
    explicit DeviceWithoutAccount(bool cloudSyncOn)
    {
        QlModelTool::registerWithModel();
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        defaults->setBoolForKey(cloudSyncOn, SyncKeys::UseCloudSync);
        defaults->setBoolForKey(true, SyncKeys::AccountWarned);
        auto opened = store::Store::open(dir.filePath(QStringLiteral("Corvanelles.sqlite")),
                                         QlDataModel::managedObjectModel());
        if (!opened)
            return;
        notebooks = opened.value();
        auto context = store::Context::create(notebooks);
        if (!context)
            return;
        main = std::move(context.value());
        QDir().mkpath(dir.filePath(QStringLiteral("Private Documents")));
        // No password, server address or operations are set, so the engine has nothing to sign in
        // with, whether sync is switched on or off.
        iCloudSyncManager::Environment env;
        env.defaults = defaults.get();
        env.notebookStore = notebooks;
        env.cacheFolder = dir.filePath(QStringLiteral("Private Documents"));
        env.reachable = [] { return true; };
        // Notes each alert and presses button 0; unlike Device, there is no list of planned
        // answers.
        env.alert = [this](const AlertRequest &r) {
            alerts << r;
            return 0;
        };
        engine = std::make_unique<iCloudSyncManager>(std::move(env));
    }
    ~DeviceWithoutAccount() { engine.reset(); }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<store::Store> notebooks;
    std::unique_ptr<store::Context> main;
    QList<AlertRequest> alerts;
    // Declared last, after `alerts`, so the list its alert hook writes to is still there while the
    // engine shuts down.
    std::unique_ptr<iCloudSyncManager> engine;
};

} // namespace clouddevices
