// SPDX-License-Identifier: AGPL-3.0-or-later
// One partial-eraser stroke across a page whose annotation note holds 2,000 generated strokes,
// committed to the saved store by the reader, beside the same eraser cuts of the renderer alone
// in the same run. Target: the commit at most twice the cuts.
#include "BenchStore.h"
#include <reader/BookViewController.h>
#include <reader/ReaderInk.h>
#include <reader/ReaderServices.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <ink/VectorRenderer.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

#include "BenchNotes.h"
#include "BenchTiming.h"
#include "CorpusReaderStore.h"
#include "ReaderStandIns.h"

using benchtime::ms;

namespace {

const QString kTopic = QStringLiteral("B3A1C2D4-0000-4000-8000-00000000A112");
const QString kMd5 = QString(64, QLatin1Char('b'));
constexpr int kStrokes = 2000;

// A layer that only holds the eraser stroke to commit.
class EraserOnlyLayer final : public StandInInkLayer
{
public:
    QString drawMode() const override { return QStringLiteral("eraserMode"); }
};

QVariantMap entry(QPointF p, double w)
{
    return {{QStringLiteral("touchPoint"), p}, {QStringLiteral("penSize"), w}};
}

} // namespace

int main(int argc, char **argv)
{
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
    // 2,000 short wavy strokes spread over page 1.
    QRandomGenerator random(112);
    QVariantList strokes;
    for (int i = 0; i < kStrokes; ++i) {
        const QPointF start(40 + random.bounded(480), 60 + random.bounded(660));
        QVector<QPointF> points;
        QVector<double> weights;
        for (int k = 0; k < 24; ++k) {
            points << start + QPointF(k * 3.0, 6 * std::sin(k / 3.0));
            weights << 2.0 + (k % 4) * 0.25;
        }
        strokes << QlStrokeRecord::make(points, weights, QStringLiteral("0 0 0 1"));
    }
    QlBookNote *note = tool->createAnnotateNoteInPageTopicidBookmd5(1, kTopic, kMd5);
    if (!note)
        return 1;
    note->setNotesAndUpdateMediaList(strokes);
    tool->savedb();
    ReaderStore::setShared(std::make_unique<CorpusReaderStore>());
    EraserOnlyLayer *layer = nullptr;
    ReaderInk::setLayerMaker([&layer](BookViewController *) -> std::unique_ptr<ReaderInkLayer> {
        auto made = std::make_unique<EraserOnlyLayer>();
        layer = made.get();
        return made;
    });

    // The eraser: a zig-zag across the page, 400 points (simplified by the commit first).
    QVariantList moved;
    QVector<QPointF> eraser;
    QVector<double> eraserWeights;
    for (int k = 0; k < 400; ++k) {
        const QPointF p(40 + k * 1.3, 80 + (k % 40) * 16);
        eraser << p;
        eraserWeights << 12;
        if (k > 0 && k < 399)
            moved << entry(p, 12);
    }
    const QVariantMap action{{QStringLiteral("bookmd5"), kMd5},
                             {QStringLiteral("pageNo"), 1},
                             {QStringLiteral("eraserMode"), 2},
                             {QStringLiteral("startPoint"), entry(eraser.first(), 12)},
                             {QStringLiteral("movedPoints"), moved},
                             {QStringLiteral("endPoint"), entry(eraser.last(), 12)}};

    // The renderer alone: the same simplified eraser against every stroke.
    const VectorRenderer renderer;
    const QVector<QPointF> simplified = renderer.simplify(eraser, 0.2f, false);
    const QVector<double> simplifiedWeights = eraserWeights.mid(0, simplified.size());
    std::vector<double> raw, commit;
    int pieces = 0;
    // The cuts alone, timed right before each commit so both see the same machine load.
    auto cutsAlone = [&] {
        QElapsedTimer t;
        t.start();
        for (const QVariant &s : std::as_const(strokes)) {
            const QVariantMap c = s.toMap();
            renderer.erasePoints(QlStrokeRecord::points(c), QlStrokeRecord::weights(c), simplified, simplifiedWeights,
                                 [&pieces](const QVector<QPointF> &, const QVector<double> &, const QRectF &) {
                                     ++pieces;
                                 });
        }
        raw.push_back(ms(t));
    };
    int left = 0;
    {
        BookViewController reader;
        reader.view()->resize(1000, 1300);
        reader.view()->show();
        if (!reader.openDocument({kMd5, QStringLiteral("gnuplot.pdf"), true}, kTopic, QString(), std::nullopt))
            return 1;
        reader.setHighlightMode(4);
        benchtime::waitUntil([&] { return !reader.visiblePages().isEmpty(); });
        for (int run = 0; run < 7; ++run) {
            // Each run erases the same 2,000 strokes: the note gets them back first, and the page
            // shows them, as a page does before the user erases on it (the page kept drawing the
            // last run's pieces, and dropping those fell on the next commit).
            note->setNotesAndUpdateMediaList(strokes);
            tool->savedb();
            reader.refreshUserLayers();
            reader.editHighlight();
            if (!layer)
                return 1;
            layer->actions = {action};
            // The page drawn again after the last commit (on the tile pool) is not part of this
            // one: a user does not erase again within a few milliseconds.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 400)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            cutsAlone();
            QElapsedTimer t;
            t.start();
            reader.closeHighlightEdit(true);
            tool->savedb();
            commit.push_back(ms(t));
            left = int(note->notes().size());
        }
        reader.closeBook();
    }
    QlUndoManager::sharedInstance()->clearAll();
    ReaderInk::setLayerMaker({});
    ReaderStore::setShared(nullptr);
    QlModelTool::setMainStore(nullptr);
    const double r = benchtime::median(raw), c = benchtime::median(commit);
    std::printf("Partial eraser over %d strokes (%d left after the cut): commit to saved %.1f ms, the "
                "renderer's cuts alone %.1f ms, ratio %.2f (target <= 2)\n",
                kStrokes, left, c, r, c / std::max(1e-6, r));
    return left == kStrokes ? 1 : 0; // an eraser that cut nothing measured nothing
}
