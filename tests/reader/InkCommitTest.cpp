// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's handwriting layer: it opens over the visible pages with the last tool, and what
// was drawn is committed into the pages' annotation notes — one undo step per pen stroke,
// erasers cutting or removing stored strokes, nothing drawn on another document, and a stroke
// on a page that has left the screen still stored on that page.
#include "SelectionFixtures.h"
#include "ReaderStandIns.h"

#include <TestWait.h>

#include <ChildProcess.h>
#include <ThreadRefusal.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <reader/ReaderInk.h>

#include <QApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <random>

using namespace seltest;

namespace {

class FakeInkLayer final : public StandInInkLayer
{
public:
    void setOnBook(bool on) override { onBook = on; }
    void setPaintTargets(const QList<ReaderPaintTarget> &t) override { targets = t; }
    void beginDelayLoading() override { calls << "beginDelayLoading"; }
    void endDelayLoading() override { calls << "endDelayLoading"; }
    void playDrawActionList(const QVariantList &a, double) override { replayed = a; }
    void delayLoadImageFromNote() override { calls << "loadImage"; }
    void penMode() override { calls << "pen"; }
    void brushMode() override { calls << "brush"; }
    void straightMode() override { calls << "straight"; }
    void eraserMode() override { calls << "eraser"; }
    void clear() override
    {
        calls << "clear";
        actions.clear();
    }
    QString drawMode() const override { return QStringLiteral("penMode"); }

    QVariantList replayed;
    QStringList calls;
    QList<ReaderPaintTarget> targets;
    bool onBook = false;
};

QVariantMap point(QPointF p, double w)
{
    return {{QStringLiteral("touchPoint"), p}, {QStringLiteral("penSize"), w}};
}

// A straight stroke from a to b in page coordinates, through `steps` moved points.
QVariantMap stroke(int page, QPointF a, QPointF b, int eraser = 0, double w = 4, int steps = 8,
                   const QString &md5 = kMd5)
{
    QVariantList moved;
    for (int i = 1; i < steps; ++i)
        moved << point(a + (b - a) * (double(i) / steps), w);
    return {{QStringLiteral("bookmd5"), md5},
            {QStringLiteral("pageNo"), page},
            {QStringLiteral("eraserMode"), eraser},
            {QStringLiteral("startPoint"), point(a, w)},
            {QStringLiteral("movedPoints"), moved},
            {QStringLiteral("endPoint"), point(b, w)},
            {QStringLiteral("brushColor"), QStringLiteral("0.8 0 0 1")}};
}

class InkCommitTest : public ExcerptFixture
{
protected:
    void SetUp() override
    {
        ExcerptFixture::SetUp();
        ReaderInk::setLayerMaker([this](BookViewController *) -> std::unique_ptr<ReaderInkLayer> {
            auto made = std::make_unique<FakeInkLayer>();
            layer = made.get();
            return made;
        });
        NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("AnnotationsDirty"), nullptr,
                                                         [this](const Notification &) { ++dirtyPosts; });
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QStringLiteral("UpdateAnnotationOfNotes"), nullptr,
            [this](const Notification &) { ++updatePosts; });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        ReaderInk::setLayerMaker({});
        ExcerptFixture::TearDown();
    }

    // The strokes stored on a page, over all its annotation notes, as the saved store has them.
    QList<QVariantMap> strokesOfPage(int pageNo) const
    {
        QlModelTool::globalInstance()->savedb();
        QList<QVariantMap> out;
        for (QlBookNote *n : reader->notesOfPage(pageNo))
            if (PDFPageView::isPageAnnotationNote(n))
                for (const QVariant &c : n->notes())
                    if (QlStrokeRecord::isStroke(c.toMap()))
                        out << c.toMap();
        return out;
    }
    void draw(const QVariantList &actions)
    {
        reader->setHighlightMode(4);
        reader->editHighlight();
        ASSERT_NE(reader->inkLayer(), nullptr);
        layer->actions = actions;
    }

    FakeInkLayer *layer = nullptr;
    QObject observer;
    int dirtyPosts = 0, updatePosts = 0;
};

TEST_F(InkCommitTest, OpensOverTheVisiblePagesWithTheLastTool)
{
    struct Case
    {
        QVariant eraserLast, penMode;
        QStringList tools;
    };
    const QList<Case> cases{{{}, {}, {"pen"}},
                            {true, QStringLiteral("brush"), {"eraser"}},
                            {false, QStringLiteral("straight"), {"straight"}},
                            {false, QStringLiteral("brush"), {"brush"}}};
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    for (const Case &c : cases) {
        defaults->removeObjectForKey(QStringLiteral("quillon_lasterasermode"));
        defaults->removeObjectForKey(QStringLiteral("quillon_lastpenmode"));
        if (c.eraserLast.isValid())
            defaults->setBoolForKey(c.eraserLast.toBool(), QStringLiteral("quillon_lasterasermode"));
        if (c.penMode.isValid())
            defaults->setObjectForKey(c.penMode, QStringLiteral("quillon_lastpenmode"));
        reader->editHighlight();
        ASSERT_NE(layer, nullptr);
        QStringList tools = layer->calls;
        tools.removeAll("loadImage");
        EXPECT_EQ(tools, c.tools) << c.penMode.toString().toStdString();
        EXPECT_TRUE(layer->onBook);
        EXPECT_TRUE(layer->layerView()->isVisible());
    }
    // One paint target per visible page, each with its page number and its part of the page.
    ASSERT_FALSE(layer->targets.isEmpty());
    EXPECT_EQ(layer->targets.size(), reader->visiblePages().size());
    EXPECT_EQ(layer->targets.first().pdfPageNo, int(reader->visiblePages().first()->imageView()->pageNo()));
    EXPECT_GT(layer->targets.first().pdfPaintRect.width(), 0);
    EXPECT_GT(layer->targets.first().pdfPaintRect.height(), 0);
}

TEST_F(InkCommitTest, PenStrokesAreStoredEachInAnUndoStepOfItsOwn)
{
    draw({stroke(1, {100, 600}, {300, 600}), stroke(1, {100, 500}, {300, 500}),
          stroke(1, {100, 400}, {300, 400}), stroke(1, {100, 300}, {300, 300}, 0, 4, 8, QString(64, 'e'))});
    reader->closeHighlightEdit(true);
    const QList<QVariantMap> stored = strokesOfPage(1);
    ASSERT_EQ(stored.size(), 3) << "another document's stroke is not stored here";
    const QStringList keys{"color", "max_weight", "points_zipped", "rect", "subType", "type", "weights_zipped"};
    QStringList got = stored.first().keys();
    got.sort();
    EXPECT_EQ(got, keys);
    EXPECT_EQ(stored.first().value("color").toString(), "0.8 0 0 1");
    EXPECT_EQ(QlStrokeRecord::points(stored.first()).size(), 9);
    EXPECT_DOUBLE_EQ(stored.first().value("max_weight").toDouble(), 4);
    EXPECT_EQ(QlStrokeRecord::rect(stored.first()), QRectF(98, 598, 204, 4));
    EXPECT_EQ(dirtyPosts, 1);
    // The layer stays, cleared and hidden.
    ASSERT_NE(reader->inkLayer(), nullptr);
    EXPECT_TRUE(layer->calls.contains("clear"));
    EXPECT_TRUE(layer->layerView()->isHidden());
    // Each stroke undoes on its own.
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    for (int left = 2; left >= 0; --left) {
        ASSERT_TRUE(undo->canUndo());
        EXPECT_EQ(undo->undoActionName(), "sketchAnnotation");
        undo->undo();
        EXPECT_EQ(strokesOfPage(1).size(), left);
    }
}

TEST_F(InkCommitTest, ErasersRemoveOrCutStoredStrokes)
{
    draw({stroke(1, {100, 600}, {300, 600}), stroke(1, {100, 400}, {300, 400})});
    reader->closeHighlightEdit(true);
    ASSERT_EQ(strokesOfPage(1).size(), 2);
    const int dirtyBefore = dirtyPosts;

    // A stroke eraser that touches nothing changes nothing and says nothing.
    layer->actions = {stroke(1, {100, 100}, {300, 100}, 1, 10)};
    reader->closeHighlightEdit(true);
    EXPECT_EQ(strokesOfPage(1).size(), 2);
    EXPECT_EQ(dirtyPosts, dirtyBefore);

    // A stroke eraser across the upper stroke removes it whole.
    layer->actions = {stroke(1, {200, 650}, {200, 550}, 1, 10)};
    reader->closeHighlightEdit(true);
    QList<QVariantMap> left = strokesOfPage(1);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(QlStrokeRecord::rect(left.first()).center().y(), 400);
    EXPECT_EQ(dirtyPosts, dirtyBefore + 1);

    // A partial eraser across the middle of the other leaves two pieces of its colour, and a
    // long eraser path (over 64 points) is simplified first without losing its effect.
    layer->actions = {stroke(1, {200, 450}, {200, 350}, 2, 10, 80)};
    reader->closeHighlightEdit(true);
    left = strokesOfPage(1);
    ASSERT_EQ(left.size(), 2);
    for (const QVariantMap &piece : left) {
        EXPECT_EQ(piece.value("color").toString(), "0.8 0 0 1");
        const QRectF r = QlStrokeRecord::rect(piece);
        EXPECT_TRUE(r.right() < 200 || r.left() > 200) << "a piece reaches into the erased part";
    }
    // The erase is one undo step: undoing it brings the whole stroke back.
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(strokesOfPage(1).size(), 1);
}

TEST_F(InkCommitTest, AStrokeOnAPageThatLeftTheScreenIsStillStored)
{
    QList<int> shown;
    for (PDFPageScrollView *p : reader->visiblePages())
        shown << int(p->imageView()->pageNo());
    ASSERT_FALSE(shown.contains(4)) << "the fixture's view shows page 4";
    draw({stroke(4, {100, 600}, {300, 600})});
    reader->closeHighlightEdit(false);
    EXPECT_EQ(strokesOfPage(4).size(), 1);
    // A page the document does not have takes nothing.
    reader->editHighlight();
    layer->actions = {stroke(9, {100, 600}, {300, 600})};
    reader->closeHighlightEdit(false);
    EXPECT_TRUE(strokesOfPage(9).isEmpty());
}

TEST_F(InkCommitTest, CommitsThreeSecondsAfterTheLastTouchAndReopensWhileDrawing)
{
    draw({stroke(1, {100, 600}, {300, 600})});
    QElapsedTimer sinceTouch;
    sinceTouch.start();
    reader->triggleDelayCloseHighlightEdit();
    QTest::qWait(1500);
    const bool inTime = testwait::beforeDelay(sinceTouch, 3000); // else committed already
    sinceTouch.start();
    reader->triggleDelayCloseHighlightEdit(); // a later touch moves the commit
    QTest::qWait(2000);
    if (inTime) {
        EXPECT_BEFORE_DELAY(sinceTouch, 3000, strokesOfPage(1).isEmpty())
            << "committed before 3 s after the last touch";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return strokesOfPage(1).size() == 1; }, 20000));

    // A commit that removes the layer brings a new one 0.4 s later while a drawing mode is on
    // and the window is in front…
    QApplication::setActiveWindow(reader->view()->window());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->view()->window()->isActiveWindow(); }, 20000));
    reader->closeHighlightEdit(false);
    EXPECT_EQ(reader->inkLayer(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader->inkLayer() != nullptr; }, 20000));
    // …and none after leaving it.
    reader->setHighlightMode(0);
    reader->closeHighlightEdit(false);
    QTest::qWait(700);
    EXPECT_EQ(reader->inkLayer(), nullptr);
}

TEST_F(InkCommitTest, ClosingTheDocumentStoresWhatWasDrawn)
{
    draw({stroke(2, {100, 600}, {300, 600})});
    reader->closeBook();
    openReader();
    EXPECT_EQ(strokesOfPage(2).size(), 1);
}

TEST_F(InkCommitTest, AMemoryWarningOrTheWindowGoingBackStoresWhatWasDrawn)
{
    const struct
    {
        const char *what;
        std::function<void()> event;
        bool layerKept;
    } cases[] = {
        {"window to the back", [this] { reader->resignActive(); }, true},
        {"memory warning",
         [] {
             NotificationCenter::defaultCenter()->postNotificationName(
                 QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification"));
         },
         false},
    };
    int stored = 0;
    for (const auto &c : cases) {
        draw({stroke(2, {100, 600.0 + 20 * stored}, {300, 600.0 + 20 * stored})});
        c.event();
        EXPECT_EQ(reader->inkLayer() != nullptr, c.layerKept) << c.what;
        EXPECT_EQ(strokesOfPage(2).size(), ++stored) << c.what;
    }
}

// Collapse and Delete on inserted writing space, chosen while the pen's stroke in the space is
// still held by the layer: Collapse keeps the space (folded, not taken for empty) with the
// stroke stored on it; Delete stores the stroke before the space's notes go, in the same step.
TEST_F(InkCommitTest, AStrokeInWritingSpaceIsStoredBeforeCollapseOrDelete)
{
    // Writing space opens inside the page in the layout of pages one under another.
    if (reader->pageLayout() != 0)
        reader->transLayoutDir();
    ASSERT_EQ(reader->pageLayout(), 0);
    for (const bool collapse : {true, false}) {
        SCOPED_TRACE(collapse ? "collapse" : "delete");
        ASSERT_TRUE(reader->insertBlankCvtPos(1, QPointF(200, 400)));
        ASSERT_EQ(reader->blankArray().size(), 1);
        const int space = reader->blankArray().first().blankPageNo;
        reader->openLinkWithPdfPageNo(space);
        ASSERT_NE(reader->pageViewOfPageNo(space), nullptr) << "the space is not on screen";
        // This store keeps deleted notes: the earlier round's stroke may be there still.
        const int earlier = int(strokesOfPage(space).size());
        draw({stroke(space, {100, 60}, {300, 60})});
        if (collapse) {
            reader->toggleBlankOfPageNo(space);
            ASSERT_EQ(reader->blankArray().size(), 1) << "the written space was taken for empty";
            EXPECT_TRUE(reader->blankArray().first().close);
            EXPECT_EQ(strokesOfPage(space).size(), earlier + 1);
            reader->removeBlankOfPageNo(space); // the next round starts without a space
        } else {
            int storedAtDelete = -1;
            m_scope.store->beforeDelete = [&](const QList<int> &pages) {
                if (pages.contains(space))
                    storedAtDelete = int(strokesOfPage(space).size());
            };
            reader->removeBlankOfPageNo(space);
            m_scope.store->beforeDelete = {};
            EXPECT_TRUE(reader->blankArray().isEmpty());
            EXPECT_EQ(storedAtDelete, earlier + 1) << "the stroke was not stored with the space's notes";
        }
        EXPECT_TRUE(reader->inkLayer() == nullptr || layer->actions.isEmpty());
    }
}

} // namespace

// A partial eraser across many strokes at once (enough to be cut on the thread pool): strokes
// it misses keep their places, every stroke it crosses leaves its two pieces in its colour, and
// the pieces follow in the order of their strokes.
TEST_F(InkCommitTest, APartialEraserAcrossManyStrokesKeepsTheirOrderAndColours)
{
    QVariantList drawn;
    for (int i = 0; i < 60; ++i) {
        QVariantMap s = stroke(1, {100, 100.0 + 10 * i}, {300, 100.0 + 10 * i});
        s.insert("brushColor", QStringLiteral("0 0 %1 1").arg(i / 100.0));
        drawn << s;
    }
    drawn << stroke(1, {400, 200}, {500, 200}); // off the eraser's path
    draw(drawn);
    reader->closeHighlightEdit(true);
    ASSERT_EQ(strokesOfPage(1).size(), 61);
    layer->actions = {stroke(1, {200, 60}, {200, 720}, 2, 10, 40)};
    reader->closeHighlightEdit(true);
    const QList<QVariantMap> left = strokesOfPage(1);
    ASSERT_EQ(left.size(), 1 + 2 * 60);
    EXPECT_EQ(QlStrokeRecord::rect(left.first()).center(), QPointF(450, 200)) << "the missed stroke keeps its place";
    for (int i = 0; i < 60; ++i) {
        const QString colour = QStringLiteral("0 0 %1 1").arg(i / 100.0);
        for (int k = 0; k < 2; ++k) {
            const QVariantMap piece = left.at(1 + 2 * i + k);
            EXPECT_EQ(piece.value("color").toString(), colour) << "stroke " << i;
            const QRectF r = QlStrokeRecord::rect(piece);
            EXPECT_NEAR(r.center().y(), 100 + 10 * i, 1) << "stroke " << i;
            EXPECT_TRUE(r.right() < 200 || r.left() > 200) << "stroke " << i;
        }
    }
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(strokesOfPage(1).size(), 61) << "one undo step";
}

// A partial eraser across many strokes with every new thread refused: each crossed stroke is
// still cut, where the erase runs, where cuts handed to threads that never came were waited for
// for ever. This program runs the test again as a child whose threads are refused.
TEST_F(InkCommitTest, APartialEraserAcrossManyStrokesCutsThemWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    QVariantList drawn;
    for (int i = 0; i < 60; ++i)
        drawn << stroke(1, {100, 100.0 + 10 * i}, {300, 100.0 + 10 * i});
    draw(drawn);
    reader->closeHighlightEdit(true);
    ASSERT_EQ(strokesOfPage(1).size(), 60);
    REFUSE_THREADS_OR_SKIP();
    layer->actions = {stroke(1, {200, 60}, {200, 720}, 2, 10, 40)};
    reader->closeHighlightEdit(true);
    const QList<QVariantMap> left = strokesOfPage(1);
    ASSERT_EQ(left.size(), 2 * 60);
    for (const QVariantMap &piece : left) {
        const QRectF r = QlStrokeRecord::rect(piece);
        EXPECT_TRUE(r.right() < 200 || r.left() > 200) << "a piece reaches into the erased part";
    }
}

// ---- Durability: strokes a save reported survive a kill while the log is copied beside ----

namespace {

const char kInkKillStore[] = "CORVANELLE_INK_KILL_STORE";
const char kInkKillRound[] = "CORVANELLE_INK_KILL_ROUND";

// A pen stroke of many uneven points (so the store's log soon grows long enough to be copied
// into the file by the store's own thread) that names itself by its colour.
QString strokeColour(int id)
{
    return QStringLiteral("0.%1 0 0 1").arg(id, 6, 10, QLatin1Char('0'));
}

QVariantMap namedStroke(int id)
{
    const double x = 60 + (id % 40) * 12;
    QVariantList moved;
    quint32 jitter = quint32(id) * 2654435761u;
    for (int i = 0; i < 400; ++i) {
        jitter = jitter * 1664525u + 1013904223u;
        moved << point({x + (jitter >> 24) / 64.0, 80 + 1.6 * i}, 2 + (jitter >> 28) / 8.0);
    }
    return {{QStringLiteral("bookmd5"), kMd5},
            {QStringLiteral("pageNo"), 1 + id % 2},
            {QStringLiteral("eraserMode"), 0},
            {QStringLiteral("startPoint"), point({x, 78}, 3)},
            {QStringLiteral("movedPoints"), moved},
            {QStringLiteral("endPoint"), point({x, 722}, 3)},
            {QStringLiteral("brushColor"), strokeColour(id)}};
}

constexpr int kStrokesPerCommit = 8;

} // namespace

TEST(InkKillChild, DrawsUntilKilled)
{
    const QString path = qEnvironmentVariable(kInkKillStore);
    if (path.isEmpty())
        GTEST_SKIP() << "runs as the child of InkKill";
    testsupport::ChildProcess::reportHome();
    const int round = qEnvironmentVariableIntValue(kInkKillRound);
    readertest::StoreScope scope;
    auto opened = openMainStore(path, !QFileInfo::exists(path));
    ASSERT_NE(opened, nullptr);
    scope.store->paths.insert(kMd5, writeTextPages(QFileInfo(path).absolutePath()));
    FakeInkLayer *layer = nullptr;
    ReaderInk::setLayerMaker([&layer](BookViewController *) -> std::unique_ptr<ReaderInkLayer> {
        auto made = std::make_unique<FakeInkLayer>();
        layer = made.get();
        return made;
    });
    BookViewController reader;
    reader.view()->resize(800, 1000);
    reader.view()->show();
    ASSERT_TRUE(reader.openDocument(ReaderDocument{kMd5, "text.pdf", true}, kTopic, QString(), std::nullopt));
    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    // In log mode the file itself grows only when the log is copied into it.
    qint64 fileSize = QFileInfo(path).size();
    for (int i = 0;; ++i) {
        QVariantList actions;
        for (int k = 0; k < kStrokesPerCommit; ++k)
            actions << namedStroke(round * 10000 + i * kStrokesPerCommit + k);
        reader.setHighlightMode(4);
        reader.editHighlight();
        ASSERT_NE(layer, nullptr);
        layer->actions = actions;
        reader.closeHighlightEdit(false);
        // The commit's save has left nothing unsaved: its strokes are reported stored.
        ASSERT_FALSE(context->hasChanges());
        for (int k = 0; k < kStrokesPerCommit; ++k)
            testsupport::ChildProcess::report("stored " + QByteArray::number(round * 10000 + i * kStrokesPerCommit + k));
        if (const qint64 size = QFileInfo(path).size(); size > fileSize) {
            fileSize = size;
            testsupport::ChildProcess::report("copied");
        }
    }
}

TEST(InkKill, EveryStrokeASaveReportedIsThereAfterKillsWhileTheLogIsCopied)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Corvanelles.sqlite");
    std::mt19937 random(20261220); // fixed seed: the same kill points on every run
    std::uniform_int_distribution<int> strokesBeforeKill(10 * kStrokesPerCommit, 60 * kStrokesPerCommit);
    std::uniform_int_distribution<int> pause(0, 30);
    QSet<QString> acknowledged;
    int copies = 0;
    for (int round = 0; round < 8; ++round) {
        QProcessEnvironment env;
        env.insert(QString::fromLatin1(kInkKillStore), path);
        env.insert(QString::fromLatin1(kInkKillRound), QString::number(round));
        testsupport::ChildProcess child("InkKillChild.*", env);
        QString why;
        ASSERT_TRUE(child.waitForLines("stored ", strokesBeforeKill(random), &why)) << why.toStdString();
        QThread::msleep(pause(random)); // somewhere in the next commit, its save or a copy of the log
        child.kill();
        for (const QByteArray &id : child.linesAfter("stored "))
            acknowledged.insert(strokeColour(id.toInt()));
        copies += int(child.linesAfter("copied").size());
        ASSERT_EQ(integrityCheck(path), "ok") << "round " << round;
    }
    EXPECT_GT(copies, 0) << "the log was never copied into the file while strokes were saved";

    auto opened = openMainStore(path, false);
    ASSERT_NE(opened, nullptr);
    auto tool = QlModelTool::globalInstance();
    QSet<QString> stored;
    for (store::Record *r : tool->fetchRecords(store::FetchRequest(QlBookNote::entityName())))
        if (auto *note = dynamic_cast<QlBookNote *>(r))
            for (const QVariant &c : note->notes())
                if (QlStrokeRecord::isStroke(c.toMap()))
                    stored.insert(c.toMap().value(QStringLiteral("color")).toString());
    for (const QString &colour : std::as_const(acknowledged))
        EXPECT_TRUE(stored.contains(colour)) << "lost: " << colour.toStdString();
    QlModelTool::setMainStore(nullptr);
}
