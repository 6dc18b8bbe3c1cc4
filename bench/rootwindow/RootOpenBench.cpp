// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening the 311-page corpus manual from the library, offscreen:
//   Open_request   an open request to the window's root controller (as the library list sends
//                  it) until page 1 is painted in the study board's main reader
//   Open_raw       a reader of the same size on its own opening the same document until page 1
//                  is painted
// The ratio is what the root, the study board and the document pane add to the reader's work.
#include <app/AppDelegate.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <model/QlDocIdentity.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/UserDefaults.h>
#include <reader/BookViewController.h>
#include <rootwindow/QlUIRootViewController.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <BenchApplication.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchTiming.h"

using benchtime::ms;

namespace {

const QString kCorpus = QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf");

QApplication &app()
{
    return benchApplication("bench_rootwindow_open", false);
}

bool painted(BookViewController *reader)
{
    PDFPageScrollView *page = reader && reader->isOpen() ? reader->currPageView() : nullptr;
    return page && page->imageView() && !page->imageView()->backImage().isNull();
}

bool waitPainted(BookViewController *reader)
{
    return benchtime::waitUntil([&] { return painted(reader); });
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A started application with one window over a study folder holding the manual, scanned.
struct Window
{
    Window()
    {
        app();
        const QString home = dir.path();
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qputenv(name, (home + QLatin1Char('/') + QLatin1String(name)).toUtf8());
        defaults = std::make_unique<UserDefaults>(home + QStringLiteral("/bench.defaults"));
        AppEnvironment env;
        env.defaults = defaults.get();
        env.dbFolder = home + QStringLiteral("/db");
        env.documentPath = home + QStringLiteral("/Documents");
        env.firstWindowDelayMs = 0;
        QDir().mkpath(env.documentPath);
        path = env.documentPath + QStringLiteral("/gnuplot.pdf");
        QFile::copy(kCorpus, path);
        md5 = QlDocIdentity::BookMd5FromPath(path);
        installStudyBoardMakers();
        installRootWindowMakers();
        delegate = std::make_unique<AppDelegate>(env);
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        QElapsedTimer guard;
        guard.start();
        while (!(delegate->uikitBridgeApp() && delegate->uikitBridgeApp()->window())
               && guard.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        UIKitBridgeAppDelegate *scene = delegate->uikitBridgeApp();
        root = scene ? dynamic_cast<QlUIRootViewController *>(scene->rootViewController())
                     : nullptr;
        if (!root)
            return;
        scene->window()->resize(1280, 800);
        scene->window()->show();
        while (root->scanRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        root->populate(false);
        pane = dynamic_cast<QlUIDetailViewController *>(root->fDetailController());
        settle(200);
    }
    // Back to the library with nothing open, as before the user's press.
    void closeAll()
    {
        if (BookViewController *reader = pane ? pane->fBookViewController() : nullptr)
            reader->closeBook();
        if (QlStudyBoard *board = root->fZizidozevuController())
            board->setViewHidden(true);
        settle(100);
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
    QlUIRootViewController *root = nullptr;
    QlUIDetailViewController *pane = nullptr;
    QString path;
    QString md5;
};

Window *g_window = nullptr;
QSize g_readerSize; // the main reader's size in the board

Window &window()
{
    if (!g_window)
        g_window = new Window;
    return *g_window;
}

// Ends the window while the engine and the readers' process-wide state still exist (a
// window left to the end of the process would outlive them): each benchmark ends its own.
void endWindow()
{
    if (g_window && g_window->delegate)
        g_window->delegate->applicationWillTerminate();
    delete g_window;
    g_window = nullptr;
}

void Open_request(benchmark::State &state)
{
    Window &w = window();
    if (!w.pane) {
        state.SkipWithError("no window with a document pane");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        w.closeAll();
        state.ResumeTiming();
        w.root->delayOpenBook({{QStringLiteral("bookmd5"), w.md5}, {QStringLiteral("delaytime"), 0}});
        if (!waitPainted(w.pane->fBookViewController())) {
            state.SkipWithError("page 1 was not painted");
            return;
        }
    }
    g_readerSize = w.pane->fBookViewController()->view()->size();
    endWindow();
}

void Open_raw(benchmark::State &state)
{
    Window &w = window();
    // The reader's size in the board, so both draw the same page picture.
    const QSize size = g_readerSize.isValid() ? g_readerSize : QSize(1280, 800);
    for (auto _ : state) {
        state.PauseTiming();
        w.closeAll();
        auto reader = std::make_unique<BookViewController>();
        reader->view()->resize(size);
        reader->view()->show();
        settle(20);
        state.ResumeTiming();
        reader->openDocument({w.md5, QStringLiteral("gnuplot.pdf"), true}, QString(), QString(),
                             std::nullopt);
        if (!waitPainted(reader.get())) {
            state.SkipWithError("page 1 was not painted");
            return;
        }
        state.PauseTiming();
        reader->closeBook();
        reader.reset();
        state.ResumeTiming();
    }
    endWindow();
}

} // namespace

BENCHMARK(Open_request)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(Open_raw)->Unit(benchmark::kMillisecond)->Iterations(7);
