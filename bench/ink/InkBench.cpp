// SPDX-License-Identifier: AGPL-3.0-or-later
// Ink figures, each beside its baseline in the same run and reported as a ratio:
//  - reading 10,000 packed stroke records (both lists) vs. raw inflate + Base64 into floats;
//  - a full redraw of 2,000 generated strokes (50-200 points, 10 % translucent) by the stroke
//    view on a 1600 x 2000 surface vs. drawPolyline with a round pen of the stroke's mean width;
//  - a paint-mode temporary frame over those strokes vs. one drawImage of the surface.
#include "ink/CCMetalView.h"
#include "ink/VectorRenderer.h"
#include "model/QlStrokeRecord.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>

namespace {

// Input shared by the benchmarks. points and weights are parallel lists, one width per point, and
// color is not premultiplied.
struct Stroke
{
    QVector<QPointF> points;
    QVector<double> weights;
    QColor color;
};

// Each stroke is a random walk. The fixed seed makes repeated calls in one build return the same
// strokes, and a smaller count gives a prefix of a larger one. Adding or reordering rng calls
// changes the data and so the figures.
QVector<Stroke> generated(int count)
{
    QRandomGenerator rng(42);
    QVector<Stroke> out;
    for (int s = 0; s < count; ++s) {
        Stroke stroke;
        // bounded(151) yields 0 to 150, so n runs from 50 to 200.
        const int n = 50 + int(rng.bounded(151));
        QPointF at(rng.bounded(1600.0), rng.bounded(2000.0));
        double w = 1 + rng.bounded(4.0);
        for (int i = 0; i < n; ++i) {
            at += QPointF(rng.bounded(6.0) - 3, rng.bounded(6.0) - 3);
            // Width drifts by at most 0.2 per point and is clamped to 0.5..8, so neighbouring
            // points never jump in thickness.
            w = qBound(0.5, w + rng.bounded(0.4) - 0.2, 8.0);
            stroke.points.append(at);
            stroke.weights.append(w);
        }
        stroke.color = s % 10 == 0 ? QColor(255, 220, 0, 80) : QColor(20, 20, 120);
        out.append(stroke);
    }
    return out;
}

// Single-shot inflate into one fixed 64 KiB buffer with no growth loop, so a record has to inflate
// to no more than that.
QByteArray rawInflate(const QByteArray &data)
{
    z_stream z{};
    // 15 selects the largest window; adding 16 makes zlib expect a gzip header and trailer rather
    // than a zlib one.
    inflateInit2(&z, 15 + 16);
    QByteArray out(64 * 1024, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    inflate(&z, Z_FINISH);
    // The buffer starts uninitialized, so it is cut to the bytes zlib reports as written.
    out.resize(qsizetype(z.total_out));
    inflateEnd(&z);
    return out;
}

// The least either path could do: inflate, cut the Base64 out, decode it into floats.
std::vector<float> rawFloats(const QByteArray &zipped)
{
    const QByteArray text = rawInflate(zipped);
    // The marker is 9 characters long, so start lands on the first Base64 character. The two
    // characters dropped from the end are the closing quote and brace, which relies on this field
    // being last in the text.
    const qsizetype start = text.indexOf("base64\":\"") + 9;
    const QByteArray bytes = QByteArray::fromBase64(text.mid(start, text.size() - start - 2));
    std::vector<float> out(size_t(bytes.size() / 4));
    std::memcpy(out.data(), bytes.constData(), out.size() * 4);
    return out;
}

// Records are packed before the loop, so neither clock includes that cost. Both paths run in every
// iteration, so the benchmark's own time column covers their sum; only the counters separate them.
void StrokeRecordRead(benchmark::State &state)
{
    QVector<QVariantMap> records;
    for (const Stroke &s : generated(10000))
        records.append(QlStrokeRecord::make(s.points, s.weights, "0 0 0 1"));
    double typed = 0;
    double raw = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qsizetype n = 0;
        for (const QVariantMap &r : records)
            n += QlStrokeRecord::points(r).size() + QlStrokeRecord::weights(r).size();
        typed += double(clock.nsecsElapsed());
        benchmark::DoNotOptimize(n);
        clock.restart();
        size_t m = 0;
        for (const QVariantMap &r : records)
            m += rawFloats(r.value("points_zipped").toByteArray()).size() +
                 rawFloats(r.value("weights_zipped").toByteArray()).size();
        raw += double(clock.nsecsElapsed());
        benchmark::DoNotOptimize(m);
    }
    // Nanosecond totals become milliseconds per pass. The ratio needs no such scaling because both
    // totals span the same iterations.
    state.counters["typed_ms"] = typed / 1e6 / double(state.iterations());
    state.counters["raw_ms"] = raw / 1e6 / double(state.iterations());
    state.counters["ratio"] = typed / raw;
}
BENCHMARK(StrokeRecordRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void ensureApplication()
{
    // QApplication keeps references to argc and argv for its whole life, hence statics. The
    // instance is never deleted, so later benchmarks reuse it.
    static int argc = 1;
    static char name[] = "bench_ink";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

std::unique_ptr<CCMetalView> strokeView(const QVector<Stroke> &strokes)
{
    QVariantList comments;
    for (const Stroke &s : strokes) {
        // Colour goes in premultiplied: QColor(255, 220, 0, 80) has alpha of about 0.314 and
        // becomes roughly "0.314 0.271 0 0.314".
        const double a = s.color.alphaF();
        comments.append(QlStrokeRecord::make(
            s.points, s.weights,
            QStringLiteral("%1 %2 %3 %4")
                .arg(s.color.redF() * a)
                .arg(s.color.greenF() * a)
                .arg(s.color.blueF() * a)
                .arg(a)));
    }
    auto view = std::make_unique<CCMetalView>(QRectF(0, 0, 1600, 2000), 0);
    view->resize(1600, 2000);
    view->setNoFlipY(true);
    view->setPageID(QStringLiteral("bench_1"));
    view->setBookNotes({InkNote{QStringLiteral("n"), QStringLiteral("t"),
                                QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                comments}});
    return view;
}

void FullRedraw(benchmark::State &state)
{
    ensureApplication();
    const QVector<Stroke> strokes = generated(2000);
    auto view = strokeView(strokes);
    QImage surface(1600, 2000, QImage::Format_ARGB32_Premultiplied);
    double ours = 0;
    double base = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        view->redraw(false);
        ours += double(clock.nsecsElapsed());
        // Cleared between the two timings, so the fill counts towards neither.
        surface.fill(Qt::transparent);
        clock.restart();
        {
            // The inner scope destroys the painter, ending its work on the surface, before the
            // clock is read.
            QPainter p(&surface);
            p.setRenderHint(QPainter::Antialiasing);
            for (const Stroke &s : strokes) {
                // A pen has one width for the whole polyline, so the mean stands in for the
                // varying weights. This sum is part of the baseline's time.
                double sum = 0;
                for (double w : s.weights)
                    sum += w;
                p.setPen(QPen(s.color, sum / s.weights.size(), Qt::SolidLine, Qt::RoundCap,
                              Qt::RoundJoin));
                p.drawPolyline(s.points.constData(), int(s.points.size()));
            }
        }
        base += double(clock.nsecsElapsed());
    }
    // 16 ms in nanoseconds. If a redraw averaged 32 ms, the counter would read 2000 * 16 / 32 =
    // 1000 strokes.
    const double perFrame = 16e6;
    state.counters["strokes_per_frame"] = 2000 * perFrame / (ours / double(state.iterations()));
    state.counters["polyline_strokes_per_frame"] =
        2000 * perFrame / (base / double(state.iterations()));
    state.counters["ratio"] = ours / base;
}
BENCHMARK(FullRedraw)->Unit(benchmark::kMillisecond)->Iterations(2);

void PaintModeTemporaryFrame(benchmark::State &state)
{
    ensureApplication();
    const QVector<Stroke> strokes = generated(2000);
    auto view = strokeView(strokes);
    view->setPaintMode(true);
    // Drawn once before timing, so the loop measures temporary frames over strokes already
    // rendered, and the image fetched below comes after this redraw.
    view->redraw(false);
    QVariantList moves;
    // 99 moves from (403, 601) to (697, 699), continuing the start point at (400, 600).
    for (int i = 1; i < 100; ++i)
        moves.append(QVariantMap{{QStringLiteral("touchPoint"), QPointF(400 + i * 3, 600 + i)},
                                 {QStringLiteral("penSize"), 3.0}});
    const QVariantMap action{
        {QStringLiteral("startPoint"),
         QVariantMap{{QStringLiteral("touchPoint"), QPointF(400, 600)}, {QStringLiteral("penSize"), 3.0}}},
        {QStringLiteral("movedPoints"), moves},
        {QStringLiteral("brushColor"), QStringLiteral("0 0 0 1")}};
    const QImage kept = view->presentedFrame();
    QImage target(kept.size(), QImage::Format_ARGB32_Premultiplied);
    double ours = 0;
    double base = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Ten frames per clock reading on both sides, so the ratio still compares one frame with
        // one blit.
        for (int i = 0; i < 10; ++i)
            view->drawTempAction(action, false, false);
        ours += double(clock.nsecsElapsed());
        clock.restart();
        for (int i = 0; i < 10; ++i) {
            // A new painter per frame, so its setup and teardown are part of the baseline.
            QPainter p(&target);
            p.drawImage(0, 0, kept);
        }
        base += double(clock.nsecsElapsed());
    }
    state.counters["ratio"] = ours / base;
}
BENCHMARK(PaintModeTemporaryFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
