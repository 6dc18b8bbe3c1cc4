// SPDX-License-Identifier: AGPL-3.0-or-later
// A 150-point lasso across the boundary of two pages of the corpus manual, cut to a saved
// excerpt by the reader, beside rendering the same pieces with the page view's picture cutter
// alone in the same run, in turns, eleven of each: the figure is the ratio of the medians.
// Target: the lasso at most 1.5 times the cutter.
#include "BenchStore.h"
#include <platform/foundation/ThreadPool.h>
#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderServices.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "BenchNotes.h"
#include "BenchTiming.h"
#include "CorpusReaderStore.h"
#include "ReaderStandIns.h"

using benchtime::ms;

namespace {

const QString kTopic = QStringLiteral("B3A1C2D4-0000-4000-8000-00000000A109");
// The notebook, the opened document and the cutter call all carry this one value, so the three of
// them speak of the same book.
const QString kMd5 = QString(64, QLatin1Char('9'));

// Handed out by the studyBoard hook that main installs, whichever object asks for a board.
class EditableBoard final : public StandInBoard
{
public:
    int studyMode() const override { return 1; }
    int displayMode() const override { return 0; }
};

} // namespace

// Sets up a private store with one empty notebook, shows pages 3 and 4 together, then in each run
// times the lasso and, straight after it, the cutter on the pieces that lasso produced. An early
// return gives exit status 1 and prints no ratio.
int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must be set before
    // that. The three folders below are redirected at the same point, so paths looked up later
    // land in the temporary home.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    QlModelTool::registerWithModel();
    QTemporaryDir dir;
    benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
    auto tool = QlModelTool::globalInstance();
    benchnotes::newTopic(tool->managedObjectContext(), kTopic, QStringLiteral("Bench"))->setLocalbookmd5(kMd5);
    tool->savedb();
    ReaderStore::setShared(std::make_unique<CorpusReaderStore>());
    EditableBoard board;
    // The hook holds a reference to a local object, so it must be cleared before main returns.
    ReaderHosts::shared().studyBoard = [&board](const QObject *) -> ReaderStudyBoard * { return &board; };

    std::vector<double> lasso, cutter;
    int made = 0;
    {
        BookViewController reader;
        reader.view()->resize(1000, 800);
        reader.view()->show();
        if (!reader.openDocument({kMd5, QStringLiteral("gnuplot.pdf"), true}, kTopic, QString(), std::nullopt))
            return 1;
        // The continuous layout, with the top of page 4 in the middle of the view.
        reader.transLayoutDir();
        reader.scrollToPage(4);
        // The view is 1000 x 800, so moving the offset back by 400 puts the page boundary at y =
        // 400, the height of the lasso's centre below.
        reader.pagingScrollView()->setContentOffset(reader.pagingScrollView()->contentOffset() - QPointF(0, 400));
        reader.tilePages();
        benchtime::waitUntil([&] { return reader.pageViewOfPageNo(4) && reader.pageViewOfPageNo(3); });
        // Rendering still under way would compete with the first timed run, so the queue is
        // drained and the events it posted are handled first.
        if (reader.queue())
            reader.queue()->waitForDone();
        QCoreApplication::processEvents();
        reader.setHighlightMode(3);
        reader.setDisablePopupMenu(true);
        // 150 points on an ellipse around the boundary.
        QVector<QPointF> path;
        const QPointF centre(500, 400);
        // The points span x 280 to 720 and y 280 to 520, which is 120 on either side of the
        // boundary. The last point stops 2.4 degrees short of the first, so the path does not
        // repeat its start.
        for (int i = 0; i < 150; ++i)
            path << centre + QPointF(220 * std::cos(i * 2 * M_PI / 150), 120 * std::sin(i * 2 * M_PI / 150));
        const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(reader.pdfHandle());
        // Nothing in the loop removes an excerpt, so a later run draws its lasso over pages that
        // already hold those of the runs before it.
        for (int run = 0; run < 11; ++run) {
            QElapsedTimer t;
            t.start();
            if (!reader.createLassoFromPointsMinArea(path, 1000))
                return 1;
            // Saving belongs to the measured work, since the figure is for a saved excerpt.
            tool->savedb();
            lasso.push_back(ms(t));
            // The new excerpt is picked up as the focused note, the only link from the lasso call
            // to what it made.
            QlBookNote *note = reader.pdfFocusNote();
            if (!note)
                return 1;
            ++made;
            // The cutter alone, on the pieces the excerpt was cut from.
            QVariantList entries;
            // Taking the pieces from the note itself gives both sides the same areas to cut. The
            // list is built before the second timer starts.
            for (const QVariant &v : note->highlight_pic().value(QStringLiteral("selLst")).toList()) {
                QVariantMap e = v.toMap();
                entries << QVariantMap{{QStringLiteral("pageNo"), e.value(QStringLiteral("pageNo"))},
                                       {QStringLiteral("rect"), e.value(QStringLiteral("rect"))}};
            }
            QVariantList newLst;
            QElapsedTimer u;
            u.start();
            const QVariantMap picture = PDFPageView::copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
                entries, {}, &newLst, api.get(), kMd5, kTopic, tool.get());
            cutter.push_back(ms(u));
            // Checked once the time is taken: a cutter that returned no image would otherwise pass
            // for a very fast one and spoil the ratio.
            if (picture.value(QStringLiteral("image")).value<QImage>().isNull())
                return 1;
            if (run == 0) {
                const QStringList f = note->startpos().split(QLatin1Char(','));
                // Fields 2 and 3 hold the page and the point count, and two numbers per point
                // follow. With 10 points the first block ends at field 23, so more than 24 fields
                // mean another block.
                std::printf("excerpt over %lld pieces; the lasso's first page block: page %s, %s points%s\n",
                            (long long)entries.size(), qPrintable(f.value(2)), qPrintable(f.value(3)),
                            f.size() > 4 + 2 * f.value(3).toInt() ? ", and a second page block" : "");
            }
        }
        reader.closeBook();
    }
    // The undo history is emptied while the main store is still set, and the reader is already
    // gone by then.
    QlUndoManager::sharedInstance()->clearAll();
    ReaderHosts::shared().studyBoard = nullptr;
    ReaderStore::setShared(nullptr);
    QlModelTool::setMainStore(nullptr);
    const double l = benchtime::median(lasso), c = benchtime::median(cutter);
    // The floor of 1e-6 keeps the division defined if the cutter's median is zero. A ratio above
    // the target is only printed; the exit status stays 0.
    std::printf("150-point lasso over two pages to a saved excerpt (%d made): %.1f ms, the picture cutter "
                "alone %.1f ms, ratio %.2f (target <= 1.5)\n",
                made, l, c, l / std::max(1e-6, c));
    return 0;
}
