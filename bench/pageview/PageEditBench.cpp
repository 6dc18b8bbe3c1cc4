// SPDX-License-Identifier: AGPL-3.0-or-later
// The page-editing tools against plain baselines, offscreen:
//   Picker_raw / Picker_grid    the page picker over the 311-page corpus manual scrolled from
//                               its first cell to its last, every thumbnail drawn, against the
//                               engine rendering the same thumbnails directly, one by one
//   Images_raw / Images_insert  50 generated 1600 x 1200 pictures as pages: the insertion's
//                               work (PNG digests, the temporary PDF, the import's identity and
//                               copy into a library folder) against QPdfWriter writing the same
//                               pictures alone
// Afterwards it prints the picker's heap after the whole grid against after its first screen.
#include "BenchMemory.h"
#include "BenchPageReader.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <model/QlDocIdentity.h>
#include <pageview/PDFPageView.h>
#include <pageview/PdfPagesViewController.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const char *kCorpus = CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf";

QApplication &app()
{
    return benchApplication("bench_pageview_edit", true);
}

struct Engine : BenchEngineView
{
    Engine()
        : BenchEngineView(kCorpus, 1, 0)
    {
    }
};

// The thumbnail the picker draws for a page: its fitted size, twice over.
QSizeF thumbPixels(long view, int page)
{
    double x, y, w, h;
    PDF_GetPageMediaRect(view, page, &x, &y, &w, &h);
    const QSize cell = PdfPagesViewController::itemSize(false);
    return PdfPagesViewController::thumbnailSize({w, h}, PDF_GetPageRotation(view, page),
                                                 QSizeF(cell.width(), cell.height() - 30))
        * 2;
}

void BM_Picker_raw(benchmark::State &state)
{
    app();
    Engine engine;
    auto api = PdfObjCAPI::initWithViewHandle(engine.view);
    const int n = engine.pages();
    for (auto _ : state)
        for (int page = 1; page <= n; ++page) {
            const QRectF m = api->mediaRectForPageCropRect(page, QRectF(0, 0, 1, 1));
            const QSizeF s = thumbPixels(engine.view, page);
            QImage img = api->copySelToBitmapZoomCancellable(
                {{"rect", m}, {"pageNo", page}}, std::max(s.width(), s.height()) / std::max(m.width(), m.height()),
                nullptr);
            benchmark::DoNotOptimize(img);
        }
}

struct PickerFigures
{
    std::size_t heapFirst = 0, heapAll = 0;
} g_picker;

// Scrolls a fresh picker cell by cell from the first to the last, waiting at each step until
// the visible thumbnails have arrived.
void scrollPicker(bool measure)
{
    PdfPagesViewController picker;
    picker.setUrl(QString::fromUtf8(kCorpus));
    picker.view()->resize(800, 600);
    picker.view()->show();
    QListView *grid = picker.collectionView();
    auto settle = [&] {
        do {
            QCoreApplication::processEvents();
            grid->viewport()->repaint();
            picker.waitForThumbnails();
        } while (picker.pendingThumbnails() > 0);
    };
    settle();
    if (measure)
        g_picker.heapFirst = benchmem::heapInUse();
    const int rows = picker.pageCount();
    for (int row = 0; row < rows; row += 4) {
        grid->scrollTo(grid->model()->index(row, 0));
        settle();
    }
    grid->scrollTo(grid->model()->index(rows - 1, 0));
    settle();
    if (measure)
        g_picker.heapAll = benchmem::heapInUse();
}

void BM_Picker_grid(benchmark::State &state)
{
    app();
    for (auto _ : state)
        scrollPicker(false);
    scrollPicker(true);
}

QList<QImage> pictures()
{
    static const QList<QImage> images = [] {
        QList<QImage> out;
        for (int i = 0; i < 50; ++i) {
            QImage img(1600, 1200, QImage::Format_RGB32);
            img.fill(QColor::fromHsv((i * 7) % 360, 120, 230));
            QPainter p(&img);
            p.setPen(QPen(Qt::black, 6));
            for (int k = 0; k < 20; ++k)
                p.drawLine(k * 80, 0, 1600 - k * 40, 1200);
            p.drawText(QRect(0, 0, 1600, 1200), Qt::AlignCenter, QString::number(i));
            out.append(img);
        }
        return out;
    }();
    return images;
}

void BM_Images_raw(benchmark::State &state)
{
    app();
    const QList<QImage> images = pictures();
    QTemporaryDir dir;
    for (auto _ : state) {
        QPdfWriter writer(QDir(dir.path()).filePath("raw.pdf"));
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(1600, 1200), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        for (int i = 0; i < images.size(); ++i) {
            if (i > 0)
                writer.newPage();
            p.drawImage(QRectF(0, 0, 1600, 1200), images[i]);
        }
        p.end();
    }
}

void BM_Images_insert(benchmark::State &state)
{
    app();
    const QList<QImage> images = pictures();
    QTemporaryDir temp, library;
    for (auto _ : state) {
        const QString pdf = PDFPageView::writeImagesPdf(images, temp.path());
        // The import: the document's identity and its copy into the library.
        const QString md5 = QlDocIdentity::BookMd5FromPath(pdf);
        const QString copy = QDir(library.path()).filePath(md5 + ".pdf");
        QFile::remove(copy);
        QFile::copy(pdf, copy);
        QFile::remove(pdf);
        benchmark::DoNotOptimize(md5);
    }
}

BENCHMARK(BM_Picker_raw)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Picker_grid)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Images_raw)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Images_insert)->Unit(benchmark::kMillisecond)->Iterations(2);

struct Report
{
    ~Report()
    {
        if (g_picker.heapFirst)
            std::printf("picker heap after the whole grid vs after the first screen: %.2f "
                        "(%.1f / %.1f MiB)\n",
                        double(g_picker.heapAll) / double(g_picker.heapFirst),
                        g_picker.heapAll / 1048576.0, g_picker.heapFirst / 1048576.0);
    }
} g_report;

} // namespace
