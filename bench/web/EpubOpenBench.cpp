// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading a long EPUB as the reader shows it, against a bare web view showing the same chapter:
//   Open_bare   a plain web view in a window loads the book's first chapter through our
//               scheme, until its page is painted
//   Open_book   the book of about 1,400 screen pages opened as the reader opens it: its model,
//               the pagination pass started with the reader's delay in the same window, and
//               the chapter page loading the first chapter, until that page is painted; it
//               prints its ratio to bare opens timed in turns with its
//   Open_book_counting  the same with the pass started at once, as when the pages are counted
//               again (a new font or size) while a chapter loads: the pass's first chapter is
//               laid out beside the page's
//   Turn_bare   the plain view scrolled by one screen, until the new screen is painted
//   Turn_book   the chapter page turned by one screen, until the new screen is painted; with
//               its ratio to bare scrolls timed in turns with its
// Painted: the window's picture of the page has changed (a page first shows the background).
// The book is made here: 35 chapters of 150 paragraphs, about 40 screens each at 1200x720.
// Needs an X server:  xvfb-run -a bench/web/bench_web_open
#include "../db/BenchStore.h"

#include <db/QlModelTool.h>
#include <platform/store/Store.h>
#include "WebBenchApplication.h"
#include <platform/web/WebBase.h>
#include <reader/ReaderEpub.h>
#include <web/EPubDocument.h>
#include <web/EPubWebView.h>
#include <web/EpubChapterPass.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <BenchFolders.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kChapters = 35;
constexpr int kParagraphs = 150;
const QSize kPage(1200, 720);

struct Book
{
    QTemporaryDir dir;
    QStringList chapters;
    std::shared_ptr<store::Store> store;
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An unpacked book of plain chapters: what the model opens.
bool makeBook(const QString &folder, QStringList *chapters)
{
    static const char *words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing",
                                  "elit", "sed", "do", "eiusmod", "tempor", "incididunt", "labore"};
    QByteArray manifest, spine, nav;
    unsigned seed = 7;
    for (int c = 0; c < kChapters; ++c) {
        QByteArray body = "<h1>Chapter " + QByteArray::number(c + 1) + "</h1>";
        for (int p = 0; p < kParagraphs; ++p) {
            body += "<p>";
            for (int w = 0; w < 90; ++w) {
                seed = seed * 1103515245u + 12345u;
                body += words[(seed >> 16) % 14];
                body += ' ';
            }
            body += "</p>";
        }
        const QByteArray name = "ch" + QByteArray::number(c) + ".xhtml";
        if (!writeFile(folder + "/OEBPS/" + QString::fromLatin1(name),
                       "<?xml version='1.0' encoding='utf-8'?><html xmlns='http://www.w3.org/1999/xhtml'><head>"
                       "<title>c</title></head><body>" + body + "</body></html>"))
            return false;
        *chapters << folder + "/OEBPS/" + QString::fromLatin1(name);
        manifest += "<item id='c" + QByteArray::number(c) + "' href='" + name + "' media-type='application/xhtml+xml'/>";
        spine += "<itemref idref='c" + QByteArray::number(c) + "'/>";
        nav += "<navPoint id='n" + QByteArray::number(c) + "' playOrder='" + QByteArray::number(c + 1) +
               "'><navLabel><text>Chapter " + QByteArray::number(c + 1) + "</text></navLabel><content src='" +
               name + "'/></navPoint>";
    }
    return writeFile(folder + "/mimetype", "application/epub+zip") &&
           writeFile(folder + "/META-INF/container.xml",
                     "<?xml version='1.0'?><container version='1.0' xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
                     "<rootfiles><rootfile full-path='OEBPS/content.opf' media-type='application/oebps-package+xml'/>"
                     "</rootfiles></container>") &&
           writeFile(folder + "/OEBPS/content.opf",
                     "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='2.0' unique-identifier='id'>"
                     "<metadata xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>Long</dc:title>"
                     "<dc:identifier id='id'>long-1</dc:identifier><dc:language>en</dc:language></metadata>"
                     "<manifest><item id='ncx' href='toc.ncx' media-type='application/x-dtbncx+xml'/>" + manifest +
                     "</manifest><spine toc='ncx'>" + spine + "</spine></package>") &&
           writeFile(folder + "/OEBPS/toc.ncx",
                     "<?xml version='1.0'?><ncx xmlns='http://www.daisy.org/z3986/2005/ncx/' version='2005-1'>"
                     "<head><meta name='dtb:uid' content='long-1'/></head><docTitle><text>Long</text></docTitle>"
                     "<navMap>" + nav + "</navMap></ncx>");
}

Book &book()
{
    static Book *b = [] {
        startWebBenchApplication("bench_web_open");
        auto *bk = new Book;
        benchfolders::removeAtExit(bk->dir.path());
        if (!makeBook(bk->dir.filePath(QStringLiteral("book")), &bk->chapters)) {
            std::fprintf(stderr, "cannot write the book\n");
            std::abort();
        }
        bk->store = benchdb::openMainStore(bk->dir.filePath(QStringLiteral("bench.sqlite")));
        return bk;
    }();
    return *b;
}

QString bookFolder()
{
    return book().dir.filePath(QStringLiteral("book"));
}

// The middle of what a widget shows, small enough to take often.
QImage pictureOf(QWidget *w)
{
    return w->grab(QRect(w->width() / 4, w->height() / 4, w->width() / 2, w->height() / 2)).toImage();
}

bool showsSomething(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

// Milliseconds until `w` shows a picture other than `before` (any text at all without one);
// -1 when it never did: a time taken then would be the wait's bound, not the work's.
double untilPainted(QWidget *w, const QImage &before, const QElapsedTimer &since)
{
    const bool painted = benchtime::waitUntil([&] {
        const QImage now = pictureOf(w);
        return before.isNull() ? showsSomething(now) : now != before;
    });
    return painted ? since.nsecsElapsed() / 1e6 : -1;
}

// A time of -1 ends the benchmark with what was not painted.
bool painted(benchmark::State &state, double ms, const char *what)
{
    if (ms >= 0)
        return true;
    state.SkipWithError(what);
    return false;
}

// A window the size of the reader's page with a plain web view in it.
struct BareWindow
{
    QWidget window;
    QWebEngineView *view = nullptr;
    QString base;
    BareWindow()
    {
        window.resize(kPage);
        view = new QWebEngineView(&window);
        view->setPage(new QWebEnginePage(WebBase::profile(), view));
        view->resize(kPage);
        window.show();
        base = WebBase::serveFolder(bookFolder());
    }
    ~BareWindow() { WebBase::stopServing(base); }
    double open(int serial)
    {
        QUrl url(base);
        url.setPath(QStringLiteral("/OEBPS/ch0.xhtml"));
        url.setQuery(QStringLiteral("n=%1").arg(serial));
        QElapsedTimer t;
        t.start();
        view->load(url);
        return untilPainted(view, {}, t);
    }
    double turn()
    {
        const QImage before = pictureOf(view);
        QElapsedTimer t;
        t.start();
        // A plain page runs down: one screen on is one window's height further.
        view->page()->runJavaScript(QStringLiteral("window.scrollBy(0, window.innerHeight);"));
        return untilPainted(view, before, t);
    }
};

// The reader's page and the book's model in one window, the pass hosted beneath the page.
struct BookWindow
{
    QWidget window;
    EPubWebView *page = nullptr;
    std::unique_ptr<EPubDocument> document;
    BookWindow()
    {
        window.resize(kPage);
        window.show();
        document = EPubDocument::open(bookFolder(), QStringLiteral("bench-long"), QStringLiteral("bench-long"));
        if (!document)
            std::abort();
        // A context of its own: a count stored by an earlier round is not found again.
        document->setManagedObjectContext(nullptr);
        document->pass()->setHost(&window);
        page = new EPubWebView(&window);
        page->resize(kPage);
        page->setBookFolder(bookFolder());
        page->setFontSize(116);
        page->setFontName(QStringLiteral("Helvetica Neue"));
        page->show();
    }
    double open(double countDelaySeconds = EpubReading::kOpenCountDelaySeconds)
    {
        QElapsedTimer t;
        t.start();
        document->refreshPages(kPage, 116, QStringLiteral("Helvetica Neue"), 0, countDelaySeconds);
        page->loadUrl(document->getPageUrl(0), 0);
        return untilPainted(page, {}, t);
    }
    double turn(int screen)
    {
        const QImage before = pictureOf(page);
        QElapsedTimer t;
        t.start();
        page->setPageOff(screen);
        return untilPainted(page, before, t);
    }
};

void Open_bare(benchmark::State &state)
{
    book(); // the application, before any widget
    int serial = 0;
    for (auto _ : state) {
        BareWindow bare;
        const double ms = bare.open(++serial);
        if (!painted(state, ms, "the bare view never painted the chapter"))
            break;
        state.SetIterationTime(ms / 1000);
    }
}

void openBook(benchmark::State &state, double countDelaySeconds)
{
    book();
    double bareMs = 0, bookMs = 0;
    int serial = 1000;
    for (auto _ : state) {
        double ms = 0;
        double bareOpen = 0;
        {
            BareWindow bare;
            bareOpen = bare.open(++serial);
        }
        {
            BookWindow reader;
            ms = reader.open(countDelaySeconds);
            reader.document->stopRefresh();
        }
        if (!painted(state, bareOpen, "the bare view never painted the chapter") ||
            !painted(state, ms, "the book's first page was never painted"))
            break;
        bareMs += bareOpen;
        bookMs += ms;
        state.SetIterationTime(ms / 1000);
    }
    state.counters["bare_in_turns_ms"] = bareMs / std::max<double>(1, state.iterations());
    if (bareMs > 0)
        state.counters["x_bare_in_turns"] = bookMs / bareMs;
}

void Open_book(benchmark::State &state)
{
    openBook(state, EpubReading::kOpenCountDelaySeconds);
}

void Open_book_counting(benchmark::State &state)
{
    openBook(state, 0);
}

void Turn_bare(benchmark::State &state)
{
    book();
    BareWindow bare;
    if (!painted(state, bare.open(1), "the bare view never painted the chapter"))
        return;
    for (auto _ : state) {
        const double ms = bare.turn();
        if (!painted(state, ms, "the bare view's scroll was never painted"))
            break;
        state.SetIterationTime(ms / 1000);
    }
}

void Turn_book(benchmark::State &state)
{
    book();
    BareWindow bare;
    BookWindow reader;
    if (!painted(state, bare.open(2), "the bare view never painted the chapter") ||
        !painted(state, reader.open(), "the book's first page was never painted"))
        return;
    benchtime::waitUntil([&] { return reader.page->loaded(); });
    double bareMs = 0, bookMs = 0;
    int screen = 0;
    for (auto _ : state) {
        const double bareTurn = bare.turn();
        const double ms = reader.turn(++screen % 30);
        if (!painted(state, bareTurn, "the bare view's scroll was never painted") ||
            !painted(state, ms, "the turned page was never painted"))
            break;
        bareMs += bareTurn;
        bookMs += ms;
        state.SetIterationTime(ms / 1000);
    }
    reader.document->stopRefresh();
    state.counters["bare_in_turns_ms"] = bareMs / std::max<double>(1, state.iterations());
    if (bareMs > 0)
        state.counters["x_bare_in_turns"] = bookMs / bareMs;
}

} // namespace

BENCHMARK(Open_bare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Open_book)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Open_book_counting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Turn_bare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(Turn_book)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
