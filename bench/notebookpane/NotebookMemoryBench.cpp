// SPDX-License-Identifier: AGPL-3.0-or-later
// What the program holds once a 10,000-note notebook is open: the notebook pane (outline and
// map side by side, 1,400 x 900, offscreen) opened on a store file of 10,000 notes in trees of
// 1,000, each with a title, an excerpt and a comment, every tenth with a small picture.
//   Open_raw      the notebook's rows read the plainest way: every column of its notes with
//                 sqlite3 into strings held in memory
//   Open_notebook the pane opened on the notebook, until its outline and map have loaded
//   Open_outline  the pane opened on the notebook to its outline alone, until it has loaded:
//                 the map is neither built nor measured
//   Open_after_small the pane opened on a notebook of 10 notes first, then on the 10,000-note
//                 one, as a user opens one notebook after another: what opening any notebook
//                 costs (the code, fonts and Qt's pages the views touch, the window's pixels)
//                 apart from what the notebook itself costs
// Each prints the resident size it added and the heap it still holds, beside the store file's
// size (with BENCH_SMAPS set, also how much each mapping of the process grew). Goal: the open
// notebook's resident growth within 2x the store file plus the pictures on screen, decoded: the
// window's own pixels, which any window of its size holds, and the notes' pictures (64 x 48
// each) in the outline's rows on screen and as the map decoded them.
// With the notebook still open, the flashcard package of all its notes is then made, as Study ▸
// Export Flashcards… makes it (up to the save panel, which is refused so nothing is copied out):
// the peak resident size during the export and what the program still holds after it are
// printed beside the open notebook's own figures, and the plain rows' read as the baseline.
// Each case is for a process of its own (memory one case gives back is taken again by the
// next); when the plain rows have not been read in this process, the open notebook has them
// read by a fresh process of this program, which makes the same store file first as this one
// did (a process reading them with no history grows more, its heap having no pages yet), and
// prints the small notebook first's figures beside its own from a fresh process as well.
#include "../db/BenchStore.h"

#include "PaneWindow.h"

#include <app/AppPrompts.h>
#include <db/QlModelTool.h>
#include <export/ExportOperation.h>
#include <export/anki/AnkiExportOperation.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QProcess>
#include <QSizeF>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <BenchMemory.h>
#include <BenchNotes.h>
#include <BenchTiming.h>
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kNotes = 10000;
const QString kTopic = QStringLiteral("MEM00000-0000-4000-8000-000000000001");
// The small notebook opened before the large one: one tree of notes like the large one's.
constexpr int kSmallNotes = 10;
const QString kSmallTopic = QStringLiteral("MEM00000-0000-4000-8000-000000000002");

QApplication &app()
{
    // The program's allocator set-up, which decides how much freed memory stays resident; the
    // pixel ratio stays 1, as the figures below have always been taken.
    static const bool heaps = [] {
        ProcessMemory::limitHeaps();
#if defined(__GLIBC__)
        if (const int arenas = qEnvironmentVariableIntValue("BENCH_ARENAS"); arenas > 0)
            mallopt(M_ARENA_MAX, arenas);
#endif
        return true;
    }();
    (void)heaps;
    return benchApplication("bench_notebookpane_memory", false);
}

// The small notebook: a root with the other notes as its children, each with a title, an
// excerpt and a comment, the first with a picture.
void fillSmallNotebook(store::Context *ctx, const QStringList &pictures)
{
    QlTopic *topic = benchnotes::newTopic(ctx, kSmallTopic, QStringLiteral("Small"));
    QStringList kids;
    QlBookNote *root = nullptr;
    for (int n = 0; n < kSmallNotes; ++n) {
        const QString id = QStringLiteral("SMALL000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
        QlBookNote *note = benchnotes::newNote(ctx, kSmallTopic, id, n);
        note->setPrimitiveValue(QStringLiteral("highlight_text"),
                                QStringLiteral("Excerpt of small note %1, a sentence of some length.").arg(n));
        note->setValueForKey(QStringLiteral("notes"),
                             QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                                      {QStringLiteral("text"), QStringLiteral("A comment\non note %1").arg(n)}}});
        if (n == 0) {
            root = note;
            topic->setMindlinks(id);
            note->setValueForKey(QStringLiteral("highlight_pic"),
                                 QVariantMap{{QStringLiteral("paint"), pictures.value(0)},
                                             {QStringLiteral("size"), QSizeF(64, 48)}});
        } else {
            kids << id;
        }
    }
    root->setMindlinks(kids.join(QLatin1Char('|')));
}

// The store file, made once and closed: each benchmark opens it afresh. With `withSmall`, the
// small notebook is beside the large one.
struct StoreFile
{
    QTemporaryDir dir;
    QString path;
    double mb = 0;
    explicit StoreFile(bool withSmall)
    {
        app();
        benchdb::ensureApplication();
        path = dir.filePath(QStringLiteral("Corvanelles.sqlite"));
        std::shared_ptr<store::Store> store = benchdb::openMainStore(path);
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        QlTopic *topic = benchnotes::newTopic(ctx, kTopic, QStringLiteral("Memory"));
        const QStringList pictures = benchnotes::storePictures(100);
        benchnotes::fillTreeNotebook(ctx, topic, kNotes, pictures);
        if (withSmall)
            fillSmallNotebook(ctx, pictures);
        benchdb::saveAndReset(ctx);
        QlModelTool::setMainStore(nullptr);
        store.reset();
        for (const QString &suffix : {QString(), QStringLiteral("-wal")})
            mb += double(QFileInfo(path + suffix).size()) / (1024.0 * 1024.0);
        // With BENCH_KEEP_STORE set to a file name, a copy of the store file is left there, to
        // open the same notebook in the program by hand.
        if (const QString keep = qEnvironmentVariable("BENCH_KEEP_STORE"); !keep.isEmpty() &&
            !QFile::copy(path, keep))
            std::printf("the store file was not copied to %s\n", qPrintable(keep));
    }
};

// A process runs one case, which makes the one store file it opens.
StoreFile &storeFile(bool withSmall = false)
{
    static StoreFile f(withSmall);
    return f;
}

double g_rawMb = 0, g_openMb = 0;
// The small notebook opened first, then the large one: each one's resident growth.
struct AfterSmall
{
    double smallMb = 0;
    double largeMb = 0;
};
AfterSmall g_afterSmall;

// With BENCH_SMAPS set, what grew between two readings of the process's mappings, by mapping
// (the heap, anonymous memory, each library and font file), largest first: where resident growth
// stands that the heap does not hold. With BENCH_SMAPS_EACH set too, each anonymous mapping is
// listed apart with its size (a thread's stack, the second heap, a large block of its own).
using Mappings = std::map<std::string, double>;
Mappings residentByMapping()
{
    Mappings m;
    if (!qEnvironmentVariableIsSet("BENCH_SMAPS"))
        return m;
    std::FILE *f = std::fopen("/proc/self/smaps", "r");
    if (!f)
        return m;
    char line[1024];
    std::string name;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "Rss: %llu kB", &kb) == 1) {
            m[name] += double(kb) / 1024.0;
            continue;
        }
        char *dash = std::strchr(line, '-');
        if (!dash || dash == line || !std::isxdigit(static_cast<unsigned char>(line[0])))
            continue;
        // "start-end perms offset dev inode   path"
        int fields = 0;
        const char *p = line;
        while (*p && fields < 5) {
            while (*p && *p != ' ')
                ++p;
            while (*p == ' ')
                ++p;
            ++fields;
        }
        name = *p && *p != '\n' ? std::string(p, std::strcspn(p, "\n")) : std::string("[anonymous]");
        if (name == "[anonymous]" && qEnvironmentVariableIsSet("BENCH_SMAPS_EACH")) {
            unsigned long long from = 0, to = 0;
            std::sscanf(line, "%llx-%llx", &from, &to);
            char label[96];
            std::snprintf(label, sizeof label, "[anonymous %llx, %llu kB]", from, (to - from) / 1024);
            name = label;
        }
    }
    std::fclose(f);
    return m;
}

void printMappingGrowth(const Mappings &before)
{
    if (before.empty())
        return;
    const Mappings after = residentByMapping();
    std::vector<std::pair<double, std::string>> grown;
    for (const auto &[name, mb] : after) {
        const auto it = before.find(name);
        const double d = mb - (it == before.end() ? 0.0 : it->second);
        if (d > 0.1 || d < -0.1)
            grown.emplace_back(d, name);
    }
    std::sort(grown.begin(), grown.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[d, name] : grown)
        std::printf("  resident %+.2f MB  %s\n", d, name.c_str());
    // The main heap's pages against what it has in use: what of it is free space still resident.
    if (const auto heap = after.find("[heap]"); heap != after.end()) {
#if defined(__GLIBC__)
        const struct mallinfo2 m = mallinfo2();
        std::printf("  the main heap: resident %.2f MB; all heaps: in use %.2f MB, free %.2f MB\n", heap->second,
                    double(m.uordblks) / (1024.0 * 1024.0), double(m.fordblks) / (1024.0 * 1024.0));
#endif
    }
}

// The resident size with the heap's free pages given back first: what the store file's making
// freed would otherwise count as given back by the open when the program hands pages back.
double restingResidentMb()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return benchmem::residentMb();
}

// With BENCH_HEAP_WALK set, the main heap walked block by block at the figure (glibc's layout: a
// block's size word before it, the next block's lowest bit telling whether it is in use), each
// page asked whether it is resident: the free bytes on resident pages beside blocks in use are
// what the heap's fragmentation costs, which no trim can give back; resident pages holding only
// free bytes are what a trim would give back. Blocks the allocator keeps for quick reuse count as
// in use. Only at rest: another thread allocating during the walk can mislead it.
void walkMainHeap()
{
#if defined(__GLIBC__) && defined(__x86_64__)
    if (!qEnvironmentVariableIsSet("BENCH_HEAP_WALK"))
        return;
    std::FILE *maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return;
    unsigned long long from = 0, to = 0;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        if (std::strstr(line, "[heap]")) {
            std::sscanf(line, "%llx-%llx", &from, &to);
            break;
        }
    }
    std::fclose(maps);
    if (!from)
        return;
    const std::size_t page = 4096, pages = std::size_t(to - from) / page;
    std::vector<unsigned char> resident(pages);
    if (mincore(reinterpret_cast<void *>(from), pages * page, resident.data()) != 0)
        return;
    std::vector<std::uint32_t> used(pages), freed(pages);
    // Free blocks on resident pages beside blocks in use, by block size.
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> holes;
    const auto account = [&](unsigned long long at, std::size_t size, bool inUse) {
        for (unsigned long long p = at; p < at + size;) {
            const std::size_t i = std::size_t(p - from) / page;
            const unsigned long long end = std::min<unsigned long long>(at + size, from + (i + 1) * page);
            (inUse ? used : freed)[i] += std::uint32_t(end - p);
            p = end;
        }
    };
    std::vector<std::pair<unsigned long long, std::size_t>> freeBlocks;
    unsigned long long at = from;
    while (at + 16 <= to) {
        const std::size_t size = *reinterpret_cast<const std::size_t *>(at + 8) & ~std::size_t(7);
        if (size < 16 || at + size > to)
            break;
        const unsigned long long next = at + size;
        const bool inUse = next + 16 <= to && (*reinterpret_cast<const std::size_t *>(next + 8) & 1);
        account(at, size, inUse);
        if (!inUse)
            freeBlocks.emplace_back(at, size);
        at = next;
    }
    double residentMb = 0, usedOnResident = 0, freeBesideUse = 0, freeAlone = 0;
    for (std::size_t i = 0; i < pages; ++i) {
        if (!(resident[i] & 1))
            continue;
        residentMb += page;
        usedOnResident += used[i];
        (used[i] ? freeBesideUse : freeAlone) += freed[i];
    }
    for (const auto &[blockAt, size] : freeBlocks) {
        std::size_t besideUse = 0;
        for (unsigned long long p = blockAt; p < blockAt + size; p += page) {
            const std::size_t i = std::size_t(p - from) / page;
            if ((resident[i] & 1) && used[i])
                besideUse += std::min<std::size_t>(freed[i], size);
        }
        if (besideUse) {
            const std::size_t bucket = size < 1024 ? (size + 15) / 16 * 16 : size < 4096 ? 4096 : 65536;
            holes[bucket].first += 1;
            holes[bucket].second += besideUse;
        }
    }
    constexpr double mb = 1024.0 * 1024.0;
    std::printf("the main heap walked: resident %.2f MB, of it in use %.2f MB, free beside blocks in use %.2f MB, "
                "free pages a trim would give back %.2f MB\n",
                residentMb / mb, usedOnResident / mb, freeBesideUse / mb, freeAlone / mb);
    std::vector<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>> largest(holes.begin(), holes.end());
    std::sort(largest.begin(), largest.end(),
              [](const auto &a, const auto &b) { return a.second.second > b.second.second; });
    for (std::size_t i = 0; i < largest.size() && i < 8; ++i)
        std::printf("  free blocks of %s%zu bytes beside blocks in use: %zu, %.2f MB\n",
                    largest[i].first >= 4096 ? "under " : "", largest[i].first, largest[i].second.first,
                    double(largest[i].second.second) / mb);
#endif
}

// With BENCH_MALLOC_STATS set, the allocator's figures by heap (what each holds from the system
// and has in use) on standard error; with BENCH_TRIM_AT_FIGURE set, the resident growth before
// the heaps' free pages are handed back at the figure, which is then taken after it: what the
// heaps of the main thread and of the pool threads keep that the program's own trims at rest
// left. BENCH_ARENAS=<n> sets the number of heaps instead of the program's two.
void reportHeaps(double startMb)
{
#if defined(__GLIBC__)
    if (qEnvironmentVariableIsSet("BENCH_MALLOC_STATS"))
        malloc_stats();
    // With BENCH_MALLOC_INFO set, each heap's free pieces by size: free memory in pieces smaller
    // than a page between held blocks cannot go back to the system.
    if (qEnvironmentVariableIsSet("BENCH_MALLOC_INFO"))
        malloc_info(0, stderr);
    if (qEnvironmentVariableIsSet("BENCH_TRIM_AT_FIGURE")) {
        const double untrimmed = benchmem::residentMb() - startMb;
        malloc_trim(0);
        std::printf("before the heaps' free pages were handed back: resident +%.1f MB\n", untrimmed);
    }
#else
    (void)startMb;
#endif
}

// The save panel refused: the export does all its work and then stops.
class RefusingPrompts final : public AppPrompts
{
public:
    int runAlert(const AlertRequest &) override { return 0; }
    void openUrl(const QUrl &) override {}
    QString runSavePanel(const SavePanelRequest &) override { return {}; }
};

// With BENCH_END_OPEN set, the process ends once the open notebook's figures are printed, so a
// heap profiler (heaptrack) lists what the pane holds as not freed.
void endForProfiler()
{
    if (qEnvironmentVariableIsSet("BENCH_END_OPEN")) {
        std::fflush(stdout);
        std::_Exit(0);
    }
}

// With BENCH_GRAB set to a file name, the pane's window as the figure found it is saved there
// (after the figure), so two builds can be checked to show the same picture.
// A second picture, with the suffix "-near", shows the map moved onto the first notes, drawn
// whole: what a cut in the nodes' content could change.
void grabForComparison(const benchpane::PaneWindow &window)
{
    const QString path = qEnvironmentVariable("BENCH_GRAB");
    if (path.isEmpty())
        return;
    const auto save = [&window](const QString &to) {
        if (!window.boardView()->window()->grab().toImage().save(to))
            std::printf("the window's picture was not saved to %s\n", qPrintable(to));
    };
    save(path);
    mindmap::MindMapScrollView *map = window.pane()->noteMindMap();
    const mindmap::MindMapNote *first =
        map ? map->mindmapView()->nodeForNoteId(QStringLiteral("00000000-0000-4000-8000-000000000000")) : nullptr;
    if (!first) {
        std::printf("no map node to move onto\n");
        return;
    }
    map->zoomToRect(first->frame().adjusted(0, 0, 900, 1400), false);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QString near = path;
    near.insert(path.endsWith(QLatin1String(".png")) ? path.size() - 4 : path.size(), QStringLiteral("-near"));
    save(near);
}

void report(const char *what, double residentMb, double heapMb)
{
    std::printf("%s: resident +%.1f MB, heap +%.1f MB (store file %.1f MB)\n", what, residentMb,
                heapMb, storeFile().mb);
}

// The goal, twice the store file plus the pictures on screen decoded, printed with what the
// open notebook holds against it; returns the goal in MB.
double reportGoal(const benchpane::PaneWindow &window, double storeMb, double openMb)
{
    const benchpane::PaneWindow::ScreenPictures p = window.screenPictures();
    const double goal = 2 * storeMb + p.windowMb + p.notePicturesMb;
    std::printf("pictures on screen: the window %.1f MB, %d note pictures %.2f MB; goal 2 x store file + pictures "
                "= %.1f MB; held / goal: %.2f (at most 1)\n",
                p.windowMb, p.notePictures, p.notePicturesMb, goal, openMb / goal);
    return goal;
}

// The lines a fresh process of this program prints running the case `name` alone, without
// the profiler's and the picture's settings; none when it did not end.
QList<QByteArray> caseInFreshProcess(const QString &name)
{
    QProcess child;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &var : {QStringLiteral("BENCH_END_OPEN"), QStringLiteral("BENCH_GRAB")})
        e.remove(var);
    child.setProcessEnvironment(e);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--benchmark_filter=^%1/").arg(name)});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return {};
    }
    return child.readAllStandardOutput().split('\n');
}

// The figure after `prefix` on the first line that starts with it; 0 when none does.
double figureAfter(const QList<QByteArray> &lines, const QByteArray &prefix)
{
    for (const QByteArray &line : lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).split(' ').value(0).toDouble();
    return 0;
}

const QByteArray kRawLine = "plain rows: resident +";
const QByteArray kSmallLine = "a 10-note notebook opened first: resident +";
const QByteArray kLargeAfterSmallLine = "then the 10,000-note notebook: resident +";

void Open_raw(benchmark::State &state)
{
    StoreFile &f = storeFile();
    for (auto _ : state) {
        const double rss = restingResidentMb();
        const std::size_t heap = benchmem::heapInUse();
        const Mappings mappings = residentByMapping();
        std::vector<std::string> held;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(f.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            state.SkipWithError("the store did not open");
            return;
        }
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM \"BookNote\"", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto *text = sqlite3_column_blob(st, c);
                held.emplace_back(static_cast<const char *>(text), size_t(sqlite3_column_bytes(st, c)));
            }
        }
        sqlite3_finalize(st);
        // What of the growth is SQLite's own (its page cache, and the rest of its heap with the
        // connection's schema and statement) and what the strings read hold.
        int cacheBytes = 0, unused = 0, schemaBytes = 0;
        sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &cacheBytes, &unused, 0);
        sqlite3_db_status(db, SQLITE_DBSTATUS_SCHEMA_USED, &schemaBytes, &unused, 0);
        std::size_t stringBytes = held.capacity() * sizeof(std::string);
        std::size_t valueBytes = 0, values = 0;
        for (const std::string &s : held) {
            stringBytes += s.capacity() > 15 ? (s.capacity() + 1 + 15) / 16 * 16 : 0;
            valueBytes += s.size();
            values += s.empty() ? 0 : 1;
        }
        g_rawMb = benchmem::residentMb() - rss;
        const double heapMb = double(benchmem::heapInUse() - heap) / (1024.0 * 1024.0);
        state.counters["resident_MB"] = g_rawMb;
        state.counters["heap_MB"] = heapMb;
        std::printf("%s%.1f MB, heap +%.1f MB (store file %.1f MB)\n", kRawLine.constData(), g_rawMb, heapMb,
                    f.mb);
        // The values' own bytes: what any reader keeping these rows holds at the least.
        std::printf("plain rows: SQLite's page cache %.1f MB, its schema %.2f MB; %zu strings %.1f MB; "
                    "the %zu values that are not empty %.1f MB of bytes\n",
                    cacheBytes / (1024.0 * 1024.0), schemaBytes / (1024.0 * 1024.0), held.size(),
                    double(stringBytes) / (1024.0 * 1024.0), values, double(valueBytes) / (1024.0 * 1024.0));
        printMappingGrowth(mappings);
        sqlite3_close(db);
        if (held.empty())
            state.SkipWithError("no rows read");
    }
}
BENCHMARK(Open_raw)->Unit(benchmark::kMillisecond)->Iterations(1);

void Open_notebook(benchmark::State &state)
{
    StoreFile &f = storeFile();
    if (g_rawMb <= 0)
        g_rawMb = figureAfter(caseInFreshProcess(QStringLiteral("Open_raw")), kRawLine);
    if (g_rawMb <= 0) {
        state.SkipWithError("the plain rows gave no figure");
        return;
    }
    if (g_afterSmall.largeMb <= 0) {
        const QList<QByteArray> lines = caseInFreshProcess(QStringLiteral("Open_after_small"));
        g_afterSmall = {figureAfter(lines, kSmallLine), figureAfter(lines, kLargeAfterSmallLine)};
    }
    if (g_afterSmall.largeMb <= 0) {
        state.SkipWithError("the small notebook first gave no figure");
        return;
    }
    for (auto _ : state) {
        const double rss = restingResidentMb();
        const std::size_t heap = benchmem::heapInUse();
        const Mappings mappings = residentByMapping();
        std::shared_ptr<store::Store> store = benchdb::openMainStore(f.path);
        benchpane::PaneWindow window(kTopic);
        if (!window.waitOpen(true)) {
            state.SkipWithError("the notebook did not load");
            return;
        }
        // The map shows its tiles a second after it is made, and what their drawing freed goes
        // back once the view has rested: the figure is taken at rest after that.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        reportHeaps(rss);
        walkMainHeap();
        g_openMb = benchmem::residentMb() - rss;
        const double heapMb = double(benchmem::heapInUse() - heap) / (1024.0 * 1024.0);
        state.counters["resident_MB"] = g_openMb;
        state.counters["heap_MB"] = heapMb;
        report("open notebook", g_openMb, heapMb);
        std::printf("open notebook: SQLite's page cache of the main context %.2f MB\n",
                    double(QlModelTool::globalInstance()->managedObjectContext()->cachedPageBytes()) /
                        (1024.0 * 1024.0));
        printMappingGrowth(mappings);
        const double goalMb = reportGoal(window, f.mb, g_openMb);
        grabForComparison(window);
        state.counters["goal_MB"] = goalMb;
        std::printf("open notebook / (2 x store file): %.2f; open / plain rows: %.1f\n",
                    g_openMb / (2 * f.mb), g_openMb / g_rawMb);
        // What the notebook itself costs, beside what opening any notebook costs.
        state.counters["after_small_MB"] = g_afterSmall.largeMb;
        std::printf("after a 10-note notebook (a fresh process): the 10-note one +%.1f MB, then this one +%.1f MB; "
                    "this one / goal: %.2f\n",
                    g_afterSmall.smallMb, g_afterSmall.largeMb, g_afterSmall.largeMb / goalMb);
        endForProfiler();

        installFlashcardExporters();
        const double before = benchmem::residentMb();
        const std::size_t heapBefore = benchmem::heapInUse();
        benchmem::resetPeak();
        auto op = ExportOperations::make(QStringLiteral("Anki"),
                                         {{QStringLiteral("topic"), kTopic},
                                          {QStringLiteral("config"), QVariantMap{{QStringLiteral("ExportVoice"), false},
                                                                                 {QStringLiteral("ExportMindMap"), false}}},
                                          {QStringLiteral("title"), QStringLiteral("Memory")}});
        if (!op) {
            state.SkipWithError("no flashcard exporter");
            return;
        }
        op->setPrompts(std::make_shared<RefusingPrompts>());
        // On a worker, as the document pane's queue runs it, while the window's event loop goes on.
        std::atomic<bool> done{false};
        std::thread worker([&op, &done] {
            op->run();
            done = true;
        });
        // The save panel is asked on the main thread once the worker has written the package.
        const bool finished = benchtime::waitUntil([&done, &op] {
            return done.load() && op->outcome().status != ExportOperation::Status::Pending;
        }, 600000);
        worker.join();
        if (!finished) {
            state.SkipWithError("the export did not end");
            return;
        }
        ExportOperation::waitForWorkFolderRemovals();
        if (op->outcome().status != ExportOperation::Status::Cancelled) {
            state.SkipWithError(qPrintable(op->outcome().reason));
            return;
        }
        op.reset();
        const double peakMb = benchmem::peakResidentMb() - before;
        t.restart();
        while (t.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const double heldMb = benchmem::residentMb() - before;
        const double heapHeldMb = (double(benchmem::heapInUse()) - double(heapBefore)) / (1024.0 * 1024.0);
        state.counters["export_peak_MB"] = peakMb;
        state.counters["export_held_MB"] = heldMb;
        state.counters["export_heap_MB"] = heapHeldMb;
        std::printf("flashcard export with the notebook open: peak +%.1f MB, still held after it: resident +%.1f MB, "
                    "heap %+.1f MB (open notebook +%.1f MB, plain rows +%.1f MB, store file %.1f MB)\n",
                    peakMb, heldMb, heapHeldMb, g_openMb, g_rawMb, f.mb);
    }
}
BENCHMARK(Open_notebook)->Unit(benchmark::kMillisecond)->Iterations(1);

void Open_outline(benchmark::State &state)
{
    StoreFile &f = storeFile();
    for (auto _ : state) {
        const double rss = restingResidentMb();
        const std::size_t heap = benchmem::heapInUse();
        const Mappings mappings = residentByMapping();
        std::shared_ptr<store::Store> store = benchdb::openMainStore(f.path);
        benchpane::PaneWindow window(kTopic, benchpane::PaneWindow::Views::OutlineOnly);
        if (!window.waitOpen(false)) {
            state.SkipWithError("the outline did not load");
            return;
        }
        // At rest, as the open notebook's figure: the pane gives back what its load read once
        // its loads have rested.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (window.pane()->mapsBuilt() != 0) {
            state.SkipWithError("a map was built behind the outline");
            return;
        }
        const double openMb = benchmem::residentMb() - rss;
        const double heapMb = double(benchmem::heapInUse() - heap) / (1024.0 * 1024.0);
        state.counters["resident_MB"] = openMb;
        state.counters["heap_MB"] = heapMb;
        report("open notebook, outline alone", openMb, heapMb);
        printMappingGrowth(mappings);
        state.counters["goal_MB"] = reportGoal(window, f.mb, openMb);
        std::printf("outline alone / (2 x store file): %.2f\n", openMb / (2 * f.mb));
        endForProfiler();
    }
}
BENCHMARK(Open_outline)->Unit(benchmark::kMillisecond)->Iterations(1);

void Open_after_small(benchmark::State &state)
{
    StoreFile &f = storeFile(true);
    for (auto _ : state) {
        const auto rest = [] {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        };
        double rss = restingResidentMb();
        std::size_t heap = benchmem::heapInUse();
        Mappings mappings = residentByMapping();
        std::shared_ptr<store::Store> store = benchdb::openMainStore(f.path);
        benchpane::PaneWindow window(kSmallTopic);
        if (!window.waitOpen(true)) {
            state.SkipWithError("the small notebook did not load");
            return;
        }
        rest();
        g_afterSmall.smallMb = benchmem::residentMb() - rss;
        double heapMb = double(benchmem::heapInUse() - heap) / (1024.0 * 1024.0);
        std::printf("%s%.1f MB, heap %+.1f MB\n", kSmallLine.constData(), g_afterSmall.smallMb, heapMb);
        printMappingGrowth(mappings);
        // With BENCH_END_SMALL set, the process ends here, so a heap profiler lists what opening
        // the small notebook holds as not freed.
        if (qEnvironmentVariableIsSet("BENCH_END_SMALL")) {
            std::fflush(stdout);
            std::_Exit(0);
        }

        rss = restingResidentMb();
        heap = benchmem::heapInUse();
        mappings = residentByMapping();
        window.openTopic(kTopic);
        if (!window.waitOpen(true)) {
            state.SkipWithError("the notebook did not load after the small one");
            return;
        }
        rest();
        g_afterSmall.largeMb = benchmem::residentMb() - rss;
        heapMb = (double(benchmem::heapInUse()) - double(heap)) / (1024.0 * 1024.0);
        std::printf("%s%.1f MB, heap %+.1f MB (store file %.1f MB)\n", kLargeAfterSmallLine.constData(),
                    g_afterSmall.largeMb, heapMb, f.mb);
        printMappingGrowth(mappings);
        state.counters["small_MB"] = g_afterSmall.smallMb;
        state.counters["resident_MB"] = g_afterSmall.largeMb;
        state.counters["heap_MB"] = heapMb;
        state.counters["goal_MB"] = reportGoal(window, f.mb, g_afterSmall.largeMb);
        grabForComparison(window);
        endForProfiler();
    }
}
BENCHMARK(Open_after_small)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
