// SPDX-License-Identifier: AGPL-3.0-or-later
// Importing 500 highlight annotations of a copy of the corpus manual (written with `mutool run`
// at set-up) with the reader's import, beside the engine facade alone rendering the same
// annotation pictures and page areas in the same run. Twice: the 500 spread over the first 50
// pages and over all pages, so the peak resident growth can be compared across page counts.
// Each is timed in three turns, the baseline and the import into a fresh store each turn, and
// the medians compared.
#include "../db/BenchStore.h"

#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBook.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageView.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "BenchMemory.h"
#include "BenchTiming.h"
#include "BenchTurns.h"
#include "CorpusReaderStore.h"

using benchtime::ms;

void benchmark_sink(int v);

namespace {

const QString kTopic = QStringLiteral("B3A1C2D4-0000-4000-8000-00000000A218");
constexpr int kAnnots = 500;
constexpr int kTurns = 3;
const char *kCorpus = CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf";

const char *kScript =
    "var doc = new PDFDocument(scriptArgs[0]);\n"
    "var n = Math.min(doc.countPages(), parseInt(scriptArgs[3]));\n"
    "var total = parseInt(scriptArgs[2]);\n"
    "for (var i = 0; i < total; i++) {\n"
    "  var page = doc.loadPage(i % n);\n"
    "  var annot = page.createAnnotation('Highlight');\n"
    "  var y = 60 + (Math.floor(i / n) % 20) * 30;\n"
    "  annot.setQuadPoints([[72, y, 300, y, 72, y + 20, 300, y + 20]]);\n"
    "  annot.setColor([1, 1, 0]);\n"
    "  annot.update();\n"
    "}\n"
    "doc.save(scriptArgs[1], 'compress');\n";

class ImportStore final : public BlankReaderStore
{
public:
    QString path;
    QString bookPath(const QString &) override { return path; }
};

// The facade alone: every annotation's picture and the page area under it.
double baseline(long view, const QString &md5)
{
    QElapsedTimer t;
    t.start();
    auto api = PdfObjCAPI::initWithViewHandle(view);
    auto tool = QlModelTool::globalInstance();
    const int pages = api ? api->pageCount() : 0;
    for (int n = 1; n <= pages; ++n) {
        api->getPdfAnnotsBlock(n, [&](const QVariantMap &record) {
            const QImage image = api->copyAnnotToBitmap(record);
            const QRectF rect = record.value(QStringLiteral("rect")).toRectF();
            QVariantList newLst;
            const QVariantMap area = PDFPageView::copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
                {QVariantMap{{QStringLiteral("pageNo"), n}, {QStringLiteral("rect"), rect}}}, {}, &newLst,
                api.get(), md5, kTopic, tool.get());
            benchmark_sink(image.width() + area.size());
        });
        api->freePage(n);
    }
    return ms(t);
}

} // namespace

int benchmark_sink_value = 0;
void benchmark_sink(int v) { benchmark_sink_value += v; }

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    QlModelTool::registerWithModel();
    for (int spread : {50, 100000}) {
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("annotate.js"));
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(kScript) < 0)
            return 1;
        f.close();
        const QString own = dir.filePath(QStringLiteral("annotated.pdf"));
        if (QProcess::execute(QStringLiteral("mutool"),
                              {QStringLiteral("run"), script, QString::fromUtf8(kCorpus), own,
                               QString::number(kAnnots), QString::number(spread)}) != 0) {
            std::printf("mutool could not write the annotated copy\n");
            return 1;
        }
        const QString md5 = QString::asprintf("%064d", 8218 + spread);
        const int pages = std::min(spread, 311);
        // The import and its baseline in turns, each turn into a store of its own (a second
        // import into the same notebook recognises every annotation and makes nothing): one
        // run each beside the other let a swing of the machine's load decide the ratio.
        benchtime::Turns turns;
        double growth = 0;
        for (int turn = 0; turn < kTurns; ++turn) {
            QTemporaryDir turnDir;
            benchdb::openMainStore(turnDir.filePath(QStringLiteral("Corvanelles.sqlite")));
            auto tool = QlModelTool::globalInstance();
            auto *topic =
                dynamic_cast<QlTopic *>(tool->managedObjectContext()->insertNewObject(QStringLiteral("Topic")));
            topic->setTopicid(kTopic);
            topic->setTitle(QStringLiteral("Bench"));
            topic->setLocalbookmd5(md5);
            tool->savedb();
            auto store = std::make_unique<ImportStore>();
            store->path = own;
            ReaderStore::setShared(std::move(store));
            int made = 0;
            {
                BookViewController reader;
                reader.view()->resize(1280, 800);
                reader.view()->show();
                if (!reader.openDocument({md5, QStringLiteral("annotated.pdf"), true}, kTopic, QString(), std::nullopt))
                    return 1;
                QCoreApplication::processEvents();
                const double rawMs = baseline(reader.pdfHandle(), md5);
                benchmem::resetPeak();
                const double before = benchmem::peakResidentMb();
                QElapsedTimer t;
                t.start();
                made = reader.importPdfAnnots();
                turns.add(ms(t), rawMs);
                growth = std::max(growth, benchmem::peakResidentMb() - before);
                reader.closeBook();
            }
            QlUndoManager::sharedInstance()->clearAll();
            ReaderStore::setShared(nullptr);
            QlModelTool::setMainStore(nullptr);
            if (made != kAnnots) {
                std::printf("the import made %d notes of %d annotations\n", made, kAnnots);
                return 1;
            }
        }
        const double importMs = turns.operationMedian(), rawMs = turns.rawMedian();
        std::printf("Importing %d highlights over %d pages, in turns: import %.1f ms, facade pictures and areas "
                    "%.1f ms, ratio %.2f (target <= 2; pairs %.2f-%.2f over %zu turns); peak resident growth "
                    "%.1f MiB (must not grow with the page count)\n",
                    kAnnots, pages, importMs, rawMs, importMs / std::max(1e-6, rawMs), turns.lowPair(),
                    turns.highPair(), turns.turns(), growth);
    }
    return 0;
}
