// SPDX-License-Identifier: AGPL-3.0-or-later
// Handwriting on cards, offscreen:
//   NewStroke_raw / NewStroke_delta  one new stroke on a picture holding 5,000 strokes: the
//                                    whole list serialised and every stroke composed again,
//                                    against the delta store and the new stroke drawn over the
//                                    picture already composed
//   LiveInk_raw / LiveInk_card       strokes drawn live: the bare stroke view fed placed actions
//                                    against pen samples through the handwriting layer onto a
//                                    card row's stroke view
// Prints the ratios at the end.
#include "../db/BenchStore.h"

#include <cards/CardPicture.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <editor/HighlightViewController.h>
#include <ink/CCMetalView.h>
#include <ink/PaintGLView.h>
#include <model/QlStrokeRecord.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

constexpr int kStrokes = 5000;
constexpr int kLiveStrokes = 40;
constexpr int kMovesPerStroke = 60;

using Clock = std::chrono::steady_clock;

// Filled by the four measuring benchmarks and read by Ratios; a name not yet recorded reads as 0.
std::map<std::string, double> &timings()
{
    static std::map<std::string, double> t;
    return t;
}

struct Store
{
    // Declared before the store, so the directory exists when the store file is opened in it and
    // would outlast the store on destruction.
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    Store()
    {
        benchApplication("bench_cards_ink", false);
        benchdb::ensureApplication();
        store = benchdb::openMainStore(dir.filePath("Corvanelles.sqlite"));
    }
};

// The first call opens the store. Each measuring benchmark calls this before its loop, so the
// opening is not timed, and the store is kept until the process ends.
QlModelTool &tool()
{
    static Store *s = new Store;
    Q_UNUSED(s)
    return *QlModelTool::globalInstance();
}

// The stroke depends on the seed alone, so equal seeds give equal strokes. It starts below (560,
// 380) and runs 33 units to the right, so x stays within the 600-wide picture.
QVariantMap strokeAt(quint32 seed)
{
    QVector<QPointF> points;
    QVector<double> weights;
    const double ox = (seed >> 8) % 560, oy = (seed >> 4) % 380;
    for (int k = 0; k < 12; ++k) {
        points << QPointF(ox + k * 3, oy + 10 * std::sin(k / 2.0));
        weights << 2.5;
    }
    return QlStrokeRecord::make(points, weights, QlStrokeRecord::colorString(QColor(20, 20, 160)));
}

// The existing picture, built once. Both new-stroke benchmarks read this list by reference and
// append to copies, so it stays at 5,000 strokes.
const QVariantList &strokes()
{
    static const QVariantList list = [] {
        QVariantList out;
        quint32 x = 7;
        for (int i = 0; i < kStrokes; ++i) {
            x = x * 1664525u + 1013904223u;
            out << strokeAt(x);
        }
        return out;
    }();
    return list;
}

CardPicture::Request pictureOf(const QVariantList &list)
{
    CardPicture::Request r;
    r.size = QSizeF(600, 400);
    // Twice the picture's width of 600, so strokes are composed at two pixels per unit.
    // NewStroke_delta relies on each request having this size, because it lays one composed
    // picture under the next.
    r.pixelWidth = 1200;
    r.strokes = list;
    return r;
}

void NewStroke_raw(benchmark::State &state)
{
    QlModelTool &t = tool();
    QImage background(600, 400, QImage::Format_ARGB32_Premultiplied);
    background.fill(QColor(240, 240, 230));
    double total = 0;
    // NewStroke_delta starts from the same seed and steps it in the same way, so the two
    // benchmarks add the same five strokes.
    quint32 seed = 11;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        // Joined before the clock starts, so copying the list counts on neither side.
        const QVariantList all = strokes() + QVariantList{strokeAt(seed)};
        const auto t0 = Clock::now();
        // All 5,001 strokes are stored and composed again, the cost the delta way is compared
        // with.
        const QVariant stored = saveStrokes(all, t);
        const QImage out = CardPicture::compose(pictureOf(all), nullptr, &background);
        benchmark::DoNotOptimize(out.constBits());
        benchmark::DoNotOptimize(stored);
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    timings()["new_raw"] = total / double(state.iterations());
}
BENCHMARK(NewStroke_raw)->Unit(benchmark::kMillisecond)->Iterations(5);

void NewStroke_delta(benchmark::State &state)
{
    QlModelTool &t = tool();
    QImage background(600, 400, QImage::Format_ARGB32_Premultiplied);
    background.fill(QColor(240, 240, 230));
    // The value returned for the stored 5,000 strokes identifies the list that each delta refers
    // to.
    const QString oldHash = saveStrokes(strokes(), t).toString();
    // The picture on screen before the stroke: composed once, as the card keeps it.
    const QImage shown = CardPicture::compose(pictureOf(strokes()), nullptr, &background);
    double total = 0;
    quint32 seed = 11;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        const QVariantMap added = strokeAt(seed);
        const QVariantList all = strokes() + QVariantList{added};
        const auto t0 = Clock::now();
        // Every iteration refers back to the same oldHash, so each delta holds one added stroke
        // and does not grow from one iteration to the next.
        const std::optional<QVariant> stored = saveDeltaStrokes(all, oldHash, {added}, t);
        // The finished picture takes the place of the background and one stroke is drawn over it.
        // shown is const and the result is a new image, so the next iteration again starts from
        // 5,000 strokes.
        const QImage out = CardPicture::compose(pictureOf({added}), nullptr, &shown);
        benchmark::DoNotOptimize(out.constBits());
        benchmark::DoNotOptimize(stored);
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    timings()["new_delta"] = total / double(state.iterations());
}
BENCHMARK(NewStroke_delta)->Unit(benchmark::kMillisecond)->Iterations(5);

// The card row under the whole layer: a 300-wide picture in a 600-wide row.
class OneRow final : public DrawSurface
{
public:
    explicit OneRow(CCMetalView *view) : m_view(view) {}
    // Every point gives the same target: the 300 by 200 picture of note N in a row 600 wide. The
    // placement is dereferenced at once, so a changed note or rectangle must still be one that
    // yields a placement.
    std::optional<DrawTarget> targetAt(QPointF) override
    {
        DrawTargets::CardRowNote note;
        note.comments = {QVariantMap{{"type", "PaintNote"}, {"size", QSizeF(300, 200)}}};
        return DrawTarget{*DrawTargets::cardRowPlacement([](QPointF p) { return p; },
                                                        {0, 0, 600, 400}, 2, note, 0, "N")};
    }
    // There is one row, so the argument does not matter.
    CCMetalView *annotationViewFor(const QVariantMap &) override { return m_view; }

private:
    // Not owned. The view has to outlive the layer that holds this surface, which LiveInk_card
    // ensures by declaring the view first.
    CCMetalView *m_view;
};

// Points in the coordinates of the 600 by 400 view. The largest x is 50 + 59 * 8 = 522, and y
// stays between 14 and 377, so no stroke leaves the picture.
QPointF livePoint(int stroke, int move)
{
    return QPointF(50 + move * 8, 20 + stroke * 9 + 6 * std::sin(move / 3.0));
}

void waitForRenderer()
{
    // An empty block handed to the render worker acts as a barrier. Called before the time is
    // taken, it makes the figure include the drawing itself and not just the handing over of
    // strokes.
    CCMetalView::renderWorker()->performBlock([] {}, true);
    QApplication::processEvents();
}

void LiveInk_raw(benchmark::State &state)
{
    tool();
    CCMetalView view(QRectF(0, 0, 300, 200), 0);
    view.setPageID(QStringLiteral("N_0")); // a view without one draws nothing
    view.resize(600, 400);
    view.setPaintMode(true);
    view.show();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int s = 0; s < kLiveStrokes; ++s) {
            // The bare view expects picture units, and the picture is 300 wide in a view of 600,
            // so points are halved: livePoint(0, 0) = (50, 20) becomes (25, 10).
            QVariantMap action{{"lineWidth", 1.5},
                               {"eraserWidth", 16.0},
                               {"eraserMode", 0},
                               {"brushColor", "0 0 0 1"},
                               {"startPoint", QVariantMap{{"touchPoint", livePoint(s, 0) / 2},
                                                          {"penSize", 1.5}}}};
            QVariantList moved;
            // Starts at 1 because point 0 is already the startPoint, which leaves 59 moves for
            // each stroke.
            for (int m = 1; m < kMovesPerStroke; ++m) {
                moved << QVariantMap{{"touchPoint", livePoint(s, m) / 2}, {"penSize", 1.5},
                                     {"timestamp", 0.0}, {"force", 0.0}};
                // The action carries all points of the stroke so far, not just the newest, so the
                // list grows from 1 to 59 entries and is set again before each draw.
                action["movedPoints"] = moved;
                view.drawTempAction(action, true, false);
            }
        }
        waitForRenderer();
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    timings()["live_raw"] = total / double(state.iterations());
}
BENCHMARK(LiveInk_raw)->Unit(benchmark::kMillisecond)->Iterations(3);

void LiveInk_card(benchmark::State &state)
{
    tool();
    CCMetalView view(QRectF(0, 0, 300, 200), 0);
    view.setPageID(QStringLiteral("N_0")); // a view without one draws nothing
    view.resize(600, 400);
    view.setPaintMode(true);
    view.show();
    // Declared after the view, so it is destroyed first, together with the surface that points to
    // the view.
    HighlightViewController layer;
    layer.view()->resize(600, 400);
    layer.view()->show();
    layer.setMetalSupported(true);
    // The layer takes ownership of the surface and through it finds the view to draw on.
    layer.setSurface(std::make_unique<OneRow>(&view));
    layer.penMode();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int s = 0; s < kLiveStrokes; ++s) {
            GesturePointer p;
            // Given in view coordinates without halving; turning them into picture units is part
            // of the layer's work and of what is measured.
            p.pos = livePoint(s, 0);
            layer.ccTouchesBegan({p}, s);
            for (int m = 1; m < kMovesPerStroke; ++m) {
                p.pos = livePoint(s, m);
                // Times rise by 0.01 for each move, so a stroke ends at s + 0.59, before the next
                // begins at s + 1.
                layer.ccTouchesMoved({p}, s + m * 0.01);
                // Called after every move, so the card draws 40 * 59 = 2,360 times, as often as
                // the bare view.
                layer.drawTempAction();
            }
            // Each stroke is closed by a cancel before the next begins, so no touch-ended handling
            // is part of the time.
            layer.ccTouchesCancelled();
        }
        waitForRenderer();
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    timings()["live_card"] = total / double(state.iterations());
}
BENCHMARK(LiveInk_card)->Unit(benchmark::kMillisecond)->Iterations(3);

void Ratios(benchmark::State &state)
{
    // Empty, since this benchmark just reports what the others recorded.
    for (auto _ : state) {
    }
    auto &t = timings();
    const double delta = t["new_raw"] > 0 ? t["new_delta"] / t["new_raw"] : 0;
    std::printf("one new stroke on %d: delta %.2f ms, all again %.2f ms (ratio %.2f, target <= 0.3)\n",
                kStrokes, t["new_delta"], t["new_raw"], delta);
    // Strokes per 16 ms frame: the number drawn over the time they took.
    const double frames = kLiveStrokes;
    // Divides the strokes by the number of 16 ms frames they took: 320 ms are 20 frames, so 40
    // strokes give 2 per frame. The ratio printed below equals the bare time over the card time,
    // so 0.8 allows the card 1.25 times as long.
    const double perFrameRaw = t["live_raw"] > 0 ? frames / (t["live_raw"] / 16.0) : 0;
    const double perFrameCard = t["live_card"] > 0 ? frames / (t["live_card"] / 16.0) : 0;
    std::printf("live ink: card %.2f strokes per frame, bare stroke view %.2f (ratio %.2f, target >= 0.8)\n",
                perFrameCard, perFrameRaw, perFrameRaw > 0 ? perFrameCard / perFrameRaw : 0.0);
    state.counters["new_stroke_ratio"] = delta;
    state.counters["live_ink_ratio"] = perFrameRaw > 0 ? perFrameCard / perFrameRaw : 0.0;
}
// Registered after the others, because their times must be recorded before the ratios are worked
// out.
BENCHMARK(Ratios)->Iterations(1);

} // namespace
