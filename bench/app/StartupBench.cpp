// SPDX-License-Identifier: AGPL-3.0-or-later
// Cold start to the first window shown (offscreen): the application with an empty database and
// with one of 100,000 notes, each against a bare QApplication with an empty QMainWindow started
// the same way in the same run, which opens the same store file first (ColdStart_* and
// ColdStartNotes100k_*). Each iteration is a new process with private XDG folders and no
// session bus. A program says "shown" on its output once its window is on screen; the time runs
// from starting the process to that line (ColdStart_*), and to the process's end (*_toExit).
// ColdStartRatio starts both sides in turns over both stores and prints their ratios.
#include <db/QlModelTool.h>
#include <model/QlDataModel.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <BenchTurns.h>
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

struct Run
{
    bool ok = false;
    double shown = 0; // seconds from the start to the "shown" line
    double ended = 0; // seconds from the start to the end of the process
};

Run runOnce(const QString &program, const QString &home)
{
    Run run;
    QProcess process;
    process.setProcessEnvironment(environmentFor(home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    QByteArray said;
    while (!said.contains("shown\n") && process.waitForReadyRead(60000))
        said += process.readAllStandardOutput();
    run.shown = clock.nsecsElapsed() / 1e9;
    const bool ended = process.waitForFinished(60000);
    run.ended = clock.nsecsElapsed() / 1e9;
    said += process.readAllStandardOutput();
    run.ok = ended && said.contains("shown\n") && process.exitStatus() == QProcess::NormalExit &&
             process.exitCode() == 0;
    return run;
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

// Timed by hand: to the window shown, or to the process's end.
void coldStart(benchmark::State &state, const QString &program, QTemporaryDir &home)
{
    const bool toExit = state.range(0) != 0;
    if (!runOnce(program, home.path()).ok) { // checked once outside the timed loop
        state.SkipWithError("the program did not start, show its window and end cleanly");
        return;
    }
    for (auto _ : state) {
        const Run run = runOnce(program, home.path());
        state.SetIterationTime(toExit ? run.ended : run.shown);
    }
    state.SetLabel(toExit ? "to the end of the process" : "to the window shown");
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

// The store of 100,000 notes both sides of the pair open; none when it could not be built.
QTemporaryDir *notes100kHome()
{
    static QTemporaryDir home;
    static const QString folder = storeWithNotes(home, 100000);
    return folder.isEmpty() ? nullptr : &home;
}

void ColdStartNotes100k_raw(benchmark::State &state)
{
    if (QTemporaryDir *home = notes100kHome())
        coldStart(state, QStringLiteral(CORVANELLE_MINIMAL_WINDOW), *home);
    else
        state.SkipWithError("could not build the store");
}

void ColdStartNotes100k_app(benchmark::State &state)
{
    if (QTemporaryDir *home = notes100kHome())
        coldStart(state, QStringLiteral(CORVANELLE_APP), *home);
    else
        state.SkipWithError("could not build the store");
}

// The application and its bare window started in turns, once each a turn, to the window shown:
// a burst of load on the shared machine falls on both sides alike. Prints each store's medians
// and their ratio (goal: at most 3).
void ColdStartRatio(benchmark::State &state)
{
    QTemporaryDir empty;
    QTemporaryDir *large = notes100kHome();
    if (!large) {
        state.SkipWithError("could not build the store");
        return;
    }
    struct Pair
    {
        const char *what;
        QTemporaryDir *home;
        benchtime::Turns turns;
    } pairs[] = {{"empty store", &empty, {}}, {"100,000 notes", large, {}}};
    for (Pair &pair : pairs) {
        if (!runOnce(QStringLiteral(CORVANELLE_APP), pair.home->path()).ok ||
            !runOnce(QStringLiteral(CORVANELLE_MINIMAL_WINDOW), pair.home->path()).ok) {
            state.SkipWithError("a program did not start, show its window and end cleanly");
            return;
        }
    }
    for (auto _ : state) {
        for (int turn = 0; turn < 7; ++turn) {
            for (Pair &pair : pairs) {
                const Run raw = runOnce(QStringLiteral(CORVANELLE_MINIMAL_WINDOW), pair.home->path());
                const Run app = runOnce(QStringLiteral(CORVANELLE_APP), pair.home->path());
                pair.turns.add(app.shown * 1e3, raw.shown * 1e3);
            }
        }
    }
    for (Pair &pair : pairs) {
        const double app = pair.turns.operationMedian(), raw = pair.turns.rawMedian();
        std::printf("cold start to the window, %s, in turns: application %.1f ms, bare window %.1f ms, "
                    "application/bare %.2f (goal <= 3; pairs %.2f-%.2f over %zu turns)\n",
                    pair.what, app, raw, raw > 0 ? app / raw : 0.0, pair.turns.lowPair(),
                    pair.turns.highPair(), pair.turns.turns());
        state.counters[pair.home == large ? "notes100k_ratio" : "empty_ratio"] = raw > 0 ? app / raw : 0.0;
    }
}

} // namespace

// Argument 0: to the window shown; 1: to the end of the process.
BENCHMARK(ColdStart_raw)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdStart_emptyStore)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdStartNotes100k_raw)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdStartNotes100k_app)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdStartRatio)->Unit(benchmark::kMillisecond)->Iterations(1);
// Goal: the application at most 3 times its bare window to the window shown, with an empty
// store and with the large one. Before main() runs the loader maps and relocates the shared
// libraries the executable pulls in (the web engine and its dependencies among them; the bare
// window needs far fewer), which a profile of the start shows as most of the time before the
// window. The media codecs load with the first clip, not here.
