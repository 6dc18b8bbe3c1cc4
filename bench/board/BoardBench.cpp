// SPDX-License-Identifier: AGPL-3.0-or-later
// Window resizing: the board's full layout pass for every display and study mode at 20 widths
// (500 to 2,000 points), against a pass that sets the same frames from a table recorded
// beforehand. The table pass is what any layout must at least do (set every frame and hidden
// flag); the ratio is what deciding them costs on top. Offscreen, no store.
#include <app/AppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

QApplication &app()
{
    return benchApplication("bench_board", false);
}

constexpr int kWidths = 20;

int widthAt(int i)
{
    return 500 + i * 1500 / (kWidths - 1);
}

// Both passes change the modes the same way; only what follows a resize differs.
void setModes(QlUIZizidozevuController &board, int study, int display)
{
    board.setStudyMode(study);
    board.setDisplayMode(display);
}

// Resizes without the board's own resize hook, so each pass is measured once.
void resizeTo(QlUIZizidozevuController &board, int width)
{
    board.view()->removeEventFilter(&board);
    board.view()->setGeometry(0, 0, width, 800);
    board.view()->installEventFilter(&board);
}

struct Board
{
    Board()
    {
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/bench.defaults"));
        AppEnvironment env;
        env.defaults = defaults.get();
        env.dbFolder = dir.path();
        env.createFirstWindow = false;
        delegate = std::make_unique<AppDelegate>(env);
        board = std::make_unique<QlUIZizidozevuController>(nullptr);
        board->view()->setParent(&host);
        host.resize(2000, 800);
        host.show();
        board->setViewHidden(false);
    }
    QApplication &application = app(); // before any widget
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
    QWidget host;
    std::unique_ptr<QlUIZizidozevuController> board;
};

// Every study and display mode, then every width in that mode: `resized` runs after each
// resize with the step's number.
void forEachStep(QlUIZizidozevuController &board, const std::function<void(size_t)> &resized)
{
    size_t row = 0;
    for (int study = 0; study < 4; ++study) {
        for (int display = 0; display < 3; ++display) {
            setModes(board, study, display);
            for (int i = 0; i < kWidths; ++i) {
                resizeTo(board, widthAt(i));
                resized(row++);
            }
        }
    }
}

struct Frame
{
    QWidget *view;
    QRect geometry;
    bool hidden;
};

void BM_Resize_layout(benchmark::State &state)
{
    Board b;
    for (auto _ : state)
        forEachStep(*b.board, [&b](size_t) { b.board->viewWillLayoutSubviews(); });
    state.SetItemsProcessed(state.iterations() * 12 * kWidths);
}

void BM_Resize_raw(benchmark::State &state)
{
    Board b;
    // Record what the layout decided for each mode and width, then replay it.
    const QList<QWidget *> views = b.board->view()->findChildren<QWidget *>();
    std::vector<std::vector<Frame>> table;
    forEachStep(*b.board, [&](size_t) {
        b.board->viewWillLayoutSubviews();
        std::vector<Frame> frames;
        for (QWidget *v : views)
            frames.push_back({v, v->geometry(), v->isHidden()});
        table.push_back(std::move(frames));
    });
    for (auto _ : state) {
        forEachStep(*b.board, [&table](size_t row) {
            for (const Frame &f : table[row]) {
                if (f.view->geometry() != f.geometry)
                    f.view->setGeometry(f.geometry);
                if (f.view->isHidden() != f.hidden)
                    f.view->setHidden(f.hidden);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * 12 * kWidths);
}

} // namespace

BENCHMARK(BM_Resize_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize_layout)->Unit(benchmark::kMillisecond);
