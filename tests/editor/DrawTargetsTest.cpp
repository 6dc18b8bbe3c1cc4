// SPDX-License-Identifier: AGPL-3.0-or-later
// Where handwriting lands: card rows and their picture scale, page targets of pen and eraser
// strokes, the handed-over action lists, and the replay's schedule on a fake clock.
#include <editor/DrawActionTargets.h>
#include <editor/HighlightViewController.h>
#include <db/AsyncTaskManager.h>
#include <ink/CCMetalView.h>
#include <ink/PaintGLView.h>
#include <platform/foundation/NotificationCenter.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

namespace {

QVariantMap comment(const QString &type, const QVariantMap &extra = {})
{
    QVariantMap c = extra;
    c.insert("type", type);
    return c;
}

// Rows of a card are the title at 0, the excerpt at 1 and the comments from 2 on. With two
// comments the last is row 3 and the first free row is 4, where ink starts a new comment unless
// the last one can take it.
TEST(CardRows, PointsBelowTheRowsGoToTheLastPaintComment)
{
    using DrawTargets::CardRowAt;
    const QVariantList paintLast{comment("TextNote"), comment("PaintNote")};
    // A paint comment with question indices is a question record and does not take further ink, so
    // the point goes to row 4 as if text came last.
    const QVariantList questionLast{
        comment("TextNote"), comment("PaintNote", {{"multiquestionindices", QVariantList{1}}})};
    const QVariantList textLast{comment("PaintNote"), comment("TextNote")};
    struct Case
    {
        const char *name;
        std::optional<CardRowAt> hit;
        QVariantList comments;
        int section, row;
    } cases[] = {
        {"a row under the point", CardRowAt{0, 1}, paintLast, 0, 1},
        {"below, last is a paint comment", std::nullopt, paintLast, 1, 3},
        {"the row after the comments itself", CardRowAt{1, 4}, paintLast, 1, 3},
        {"below, last is a question record", std::nullopt, questionLast, 1, 4},
        {"below, last is text", std::nullopt, textLast, 1, 4},
        {"below, no comments", std::nullopt, {}, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The section passed, 1, is used only when the point hits no row of its own. In the first
        // case the hit in section 0 comes back untouched.
        const CardRowAt at = DrawTargets::cardRowForPoint(c.hit, 1, c.comments);
        EXPECT_EQ(at.section, c.section);
        EXPECT_EQ(at.row, c.row);
    }
}

TEST(CardRows, InkIsScaledToTheRowsPicture)
{
    // The margins are 40 at each side and 5 above and below: 600 becomes 520 and 80 becomes 70. A
    // row 8 high has no room for 10 of vertical margin, so it keeps its full height while the side
    // margins still apply.
    EXPECT_EQ(DrawTargets::cardRowDrawRect({0, 100, 600, 80}), QRectF(40, 105, 520, 70));
    EXPECT_EQ(DrawTargets::cardRowDrawRect({0, 100, 600, 8}), QRectF(40, 100, 520, 8));

    // The four comments take rows 2 to 5, so row 6 in the cases below is the one after the last.
    DrawTargets::CardRowNote note;
    note.comments = {comment("PaintNote", {{"size", QSizeF(300, 150)}}),
                     comment("LinkNote", {{"q_hpic", QVariantMap{{"size", QSizeF(410, 90)}}}}),
                     comment("TextNote"), comment("PaintNote")};
    note.excerptPictureSize = QSizeF(250, 100);
    struct Case
    {
        const char *name;
        int row;
        bool textFirst;
        std::optional<double> width;
    } cases[] = {{"title", 0, false, std::nullopt},
                 {"excerpt picture", 1, false, 250},
                 {"paint comment", 2, false, 300},
                 {"linked picture", 3, false, 410},
                 {"linked picture, text first", 3, true, std::nullopt},
                 {"text comment", 4, false, std::nullopt},
                 {"paint comment without size", 5, false, std::nullopt},
                 {"after the comments", 6, false, 520}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        note.textFirst = c.textFirst;
        // The result is the width of the picture shown in the row, or nothing if there is none to
        // draw on. For the row after the comments it is the drawing width itself, 520, so new ink
        // is kept at scale 1.
        EXPECT_EQ(DrawTargets::cardRowPictureWidth(c.row, note, 520), c.width);
    }
    // Without an excerpt picture the excerpt row holds only text and takes no ink.
    note.excerptPictureSize.reset();
    EXPECT_EQ(DrawTargets::cardRowPictureWidth(1, note, 520), std::nullopt);

    // A 300-wide picture in a 600-wide row (520 to draw in): scale 300/520.
    note.textFirst = false;
    const auto placement = DrawTargets::cardRowPlacement([](QPointF p) { return p; },
                                                         {0, 100, 600, 80}, 2, note, 0, "n1");
    ASSERT_TRUE(placement.has_value());
    const double u = 300.0 / 520.0;
    EXPECT_DOUBLE_EQ(placement->scale, u);
    // The far corner of the drawing area: less its origin (40, 105) the point is (520, 70), and
    // times 300/520 it becomes (300, 40.38). The right edge of the row thus falls on the right
    // edge of the picture.
    const QPointF mapped = placement->map({560, 175});
    EXPECT_DOUBLE_EQ(mapped.x(), 300);
    EXPECT_DOUBLE_EQ(mapped.y(), 70 * u);
    EXPECT_EQ(placement->where.value("pageIndex"), QVariant(QVariantList{0, 2}));
    EXPECT_EQ(placement->where.value("noteid").toString(), "n1");
    // The title row has no picture width, so there is no placement at all rather than one at scale
    // 1.
    EXPECT_FALSE(DrawTargets::cardRowPlacement([](QPointF p) { return p; }, {0, 0, 600, 80}, 0,
                                               note, 0, "n1"));
}

// Pages of a reader stacked in the paint view, each 100 high; page units are half a point.
class StackedPages final : public DrawSurface
{
public:
    // A height of 130 gives page 2, by whole division plus one. Above 0 or from 300 on there is no
    // page, which is how a stroke ends up without a target.
    std::optional<DrawTarget> targetAt(QPointF p) override
    {
        if (p.y() < 0 || p.y() >= 300)
            return std::nullopt;
        const int page = int(p.y() / 100) + 1;
        return DrawTarget{placement(page)};
    }
    CCMetalView *annotationViewFor(const QVariantMap &) override { return nullptr; }
    // Goes the opposite way to placement(), from page units to the paint view, and is what a
    // replay uses. On page 2 the point (20, 20) becomes (10, 110). A page that is not loaded or a
    // foreign document gives nothing, and scrolling shifts the result up.
    std::optional<PageToPaint> pageToPaint(const QString &md5, int pageNo) override
    {
        if (md5 != "book" || !loaded.contains(pageNo))
            return std::nullopt;
        const double top = 100.0 * (pageNo - 1) - scrolled;
        return PageToPaint{[top](QPointF p) { return QPointF(p.x() / 2, top + p.y() / 2); }, 0.5};
    }
    bool isCurrentDocument(const QString &md5) const override { return md5 == "book"; }
    QString currentTopicId() const override { return "topic"; }
    void openPage(int pageNo, const QRectF &rect) override { opened.append({pageNo, rect}); }
    void verifyBookVisible() override { ++verified; }

    // Maps a paint view point to page units: the page's top is taken off, then everything is
    // doubled. Static so that the other surface below can use the same geometry.
    static DrawAction::Placement placement(int page)
    {
        DrawAction::Placement p;
        const double top = 100.0 * (page - 1);
        p.map = [top](QPointF q) { return QPointF(q.x() * 2, (q.y() - top) * 2); };
        p.scale = 2;
        p.where = {{"pageNo", page}, {"bookmd5", "book"}};
        return p;
    }

    QList<int> loaded{1, 2, 3};
    // Affects only pageToPaint, not where touches land. A large value puts a loaded page out of
    // view.
    double scrolled = 0;
    QList<std::pair<int, QRectF>> opened;
    int verified = 0;
};

GesturePointer at(QPointF p)
{
    GesturePointer g;
    g.pos = p;
    return g;
}

// Three touches at rising times make a stroke with one moved point halfway. The first point
// decides the page of a pen stroke.
void drawLine(HighlightViewController &layer, QPointF from, QPointF to)
{
    layer.ccTouchesBegan({at(from)}, 1);
    layer.ccTouchesMoved({at((from + to) / 2)}, 1.1);
    layer.ccTouchesEnded({at(to)}, 1.2);
}

struct PageLayer
{
    PageLayer()
    {
        layer.view()->resize(300, 300);
        // Shown on purpose: a hidden layer gives no list of its own strokes, as the hand-over test
        // checks.
        layer.view()->show();
        auto s = std::make_unique<StackedPages>();
        // The pointer is taken before ownership moves to the layer, and stays usable only as long
        // as the layer keeps this surface.
        pages = s.get();
        layer.setSurface(std::move(s));
        layer.setMetalSupported(true);
        layer.penMode();
    }
    HighlightViewController layer;
    StackedPages *pages = nullptr;
};

TEST(PageTargets, APenStrokeStaysOnItsFirstPageAnEraserReachesBoth)
{
    PageLayer f;
    drawLine(f.layer, {50, 80}, {60, 130}); // from page 1 onto page 2
    QVariantList converted = f.layer.drawActionListInner().value();
    ASSERT_EQ(converted.size(), 1);
    const QVariantMap pen = converted.first().toMap();
    // The stroke ends at height 130, on page 2, but makes one action for page 1. Its points are
    // mapped by page 1 throughout, so (50, 80) becomes (100, 160).
    EXPECT_EQ(pen.value("pageNo").toInt(), 1);
    EXPECT_EQ(pen.value("bookmd5").toString(), "book");
    EXPECT_EQ(pen.value("startPoint").toMap().value("touchPoint").toPointF(), QPointF(100, 160));
    EXPECT_DOUBLE_EQ(pen.value("lineWidth").toDouble(), 6); // width 3 at page scale 2
    // The key list is compared in full, so any extra value kept on a live point must be gone from
    // the converted form.
    EXPECT_EQ(pen.value("startPoint").toMap().keys(),
              (QStringList{"force", "penSize", "timestamp", "touchPoint"}));
    EXPECT_EQ(pen.value("brushColor").typeId(), QMetaType::QString);
    // Hands the pen stroke over, which empties the inner list. Otherwise the count of 2 below
    // would include it.
    f.layer.cacheDrawActionList();

    f.layer.eraserMode();
    drawLine(f.layer, {50, 80}, {60, 130});
    converted = f.layer.drawActionListInner().value();
    // The same movement as the pen's, now one action per page touched. The pages are sorted before
    // comparing, as their order is not part of the rule.
    ASSERT_EQ(converted.size(), 2);
    QList<int> pages;
    for (const QVariant &v : converted)
        pages << v.toMap().value("pageNo").toInt();
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (QList<int>{1, 2}));

    // A stroke over no page has no target.
    f.layer.cacheDrawActionList();
    f.layer.penMode();
    // The pages end at height 300, so this stroke converts to nothing.
    drawLine(f.layer, {50, 320}, {60, 350});
    EXPECT_TRUE(f.layer.drawActionListInner().value().isEmpty());
}

TEST(PageTargets, HandedOverActionsAreKeptOnceAndInOrder)
{
    PageLayer f;
    drawLine(f.layer, {10, 10}, {20, 20});
    drawLine(f.layer, {10, 150}, {20, 160});
    QVariantList inner = f.layer.drawActionListInner().value();
    ASSERT_EQ(inner.size(), 2);
    EXPECT_EQ(inner.at(0).toMap().value("pageNo").toInt(), 1);
    EXPECT_EQ(inner.at(1).toMap().value("pageNo").toInt(), 2);

    f.layer.cacheDrawActionList();
    EXPECT_TRUE(f.layer.drawActionListInner().value().isEmpty());
    // The full list is the handed-over strokes followed by those still held by the layer. Right
    // after the hand-over the second part is empty, so no stroke may show up twice.
    EXPECT_EQ(f.layer.drawActionList(), f.layer.cachedActionList());
    EXPECT_EQ(f.layer.cachedActionList(), inner);
    EXPECT_TRUE(f.layer.canUndo());

    // Hidden, only what was handed over counts.
    drawLine(f.layer, {10, 250}, {20, 260});
    f.layer.view()->hide();
    // A hidden layer gives no value at all, which is not the same as an empty list. The stroke on
    // page 3 was never handed over, so the full list falls back to the first two.
    EXPECT_FALSE(f.layer.drawActionListInner().has_value());
    EXPECT_EQ(f.layer.drawActionList(), inner);

    // Clearing drops the handed-over strokes too, not only those still held.
    f.layer.clear();
    EXPECT_TRUE(f.layer.drawActionList().isEmpty());
}

TEST(PageTargets, StrokesBegunWhileRecordingGoToTheRecordingPlacedAndTimed)
{
    enum class Finish { TouchUp, NextTouchDown, Tap };
    struct Case
    {
        const char *name;
        std::optional<double> clock; // the recording's position at touch-down; none: not recording
        bool loading;                // the touches wait for the layer to load
        Finish finish;
        int handed;
    } cases[] = {
        {"not recording", std::nullopt, false, Finish::TouchUp, 0},
        {"recording", 4.0, false, Finish::TouchUp, 1},
        {"recording while the layer loads", 4.0, true, Finish::TouchUp, 1},
        {"finished by the next stroke", 4.0, false, Finish::NextTouchDown, 1},
        {"a tap", 4.0, false, Finish::Tap, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PageLayer f;
        std::optional<double> clock = c.clock;
        QList<QVariantList> taken;
        // The function is asked when needed and reads the local variable by reference, so a case
        // can end the recording in the middle.
        f.layer.setRecordingTime([&clock] { return clock; });
        f.layer.setRecordedStrokes([&taken](const QVariantList &a) { taken << a; });
        // Touches wait until loading ends and are worked through then, which is why the matching
        // end call has to come before the checks.
        if (c.loading)
            f.layer.beginDelayLoading();
        f.layer.ccTouchesBegan({at({50, 80})}, 100);
        if (c.finish != Finish::Tap)
            f.layer.ccTouchesMoved({at({55, 85})}, 100.1);
        if (c.finish == Finish::NextTouchDown) {
            // The clock stops before the touch that finishes the first stroke. That stroke is
            // still handed over, because it began during the recording; the new one is not.
            clock.reset(); // the next stroke is drawn after the recording
            f.layer.ccTouchesBegan({at({10, 250})}, 101);
        } else {
            // A tap ends where it began and has no move, so it makes no stroke to record.
            f.layer.ccTouchesEnded({at(c.finish == Finish::Tap ? QPointF(50, 80) : QPointF(60, 90))}, 100.2);
        }
        if (c.loading)
            f.layer.endDelayLoading();
        ASSERT_EQ(taken.size(), c.handed);
        if (!c.handed)
            continue;
        ASSERT_EQ(taken.first().size(), 1);
        const QVariantMap a = taken.first().first().toMap();
        EXPECT_EQ(a.value("pageNo").toInt(), 1);
        EXPECT_EQ(a.value("bookmd5").toString(), "book");
        const QVariantMap start = a.value("startPoint").toMap();
        EXPECT_EQ(start.value("touchPoint").toPointF(), QPointF(100, 160));
        // Times are positions in the recording.
        EXPECT_NEAR(start.value("timestamp").toDouble(), 4.0, 1e-9);
        EXPECT_NEAR(a.value("movedPoints").toList().first().toMap().value("timestamp").toDouble(), 4.1, 1e-9);
        // Predicted points are only guesses for the live display and have no place in a recording.
        EXPECT_FALSE(a.contains("predictedPoints"));
    }
}

TEST(PageTargets, TheStrokeInProgressConvertsOnlyItsNewPoints)
{
    PageLayer f;
    f.layer.ccTouchesBegan({at({10, 10})}, 1);
    f.layer.ccTouchesMoved({at({12, 10})}, 1.1);
    // One move event may bring several points, and the converted form has to hold each of them.
    f.layer.ccTouchesMoved({at({14, 10}), at({16, 10})}, 1.2);
    const QVariantMap inProgress = f.layer.paintView()->currentDrawAction();
    const QVariantList forms = f.layer.convertedForms(inProgress, true);
    ASSERT_EQ(forms.size(), 1);
    const QVariantMap temp = forms.first().toMap();
    // A stroke still being drawn has no last point, and the temporary form must not invent one.
    EXPECT_FALSE(temp.contains("endPoint"));
    const QVariantList moved = temp.value("movedPoints").toList();
    ASSERT_EQ(moved.size(), inProgress.value("movedPoints").toList().size());
    const QPointF raw =
        inProgress.value("movedPoints").toList().last().toMap().value("touchPoint").toPointF();
    // Page 1 starts at height 0, so conversion is plain doubling with no offset.
    EXPECT_EQ(moved.last().toMap().value("touchPoint").toPointF(), raw * 2);
}

// The pages over one stroke view, to see what a stroke in progress shows.
class PagesOverOneView final : public DrawSurface
{
public:
    explicit PagesOverOneView(CCMetalView *view) : m_view(view) {}
    // Uses the same page geometry as StackedPages, but every page answers with the one view, so
    // the live stroke always has somewhere to be shown.
    std::optional<DrawTarget> targetAt(QPointF p) override
    {
        if (p.y() < 0 || p.y() >= 300)
            return std::nullopt;
        return DrawTarget{StackedPages::placement(int(p.y() / 100) + 1)};
    }
    CCMetalView *annotationViewFor(const QVariantMap &) override { return m_view; }

private:
    CCMetalView *m_view;
};

std::unique_ptr<CCMetalView> strokeView()
{
    // Live and reference views are made the same way, so their frames have the same size and may
    // be compared pixel by pixel.
    auto v = std::make_unique<CCMetalView>(QRectF(0, 0, 300, 200), 0);
    v->setPageID("book_1");
    v->resize(300, 200);
    v->setPaintMode(true);
    v->show();
    return v;
}

QImage shownFrame(CCMetalView &v)
{
    // Frames are drawn on the worker. An empty block waits behind the work queued earlier, and
    // processing events then lets finished frames arrive on this thread before one is read.
    CCMetalView::renderWorker()->performBlock([] {}, true);
    QCoreApplication::processEvents();
    return v.presentedFrame();
}

// Pixels of the view's frame once the renderer is done with it (frames are drawn off the main
// thread), that differ from `want`; -1 when nothing is shown.
int differingPixels(CCMetalView &v, const QImage &want)
{
    int differ = -1;
    // Stops at the first exact match, or after 100 attempts with 20 ms between them, about two
    // seconds. A frame of the wrong size is skipped, so the result stays -1 if none ever fits.
    for (int attempt = 0; attempt < 100 && differ != 0; ++attempt) {
        if (attempt > 0)
            QThread::msleep(20);
        const QImage got = shownFrame(v);
        if (got.size() != want.size())
            continue;
        differ = 0;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                differ += got.pixel(x, y) != want.pixel(x, y);
    }
    return differ;
}

// The live stroke reaches the stroke view move by move; what it shows is exactly the stroke in
// progress converted for its page, for a free stroke and for a straight line (whose points are
// replaced at every move).
TEST(PageTargets, TheStrokeViewShowsTheStrokeInProgressAsConverted)
{
    for (const bool straight : {false, true}) {
        SCOPED_TRACE(straight ? "straight line" : "free stroke");
        // Declared before the layer so that they are destroyed after it: the layer's surface keeps
        // a plain pointer to the live view.
        const auto live = strokeView(), reference = strokeView();
        HighlightViewController layer;
        layer.view()->resize(300, 300);
        layer.view()->show();
        layer.setSurface(std::make_unique<PagesOverOneView>(live.get()));
        layer.setMetalSupported(true);
        layer.penMode();
        layer.paintView()->setStraightLineMode(straight ? 1 : 0);
        layer.ccTouchesBegan({at({10, 10})}, 1);
        for (int i = 1; i <= 12; ++i) {
            // A wave that runs from x 16 to 82 and stays between heights 2 and 18, so all of it
            // lies on page 1.
            layer.ccTouchesMoved({at({10.0 + 6 * i, 10 + 8 * std::sin(i / 2.0)})}, 1 + 0.01 * i);
            layer.drawTempAction();
            // Checks once in the middle and once at the end, so an error that later moves would
            // paint over can still be seen.
            if (i != 5 && i != 12)
                continue;
            const QVariantList forms = layer.convertedForms(layer.paintView()->currentDrawAction(), true);
            ASSERT_EQ(forms.size(), 1);
            // The page is at scale 2: points and pen sizes double.
            const QVariantMap raw =
                layer.paintView()->currentDrawAction().value("movedPoints").toList().last().toMap();
            const QVariantMap placed = forms.first().toMap().value("movedPoints").toList().last().toMap();
            EXPECT_EQ(placed.value("touchPoint").toPointF(), raw.value("touchPoint").toPointF() * 2);
            EXPECT_DOUBLE_EQ(placed.value("penSize").toDouble(), raw.value("penSize").toDouble() * 2);
            EXPECT_DOUBLE_EQ(placed.value("timestamp").toDouble(), raw.value("timestamp").toDouble());
            // The reference gets the whole converted stroke in one call, while the live view got
            // it move by move. Equal frames mean that the steps add up to the same drawing.
            reference->drawTempAction(forms.first().toMap(), false, false);
            const QImage want = reference->presentedFrame();
            ASSERT_FALSE(want.isNull());
            // Counts the pixels with ink, since two empty frames would also be equal.
            int inked = 0;
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x)
                    inked += qAlpha(want.pixel(x, y)) > 0;
            EXPECT_GT(inked, 20) << "the stroke is drawn";
            EXPECT_EQ(differingPixels(*live, want), 0) << "after move " << i;
        }
        // A cancelled stroke leaves nothing to follow.
        layer.ccTouchesCancelled();
        // After a cancel, a further request to draw must not make a frame. shownFrame is called
        // only to let the worker finish before the count is read.
        const quint64 drawn = live->framesDrawn();
        layer.drawTempAction();
        shownFrame(*live);
        EXPECT_EQ(live->framesDrawn(), drawn);
    }
}

// ---- Replay ----

QVariantMap point(QPointF p, double t)
{
    return {{"touchPoint", p}, {"timestamp", t}, {"force", 0.0}, {"penSize", 2.0}};
}

// A stroke on a page from t0 to t1 with a point every half second.
QVariantMap recorded(int page, double t0, double t1, const QString &md5 = "book")
{
    QVariantList moved;
    // From 10 to 12 this gives points at 10.5, 11 and 11.5. The point at t1 is added after the
    // loop, at the same place and time as the end point.
    for (double t = t0 + 0.5; t < t1; t += 0.5)
        moved << point({20 + (t - t0), 20}, t);
    moved << point({40, 20}, t1);
    return {{"startPoint", point({20, 20}, t0)},
            {"movedPoints", moved},
            {"endPoint", point({40, 20}, t1)},
            {"lineWidth", 4.0},
            {"eraserWidth", 10.0},
            {"eraserMode", 0},
            {"brushColor", "0 0 0 1"},
            {"pageNo", page},
            {"bookmd5", md5}};
}

TEST(Replay, FirstCheckNeverBeforeTheFifthSecond)
{
    struct Case
    {
        double start, delay;
    } cases[] = {{0, 5}, {2, 3}, {5, 0}, {40, 0}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(DrawTargets::firstReplayCheckDelay(c.start), c.delay) << c.start;
}

TEST(Replay, NextPointFollowsTheReplayTime)
{
    const QVariantMap a = recorded(1, 10, 12);
    struct Case
    {
        // Before or at the start it is the start point, and past the end the last one. In between,
        // a point has to lie after the replay time: at 11.5 the point of 11.5 is passed over and
        // 12 comes back.
        double T, expected;
    } cases[] = {{9, 10}, {10, 10}, {10.2, 10.5}, {11.5, 12}, {20, 12}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(DrawTargets::nextReplayPoint(a, c.T).value("timestamp").toDouble(),
                         c.expected)
            << c.T;
}

// The layer reads this clock instead of the real one, so tests move time by changing `now` and
// call the check themselves without waiting.
struct ReplayFixture : PageLayer
{
    ReplayFixture()
    {
        layer.setClock([this] { return now; });
    }
    double now = 1000;
};

TEST(Replay, LoadedPagesAreDrawnInPaintViewCoordinates)
{
    ReplayFixture f;
    const QVariantList forms = f.layer.playDrawActionList(
        {recorded(2, 1, 2), recorded(7, 1, 2), recorded(1, 1, 2, "other")}, 2);
    ASSERT_EQ(forms.size(), 1); // page 7 is not loaded, the other document is not shown
    const QVariantMap a = forms.first().toMap();
    const QVariantMap start = a.value("startPoint").toMap();
    // Page 2 starts at 100 and its units are halved: (20, 20) becomes (10, 110). Pen size and line
    // width shrink by the same factor, from 2 to 1 and from 4 to 2.
    EXPECT_EQ(start.value("touchPoint").toPointF(), QPointF(10, 110));
    EXPECT_EQ(start.value("bounds").toRectF(), QRectF(0, 0, 300, 300));
    EXPECT_DOUBLE_EQ(start.value("penSize").toDouble(), 1);
    EXPECT_DOUBLE_EQ(a.value("lineWidth").toDouble(), 2);
    EXPECT_EQ(a.value("brushColor").value<QColor>(), QColor(Qt::black));
    // The replay begins at second 2, so the first check is due 3 seconds later.
    EXPECT_DOUBLE_EQ(f.layer.pendingCheckDelay(), 3);
    // Stopped twice to show that a second stop does no harm. A negative delay means that no check
    // is waiting.
    f.layer.stopPlayDrawActionList();
    f.layer.stopPlayDrawActionList();
    EXPECT_LT(f.layer.pendingCheckDelay(), 0);
}

TEST(Replay, JumpsToThePageAboutToBeDrawnAtMostOncePerFiveSeconds)
{
    ReplayFixture f;
    f.pages->loaded = {3};
    // The top of page 3 becomes 200 - 1000 = -800, so its strokes lie above the visible area.
    f.pages->scrolled = 1000; // page 3 is loaded but out of view
    f.layer.playDrawActionList({recorded(1, 0, 1), recorded(3, 20.5, 30)}, 20);
    f.layer.checkPlayDrawActionList();
    ASSERT_EQ(f.pages->opened.size(), 1);
    EXPECT_EQ(f.pages->opened.first().first, 3);
    // The region to open is a square of 10 around the next point, here the stroke's start at (20,
    // 20).
    EXPECT_EQ(f.pages->opened.first().second, QRectF(15, 15, 10, 10));
    EXPECT_EQ(f.pages->verified, 1);
    // A jump pushes the next check back to 5 seconds, which gives the page time to open; otherwise
    // checks follow each other after 0.2.
    EXPECT_DOUBLE_EQ(f.layer.pendingCheckDelay(), 5);

    // Still out of view 3 s later: no second jump.
    f.now += 3;
    f.layer.checkPlayDrawActionList();
    EXPECT_EQ(f.pages->opened.size(), 1);
    EXPECT_DOUBLE_EQ(f.layer.pendingCheckDelay(), 0.2);

    // Seeking back below the jump forgets it: the next check may jump at once.
    f.layer.playDrawActionList({recorded(3, 10.5, 30)}, 10);
    // The clock still stands 3 seconds after the first jump, so only the seek from 20 back to 10
    // can have allowed this one.
    f.layer.checkPlayDrawActionList();
    EXPECT_EQ(f.pages->opened.size(), 2);
}

TEST(Replay, AnotherDocumentIsAskedForAtEveryCheck)
{
    ReplayFixture f;
    NotificationCenter *nc = NotificationCenter::defaultCenter();
    QList<QVariantMap> asked;
    QObject observer;
    // Listens only to posts of this layer. The handler writes to a local list, so the observer is
    // removed at the end of the test.
    nc->addObserver(&observer, "ChangeCurrentTopic", &f.layer,
                    [&asked](const Notification &n) { asked << n.userInfo; });
    f.layer.playDrawActionList({recorded(1, 30.5, 40, "other")}, 30);
    f.layer.checkPlayDrawActionList();
    f.now += 0.2;
    f.layer.checkPlayDrawActionList();
    // Two requests 0.2 seconds apart both go out, so the five second limit on page jumps does not
    // apply to changing the document. The request names the current topic and the document the
    // stroke belongs to.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.first().value("topicid").toString(), "topic");
    EXPECT_EQ(asked.first().value("bookmd5").toString(), "other");
    EXPECT_TRUE(f.pages->opened.isEmpty());
    nc->removeObserver(&observer);
}

TEST(Replay, AVisiblePageIsCheckedOncePerFiveSecondsAndFarActionsWait)
{
    ReplayFixture f;
    f.layer.playDrawActionList({recorded(1, 6.5, 9), recorded(2, 50, 60)}, 6);
    f.layer.checkPlayDrawActionList();
    EXPECT_EQ(f.pages->verified, 1);
    f.now += 0.4;
    f.layer.checkPlayDrawActionList();
    // Only 0.4 seconds have passed since the page was checked. As the stroke's start is in view,
    // no page is opened either.
    EXPECT_EQ(f.pages->verified, 1);
    EXPECT_TRUE(f.pages->opened.isEmpty());

    // Nothing within the next second: nothing happens.
    f.layer.playDrawActionList({recorded(2, 50, 60)}, 20);
    f.layer.checkPlayDrawActionList();
    EXPECT_EQ(f.pages->verified, 1);
    EXPECT_TRUE(f.pages->opened.isEmpty());
}

} // namespace
