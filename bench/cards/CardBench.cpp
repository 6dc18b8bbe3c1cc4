// SPDX-License-Identifier: AGPL-3.0-or-later
// The note card on one note with 1,000 comments (plain, RTF, pictures) against a QListView
// showing the same rows' text word-wrapped in the same 480x800 viewport, offscreen:
//   First_raw / First_card     model or card to the first rows painted
//   Scroll_raw / Scroll_card   page by page through every row, painting each page
//   Compose_raw / Compose_card a 2,000-stroke picture: the same paths drawn with QPainter
//                              against the card's composition through the ink renderer
// Afterwards it prints the heap each view holds once shown and scrolled through, and ratios.
#include "../db/BenchStore.h"
#include "BenchMemory.h"

#include <cards/CardPicture.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <BenchWords.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

constexpr int kComments = 1000;
// Both views and the image they are painted into use this size, and kHeight is also the scroll
// step, so one step is one page on either side.
constexpr int kWidth = 480;
constexpr int kHeight = 800;
constexpr int kStrokes = 2000;

QApplication &app()
{
    return benchApplication("bench_cards", false);
}

struct Notebook
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    QStringList texts;

    // The application must exist before the store is opened, and the store before the model tool's
    // context is used to insert into it.
    Notebook()
    {
        app();
        benchdb::ensureApplication();
        store = benchdb::openMainStore(dir.filePath("Corvanelles.sqlite"));
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject("Topic"));
        topic->setTopicid("T");
        topic->setTitle("Bench");
        auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
        note->setPrimitiveValue("noteid", "N");
        note->setPrimitiveValue("topicid", "T");
        note->setPrimitiveValue("notetitle", "A note with a thousand comments");
        note->setPrimitiveValue("highlight_text", textOf(1, 40));
        QVariantList comments;
        // The first matching branch wins, so i = 16, which fits both tests, becomes an RTF
        // comment. Over 1,000 comments this gives 200 RTF, 114 picture and 686 plain ones.
        for (int i = 0; i < kComments; ++i) {
            // The second argument runs from 4 to 33, so the rows differ in length and neither view
            // can settle on one row height.
            const QString t = textOf(i + 3, 4 + i % 30);
            if (i % 5 == 1) {
                // The same text is stored as HTML, plain text and bold RTF, so the card has
                // formatted text to show where the list view gets a plain string.
                comments << QVariantMap{{"type", "HtmlNote"}, {"html", "<p>" + t + "</p>"}, {"text", t},
                                        {"rtf", Rtf::write(AttributedString(t, {{"bold", true}}))}};
            } else if (i % 7 == 2) {
                comments << QVariantMap{{"type", "PaintNote"}, {"paint", QString(32, 'e')}, {"size", QSizeF(300, 200)}};
            } else {
                comments << QVariantMap{{"type", "TextNote"}, {"text", t}};
            }
            // Added for picture comments too, although those do not store the text, so the list
            // view ends up with as many rows as the note has comments.
            texts << t;
        }
        note->setPrimitiveValue("notes", comments);
        note->setPrimitiveValue("note_date", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        benchdb::saveAndReset(ctx);
    }
};

Notebook &notebook()
{
    // Built on first use and not destroyed, so the store stays open for every benchmark, whichever
    // of them runs first or last.
    static Notebook *n = new Notebook;
    return *n;
}

// Filled from the strings kept in memory, without touching the store. The caller owns the model
// and must keep it alive as long as the view, because QListView does not take ownership.
std::unique_ptr<QStandardItemModel> rawModel()
{
    auto model = std::make_unique<QStandardItemModel>();
    for (const QString &t : notebook().texts)
        model->appendRow(new QStandardItem(t));
    return model;
}

std::unique_ptr<QListView> rawView()
{
    auto view = std::make_unique<QListView>();
    view->setWordWrap(true);
    view->setResizeMode(QListView::Adjust);
    // Makes scroll bar values pixels. With scrolling per item, a step of kHeight would skip 800
    // rows instead of moving one page.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->resize(kWidth, kHeight);
    view->show();
    return view;
}

// The view gets its size and is shown before the note is set, so the rows are laid out for the
// real width. The note is looked up here, which puts the lookup inside First_card's timing.
std::unique_ptr<NoteCardView> cardView()
{
    auto view = std::make_unique<NoteCardView>();
    view->resize(kWidth, kHeight);
    view->show();
    view->setNotes({QlModelTool::globalInstance()->getNoteFromId("N")});
    view->refresh();
    return view;
}

void paint(QWidget *viewport, QImage &image)
{
    // The image is reused between pages, so it is cleared first; both sides pay the same price for
    // it.
    image.fill(Qt::white);
    viewport->render(&image);
}

// What a window's event loop does between two frames: posted events, deferred deletes.
void nextFrame()
{
    QApplication::processEvents();
    // processEvents does not carry out deferred deletes when called outside an event loop. Without
    // this line, objects released with deleteLater would pile up while scrolling and be counted as
    // held heap in Memory_report.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Carries the mean times from the benchmarks to Memory_report. Reading a name that was not
// recorded gives 0, which the report treats as "did not run".
std::map<std::string, double> &timings()
{
    static std::map<std::string, double> t;
    return t;
}

// Takes the total over all iterations and stores the mean, so 90 ms over 3 iterations becomes 30.
// Call it after the state loop, when the iteration count is final.
void record(benchmark::State &state, const char *name, double ms)
{
    timings()[name] = ms / double(state.iterations());
}

using Clock = std::chrono::steady_clock;

void First_raw(benchmark::State &state)
{
    // Builds the notebook now if no earlier benchmark did, so that its cost stays out of the first
    // iteration.
    notebook();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto view = rawView();
        auto model = rawModel();
        view->setModel(model.get());
        // The list view would otherwise put its layout off until the event loop runs, and none
        // runs before the paint below.
        view->doItemsLayout();
        paint(view->viewport(), image);
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        state.PauseTiming();
        // The view goes before the model it points to, and both go with the timer paused, so
        // tearing down is not counted.
        view.reset();
        model.reset();
        state.ResumeTiming();
    }
    record(state, "first_raw", total);
}
BENCHMARK(First_raw)->Unit(benchmark::kMillisecond)->Iterations(3);

void First_card(benchmark::State &state)
{
    notebook();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    double total = 0;
    for (auto _ : state) {
        // The clock covers creating the card, fetching the note, laying out and painting the first
        // page, the counterpart of building view and model in First_raw.
        const auto t0 = Clock::now();
        auto view = cardView();
        paint(view->viewport(), image);
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        state.PauseTiming();
        view.reset();
        // Resets the context between iterations, outside the timing, so each new card has to read
        // the note again instead of finding it loaded.
        benchdb::saveAndReset(QlModelTool::globalInstance()->managedObjectContext());
        state.ResumeTiming();
    }
    record(state, "first_card", total);
}
BENCHMARK(First_card)->Unit(benchmark::kMillisecond)->Iterations(3);

void Scroll_raw(benchmark::State &state)
{
    notebook();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    auto view = rawView();
    auto model = rawModel();
    view->setModel(model.get());
    view->doItemsLayout();
    // The first page is painted before the clock starts, so the loop measures scrolling and not
    // the first showing.
    paint(view->viewport(), image);
    QScrollBar *bar = view->verticalScrollBar();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Goes down one viewport height at a time: with a maximum of 2,000 the stops are 0, 800
        // and 1,600. The maximum is read again at each step.
        for (int y = 0; y <= bar->maximum(); y += kHeight) {
            bar->setValue(y);
            paint(view->viewport(), image);
            nextFrame();
        }
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // Back to the top after the time is taken, so each iteration covers the same way.
        bar->setValue(0);
    }
    record(state, "scroll_raw", total);
}
BENCHMARK(Scroll_raw)->Unit(benchmark::kMillisecond)->Iterations(2);

void Scroll_card(benchmark::State &state)
{
    notebook();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    auto view = cardView();
    paint(view->viewport(), image);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // The end is asked for at every step, so if the card's height changes as rows come into
        // view, the loop follows it.
        for (qreal y = 0; y <= view->maximumContentOffset(); y += kHeight) {
            view->setContentOffset(y);
            paint(view->viewport(), image);
            // Part of the timed page, as in Scroll_raw, so work the card posts for later is
            // charged to the scroll that caused it.
            nextFrame();
        }
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        view->setContentOffset(0);
    }
    record(state, "scroll_card", total);
}
BENCHMARK(Scroll_card)->Unit(benchmark::kMillisecond)->Iterations(2);

// Generated once and then shared by both compose benchmarks, so they draw identical strokes.
// Returning the list copies a reference and not the 2,000 records.
QVariantList strokes()
{
    static QVariantList list = [] {
        QVariantList out;
        quint32 x = 7;
        for (int i = 0; i < kStrokes; ++i) {
            QVector<QPointF> points;
            QVector<double> weights;
            // A linear congruential step that wraps at 32 bits, which is well defined for unsigned
            // values. The lowest bits of such a generator vary least, so they are shifted out
            // below.
            x = x * 1664525u + 1013904223u;
            // Start points stay below 560 and 380. From seed 7 the first x is 1025555898, which
            // gives ox = 397 and oy = 363; twelve points 3 apart then reach 430. The largest
            // possible x is 559 + 33 = 592, inside the 600-wide picture.
            const double ox = (x >> 8) % 560, oy = (x >> 4) % 380;
            for (int k = 0; k < 12; ++k) {
                points << QPointF(ox + k * 3, oy + 10 * std::sin(k / 2.0));
                weights << 2.5;
            }
            out << QlStrokeRecord::make(points, weights, QlStrokeRecord::colorString(QColor(20, 20, 160)));
        }
        return out;
    }();
    return list;
}

void Compose_raw(benchmark::State &state)
{
    const QVariantList list = strokes();
    QImage background(600, 400, QImage::Format_ARGB32_Premultiplied);
    background.fill(QColor(240, 240, 230));
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        QImage out(1200, 800, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::white);
        QPainter p(&out);
        // Drawn before the scale is set, so this rectangle is in output pixels. The strokes come
        // after it and are in picture units: a point at 300 lands on pixel 600, and the 2.5 pen
        // becomes 5 pixels wide.
        p.drawImage(QRectF(0, 0, 1200, 800), background);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(2, 2);
        for (const QVariant &v : list) {
            const QVariantMap r = v.toMap();
            const QVector<QPointF> pts = QlStrokeRecord::points(r);
            // The path starts at the first point, so a stroke must have at least one; the loop
            // then goes on from the second.
            QPainterPath path(pts.first());
            for (int i = 1; i < pts.size(); ++i)
                path.lineTo(pts.at(i));
            p.setPen(QPen(QlStrokeRecord::color(r), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(path);
        }
        p.end();
        // Keeps the compiler from dropping the drawing because nothing reads the image.
        benchmark::DoNotOptimize(out.bits());
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    record(state, "compose_raw", total);
}
BENCHMARK(Compose_raw)->Unit(benchmark::kMillisecond)->Iterations(5);

void Compose_card(benchmark::State &state)
{
    CardPicture::Request request;
    request.size = QSizeF(600, 400);
    // 1,200 pixels for a width of 600 is the same doubling Compose_raw gets from its scale, so
    // both fill as many pixels.
    request.pixelWidth = 1200;
    request.strokes = strokes();
    QImage background(600, 400, QImage::Format_ARGB32_Premultiplied);
    background.fill(QColor(240, 240, 230));
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const QImage out = CardPicture::compose(request, nullptr, &background);
        benchmark::DoNotOptimize(out.constBits());
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    record(state, "compose_card", total);
}
BENCHMARK(Compose_card)->Unit(benchmark::kMillisecond)->Iterations(5);

void Memory_report(benchmark::State &state)
{
    // Built before the first heap reading, so the notebook's own memory is in neither figure.
    notebook();
    // The framework expects the state loop to be run. It is empty because the measuring below
    // happens once and is not timed.
    for (auto _ : state) {
    }
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // Events left over from earlier benchmarks are worked off first, so what they free or allocate
    // does not blur the reading.
    QApplication::processEvents();
    const std::size_t before = benchmem::heapInUse();
    // The list view's model is counted with the view, since it holds the row texts.
    auto model = rawModel();
    auto raw = rawView();
    raw->setModel(model.get());
    raw->doItemsLayout();
    // Scrolls through the rows before reading the heap, so whatever the view creates or caches on
    // the way is included.
    for (int y = 0; y <= raw->verticalScrollBar()->maximum(); y += kHeight) {
        raw->verticalScrollBar()->setValue(y);
        paint(raw->viewport(), image);
        nextFrame();
    }
    // Read while view and model are still alive; the difference is what they hold.
    const std::size_t rawHeap = benchmem::heapInUse() - before;
    raw.reset();
    model.reset();
    QApplication::processEvents();
    // Clears the context between the two halves, so both start from a comparable state.
    benchdb::saveAndReset(QlModelTool::globalInstance()->managedObjectContext());
    // The note record is the data model's, shared with every pane: read it before measuring.
    QlModelTool::globalInstance()->getNoteFromId("N")->notes();
    const std::size_t before2 = benchmem::heapInUse();
    auto view = cardView();
    for (qreal y = 0; y <= view->maximumContentOffset(); y += kHeight) {
        view->setContentOffset(y);
        paint(view->viewport(), image);
        nextFrame();
    }
    QApplication::processEvents();
    const std::size_t cardHeap = benchmem::heapInUse() - before2;
    // Gives 0 when the second benchmark has no recorded time, so running a filtered selection
    // still prints a report.
    auto ratio = [](const char *a, const char *b) {
        const double x = timings()[a], y = timings()[b];
        return y > 0 ? x / y : 0.0;
    };
    std::printf("first rows shown: card %.1f ms, list view %.1f ms (ratio %.2f, target <= 3)\n",
                timings()["first_card"], timings()["first_raw"], ratio("first_card", "first_raw"));
    std::printf("scrolling through all: card %.1f ms, list view %.1f ms (ratio %.2f, target <= 1.5)\n",
                timings()["scroll_card"], timings()["scroll_raw"], ratio("scroll_card", "scroll_raw"));
    std::printf("heap held: list view %.1f MiB, card %.1f MiB (ratio %.2f, target <= 2)\n",
                rawHeap / 1048576.0, cardHeap / 1048576.0, rawHeap ? double(cardHeap) / double(rawHeap) : 0.0);
    std::printf("composing %d strokes: card %.1f ms, QPainter paths %.1f ms (ratio %.2f, target <= 1.3)\n",
                kStrokes, timings()["compose_card"], timings()["compose_raw"], ratio("compose_card", "compose_raw"));
    state.counters["heap_per_raw"] = rawHeap ? double(cardHeap) / double(rawHeap) : 0.0;
}
// Registered last because it prints times the other benchmarks have to record first.
BENCHMARK(Memory_report)->Iterations(1);

} // namespace
