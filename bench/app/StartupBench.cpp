// SPDX-License-Identifier: AGPL-3.0-or-later
// Cold start to the first window shown (offscreen): the application with an empty database and
// with one of 100,000 notes, each against a bare QApplication with an empty QMainWindow started
// the same way in the same run, which opens the same store file first (ColdStart_* and
// ColdStartNotes100k_*). Each iteration is a new process with private XDG folders and no
// session bus. A program says "shown" on its output once its window is on screen; the time runs
// from starting the process to that line (ColdStart_*), and to the process's end (*_toExit).
// ColdStartRatio starts both sides in turns over both stores (61 turns after three that warm up,
// CORVANELLE_START_TURNS to change it) and prints their ratios.
// ColdStartLibraries starts, in turns, the bare window as it is, the bare window with every
// shared library the application names loaded before its main (LD_PRELOAD), the same without
// the web engine's, and the application: what the libraries alone cost a start.
#include <db/QlModelTool.h>
#include <model/QlDataModel.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <BenchTurns.h>
#include <benchmark/benchmark.h>

#include <elf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

Run runOnce(const QString &program, const QString &home, const QString &preload = {})
{
    Run run;
    QProcess process;
    QProcessEnvironment env = environmentFor(home);
    if (!preload.isEmpty())
        env.insert(QStringLiteral("LD_PRELOAD"), preload);
    process.setProcessEnvironment(env);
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

// The shared libraries an executable names (DT_NEEDED), in its order, read from its dynamic
// section; empty when the file is not a 64-bit ELF file of this machine.
QStringList neededLibraries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray elf = file.readAll();
    const auto in = [&](quint64 offset, quint64 size) { return offset <= quint64(elf.size()) && size <= quint64(elf.size()) - offset; };
    Elf64_Ehdr header;
    if (!in(0, sizeof header))
        return {};
    std::memcpy(&header, elf.constData(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || !in(header.e_phoff, quint64(header.e_phnum) * sizeof(Elf64_Phdr)))
        return {};
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    std::memcpy(segments.data(), elf.constData() + header.e_phoff, segments.size() * sizeof(Elf64_Phdr));
    // The dynamic section names its string table by address; the loaded segments map it to
    // the file.
    const auto fileOffset = [&](quint64 address) -> qint64 {
        for (const Elf64_Phdr &s : segments)
            if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz)
                return qint64(address - s.p_vaddr + s.p_offset);
        return -1;
    };
    for (const Elf64_Phdr &s : segments) {
        if (s.p_type != PT_DYNAMIC || !in(s.p_offset, s.p_filesz))
            continue;
        std::vector<Elf64_Dyn> entries(s.p_filesz / sizeof(Elf64_Dyn));
        std::memcpy(entries.data(), elf.constData() + s.p_offset, entries.size() * sizeof(Elf64_Dyn));
        qint64 strings = -1;
        for (const Elf64_Dyn &e : entries)
            if (e.d_tag == DT_STRTAB)
                strings = fileOffset(e.d_un.d_ptr);
        if (strings < 0)
            return {};
        QStringList names;
        for (const Elf64_Dyn &e : entries) {
            if (e.d_tag == DT_NULL)
                break;
            if (e.d_tag == DT_NEEDED && in(quint64(strings) + e.d_un.d_val, 1))
                names << QString::fromLatin1(elf.constData() + strings + e.d_un.d_val);
        }
        return names;
    }
    return {};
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

// Turns of ColdStartRatio: CORVANELLE_START_TURNS when set (at least 1), else 61. A start takes
// a few tens of milliseconds and the shared machine's load comes in bursts: seven turns left the
// ratio 0.3 apart between runs of the same two programs.
int startTurns()
{
    bool ok = false;
    const int turns = qEnvironmentVariableIntValue("CORVANELLE_START_TURNS", &ok);
    return ok && turns > 0 ? turns : 61;
}

// The load average now, for the printed line; -1 when the system does not tell.
double loadNow()
{
    double load[1];
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The application and its bare window started in turns, once each a turn, to the window shown:
// a burst of load on the shared machine falls on both sides alike. The side that starts first
// alternates from turn to turn, and three turns before the counted ones warm the disk cache and
// the loader's files for both. Prints each store's medians, their ratio and the median of the
// turns' own ratios (goal: at most 3).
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
    constexpr int kWarmUp = 3;
    const int turns = startTurns();
    const double loadBefore = loadNow();
    for (auto _ : state) {
        for (int turn = -kWarmUp; turn < turns; ++turn) {
            for (Pair &pair : pairs) {
                Run raw, app;
                if (turn % 2 == 0) {
                    raw = runOnce(QStringLiteral(CORVANELLE_MINIMAL_WINDOW), pair.home->path());
                    app = runOnce(QStringLiteral(CORVANELLE_APP), pair.home->path());
                } else {
                    app = runOnce(QStringLiteral(CORVANELLE_APP), pair.home->path());
                    raw = runOnce(QStringLiteral(CORVANELLE_MINIMAL_WINDOW), pair.home->path());
                }
                if (turn >= 0)
                    pair.turns.add(app.shown * 1e3, raw.shown * 1e3);
            }
        }
    }
    const double loadAfter = loadNow();
    for (Pair &pair : pairs) {
        const double app = pair.turns.operationMedian(), raw = pair.turns.rawMedian();
        const double ratio = raw > 0 ? app / raw : 0.0;
        std::printf("cold start to the window, %s, in turns: application %.1f ms, bare window %.1f ms, "
                    "application/bare %.2f, median of the turns' ratios %.2f (goal <= 3: %s; pairs "
                    "%.2f-%.2f over %zu turns, load %.1f-%.1f)\n",
                    pair.what, app, raw, ratio, pair.turns.pairMedian(),
                    ratio <= 3 && pair.turns.pairMedian() <= 3 ? "met" : "missed", pair.turns.lowPair(),
                    pair.turns.highPair(), pair.turns.turns(), loadBefore, loadAfter);
        const bool isLarge = pair.home == large;
        state.counters[isLarge ? "notes100k_ratio" : "empty_ratio"] = ratio;
        state.counters[isLarge ? "notes100k_turn_ratio" : "empty_turn_ratio"] = pair.turns.pairMedian();
    }
}

// What the application's shared libraries cost a start, in turns, over the empty store: the bare
// window, the bare window with every library the application names loaded before its main, the
// same without the web engine's (its libraries and Qt Quick, which only it needs here), and the
// application. The libraries of our own build (the engine's MuPDF) are left out: the loader finds
// them through the application's run path only.
void ColdStartLibraries(benchmark::State &state)
{
    const QStringList needed = neededLibraries(QStringLiteral(CORVANELLE_APP));
    QStringList all, withoutWeb;
    for (const QString &name : needed) {
        if (name.startsWith(QStringLiteral("libcorvanelle")))
            continue;
        all << name;
        if (!name.contains(QStringLiteral("WebEngine")) && !name.contains(QStringLiteral("WebChannel")) &&
            !name.contains(QStringLiteral("Quick")))
            withoutWeb << name;
    }
    if (all.isEmpty()) {
        state.SkipWithError("could not read the libraries the application names");
        return;
    }
    QTemporaryDir home;
    const QString bare = QStringLiteral(CORVANELLE_MINIMAL_WINDOW);
    const QString preloadAll = all.join(QLatin1Char(' ')), preloadWithoutWeb = withoutWeb.join(QLatin1Char(' '));
    if (!runOnce(QStringLiteral(CORVANELLE_APP), home.path()).ok || !runOnce(bare, home.path()).ok ||
        !runOnce(bare, home.path(), preloadAll).ok) {
        state.SkipWithError("a program did not start, show its window and end cleanly");
        return;
    }
    std::vector<double> raw, libraries, librariesWithoutWeb, app;
    for (auto _ : state) {
        for (int turn = 0; turn < 9; ++turn) {
            raw.push_back(runOnce(bare, home.path()).shown * 1e3);
            libraries.push_back(runOnce(bare, home.path(), preloadAll).shown * 1e3);
            librariesWithoutWeb.push_back(runOnce(bare, home.path(), preloadWithoutWeb).shown * 1e3);
            app.push_back(runOnce(QStringLiteral(CORVANELLE_APP), home.path()).shown * 1e3);
        }
    }
    const double r = benchtime::median(raw), l = benchtime::median(libraries),
                 w = benchtime::median(librariesWithoutWeb), a = benchtime::median(app);
    std::printf("cold start to the window, empty store, in turns (medians of %zu): bare window %.1f ms; "
                "with the application's %lld libraries loaded before main %.1f ms (+%.1f); without the "
                "web engine's %.1f ms (+%.1f); the application %.1f ms (%.2f of the bare window, %.2f "
                "without what its libraries add)\n",
                raw.size(), r, qlonglong(all.size()), l, l - r, w, w - r, a, r > 0 ? a / r : 0.0,
                r > 0 ? (a - (l - r)) / r : 0.0);
    state.counters["libraries_ms"] = l - r;
    state.counters["libraries_without_web_ms"] = w - r;
}

} // namespace

// Argument 0: to the window shown; 1: to the end of the process.
BENCHMARK(ColdStart_raw)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdStart_emptyStore)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdStartNotes100k_raw)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdStartNotes100k_app)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdStartRatio)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ColdStartLibraries)->Unit(benchmark::kMillisecond)->Iterations(1);
// Goal: the application at most 3 times its bare window to the window shown, with an empty
// store and with the large one. Before main() runs the loader maps and relocates the shared
// libraries the executable pulls in (the web engine and its dependencies among them; the bare
// window needs far fewer), which a profile of the start shows as most of the time before the
// window. The media codecs load with the first clip, not here.
