// SPDX-License-Identifier: AGPL-3.0-or-later
// Pen input figures, each beside its baseline in the same run and reported as a ratio:
//  - a 2,000-sample synthetic stroke fed into a 1600 x 1000 canvas at pixel ratio 2, one frame
//    per sample (intake, smoothing, commit, compose, live tail) vs. one drawImage of the layer
//    per sample; the slowest frame is reported too;
//  - undo with 300 strokes (rebuilt from the base image) vs. drawing the same committed
//    points as polylines.
#include "ink/LineDrawer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_ink_pen";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

const QRectF kBounds(0, 0, 1600, 1000);

QPointF sampleAt(int i)
{
    // A writing-like stroke: a wave moving right and down, wrapping at the canvas edge.
    const double x = 50 + std::fmod(i * 1.5, 1500.0);
    const double y = 100 + 700 * (i / 2000.0) + 40 * std::sin(i / 9.0);
    return {x, y};
}

void StrokeFrames(benchmark::State &state)
{
    ensureApplication();
    ink::LineDrawer drawer;
    drawer.setScale(2);
    drawer.resize({1600, 1000});
    drawer.setLineWidth(4);
    drawer.setBrushColor(Qt::black);
    QImage screen(3200, 2000, QImage::Format_ARGB32_Premultiplied);
    screen.setDevicePixelRatio(2);
    double ours = 0;
    double base = 0;
    double slowest = 0;
    for (auto _ : state) {
        drawer.clear();
        QElapsedTimer clock;
        clock.start();
        drawer.ccTouchesBegan(sampleAt(0), 1, 0, kBounds);
        for (int i = 1; i < 2000; ++i) {
            QElapsedTimer frame;
            frame.start();
            drawer.ccTouchesMoved(sampleAt(i), 1 + i * 0.004, 0, kBounds);
            screen.fill(Qt::white);
            QPainter p(&screen);
            drawer.draw(&p);
            slowest = std::max(slowest, double(frame.nsecsElapsed()));
        }
        drawer.ccTouchesEnded(sampleAt(2000), 1 + 2000 * 0.004, 0, kBounds);
        ours += double(clock.nsecsElapsed());
        clock.restart();
        for (int i = 1; i < 2000; ++i) {
            screen.fill(Qt::white);
            QPainter p(&screen);
            p.drawImage(QRectF(0, 0, 1600, 1000), drawer.mainLayer());
        }
        base += double(clock.nsecsElapsed());
    }
    state.counters["ratio"] = ours / base;
    state.counters["per_sample_us"] = ours / state.iterations() / 1999 / 1000;
    state.counters["slowest_frame_ms"] = slowest / 1e6;
}
BENCHMARK(StrokeFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

void UndoRebuild(benchmark::State &state)
{
    ensureApplication();
    ink::LineDrawer drawer;
    drawer.resize({1600, 1000});
    drawer.setLineWidth(3);
    drawer.setBrushColor(QColor(20, 20, 120));
    QVector<QPolygonF> polylines;
    for (int s = 0; s < 300; ++s) {
        QPolygonF line;
        const QPointF origin(40 + (s % 20) * 75, 40 + (s / 20) * 60);
        const double t0 = s * 2.0;
        for (int i = 0; i <= 40; ++i) {
            const QPointF p = origin + QPointF(i * 1.5, 15 * std::sin(i / 5.0));
            line << p;
            if (i == 0)
                drawer.ccTouchesBegan(p, t0, 0, kBounds);
            else if (i == 40)
                drawer.ccTouchesEnded(p, t0 + i * 0.01, 0, kBounds);
            else
                drawer.ccTouchesMoved(p, t0 + i * 0.01, 0, kBounds);
        }
        drawer.draw(nullptr);
        polylines.append(line);
    }
    QImage target(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    double ours = 0;
    double base = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        drawer.undo();
        ours += double(clock.nsecsElapsed());
        drawer.redo();
        clock.restart();
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(20, 20, 120), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (qsizetype i = 0; i + 1 < polylines.size(); ++i)
            p.drawPolyline(polylines[i]);
        p.end();
        base += double(clock.nsecsElapsed());
    }
    state.counters["ratio"] = ours / base;
}
BENCHMARK(UndoRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
