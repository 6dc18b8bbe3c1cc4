// SPDX-License-Identifier: AGPL-3.0-or-later
// Media playback against plain baselines measured in the same run:
// - Tick: 60 position ticks over a collection of 2,000 clip entries that stay in one time
//   slot, beside 60 ticks with no collection (goal: at most 1.2 times).
// - SlotChange: what a slot change paints (masks and 50 strokes) through the overlays, beside
//   painting the same paths with QPainter alone (goal: at most 1.5 times).
// - Frames: 50 exact frames through the player's block form, one after another, beside FFmpeg
//   seeking and decoding them alone (goal: at most 1.2 times).
// BENCH_MEDIA_SCALE (a divisor, default 1) makes the collection and the frame count smaller
// for Debug runs. The clip is made with the ffmpeg program into a temporary folder.
#include "BenchApplication.h"
#include "BenchTiming.h"

#include <media/MediaBackend.h>
#include <media/VideoOverlays.h>
#include <media/VideoPlayerView.h>
#include <model/QlVideoExcerpt.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using media::VideoOverlays;

namespace {

int scale()
{
    const int s = qEnvironmentVariableIntValue("BENCH_MEDIA_SCALE");
    return s > 0 ? s : 1;
}

int entryCount() { return std::max(20, 2000 / scale()); }
int frameCount() { return std::max(5, 50 / scale()); }

QVariantMap stroke(int i)
{
    QVariantList points, weights;
    for (int k = 0; k < 20; ++k) {
        points << QPointF(20 + k * 15, 40 + i * 7 + 10 * std::sin(k * 0.5 + i));
        weights << 4.0;
    }
    return {{"points", points}, {"weights", weights}, {"color", "0.1 0.2 0.6 1"},
            {"size", QSizeF(400, 400)}};
}

// Entries of 4 s each, 2 s apart; the middle one carries 40 masks and 50 strokes.
QVariantMap collection(int count)
{
    QVariantList times, notes;
    for (int i = 0; i < count; ++i) {
        const double start = i * 2.0, end = start + 4;
        QVariantList strokes, masks;
        if (i == count / 2) {
            for (int s = 0; s < 50; ++s)
                strokes << stroke(s);
            for (int m = 0; m < 40; ++m)
                masks << QVariantMap{{"rect", QRectF(0.02 * (m % 10), 0.1 * (m / 10), 0.018, 0.08)},
                                     {"isText", false}};
        }
        notes << QVariantMap{{"startTime", start}, {"endTime", end}, {"strokes", strokes},
                             {"maskRects", masks}, {"noteid", QString::number(i)}};
        times << start << end;
    }
    QVariantList distinct;
    std::sort(times.begin(), times.end(), [](const QVariant &a, const QVariant &b) {
        return a.toDouble() < b.toDouble();
    });
    for (const QVariant &t : times)
        if (distinct.isEmpty() || distinct.last().toDouble() != t.toDouble())
            distinct << t;
    return {{"timeArray", distinct}, {"notesArray", notes}};
}

void BM_Tick_raw(benchmark::State &state)
{
    VideoOverlays empty;
    double t = 0;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            t = std::fmod(t + 1.0 / 600, 0.9);
            benchmark::DoNotOptimize(empty.refreshTimeSlot(t));
        }
    }
}

void BM_Tick_slot(benchmark::State &state)
{
    VideoOverlays o;
    o.setStrokesInfo(collection(entryCount()));
    const double base = (entryCount() / 2) * 2.0 + 0.05; // inside one slot for 0.9 s
    o.refreshTimeSlot(base);
    double t = 0;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            t = std::fmod(t + 1.0 / 600, 0.9);
            if (o.refreshTimeSlot(base + t))
                benchmark::DoNotOptimize(o.contentAt(base + t));
        }
    }
}

const QSizeF kPicture(800, 600);

// A moment inside the middle entry.
double loadedTime(int count)
{
    return (count / 2) * 2.0 + 1;
}

void BM_SlotChange_raw(benchmark::State &state)
{
    VideoOverlays o;
    const int count = std::min(entryCount(), 600);
    o.setStrokesInfo(collection(count));
    const media::OverlayContent c = o.contentAt(loadedTime(count));
    // The same strokes and masks as ready paths.
    QList<QPainterPath> lines;
    for (const media::OverlayStroke *s : c.strokes) {
        QPainterPath p;
        for (int k = 0; k < s->points.size(); ++k)
            k ? p.lineTo(s->points[k]) : p.moveTo(s->points[k]);
        lines << p;
    }
    const QPainterPath masks = VideoOverlays::maskPath(c.maskRects, kPicture);
    QImage image(kPicture.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The strokes' picture is 400 × 400: scaled to the frame as the overlay does.
        p.save();
        p.scale(kPicture.width() / 400, kPicture.height() / 400);
        p.setPen(QPen(QColor(25, 50, 150), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const QPainterPath &l : lines)
            p.drawPath(l);
        p.restore();
        QPen dash(Qt::blue, 2);
        dash.setDashPattern({5, 1.5});
        dash.setCapStyle(Qt::RoundCap);
        p.setPen(dash);
        p.setBrush(QColor(0, 0, 255, 60));
        p.drawPath(masks);
    }
    benchmark::DoNotOptimize(image.constBits());
}

void BM_SlotChange_overlay(benchmark::State &state)
{
    VideoOverlays o;
    const int count = std::min(entryCount(), 600);
    o.setStrokesInfo(collection(count));
    const double t = loadedTime(count);
    const media::OverlayColors colors{Qt::blue, {QColor(0, 0, 255, 60), Qt::blue, Qt::yellow}, Qt::black};
    QImage image(kPicture.toSize(), QImage::Format_ARGB32_Premultiplied);
    if (o.contentAt(t).strokes.size() != 50)
        state.SkipWithError("the slot does not hold 50 strokes");
    for (auto _ : state) {
        image.fill(Qt::white);
        o.resetTimeSlot();
        o.refreshTimeSlot(t);
        const media::OverlayContent c = o.contentAt(t);
        QPainter p(&image);
        VideoOverlays::paint(&p, kPicture, c, 0, colors);
    }
    benchmark::DoNotOptimize(image.constBits());
}

QString clip()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("bench.mp4"));
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30",
                           "-t", "20", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "60", p});
        return p;
    }();
    return path;
}

double frameTime(int i)
{
    return 0.37 + i * 19.0 / frameCount();
}

void BM_Frames_raw(benchmark::State &state)
{
    const QString path = clip();
    if (QlVideoExcerpt::frameAtTime(path, 1).isNull())
        state.SkipWithError("no clip (is ffmpeg installed?)");
    for (auto _ : state)
        for (int i = 0; i < frameCount(); ++i)
            benchmark::DoNotOptimize(QlVideoExcerpt::frameAtTime(path, frameTime(i)));
}

void BM_Frames_block(benchmark::State &state)
{
    media::pinMediaBackend();
    media::VideoPlayerView player;
    player.setUrl(clip());
    for (auto _ : state) {
        for (int i = 0; i < frameCount(); ++i) {
            QImage got;
            player.imageFromTime(frameTime(i), [&got](const QImage &image) { got = image; });
            benchtime::waitUntil([&got] { return !got.isNull(); });
            benchmark::DoNotOptimize(got);
        }
    }
}

} // namespace

BENCHMARK(BM_Tick_raw);
BENCHMARK(BM_Tick_slot);
BENCHMARK(BM_SlotChange_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotChange_overlay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frames_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frames_block)->Unit(benchmark::kMillisecond);

// The application the player needs, made before the benchmarks run.
static const bool g_app = (benchApplication("bench_media", false), true);
