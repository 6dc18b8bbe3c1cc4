// SPDX-License-Identifier: AGPL-3.0-or-later
// The EPUB chapter view on every chapter of the corpus manual, in a 900x640 view, against the
// same chapter file loaded bare through the same scheme into a plain web view:
//   Open_raw / Open_view / Open_view300   all chapters opened and laid out (with 300
//                                         highlights: until the page has drawn and listed them);
//                                         the views also print their ratio to bare loads timed
//                                         in turns with theirs, chapter by chapter
//   Refresh_raw / Refresh_sync            300 changed highlights: a raw SQLite update of the
//                                         300 notes' rows (in a table of the notes' own shape,
//                                         with the store's sync setting) against reconciling
//                                         them into notes and saving; RefreshInTurns runs a
//                                         round of each in turn and prints their ratio
//   Pass_raw / Paginate / Search          the whole book at 1280x800: every page of the spine
//                                         (as the passes load it, fragments included) loaded bare
//                                         in one hidden page and its scroll width read, against
//                                         the pagination pass (a second open answers from the
//                                         cache: its time is printed) and a search for a
//                                         common word with a picture of every hit; both passes
//                                         also print their ratio without the fixed pause they
//                                         keep after every chapter, the search also without
//                                         all the fixed pauses it keeps
// Needs an X server:  xvfb-run -a bench/web/bench_web
#include "../db/BenchStore.h"

#include <db/QlModelTool.h>
#include <engine/epub/EPubApi.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include "WebBenchApplication.h"
#include <platform/web/WebBase.h>
#include <web/EPubWebView.h>
#include <web/EPubDocument.h>
#include <web/EpubChapterPass.h>
#include <web/EpubHighlightSync.h>
#include <web/EpubSearch.h>

#include <app/PackageOpener.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <BenchFolders.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kHighlights = 300;

struct Book
{
    QTemporaryDir dir;
    QStringList chapters;
    QStringList spine; // every page of the book as the passes load it, fragments included
    std::shared_ptr<store::Store> store;
};

Book &book()
{
    static Book *b = [] {
        startWebBenchApplication("bench_web");
        auto *bk = new Book;
        // The book and its store are kept to the end of the process.
        benchfolders::removeAtExit(bk->dir.path());
        const auto extracted = PackageOpener::extractArchive(
            QStringLiteral(CORVANELLE_CORPUS_DIR "/epub/live-manual.en.epub"), bk->dir.path());
        if (!extracted.ok()) {
            std::fprintf(stderr, "cannot unpack the corpus book\n");
            std::abort();
        }
        EPUB_HANDLE reader = EPUB_Create(bk->dir.path().toUtf8().constData());
        for (int i = 0; reader && i < EPUB_GetPageCount(reader); ++i) {
            const QString url = QString::fromUtf16(reinterpret_cast<const char16_t *>(EPUB_GetPageUrl(reader, i)));
            bk->spine << url;
            if (url.endsWith(QLatin1String("html"), Qt::CaseInsensitive))
                bk->chapters << url;
        }
        EPUB_Destroy(reader);
        bk->store = benchdb::openMainStore(bk->dir.filePath(QStringLiteral("bench.sqlite")));
        return bk;
    }();
    return *b;
}

// The address a page of the book is loaded bare at, through our scheme served at `base`: a new
// document every time, as the pass loads one (a mere change of fragment would be a move inside
// the page, which reports no load).
QUrl bareUrl(const QString &base, const QString &page, int serial)
{
    QUrl url(base);
    url.setQuery(QStringLiteral("n=%1").arg(serial));
    url.setPath(QLatin1Char('/') + QDir(book().dir.path()).relativeFilePath(page.section(QLatin1Char('#'), 0, 0)));
    if (page.contains(QLatin1Char('#')))
        url.setFragment(page.section(QLatin1Char('#'), 1));
    return url;
}

// Every chapter of the book loaded bare through our scheme into a plain web view of `size`,
// one after the other; with `readWidth` its scroll width is read after each load, as a
// pagination needs.
void loadBare(benchmark::State &state, const QStringList &pages, QSize size, bool hidden, bool readWidth)
{
    Book &b = book();
    QWebEngineView view;
    view.setPage(new QWebEnginePage(WebBase::profile(), &view));
    if (hidden)
        view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.show();
    const QString base = WebBase::serveFolder(b.dir.path());
    bool done = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&] { done = true; });
    for (auto _ : state) {
        int serial = 0;
        for (const QString &page : pages) {
            done = false;
            view.load(bareUrl(base, page, ++serial));
            benchtime::waitUntil([&] { return done; });
            if (!readWidth)
                continue;
            bool read = false;
            view.page()->runJavaScript(QStringLiteral("document.documentElement.scrollWidth"),
                                       [&](const QVariant &) { read = true; });
            benchtime::waitUntil([&] { return read; });
        }
    }
    WebBase::stopServing(base);
}

void Open_raw(benchmark::State &state)
{
    loadBare(state, book().chapters, QSize(900, 640), false, false);
}

QList<QlBookNote *> highlightNotes(int count, QStringList *ids = nullptr)
{
    static int batch = 0;
    ++batch;
    QList<QlBookNote *> notes;
    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    for (int i = 0; i < count; ++i) {
        auto *n = dynamic_cast<QlBookNote *>(context->insertNewObject(QStringLiteral("BookNote")));
        n->setNoteid(QStringLiteral("H%1-%2").arg(batch).arg(i));
        if (ids)
            *ids << n->noteid();
        // Every few text nodes, one short highlight.
        n->setStartpos(QStringLiteral("t%1|0|0.1").arg(i * 3));
        n->setEndpos(QStringLiteral("t%1|1").arg(i * 3 + 1));
        n->setHighlight_style(QStringLiteral("quills-annotation%1").arg(i % 16, 0, 16));
        notes << n;
    }
    return notes;
}

void openChapters(benchmark::State &state, int highlights)
{
    Book &b = book();
    EPubWebView view;
    view.resize(900, 640);
    view.show();
    view.setBookFolder(b.dir.path());
    const QList<QlBookNote *> notes = highlightNotes(highlights);
    view.setBookNotes(notes);
    bool loaded = false;
    QObject::connect(&view, &EPubWebView::loadedWithSuccess, &view, [&] { loaded = true; });
    // The bare loads again, a chapter before each of the view's, untimed here: a burst of load
    // on the machine then falls on both sides alike, where the series of Open_raw and of this
    // benchmark each meet their own.
    QWebEngineView bare;
    bare.setPage(new QWebEnginePage(WebBase::profile(), &bare));
    bare.resize(900, 640);
    bare.show();
    const QString base = WebBase::serveFolder(b.dir.path());
    bool bareDone = false;
    QObject::connect(&bare, &QWebEngineView::loadFinished, &bare, [&] { bareDone = true; });
    int serial = 0;
    double bareMs = 0, viewMs = 0;
    for (auto _ : state) {
        for (const QString &chapter : b.chapters) {
            state.PauseTiming();
            const QUrl url = bareUrl(base, chapter, ++serial);
            bareDone = false;
            QElapsedTimer t;
            t.start();
            bare.load(url);
            benchtime::waitUntil([&] { return bareDone; });
            bareMs += t.nsecsElapsed() / 1e6;
            state.ResumeTiming();
            t.start();
            loaded = false;
            view.loadUrl(chapter, 0);
            benchtime::waitUntil([&] {
                return loaded && (highlights == 0 ||
                                  view.pageState().value(QStringLiteral("list")).toArray().size() == highlights);
            });
            viewMs += t.nsecsElapsed() / 1e6;
        }
    }
    WebBase::stopServing(base);
    state.counters["bare_in_turns_ms"] = bareMs;
    if (bareMs > 0)
        state.counters["x_bare_in_turns"] = viewMs / bareMs;
}

void Open_view(benchmark::State &state)
{
    openChapters(state, 0);
}

void Open_view300(benchmark::State &state)
{
    openChapters(state, kHighlights);
    // The notes were the view's input only: left unsaved in the main context, the next save
    // there (the refresh's set-up) wrote them into the main store, 900 rows beside the
    // refresh's 300 where its raw side's table holds 300, and later benchmarks met them too.
    QlModelTool::globalInstance()->managedObjectContext()->rollback();
}

// The raw side of the refresh: notes made as the other side makes them, in a store file of
// their own (every column and index a note has), updated by their keys through one prepared
// statement in one transaction, with the store's sync setting for its write-ahead log.
class RawRefresh
{
public:
    ~RawRefresh()
    {
        sqlite3_finalize(m_update);
        sqlite3_close(m_db);
    }

    // An empty answer when ready, else what went wrong.
    QString open()
    {
        const QString path = m_dir.filePath(QStringLiteral("raw.sqlite"));
        {
            book();
            std::shared_ptr<store::Store> made = benchdb::openStore(path);
            auto context = store::Context::create(made);
            if (!context)
                return QStringLiteral("no context");
            for (int i = 0; i < kHighlights; ++i) {
                auto *n = dynamic_cast<QlBookNote *>((*context)->insertNewObject(QStringLiteral("BookNote")));
                n->setNoteid(QStringLiteral("R%1").arg(i));
                n->setStartpos(QStringLiteral("t%1|0|0.1").arg(i * 3));
                n->setEndpos(QStringLiteral("t%1|1").arg(i * 3 + 1));
                n->setHighlight_style(QStringLiteral("quills-annotation%1").arg(i % 16, 0, 16));
            }
            benchdb::saveAndReset(context->get());
        }
        sqlite3_open(path.toUtf8().constData(), &m_db);
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_stmt *read = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT \"_pk\" FROM \"BookNote\" ORDER BY \"_pk\"", -1, &read, nullptr);
        while (sqlite3_step(read) == SQLITE_ROW)
            m_keys.push_back(sqlite3_column_int64(read, 0));
        sqlite3_finalize(read);
        if (int(m_keys.size()) != kHighlights)
            return QStringLiteral("the notes' rows are not there");
        sqlite3_prepare_v2(m_db,
                           "UPDATE \"BookNote\" SET \"highlight_style\"=?1, \"startpos\"=?2, \"endpos\"=?3,"
                           " \"zindex\"=?4 WHERE \"_pk\"=?5",
                           -1, &m_update, nullptr);
        return {};
    }

    // As on the other side, the values arrive made: this is not the update's work.
    static QList<QByteArray> makeValues(int round)
    {
        QList<QByteArray> values;
        for (int i = 0; i < kHighlights; ++i)
            values << QStringLiteral("quills-annotation%1").arg(round % 16, 0, 16).toUtf8()
                   << QStringLiteral("t%1|%2|0.500000").arg(i).arg(round).toUtf8()
                   << QStringLiteral("t%1|%2").arg(i).arg(round + 3).toUtf8();
        return values;
    }

    void update(const QList<QByteArray> &values)
    {
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < kHighlights; ++i) {
            const QByteArray &style = values.at(3 * i), &start = values.at(3 * i + 1),
                             &end = values.at(3 * i + 2);
            sqlite3_bind_text(m_update, 1, style.constData(), int(style.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(m_update, 2, start.constData(), int(start.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(m_update, 3, end.constData(), int(end.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(m_update, 4, i);
            sqlite3_bind_int64(m_update, 5, m_keys[size_t(i)]);
            sqlite3_step(m_update);
            sqlite3_reset(m_update);
        }
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    QTemporaryDir m_dir;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_update = nullptr;
    std::vector<qint64> m_keys;
};

void Refresh_raw(benchmark::State &state)
{
    RawRefresh raw;
    if (const QString failed = raw.open(); !failed.isEmpty()) {
        state.SkipWithError(qPrintable(failed));
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<QByteArray> values = RawRefresh::makeValues(++round);
        state.ResumeTiming();
        CALLGRIND_START_INSTRUMENTATION;
        raw.update(values);
        CALLGRIND_STOP_INSTRUMENTATION;
    }
}

// The sync side of the refresh: 300 saved notes of the main store, read back, and the page's
// list of them changed at every round.
class SyncRefresh
{
public:
    SyncRefresh()
    {
        // The main store is opened with the book: the context is asked for after it.
        book();
        m_context = QlModelTool::globalInstance()->managedObjectContext();
        highlightNotes(kHighlights, &m_ids);
        benchdb::saveAndReset(m_context);
        for (const QString &id : std::as_const(m_ids))
            m_notes << QlModelTool::globalInstance()->getNoteFromId(id);
    }

    // The page's list arrives made; making it is neither side's work.
    QJsonArray makeList(int round) const
    {
        QJsonArray list;
        for (int i = 0; i < kHighlights; ++i)
            list.append(QJsonObject{{"_id", m_ids.at(i)},
                                    {"_cssName", QStringLiteral("quills-annotation%1").arg(round % 16, 0, 16)},
                                    {"_startNode", QStringLiteral("t%1").arg(i)}, {"_startOffset", round},
                                    {"_endNode", QStringLiteral("t%1").arg(i)}, {"_endOffset", round + 3},
                                    {"_text", "changed text"}, {"_percent", 0.5}});
        return list;
    }

    bool refresh(const QJsonArray &list)
    {
        EpubHighlightSync::reconcile(m_notes, list, m_hooks);
        return bool(m_context->save());
    }

private:
    store::Context *m_context = nullptr;
    QStringList m_ids;
    QList<QlBookNote *> m_notes;
    EpubHighlightSync::Hooks m_hooks;
};

void Refresh_sync(benchmark::State &state)
{
    SyncRefresh sync;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QJsonArray list = sync.makeList(++round);
        state.ResumeTiming();
        CALLGRIND_START_INSTRUMENTATION;
        const bool saved = sync.refresh(list);
        CALLGRIND_STOP_INSTRUMENTATION;
        if (!saved)
            state.SkipWithError("save failed");
    }
}

// Both sides again, one round of each in turn, each timed apart: the two series above run
// seconds apart, so a burst of load on the machine falls on one side only and moves their
// ratio; here it falls on both alike. Each side then starts with the other's work in the
// caches, not its own last round's, which costs the refresh more than the update: the
// refresh's figure here is above its series'.
void RefreshInTurns(benchmark::State &state)
{
    RawRefresh raw;
    if (const QString failed = raw.open(); !failed.isEmpty()) {
        state.SkipWithError(qPrintable(failed));
        return;
    }
    SyncRefresh sync;
    int round = 0;
    double rawMs = 0, syncMs = 0;
    for (auto _ : state) {
        ++round;
        QElapsedTimer t;
        {
            const QList<QByteArray> values = RawRefresh::makeValues(round);
            t.start();
            raw.update(values);
        }
        rawMs += t.nsecsElapsed() / 1e6;
        bool saved = false;
        {
            const QJsonArray list = sync.makeList(round);
            t.start();
            saved = sync.refresh(list);
        }
        syncMs += t.nsecsElapsed() / 1e6;
        if (!saved)
            state.SkipWithError("save failed");
    }
    if (state.iterations() > 0) {
        state.counters["raw_ms"] = rawMs / double(state.iterations());
        state.counters["sync_ms"] = syncMs / double(state.iterations());
    }
    if (rawMs > 0)
        state.counters["x_raw_in_turns"] = syncMs / rawMs;
}

// --- whole-book passes ---------------------------------------------------------------------

const QSize kPassSize(1280, 800);

// A whole book may take minutes on a loaded machine.
constexpr qint64 kPassTimeoutMs = 600000;

// The bare loads' median of this run, for the figures printed beside the passes.
double g_passRawMs = 0;

void Pass_raw(benchmark::State &state)
{
    static std::vector<double> times;
    QElapsedTimer t;
    t.start();
    loadBare(state, book().spine, kPassSize, true, true);
    times.push_back(t.nsecsElapsed() / 1e6);
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    g_passRawMs = sorted[sorted.size() / 2];
}

// A pass waits a fixed pause after every chapter by design; the figure without those pauses
// shows what the loading itself costs against the bare loads.
void reportPauses(benchmark::State &state, double elapsedMs)
{
    const double pauses = double(book().spine.size()) * EpubChapterPass::kChapterPauseMs;
    state.counters["pauses_ms"] = pauses;
    if (g_passRawMs > 0) {
        state.counters["x_bare"] = elapsedMs / g_passRawMs;
        state.counters["x_bare_less_pauses"] = (elapsedMs - pauses) / g_passRawMs;
    }
}

void Paginate(benchmark::State &state)
{
    Book &b = book();
    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    static int round = 0; // across repetitions too: each must measure, not find the last one's record
    QElapsedTimer whole;
    double pausedMs = 0;
    whole.start();
    for (auto _ : state) {
        // A font size of its own per repetition: every pass measures, none finds a record.
        ++round;
        auto doc = EPubDocument::open(b.dir.path(), QStringLiteral("bench"), QStringLiteral("bench"));
        doc->setManagedObjectContext(context);
        doc->refreshPages(kPassSize, 100 + round, QStringLiteral("Helvetica Neue"), 0, 0);
        if (!benchtime::waitUntil([&] { return doc->pageRangeOK(); }, kPassTimeoutMs) || doc->fromCache()) {
            state.SkipWithError("the pass did not finish");
            break;
        }
        state.PauseTiming();
        // The second open of the same setting needs no pass.
        QElapsedTimer cached;
        cached.start();
        auto again = EPubDocument::open(b.dir.path(), QStringLiteral("bench"), QStringLiteral("bench"));
        again->setManagedObjectContext(context);
        again->refreshPages(kPassSize, 100 + round, QStringLiteral("Helvetica Neue"), 0, 0);
        const bool fromCache = again->pageRangeOK() && again->fromCache();
        std::printf("second open: %s in %.2f ms\n", fromCache ? "from the cache" : "NOT from the cache",
                    cached.nsecsElapsed() / 1e6);
        if (!fromCache)
            state.SkipWithError("the second open ran a pass");
        pausedMs += cached.nsecsElapsed() / 1e6;
        state.ResumeTiming();
    }
    reportPauses(state, whole.nsecsElapsed() / 1e6 - pausedMs);
}

void Search(benchmark::State &state)
{
    Book &b = book();
    QWidget container;
    QElapsedTimer whole;
    double pauses = 0;
    whole.start();
    for (auto _ : state) {
        bool finished = false;
        int results = 0;
        NotificationCenter::defaultCenter()->addObserver(&container, QStringLiteral("AppendSearchResult"), &container,
                                                         [&](const Notification &) { ++results; });
        auto search = EpubSearch::create(b.dir.path(), QStringLiteral("bench"), QStringLiteral("image"), {},
                                         [&](bool) { finished = true; }, &container);
        search->refreshPages(kPassSize, 116, QStringLiteral("Helvetica Neue"), 0, 0);
        if (!benchtime::waitUntil([&] { return finished; }, kPassTimeoutMs))
            state.SkipWithError("the search did not finish");
        NotificationCenter::defaultCenter()->removeObserver(&container);
        pauses += search->fixedPausesMs();
        state.counters["hits"] = results;
        // Waits for a picture's frame that ran out (each cost the wait's bound, and its page
        // was marked again), and pages left without pictures.
        state.counters["unmarked"] = search->timedOutMarks();
        state.counters["unpictured"] = search->unpicturedPages();
        // Marked frames a following frame did not agree with (each cost a new mark and frame),
        // and pictures taken when no following frame agreed.
        state.counters["changed"] = search->changedFrames();
        state.counters["unsettled"] = search->unsettledPictures();
    }
    const double elapsedMs = whole.nsecsElapsed() / 1e6;
    reportPauses(state, elapsedMs);
    // Besides the pause after each chapter, a search keeps a fixed pause before each chapter's
    // results (and its start delay): the figure less all of them, as the search kept them.
    state.counters["search_pauses_ms"] = pauses;
    if (g_passRawMs > 0)
        state.counters["x_bare_less_search_pauses"] = (elapsedMs - pauses) / g_passRawMs;
}

} // namespace

BENCHMARK(Open_raw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(Open_view)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(Open_view300)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(Refresh_raw)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Refresh_sync)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(RefreshInTurns)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Pass_raw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(Paginate)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(Search)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
