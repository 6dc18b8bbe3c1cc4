// SPDX-License-Identifier: AGPL-3.0-or-later
// The outline list on a 10,000-note notebook against a QListView showing the same rows' title
// and excerpt word-wrapped in the same 400x800 viewport, offscreen:
//   Load_raw / Load_cold / Load_warm   model or load to the first rows painted: the list view
//   Load_raw_warm                      from strings in memory, its rows of uniform size (it lays
//                                      out only the first, as the outline measures only the
//                                      rows near the view); the outline; the outline's reload
//                                      after a command (heights cached), against the shown
//                                      list view given a new model of the same strings
//                                      (Load_raw_warm), the plain list's reload
//   Scroll_raw / Scroll_outline        page by page through every row, painting each page
//   Heights_raw / Heights_rows         full and folded heights of every note: its texts laid out
//                                      with QTextLayout alone at the row's widths, against the
//                                      rows' own height functions
//   Pdf_raw / Pdf_outline              the outline with all rows open written into US Letter wide
//                                      PDF pages with note links, against the same rows' texts
//                                      (title, excerpt, comment texts) drawn into a QPdfWriter
//                                      through QTextDocument, each export right after a run
//                                      of the texts; prints the ratio and the peak resident
//                                      memory of the export
//   FirstRows/1000, /10000, /100000    a fresh list to its first rows painted, then to its whole
//                                      list in, and its reload after a command, at three sizes
//                                      of notebook; prints the largest size's time per the
//                                      smallest's
//   RestLoad/10000, /100000            after the first rows are painted, the event loop run
//                                      until the whole list is in: the longest pass of it (how
//                                      long input waits at worst) and the time to the whole
//                                      list, against the plain one-go read of the rest on the
//                                      main thread after the same first paint
// Scrolling lets the event loop run after each page, as a window does between frames (rows that
// left the screen are deleted then). Afterwards it prints the heap each view holds once loaded
// and scrolled through, the outline's live row widgets, and the parts of the outline's heap:
// the note records its load read (their values and the records without them), the picture
// cache, and its own rows, heights and widgets.
#include "../db/BenchStore.h"
#include "BenchMemory.h"

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <mindmap/MediaImageLoader.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <outline/DigestTableViewCell.h>
#include <outline/RowMetrics.h>
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QElapsedTimer>
#include <QListView>
#include <QPdfWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QTextDocument>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QThread>
#include <QSet>

#include <BenchApplication.h>
#include <BenchTiming.h>
#include <BenchWords.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include <cstdio>

namespace {

constexpr int kNotes = 10000;
const QString kPaint = QStringLiteral("0123456789abcdef0123456789abcdef");
constexpr int kWidth = 400;
constexpr int kHeight = 800;

QApplication &app()
{
    return benchApplication("bench_outline", false);
}

// A notebook of 10,000 notes: 500 roots with 19 children each, titles and excerpts of
// varying length.
struct Notebook
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    QStringList titles;
    QStringList excerpts;
    // The texts of each note's text and rich-text comments, one a line (empty for none).
    QStringList commentTexts;

    Notebook()
    {
        app();
        benchdb::ensureApplication();
        // Row pictures come through the note-media loader the application installs.
        mindmap::installMediaImageLoader();
        store = benchdb::openMainStore(dir.filePath("Corvanelles.sqlite"));
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        // The one picture every picture comment and picture excerpt shows.
        QImage picture(600, 300, QImage::Format_RGB32);
        picture.fill(QColor(250, 248, 240));
        QPainter painter(&picture);
        painter.fillRect(QRect(40, 40, 300, 60), Qt::darkGray);
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        QlModelTool::globalInstance()->setMediaForHash(png, kPaint);
        addNotebook(ctx, "T", kNotes, this);
    }
    ~Notebook() { QlModelTool::setMainStore(nullptr); }

    // A notebook of `count` notes in the main store: roots of 20 notes each (the root and its
    // 19 children), titles and excerpts of varying length. `texts` collects what the list
    // view baseline shows.
    static void addNotebook(store::Context *ctx, const QString &topicid, int count, Notebook *texts)
    {
        auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject("Topic"));
        topic->setTopicid(topicid);
        topic->setTitle("Bench " + topicid);
        QStringList roots;
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        for (int r = 0; r < count / 20; ++r) {
            QStringList children;
            QlBookNote *root = nullptr;
            for (int c = 0; c < 20; ++c) {
                const int n = r * 20 + c;
                const QString id = topicid == "T" ? QStringLiteral("note-%1").arg(n, 6, 10, QLatin1Char('0'))
                                                  : QStringLiteral("%1-%2").arg(topicid).arg(n, 6, 10, QLatin1Char('0'));
                auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
                note->setPrimitiveValue("noteid", id);
                note->setPrimitiveValue("topicid", topicid);
                note->setPrimitiveValue("notetitle", n % 3 ? textOf(n, 3 + n % 5) : QString());
                note->setPrimitiveValue("highlight_text", textOf(n + 7, 6 + (n * 7) % 40));
                // Where on its page the excerpt was taken (x and y in points, as the reader
                // writes them): rows show it as their page badge, which the PDF links.
                note->setPrimitiveValue("startpage", 1 + n / 30);
                note->setPrimitiveValue("startpos", QStringLiteral("72.5,%1").arg(90 + (n % 25) * 24));
                // Comments of every measured kind: plain text, rich text, pictures; some
                // excerpts are pictures.
                QVariantList comments;
                QStringList commentTexts;
                if (n % 3 == 0)
                    commentTexts << textOf(n + 3, 4 + n % 30);
                if (n % 5 == 0)
                    commentTexts << textOf(n + 5, 12);
                if (n % 3 == 0)
                    comments << QVariantMap{{"type", "TextNote"}, {"text", textOf(n + 3, 4 + n % 30)}};
                if (n % 5 == 0)
                    comments << QVariantMap{{"type", "HtmlNote"},
                                            {"html", "<p>" + textOf(n + 5, 12) + "</p>"},
                                            {"text", textOf(n + 5, 12)},
                                            {"rtf", Rtf::write(AttributedString(textOf(n + 5, 12),
                                                                                {{"bold", true}}))}};
                if (n % 7 == 0)
                    comments << QVariantMap{{"type", "PaintNote"}, {"paint", kPaint}, {"size", QSizeF(300, 200)}};
                if (!comments.isEmpty())
                    note->setPrimitiveValue("notes", comments);
                if (n % 11 == 0)
                    note->setPrimitiveValue("highlight_pic",
                                            QVariantMap{{"paint", kPaint}, {"size", QSizeF(600, 300)}});
                note->setPrimitiveValue("note_date", base.addSecs(n));
                note->setPrimitiveValue("highlight_date", base.addSecs(n));
                if (texts) {
                    texts->commentTexts << commentTexts.join(QLatin1Char('\n'));
                    texts->titles << note->notetitle();
                    texts->excerpts << note->highlight_text();
                }
                if (c == 0) {
                    roots << id;
                    root = note;
                } else {
                    children << id;
                }
            }
            root->setMindlinks(children.join('|'));
            if (r % 20 == 19)
                benchdb::saveAndReset(ctx);
        }
        topic = QlModelTool::globalInstance()->getTopicFromId(topicid);
        topic->setMindlinks(roots.join('|'));
        benchdb::saveAndReset(ctx);
    }
};

Notebook &notebook()
{
    static Notebook *n = new Notebook;
    return *n;
}

std::unique_ptr<QStandardItemModel> rawModel()
{
    Notebook &nb = notebook();
    auto model = std::make_unique<QStandardItemModel>();
    for (int i = 0; i < kNotes; ++i) {
        const QString title = nb.titles.at(i);
        model->appendRow(new QStandardItem(title.isEmpty() ? nb.excerpts.at(i)
                                                           : title + '\n' + nb.excerpts.at(i)));
    }
    return model;
}

// With uniform sizes the list lays out no row but the first, whose height it gives them all:
// the plain list's way to its first screen, as the outline estimates the rows off it.
std::unique_ptr<QListView> rawView(bool uniform = false)
{
    auto view = std::make_unique<QListView>();
    view->setWordWrap(true);
    view->setUniformItemSizes(uniform);
    view->setResizeMode(QListView::Adjust);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->resize(kWidth, kHeight);
    view->show();
    return view;
}

std::unique_ptr<DigestTableView> outlineView()
{
    auto view = std::make_unique<DigestTableView>();
    view->resize(kWidth, kHeight);
    view->currTopic = "T";
    // The rest of a large notebook's list is read by finishLoading where a benchmark asks, not
    // on the worker behind it (RestLoad measures that).
    view->disableAsyncLoad = true;
    view->show();
    return view;
}

void paint(QWidget *viewport, QImage &image)
{
    image.fill(Qt::white);
    viewport->render(&image);
}

// What a window's event loop does between two frames.
void nextFrame()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Load_raw(benchmark::State &state)
{
    notebook();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto view = rawView(true);
        auto model = rawModel();
        view->setModel(model.get());
        view->doItemsLayout(); // the layout Qt would run on its next pass: every item's size
        paint(view->viewport(), image);
        state.PauseTiming();
        view.reset();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(Load_raw)->Unit(benchmark::kMillisecond)->Iterations(3);

// A reload of a list already shown, as the outline's warm reload is: the view stays, its model
// is made again from the strings and laid out.
void Load_raw_warm(benchmark::State &state)
{
    notebook();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    auto view = rawView(true);
    auto model = rawModel();
    view->setModel(model.get());
    view->doItemsLayout();
    paint(view->viewport(), image);
    for (auto _ : state) {
        auto next = rawModel();
        view->setModel(next.get());
        view->doItemsLayout();
        paint(view->viewport(), image);
        state.PauseTiming();
        model = std::move(next);
        state.ResumeTiming();
    }
}
BENCHMARK(Load_raw_warm)->Unit(benchmark::kMillisecond)->Iterations(3);

void Load_cold(benchmark::State &state)
{
    notebook();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto view = outlineView();
        view->loadBookNotes();
        paint(view->viewport(), image);
        state.PauseTiming();
        view->finishLoading();
        if (view->infoLst().size() != kNotes)
            state.SkipWithError("not every note loaded");
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(Load_cold)->Unit(benchmark::kMillisecond)->Iterations(3);

void Load_warm(benchmark::State &state)
{
    notebook();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    auto view = outlineView();
    view->loadBookNotes();
    view->finishLoading();
    for (auto _ : state) {
        view->loadBookNotes();
        paint(view->viewport(), image);
        state.PauseTiming();
        view->finishLoading();
        state.ResumeTiming();
    }
}
BENCHMARK(Load_warm)->Unit(benchmark::kMillisecond)->Iterations(3);

void Scroll_raw(benchmark::State &state)
{
    notebook();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    auto view = rawView();
    auto model = rawModel();
    view->setModel(model.get());
    view->doItemsLayout();
    paint(view->viewport(), image);
    QScrollBar *bar = view->verticalScrollBar();
    for (auto _ : state) {
        for (int y = 0; y <= bar->maximum(); y += kHeight) {
            bar->setValue(y);
            paint(view->viewport(), image);
            nextFrame();
        }
        bar->setValue(0);
    }
}
BENCHMARK(Scroll_raw)->Unit(benchmark::kMillisecond)->Iterations(2);

void Scroll_outline(benchmark::State &state)
{
    notebook();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    auto view = outlineView();
    view->loadBookNotes();
    view->finishLoading();
    paint(view->viewport(), image);
    for (auto _ : state) {
        for (qreal y = 0; y <= view->maximumContentOffset(); y += kHeight) {
            view->setContentOffset(y);
            paint(view->viewport(), image);
            nextFrame();
        }
        view->setContentOffset(0);
    }
}
BENCHMARK(Scroll_outline)->Unit(benchmark::kMillisecond)->Iterations(2);

// The notes of the bench notebook, read once.
const QList<QlBookNote *> &benchNotes()
{
    static QList<QlBookNote *> notes = [] {
        notebook();
        return QlModelTool::globalInstance()->getFocusNotesFromTopicFocus("T", false);
    }();
    return notes;
}

double layoutHeight(const QString &text, const QFont &font, double width)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        y += line.height();
    }
    layout.endLayout();
    return y;
}

void Heights_raw(benchmark::State &state)
{
    const QList<QlBookNote *> &notes = benchNotes();
    const RowMetrics m = RowMetrics::fromSettings(kWidth, 0);
    for (auto _ : state) {
        double total = 0;
        for (QlBookNote *note : notes) {
            total += layoutHeight(note->notetitle(), m.titleFont, m.titleWidth());
            total += layoutHeight(note->highlight_text(), m.highlightFont, m.highlightLabelWidth());
            for (const QVariant &v : note->notes()) {
                const QVariantMap c = v.toMap();
                total += layoutHeight(c.value("text").toString(), m.commentFont, m.commentLabelWidth());
                total += c.value("size").toSizeF().height();
            }
            total += note->highlight_pic().value("size").toSizeF().height() / 2;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(Heights_raw)->Unit(benchmark::kMillisecond)->Iterations(3);

void Heights_rows(benchmark::State &state)
{
    const QList<QlBookNote *> &notes = benchNotes();
    const RowMetrics m = RowMetrics::fromSettings(kWidth, 0);
    if (notes.size() != kNotes)
        state.SkipWithError("not every note read");
    for (auto _ : state) {
        qint64 total = 0;
        for (QlBookNote *note : notes)
            total += DigestTableViewCell::getHeight(note, m, 0) + DigestTableViewCell::getHeight(note, m, 1);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(Heights_rows)->Unit(benchmark::kMillisecond)->Iterations(3);

// Heap held by each view once loaded (and scrolled through), beside each other.
void Memory_report(benchmark::State &state)
{
    notebook();
    for (auto _ : state) {
    }
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QApplication::processEvents();
    const std::size_t before = benchmem::heapInUse();
    auto model = rawModel();
    auto raw = rawView();
    raw->setModel(model.get());
    raw->doItemsLayout();
    for (int y = 0; y <= raw->verticalScrollBar()->maximum(); y += kHeight) {
        raw->verticalScrollBar()->setValue(y);
        paint(raw->viewport(), image);
        nextFrame();
    }
    const std::size_t rawHeap = benchmem::heapInUse() - before;
    raw.reset();
    model.reset();
    QApplication::processEvents();
    // The note records the outline reads count as its own: start from an empty context.
    benchdb::saveAndReset(QlModelTool::globalInstance()->managedObjectContext());

    const std::size_t before2 = benchmem::heapInUse();
    auto view = outlineView();
    view->loadBookNotes();
    view->finishLoading();
    for (qreal y = 0; y <= view->maximumContentOffset(); y += kHeight) {
        view->setContentOffset(y);
        paint(view->viewport(), image);
        nextFrame();
    }
    // Renders still under way finish and land in the image cache.
    for (int i = 0; i < 50; ++i) {
        QThread::msleep(20);
        nextFrame();
    }
    const std::size_t outlineHeap = benchmem::heapInUse() - before2;
    const qsizetype widgets = view->visibleRowWidgets().size();
    const int cached = int(view->imageCache().count());
    const double cacheLimit = double(view->imageCache().maxCost());

    // The parts, each measured by letting it go: the picture cache (what it alone holds; the
    // rows on screen keep their own pictures), then the view, then the values of the note
    // records its load read (the data model's, shared with the window's other panes), then the
    // records themselves. What is left was filled elsewhere meanwhile.
    std::size_t mark = benchmem::heapInUse();
    view->imageCache().clear();
    const double cacheHeap = double(mark) - double(benchmem::heapInUse());
    QList<QlBookNote *> notes;
    for (const OutlineRow *row : view->infoLstBack())
        notes << row->note;
    mark = benchmem::heapInUse();
    view.reset();
    nextFrame();
    const double ownHeap = double(mark) - double(benchmem::heapInUse());
    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    mark = benchmem::heapInUse();
    for (QlBookNote *note : std::as_const(notes))
        context->refreshObject(note, false);
    const double valueHeap = double(mark) - double(benchmem::heapInUse());
    const qsizetype recordCount = notes.size();
    notes = {};
    mark = benchmem::heapInUse();
    benchdb::saveAndReset(context);
    const double shellHeap = double(mark) - double(benchmem::heapInUse());
    const double elsewhere = double(outlineHeap) - cacheHeap - ownHeap - valueHeap - shellHeap;

    const double mib = 1048576.0;
    auto ratio = [&](double bytes) { return rawHeap ? bytes / double(rawHeap) : 0.0; };
    std::printf("heap held after scrolling through: list view %.1f MiB, outline %.1f MiB (ratio %.2f); "
                "live row widgets %lld\n",
                rawHeap / mib, outlineHeap / mib, ratio(double(outlineHeap)), qlonglong(widgets));
    std::printf("  note records the load read (%lld, the data model's): %.1f MiB (ratio %.2f): "
                "values %.1f MiB, records without values %.1f MiB\n",
                qlonglong(recordCount), (valueHeap + shellHeap) / mib, ratio(valueHeap + shellHeap),
                valueHeap / mib, shellHeap / mib);
    std::printf("  picture cache: %d pictures, %.1f MiB (ratio %.2f; its limit %.1f MiB, ratio %.2f)\n",
                cached, cacheHeap / mib, ratio(cacheHeap), cacheLimit / mib, ratio(cacheLimit));
    std::printf("  the outline's own rows, heights and widgets: %.1f MiB (ratio %.2f)\n", ownHeap / mib,
                ratio(ownHeap));
    std::printf("  held elsewhere since the load (process-wide caches the rows filled): %.1f MiB "
                "(ratio %.2f)\n",
                elsewhere / mib, ratio(elsewhere));
    state.counters["outline_per_raw"] = ratio(double(outlineHeap));
    state.counters["own_per_raw"] = ratio(ownHeap);
    state.counters["cache_per_raw"] = ratio(cacheHeap);
    state.counters["records_per_raw"] = ratio(valueHeap + shellHeap);
}
BENCHMARK(Memory_report)->Iterations(1);


// The rows' texts (title, excerpt and the texts of text and rich-text comments), each row's laid
// out by QTextDocument at the page width, pages broken as the outline breaks them (a page ends
// with the row that passes 792 points). Answers the milliseconds it took.
double writeRawPdf(const QString &path)
{
    Notebook &nb = notebook();
    QElapsedTimer timer;
    timer.start();
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(612, 792), QPageSize::Point), QPageLayout::Portrait,
                                     QMarginsF()));
    QPainter painter(&writer);
    qreal y = 0;
    QTextDocument doc;
    doc.setTextWidth(612);
    for (int i = 0; i < kNotes; ++i) {
        const QString title = nb.titles.at(i);
        QString text = title.isEmpty() ? nb.excerpts.at(i) : title + '\n' + nb.excerpts.at(i);
        if (!nb.commentTexts.at(i).isEmpty())
            text += '\n' + nb.commentTexts.at(i);
        doc.setPlainText(text);
        const qreal h = doc.size().height();
        painter.save();
        painter.translate(0, y);
        doc.drawContents(&painter);
        painter.restore();
        y += h;
        if (y > 792 && i + 1 < kNotes) {
            writer.newPage();
            y = 0;
        }
    }
    painter.end();
    return double(timer.elapsed());
}

void Pdf_raw(benchmark::State &state)
{
    notebook();
    QTemporaryDir dir;
    for (auto _ : state)
        writeRawPdf(dir.filePath("raw.pdf"));
}
BENCHMARK(Pdf_raw)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each export follows a run of the texts alone, so both sides of a pair meet the same load on a
// busy machine; the ratio is of the two sides' medians, with the pairs' own ratios beside it.
void Pdf_outline(benchmark::State &state)
{
    notebook();
    QTemporaryDir dir;
    auto view = outlineView();
    view->resize(612, kHeight);
    view->loadBookNotes();
    view->finishLoading();
    view->expandOrCollapseAll(true);
    view->loadBookNotes();
    // The reloads the unfolding asked for happen before the rows are opened.
    for (int i = 0; i < 50; ++i) {
        QThread::msleep(20);
        nextFrame();
    }
    view->setFoldScale(1.5);
    std::vector<double> times, rawTimes, pairRatios;
    int pages = 0;
    double peak = 0, above = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rawTimes.push_back(writeRawPdf(dir.filePath("raw.pdf")));
        // The export's own peak: the texts' run before it does not count.
        benchmem::resetPeak();
        const double before = benchmem::peakResidentMb();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        pages = view->renderToPDFFile(dir.filePath("outline.pdf"), QSizeF(612, 792));
        times.push_back(double(timer.elapsed()));
        pairRatios.push_back(times.back() / std::max(1.0, rawTimes.back()));
        const double reached = benchmem::peakResidentMb();
        if (reached > peak) {
            peak = reached;
            above = reached - before;
        }
    }
    const double ms = benchtime::median(times);
    const double rawMs = benchtime::median(rawTimes);
    std::printf("outline PDF: %d pages, %d links, %.0f ms against %.0f ms for the texts alone (ratio %.2f; "
                "pairs %.2f to %.2f); peak resident %.1f MiB (%.1f MiB above the start)\n",
                pages, view->pdfLinkCount(), ms, rawMs, rawMs > 0 ? ms / rawMs : 0.0,
                *std::min_element(pairRatios.begin(), pairRatios.end()),
                *std::max_element(pairRatios.begin(), pairRatios.end()), peak, above);
    state.counters["pdf_per_raw"] = rawMs > 0 ? ms / rawMs : 0.0;
    state.counters["peak_mib"] = peak;
}
BENCHMARK(Pdf_outline)->Unit(benchmark::kMillisecond)->Iterations(5);

// First rows painted at three sizes of notebook (1,000, 10,000 and 100,000 notes, each a fresh
// list over records read anew), and the reload after a command: the first screen is not to
// wait for rows off it, so the largest is held against the smallest in the same run.
QString scaledTopic(int notes)
{
    if (notes == kNotes)
        return QStringLiteral("T");
    static QSet<int> made;
    const QString topic = QStringLiteral("S%1").arg(notes);
    if (!made.contains(notes)) {
        notebook();
        Notebook::addNotebook(QlModelTool::globalInstance()->managedObjectContext(), topic, notes, nullptr);
        made.insert(notes);
    }
    return topic;
}

// Of one size: the first rows painted, the whole list in (the first rows, then the rest the
// outline reads after that paint), and the reload after a command to its first rows painted (ms).
struct FirstRowsFigure
{
    double first = 0;
    double whole = 0;
    double reload = 0;
};

std::map<int, FirstRowsFigure> &firstRowsFigures()
{
    static std::map<int, FirstRowsFigure> figures;
    return figures;
}

void FirstRows(benchmark::State &state)
{
    const int notes = int(state.range(0));
    const QString topic = scaledTopic(notes);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> cold, whole, reload;
    for (auto _ : state) {
        state.PauseTiming();
        benchdb::saveAndReset(QlModelTool::globalInstance()->managedObjectContext());
        auto view = outlineView();
        view->currTopic = topic;
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        view->loadBookNotes();
        paint(view->viewport(), image);
        cold.push_back(benchtime::ms(timer));
        state.PauseTiming();
        view->finishLoading();
        whole.push_back(benchtime::ms(timer));
        if (view->infoLstBack().size() != notes)
            state.SkipWithError("not every note loaded");
        timer.start();
        view->loadBookNotes();
        paint(view->viewport(), image);
        reload.push_back(benchtime::ms(timer));
        view->finishLoading();
        view.reset();
        nextFrame();
        state.ResumeTiming();
    }
    auto &figures = firstRowsFigures();
    figures[notes] = {benchtime::median(cold), benchtime::median(whole), benchtime::median(reload)};
    state.counters["whole_ms"] = figures[notes].whole;
    state.counters["reload_ms"] = figures[notes].reload;
    if (figures.size() == 3) {
        const FirstRowsFigure &small = figures.begin()->second;
        const FirstRowsFigure &middle = std::next(figures.begin())->second;
        const FirstRowsFigure &large = figures.rbegin()->second;
        std::printf("outline first rows painted: %.1f ms at %d notes, %.1f ms at %d, %.1f ms at %d "
                    "(largest per smallest %.2f); whole list in %.1f / %.1f / %.1f ms; "
                    "reload %.1f / %.1f / %.1f ms (ratio %.2f)\n",
                    small.first, figures.begin()->first, middle.first, std::next(figures.begin())->first,
                    large.first, figures.rbegin()->first, small.first > 0 ? large.first / small.first : 0.0,
                    small.whole, middle.whole, large.whole, small.reload, middle.reload, large.reload,
                    small.reload > 0 ? large.reload / small.reload : 0.0);
        state.counters["largest_per_smallest"] = small.first > 0 ? large.first / small.first : 0.0;
    }
}
BENCHMARK(FirstRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The rest of a large notebook's outline after its first paint: the event loop runs as a
// window's does, each pass timed, until the whole list is in. The baseline reads the rest in
// one go on the main thread after the same first paint, the plain way, which holds input that
// long.
void RestLoad(benchmark::State &state)
{
    notebook();
    const int notes = int(state.range(0));
    const QString topic = scaledTopic(notes);
    // The application's fast worker.
    static std::unique_ptr<AsyncTaskManager> fast = AsyncTaskManager::initFast();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> longest, whole, oneGo;
    for (auto _ : state) {
        state.PauseTiming();
        // The plain way first: every row read in one go after the first paint.
        benchdb::saveAndReset(QlModelTool::globalInstance()->managedObjectContext());
        {
            auto view = outlineView();
            view->currTopic = topic;
            // As in a window whose list showed a notebook before: the scroll bar is there.
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            nextFrame();
            view->loadBookNotes();
            paint(view->viewport(), image);
            QElapsedTimer timer;
            timer.start();
            view->finishLoading();
            paint(view->viewport(), image);
            oneGo.push_back(benchtime::ms(timer));
            if (view->infoLstBack().size() != notes)
                state.SkipWithError("not every note loaded in one go");
        }
        nextFrame();
        benchdb::saveAndReset(QlModelTool::globalInstance()->managedObjectContext());
        DigestTableView::setFastTaskManager(fast.get());
        auto view = outlineView();
        view->currTopic = topic;
        view->disableAsyncLoad = false;
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Laid out as a shown window is before its list loads.
        nextFrame();
        view->loadBookNotes();
        paint(view->viewport(), image);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        double worst = 0;
        while (view->showsFirstScreenOnly() && timer.elapsed() < 60000) {
            QElapsedTimer pass;
            pass.start();
            QApplication::processEvents();
            const qint64 ns = pass.nsecsElapsed();
            worst = std::max(worst, double(ns) / 1e6);
            if (ns < 200000)
                QThread::usleep(200);
        }
        paint(view->viewport(), image);
        whole.push_back(benchtime::ms(timer));
        longest.push_back(worst);
        state.PauseTiming();
        DigestTableView::setFastTaskManager(nullptr);
        if (view->infoLstBack().size() != notes)
            state.SkipWithError("not every note loaded");
        view.reset();
        nextFrame();
        state.ResumeTiming();
    }
    const double stall = benchtime::median(longest);
    const double plain = benchtime::median(oneGo);
    std::printf("outline rest at %d notes: longest pass %.1f ms, whole list in %.0f ms; read in one go on the "
                "main thread %.0f ms (longest pass per one go %.3f)\n",
                notes, stall, benchtime::median(whole), plain, plain > 0 ? stall / plain : 0.0);
    state.counters["longest_pass_ms"] = stall;
    state.counters["one_go_ms"] = plain;
    state.counters["whole_ms"] = benchtime::median(whole);
}
BENCHMARK(RestLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
