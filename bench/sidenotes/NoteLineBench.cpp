// SPDX-License-Identifier: AGPL-3.0-or-later
// The side-notes column on 500 notes of the visible pages, offscreen, against plain labels:
//   Build_raw      500 word-wrapped QLabels with the notes' texts, stacked in a column
//   Update_500     one "UpdateNoteline" of the 500 entries into an empty column, the entries
//                  spread down ten column heights of pages: the entries in view measured, the
//                  placement worked out and the cards of the visible band built
//   Scroll_step    the same entries 20 points higher: entries kept, placement again, cards
//                  moved, the few entries that come into view measured and built
//   Update_dense   as Update_500 with all 500 anchors inside the column: every entry
//                  measured and, squeezed, every card built
//   Measure_only   the footnote views' measuring pass of the 500 notes alone
// The last benchmark prints each figure's ratio to Build_raw.
#include "../db/BenchStore.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/store/Context.h>
#include <sidenotes/NoteLineViewController.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <BenchTiming.h>
#include <BenchWords.h>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kNotes = 500;
constexpr int kWidth = 300;
constexpr int kHeight = 800;

struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    QStringList ids;
    QStringList texts;
    std::unique_ptr<NoteLineViewController> controller;

    Fixture()
    {
        benchApplication("bench_sidenotes_controller", false);
        benchdb::ensureApplication();
        store = benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        for (int i = 0; i < kNotes; ++i) {
            auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
            const QString id = QStringLiteral("22222222-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            const QString title = textOf(i, 3 + i % 17);
            note->setPrimitiveValue(QStringLiteral("noteid"), id);
            note->setPrimitiveValue(QStringLiteral("topicid"), QStringLiteral("T"));
            note->setPrimitiveValue(QStringLiteral("notetitle"), title);
            note->setPrimitiveValue(QStringLiteral("highlight_text"), textOf(i + 7, 10));
            note->setPrimitiveValue(QStringLiteral("startpage"), 1 + i / 50);
            note->setPrimitiveValue(QStringLiteral("highlight_date"),
                                    QDateTime::fromSecsSinceEpoch(1700000000 + i));
            ids << id;
            texts << title;
        }
        benchdb::saveAndReset(ctx);
        // Keep the notes loaded in the main context, as the reader's page views do.
        for (const QString &id : std::as_const(ids))
            QlModelTool::globalInstance()->getNoteFromId(id);
        controller = std::make_unique<NoteLineViewController>();
        controller->view()->setGeometry(0, 0, kWidth + 24, kHeight);
        controller->view()->show();
        QApplication::processEvents();
    }
    // The fixture goes with the process's static data, after Qt's own: the column is left to
    // the process then, as tearing its views down would reach torn-down Qt state.
    ~Fixture() { (void)controller.release(); }

    // The reader's entries: notes spread down `screens` column heights of pages.
    QVariantMap lines(double shift, double screens = 10) const
    {
        QVariantList out;
        for (int i = 0; i < kNotes; ++i)
            out << QVariantMap{{QStringLiteral("note"), ids.at(i)},
                               {QStringLiteral("key"), ids.at(i)},
                               {QStringLiteral("pos"),
                                (kHeight * screens - 40) * double(i) / kNotes + 20 - shift},
                               {QStringLiteral("xoff"), 100.0}};
        return {{QStringLiteral("noteline"), out}};
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

double g_raw = 0, g_update = 0, g_scroll = 0, g_dense = 0, g_measure = 0;

void Build_raw(benchmark::State &state)
{
    Fixture &f = fixture();
    std::vector<double> times;
    for (auto _ : state) {
        QWidget column;
        column.resize(kWidth, kHeight);
        column.show();
        QElapsedTimer t;
        t.start();
        int y = 0;
        for (const QString &text : std::as_const(f.texts)) {
            auto *label = new QLabel(text, &column);
            label->setWordWrap(true);
            const int h = label->heightForWidth(kWidth - 32);
            label->setGeometry(16, y, kWidth - 32, h);
            label->show();
            y += h;
        }
        times.push_back(benchtime::ms(t));
    }
    g_raw = benchtime::median(times);
}
BENCHMARK(Build_raw)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the event loop does between two updates, deleting what was let go included (a bare
// processEvents() outside a running loop keeps deferred deletes, and the stopped slide
// animations of every update would pile up on the rows).
void settle()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The median time of an update with these lines into an emptied column.
double medianFreshUpdate(benchmark::State &state, Fixture &f, const QVariantMap &info)
{
    std::vector<double> times;
    for (auto _ : state) {
        f.controller->updateNoteline({}, nullptr);
        settle();
        QElapsedTimer t;
        t.start();
        f.controller->updateNoteline(info, nullptr);
        times.push_back(benchtime::ms(t));
    }
    return benchtime::median(times);
}

void Update_500(benchmark::State &state)
{
    Fixture &f = fixture();
    g_update = medianFreshUpdate(state, f, f.lines(0));
    state.counters["placed"] = double(f.controller->placedKeys().size());
    state.counters["cards"] = double(f.controller->entryList()->visibleRowWidgets().size());
}
BENCHMARK(Update_500)->Unit(benchmark::kMillisecond)->Iterations(5);

void Update_dense(benchmark::State &state)
{
    Fixture &f = fixture();
    g_dense = medianFreshUpdate(state, f, f.lines(0, 1));
    state.counters["cards"] = double(f.controller->entryList()->visibleRowWidgets().size());
    f.controller->updateNoteline({}, nullptr);
    QApplication::processEvents();
}
BENCHMARK(Update_dense)->Unit(benchmark::kMillisecond)->Iterations(3);

void Scroll_step(benchmark::State &state)
{
    Fixture &f = fixture();
    f.controller->updateNoteline(f.lines(0), nullptr);
    std::vector<double> times;
    double shift = 0;
    for (auto _ : state) {
        shift += 20;
        const QVariantMap info = f.lines(shift);
        QElapsedTimer t;
        t.start();
        f.controller->updateNoteline(info, nullptr);
        times.push_back(benchtime::ms(t));
        settle();
    }
    g_scroll = benchtime::median(times);
}
BENCHMARK(Scroll_step)->Unit(benchmark::kMillisecond)->Iterations(10);

// Where the update's time goes: the measuring pass alone, one entry view per note.
void Measure_only(benchmark::State &state)
{
    Fixture &f = fixture();
    auto tool = QlModelTool::globalInstance();
    std::vector<double> times;
    for (auto _ : state) {
        QWidget parking;
        QElapsedTimer t;
        t.start();
        for (const QString &id : std::as_const(f.ids)) {
            NoteLineEntry e;
            e.key = e.noteid = id;
            e.note = tool->getNoteFromId(id);
            delete NoteLineViewController::entryViews()->make(e, kWidth, &parking);
        }
        times.push_back(benchtime::ms(t));
    }
    g_measure = benchtime::median(times);
}
BENCHMARK(Measure_only)->Unit(benchmark::kMillisecond)->Iterations(3);

void Ratios(benchmark::State &state)
{
    for (auto _ : state) {
    }
    const auto ratio = [](double x) { return g_raw > 0 ? x / g_raw : 0; };
    std::printf("raw build of %d labels %.2f ms\n"
                "update of %d entries over ten screens %.2f ms: ratio %.2f (target <= 1.5)\n"
                "scroll step %.2f ms: ratio %.2f (target <= 0.2)\n"
                "update of %d entries all in view %.2f ms: ratio %.2f; of which the footnote "
                "views' measuring pass %.2f ms (ratio %.2f)\n",
                kNotes, g_raw, kNotes, g_update, ratio(g_update), g_scroll, ratio(g_scroll),
                kNotes, g_dense, ratio(g_dense), g_measure, ratio(g_measure));
}
BENCHMARK(Ratios)->Iterations(1);

} // namespace
