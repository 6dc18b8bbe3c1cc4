// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening a project package of 5,000 notes for a window (BENCH_LIBRARY_SCALE=0.01 for a Debug
// check), offscreen:
//   Package_open   the window's tool over the package: the media folder, the compaction check,
//                  the store opened and its first notebooks read
//   Package_raw    the same store opened with the store layer alone and the same notebooks
//                  read, goal: open <= 1.5x raw
#include "LibraryFixture.h"
#include <BenchFolders.h>
#include <BenchStore.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <app/StudySets.h>
#include <db/DBContainer.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// Builds one package on first use and reopens it repeatedly in two benchmarks, each reporting the
// median of its own stopwatch readings. Package creation happens once, before either timing loop,
// whichever benchmark runs first. The medians pass between the benchmarks through file-level
// variables, so the final ratio needs Package_open to have run before Package_raw. The folder is
// held by a pointer that is not deleted here, so its removal rests on the exit hook rather than on
// a destructor.
QTemporaryDir &packageFolder()
{
    static QTemporaryDir *dir = [] {
        auto *d = new QTemporaryDir;
        benchfolders::removeAtExit(d->path());
        return d;
    }();
    return *dir;
}

// Returns the path of the finished package. The static initialiser runs once, so later calls cost
// no more than a reference; a failed creation aborts the process, since neither benchmark could
// measure anything.
const QString &package()
{
    static const QString path = [] {
        // The application and the model, with an empty main store beside the package.
        static benchlibrary::Library *main = new benchlibrary::Library("bench_library_package", benchlibrary::Fill{});
        (void)main;
        Result<QString> made = studysets::create(packageFolder().path(), QStringLiteral("Course"));
        if (!made) {
            std::fprintf(stderr, "no package: %s\n", qPrintable(made.error().message));
            std::abort();
        }
        std::shared_ptr<QlModelTool> tool = studysets::openPrivate(made.value());
        store::Context *c = tool->managedObjectContext();
        const int notebooks = 20;
        for (int t = 0; t < notebooks; ++t) {
            auto *topic = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
            topic->setTopicid(QStringLiteral("PT%1").arg(t));
            topic->setTitle(QStringLiteral("Notebook %1").arg(t));
            topic->setLocalbookmd5(benchlibrary::documentId(t));
        }
        const int notes = benchlibrary::scaled(5000, 50);
        for (int n = 0; n < notes; ++n) {
            auto *note = dynamic_cast<QlBookNote *>(c->insertNewObject(QlBookNote::entityName()));
            note->setNoteid(QStringLiteral("PN%1").arg(n));
            // Deals the notes round the notebooks: note 43 goes to PT3, and at 5,000 notes each
            // notebook gets 250. PT0 gets the first note, so the raw query below finds a match at
            // any scale.
            note->setTopicid(QStringLiteral("PT%1").arg(n % notebooks));
            note->setNotetitle(QStringLiteral("note %1").arg(n));
            // Set explicitly because the raw query keeps only notes with zindex >= 0.
            note->setValueForKey(QStringLiteral("zindex"), 0);
        }
        // The rows must be in the store before the path is handed out, as both benchmarks open the
        // package by that path.
        benchdb::saveAndReset(c);
        return made.value();
    }();
    return path;
}

double g_open = 0, g_raw = 0;

void Package_open(benchmark::State &state)
{
    package();
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        std::shared_ptr<QlModelTool> tool = studysets::openForWindow(package(), nullptr);
        const QList<QlTopic *> topics = tool ? tool->getTopics() : QList<QlTopic *>();
        // A null tool leaves the list empty, so the short circuit keeps it from being
        // dereferenced.
        const bool visible = !topics.isEmpty() && tool->hasNotesNotHidden(topics.first()->topicid());
        // Read before the tool goes out of scope, so closing it is left out of this figure.
        runs.push_back(benchtime::ms(t));
        benchmark::DoNotOptimize(visible);
        if (topics.isEmpty())
            std::fprintf(stderr, "package has no notebooks\n");
    }
    g_open = benchtime::median(runs);
    state.counters["ms"] = g_open;
}

void Package_raw(benchmark::State &state)
{
    package();
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        Result<std::shared_ptr<store::Store>> opened =
            store::Store::open(QDir(package()).filePath(studysets::kStoreName), QlDataModel::managedObjectModel());
        DBContainer container(opened.value());
        store::FetchRequest topics(QStringLiteral("Topic"));
        topics.setPredicateFormat(QStringLiteral("historydate = nil"));
        const auto rows = container.managedObjectContext()->fetchRows(topics);
        store::FetchRequest notes(QStringLiteral("BookNote"));
        notes.setPredicateFormat(QStringLiteral("topicid = %@ and zindex >= 0"), {QStringLiteral("PT0")});
        // One row is enough to answer whether the notebook has a visible note.
        notes.setFetchLimit(1);
        const auto one = container.managedObjectContext()->fetchRows(notes);
        runs.push_back(benchtime::ms(t));
        benchmark::DoNotOptimize(rows.ok() && one.ok());
    }
    g_raw = benchtime::median(runs);
    state.counters["ms"] = g_raw;
    // With medians of 3 ms and 2 ms this prints 1.50; if Package_open was filtered out, g_open is
    // still 0 and so is the ratio.
    std::printf("package open %.2f ms, store layer alone %.2f ms: %.2f (goal <= 1.5)\n", g_open, g_raw,
                g_raw > 0 ? g_open / g_raw : 0);
}

} // namespace

// Registered first so that its median is ready when Package_raw prints.
BENCHMARK(Package_open)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Package_raw)->Unit(benchmark::kMillisecond)->Iterations(10);
