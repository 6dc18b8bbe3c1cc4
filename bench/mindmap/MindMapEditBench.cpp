// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing the 20,000-note map (20 trees of fan-out 5, 1,000 notes each), each figure beside a
// baseline measured in the same run:
//   DragMove     one pointer move of a node drag (hover target search, float picture move,
//                invalidation), against DragMove_raw: a plain loop over the same frames
//                (at most 3x)
//   FloatPicture the floating picture of a 1,000-node subtree, built and painted, against
//                drawing the outlines of its nodes only (at most 2x)
//   Search       the map search of three words with a "###COLOR" term, against Search_raw:
//                one SQLite query with the same conditions through the folding function
//                (at most 2x)
//   Pdf          the whole map as one PDF page with its note links, against Pdf_raw: a
//                QGraphicsScene with the same boxes, titles and connectors rendered into a
//                QPdfWriter (at most 1.5x); prints the file sizes
#include "../db/BenchStore.h"

#include <db/QlModelTool.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapFetch.h>
#include <mindmap/MindMapNoteFloatView.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapTiledLayer.h>
#include <mindmap/NodeShapes.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>
#include <platform/store/TextFold.h>

#include "BenchTiming.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace mindmap;

namespace {

const QString kTopic = QStringLiteral("BENCHMAP-0000-4000-8000-000000000004");

// The number is padded with zeros to 12 decimal digits, so nid(999) ends in 000000000999. The same
// index yields the same id when the notebook is made and when main looks a note up.
QString nid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

MapEnvironment env()
{
    return MapEnvironment::pinned(QStringLiteral("DejaVu Sans"));
}

// 20 roots, each the top of a tree of 1,000 notes (fan-out 5).
void makeNotebook(QlModelTool *tool)
{
    store::Context *ctx = tool->managedObjectContext();
    auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    t->setTopicid(kTopic);
    t->setTitle(QStringLiteral("Edit bench"));
    const int roots = 20;
    const int perTree = 1000;
    // A fixed start time gives every run the same data; note i is dated i seconds after it, so no
    // two notes share a date.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    static const char *words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
    for (int r = 0; r < roots; ++r) {
        for (int k = 0; k < perTree; ++k) {
            const int i = r * perTree + k;
            auto *note =
                dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
            note->setPrimitiveValue(QStringLiteral("noteid"), nid(i));
            note->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
            // Title and excerpt take their words from the base-6 digits of i, so 216 notes in a
            // row cover every combination. Note 100 has digits 4, 4 and 2: "Note 100 epsilon" with
            // "An excerpt about epsilon and gamma."
            note->setPrimitiveValue(QStringLiteral("notetitle"),
                                    QStringLiteral("Note %1 %2").arg(i).arg(words[i % 6]));
            note->setPrimitiveValue(QStringLiteral("highlight_text"),
                                    QStringLiteral("An excerpt about %1 and %2.")
                                        .arg(words[(i / 6) % 6], words[(i / 36) % 6]));
            // Styles run from s0 to s6, so exactly one note in seven ends in 3, the ending the
            // search below asks for.
            note->setPrimitiveValue(QStringLiteral("highlight_style"),
                                    QStringLiteral("s%1").arg(i % 7));
            note->setPrimitiveValue(QStringLiteral("note_date"), base.addSecs(i));
            note->setPrimitiveValue(QStringLiteral("highlight_date"), base.addSecs(i));
            if (k % 10 == 0) { // from a document page: a badge with a note link
                note->setPrimitiveValue(QStringLiteral("startpage"), 1 + k % 50);
                note->setPrimitiveValue(QStringLiteral("startpos"), QStringLiteral("1,2"));
            }
            // Only roots get a stored position, on a grid of five columns and four rows. Root 7
            // falls in column 2, row 1 and is stored as "120000,60000".
            if (k == 0)
                note->setPrimitiveValue(QStringLiteral("mindpos"),
                                        QStringLiteral("%1,%2").arg((r % 5) * 60000).arg((r / 5) * 60000));
            QStringList kids;
            // Children of k are 5k+1 to 5k+5, cut off at the end of the tree. Note 199 keeps four
            // (996 to 999), and from note 200 on the list is empty and no mindlinks value is set.
            for (int c = k * 5 + 1; c <= k * 5 + 5 && c < perTree; ++c)
                kids << nid(r * perTree + c);
            if (!kids.isEmpty())
                note->setPrimitiveValue(QStringLiteral("mindlinks"), kids.join(QLatin1Char('|')));
        }
    }
    // One save covers the whole notebook. It has to come before the measurements, because the raw
    // search opens the database file through a connection of its own.
    ctx->save();
}

using benchtime::bestMs;

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must be set first.
    // With offscreen the bench needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QlModelTool::registerWithModel();
    // The folder and all that is in it, database and PDFs, are deleted when this object goes out
    // of scope at the end of main.
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("Corvanelles.sqlite"));
    benchdb::openMainStore(dbPath);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    makeNotebook(tool.get());

    QWidget window;
    window.resize(1600, 1000);
    window.show();
    auto *view = new MindMapScrollView(&window);
    view->setEnvironment(env());
    view->setGeometry(0, 0, 1600, 1000);
    view->setCurrTopic(kTopic);
    view->show();
    view->initTemplate();
    // Handles events already posted by showing and filling the view, so that they do not run
    // inside the first measurement.
    QCoreApplication::processEvents();
    MindMapCanvas *canvas = view->mindmapView();
    // This is a copy of the canvas's list. root and leaf below are plain pointers taken from its
    // entries, so it stays in scope for the rest of main.
    const std::vector<NodePtr> notes = canvas->notes();
    std::printf("map of %zu nodes\n", notes.size());

    // ---- DragMove ----
    MindMapNote *root = nullptr;
    for (const NodePtr &n : notes)
        if (!n->parentNote() && n->noteid() == nid(0))
            root = n.get();
    MindMapNote *leaf = nullptr;
    // Note 999 is the last leaf of the first tree. The parent of c is (c - 1) / 5, so its chain is
    // 999, 199, 39, 7, 1, 0: five levels below the root.
    for (const NodePtr &n : notes)
        if (n->noteid() == nid(999))
            leaf = n.get();
    if (!root || !leaf)
        return 2;
    view->innerScrollView()->setZoomScale(0.05);
    // The offset is in zoomed units, hence the factor 0.05, and it belongs to the zoom set just
    // before. The first tree's top left corner goes to the corner of the view, where 1600 pixels
    // span 32,000 canvas units.
    view->innerScrollView()->setContentOffset(root->allBounds().topLeft() * 0.05);
    const QRectF area = root->allBounds();
    std::vector<QPointF> path;
    // The 400 points form a 20 by 20 grid walked row by row over the first tree's area. Point 0 is
    // its top left corner; point 399 lies at 95% of the width and height.
    for (int i = 0; i < 400; ++i)
        path.emplace_back(area.left() + area.width() * (i % 20) / 20.0,
                          area.top() + area.height() * (i / 20) / 20.0);
    // The drag starts once, outside the timing, and stays open through all repeats, so only the
    // moves are measured.
    canvas->dragBegan(leaf->innerFrame().center());
    // Collects a value from the timed loops and is read by the final return, so the compiler
    // cannot drop work whose result would otherwise go unused.
    long sink = 0;
    const double dragMs = bestMs(3, [&] {
        for (const QPointF &p : path) {
            canvas->dragChanged(p);
            sink += canvas->tooltipKey().size();
        }
    });
    // Drops the leaf at its own centre instead of the last grid point. The events this posts are
    // handled before the frames for the raw loop are read.
    canvas->dragEnded(leaf->innerFrame().center());
    QCoreApplication::processEvents();
    // The raw loop: the same frames walked for a hover target and the picture moved.
    std::vector<QRectF> frames;
    for (const NodePtr &n : canvas->notes())
        frames.push_back(n->frame());
    const QRectF visible = view->visibleCanvasRect();
    QRectF moved = leaf->allBounds();
    const double dragRawMs = bestMs(3, [&] {
        for (const QPointF &p : path) {
            // Walks from the last frame to the first and stops at the first hit. A frame that
            // covers the whole visible area does not count, and a point that hits nothing costs a
            // pass over all frames.
            for (auto it = frames.rbegin(); it != frames.rend(); ++it)
                if (it->contains(p) && !it->contains(visible)) {
                    sink += long(it->x());
                    break;
                }
            moved.moveTopLeft(p);
            sink += long(moved.x());
        }
    });
    // Each time covers all 400 moves: 2 ms would print as 5 us per move. Both loops walk the same
    // path, so the ratio of the totals is also the ratio per move.
    std::printf("DragMove: %.2f us per move, DragMove_raw %.2f us, ratio %.2f (at most 3)\n",
                dragMs * 1000 / double(path.size()), dragRawMs * 1000 / double(path.size()),
                dragMs / dragRawMs);

    // ---- FloatPicture ----
    NodePtr rootPtr;
    for (const NodePtr &n : canvas->notes())
        if (n.get() == root)
            rootPtr = n;
    view->innerScrollView()->setZoomScale(0.02);
    QImage target(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    const double floatMs = bestMs(5, [&] {
        // Building, painting and deleting all count towards the time. Without the delete, every
        // repeat would leave another child widget in the view.
        auto *fv = new MindMapNoteFloatView(canvas, rootPtr, {}, 0, {}, view);
        target.fill(Qt::white);
        fv->render(&target);
        sink += fv->outlineCount();
        delete fv;
    });
    const std::vector<MindMapNote *> subtree = root->getAllNotes(true);
    const double outlineMs = bestMs(5, [&] {
        target.fill(Qt::white);
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(0.02, 0.02);
        // Coming after scale, this shift is in canvas units: it moves the subtree's corner to the
        // picture's origin before shrinking. The pen is divided by the same factor, so 150 canvas
        // units come out 3 pixels wide.
        p.translate(-root->allBounds().topLeft());
        p.setPen(QPen(Qt::blue, 3 / 0.02));
        for (MindMapNote *c : subtree)
            p.drawRoundedRect(c->frame(), c->cornerRadius(), c->cornerRadius());
    });
    std::printf("FloatPicture: %zu nodes %.2f ms, outlines only %.2f ms, ratio %.2f (at most 2)\n",
                subtree.size(), floatMs, outlineMs, floatMs / outlineMs);

    // ---- Search ----
    const QString words = QStringLiteral("alpha excerpt|gamma ###COLOR3");
    QStringList found;
    const double searchMs = bestMs(5, [&] {
        found = mapSearchMatches(tool.get(), kTopic, words);
    });
    sqlite3 *db = nullptr;
    sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // SQLite functions belong to a single connection, so this new one needs its own registration;
    // otherwise preparing the query fails on store_contains.
    store::registerStoreFunctions(db);
    const char *sql =
        "SELECT noteid FROM BookNote WHERE topicid = ?1 AND groupnoteid IS NULL AND "
        "(store_contains(notetitle, ?2, 3) OR store_contains(highlight_text, ?2, 3) OR "
        "store_contains(notes_text, ?2, 3)) AND "
        "((store_contains(notetitle, ?3, 3) OR store_contains(highlight_text, ?3, 3) OR "
        "store_contains(notes_text, ?3, 3)) OR (store_contains(notetitle, ?4, 3) OR "
        "store_contains(highlight_text, ?4, 3) OR store_contains(notes_text, ?4, 3))) AND "
        "store_endswith(highlight_style, ?5, 1) AND zindex >= 0";
    int rawCount = 0;
    const double searchRawMs = bestMs(5, [&] {
        sqlite3_stmt *st = nullptr;
        // Preparing the statement is part of the timed work. If it fails, the message is printed
        // and rawCount stays as it was.
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            std::printf("raw search: %s\n", sqlite3_errmsg(db));
            return;
        }
        const QByteArray topic = kTopic.toUtf8();
        sqlite3_bind_text(st, 1, topic.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, "alpha", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, "excerpt", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 4, "gamma", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, "3", -1, SQLITE_STATIC);
        // Starts from zero on every repeat, so the printed figure is the row count of one query,
        // to be compared with the number of matches above.
        rawCount = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            ++rawCount;
        sqlite3_finalize(st);
    });
    sqlite3_close(db);
    std::printf("Search: %lld matches %.2f ms, Search_raw %d rows %.2f ms, ratio %.2f (at most 2)\n",
                static_cast<long long>(found.size()), searchMs, rawCount, searchRawMs,
                searchMs / searchRawMs);

    // ---- Pdf ----
    const QString pdf = dir.filePath(QStringLiteral("map.pdf"));
    int links = 0;
    const double pdfMs = bestMs(2, [&] { links = view->renderToPDFFile(pdf, QSizeF(612, 792)); });
    const qint64 pdfSize = QFileInfo(pdf).size();
    const QString rawPdf = dir.filePath(QStringLiteral("raw.pdf"));
    const double pdfRawMs = bestMs(2, [&] {
        // The scene is built anew in every repeat, so creating its items counts towards the
        // baseline as well as rendering them.
        QGraphicsScene scene;
        QRectF bounds;
        for (const NodePtr &n : canvas->notes()) {
            const QRectF f = n->frame();
            bounds |= f;
            scene.addRect(f, QPen(Qt::black, 2), QBrush(Qt::white));
            QGraphicsSimpleTextItem *text =
                scene.addSimpleText(n->note() ? n->note()->notetitle() : QString(),
                                    MapEnvironment::font(QStringLiteral("DejaVu Sans"), 40));
            text->setPos(f.topLeft() + QPointF(20, 20));
            QGraphicsSimpleTextItem *excerpt =
                scene.addSimpleText(n->note() ? n->note()->highlight_text() : QString(),
                                    MapEnvironment::font(QStringLiteral("DejaVu Sans"), 40));
            excerpt->setPos(f.topLeft() + QPointF(20, 80));
            // Roots have no parent and so get no connector; all other notes draw one from the
            // parent's frame to their own.
            if (MindMapNote *parent = n->parentNote())
                scene.addPath(pathToNoteFrame(parent->layoutMode(), parent->frame(), f),
                              QPen(Qt::gray, 5));
        }
        QPdfWriter writer(rawPdf);
        // At 72 dots per inch one painter unit is one point, so the 612 by 792 target rectangle
        // fills the page exactly. The empty margins put its origin at the page corner.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(612, 792), QPageSize::Point),
                                         QPageLayout::Portrait, QMarginsF()));
        // Declared after the writer and so destroyed before it. That ends the painting and
        // completes the file before its size is read.
        QPainter painter(&writer);
        scene.render(&painter, QRectF(0, 0, 612, 792), bounds.adjusted(-100, -100, 100, 100));
    });
    // BENCH_MINDMAP_KEEP names a folder that keeps both pages for a look.
    if (const QString keep = qEnvironmentVariable("BENCH_MINDMAP_KEEP"); !keep.isEmpty()) {
        for (const auto &[from, name] : {std::pair{pdf, QStringLiteral("map.pdf")},
                                         std::pair{rawPdf, QStringLiteral("raw.pdf")}}) {
            // QFile::copy does not overwrite an existing file, so the page kept from an earlier
            // run has to go first.
            QFile::remove(QDir(keep).filePath(name));
            QFile::copy(from, QDir(keep).filePath(name));
        }
    }
    std::printf("Pdf: %.1f ms (%d links, %lld bytes), Pdf_raw %.1f ms (%lld bytes), ratio %.2f "
                "(at most 1.5)\n",
                pdfMs, links, static_cast<long long>(pdfSize), pdfRawMs,
                static_cast<long long>(QFileInfo(rawPdf).size()), pdfMs / pdfRawMs);
    // The view is also a child of window, but deleting it here is fine: a destroyed widget leaves
    // its parent's list, so window does not delete it again.
    delete view;
    // The ratios are printed only and do not affect the exit code.
    return sink == -1 ? 3 : 0;
}
