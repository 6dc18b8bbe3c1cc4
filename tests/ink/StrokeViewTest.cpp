// SPDX-License-Identifier: AGPL-3.0-or-later
// The stroke view, judged by its pixels: what a full redraw shows, dropped stale requests,
// paint-mode deltas and temporary frames, duplicates drawn and repaired once, strokes moved by
// a rectangle cut, translucent and cloze strokes, the dark lift and the chain view's factors.
#include "ink/CCMetalView.h"
#include "ink/StrokePainter.h"
#include "model/QlStrokeRecord.h"

#include <db/AsyncTaskManager.h>

#include <QCoreApplication>
#include <QPainterPath>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A page of 200 x 100 units shown at 200 x 100 points, y up.
std::unique_ptr<CCMetalView> pageView()
{
    auto view = std::make_unique<CCMetalView>(QRectF(0, 0, 200, 100), 0);
    view->resize(200, 100);
    view->setPageID("book_1");
    return view;
}

QVariantMap stroke(QPointF from, QPointF to, double width, const QString &color)
{
    QVector<QPointF> points;
    QVector<double> weights;
    for (int i = 0; i <= 10; ++i) {
        points.append(from + (to - from) * (i / 10.0));
        weights.append(width);
    }
    return QlStrokeRecord::make(points, weights, color);
}

InkNote note(const QString &id, const QVariantList &comments, int order = 0)
{
    return InkNote{id, "topic", QDateTime::fromSecsSinceEpoch(1000000),
                   QDateTime::fromSecsSinceEpoch(2000000 + order), comments};
}

// Page point to surface pixel for the y-up page above.
QColor at(const QImage &image, double x, double y)
{
    return image.pixelColor(int(x), int(100 - y));
}

void waitFor(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class FakeHost final : public InkHost
{
public:
    bool cloze = false;
    bool dark = false;
    RectCut cut;
    QVector<InkNoteStroke> removed;
    int repairs = 0;
    bool clozeMode(const QWidget *) const override { return cloze; }
    bool darkTheme() const override { return dark; }
    RectCut editingRectCut(const QWidget *) const override { return cut; }
    void removeDuplicateStrokes(const QWidget *, const QVector<InkNoteStroke> &d) override
    {
        ++repairs;
        removed += d;
    }
};

struct HostScope
{
    FakeHost host;
    HostScope() { InkHost::setInstance(&host); }
    ~HostScope() { InkHost::setInstance(nullptr); }
};

} // namespace

TEST(StrokeView, FullRedrawShowsNotesStrokesAndActions)
{
    auto view = pageView();
    view->setBookNotes({note("n1", {QVariantMap{{"type", "TextNote"}},
                                     stroke({20, 20}, {180, 20}, 6, "1 0 0 1")})});
    view->setStrokes({stroke({20, 50}, {180, 50}, 6, "0 0 1 1")});
    QVariantMap action{{"startPoint", QVariantMap{{"touchPoint", QPointF(20, 80)}, {"penSize", 6.0}}},
                       {"endPoint", QVariantMap{{"touchPoint", QPointF(180, 80)}, {"penSize", 6.0}}},
                       {"brushColor", "0 0.5 0 1"}};
    view->setActions({action});
    view->redraw(false);
    const QImage frame = view->presentedFrame();
    ASSERT_EQ(frame.size(), QSize(200, 100));
    EXPECT_EQ(at(frame, 100, 20), QColor(255, 0, 0));
    EXPECT_EQ(at(frame, 100, 50), QColor(0, 0, 255));
    EXPECT_EQ(at(frame, 100, 80).green(), 128);
    EXPECT_EQ(at(frame, 100, 35).alpha(), 0);
    // Outside the page's rectangle nothing is drawn: a stroke whose rectangle lies off the page.
    view->setStrokes({stroke({400, 50}, {500, 50}, 6, "0 0 1 1")});
    view->redraw(false);
    EXPECT_EQ(at(view->presentedFrame(), 100, 50).alpha(), 0);
}

TEST(StrokeView, StaleFullRedrawsAreDropped)
{
    auto view = pageView();
    view->setBookNotes({note("n1", {stroke({20, 20}, {180, 20}, 6, "1 0 0 1")})});
    // Hold the rendering worker so two requests queue up behind it.
    QSemaphore gate;
    CCMetalView::renderWorker()->performBlock([&gate] { gate.acquire(); });
    int handled = 0;
    const quint64 before = view->framesDrawn();
    view->redraw(true, std::nullopt, [&handled](CCMetalView *) { ++handled; });
    view->redraw(true, std::nullopt, [&handled](CCMetalView *) { ++handled; });
    gate.release();
    waitFor([&] { return handled == 2; });
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(view->framesDrawn() - before, 1u);
    waitFor([&] { return !view->presentedFrame().isNull(); });
    EXPECT_EQ(at(view->presentedFrame(), 100, 20), QColor(255, 0, 0));
}

TEST(StrokeView, PaintModeDeltasAndTemporaryFrames)
{
    auto view = pageView();
    view->setPaintMode(true);
    view->setBookNotes({note("n1", {stroke({20, 20}, {180, 20}, 6, "1 0 0 1")})});
    view->redraw(false);
    QVariantMap action{{"startPoint", QVariantMap{{"touchPoint", QPointF(20, 60)}, {"penSize", 6.0}}},
                       {"endPoint", QVariantMap{{"touchPoint", QPointF(180, 60)}, {"penSize", 6.0}}},
                       {"brushColor", "0 0 1 1"}};
    // A delta adds the new stroke and keeps the kept strokes.
    view->redraw(false, QVariantList{action});
    QImage frame = view->presentedFrame();
    EXPECT_EQ(at(frame, 100, 20), QColor(255, 0, 0));
    EXPECT_EQ(at(frame, 100, 60), QColor(0, 0, 255));
    // A temporary frame shows the stroke in progress over them, without keeping it.
    QVariantMap moving = action;
    moving.insert("startPoint", QVariantMap{{"touchPoint", QPointF(20, 85)}, {"penSize", 6.0}});
    moving.insert("endPoint", QVariantMap{{"touchPoint", QPointF(180, 85)}, {"penSize", 6.0}});
    moving.insert("brushColor", "0 0.5 0 1");
    view->drawTempAction(moving, false, false);
    frame = view->presentedFrame();
    EXPECT_EQ(at(frame, 100, 85).green(), 128);
    EXPECT_EQ(at(frame, 100, 20), QColor(255, 0, 0));
    // The next full redraw rebuilds from the notes and the view's actions only.
    view->redraw(false);
    frame = view->presentedFrame();
    EXPECT_EQ(at(frame, 100, 60).alpha(), 0);
    EXPECT_EQ(at(frame, 100, 85).alpha(), 0);
    // Outside paint mode temporary frames draw nothing.
    view->setPaintMode(false);
    view->redraw(false);
    const quint64 drawn = view->framesDrawn();
    view->drawTempAction(moving, false, false);
    EXPECT_EQ(view->framesDrawn(), drawn);
}

TEST(StrokeView, DuplicatesDrawnOnceAndRepairedOnce)
{
    HostScope scope;
    auto view = pageView();
    const QVariantMap translucent = stroke({20, 20}, {180, 20}, 10, "0 0 0.5 0.5");
    view->setBookNotes({note("n1", {translucent}, 0), note("n2", {translucent}, 1)});
    view->redraw(false);
    // Drawn twice, the translucent blue would be darker than one layer.
    EXPECT_NEAR(at(view->presentedFrame(), 100, 20).alpha(), 128, 2);
    waitFor([&] { return scope.host.repairs > 0; });
    ASSERT_EQ(scope.host.removed.size(), 1);
    EXPECT_EQ(scope.host.removed.first().noteid, "n2");
    view->redraw(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(scope.host.repairs, 1);
}

TEST(StrokeView, StrokesMovedByARectangleCutAreLeftOut)
{
    HostScope scope;
    QWidget page;
    page.resize(200, 100);
    auto *view = new CCMetalView(QRectF(0, 0, 200, 100), 0, &page);
    view->resize(200, 100);
    view->setPageID("book_1");
    const QVariantMap moving = stroke({20, 20}, {180, 20}, 6, "1 0 0 1");
    const QVariantMap staying = stroke({20, 60}, {180, 60}, 6, "1 0 0 1");
    view->setBookNotes({note("n1", {moving, staying})});
    scope.host.cut.strokes = {{"n1", moving}};
    scope.host.cut.pageView = &page;
    view->redraw(false);
    EXPECT_EQ(at(view->presentedFrame(), 100, 20).alpha(), 0);
    EXPECT_EQ(at(view->presentedFrame(), 100, 60), QColor(255, 0, 0));
    // Cut on another page: drawn here.
    QWidget other;
    scope.host.cut.pageView = &other;
    view->redraw(false);
    EXPECT_EQ(at(view->presentedFrame(), 100, 20), QColor(255, 0, 0));
}

TEST(StrokeView, TranslucentClozeAndDarkStrokes)
{
    HostScope scope;
    auto view = pageView();
    // A self-crossing translucent stroke has one colour where it crosses itself: two legs of an
    // "X" joined by a vertical one, crossing at (100, 50).
    QVector<QPointF> legs;
    auto leg = [&legs](QPointF from, QPointF to) {
        for (int i = 0; i < 10; ++i)
            legs.append(from + (to - from) * (i / 10.0));
    };
    leg({20, 20}, {180, 80});
    leg({180, 80}, {180, 20});
    leg({180, 20}, {20, 80});
    legs.append(QPointF(20, 80));
    const QVariantMap crossing =
        QlStrokeRecord::make(legs, QVector<double>(legs.size(), 8), "0.5 0 0 0.5");
    view->setBookNotes({note("cross", {crossing})});
    view->redraw(false);
    QImage frame = view->presentedFrame();
    const QColor crossingPoint = at(frame, 100, 50);
    const QColor plain = at(frame, 60, 35);
    EXPECT_NEAR(crossingPoint.alpha(), plain.alpha(), 3);
    EXPECT_NEAR(crossingPoint.alpha(), 128, 3);

    // Cloze: the blurred page shows through the masked stroke; the revealed one keeps its ink.
    QImage blurred(200, 100, QImage::Format_ARGB32_Premultiplied);
    blurred.fill(QColor(0, 200, 0));
    view->setGaussian(blurred, QRectF(0, 0, 200, 100));
    scope.host.cloze = true;
    view->redraw(false);
    EXPECT_EQ(at(view->presentedFrame(), 60, 35), QColor(0, 200, 0));
    view->setTapObject(crossing);
    view->redraw(false);
    EXPECT_NEAR(at(view->presentedFrame(), 60, 35).alpha(), 128, 3);
    EXPECT_EQ(at(view->presentedFrame(), 60, 35).green(), 0);
    // Without a blurred page the masked stroke is opaque in its own colour.
    view->setTapObject({});
    view->setGaussian(QImage(), QRectF());
    view->redraw(false);
    EXPECT_EQ(at(view->presentedFrame(), 60, 35), QColor(255, 0, 0));
    scope.host.cloze = false;

    // Dark theme: black and grey become white, dark blue a bright blue; alpha stays.
    scope.host.dark = true;
    view->setAdjustColorOnDark(true);
    view->setBookNotes({note("dark", {stroke({20, 20}, {180, 20}, 6, "0 0 0 1"),
                                    stroke({20, 60}, {180, 60}, 6, "0 0 0.4 1")})});
    view->redraw(false);
    frame = view->presentedFrame();
    EXPECT_EQ(at(frame, 100, 20), QColor(255, 255, 255));
    EXPECT_EQ(at(frame, 100, 60), QColor(0, 0, 255));
    EXPECT_EQ(ink::StrokePainter::strokeColor("0.25 0.25 0.25 0.5", true, true),
              QColor::fromRgbF(1, 1, 1, 0.5f));
}

TEST(StrokeView, ClozeTextureFollowsTheTurnedPage)
{
    HostScope scope;
    scope.host.cloze = true;
    // A page of 100 x 200 turned by 90 degrees shows as 200 x 100. Its blurred image is in the
    // shown orientation: red on the left half, blue on the right.
    auto view = std::make_unique<CCMetalView>(QRectF(0, 0, 100, 200), 90);
    view->resize(200, 100);
    view->setPageID("turned_1");
    QImage blurred(200, 100, QImage::Format_ARGB32_Premultiplied);
    blurred.fill(Qt::blue);
    QPainter(&blurred).fillRect(0, 0, 100, 100, Qt::red);
    view->setGaussian(blurred, QRectF(0, 0, 100, 200));
    // One wide translucent stroke covering the whole page.
    view->setBookNotes({note("n1", {stroke({50, 0}, {50, 200}, 100, "0.5 0 0 0.5")})});
    view->redraw(false);
    const QImage frame = view->presentedFrame();
    // The mask lines up with the turned page: each view pixel shows the blurred pixel under it.
    EXPECT_EQ(frame.pixelColor(20, 50), QColor(Qt::red));
    EXPECT_EQ(frame.pixelColor(180, 50), QColor(Qt::blue));
}

TEST(StrokeView, PageGeometryAndChainFactors)
{
    auto view = pageView();
    // y up: the page's top-left corner is the view's.
    EXPECT_EQ(view->pageMatrix().map(QPointF(0, 100)), QPointF(0, 0));
    EXPECT_EQ(view->pageMatrix().map(QPointF(200, 0)), QPointF(200, 100));
    auto turned = std::make_unique<CCMetalView>(QRectF(0, 0, 100, 200), 90);
    turned->resize(200, 100);
    const QRectF mapped = turned->pageMatrix().mapRect(QRectF(0, 0, 100, 200));
    EXPECT_NEAR(mapped.width(), 200, 1e-9);
    EXPECT_NEAR(mapped.height(), 100, 1e-9);
    EXPECT_EQ(CCMetalView(QRectF(0, 0, 1, 1), 360).pageAngle(), 0);

    struct Case
    {
        double scale;
        double factor;
    };
    for (const Case &c : {Case{1.0, 1}, Case{1.5, 0.5}, Case{3.0, 0.25}, Case{0.5, 1}})
        EXPECT_EQ(CCMetalView::chainFactor(c.scale), c.factor) << c.scale;
    // At exactly 70 % a chain view is made; above it none.
    EXPECT_TRUE(CCMetalView::needsChain(QRectF(0, 0, 70, 70), QSizeF(100, 100)));
    EXPECT_FALSE(CCMetalView::needsChain(QRectF(0, 0, 71, 70), QSizeF(100, 100)));
    EXPECT_FALSE(CCMetalView::needsChain(QRectF(), QSizeF(100, 100)));
}

TEST(StrokeView, PredictedPointsFadeAndGetNoEndCap)
{
    QVector<ink::LinePoint> line;
    for (int i = 0; i < 10; ++i)
        line.append({QPointF(i * 10, 0), QPointF(i * 10, 0), 4});
    ink::StrokeFrame frame;
    int predicted = 0;
    const QVector<ink::LinePoint> samples = ink::StrokePainter::sampleCurve(line, 3, frame, &predicted);
    EXPECT_GT(predicted, 0);
    const ink::StrokePainter::Outline withGuesses =
        ink::StrokePainter::outline(samples, predicted, 1);
    EXPECT_EQ(withGuesses.predicted.size(), predicted);
    const ink::StrokePainter::Outline firm = ink::StrokePainter::outline(samples, 0, 1);
    EXPECT_TRUE(firm.predicted.isEmpty());
    // The finished stroke reaches further: its end has a cap.
    EXPECT_GT(firm.body.boundingRect().right(), withGuesses.body.boundingRect().right());
    // Consecutive equal points add no ribbon: only the end's disc remains.
    QVector<ink::LinePoint> repeated{{QPointF(0, 0), QPointF(0, 0), 4},
                                     {QPointF(0, 0), QPointF(0, 0), 4}};
    const QRectF dot = ink::StrokePainter::outline(repeated, 0, 1).body.boundingRect();
    EXPECT_NEAR(dot.width(), 4, 0.01);
    EXPECT_NEAR(dot.height(), 4, 0.1);
}

// The centres of the discs of an outline: its subpaths whose box is as wide as high as the
// stroke is wide.
static QList<QPointF> discCentres(const QPainterPath &body, double width)
{
    QList<QPointF> centres;
    for (const QPolygonF &piece : body.toSubpathPolygons()) {
        const QRectF box = piece.boundingRect();
        if (std::abs(box.width() - width) < 0.3 && std::abs(box.height() - width) < 0.3)
            centres << box.center();
    }
    return centres;
}

TEST(StrokeView, SharpTurnGetsADiscAtThePointBeforeItsSegment)
{
    struct Case
    {
        const char *name;
        QPointF turnTo;                // where the line goes from (100, 0)
        QList<QPointF> expected;       // the discs besides the start's and the end's
    };
    const Case cases[] = {
        {"straight on", {150, 0}, {}},
        {"30 degrees", {143.3, 25}, {}},
        {"90 degrees", {100, 50}, {{50, 0}}},
        {"turned back", {50, 10}, {{50, 0}}},
    };
    for (const Case &c : cases) {
        const QVector<ink::LinePoint> line{{QPointF(0, 0), QPointF(0, 0), 4},
                                           {QPointF(50, 0), QPointF(50, 0), 4},
                                           {QPointF(100, 0), QPointF(100, 0), 4},
                                           {c.turnTo, c.turnTo, 4}};
        QList<QPointF> centres = discCentres(ink::StrokePainter::outline(line, 0, 1).body, 4);
        QList<QPointF> expected{QPointF(0, 0), c.turnTo};
        expected += c.expected;
        ASSERT_EQ(centres.size(), expected.size()) << c.name;
        for (const QPointF &e : expected)
            EXPECT_TRUE(std::any_of(centres.begin(), centres.end(), [&](const QPointF &p) {
                return (p - e).manhattanLength() < 0.5;
            })) << c.name << ": no disc at " << e.x() << ", " << e.y();
    }
}

TEST(StrokeView, PredictedTailFadesOnOpaqueAndTranslucentStrokes)
{
    QVector<QPointF> points;
    QVector<double> weights;
    for (int i = 0; i <= 10; ++i) {
        points << QPointF(10 + i * 18, 50);
        weights << 10;
    }
    for (const char *colour : {"0 0 1 1", "0 0 1 0.6"}) {
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ink::StrokeFrame frame;
        ink::StrokePainter().drawStroke(&painter, points, weights, QRectF(0, 0, 200, 100),
                                        QString::fromLatin1(colour), false, 4, frame);
        painter.end();
        const int firm = image.pixelColor(40, 50).alpha();
        const int tail = image.pixelColor(180, 50).alpha();
        EXPECT_GT(firm, 100) << colour;
        // The last predicted piece keeps about a third of the stroke's alpha.
        EXPECT_LT(tail, firm * 0.6) << colour << ": " << tail << " against " << firm;
        EXPECT_GT(tail, firm * 0.2) << colour << ": " << tail << " against " << firm;
    }
}

TEST(StrokeView, ChainViewTakesTheVisiblePartAndGoesAgain)
{
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(100, 100);
    auto *page = new QWidget;
    page->resize(400, 400);
    area.setWidget(page);
    auto *view = new CCMetalView(QRectF(0, 0, 400, 400), 0, page);
    view->resize(400, 400);
    view->setPageID("zoomed_1");
    area.show();
    QCoreApplication::processEvents();
    // One stroke inside the visible corner, one far from it.
    view->setBookNotes({note("z", {stroke({10, 350}, {90, 350}, 6, "1 0 0 1"),
                                   stroke({300, 50}, {390, 50}, 6, "0 0 1 1")})});
    view->updateChainMetalView();
    CCMetalView *chain = view->chainMetalView();
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(chain->isChain());
    EXPECT_EQ(chain->pageID(), "zoomed_1");
    EXPECT_TRUE(QRect(-5, -5, 115, 115).contains(chain->geometry())) << chain->geometry().x();
    // The chain shows the page's top-left corner: page y near the top of a y-up page.
    EXPECT_GT(chain->mediaRect().top(), 280);
    EXPECT_LT(chain->mediaRect().right(), 120);

    // The requests the chain's arrival made are drawn first; this frame must not be replaced by
    // those older ones afterwards.
    view->redraw(false);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QImage main = view->presentedFrame();
    const QImage zoomed = chain->presentedFrame();
    ASSERT_FALSE(zoomed.isNull());
    // The visible stroke is drawn by the chain; the main view is clear under it, and the far
    // stroke lies outside the main view's clip around the visible part.
    EXPECT_EQ(main.pixelColor(50, 50).alpha(), 0);
    const QPoint inChain = chain->mapFrom(view, QPoint(50, 50));
    const double sx = zoomed.width() / double(chain->width());
    EXPECT_EQ(zoomed.pixelColor(int(inChain.x() * sx), int(inChain.y() * sx)), QColor(255, 0, 0));
    EXPECT_EQ(main.pixelColor(350, 350).alpha(), 0);

    // Most of the page on screen again: the chain goes once the main frame is presented.
    area.resize(400, 400);
    QCoreApplication::processEvents();
    view->updateChainMetalView();
    EXPECT_EQ(view->chainMetalView(), nullptr);
    waitFor([&] { return view->findChildren<CCMetalView *>().isEmpty(); });
    EXPECT_TRUE(view->findChildren<CCMetalView *>().isEmpty());
}
