// SPDX-License-Identifier: AGPL-3.0-or-later
// Excerpts on the page against plain painting of the same shapes, offscreen:
//   Layer0_raw / Layer0_excerpts   one 512-pixel tile of the first excerpt layer with 200
//                                  excerpts (text and area, masks, outlines), against QPainter
//                                  fills of the same rectangles
//   Layer1_raw / Layer1_strokes    one tile of the ink layer with 1,000 strokes, against
//                                  drawPolyline of the same points
//   HitTest_raw / HitTest_notes    a tap among 500 notes of a page, against a brute loop of
//                                  rectangle containment over their pieces
//   Scroll_plain / Scroll_notes    all 311 pages of the corpus manual shown one after another
//                                  with a notebook of 5,000 excerpts and 2,000 strokes spread
//                                  over them, against the same pages without notes: main-thread
//                                  time per page, and the heap after 311 pages against after 30
// Each pair prints its ratio.
#include "../db/BenchStore.h"

#include "BenchMemory.h"
#include "BenchPageReader.h"

#include <db/QlModelTool.h>
#include <engine/fitz/PdfApi.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlStrokeRecord.h>
#include <pageview/ExcerptDrawing.h>
#include <pageview/ExcerptRanges.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PDFRenderOperation.h>
#include <pageview/PageViewHosts.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace {

// Joined at compile time, so CORVANELLE_CORPUS_DIR has to be a string literal.
const char *kCorpus = CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf";

QApplication &app()
{
    return benchApplication("bench_pageview_excerpts", false);
}

// Counts the CPU time of the calling thread alone: sleeping and work on other threads add nothing.
// For example, 2 s and 500,000,000 ns give 2000 + 500 = 2500 ms.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The size and media rectangle repeat the numbers in record(). Change both together, or the
// geometry and the records drawn with it will describe different pages.
ExcerptPageGeometry page()
{
    ExcerptPageGeometry g;
    g.pageNo = 1;
    g.size = QSizeF(612, 792);
    g.mediaRect = QRectF(0, 0, 612, 792);
    g.maskStrokeColor = Qt::blue;
    g.maskCoverColor = Qt::white;
    return g;
}

// The part shared by both kinds of record: excerptRecord adds "notesInfo" to it and strokeRecord
// adds "strokes".
QVariantMap record()
{
    return {
        {"mediaRect", QRectF(0, 0, 612, 792)}, {"bounds", QRectF(0, 0, 612, 792)}, {"angle", 0}};
}

// 200 excerpts over the page: text excerpts with characters and a mask, area excerpts with a
// masked rectangle.
QVariantMap excerptRecord(QList<QRectF> *pieces)
{
    // The fixed seed gives the same rectangles on every call, so the raw and the excerpt benchmark
    // draw the same shapes although each builds its own list.
    QRandomGenerator rng(7);
    QVariantList notes;
    for (int i = 0; i < 200; ++i) {
        // Odd entries are text pieces 12 high, even ones areas 40 high. bounded() excludes its
        // limit, so widths run from 40 to 119.
        const QRectF r(rng.bounded(500), rng.bounded(740), 40 + rng.bounded(80), i % 2 ? 12 : 40);
        pieces->append(r);
        QVariantMap data{{"selLst", QVariantList{QVariantMap{{"pageNo", 1}, {"rect", r}}}},
                         {"texSelMode", i % 2 == 1}};
        QVariantList maskRects;
        if (i % 2) {
            // Ten letters share the piece's width evenly. In a piece 50 wide each box is 5 wide,
            // and the letter at c = 3 starts 15 from the left edge.
            AttributedString text;
            for (int c = 0; c < 10; ++c)
                text.append(QString(QChar('a' + c)),
                            {{"char_rect", QRectF(r.x() + c * r.width() / 10, r.y(), r.width() / 10,
                                                  r.height())},
                             {"char_page", 1}});
            data.insert("attributedText", QVariant::fromValue(text));
            data.insert("maskRangeList", variantFromRangeList({{2, 3}}));
        } else {
            // An inset of 5 on each side: an area of 60 x 40 gets a mask of 50 x 30.
            maskRects.append(QVariantMap{{"pageNo", 1}, {"rect", r.adjusted(5, 5, -5, -5)}});
        }
        // The colour has the same red, green and blue as the plain fills. Every fifth excerpt is
        // marked as having comments, 40 of the 200, spread over both text and area pieces.
        notes.append(QVariantMap{{"userData", data},
                                 {"style", QString()},
                                 {"pencolor", QColor(255, 200, 0)},
                                 {"maskRects", maskRects},
                                 {"hasComments", i % 5 == 0}});
    }
    QVariantMap info = record();
    info.insert("notesInfo", notes);
    return info;
}

QVariantMap strokeRecord(QList<QPolygonF> *lines)
{
    QRandomGenerator rng(11);
    QVariantList strokes;
    for (int i = 0; i < 1000; ++i) {
        QVector<QPointF> points;
        QVector<double> weights;
        QPointF p(rng.bounded(560), rng.bounded(740));
        for (int k = 0; k < 20; ++k) {
            // x grows by 0 to 4 and y changes by -2 to 2, so a stroke wanders to the right and
            // never turns back in x.
            p += QPointF(rng.bounded(5), rng.bounded(5) - 2);
            points.append(p);
            // One weight for each point, equal to the pen width of 2 in the plain form.
            weights.append(2);
        }
        lines->append(QPolygonF(points));
        strokes.append(
            QlStrokeRecord::make(points, weights, QlStrokeRecord::colorString(Qt::darkBlue)));
    }
    QVariantMap info = record();
    info.insert("strokes", strokes);
    return info;
}

// One 512-pixel tile at zoom 2 over the page's upper left quarter.
template<typename Draw>
void drawTile(QImage &image, Draw draw)
{
    // Clearing on every run keeps translucent fills from piling up over the runs. Its cost falls
    // on both sides of a ratio.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling comes before the clip, so the clip is in page units: 256 x 2 = 512 pixels, the whole
    // image. Set before the scale, it would cover only a quarter of the tile.
    p.scale(2, 2);
    p.setClipRect(QRectF(0, 0, 256, 256));
    draw(p);
}

template<typename Draw>
void tile(benchmark::State &state, Draw draw)
{
    // Allocated outside the loop, so the allocation isn't timed.
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        drawTile(image, draw);
}

// Mean main-thread milliseconds of a call over n runs.
template<typename Call>
double meanMs(int n, Call call)
{
    // The clock is read once before and once after all the runs, which keeps its own cost out of
    // the mean. n must be above 0, since the total is divided by it.
    const double t0 = threadCpuMs();
    for (int i = 0; i < n; ++i)
        call();
    return (threadCpuMs() - t0) / n;
}

template<typename Raw, typename Ours>
void printRatio(const char *what, Raw raw, Ours ours)
{
    // Once per figure, not on every calibration run.
    static QSet<QString> printed;
    // The text is the key, so each figure needs wording of its own; a second figure with the same
    // text would not be printed.
    if (printed.contains(QString::fromUtf8(what)))
        return;
    printed.insert(QString::fromUtf8(what));
    // Measured here afresh with 20 runs of each form, apart from the benchmark's own timing. With
    // 2 ms for the plain form and 3 ms for the other, it prints 1.50 x.
    const double a = meanMs(20, raw), b = meanMs(20, ours);
    std::printf("\n%s: %.2f x the plain form (%.3f / %.3f ms)\n", what, b / a, b, a);
}

void BM_Layer0_raw(benchmark::State &state)
{
    app();
    QList<QRectF> pieces;
    excerptRecord(&pieces);
    tile(state, [&](QPainter &p) {
        for (const QRectF &r : pieces)
            p.fillRect(r, QColor(255, 200, 0, 178));
    });
}

void BM_Layer0_excerpts(benchmark::State &state)
{
    app();
    QList<QRectF> pieces;
    const QVariantMap info = excerptRecord(&pieces);
    auto ours = [&](QPainter &p) { drawExcerptLayer(p, 0, info, page(), PageTheme(), QImage()); };
    // The same fills as in BM_Layer0_raw. Keep the two alike, or the printed ratio will no longer
    // match the two benchmark rows.
    auto raw = [&](QPainter &p) {
        for (const QRectF &r : pieces)
            p.fillRect(r, QColor(255, 200, 0, 178));
    };
    tile(state, ours);
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    printRatio(
        "layer 0 tile, 200 excerpts", [&] { drawTile(image, raw); },
        [&] { drawTile(image, ours); });
}

void BM_Layer1_raw(benchmark::State &state)
{
    app();
    QList<QPolygonF> lines;
    strokeRecord(&lines);
    tile(state, [&](QPainter &p) {
        // Colour and width follow strokeRecord, so both forms cover about the same pixels.
        p.setPen(QPen(Qt::darkBlue, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const QPolygonF &l : lines)
            p.drawPolyline(l);
    });
}

void BM_Layer1_strokes(benchmark::State &state)
{
    app();
    QList<QPolygonF> lines;
    const QVariantMap info = strokeRecord(&lines);
    auto ours = [&](QPainter &p) { drawExcerptLayer(p, 1, info, page(), PageTheme(), QImage()); };
    auto raw = [&](QPainter &p) {
        p.setPen(QPen(Qt::darkBlue, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const QPolygonF &l : lines)
            p.drawPolyline(l);
    };
    tile(state, ours);
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    printRatio(
        "layer 1 tile, 1000 strokes", [&] { drawTile(image, raw); },
        [&] { drawTile(image, ours); });
}

// A store with the model, for notes.
struct Notebook
{
    // Declared before the store, so the folder exists by the time the constructor opens a file in
    // it.
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    Notebook()
    {
        QlModelTool::registerWithModel();
        store = benchdb::openMainStore(dir.filePath("Corvanelles.sqlite"));
    }
    store::Context *context() { return QlModelTool::globalInstance()->managedObjectContext(); }
    QlBookNote *excerpt(int n, int pageNo, const QVariantList &entries, bool text)
    {
        // Relies on the "BookNote" entity being backed by QlBookNote; with another class the cast
        // would give null.
        auto *note = dynamic_cast<QlBookNote *>(context()->insertNewObject("BookNote"));
        // The number becomes the note's id, so callers keep to separate ranges: from 10000 for the
        // hit test, from 20000 for scrolled excerpts and from 40000 for ink.
        note->setNoteid(QStringLiteral("note-%1").arg(n));
        note->setTopicid(QStringLiteral("topic"));
        note->setStartpage(pageNo);
        note->setEndpage(pageNo);
        note->setStartpos(QStringLiteral("1,1"));
        note->setEndpos(QStringLiteral("2,2"));
        PDFPageView::setSelectionData(note, {{"selLst", entries}, {"texSelMode", text}});
        return note;
    }
};

Notebook &notebook()
{
    // Built on first use and never deleted, so the notes it hands out stay usable in every later
    // benchmark and no teardown runs at exit.
    static Notebook *n = new Notebook;
    return *n;
}

struct Engine
{
    long api = 0, view = 0;
    Engine()
    {
        api = PDF_CreateAPI();
        PDFViewNotifyCallback cb{};
        const std::u16string name = QString::fromUtf8(kCorpus).toStdU16String();
        view = PDF_CreateView(api, reinterpret_cast<const uint16_t *>(name.c_str()), &cb, 4, 1, 800,
                              600);
    }
};

// One view for the hit test and both scroll runs, so the document is opened once and opening it
// isn't part of the scroll figures.
Engine &engine()
{
    static Engine *e = new Engine;
    return *e;
}

struct HitFixture
{
    // Declared before the scroll view, which is given a pointer to it: members are destroyed in
    // reverse order, so the reader outlasts its user.
    BenchPageReader reader{engine().view};
    std::unique_ptr<PDFPageScrollView> scroll;
    QList<QlBookNote *> notes;
    QList<QPointF> taps;
    HitFixture()
    {
        app();
        QRandomGenerator rng(3);
        for (int i = 0; i < 500; ++i) {
            const QRectF r(rng.bounded(550), rng.bounded(750), 10 + rng.bounded(60),
                           10 + rng.bounded(30));
            notes.append(
                notebook().excerpt(10000 + i, 1, {QVariantMap{{"pageNo", 1}, {"rect", r}}}, true));
        }
        for (int i = 0; i < 100; ++i)
            taps.append(QPointF(rng.bounded(612), rng.bounded(792)));
        scroll = std::make_unique<PDFPageScrollView>();
        scroll->setReader(&reader);
        scroll->resize(700, 900);
        scroll->setIndex(0);
        scroll->displayImagePdfViewHasAnno(QSizeF(612, 792), engine().view, false);
        // The notes go in last, once the page is on display, the same order as in scroll().
        scroll->imageView()->setBookNotes(notes);
    }
};

HitFixture &hits()
{
    static HitFixture *h = new HitFixture;
    return *h;
}

int bruteHits(HitFixture &h)
{
    int found = 0;
    for (const QPointF &tap : h.taps) {
        // A square of 10 around the tap: a tap at (100, 100) tests 95 to 105 both ways.
        const QRectF q(tap.x() - 5, tap.y() - 5, 10, 10);
        for (QlBookNote *n : h.notes)
            for (const QVariant &e : PDFPageView::selectionData(n).value("selLst").toList())
                found += e.toMap().value("rect").toRectF().intersects(q);
    }
    return found;
}

int noteHits(HitFixture &h)
{
    int found = 0;
    for (const QPointF &tap : h.taps)
        found += h.scroll->imageView()->hitNoteForceRect(tap, false) != nullptr;
    return found;
}

void BM_HitTest_raw(benchmark::State &state)
{
    // Fetched before the loop, so building the 500 notes and the view isn't timed.
    HitFixture &h = hits();
    for (auto _ : state)
        benchmark::DoNotOptimize(bruteHits(h));
}

void BM_HitTest_notes(benchmark::State &state)
{
    HitFixture &h = hits();
    for (auto _ : state)
        benchmark::DoNotOptimize(noteHits(h));
    printRatio(
        "hit test among 500 notes (100 taps)", [&] { bruteHits(h); }, [&] { noteHits(h); });
}

struct ScrollFigures
{
    // The sum over all pages; divide by steps for the time per page.
    double ms = 0;
    int steps = 0;
    // heap30 stays 0 for a document of fewer than 30 pages, which is why the report divides by at
    // least 1.
    std::size_t heap30 = 0, heapAll = 0;
};

// Every page shown in its own scroll view until its image arrived, with the page's notes
// (about 16 excerpts and 6 strokes) or none, its excerpt layers asked to redraw once.
ScrollFigures scroll(bool withNotes)
{
    app();
    static QList<QList<QlBookNote *>> perPage;
    int pages = 0;
    PDF_GetPageCount(engine().view, &pages);
    if (withNotes && perPage.isEmpty()) {
        // Indexed by page number, so slot 0 stays empty. The list is static and filled once.
        perPage.resize(pages + 1);
        QRandomGenerator rng(5);
        for (int i = 0; i < 5000; ++i) {
            // Deals the excerpts out in turn: with 311 pages, i = 0 goes to page 1, 310 to page
            // 311 and 311 to page 1 again. Since 5000 = 16 x 311 + 24, pages 1 to 24 get 17 and
            // the rest 16.
            const int p = 1 + i % pages;
            const QRectF r(rng.bounded(500), rng.bounded(740), 40 + rng.bounded(80),
                           i % 2 ? 12 : 40);
            QlBookNote *note =
                notebook().excerpt(20000 + i, p, {QVariantMap{{"pageNo", p}, {"rect", r}}}, i % 2);
            if (!(i % 2))
                note->setHighlight_pic(
                    {{"maskRects", QVariantList{QVariantMap{{"pageNo", p},
                                                            {"rect", r.adjusted(4, 4, -4, -4)}}}}});
            perPage[p].append(note);
        }
        for (int p = 1; p <= pages; ++p) {
            QVariantList strokes;
            // Integer division spreads exactly 2,000 strokes: with 311 pages, pages 1 to 177 get 6
            // each (1,062) and pages 178 to 311 get 7 each (938).
            for (int s = 0; s < (2000 + p - 1) / pages; ++s)
                strokes.append(QlStrokeRecord::make(
                    {{50.0 + s * 20, 100}, {80.0 + s * 20, 140}, {120.0 + s * 20, 120}}, {2, 2, 2},
                    QlStrokeRecord::colorString(Qt::red)));
            // Strokes travel in the notes of one extra hidden annotation per page, which has no
            // selection entries of its own.
            QlBookNote *ink = notebook().excerpt(40000 + p, p, {}, false);
            ink->setStartpos(QStringLiteral("0,0"));
            ink->setEndpos(QStringLiteral("0,0"));
            ink->setHidden(true);
            ink->setAnnotation(true);
            ink->setNotes(strokes);
            perPage[p].append(ink);
        }
    }
    ScrollFigures f;
    BenchPageReader reader(engine().view);
    // Wakes the wait for each page's image now and then; waiting itself costs no CPU.
    QTimer waker;
    waker.start(10);
    for (int p = 1; p <= pages; ++p) {
        // Building, showing and destroying the view all fall between the two clock readings.
        const double cpu0 = threadCpuMs();
        {
            PDFPageScrollView view;
            view.setReader(&reader);
            view.resize(640, 820);
            view.setIndex(p - 1);
            view.show();
            view.displayImagePdfViewHasAnno(QSizeF(612, 792), engine().view, true);
            PDFPageView *page = view.imageView();
            if (withNotes)
                page->setBookNotes(perPage[p]);
            QElapsedTimer guard;
            guard.start();
            // A page whose image never arrives is given up after 10 seconds. The timer's events
            // let the loop come back to check that limit even when nothing else happens.
            while (page->backImage().isNull() && guard.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // The excerpt layers take a new record on the main thread; their tiles draw on
            // the tile threads.
            for (PDFSelTiledView *layer : {page->selView(), page->selViewAnnotation()})
                if (layer)
                    layer->setNeedsDisplay();
        }
        // Objects released with deleteLater() are destroyed now, so their cost counts for this
        // page and they don't pile up in the heap figures.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        f.ms += threadCpuMs() - cpu0;
        ++f.steps;
        if (p == 30)
            f.heap30 = benchmem::heapInUse();
    }
    // Renders still running would hold memory, so the last heap reading waits for the pool to
    // finish.
    reader.pool.waitForDone();
    f.heapAll = benchmem::heapInUse();
    return f;
}

ScrollFigures &plainScroll()
{
    // The whole run happens once per process; later calls, including the one in BM_Scroll_notes,
    // reuse its figures.
    static ScrollFigures f = scroll(false);
    return f;
}

ScrollFigures &notesScroll()
{
    static ScrollFigures f = scroll(true);
    return f;
}

void BM_Scroll_plain(benchmark::State &state)
{
    const ScrollFigures &f = plainScroll();
    for (auto _ : state)
        state.SetIterationTime(f.ms / f.steps / 1e3);
}

void BM_Scroll_notes(benchmark::State &state)
{
    // Taken before notesScroll(), so the plain run is over before the 5,000 excerpts are created
    // and its time stays free of them, even when this benchmark is run alone.
    const ScrollFigures &plain = plainScroll();
    const ScrollFigures &f = notesScroll();
    for (auto _ : state)
        state.SetIterationTime(f.ms / f.steps / 1e3);
    std::printf(
        "\nscroll with notes vs without: %.2f x main-thread time per page (%.1f / %.1f ms); "
        "heap after %d pages vs 30: %.2f (%.1f / %.1f MiB)\n",
        (f.ms / f.steps) / (plain.ms / plain.steps), f.ms / f.steps, plain.ms / plain.steps,
        f.steps, double(f.heapAll) / double(std::max<std::size_t>(1, f.heap30)),
        f.heapAll / 1048576.0, f.heap30 / 1048576.0);
}

BENCHMARK(BM_Layer0_raw)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Layer0_excerpts)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Layer1_raw)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Layer1_strokes)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_HitTest_raw)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_HitTest_notes)->Unit(benchmark::kMillisecond)->MinTime(1);
// Manual time makes the report use the stored figure instead of the time of the nearly empty loop.
// One iteration is enough, as more would repeat the same number.
BENCHMARK(BM_Scroll_plain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Scroll_notes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
