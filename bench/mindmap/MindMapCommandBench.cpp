// SPDX-License-Identifier: AGPL-3.0-or-later
// Map commands on large notebooks, each beside a baseline measured in the same run (best of 3):
//   Arrange    arranging 10,000 free roots in columns with the undo step, every run moving
//              every root, against Arrange_raw: one SQLite transaction updating the same
//              10,000 mindpos values (at most 4x)
//   DeleteTree deleting a 5,000-note branch with the undo step, against DeleteTree_raw: one
//              SQLite transaction deleting the same rows (at most 5x)
//   Neighbour  one arrow-key neighbour search on the 20,000-node map, against a plain loop
//              over the same frames (at most 2x)
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include "../db/BenchStore.h"
#include "BenchNotes.h"
#include "BenchTiming.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace mindmap;

namespace {

QString kTopic = QStringLiteral("BENCHMAP-0000-4000-8000-000000000005");

QString nid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// `roots` trees of `perTree` notes each (fan-out 5), ids from `first` on; the notebook's root
// list names exactly these roots.
void addTrees(store::Context *ctx, QlTopic *topic, int first, int roots, int perTree)
{
    QStringList rootIds;
    for (int r = 0; r < roots; ++r)
        rootIds << nid(first + r * perTree);
    topic->setMindlinks(rootIds.join(QLatin1Char('|')));
    for (int r = 0; r < roots; ++r)
        for (int k = 0; k < perTree; ++k) {
            const int i = first + r * perTree + k;
            QlBookNote *note = benchnotes::newNote(ctx, kTopic, nid(i), i);
            if (k == 0)
                note->setPrimitiveValue(QStringLiteral("mindpos"),
                                        QStringLiteral("%1,%2").arg((r % 100) * 1500).arg((r / 100) * 900));
            QStringList kids;
            for (int c = k * 5 + 1; c <= k * 5 + 5 && c < perTree; ++c)
                kids << nid(first + r * perTree + c);
            if (!kids.isEmpty())
                note->setPrimitiveValue(QStringLiteral("mindlinks"), kids.join(QLatin1Char('|')));
        }
    const auto saved = ctx->save();
    if (!saved.ok())
        std::printf("save failed: %s\n", qPrintable(saved.error().message));
}

using benchtime::bestMs;

struct Map
{
    QWidget window;
    MindMapScrollView *view = nullptr;
    Map()
    {
        window.resize(1600, 1000);
        window.show();
        view = new MindMapScrollView(&window);
        view->setEnvironment(MapEnvironment::pinned(QStringLiteral("DejaVu Sans")));
        view->setGeometry(0, 0, 1600, 1000);
        view->setCurrTopic(kTopic);
        view->show();
        view->initTemplate();
        QCoreApplication::processEvents();
    }
};

bool exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::printf("sqlite: %s\n", error ? error : "?");
        sqlite3_free(error);
        return false;
    }
    return true;
}

// A copy of the live store for the raw baselines, so they never touch the store's rows.
sqlite3 *openCopy(const QString &live, const QString &copy)
{
    QFile::remove(copy);
    sqlite3 *src = nullptr;
    sqlite3_open_v2(live.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(src, 5000);
    const QByteArray sql = "VACUUM INTO '" + copy.toUtf8() + "'";
    exec(src, sql.constData());
    sqlite3_close(src);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    return db;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("Corvanelles.sqlite"));
    const std::shared_ptr<store::Store> store = benchdb::openMainStore(dbPath);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *ctx = tool->managedObjectContext();
    QlTopic *topic = benchnotes::newTopic(ctx, kTopic, QStringLiteral("Command bench"));
    MindMapCanvas::setAlertAsk([](const QString &, const QString &, const QStringList &, int) {
        return 0; // confirm
    });
    long sink = 0;

    // ---- Arrange: 10,000 free roots ----
    addTrees(ctx, topic, 0, 10000, 1);
    double arrangeMs = 0;
    {
        Map map;
        MindMapCanvas *canvas = map.view->mindmapView();
        std::vector<MindMapNote *> all;
        for (const NodePtr &n : canvas->notes())
            all.push_back(n.get());
        std::printf("arranging %zu free roots\n", all.size());
        // Every timed run moves every root: the stored positions go back between runs (undo,
        // not timed), as arranging an arranged map again stores nothing new.
        QlUndoManager *undo = QlUndoManager::sharedInstanceWithWindow(&map.window);
        arrangeMs = 1e18;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer t;
            t.start();
            canvas->arrangeNotes(all);
            arrangeMs = std::min(arrangeMs, benchtime::ms(t));
            sink += long(all.front()->frame().x());
            if (!undo || !undo->canUndo()) {
                std::printf("arranging left no undo step\n");
                return 3;
            }
            undo->undo();
        }
    }
    const QString copyPath = dir.filePath(QStringLiteral("copy.sqlite"));
    sqlite3 *db = openCopy(dbPath, copyPath);
    int rawRun = 0;
    const double arrangeRawMs = bestMs(3, [&] {
        // Each run writes values the rows do not hold yet.
        const int shift = ++rawRun;
        exec(db, "BEGIN");
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "UPDATE BookNote SET mindpos = ?1 WHERE noteid = ?2", -1, &st, nullptr);
        for (int i = 0; i < 10000; ++i) {
            const QByteArray pos =
                QStringLiteral("%1,%2").arg(i % 100 * 710 + shift).arg(i / 100 * 210).toUtf8();
            const QByteArray id = nid(i).toUtf8();
            sqlite3_bind_text(st, 1, pos.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        exec(db, "COMMIT");
    });
    sqlite3_close(db);
    std::printf("Arrange: %.1f ms, Arrange_raw %.1f ms, ratio %.2f (at most 4)\n", arrangeMs,
                arrangeRawMs, arrangeMs / arrangeRawMs);
    // Each phase works in a notebook of its own.
    auto newTopic = [&](int n) {
        kTopic = QStringLiteral("BENCHMAP-0000-4000-8000-00000000001%1").arg(n);
        topic = benchnotes::newTopic(ctx, kTopic, QStringLiteral("Command bench %1").arg(n));
    };

    // ---- DeleteTree: a 5,000-note branch ----
    double deleteMs = 1e18;
    double deleteRawMs = 1e18;
    for (int run = 0; run < 3; ++run) {
        const int first = 100000 + run * 20000;
        newTopic(run);
        addTrees(ctx, topic, first, 1, 5000);
        sqlite3 *copyDb = openCopy(dbPath, copyPath);
        {
            Map map;
            MindMapCanvas *canvas = map.view->mindmapView();
            canvas->setFocusNote(canvas->nodeForNoteId(nid(first)));
            if (!canvas->focusNote()) {
                QlBookNote *r = tool->getNoteFromId(nid(first));
                map.view->refreshFromDB();
                std::printf("branch root not on the map (%zu nodes, root %s, %lld in branch, "
                            "after reload %zu, topic %s)\n",
                            canvas->notes().size(), r ? "stored" : "missing",
                            r ? qint64(tool->getAllChildnotesOfNote(r).size()) : -1LL,
                            canvas->notes().size(), qPrintable(map.view->currTopic()));
                return 3;
            }
            QElapsedTimer t;
            t.start();
            canvas->deleteTree();
            deleteMs = std::min(deleteMs, benchtime::ms(t));
            sink += canvas->notes().size();
        }
        // The raw baseline deletes the same 5,000 rows from a copy taken before.
        QElapsedTimer t;
        t.start();
        exec(copyDb, "BEGIN");
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(copyDb, "DELETE FROM BookNote WHERE noteid = ?1", -1, &st, nullptr);
        for (int i = 0; i < 5000; ++i) {
            const QByteArray id = nid(first + i).toUtf8();
            sqlite3_bind_text(st, 1, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        exec(copyDb, "COMMIT");
        sqlite3_close(copyDb);
        deleteRawMs = std::min(deleteRawMs, benchtime::ms(t));
    }
    std::printf("DeleteTree: %.1f ms, DeleteTree_raw %.1f ms, ratio %.2f (at most 5)\n",
                deleteMs, deleteRawMs, deleteMs / deleteRawMs);

    // ---- Neighbour: the 20,000-node map ----
    newTopic(5);
    addTrees(ctx, topic, 200000, 20, 1000);
    {
        Map map;
        MindMapCanvas *canvas = map.view->mindmapView();
        std::printf("map of %zu nodes\n", canvas->notes().size());
        // A root's left: no structural answer, so the whole map is searched.
        MindMapNote *from = canvas->nodeForNoteId(nid(200000 + 7 * 1000));
        const int repeat = 200;
        const double searchMs = bestMs(3, [&] {
            for (int i = 0; i < repeat; ++i)
                sink += long(quintptr(canvas->leftNeighborOf(from)));
        });
        std::vector<QPointF> centres;
        for (const NodePtr &n : canvas->notes())
            centres.push_back(n->innerFrame().center());
        const QPointF p = from->innerFrame().center();
        const double rawMs = bestMs(3, [&] {
            for (int i = 0; i < repeat; ++i) {
                double best = 1e20;
                size_t at = 0;
                for (size_t k = 0; k < centres.size(); ++k) {
                    const double dx = centres[k].x() - p.x();
                    const double dy = centres[k].y() - p.y();
                    if (dx < 0 && dx * dx + 4 * dy * dy < best) {
                        best = dx * dx + 4 * dy * dy;
                        at = k;
                    }
                }
                sink += long(at);
            }
        });
        std::printf("Neighbour: %.3f ms per search, Neighbour_raw %.3f ms, ratio %.2f (at most 2)\n",
                    searchMs / repeat, rawMs / repeat, searchMs / rawMs);
    }
    std::printf("(%ld)\n", sink % 7);
    return 0;
}
