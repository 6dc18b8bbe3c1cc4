// SPDX-License-Identifier: AGPL-3.0-or-later
// The video timeline against plain baselines measured in the same run:
// - Scroll: scrolling the whole timeline of a 10-minute 640 × 360 clip at zoom 64, half a view
//   at a time, painting each step and waiting for every thumbnail it asks for, beside FFmpeg
//   seeking and decoding the same frame times alone (goal: at most 1.3 times).
// - Boxes1, Boxes256: painting a timeline with 2,000 clip notes at zoom 1 and at zoom 256,
//   beside painting the same rectangles and labels with QPainter alone (goal: at most 1.5
//   times).
// BENCH_MEDIA_SCALE (a divisor, default 1) shortens the clip for Debug runs.
#include "BenchApplication.h"
#include "BenchTiming.h"

#include <media/MediaBackend.h>
#include <media/VideoPlayer.h>
#include <media/VideoRangeSlider.h>
#include <media/VideoTimelineMath.h>
#include <model/QlHighlightStyle.h>
#include <model/QlVideoExcerpt.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// An unset, non-numeric, zero or negative BENCH_MEDIA_SCALE gives 1, so the division in
// clipSeconds() never meets zero.
int benchScale()
{
    const int s = qEnvironmentVariableIntValue("BENCH_MEDIA_SCALE");
    return s > 0 ? s : 1;
}

// The division is in floating point: a scale of 7 gives about 85.7 s, not 85.
double clipSeconds()
{
    return 600.0 / benchScale();
}

// The first call encodes the clip and later calls return the stored path. Both scroll benchmarks
// call this before their loops, so the encoding is not timed.
QString longClip()
{
    // The folder must outlive the path: as a static it stays until the program ends, when
    // QTemporaryDir deletes it together with the clip.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("timeline.mp4"));
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30",
                           "-t", QString::number(clipSeconds()), "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p", "-g", "60", p});
        return p;
    }();
    return path;
}

// A player of a known duration; the timeline only reads its duration and time here.
class BenchPlayer final : public media::VideoPlayer
{
public:
    explicit BenchPlayer(double duration) : m_duration(duration) {}
    void setUrlNote(const QString &, QlBookNote *) override {}
    QString url() const override { return {}; }
    void play() override {}
    void pause() override {}
    bool playing() const override { return false; }
    void setStarttime(double) override {}
    void setEndtime(double) override {}
    double endTime() const override { return m_duration; }
    double duration() const override { return m_duration; }
    double currentTime() const override { return 0; }
    void setOneTimePlay(bool) override {}
    void seekToTime(double) override {}
    void seekToTime(double, std::function<void()> done) override
    {
        // There is nothing to seek, so the callback runs before the call returns. An empty
        // std::function would throw when called, hence the test.
        if (done)
            done();
    }
    QRectF videoRect() const override { return {}; }
    QImage imageFromTime(double) override { return {}; }
    void imageFromTime(double, std::function<void(const QImage &)> block) override { block({}); }

private:
    double m_duration;
};

constexpr int kViewW = 400;
constexpr int kViewH = 120;

// Both scroll benchmarks decode and scale through this function, so that work counts on both
// sides. The path is captured by value, so the returned function may outlive the argument.
media::VideoRangeSlider::FrameSource frameSource(const QString &path)
{
    return [path](double t, QSize size) {
        const QImage f = QlVideoExcerpt::frameAtTime(path, t);
        // Expanding covers the whole tile and may exceed it on one axis: a 640 × 360 frame asked
        // for at 80 × 54 becomes 96 × 54. A null frame is passed on unscaled.
        return f.isNull() ? f : f.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
    };
}

// The tile times of the timeline at zoom 64, as it computes them.
std::vector<double> tileTimesAtZoom64()
{
    // The set-up repeats that of BM_Scroll_timeline (same view, scroll bar policy and zoom) so
    // that the tile times match; change both together. No frame source is set, since just the
    // times are wanted.
    BenchPlayer player(clipSeconds());
    media::VideoRangeSlider slider(QRect(0, 0, kViewW, kViewH), &player, nullptr);
    slider.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    slider.resize(kViewW, kViewH);
    slider.setContentWidthOffset(64.0 * slider.viewWidth(), 0);
    slider.getMovieFrame();
    return slider.tileTimes();
}

void BM_Scroll_raw(benchmark::State &state)
{
    // The application must exist before any widget is made, and tileTimesAtZoom64() makes a
    // slider.
    benchApplication("bench_media", false);
    const QString path = longClip();
    const std::vector<double> times = tileTimesAtZoom64();
    if (times.empty() || QlVideoExcerpt::frameAtTime(path, 1).isNull())
        state.SkipWithError("no clip (is ffmpeg installed?)");
    const QSize pixels(80, 54);
    for (auto _ : state)
        for (double t : times)
            benchmark::DoNotOptimize(frameSource(path)(t, pixels));
    // Shown beside the "frames" counter of BM_Scroll_timeline, this tells whether both sides
    // handled a similar number of frames.
    state.counters["frames"] = double(times.size());
}

void BM_Scroll_timeline(benchmark::State &state)
{
    benchApplication("bench_media", false);
    const QString path = longClip();
    BenchPlayer player(clipSeconds());
    QImage canvas(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    int requested = 0;
    for (auto _ : state) {
        // A new slider for each pass starts its request count afresh and makes its set-up part of
        // the timed work.
        media::VideoRangeSlider slider(QRect(0, 0, kViewW, kViewH), &player, nullptr);
        slider.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        slider.resize(kViewW, kViewH);
        slider.setFrameSource(frameSource(path));
        slider.setContentWidthOffset(64.0 * slider.viewWidth(), 0);
        slider.getMovieFrame();
        // With a view width of 400 the content is 25,600 wide and the step 200, so offsets 0 to
        // 25,600 make 129 paints.
        for (double o = 0; o <= slider.contentWidth(); o += slider.viewWidth() / 2) {
            slider.setContentWidthOffset(slider.contentWidth(), o);
            // No event loop runs here, so queued events are delivered by hand between steps.
            QCoreApplication::processEvents();
            slider.viewport()->render(&canvas);
        }
        // Waiting inside the timed loop charges the timeline for thumbnails still outstanding; the
        // render after it paints with them in place.
        slider.waitForTiles();
        slider.viewport()->render(&canvas);
        requested = slider.requestsMade();
    }
    state.counters["frames"] = requested;
    benchmark::DoNotOptimize(canvas.constBits());
}

// Note i starts at i / count and fills 0.8 of its share, so notes never overlap. With 2,000 notes
// over 600 s, each has a 0.3 s share and lasts 0.24 s.
QList<QVariantMap> manyNotes(int count)
{
    QList<QVariantMap> rows;
    for (int i = 0; i < count; ++i) {
        const double a = double(i) / count;
        const double b = a + 0.8 / count;
        // The style ends in i % 3 and then i % 16 as a hex digit: note 26 gets
        // "quills-annotation2a". Every fourth note has a title, 500 of 2,000.
        rows << QVariantMap{
            {QStringLiteral("noteid"), QStringLiteral("n%1").arg(i)},
            {QStringLiteral("startpos"), media::timeline::clipPositionString(600, a)},
            {QStringLiteral("endpos"), media::timeline::clipPositionString(600, b)},
            {QStringLiteral("highlight_style"), QStringLiteral("quills-annotation%1%2").arg(i % 3).arg(i % 16, 0, 16)},
            {QStringLiteral("notetitle"), i % 4 == 0 ? QStringLiteral("Clip %1").arg(i) : QString()}};
    }
    return rows;
}

void boxesRaw(benchmark::State &state, double zoom)
{
    benchApplication("bench_media", false);
    const QList<QVariantMap> rows = manyNotes(2000);
    const double content = zoom * kViewW;
    const double stripW = content - 20;
    // This centres the view, as boxesTimeline() does. At zoom 256 the content is 102,400 wide and
    // the offset 51,000; at zoom 1 the offset is 0.
    const double offset = (content - kViewW) / 2;
    const QRectF strip(10, (kViewH - 60) / 4.0, stripW, 60);
    // The same boxes, colours and titles, worked out once: only the painting is timed.
    struct Box
    {
        QRectF rect;
        QColor stroke;
        QColor fill;
        QString title;
    };
    std::vector<Box> boxes;
    for (const QVariantMap &r : rows) {
        // The optional is dereferenced unchecked, so the rows must hold positions that
        // clipFraction() can parse, as those built by manyNotes() do.
        const double a = *media::timeline::clipFraction(r.value("startpos").toString());
        const double b = *media::timeline::clipFraction(r.value("endpos").toString());
        const QString style = r.value("highlight_style").toString();
        QColor c = QlHighlightStyle::colorFromIndex(QlHighlightStyle::highStyleColorTypeForStyle(style),
                                                    QStringLiteral("Default"));
        QColor half = c;
        half.setAlphaF(0.5);
        boxes.push_back({QRectF(strip.x() + a * stripW, strip.y() + 3, (b - a) * stripW, 54), c, half,
                         r.value("notetitle").toString()});
    }
    QImage canvas(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    QFont font;
    font.setPixelSize(14);
    for (auto _ : state) {
        QPainter p(&canvas);
        p.fillRect(canvas.rect(), Qt::lightGray);
        p.translate(-offset, 0);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font);
        for (const Box &b : boxes) {
            // The test is in content coordinates, like the boxes. At zoom 1 all 2,000 boxes pass;
            // at zoom 256 they lie about 51 pixels apart, so only about eight do. The margin of 2
            // keeps boxes whose border alone reaches into view.
            if (b.rect.right() < offset - 2 || b.rect.left() > offset + kViewW + 2)
                continue;
            p.fillRect(b.rect, b.fill);
            p.setPen(QPen(b.stroke, 2));
            p.drawRect(b.rect);
            if (!b.title.isEmpty()) {
                const QRectF label(b.rect.x(), strip.bottom() + 3, b.rect.width(), 20);
                p.fillRect(label, QColor(200, 200, 255, 230));
                p.setPen(Qt::black);
                p.drawText(label, Qt::AlignCenter,
                           p.fontMetrics().elidedText(b.title, Qt::ElideRight, int(label.width())));
            }
        }
    }
    benchmark::DoNotOptimize(canvas.constBits());
}

void boxesTimeline(benchmark::State &state, double zoom)
{
    benchApplication("bench_media", false);
    // The 600 s must equal the duration manyNotes() writes its positions for; it does not follow
    // BENCH_MEDIA_SCALE.
    BenchPlayer player(600);
    media::VideoRangeSlider slider(QRect(0, 0, kViewW, kViewH), &player, nullptr);
    slider.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    slider.resize(kViewW, kViewH);
    slider.setBookNotes(manyNotes(2000));
    slider.setContentWidthOffset(zoom * slider.viewWidth(), (zoom - 1) * slider.viewWidth() / 2);
    // Without this check a timeline that dropped notes would be timed with less to paint and look
    // faster than it is.
    if (slider.timelineNotes().size() != 2000)
        state.SkipWithError("the notes did not load");
    QImage canvas(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        slider.viewport()->render(&canvas);
    benchmark::DoNotOptimize(canvas.constBits());
}

void BM_Boxes1_raw(benchmark::State &state) { boxesRaw(state, 1); }
void BM_Boxes1_timeline(benchmark::State &state) { boxesTimeline(state, 1); }
void BM_Boxes256_raw(benchmark::State &state) { boxesRaw(state, 256); }
void BM_Boxes256_timeline(benchmark::State &state) { boxesTimeline(state, 256); }

} // namespace

// The count is fixed at 2 for both scroll benchmarks, because one pass already decodes thumbnails
// along the whole clip.
BENCHMARK(BM_Scroll_raw)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Scroll_timeline)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Boxes1_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Boxes1_timeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Boxes256_raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Boxes256_timeline)->Unit(benchmark::kMicrosecond);
