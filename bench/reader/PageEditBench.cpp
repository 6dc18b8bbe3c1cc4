// SPDX-License-Identifier: AGPL-3.0-or-later
// Deleting page 100 of the corpus manual (311 pages) carrying 2,000 notes, offscreen at
// 1280 x 800, beside the same file work done without the reader in the same run: MuPDF
// deleting the page and saving the file, plus the facade extracting each page's text once.
// The reader's edit also writes the page texts, moves the notes and page texts to the new
// identity, archives the notebook and opens the edited file again. Three runs, each on a fresh
// copy, store and cache folder.
#include "../db/BenchStore.h"

#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfPageEditor.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "BenchNotes.h"
#include "BenchTiming.h"
#include "CorpusReaderStore.h"

using benchtime::ms;

namespace {

const QString kTopic = QStringLiteral("B3A1C2D4-0000-4000-8000-00000000ED17");
constexpr int kNotes = 2000;
const char *kCorpus = CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf";

class EditStore final : public BlankReaderStore
{
public:
    QString docs;
    QString bookPath(const QString &md5) override
    {
        QlBook *b = QlModelTool::globalInstance()->getBookFromMd5(md5);
        return b ? QDir(docs).filePath(b->pathFile()) : QString();
    }
    QString documentsFolder() override { return docs; }
};

void makeNotebook(store::Context *ctx, const QString &md5, int pages)
{
    benchnotes::newCorpusNotebook(ctx, kTopic, md5);
    for (int i = 0; i < kNotes; ++i) {
        const double y = 740 - (i % 30) * 20;
        benchnotes::newExcerpt(ctx, kTopic, md5, QStringLiteral("EDIT-%1").arg(i, 6, 10, QLatin1Char('0')),
                               1 + i * pages / kNotes, {72, y}, {300, y - 12}, QStringLiteral("excerpt %1").arg(i));
    }
}

// The file work alone: the page's deletion saved by MuPDF, each page's text taken once.
double baseline(const QString &path, long view, int pages, const QString &out)
{
    QElapsedTimer t;
    t.start();
    QString why;
    PdfPageEditor::apply(path, out, {PdfPageEditor::Edit{PdfPageEditor::Edit::Delete, 99, 0, 0, {}, 0}}, &why);
    auto api = PdfObjCAPI::initWithViewHandle(view);
    for (int p = 1; api && p <= pages; ++p) {
        api->textContentsForPageNo(p);
        api->runGC();
    }
    return ms(t);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Page texts go to the cache folder: a private one, so no run finds another's.
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QApplication app(argc, argv);
    QlModelTool::registerWithModel();
    std::vector<double> readerRuns, rawRuns;
    for (int run = 0; run < 3; ++run) {
        QTemporaryDir dir;
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        const QString own = QDir(docs).filePath(QStringLiteral("gnuplot.pdf"));
        QFile::copy(QString::fromUtf8(kCorpus), own);
        // A distinct identity per run keeps the page-text cache of one run from the next.
        const QString md5 = QString::asprintf("%064d", 7100 + run);
        benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        makeNotebook(tool->managedObjectContext(), md5, 311);
        tool->savedb();
        auto store = std::make_unique<EditStore>();
        store->docs = docs;
        ReaderStore::setShared(std::move(store));
        {
            BookViewController reader;
            reader.view()->resize(1280, 800);
            reader.view()->show();
            if (!reader.openDocument({md5, QStringLiteral("gnuplot.pdf"), true}, kTopic, QString(), std::nullopt))
                return 1;
            QCoreApplication::processEvents();
            rawRuns.push_back(baseline(own, reader.pdfHandle(), 311, dir.filePath(QStringLiteral("raw.pdf"))));
            // The baseline filled no page-text files (they belong to the reader's edit).
            QElapsedTimer t;
            t.start();
            const bool ok = reader.editPdfAtPageIndexMode(99, 1);
            readerRuns.push_back(ms(t));
            if (!ok) {
                std::printf("the edit was refused\n");
                return 1;
            }
            reader.closeBook();
        }
        QlUndoManager::sharedInstance()->clearAll();
        ReaderStore::setShared(nullptr);
        QlModelTool::setMainStore(nullptr);
        std::printf("run %d: reader %.1f ms, MuPDF and facade %.1f ms\n", run + 1, readerRuns.back(),
                    rawRuns.back());
    }
    const double r = benchtime::median(readerRuns);
    const double raw = benchtime::median(rawRuns);
    std::printf("Deleting page 100 with %d notes: reader %.1f ms, MuPDF delete+save and page texts %.1f ms, "
                "ratio %.2f (target <= 1.5)\n",
                kNotes, r, raw, r / std::max(1e-6, raw));
    return 0;
}
