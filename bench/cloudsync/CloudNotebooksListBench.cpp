// SPDX-License-Identifier: AGPL-3.0-or-later
// The cloud notebooks list with 1,000 notebooks of one kind (and 300 of another) on the test
// server: from a refresh to its first screen painted, beside plain `_find` pages of the same
// selector and fields in the same run. Target: at most 1.5x. Median of five runs each.
#include "SyncTestServer.h"

#include "BenchApplication.h"

#include <cloudsync/CloudNotebooksList.h>
#include <cloudsync/CloudOperations.h>
#include <cloudsync/CloudQueries.h>
#include <cloudsync/iCloudSyncManager.h>
#include <db/QlModelTool.h>
#include <model/QlDataModel.h>
#include <platform/cloud/CouchClient.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace cloudsync;

namespace {

// Seeds a new account's database with notebook documents, starts a sync engine on that account and
// lets it go idle, then times two ways of reading the same notebooks. Each run builds a new list
// on the one shared engine, refreshes and paints it, and straight afterwards pages through the
// matching documents with a separate client. Seeding, engine start and login all come before the
// first clock starts. The medians go into the counters, and the row counts are printed beside them
// to show that both sides handled the same amount.
constexpr int kNotebooks = 1000;
constexpr int kOthers = 300;
const QString kBenchPassword = QStringLiteral("bench-Secret2");

// Takes a copy, so sorting leaves the caller's samples in run order. Five samples give index 2,
// the true middle; an even count gives the upper of the two middle values, and an empty vector
// gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void NotebooksListFirstScreen(benchmark::State &state)
{
    benchApplication("bench_cloudsync_notebookslist", false);
    QString why;
    synctest::SyncTestServer *server = synctest::SyncTestServer::shared(&why);
    if (!server) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    QlModelTool::registerWithModel();
    const QString user = synctest::SyncTestServer::uniqueName(QStringLiteral("listbench"));
    QString db;
    server->makeAccount(user, kBenchPassword, &db);
    QJsonArray docs;
    for (int i = 0; i < kNotebooks + kOthers; ++i) {
        // The number is padded to five digits, so 42 becomes T00042 and ids sort in numeric order.
        // Numbers 0 to 999 get flags 2 and match the selector below; 1000 to 1299 get flags 3 and
        // have to be filtered out.
        docs.append(QJsonObject{{QStringLiteral("_id"), QStringLiteral("T%1").arg(i, 5, 10, QLatin1Char('0'))},
                                {QStringLiteral("recordType"), QStringLiteral("Topic")},
                                {QStringLiteral("creator"), user},
                                {QStringLiteral("fields"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Notebook %1").arg(i)},
                                                                       {QStringLiteral("flags"), i < kNotebooks ? 2 : 3},
                                                                       {QStringLiteral("optionsJson"), QString(400, QLatin1Char('o'))}}}});
    }
    server->admin("POST", db + QStringLiteral("/_bulk_docs"),
                  QJsonDocument(QJsonObject{{QStringLiteral("docs"), docs}}).toJson(QJsonDocument::Compact));

    // Declared before the defaults, the store and the engine, so it is destroyed after them and
    // their files outlive their use.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.plist")));
    defaults.setBoolForKey(true, SyncKeys::UseCloudSync);
    defaults.setStringForKey(server->url().toString(), SyncKeys::ServerAddress);
    defaults.setStringForKey(user, SyncKeys::AccountName);
    auto notebooks = store::Store::open(dir.filePath(QStringLiteral("Corvanelles.sqlite")), QlDataModel::managedObjectModel()).value();
    auto main = std::move(store::Context::create(notebooks).value());
    QDir().mkpath(dir.filePath(QStringLiteral("Private Documents")));
    iCloudSyncManager::Environment env;
    // A raw pointer: `defaults` has to outlive the engine, which the order of declaration ensures.
    env.defaults = &defaults;
    env.notebookStore = notebooks;
    env.cacheFolder = dir.filePath(QStringLiteral("Private Documents"));
    env.password = [](const QString &) { return std::optional<QString>(kBenchPassword); };
    env.reachable = [] { return true; };
    env.operations = std::make_shared<CloudOperations>(dir.path());
    // One hour, to keep a delayed sync from falling into the timed runs.
    env.timings.syncDelayMs = 3600000;
    env.requestTimeoutMs = 120000;
    iCloudSyncManager engine(std::move(env));
    // Launch work has to finish first, or its requests would compete with the timed ones for the
    // server.
    synctest::waitFor([&] { return !engine.needsFetchRecordChangesAfterAppLaunch() && engine.suspendCount() == 0 && !engine.inFlight(); },
                      600000);

    cloud::CouchClient plain;
    plain.configure({server->url(), user, kBenchPassword, 120000});
    bool loggedIn = false;
    plain.login([&](const cloud::CloudError &) { loggedIn = true; });
    synctest::waitFor([&] { return loggedIn; }, 60000);
    const QJsonObject selector{{QStringLiteral("recordType"), QStringLiteral("Topic")}, {QStringLiteral("fields.flags"), 2}};
    const QStringList fields{QStringLiteral("fields.title"), QStringLiteral("fields.flags")};

    for (auto _ : state) {
        std::vector<double> listMs, plainMs;
        int shown = 0, found = 0;
        for (int run = 0; run < 5; ++run) {
            auto tool = QlModelTool::sharedInstanceWith(main.get());
            CloudNotebooksList list(&engine);
            CloudNotebooksList::Hooks hooks;
            // Captures `tool` by reference, so `tool` is declared before `list` and outlives it.
            hooks.hasLocalTopic = [&tool](const QString &id) { return tool->hasTopic(id); };
            list.setHooks(hooks);
            list.resize(600, 570);
            list.setFlags(2);
            // Started after the list is built, sized and given its kind, so only refresh, answers
            // and painting count.
            QElapsedTimer clock;
            clock.start();
            list.refreshAllTopics();
            // The row count is checked as well as the query state, so an idle but still unfilled
            // list does not end the wait.
            synctest::waitFor([&] { return !list.querying() && list.view()->model()->rowCount() >= kNotebooks; }, 120000);
            // Renders the widget at once, within the measured time; without it only the arrival of
            // the data would be timed.
            list.grab();   // the first screen painted
            listMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            shown = list.view()->model()->rowCount();

            clock.restart();
            found = 0;
            QString bookmark;
            bool more = true;
            while (more) {
                bool answered = false;
                // The callback writes to locals by reference, so the wait below must see the
                // answer before they go out of scope. Pages cannot overlap either, as each request
                // needs the previous page's bookmark.
                plain.find(db, selector, fields, CloudQueries::kFindPage, bookmark,
                           [&](const cloud::FindPage &page, const cloud::CloudError &) {
                    found += int(page.docs.size());
                    // A short page is the last one. If the total is an exact multiple of the page
                    // size, one further request, which finds nothing, ends the loop.
                    more = page.docs.size() >= CloudQueries::kFindPage && !page.bookmark.isEmpty();
                    bookmark = page.bookmark;
                    answered = true;
                });
                synctest::waitFor([&] { return answered; }, 120000);
            }
            plainMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        const double l = median(listMs), p = median(plainMs);
        state.counters["list_ms"] = l;
        state.counters["plain_find_ms"] = p;
        // The lower bound keeps a zero median from causing a division by zero.
        state.counters["ratio"] = l / std::max(0.001, p);
        std::printf("cloud notebooks list, %d notebooks of one kind: first screen %.1f ms beside plain _find %.1f ms "
                    "(%.2fx, target 1.5x); %d rows shown, %d found by the baseline\n",
                    kNotebooks, l, p, l / std::max(0.001, p), shown, found);
    }
}

} // namespace

// The single iteration contains all five runs of both sides, so the library's own time covers them
// together; the counters hold the separate figures.
BENCHMARK(NotebooksListFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(1);
