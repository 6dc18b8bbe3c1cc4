// SPDX-License-Identifier: AGPL-3.0-or-later
// Cold start to the first window shown (offscreen): the application with an empty database and
// with one of 100,000 notes, against a bare QApplication with an empty QMainWindow started the
// same way in the same run. Each iteration is a new process with private XDG folders and no
// session bus, ended by the application itself once its first window is shown.
#include <db/QlModelTool.h>
#include <model/QlDataModel.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QProcessEnvironment environmentFor(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("CORVANELLE_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

bool runOnce(const QString &program, const QString &home)
{
    QProcess process;
    process.setProcessEnvironment(environmentFor(home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A notebook database of `notes` notes in one notebook, written once per run.
QString storeWithNotes(QTemporaryDir &home, int notes)
{
    const QString folder = home.path() + QStringLiteral("/data/Ambrel.CorvanelleMac");
    QDir().mkpath(folder);
    QlModelTool::registerWithModel();
    auto store = store::Store::open(folder + QStringLiteral("/Corvanelles.sqlite"),
                                    QlDataModel::managedObjectModel());
    if (!store)
        return {};
    auto context = store::Context::create(*store);
    if (!context)
        return {};
    store::Record *topic = (*context)->insertNewObject(QStringLiteral("Topic"));
    topic->setValueForKey(QStringLiteral("topicid"), QStringLiteral("BENCH-TOPIC"));
    topic->setValueForKey(QStringLiteral("title"), QStringLiteral("Bench notebook"));
    for (int i = 0; i < notes; ++i) {
        store::Record *note = (*context)->insertNewObject(QStringLiteral("BookNote"));
        note->setValueForKey(QStringLiteral("noteid"),
                             QStringLiteral("NOTE-%1").arg(i, 8, 10, QLatin1Char('0')));
        note->setValueForKey(QStringLiteral("topicid"), QStringLiteral("BENCH-TOPIC"));
        note->setValueForKey(QStringLiteral("notetitle"), QStringLiteral("Note number %1").arg(i));
        note->setValueForKey(
            QStringLiteral("highlight_text"),
            QStringLiteral("An excerpt of moderate length taken from page %1.").arg(i % 400));
    }
    if (!(*context)->save())
        return {};
    return folder;
}

void coldStart(benchmark::State &state, const QString &program, QTemporaryDir &home)
{
    if (!runOnce(program, home.path())) { // checked once outside the timed loop
        state.SkipWithError("the program did not start and end cleanly");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(runOnce(program, home.path()));
}

void ColdStart_raw(benchmark::State &state)
{
    QTemporaryDir home;
    coldStart(state, QStringLiteral(CORVANELLE_MINIMAL_WINDOW), home);
}

void ColdStart_emptyStore(benchmark::State &state)
{
    QTemporaryDir home;
    coldStart(state, QStringLiteral(CORVANELLE_APP), home);
}

void ColdStart_notes100k(benchmark::State &state)
{
    static QTemporaryDir home;
    static const QString folder = storeWithNotes(home, 100000);
    if (folder.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    coldStart(state, QStringLiteral(CORVANELLE_APP), home);
}

} // namespace

BENCHMARK(ColdStart_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdStart_emptyStore)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdStart_notes100k)->Unit(benchmark::kMillisecond)->Iterations(5);
// The first window is built 0.1 s after launching by design, so the bare window is never
// reached. Goals: emptyStore/raw under 3.5, notes100k/raw under 5 (measured 2.8-3.7 and 3.5-6.9
// on a loaded 8-core machine; opening the large store checks the whole file).
