// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's note side on the corpus manual (311 pages) with a generated notebook of
// 10,000 excerpts, 32 or 33 per page, offscreen at 1280 x 800, each beside the same work done
// without the reader in the same run:
//   RefreshHighlights  the visible pages' notes reloaded and redrawn (paints delivered),
//                      against the model tool's getBookNotes for the same pages alone
//   ExcerptEndDrag     an excerpt's end handle dragged over 60 moves (re-selection, note
//                      geometry, redraw), against 60 facade selections of the same ranges
#include "../db/BenchStore.h"

#include <platform/foundation/ThreadPool.h>
#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderServices.h>

#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <vector>

#include "BenchTiming.h"
#include "CorpusReaderStore.h"

using benchtime::ms;

namespace {

const QString kMd5 = QString(32, QLatin1Char('9'));
const QString kTopic = QStringLiteral("B3A1C2D4-0000-4000-8000-00000000BE00");
constexpr int kNotes = 10000;

// 10,000 text excerpts spread evenly over the pages, each a strip of one line.
void makeNotebook(store::Context *ctx, int pages)
{
    auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    topic->setTopicid(kTopic);
    topic->setTitle(QStringLiteral("Bench"));
    topic->setLocalbookmd5(kMd5);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < kNotes; ++i) {
        // Integer division spreads the notes in page order: with 311 pages, note 0 falls on page
        // 1, notes 3827 to 3858 on page 120 and note 9999 on page 311. The largest product, about
        // 3.1 million, fits an int.
        const int page = 1 + i * pages / kNotes;
        // Slots put the strips at y 740 down to 120 in steps of 20. On a page with 33 notes the
        // last one shares its slot with the first, so those two strips coincide.
        const int slot = i % 32;
        auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QlBookNote::entityName()));
        note->setNoteid(QStringLiteral("BENCH-%1").arg(i, 6, 10, QLatin1Char('0')));
        note->setTopicid(kTopic);
        note->setBookmd5(kMd5);
        note->setStartpage(page);
        note->setEndpage(page);
        const double y = 740 - slot * 20;
        note->setStartpos(QString::asprintf("%f,%f", 72.0, y));
        note->setEndpos(QString::asprintf("%f,%f", 300.0, y - 12));
        note->setHighlight_text(QStringLiteral("excerpt %1").arg(i));
        note->setHighlight_style(QStringLiteral("quills-annotation0"));
        note->setHighlight_date(now);
        note->setNote_date(now);
    }
}

// Waits for the current page's image, then for the queue's remaining jobs, then handles the events
// they left, so that a benchmark starts on a quiet reader. The result speaks of the current page
// only.
bool waitPainted(BookViewController &reader)
{
    const bool painted = benchtime::waitUntil([&] {
        PDFPageScrollView *page = reader.currPageView();
        return page && page->imageView() && !page->imageView()->backImage().isNull();
    });
    if (reader.queue())
        reader.queue()->waitForDone();
    QCoreApplication::processEvents();
    return painted;
}

// Each run first loads the notes through the model tool, then lets the reader refresh the same
// pages, so both medians come from neighbouring moments of one process. The page must stay put
// during the runs, because the list of pages is taken once at the start.
void benchRefresh(BookViewController &reader, QlModelTool &tool)
{
    reader.pdfGotoPage(120);
    waitPainted(reader);
    QList<int> pages;
    for (PDFPageScrollView *p : reader.visiblePages())
        if (p->imageView())
            pages << int(p->imageView()->pageNo());
    std::vector<double> readerRuns, rawRuns, paintedRuns;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        for (int page : pages)
            tool.getBookNotesTopicidPageNoFocusNoteIdsTempNotesOptimizeForManyBooks(
                kMd5, kTopic, page, {}, {}, false);
        rawRuns.push_back(ms(t));
        t.restart();
        reader.RefreshHighlights({});
        readerRuns.push_back(ms(t));
        // The timer is not restarted after the reader's figure, so the painted figure holds the
        // refresh and the delivery of its events together.
        QCoreApplication::processEvents();
        paintedRuns.push_back(ms(t));
    }
    // Setting the variable is enough, even to an empty value. The breakdown runs after the timed
    // runs and leaves their medians untouched.
    if (qEnvironmentVariableIsSet("BENCH_READER_NOTES_PARTS")) {
        // Slots 0 to 3 add up over all visible pages, while slot 4 is taken once per run, after
        // the pages. Dividing by the 5 runs gives the cost of one whole refresh, not of one page.
        double parts[5] = {0, 0, 0, 0, 0};
        for (int run = 0; run < 5; ++run) {
            for (PDFPageScrollView *p : reader.visiblePages()) {
                PDFPageView *v = p->imageView();
                if (!v)
                    continue;
                QElapsedTimer t;
                t.start();
                v->setBookNotes(reader.notesOfPage(v->pageNo()));
                parts[0] += ms(t);
                t.restart();
                v->refreshUserLayer();
                parts[1] += ms(t);
                t.restart();
                v->refreshPaintViews();
                parts[2] += ms(t);
                t.restart();
                p->loadBookSketch();
                parts[3] += ms(t);
            }
            QElapsedTimer t;
            t.start();
            QCoreApplication::processEvents();
            parts[4] += ms(t);
        }
        std::printf("parts per refresh: notes %.2f, user layer %.2f, paint views %.2f, sketch %.2f, "
                    "events %.2f ms\n", parts[0] / 5, parts[1] / 5, parts[2] / 5, parts[3] / 5, parts[4] / 5);
    }
    const double r = benchtime::median(readerRuns);
    const double raw = benchtime::median(rawRuns);
    int shown = 0;
    for (PDFPageScrollView *p : reader.visiblePages())
        if (p->imageView())
            shown += int(p->imageView()->bookNotes().size());
    // The target applies to the refresh call alone; the time with painting follows on a line of
    // its own without a target.
    std::printf("RefreshHighlights: %d visible pages, %d notes: reader %.2f ms, getBookNotes %.2f ms, "
                "ratio %.2f (target <= 2)\n",
                int(pages.size()), shown, r, raw, r / std::max(1e-6, raw));
    const double painted = benchtime::median(paintedRuns);
    std::printf("with the page views painted: %.2f ms, ratio %.2f\n", painted, painted / std::max(1e-6, raw));
    // Standard output may be buffered in full when it goes to a pipe; flushing keeps these figures
    // even if the drag benchmark ends the process early.
    std::fflush(stdout);
}

// Makes one excerpt, finds where its end handle lies on screen, and drags it through 60 points,
// while the facade selects the 60 matching ranges. A step that fails prints its reason and
// returns, and main still exits with 0.
void benchEndDrag(BookViewController &reader, PdfObjCAPI *api)
{
    const int page = 3;
    reader.pdfGotoPage(page);
    waitPainted(reader);
    PDFPageView *v = reader.pageViewOfPageNo(page) ? reader.pageViewOfPageNo(page)->imageView() : nullptr;
    if (!v) {
        std::printf("ExcerptEndDrag: page not shown\n");
        return;
    }
    const QRectF m = v->cvtPageRect();
    // Right of the generated notes' strips (x 72 to 300), so the new excerpt touches none.
    PDF_Selection first{page, m.left() + 330, m.top() + m.height() - 150, page, m.left() + 540,
                        m.top() + m.height() - 175};
    reader.selState().sel = first;
    reader.setPDFSelectionTexSelModeWholeWordExtendWidth(&first, true, true, false);
    // The excerpt is made from the selection set just above and then fetched as the focused note,
    // so the selection calls have to come first.
    reader.highlight(nullptr);
    QlBookNote *note = reader.pdfFocusNote();
    if (!note) {
        std::printf("ExcerptEndDrag: no excerpt made\n");
        return;
    }
    v = reader.pageViewOfPageNo(page)->imageView();
    // The pieces are calculated before selectionData is asked for them; the last piece decides
    // where the handle is.
    v->calcSelList(note);
    const QVariantList list = PDFPageView::selectionData(note).value(QStringLiteral("selLst")).toList();
    if (list.isEmpty()) {
        std::printf("ExcerptEndDrag: the excerpt has no pieces (page %d-%d, %s / %s, text '%s', m %.0f %.0f %.0f %.0f)\n",
                    note->startpage().toInt(), note->endpage().toInt(), qPrintable(note->startpos()),
                    qPrintable(note->endpos()), qPrintable(note->highlight_text().left(40)), m.left(), m.top(),
                    m.width(), m.height());
        return;
    }
    // Turns page units into widget pixels: a page 612 wide shown 1224 pixels wide gives 2.
    const double zoom = v->width() / v->pageSize().width();
    // Takes a page position to the scroll view's content coordinates, which the pan methods are
    // given: page space to view space, scaled to pixels, mapped into the scroll view, then into
    // its content. toPoint rounds to whole pixels.
    auto contentOf = [&](QPointF cvt) {
        return reader.contentPoint(v->mapTo(reader.pagingScrollView(), (v->cvtToView(cvt) * zoom).toPoint()));
    };
    // Normalizing makes right() and bottom() the larger edges even if the conversion turns the
    // rectangle over.
    const QRectF last = v->cvtRectToView(list.last().toMap().value(QStringLiteral("rect")).toRectF()).normalized();
    // The grab point lies 4 units under the last piece's lower right corner, scaled by the zoom.
    // If this misses the handle, the selType check below stops the benchmark.
    const QPointF handle = reader.contentPoint(
        v->mapTo(reader.pagingScrollView(), (QPointF(last.right(), last.bottom() + 4) * zoom).toPoint()));
    std::vector<QPointF> targets;
    std::vector<PDF_Selection> ranges;
    for (int i = 1; i <= 60; ++i) {
        // The end moves in equal steps from 175 below top() + height() to 125 above top(). On a
        // page 792 high that is 492 units, 8.2 per move. Dividing by 60.0 keeps the fraction; an
        // integer division would give 0 until the last move.
        const QPointF cvt(m.left() + 540, m.top() + m.height() - 175 - (m.height() - 300) * i / 60.0);
        targets.push_back(contentOf(cvt));
        // Start and end match what the drag reaches at the same move, so both sides select the
        // same text. The start never moves.
        ranges.push_back(PDF_Selection{page, m.left() + 330, m.top() + m.height() - 150, page, cvt.x(), cvt.y()});
    }
    // One untimed selection of the longest range, so that whatever the facade prepares on first
    // use of the page stays out of the first raw run.
    api->selectTextRectTextSelModeWholeWord(ranges.back(), true, true);
    std::vector<double> readerRuns, rawRuns, paintedRuns;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        for (const PDF_Selection &s : ranges)
            api->selectTextRectTextSelModeWholeWord(s, true, true);
        rawRuns.push_back(ms(t));
        // Focusing the note and taking hold of the handle happen before the timer restarts, so
        // only the moves are counted.
        reader.setPdfFocusNote(note);
        reader.panBegan(handle, 1);
        if (reader.selState().selType != 2) {
            std::printf("ExcerptEndDrag: the end handle was not taken\n");
            return;
        }
        t.restart();
        // No events are handled between these moves, so repaints the widgets have queued wait
        // until the loop is over. That is why painting needs the second drag below.
        for (const QPointF &p : targets)
            reader.panChanged(p, 1);
        readerRuns.push_back(ms(t));
        reader.panEnded(targets.back(), false); // put back: every run drags the same range
        QCoreApplication::processEvents();
        // The drag that just ended may have changed the focus and the grip, so both are set up
        // again for the painted pass.
        reader.setPdfFocusNote(note);
        reader.panBegan(handle, 1);
        t.restart();
        for (const QPointF &p : targets) {
            reader.panChanged(p, 1);
            // Handling events inside the loop makes each move pay for its own repaint instead of
            // letting queued ones merge.
            QCoreApplication::processEvents();
        }
        paintedRuns.push_back(ms(t));
        reader.panEnded(targets.back(), false);
        QCoreApplication::processEvents();
    }
    const double r = benchtime::median(readerRuns);
    const double raw = benchtime::median(rawRuns);
    std::printf("ExcerptEndDrag of 60 moves: reader %.2f ms, facade %.2f ms, ratio %.2f (target <= 2)\n", r,
                raw, r / std::max(1e-6, raw));
    const double painted = benchtime::median(paintedRuns);
    std::printf("with the page views painted after every move: %.2f ms, ratio %.2f\n", painted,
                painted / std::max(1e-6, raw));
}

} // namespace

// Fills and saves the notebook, opens the manual once and runs both benchmarks on that one reader.
// The refresh goes first, before the drag benchmark adds its own excerpt to the notebook.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QlModelTool::registerWithModel();
    QTemporaryDir dir;
    benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    makeNotebook(tool->managedObjectContext(), 311);
    tool->savedb();
    ReaderStore::setShared(std::make_unique<CorpusReaderStore>());
    {
        BookViewController reader;
        reader.view()->resize(1280, 800);
        reader.view()->show();
        if (!reader.openDocument({kMd5, QStringLiteral("gnuplot.pdf"), true}, kTopic, QString(), std::nullopt))
            return 1;
        auto api = PdfObjCAPI::initWithViewHandle(reader.pdfHandle());
        benchRefresh(reader, *tool);
        benchEndDrag(reader, api.get());
        // The facade works on the reader's own view handle, so it is let go while the book is
        // still open.
        api.reset();
        reader.closeBook();
    }
    // The reader's scope has ended by now, so nothing of it outlives the shared store or the main
    // store.
    ReaderStore::setShared(nullptr);
    QlModelTool::setMainStore(nullptr);
    return 0;
}
