// SPDX-License-Identifier: AGPL-3.0-or-later
// The library scan over 2,000 small PDFs in nested folders: the first scan beside computing
// the identities alone, and an unchanged rescan beside a walk that reads every sidecar. Both
// baselines do the file work any scan must do; the ratios are what keeping the records costs.
//   Scan_first, Scan_raw  the first scan and the identities alone, each a series of three
//   ScanFirst_inTurns     the two in turns, one of each a round for 15 rounds, which goes
//                         first alternating, their medians compared (the figure judged): both
//                         are disk-bound, and one slow file-system moment in a series of three
//                         moved the series ratio by up to 0.5; the series figure is still
//                         printed among the ratios
#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlTopic.h>
#include <model/QlDocIdentity.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/foundation/UserDefaults.h>
#include <rootwindow/LibraryScan.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <BenchTiming.h>
#include <BenchTurns.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kDocuments = 2000;

QApplication &app()
{
    return benchApplication("bench_rootwindow", false);
}

struct Library
{
    Library()
    {
        app();
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/bench.defaults"));
        AppEnvironment env;
        env.defaults = defaults.get();
        env.dbFolder = dir.path() + QStringLiteral("/db");
        env.documentPath = dir.path() + QStringLiteral("/Documents");
        env.createFirstWindow = false;
        delegate = std::make_unique<AppDelegate>(env);
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        documents = env.documentPath;
    }
    void makeFiles()
    {
        QDir(documents).removeRecursively();
        for (int i = 0; i < kDocuments; ++i) {
            const QString folder = documents + QStringLiteral("/Shelf%1/Box%2").arg(i % 10).arg(i % 7);
            QDir().mkpath(folder);
            QFile f(folder + QStringLiteral("/doc%1.pdf").arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray("%PDF-1.4\n") + QByteArray(4000, char('a' + i % 26))
                    + QByteArray::number(i));
        }
    }
    // Everything a scan makes for a new document: its record, reading state and own notebook.
    // With the reading states and notebooks left, a later scan only takes them over and is no
    // first scan.
    void clearRecords()
    {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        store::Context *context = tool->managedObjectContext();
        for (const QString &entity :
             {QlBook::entityName(), QlBookConfig::entityName(), QlTopic::entityName()}) {
            for (store::Record *record : tool->fetchRecords(store::FetchRequest(entity)))
                context->deleteObject(record);
        }
        tool->savedb();
    }
    LibraryScanResult scan()
    {
        LibraryScanInput input;
        input.studyPath = documents;
        input.tempPath = delegate->tempPath();
        input.now = delegate->now();
        return LibraryScan::run(*QlModelTool::globalInstance(), input);
    }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
    QString documents;
};

Library &library()
{
    static Library l;
    return l;
}

QStringList pdfs(const QString &root)
{
    QStringList out;
    QDirIterator it(root, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

void identitiesAlone(const Library &l)
{
    for (const QString &path : pdfs(l.documents))
        benchmark::DoNotOptimize(QlDocIdentity::BookMd5FromPath(path));
}

void Scan_first(benchmark::State &state)
{
    Library &l = library();
    for (auto _ : state) {
        state.PauseTiming();
        l.makeFiles();
        l.clearRecords();
        state.ResumeTiming();
        benchmark::DoNotOptimize(l.scan().recordsCreated);
    }
}

void Scan_raw(benchmark::State &state)
{
    Library &l = library();
    for (auto _ : state) {
        state.PauseTiming();
        l.makeFiles();
        state.ResumeTiming();
        identitiesAlone(l);
    }
}

// Each side gets fresh files (and the scan no records) before it, outside the timed part, as
// in its series.
void ScanFirst_inTurns(benchmark::State &state)
{
    Library &l = library();
    benchtime::Turns turns;
    int round = 0;
    for (auto _ : state) {
        double scanMs = 0, rawMs = 0;
        for (int side = 0; side < 2; ++side) {
            l.makeFiles();
            QElapsedTimer t;
            if ((side + round) % 2 == 0) {
                l.clearRecords();
                t.start();
                benchmark::DoNotOptimize(l.scan().recordsCreated);
                scanMs = benchtime::ms(t);
            } else {
                t.start();
                identitiesAlone(l);
                rawMs = benchtime::ms(t);
            }
        }
        turns.add(scanMs, rawMs);
        state.SetIterationTime((scanMs + rawMs) / 1000);
        ++round;
    }
    const double s = turns.operationMedian(), r = turns.rawMedian();
    state.counters["first_ms"] = s;
    state.counters["raw_ms"] = r;
    std::printf("first scan/identities in turns %.2f (%.1f ms against %.1f ms; goal <= 1.3; pairs "
                "%.2f-%.2f over %zu turns; the series figure is Scan first/raw)\n",
                s / r, s, r, turns.lowPair(), turns.highPair(), turns.turns());
}

void Rescan_unchanged(benchmark::State &state)
{
    Library &l = library();
    l.makeFiles();
    l.clearRecords();
    l.scan();
    for (auto _ : state)
        benchmark::DoNotOptimize(l.scan().identitiesComputed);
}

void Rescan_raw(benchmark::State &state)
{
    Library &l = library();
    l.makeFiles();
    l.scan();
    for (auto _ : state) {
        for (const QString &path : pdfs(l.documents)) {
            QFile f(LibraryScan::sidecarPath(path));
            f.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(f.readAll());
        }
    }
}

} // namespace

BENCHMARK(Scan_first)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Scan_raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ScanFirst_inTurns)->Unit(benchmark::kMillisecond)->Iterations(15)->UseManualTime();
BENCHMARK(Rescan_unchanged)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Rescan_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
