// SPDX-License-Identifier: AGPL-3.0-or-later
// The library scan over 2,000 small PDFs in nested folders: the first scan beside computing
// the identities alone, and an unchanged rescan beside a walk that reads every sidecar. Both
// baselines do the file work any scan must do; the ratios are what keeping the records costs.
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
#include <benchmark/benchmark.h>

#include <memory>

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
        for (const QString &path : pdfs(l.documents))
            benchmark::DoNotOptimize(QlDocIdentity::BookMd5FromPath(path));
    }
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
BENCHMARK(Rescan_unchanged)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Rescan_raw)->Unit(benchmark::kMillisecond)->Iterations(5);
