// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's study tools over a large notebook.
//
// StrokeTimeline: the stroke timeline of a video with 2,000 stroke clips, beside fetching the
// same rows and decoding their strokes directly. Goal: at most 1.3 times the direct decoding.
// StrokeCache: a cached timeline answered to a player, beside one hash lookup. Goal: at most 2.
// PictureViewer: opening the picture viewer over 10,000 notes of which 2,000 hold a drawing
// comment, beside fetching those notes' comment lists. Goal: at most 1.5.
//
// BENCH_STUDYTOOLS_SCALE (a divisor, default 1) makes the notebook smaller for Debug runs.
#include <studytools/NotePictureViewer.h>
#include <studytools/VideoStrokeTimeline.h>

#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <model/QlBookNote.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QSizeF>
#include <QTemporaryDir>

#include "../db/BenchStore.h"

#include <benchmark/benchmark.h>

namespace {

// Both keys are shared by the fixture, which files every clip under them, and by the benchmarks
// that query them back. kVideo is a 64-character string, 32 times 'v' and then 32 times '9'.
const QString kTopic = QStringLiteral("BENCH-STUDY-TOPIC");
const QString kVideo = QString(32, QLatin1Char('v')) + QString(32, QLatin1Char('9'));

// An unset, non-numeric, zero or negative variable falls back to 1, so the counts below never
// divide by zero. The divisions are integer ones: a scale of 10 gives 200 clips, 1000 notes and
// 200 picture notes.
int scale()
{
    const int s = qEnvironmentVariableIntValue("BENCH_STUDYTOOLS_SCALE");
    return s > 0 ? s : 1;
}
int clipCount() { return 2000 / scale(); }
int noteCount() { return 10000 / scale(); }
int pictureNoteCount() { return 2000 / scale(); }

struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
};

// Eight points per stroke, 3 apart in y, with x starting at i % 300: stroke 299 starts at x 299
// and stroke 300 at 0 again. The result depends on i alone, so every run stores the same data.
QVariantMap strokeRecord(int i)
{
    QVariantList points;
    for (int p = 0; p < 8; ++p)
        points << QVariantMap{{"x", double(i % 300 + p)}, {"y", double(p * 3)}, {"w", 2.5}};
    return {{"points", points}, {"color", "1f1f1f"}, {"width", 2.5}, {"pen", 1}};
}

Fixture &fixture()
{
    // Built once, on the first call from whichever benchmark runs first, and shared by the rest.
    // The object is never deleted, so the store stays open until the process ends.
    static Fixture *f = [] {
        auto *made = new Fixture;
        made->store = benchdb::openMainStore(made->dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        store::Context *ctx = tool->managedObjectContext();
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        // The map's keys are the record's field names, written one by one. The returned note is
        // meant for use before the next saveAndReset, as the notes loop does.
        auto insert = [ctx](const QVariantMap &values) {
            auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
            for (auto it = values.begin(); it != values.end(); ++it)
                note->setPrimitiveValue(it.key(), it.value());
            return note;
        };
        // Clips of the video: two strokes each, stored the way the clip editor stores them.
        for (int i = 0; i < clipCount(); ++i) {
            const QVariant strokes = saveStrokes({strokeRecord(i), strokeRecord(i + 1)}, *tool);
            // Positions are fractions of the video, and each clip covers the first half of its
            // slot, so clips never overlap. With 2000 clips, number 500 runs from 0.25 to 0.25025
            // and number 501 starts at 0.2505.
            const double at = double(i) / clipCount();
            insert({{"noteid", QStringLiteral("clip-%1").arg(i)},
                    {"topicid", kTopic},
                    {"bookmd5", kVideo},
                    {"startpage", 1},
                    {"endpage", 1},
                    {"zindex", 0},
                    {"note_date", base.addSecs(i)},
                    {"startpos", QStringLiteral("DA3DAVIV|7200|%1").arg(at)},
                    {"endpos", QStringLiteral("DA3DAVIV|7200|%1").arg(at + 0.5 / clipCount())},
                    {"highlight_pic", QVariantMap{{"strokes", strokes}, {"size", QSizeF(640, 360)}}}});
            // Saving in batches keeps the context from holding the whole notebook. A remainder is
            // carried on: at scale 10 the 200 clips never reach this point and are saved with the
            // notes.
            if (i % 500 == 499)
                benchdb::saveAndReset(ctx);
        }
        // Notes of the notebook; every fifth holds a drawing among its comments.
        const QVariantMap text{{"type", "TextNote"}, {"text", "a comment"}};
        const QVariantMap drawing{{"type", "PaintNote"}, {"paint", "0123456789abcdef"}};
        for (int i = 0; i < noteCount(); ++i) {
            // At full size the step is 10000 / 2000 = 5, so notes 0, 5, 10 and so on hold a
            // picture. note-0 is always among them, which BM_PictureViewer_open relies on.
            const bool picture = i % (noteCount() / pictureNoteCount()) == 0;
            QlBookNote *note = insert({{"noteid", QStringLiteral("note-%1").arg(i)},
                                       {"topicid", kTopic},
                                       {"note_date", base.addSecs(i)},
                                       {"media_list", picture ? QStringLiteral("0123456789abcdef")
                                                              : QString()}});
            // The drawing sits at index 1, between two text comments; the viewer benchmark opens
            // it by that commentindex.
            note->setNotes(picture ? QVariantList{text, drawing, text} : QVariantList{text});
            if (i % 1000 == 999)
                benchdb::saveAndReset(ctx);
        }
        // Writes whatever the last full batch left over, and leaves the context empty for the
        // first benchmark.
        benchdb::saveAndReset(ctx);
        return made;
    }();
    return *f;
}

void BM_StrokeTimeline_raw(benchmark::State &state)
{
    fixture();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    qint64 strokes = 0;
    for (auto _ : state) {
        // Drops the loaded records so that each pass fetches again. The reset is timed here and in
        // the timeline benchmark alike, which keeps the two comparable.
        tool->managedObjectContext()->reset();
        // Page 1 finds every clip, since all are stored with startpage 1. At full size a pass
        // decodes 2000 clips of two strokes, 4000 in all.
        for (QlBookNote *note : tool->getBookNotesTopicidPageNo(kVideo, kTopic, 1))
            strokes += transStrokes(note->highlight_pic().value("strokes"), *tool).size();
    }
    benchmark::DoNotOptimize(strokes);
}

void BM_StrokeTimeline_timeline(benchmark::State &state)
{
    fixture();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // An untimed trial run: a timeline with clips missing would look fast, so the benchmark is
    // skipped unless there is one entry per clip.
    const QVariantMap first = videostrokes::timeline(videostrokes::loadClipEntries(kVideo, kTopic, *tool));
    if (first.value("notesArray").toList().size() != clipCount()) {
        state.SkipWithError("the timeline does not hold every clip");
        return;
    }
    for (auto _ : state) {
        tool->managedObjectContext()->reset();
        benchmark::DoNotOptimize(
            videostrokes::timeline(videostrokes::loadClipEntries(kVideo, kTopic, *tool)));
    }
}

void BM_StrokeCache_raw(benchmark::State &state)
{
    QHash<QString, QVariantMap> hash;
    hash.insert(videostrokes::cacheKey(kTopic, kVideo), {{"timeArray", QVariantList{1.0}}});
    // The key is built inside the loop, so its cost is part of the baseline along with the lookup
    // and the shared copy of the map.
    for (auto _ : state)
        benchmark::DoNotOptimize(hash.value(videostrokes::cacheKey(kTopic, kVideo)));
}

void BM_StrokeCache_cached(benchmark::State &state)
{
    fixture();
    // The first request loads at once (the runner is synchronous here).
    videostrokes::StrokeTimelines cache(
        [] { return QlModelTool::globalInstance(); },
        [](std::function<void()> block, std::shared_ptr<QlModelTool>) { block(); });
    cache.loadVideoStrokes(kVideo, kTopic, false);
    // The second request must already be answered from the first one's load; otherwise the loop
    // would time something other than cache hits.
    if (!cache.loadVideoStrokes(kVideo, kTopic, false)) {
        state.SkipWithError("no cached timeline");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.loadVideoStrokes(kVideo, kTopic, false));
}

// The least a viewer needs to run without a window: the benchmark's topic and the global tool, no
// root view, and requests to open a note are dropped.
struct NoRootHost final : pictures::PictureViewerHost
{
    QString currTopic() const override { return kTopic; }
    std::shared_ptr<QlModelTool> modelTool() const override { return QlModelTool::globalInstance(); }
    QWidget *rootView() const override { return nullptr; }
    void postOpenNote(const QVariantMap &) override {}
};

void BM_PictureViewer_raw(benchmark::State &state)
{
    fixture();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    qint64 comments = 0;
    for (auto _ : state) {
        tool->managedObjectContext()->reset();
        // Reading each note's comment list is part of the baseline: 2000 notes of three comments
        // make 6000 per pass at full size.
        for (QlBookNote *note : tool->getTopicNotesContainsPicture(kTopic))
            comments += note->notes().size();
    }
    benchmark::DoNotOptimize(comments);
}

void BM_PictureViewer_open(benchmark::State &state)
{
    fixture();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // Declared before the viewer, which is given its address, so the host is destroyed after it.
    NoRootHost host;
    pictures::NotePictureViewer viewer(&host);
    viewer.viewNotePicture({{"noteid", "note-0"}, {"commentindex", 1}});
    // Each picture note holds exactly one drawing, so the number of addresses must equal the
    // number of such notes.
    if (viewer.addresses().size() != pictureNoteCount()) {
        state.SkipWithError("the viewer does not hold every picture");
        return;
    }
    for (auto _ : state) {
        tool->managedObjectContext()->reset();
        viewer.viewNotePicture({{"noteid", "note-0"}, {"commentindex", 1}});
        // The viewer shows its first page: that item is made.
        benchmark::DoNotOptimize(viewer.photoBrowserPhotoAtIndex(viewer.photoBrowser(), 0));
        // The previous viewer goes as it would in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

BENCHMARK(BM_StrokeTimeline_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeTimeline_timeline)->Unit(benchmark::kMillisecond);
// Without a unit the two cache figures are reported in nanoseconds, the library's default, as a
// single lookup is far below a millisecond.
BENCHMARK(BM_StrokeCache_raw);
BENCHMARK(BM_StrokeCache_cached);
BENCHMARK(BM_PictureViewer_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureViewer_open)->Unit(benchmark::kMillisecond);
