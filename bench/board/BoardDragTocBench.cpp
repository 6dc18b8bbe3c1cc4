// SPDX-License-Identifier: AGPL-3.0-or-later
// The study board's split drag and table of contents, each against the plain work it must do,
// in the same run, offscreen over a private store:
//   Layout_passes / Split_drag   500 plain layout passes of a 1,600-point board, and a split
//                                drag of 500 pointer moves across it (through the board's
//                                gesture router), which lays out only when the rounded notebook
//                                width changes (target <= 1.2)
//   Fetch_by_id / Toc_walk       the 10,000 notes of a notebook's child maps fetched one by one
//                                by id with the properties of the contents, and the table of
//                                contents walk over the same maps (target <= 1.5)
#include "../../tests/app/ShellFixture.h"

#include <app/QlWindow.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/ui/GestureRouter.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>

#include <BenchApplication.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "BenchTiming.h"

using benchtime::median;
using benchtime::ms;

namespace {

QApplication &app()
{
    return benchApplication("bench_board_drag_toc", false);
}

constexpr int kMoves = 500;
const QString kTocTopic = QStringLiteral("bench-toc");

struct Results
{
    double layouts = 0, drag = 0, fetch = 0, walk = 0;
} g;

// A launched shell, a board of 1,600 × 800 in organize mode, side by side, and a notebook
// whose child maps hold 10,000 notes: 10 heads, each with 999 notes under it in three levels.
struct Board
{
    Board()
    {
        shell.launch();
        store::Context *main = shell.app->managedObjectContext();
        auto *topic = dynamic_cast<QlTopic *>(main->insertNewObject(QlTopic::entityName()));
        topic->setTopicid(kTocTopic);
        topic->setTitle(QStringLiteral("Contents"));
        QStringList heads;
        int n = 0;
        auto add = [&](const QString &links) {
            const QString id = QStringLiteral("note-%1").arg(n++);
            auto *note = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
            note->setPrimitiveValue(QStringLiteral("noteid"), id);
            note->setPrimitiveValue(QStringLiteral("topicid"), kTocTopic);
            note->setPrimitiveValue(QStringLiteral("mindlinks"), links);
            ids << id;
            return id;
        };
        for (int h = 0; h < 10; ++h) {
            QStringList level1;
            for (int a = 0; a < 9; ++a) {
                QStringList level2;
                for (int b = 0; b < 10; ++b) {
                    QStringList leaves;
                    for (int c = 0; c < 10; ++c)
                        leaves << add(QString());
                    level2 << add(leaves.join(QLatin1Char('|')));
                }
                level1 << add(level2.join(QLatin1Char('|')));
            }
            // Nine more leaves under each head make 1,000 notes per head.
            for (int c = 0; c < 9; ++c)
                level1 << add(QString());
            heads << add(level1.join(QLatin1Char('|')));
        }
        topic->setOptions({{QStringLiteral("tocChildMindMapList"), heads.join(QLatin1Char('|'))}});
        main->save();

        window = new QlWindow;
        library = new QWidget;
        window->setCentralWidget(library);
        library->setFixedSize(1600, 800);
        board = std::make_unique<QlUIZizidozevuController>(nullptr);
        board->view()->setParent(library);
        board->view()->setGeometry(library->rect());
        window->show();
        board->setViewHidden(false);
        board->setStudyMode(2);
        board->setDisplayMode(1);
        board->viewWillLayoutSubviews();
    }
    ~Board()
    {
        board.reset();
        delete window;
        shell.end();
    }
    QApplication &application = app();
    ShellFixture shell;
    QlWindow *window = nullptr;
    QWidget *library = nullptr;
    std::unique_ptr<QlUIZizidozevuController> board;
    QStringList ids;
};

Board &fixture()
{
    static Board b;
    return b;
}

void BM_Layout_passes(benchmark::State &state)
{
    Board &b = fixture();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kMoves; ++i) {
            // The width a drag would give, so the passes lay out what the drag lays out.
            b.board->setBoardPanelWidth(400 + (i * 800 / kMoves) / 8 * 8);
            b.board->viewWillLayoutSubviews();
        }
        times.push_back(ms(t));
        state.SetIterationTime(times.back() / 1e3);
    }
    g.layouts = median(times);
}
BENCHMARK(BM_Layout_passes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Split_drag(benchmark::State &state)
{
    Board &b = fixture();
    QWidget *root = b.board->rootView();
    GestureRouter *router = GestureRouter::routerForView(root);
    std::vector<double> times;
    for (auto _ : state) {
        b.board->setBoardPanelWidth(800);
        b.board->viewWillLayoutSubviews();
        const QPointF start = QRectF(b.board->viewNamed("resizeBtn")->geometry()).center();
        auto at = [&](double x) {
            const QPointF p(x, start.y());
            return GesturePointerSet{
                GesturePointer{1, p, QPointF(root->mapTo(root->window(), p.toPoint()))}};
        };
        qint64 time = 1000;
        QElapsedTimer t;
        t.start();
        router->pointersBegan(at(start.x()), time);
        // Across the board and back: 1,600 points in 500 moves.
        for (int i = 1; i <= kMoves; ++i) {
            const double x = i <= kMoves / 2 ? start.x() - 400.0 * i / (kMoves / 2)
                                             : start.x() - 400 + 800.0 * (i - kMoves / 2) / (kMoves / 2);
            router->pointersMoved(at(x), time += 16);
        }
        router->pointersEnded(at(start.x() + 400), time += 400);
        times.push_back(ms(t));
        state.SetIterationTime(times.back() / 1e3);
    }
    g.drag = median(times);
    std::printf("\nsplit drag of %d moves: %.1f ms, %d plain layout passes %.1f ms, ratio %.2f "
                "(target <= 1.2)\n",
                kMoves, g.drag, kMoves, g.layouts, g.drag / std::max(0.001, g.layouts));
}
BENCHMARK(BM_Split_drag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

const QStringList kProperties = {QStringLiteral("noteid"), QStringLiteral("mindlinks"),
                                 QStringLiteral("bookmd5"), QStringLiteral("startpage"),
                                 QStringLiteral("zindex")};

void BM_Fetch_by_id(benchmark::State &state)
{
    Board &b = fixture();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        int found = 0;
        for (const QString &id : std::as_const(b.ids))
            found += !tool->getNoteInfoFromIdPropertiesToFetch(id, kProperties).isEmpty();
        times.push_back(ms(t));
        state.SetIterationTime(times.back() / 1e3);
        benchmark::DoNotOptimize(found);
    }
    g.fetch = median(times);
}
BENCHMARK(BM_Fetch_by_id)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int countNodes(const QVariantList &nodes)
{
    int n = 0;
    for (const QVariant &v : nodes)
        n += 1 + countNodes(v.toMap().value(QStringLiteral("childrenContents")).toList());
    return n;
}

void BM_Toc_walk(benchmark::State &state)
{
    Board &b = fixture();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    std::vector<double> times;
    int nodes = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QVariantList list = QlUIZizidozevuController::tocListOfTopic(kTocTopic, *tool);
        times.push_back(ms(t));
        state.SetIterationTime(times.back() / 1e3);
        nodes = countNodes(list);
    }
    g.walk = median(times);
    std::printf("\ncontents walk over %d notes: %.1f ms, fetching %lld notes by id %.1f ms, "
                "ratio %.2f (target <= 1.5)\n",
                nodes, g.walk, qlonglong(b.ids.size()), g.fetch,
                g.walk / std::max(0.001, g.fetch));
}
BENCHMARK(BM_Toc_walk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
