// SPDX-License-Identifier: AGPL-3.0-or-later
// Sync that recovers by itself: two devices on the real server behind the fault proxy, each
// engine scheduling its own uploads and fetches. Work that fails while the server does not
// answer (gone from its port, cutting connections, holding them) starts again with growing
// pauses, says that it waits and why, and completes once the server answers again: the
// notebook then has as many notes on both devices as on the server, none twice.
#include "CloudDevices.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace cloudsync;
using synctest::FaultProxy;
using synctest::waitFor;

namespace {

class RecoveryTest : public clouddevices::CloudDevicesTest
{
protected:
    static void tune(iCloudSyncManager::Environment &env)
    {
        env.timings.syncDelayMs = 300;
        // A held request fails in a few seconds, as a slow one fails at the usual 30.
        env.requestTimeoutMs = 3000;
    }
    // What the program wires: a change the watcher sees runs the fetch chain.
    static void fetchOnChange(clouddevices::Device &d)
    {
        iCloudSyncManager *engine = d.engine.get();
        QObject::connect(engine, &iCloudSyncManager::remoteChange, engine, [engine](const QString &) {
            engine->fetchRecordChangesWithCompletionHandler([](int) {});
        });
    }
    // The notes of a notebook on the server, by id (a duplicate would show as a second id).
    int serverNotes(const QString &topicId)
    {
        QByteArray body;
        const QByteArray selector = QJsonDocument(QJsonObject{
            {QStringLiteral("selector"), QJsonObject{{QStringLiteral("recordType"), QStringLiteral("BookNote")},
                                                     {QStringLiteral("fields.topicid"), topicId}}},
            {QStringLiteral("limit"), 1000}}).toJson(QJsonDocument::Compact);
        if (server->admin("POST", db + QStringLiteral("/_find"), selector, &body) != 200)
            return -1;
        return int(QJsonDocument::fromJson(body).object().value(QLatin1String("docs")).toArray().size());
    }
    int localNotes(clouddevices::Device &d, const QString &topicId) { return int(contents(d, topicId).size()); }
    int localRows(clouddevices::Device &d, const QString &topicId)
    {
        d.main->reset();
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("topicid = %@"), {topicId});
        auto rows = d.main->fetch(request);
        return rows ? int(rows.value().size()) : -1;
    }
};

TEST_F(RecoveryTest, FailedWorkHealsWithinThirtySecondsOfTheServersReturn)
{
    if (!server)
        return;
    start(a, tune);
    start(b, tune);
    fetchOnChange(a);
    fetchOnChange(b);
    struct Case
    {
        const char *name;
        std::function<void()> fault;
    };
    const Case cases[] = {
        {"the server gone from its port", [this] { proxy->goAway(); }},
        {"every connection cut", [this] { proxy->setFault(FaultProxy::Fault::Drop); }},
        {"every connection held without an answer", [this] { proxy->setFault(FaultProxy::Fault::Silent); }},
    };
    constexpr int kNotes = 12;
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("R%1").arg(++round);
        c.fault();
        topic(a, id, QStringLiteral("Saved while the server is away %1").arg(round));
        for (int i = 0; i < kNotes; ++i)
            note(a, id, QStringLiteral("%1-n%2").arg(id).arg(i), QStringLiteral("marker-%1-%2").arg(id).arg(i));
        ASSERT_TRUE(a.main->save());
        a.engine->topicSetDirty(id);
        a.engine->saveNotify();

        // The upload fails: the engine says it waits for the server, and why.
        ASSERT_TRUE(waitFor([&] { return a.engine->recoveryDelayMs() > 0; }, 20000));
        EXPECT_TRUE(a.engine->syncStatus().contains(QStringLiteral("sync server"))) << a.engine->syncStatus().toStdString();
        waitFor([] { return false; }, 4000); // the fault lasts; the engine keeps trying
        EXPECT_EQ(serverNotes(id), 0);

        // The server answers again: nobody presses anything.
        proxy->clearFault();
        ASSERT_TRUE(proxy->comeBack());
        QElapsedTimer back;
        back.start();
        const bool healed = waitFor([&] {
            return serverNotes(id) == kNotes && localNotes(b, id) == kNotes;
        }, 30000);
        EXPECT_TRUE(healed) << "server " << serverNotes(id) << ", B " << localNotes(b, id) << " after "
                            << back.elapsed() << " ms";
        EXPECT_EQ(localRows(a, id), kNotes);
        EXPECT_EQ(localRows(b, id), kNotes);
        EXPECT_EQ(contents(a, id), contents(b, id));
        EXPECT_TRUE(waitFor([&] { return a.engine->recoveryDelayMs() == 0; }, 10000));
        EXPECT_FALSE(a.engine->syncStatus().contains(QStringLiteral("sync server")));
        if (!healed)
            break;
    }
}

} // namespace
