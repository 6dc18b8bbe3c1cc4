// SPDX-License-Identifier: AGPL-3.0-or-later
// Exporting 50 annotated pages of the corpus manual (an excerpt on each of pages 1-50) to one
// PDF with the reader's export, its pauses set to nothing, beside the engine's painter device
// drawing the same 50 pages into a PDF writer at the same size in the same run. The export
// also turns the reader to every page, builds its page views, draws the excerpt layers and
// the reader's view, and joins the result with MuPDF. Three runs, each on a fresh store.
#include "../db/BenchStore.h"

#include <reader/BookViewController.h>
#include <reader/NotedBookPdfExport.h>
#include <reader/ReaderServices.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

#include "BenchNotes.h"
#include "BenchTiming.h"
#include "CorpusReaderStore.h"

using benchtime::ms;

namespace {

const QString kTopic = QStringLiteral("B3A1C2D4-0000-4000-8000-00000000E4B7");
constexpr int kPages = 50;
// The macro must expand to a string literal, because it is joined to the path at compile time.
const char *kCorpus = CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf";

// Answers with the same file whatever book is asked for, so path has to be set before the store is
// handed over.
class ExportStore final : public BlankReaderStore
{
public:
    QString path;
    QString bookPath(const QString &) override { return path; }
};

// Only inserts the objects; the caller saves them. The md5 must be the one later passed to
// openDocument, which ties the excerpts to the open book. The number is padded to six digits, so
// page 7 gets EXPORT-000007.
void makeNotebook(store::Context *ctx, const QString &md5)
{
    benchnotes::newCorpusNotebook(ctx, kTopic, md5);
    for (int page = 1; page <= kPages; ++page)
        benchnotes::newExcerpt(ctx, kTopic, md5, QStringLiteral("EXPORT-%1").arg(page, 6, 10, QLatin1Char('0')), page,
                               {72, 700}, {400, 660}, QStringLiteral("excerpt %1").arg(page));
}

// The engine's painter device alone: the same pages into a PDF writer, fitted to the canvas.
double baseline(long view, const QString &out)
{
    QElapsedTimer t;
    t.start();
    const QSizeF canvas(1024, 1366);
    QPdfWriter writer(out);
    // At 72 dots per inch one painter unit is one point, so the canvas size serves both as page
    // size and as drawing coordinates.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(canvas, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
    QPainter p(&writer);
    auto api = PdfObjCAPI::initWithViewHandle(view);
    for (int page = 1; api && page <= kPages; ++page) {
        // The writer starts with its first page already open; calling newPage() for page 1 would
        // leave a blank page in front.
        if (page > 1)
            writer.newPage();
        const QRectF media = api->mediaRectForPage(page);
        // The smaller ratio keeps the whole page on the canvas. A 612 x 792 page gives 1.673 and
        // 1.725, so it is drawn at 1.673, about 1024 x 1325.
        const double s = std::min(canvas.width() / media.width(), canvas.height() / media.height());
        api->drawPageInPainter(page, p, QRectF(0, 0, media.width() * s, media.height() * s));
    }
    // Ending the painter completes the PDF, so that work is counted before the clock is read.
    p.end();
    return ms(t);
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so this must be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    QlModelTool::registerWithModel();
    NotedBookPdfExport::timing() = {0, 0, 0, 0};
    // Replaces the save panel with a function that returns at once, so an unattended run does not
    // wait for a user.
    NotedBookPdfExport::savePanel() = [](QWidget *, const QString &) { return QString(); };
    std::vector<double> exportRuns, rawRuns;
    int pagesWritten = 0;
    for (int run = 0; run < 3; ++run) {
        // Declared first in the loop body, so the directory is removed last, after the objects
        // that use the files in it.
        QTemporaryDir dir;
        const QString own = dir.filePath(QStringLiteral("gnuplot.pdf"));
        QFile::copy(QString::fromUtf8(kCorpus), own);
        // A different 64-digit book id for each run, the number 8200, 8201 or 8202 padded with
        // zeros.
        const QString md5 = QString::asprintf("%064d", 8200 + run);
        benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        makeNotebook(tool->managedObjectContext(), md5);
        tool->savedb();
        auto store = std::make_unique<ExportStore>();
        store->path = own;
        ReaderStore::setShared(std::move(store));
        {
            // The inner scope destroys the reader before the shared store, undo history and main
            // store it works with are reset below.
            BookViewController reader;
            reader.view()->resize(1280, 800);
            reader.view()->show();
            if (!reader.openDocument({md5, QStringLiteral("gnuplot.pdf"), true}, kTopic, QString(), std::nullopt))
                return 1;
            // Lets events queued by showing the view and opening the book run now, outside both
            // timings.
            QCoreApplication::processEvents();
            // Draws through the handle the reader already holds, so the baseline does not include
            // opening the document.
            rawRuns.push_back(baseline(reader.pdfHandle(), dir.filePath(QStringLiteral("raw.pdf"))));
            QElapsedTimer t;
            // Started before the call, so the work done inside renderNotedBookToPdf counts as well
            // as what follows in the event loop.
            t.start();
            if (!reader.renderNotedBookToPdf(0))
                return 1;
            QEventLoop loop;
            QObject::connect(reader.pdfExport(), &NotedBookPdfExport::finished, &loop, &QEventLoop::quit);
            // Gives up waiting after ten minutes. With the loop as context object, a timer still
            // pending is dropped when the loop goes, and cannot fire into the next run.
            QTimer::singleShot(600000, &loop, &QEventLoop::quit);
            loop.exec();
            exportRuns.push_back(ms(t));
            pagesWritten = reader.pdfExport()->outcome().documentPages;
            // A failed export ends the program here, so its time never reaches the median.
            if (!reader.pdfExport()->outcome().written) {
                std::printf("the export failed: %s\n", qPrintable(reader.pdfExport()->outcome().error));
                return 1;
            }
            reader.closeBook();
        }
        // These singletons outlive the run; resetting them lets the next one start with no undo
        // history, reader store or database from this one.
        QlUndoManager::sharedInstance()->clearAll();
        ReaderStore::setShared(nullptr);
        QlModelTool::setMainStore(nullptr);
        std::printf("run %d: export %.1f ms (%d pages), painter device %.1f ms\n", run + 1,
                    exportRuns.back(), pagesWritten, rawRuns.back());
    }
    // With three runs the median ignores one outlier: 900, 950 and 1600 ms give 950. The ratio
    // below divides the two medians and is not a median of per-run ratios.
    const double e = benchtime::median(exportRuns);
    const double raw = benchtime::median(rawRuns);
    // The target is only printed; missing it does not change the exit status. The lower bound on
    // the divisor avoids dividing by zero.
    std::printf("Exporting %d annotated pages: export %.1f ms, painter device into a PDF writer %.1f ms, "
                "ratio %.2f (target <= 2)\n",
                kPages, e, raw, e / std::max(1e-6, raw));
    return 0;
}
