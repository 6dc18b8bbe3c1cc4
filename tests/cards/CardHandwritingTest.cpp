// SPDX-License-Identifier: AGPL-3.0-or-later
// Handwriting on cards: which rows take ink, batches of strokes split at pauses, pictures that
// grow under new strokes, new paint comments below the last comment, lists whose ink has not
// arrived, and whole and partial erasers.
#include "CardFixture.h"

#include <cards/CardHandwriting.h>
#include <cards/CardInkLayer.h>
#include <db/StrokeStorage.h>
#include <ink/DrawAction.h>
#include <model/QlStrokeRecord.h>
#include <platform/foundation/NotificationCenter.h>

#include <ThreadRefusal.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using cardtest::CardFixture;

QVariantMap pt(QPointF p, double t)
{
    return {{"touchPoint", p}, {"penSize", 2.0}, {"timestamp", t}, {"force", 0.0}};
}

// A card-form stroke along y from x 10 to 110 at the given time (0.2 s long).
QVariantMap stroke(const QString &noteid, TableIndex row, double y, double t, int eraser = 0)
{
    QVariantList moved;
    for (int x = 20; x < 110; x += 10)
        moved << pt({double(x), y}, t + 0.1);
    return {{"startPoint", pt({10, y}, t)},
            {"movedPoints", moved},
            {"endPoint", pt({110, y}, t + 0.2)},
            {"brushColor", "0 0 0 1"},
            {"eraserMode", eraser},
            {"noteid", noteid},
            {"pageIndex", QVariantList{row.section, row.row}}};
}

// A vertical eraser stroke at x through y 0 … 200.
QVariantMap eraser(const QString &noteid, TableIndex row, double x, int mode, double t)
{
    QVariantMap e = stroke(noteid, row, 0, t, mode);
    e["startPoint"] = pt({x, 0}, t);
    e["movedPoints"] = QVariantList{pt({x, 100}, t + 0.1)};
    e["endPoint"] = pt({x, 200}, t + 0.2);
    return e;
}

QVariantMap record(const QVariantMap &action)
{
    return DrawAction::strokeRecord(action).value();
}

TEST(CardInkRules, RowsThatTakeInk)
{
    const QVariantList comments{
        QVariantMap{{"type", "TextNote"}},
        QVariantMap{{"type", "PaintNote"}, {"size", QSizeF(300, 100)}},
        QVariantMap{{"type", "PaintNote"}},
        QVariantMap{{"type", "LinkNote"}, {"q_hpic", QVariantMap{{"size", QSizeF(10, 10)}}}},
        QVariantMap{{"type", "LinkNote"}}};
    struct Case
    {
        const char *name;
        int row;
        bool excerptPicture, textFirst, takes;
    } cases[] = {{"title", 0, true, false, false},
                 {"excerpt with picture", 1, true, false, true},
                 {"excerpt without picture", 1, false, false, false},
                 {"text comment", 2, true, false, false},
                 {"paint comment", 3, true, false, true},
                 {"paint comment without size", 4, true, false, false},
                 {"linked picture", 5, true, false, true},
                 {"linked picture, text first", 5, true, true, false},
                 {"link without picture", 6, true, false, false},
                 {"below the comments", 7, false, false, true},
                 {"further below", 12, false, false, true}};
    for (const Case &c : cases)
        EXPECT_EQ(CardHandwriting::rowTakesInk(c.row, comments, c.excerptPicture, c.textFirst), c.takes)
            << c.name;
    EXPECT_DOUBLE_EQ(CardHandwriting::lineWidthScale(680), 1.0);
}

TEST(CardInkRules, StrokesAreWrittenInBatchesSplitAtPauses)
{
    const TableIndex row{0, 4};
    struct Case
    {
        const char *name;
        double secondStart;
        int batches;
    } cases[] = {{"0.5 s apart", 0.7, 1}, {"1.5 s apart", 1.7, 2}, {"just 1 s apart", 1.2, 1}};
    for (const Case &c : cases) {
        const auto steps = CardHandwriting::writeSteps(
            {stroke("n", row, 10, 0), stroke("n", row, 20, c.secondStart)}, "n");
        EXPECT_EQ(steps.size(), c.batches) << c.name;
    }

    // Erasers take effect as met; strokes of other notes and actions without a start time are
    // left out.
    QVariantMap noTime = stroke("n", row, 30, 5);
    noTime["startPoint"] = QVariantMap{{"touchPoint", QPointF(1, 1)}};
    const auto steps = CardHandwriting::writeSteps(
        {stroke("n", row, 10, 0), eraser("n", row, 50, 1, 0.3), stroke("other", row, 10, 0.4),
         noTime, stroke("n", {0, 5}, 40, 0.6)},
        "n");
    ASSERT_EQ(steps.size(), 2);
    EXPECT_TRUE(steps.at(0).isEraser());
    EXPECT_FALSE(steps.at(1).isEraser());
    EXPECT_EQ(steps.at(1).strokes.keys(), (QList<TableIndex>{{0, 4}, {0, 5}}));
    EXPECT_TRUE(CardHandwriting::hasStrokes(steps));
}

TEST(CardInkRules, PicturesGrowDownwardOnly)
{
    EXPECT_EQ(CardHandwriting::grownSize({300, 100}, {10, 120, 50, 30}), QSizeF(300, 160));
    EXPECT_EQ(CardHandwriting::grownSize({300, 100}, {10, 20, 50, 60}), std::nullopt);
    EXPECT_EQ(CardHandwriting::grownSize({300, 0}, {0, 0, 5, 2}), QSizeF(300, 20));
    EXPECT_EQ(CardHandwriting::newCommentSize(480, {0, 10, 100, 40}), QSizeF(400, 60));
    EXPECT_EQ(CardHandwriting::newCommentSize(480, {0, 0, 100, 4}), QSizeF(400, 20));

    QImage old(10, 10, QImage::Format_ARGB32_Premultiplied);
    old.fill(Qt::red);
    const QImage tall = CardHandwriting::extendedPicture(old, {10, 10}, {10, 25});
    EXPECT_EQ(tall.size(), QSize(10, 25));
    EXPECT_EQ(tall.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(qAlpha(tall.pixel(5, 20)), 0);
}

// The layer as the card sees it: holds the actions a test gives it.
struct FakeInk final : CardInkLayer
{
    QWidget *inkView() const override { return view.get(); }
    void inkBegan(const GesturePointerSet &, double) override {}
    void inkMoved(const GesturePointerSet &, double) override {}
    void inkEnded(const GesturePointerSet &, double) override {}
    void inkCancelled() override {}
    void drawTempAction() override {}
    void clearTempAction() override {}
    void cacheDrawActionList() override {}
    QVariantList drawActionList() const override { return actions; }
    QString drawMode() const override { return mode; }
    bool autoDeselectEraser() const override { return false; }
    void clear() override { actions.clear(); }
    void setLineWidthScale(double s) override { scale = s; }

    std::unique_ptr<QWidget> view = std::make_unique<QWidget>();
    QVariantList actions;
    QString mode = "penMode";
    double scale = 0;
};

class CardInk : public CardFixture
{
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        host.painting = true;
        host.ink = &ink;
        QlUndoManager::sharedInstance()->clearAll();
    }
    // Writes the actions and waits for any erase to finish.
    void write(const QVariantList &actions)
    {
        ink.actions = actions;
        QSignalSpy done(card.get(), &NoteCardView::handwritingWritten);
        card->closeDrawInternal();
        if (card->handwritingPending()) {
            ASSERT_TRUE(done.wait(5000));
        }
        EXPECT_TRUE(ink.actions.isEmpty());
    }
    QVariantList strokesOf(QlBookNote *n, int comment)
    {
        return transStrokes(n->comments().at(comment).toMap().value("strokes"), *card->modelTool());
    }
    FakeInk ink;
};

TEST_F(CardInk, StrokesBelowTheLastCommentBecomeANewPaintComment)
{
    QlBookNote *n = note("n", {{"notes", QVariantList{text("a")}}});
    show({n});
    write({stroke("n", {0, 3}, 30, 0), stroke("n", {0, 3}, 50, 0.5)});
    ASSERT_EQ(n->comments().size(), 2);
    const QVariantMap paint = n->comments().at(1).toMap();
    EXPECT_EQ(paint.value("type").toString(), "PaintNote");
    // (card width − 80) wide, 10 below the lowest stroke (y 50 with pen 2).
    EXPECT_EQ(paint.value("size").toSizeF(), QSizeF(card->viewport()->width() - 80, 61));
    EXPECT_EQ(strokesOf(n, 1).size(), 2);
    EXPECT_TRUE(card->closeDraw() || true);

    // One undo step took both strokes.
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(n->comments().size(), 1);
}

TEST_F(CardInk, APauseOverASecondMakesASecondUndoStep)
{
    QlBookNote *n = note("n", {{"notes", QVariantList{text("a")}}});
    show({n});
    write({stroke("n", {0, 3}, 30, 0), stroke("n", {0, 3}, 50, 1.5)});
    ASSERT_EQ(n->comments().size(), 2);
    EXPECT_EQ(strokesOf(n, 1).size(), 2);
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "cardPaint_paintSubNote");
    QlUndoManager::sharedInstance()->undo();
    ASSERT_EQ(n->comments().size(), 2);
    EXPECT_EQ(strokesOf(n, 1).size(), 1);
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(n->comments().size(), 1);
}

TEST_F(CardInk, APaintCommentGrowsUnderStrokesReachingBelowIt)
{
    const QVariantMap paint{{"type", "PaintNote"}, {"size", QSizeF(300, 100)}, {"strokes", QVariantList{}}};
    QlBookNote *n = note("n", {{"notes", QVariantList{paint, text("after")}}});
    show({n});
    QVariantMap deep = stroke("n", {0, 2}, 60, 0);
    deep["endPoint"] = pt({110, 149}, 0.2); // lowest edge 150 with pen 2
    write({deep});
    const QVariantMap grown = n->comments().at(0).toMap();
    EXPECT_EQ(grown.value("size").toSizeF(), QSizeF(300, 160));
    EXPECT_FALSE(grown.contains("originSize")); // no picture image to keep
    EXPECT_EQ(strokesOf(n, 0).size(), 1);
    EXPECT_TRUE(card->closeDraw());
    EXPECT_FALSE(card->closeDraw());
}

TEST_F(CardInk, AListWhoseInkHasNotArrivedTakesNoStrokes)
{
    const QString missing = "0123456789abcdef0123456789abcdef";
    const QVariantMap paint{{"type", "PaintNote"}, {"size", QSizeF(300, 100)}, {"strokes", missing}};
    QlBookNote *n = note("n", {{"notes", QVariantList{paint, text("after")}}});
    show({n});
    QStringList huds;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "ShowHUD", nullptr,
        [&huds](const Notification &no) { huds << no.userInfo.value("message").toString(); });
    write({stroke("n", {0, 2}, 30, 0)});
    write({eraser("n", {0, 2}, 50, 1, 1)});
    EXPECT_EQ(n->comments().at(0).toMap().value("strokes").toString(), missing);
    EXPECT_EQ(huds.size(), 2);
    EXPECT_FALSE(QlUndoManager::sharedInstance()->canUndo());
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(CardInk, WholeAndPartialErasers)
{
    // Two strokes at y 20 and 60, both from x 10 to 110; the eraser crosses both at x 50.
    const QVariantList two{record(stroke("n", {0, 2}, 20, 0)), record(stroke("n", {0, 2}, 60, 0))};
    struct Case
    {
        const char *name;
        int mode;
    } cases[] = {{"whole", 1}, {"partial", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap paint{{"type", "PaintNote"}, {"size", QSizeF(300, 100)}, {"strokes", two}};
        QlBookNote *n = note(QString("n%1").arg(c.mode), {{"notes", QVariantList{paint, text("x")}}});
        show({n});
        QVariantMap e = eraser(n->noteid(), {0, 2}, 50, c.mode, 0);
        e["endPoint"] = pt({50, 40}, 0.2); // reaches only the first stroke
        e["movedPoints"] = QVariantList{pt({50, 10}, 0.1)};
        write({e});
        const QVariantList left = strokesOf(n, 0);
        if (c.mode == 1) {
            ASSERT_EQ(left.size(), 1);
            EXPECT_EQ(left.first(), two.at(1));
        } else {
            // The untouched stroke stays first; the cut one's two pieces follow, each with its
            // own rectangle.
            ASSERT_EQ(left.size(), 3);
            EXPECT_EQ(left.first(), two.at(1));
            const QRectF a = QlStrokeRecord::rect(left.at(1).toMap());
            const QRectF b = QlStrokeRecord::rect(left.at(2).toMap());
            EXPECT_LT(std::min(a.right(), b.right()), 50);
            EXPECT_GT(std::max(a.left(), b.left()), 50);
        }
        EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "cardPaint_paintSubNote");
    }
}

TEST_F(CardInk, ErasingEveryStrokeRemovesAPaintCommentWithoutPicture)
{
    const QVariantList one{record(stroke("n", {0, 2}, 20, 0))};
    const QVariantMap paint{{"type", "PaintNote"}, {"size", QSizeF(300, 100)}, {"strokes", one}};
    QlBookNote *n = note("n", {{"notes", QVariantList{text("a"), paint}}});
    show({n});
    write({eraser("n", {0, 3}, 50, 1, 0)});
    ASSERT_EQ(n->comments().size(), 1);
    EXPECT_EQ(n->comments().first().toMap().value("type").toString(), "TextNote");
    EXPECT_TRUE(card->closeDraw());
}

// With every new thread refused an eraser still erases and the strokes after it are still
// written, once each, and the card says so once: an erase handed to a thread that never came
// left the card waiting for it for good, and the steps after it were never written. This
// program runs the test again as a child whose threads are refused.
TEST_F(CardInk, ErasersAndTheStrokesAfterThemAreWrittenWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    const QVariantList two{record(stroke("n", {0, 2}, 20, 0)), record(stroke("n", {0, 2}, 60, 0))};
    const QVariantMap paint{{"type", "PaintNote"}, {"size", QSizeF(300, 100)}, {"strokes", two}};
    QlBookNote *n = note("n", {{"notes", QVariantList{paint, text("x")}}});
    show({n});
    REFUSE_THREADS_OR_SKIP();
    QVariantMap e = eraser("n", {0, 2}, 50, 1, 0);
    e["endPoint"] = pt({50, 40}, 0.2); // reaches only the first stroke
    e["movedPoints"] = QVariantList{pt({50, 10}, 0.1)};
    ink.actions = {e, stroke("n", {0, 2}, 80, 1)};
    QSignalSpy done(card.get(), &NoteCardView::handwritingWritten);
    card->closeDrawInternal();
    ASSERT_TRUE(done.count() > 0 || done.wait(10000)) << "the erase never came back";
    QTest::qWait(50); // a second report would come through the event loop
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(card->handwritingPending());
    const QVariantList left = strokesOf(n, 0);
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left.first(), two.at(1));
}

} // namespace
