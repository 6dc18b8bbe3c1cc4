// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook pane on a 20,000-note notebook (1,000 roots with 19 children each), offscreen,
// outline and map side by side in a 1,400 x 900 window:
//   Burst_raw / Burst_100   one reload of the outline and the map for one note, against 100
//                           "RefreshAfterDBChange" posts about 100 different notes within
//                           50 ms. The burst must cost exactly one outline and one map reload
//                           (checked; a run that reloads more fails). Timed: the posting and
//                           the reload itself up to the outline's rows being loaded; the
//                           pane's 0.1 s wait before it reloads is slept, not counted. Both
//                           sides start each round with the map as a burst leaves it, moved
//                           onto a round's notes (the raw side ran on the whole map fitted,
//                           20,000 specks, cheaper to draw than the nodes a burst shows).
//   Switch_raw / Switch_cached   the pane leaving the screen with the map shown and coming
//                           back: building and loading the map view anew, against taking the
//                           cached map back, both showing the whole map fitted.
//   Typing_raw / Typing_10   the map search and the outline load run directly, against ten
//                           characters typed into the search bar 50 ms apart. The typing
//                           must apply the filter exactly once (checked). Timed: the
//                           keystrokes' own work and the loop turn of the one filter; the
//                           pauses between keys and the filter's wait (with its timer's
//                           slack) run untimed.
//   TextFirst_raw / TextFirst_5000   a raw SQLite update of 5,000 notes' flag words in one
//                           transaction, against switching the same 5,000 selected notes to
//                           text first through the pane (one undo group, saved).
// The last benchmark prints each ratio with its target.
#include "../db/BenchStore.h"

#include "PaneWindow.h"

#include <db/QlModelTool.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapNote.h>

#include <QApplication>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <BenchApplication.h>
#include <BenchNotes.h>
#include <BenchRunEnd.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRoots = 1000;
constexpr int kChildren = 19;
const QString kTopic = QStringLiteral("T");
QString g_storePath;

QApplication &app()
{
    return benchApplication("bench_notebookpane", false);
}

QString nid(int n)
{
    return QStringLiteral("note-%1").arg(n, 6, 10, QLatin1Char('0'));
}

struct Pane
{
    // The application comes before any widget.
    bool ready = (app(), benchdb::ensureApplication(), true);
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    std::unique_ptr<benchpane::PaneWindow> window;
    NoteSearchViewController *pane = nullptr;

    Pane()
    {
        g_storePath = dir.filePath(QStringLiteral("Corvanelles.sqlite"));
        store = benchdb::openMainStore(g_storePath);
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        benchnotes::newTopic(ctx, kTopic, QStringLiteral("Bench"));
        for (int r = 0; r < kRoots; ++r) {
            const int rootNumber = r * (kChildren + 1);
            QStringList children;
            for (int c = 0; c <= kChildren; ++c) {
                const int n = rootNumber + c;
                QlBookNote *note = benchnotes::newNote(ctx, kTopic, nid(n), n);
                note->setPrimitiveValue(QStringLiteral("highlight_text"),
                                        QStringLiteral("Excerpt of note %1 on page %2").arg(n).arg(1 + n / 30));
                // Every excerpt has its picture too, so it can be shown text first.
                note->setPrimitiveValue(QStringLiteral("highlight_pic"),
                                        QVariantMap{{QStringLiteral("paint"), QStringLiteral("missing-%1").arg(n)}});
                if (c == 0)
                    note->setPrimitiveValue(QStringLiteral("mindpos"), QStringLiteral("%1,0").arg(r * 400));
                else
                    children << nid(n);
            }
            if (QlBookNote *root = QlModelTool::globalInstance()->getNoteFromId(nid(rootNumber)))
                root->setPrimitiveValue(QStringLiteral("mindlinks"), children.join(QLatin1Char('|')));
            if (r % 100 == 99)
                benchdb::saveAndReset(ctx);
        }
        benchdb::saveAndReset(ctx);
        window = std::make_unique<benchpane::PaneWindow>(kTopic);
        pane = window->pane();
        settle();
    }

    // Until the views have loaded and every pending reload has run.
    void settle()
    {
        window->waitOpen(true);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

// Shared by every benchmark and taken apart when the run ends: at the program's end its map's
// tiles would go back to an image pool that is already gone.
Pane &pane()
{
    static Pane *p = [] {
        auto *made = new Pane;
        benchAtRunEnd([made] { delete made; });
        return made;
    }();
    return *p;
}

double g_burstRaw = 0, g_burst = 0, g_switchRaw = 0, g_switch = 0, g_typingRaw = 0, g_typing = 0,
       g_textFirstRaw = 0, g_textFirst = 0;

bool waitLoaded(DigestTableView *outline, bool *flag)
{
    return benchtime::waitUntil([flag] { return *flag; }) && outline;
}

// The notes a burst round names.
QString burstNote(int round, int i)
{
    return nid((round * 100 + i) * 13 % 20000);
}

// Untimed, before a round of either side: the map shown as a burst leaves it, scrolled and
// zoomed onto the notes of a round with them selected, and settled. A reload costs with the
// nodes in view: the map fitted whole (where the pane starts) draws 20,000 specks, the map a
// burst has moved onto some of its notes draws them whole.
void viewAfterBurst(Pane &p, int round)
{
    QList<QlBookNote *> notes;
    for (int i = 0; i < 100; ++i)
        if (QlBookNote *note = QlModelTool::globalInstance()->getNoteFromId(burstNote(round, i)))
            notes << note;
    p.pane->noteMindMap()->zoomSelectionSet(&notes, false);
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void Burst_raw(benchmark::State &state)
{
    Pane &p = pane();
    std::vector<double> times;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        viewAfterBurst(p, n);
        state.ResumeTiming();
        DigestTableView *outline = p.pane->noteTableView();
        mindmap::MindMapScrollView *map = p.pane->noteMindMap();
        bool loaded = false;
        QMetaObject::Connection c = QObject::connect(outline, &DigestTableView::loaded, [&] { loaded = true; });
        QlBookNote *note = QlModelTool::globalInstance()->getNoteFromId(nid(++n * 97 % 20000));
        QElapsedTimer t;
        t.start();
        outline->loadBookNotes(note);
        map->refreshFromDB();
        waitLoaded(outline, &loaded);
        const double ms = benchtime::ms(t);
        QObject::disconnect(c);
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    g_burstRaw = benchtime::median(times);
}
BENCHMARK(Burst_raw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void Burst_100(benchmark::State &state)
{
    Pane &p = pane();
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        DigestTableView *outline = p.pane->noteTableView();
        bool loaded = false;
        QMetaObject::Connection c = QObject::connect(outline, &DigestTableView::loaded, [&] { loaded = true; });
        state.PauseTiming();
        viewAfterBurst(p, round);
        state.ResumeTiming();
        const int outlines = p.pane->outlineReloads();
        const int maps = p.pane->mapReloads();
        ++round;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100; ++i)
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("RefreshAfterDBChange"), nullptr,
                {{QStringLiteral("topicid"), kTopic}, {QStringLiteral("note"), burstNote(round, i)}});
        const double posting = benchtime::ms(t);
        if (posting > 50)
            state.SkipWithError("the posts took longer than 50 ms");
        // The pane's own wait before it reloads is not work.
        QThread::msleep(NoteSearchViewController::kReloadMs + 5);
        QElapsedTimer r;
        r.start();
        waitLoaded(outline, &loaded);
        benchtime::waitUntil([&] { return p.pane->mapReloads() > maps; });
        const double ms = posting + benchtime::ms(r);
        QObject::disconnect(c);
        // Anything more the burst would cost shows here.
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (p.pane->outlineReloads() - outlines != 1 || p.pane->mapReloads() - maps != 1)
            state.SkipWithError("the burst did not cost exactly one outline and one map reload");
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    g_burst = benchtime::median(times);
}
BENCHMARK(Burst_100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void Switch_raw(benchmark::State &state)
{
    Pane &p = pane();
    std::vector<double> times;
    for (auto _ : state) {
        QWidget *container = p.pane->mindmapContainer();
        QElapsedTimer t;
        t.start();
        auto *map = new mindmap::MindMapScrollView(container, false);
        map->setGeometry(container->rect());
        map->setDbTool(QlModelTool::globalInstance());
        map->setCurrTopic(kTopic);
        map->show();
        map->initTemplate();
        QCoreApplication::processEvents();
        const double ms = benchtime::ms(t);
        delete map;
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    g_switchRaw = benchtime::median(times);
}
BENCHMARK(Switch_raw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void Switch_cached(benchmark::State &state)
{
    Pane &p = pane();
    // The map alone, so closing the pane keeps it.
    p.pane->setMixMode(false);
    p.pane->setSegIndex(NoteSearchViewController::MindMapIndex);
    p.pane->setSegHybridIndex(NoteSearchViewController::MindMapIndex);
    p.pane->updateViewStatus();
    p.settle();
    // In the view a new map opens with, the whole map fitted, as on the raw side: the bursts
    // before leave it moved onto some notes, drawn whole, which costs the drawing, not the cache.
    p.pane->noteMindMap()->zoomSelectionSet(nullptr, false);
    p.settle();
    std::vector<double> times;
    const int built = p.pane->mapsBuilt();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        p.pane->closeMap();
        p.pane->updateViewStatus();
        QCoreApplication::processEvents();
        const double ms = benchtime::ms(t);
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    if (p.pane->mapsBuilt() != built)
        state.SkipWithError("the map was built anew instead of taken from the cache");
    g_switch = benchtime::median(times);
}
BENCHMARK(Switch_cached)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

const char *const kTyped[] = {"N", "No", "Not", "Note", "Note ", "Note 1", "Note 12", "Note 123", "Note 1234",
                              "Note 12345"};

// Outline and map side by side again (the cache benchmark leaves the map alone).
void showBoth(Pane &p)
{
    if (p.pane->noteTableView() && p.pane->mixMode())
        return;
    p.pane->setMixMode(true);
    p.pane->setSegHybridIndex(NoteSearchViewController::HybridIndex);
    p.pane->updateViewStatus();
    p.settle();
}

void Typing_raw(benchmark::State &state)
{
    Pane &p = pane();
    showBoth(p);
    std::vector<double> times;
    for (auto _ : state) {
        DigestTableView *outline = p.pane->noteTableView();
        QElapsedTimer t;
        t.start();
        p.pane->noteMindMap()->setSearchText(QStringLiteral("Note 12345"));
        outline->loadBookNotes();
        const double ms = benchtime::ms(t);
        p.pane->noteMindMap()->setSearchText(QString());
        p.pane->noteTableView()->loadBookNotes();
        QElapsedTimer clear;
        clear.start();
        while (clear.elapsed() < 700)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    g_typingRaw = benchtime::median(times);
}
BENCHMARK(Typing_raw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void Typing_10(benchmark::State &state)
{
    Pane &p = pane();
    showBoth(p);
    QLineEdit bar(p.window->boardView());
    p.pane->setSearchBar(&bar);
    std::vector<double> times;
    for (auto _ : state) {
        const int filters = p.pane->filterApplications();
        double ms = 0;
        for (const char *text : kTyped) {
            bar.setText(QString::fromLatin1(text));
            QElapsedTimer t;
            t.start();
            p.pane->searchBarTextDidChange(bar.text());
            ms += benchtime::ms(t);
            // The user's pause: the event loop runs, untimed, as it would between keys.
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < 50)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // The rest of the pane's pause before it filters is not work, nor is the slack of its
        // timer (a coarse timer may fire up to 5 % of its interval late): waiting that out in
        // the timed turn counted idle milliseconds as typing cost.
        QThread::msleep(NoteSearchViewController::kFilterDelayMs - 50
                        + NoteSearchViewController::kFilterDelayMs / 20 + 1);
        QElapsedTimer t;
        t.start();
        // The one turn of the loop in which the filter is due, as the direct run has one.
        benchtime::waitUntil([&] { return p.pane->filterApplications() > filters; });
        ms += benchtime::ms(t);
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 700)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (p.pane->filterApplications() - filters != 1)
            state.SkipWithError("ten keystrokes did not apply the filter exactly once");
        p.pane->dismissPanePopover(false);
        p.pane->loadNotes(QString());
        // The clearing's own work is over before the next round's first keystroke.
        QElapsedTimer clear;
        clear.start();
        while (clear.elapsed() < 700)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    p.pane->setSearchBar(nullptr);
    g_typing = benchtime::median(times);
}
BENCHMARK(Typing_10)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

bool execSql(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::printf("sqlite: %s\n", error ? error : "?");
        sqlite3_free(error);
        return false;
    }
    return true;
}

void TextFirst_raw(benchmark::State &state)
{
    pane();
    // A copy of the store, so the baseline never touches the pane's rows.
    const QString copy = g_storePath + QStringLiteral(".copy");
    QFile::remove(copy);
    sqlite3 *src = nullptr;
    sqlite3_open_v2(g_storePath.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(src, 5000);
    execSql(src, ("VACUUM INTO '" + copy.toUtf8() + "'").constData());
    sqlite3_close(src);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::vector<double> times;
    bool on = true;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        execSql(db, "BEGIN");
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db,
                           on ? "UPDATE BookNote SET zindex = ifnull(zindex, 0) | 268435456, note_date = ?1 WHERE noteid = ?2"
                              : "UPDATE BookNote SET zindex = ifnull(zindex, 0) & ~268435456, note_date = ?1 WHERE noteid = ?2",
                           -1, &st, nullptr);
        const double now = double(QDateTime::currentSecsSinceEpoch());
        for (int i = 0; i < 5000; ++i) {
            const QByteArray id = nid(i).toUtf8();
            sqlite3_bind_double(st, 1, now);
            sqlite3_bind_text(st, 2, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        execSql(db, "COMMIT");
        const double ms = benchtime::ms(t);
        on = !on;
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    sqlite3_close(db);
    QFile::remove(copy);
    g_textFirstRaw = benchtime::median(times);
}
BENCHMARK(TextFirst_raw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void TextFirst_5000(benchmark::State &state)
{
    Pane &p = pane();
    mindmap::MindMapCanvas *canvas = p.pane->noteMindMap()->mindmapView();
    std::vector<mindmap::MapSelEntry> selection;
    for (const auto &node : canvas->notes()) {
        if (node && node->note() && node->noteid() < nid(5000))
            selection.push_back({node});
    }
    if (selection.size() != 5000)
        state.SkipWithError("the map does not show the 5,000 notes");
    std::vector<double> times;
    bool on = true;
    for (auto _ : state) {
        canvas->setSelViewLst(selection);
        QElapsedTimer t;
        t.start();
        if (on)
            p.pane->multitext();
        else
            p.pane->multiimage();
        const double ms = benchtime::ms(t);
        on = !on;
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
        p.settle();
    }
    canvas->setSelViewLst({});
    g_textFirst = benchtime::median(times);
}
BENCHMARK(TextFirst_5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void Ratios(benchmark::State &state)
{
    for (auto _ : state) {
    }
    const auto ratio = [](double x, double raw) { return raw > 0 ? x / raw : 0; };
    std::printf("burst of 100 posts %.2f ms against one reload %.2f ms: ratio %.2f (target <= 1.2)\n",
                g_burst, g_burstRaw, ratio(g_burst, g_burstRaw));
    std::printf("cached map back %.2f ms against a new map %.2f ms: ratio %.3f (target <= 0.1)\n", g_switch,
                g_switchRaw, ratio(g_switch, g_switchRaw));
    std::printf("ten keystrokes %.2f ms against the filter run directly %.2f ms: ratio %.2f (target <= 1.2)\n",
                g_typing, g_typingRaw, ratio(g_typing, g_typingRaw));
    std::printf("text first on 5,000 notes %.2f ms against a raw update %.2f ms: ratio %.2f (target <= 4)\n",
                g_textFirst, g_textFirstRaw, ratio(g_textFirst, g_textFirstRaw));
}
BENCHMARK(Ratios)->Iterations(1);

} // namespace
