// SPDX-License-Identifier: AGPL-3.0-or-later
// Gesture router: which recogniser wins for a pointer script (tap counts with a required
// failure, pan threshold against long press, should-begin), the pan's true start point,
// Ctrl+wheel pinches and pen pressure.
#include <platform/ui/GestureRouter.h>

#include <QApplication>
#include <QPointingDevice>
#include <QPushButton>
#include <QSet>
#include <QTabletEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

GesturePointerSet at(double x, double y)
{
    GesturePointer p;
    p.pos = p.windowPos = QPointF(x, y);
    return {p};
}

// Single tap requiring the double tap to fail, a pan, a long press, all on one view.
struct Arena
{
    QWidget view;
    GestureRouter *router = new GestureRouter(&view);
    TapGestureRecognizer *single = new TapGestureRecognizer;
    TapGestureRecognizer *twice = new TapGestureRecognizer;
    PanGestureRecognizer *pan = new PanGestureRecognizer;
    LongPressGestureRecognizer *press = new LongPressGestureRecognizer;
    QStringList fired;
    QSet<GestureRecognizer *> running;

    explicit Arena(bool panMayBegin = true)
    {
        twice->setNumberOfTapsRequired(2);
        single->setMaximumInterval(40);
        twice->setMaximumInterval(40);
        press->setMinimumPressDuration(60);
        single->requireGestureRecognizerToFail(twice);
        pan->setShouldBegin([panMayBegin](GestureRecognizer *) { return panMayBegin; });
        for (auto [r, name] : {std::pair<GestureRecognizer *, const char *>{single, "single"},
                               {twice, "double"},
                               {pan, "pan"},
                               {press, "press"}}) {
            router->addGestureRecognizer(r);
            QObject::connect(r, &GestureRecognizer::triggered, r,
                             [this, name = QString::fromLatin1(name)](GestureRecognizer *g) {
                                 // Each gesture once: a continuous one when it begins, a
                                 // discrete one (a tap) when it ends.
                                 using State = GestureRecognizer::State;
                                 if (g->state() == State::Began) {
                                     fired << name;
                                     running << g;
                                 } else if (g->state() == State::Ended && !running.remove(g)) {
                                     fired << name;
                                 }
                             });
        }
    }

    // Steps: "d x y t" down, "m x y t" move, "u x y t" up, "w ms" wait (lets timers run).
    void play(const char *script)
    {
        const QStringList steps =
            QString::fromLatin1(script).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &step : steps) {
            const QStringList f = step.trimmed().split(QLatin1Char(' '));
            if (f[0] == QLatin1String("w")) {
                QTest::qWait(f[1].toInt());
                continue;
            }
            const auto set = at(f[1].toDouble(), f[2].toDouble());
            const qint64 t = f[3].toLongLong();
            if (f[0] == QLatin1String("d"))
                router->pointersBegan(set, t);
            else if (f[0] == QLatin1String("m"))
                router->pointersMoved(set, t);
            else
                router->pointersEnded(set, t);
        }
    }
};

struct ScriptCase
{
    const char *name;
    const char *script;
    bool panMayBegin;
    const char *winners; // comma-separated, in order
};
class Arbitration : public testing::TestWithParam<ScriptCase>
{
};

TEST_P(Arbitration, ExactlyTheExpectedRecognisersFire)
{
    Arena a(GetParam().panMayBegin);
    a.play(GetParam().script);
    // Settle: every pending tap interval and press timer has run out.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto *r : a.router->gestureRecognizers())
                if (r->state() == GestureRecognizer::State::Possible)
                    return false;
            return true;
        },
        500));
    EXPECT_EQ(a.fired.join(QLatin1Char(',')).toStdString(), std::string(GetParam().winners));
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, Arbitration,
    testing::Values(
        ScriptCase{"singleTapWaitsForDoubleToFail", "d 10 10 0; u 10 10 20", true, "single"},
        ScriptCase{"doubleTapBeatsSingle", "d 10 10 0; u 10 10 10; d 11 10 20; u 11 10 30", true,
                   "double"},
        ScriptCase{"slowSecondTapIsNoDouble",
                   "d 10 10 0; u 10 10 10; w 120; d 10 10 500; u 10 10 510", true,
                   "single,single"},
        ScriptCase{"moveUnderThresholdStillTaps", "d 10 10 0; m 15 10 5; u 15 10 10", true,
                   "single"},
        ScriptCase{"panPastThreshold", "d 10 10 0; m 25 10 5; m 40 10 10; u 40 10 15", true, "pan"},
        ScriptCase{"panRefusedByShouldBegin", "d 10 10 0; m 25 10 5; m 40 10 10; u 40 10 15", false,
                   ""},
        // A press that cannot make a double tap (too late, or too far), seen before the double
        // tap's timer has run (the event loop was busy): the waiting single tap ends first, and
        // the new press goes on to be its own gesture.
        ScriptCase{"lateSecondPressBeforeTheTimerStillPans",
                   "d 10 10 0; u 10 10 10; d 60 10 500; m 80 10 505; m 100 10 510; u 100 10 515",
                   true, "single,pan"},
        ScriptCase{"farSecondPressWithinTheIntervalStillPans",
                   "d 10 10 0; u 10 10 10; d 60 10 20; m 80 10 25; m 100 10 30; u 100 10 35", true,
                   "single,pan"},
        ScriptCase{"lateSecondPressBeforeTheTimerStillHolds",
                   "d 10 10 0; u 10 10 10; d 60 10 500; w 150; u 60 10 700", true, "single,press"},
        ScriptCase{"lateTapsBeforeTheTimerAreTwoSingles",
                   "d 10 10 0; u 10 10 10; d 10 10 500; u 10 10 510", true, "single,single"},
        ScriptCase{"holdIsLongPress", "d 10 10 0; w 150; u 10 10 200", true, "press"},
        ScriptCase{"longPressThenMoveIsNoPan", "d 10 10 0; w 150; m 60 10 200; u 60 10 210", true,
                   "press"}),
    [](const auto &info) { return std::string(info.param.name); });

// A long press that begins on a mouse drag: the mouse's drag is the gesture from the press on,
// at once; a finger or a pen that moves before the press has lasted is no long press.
TEST(Gestures, MouseDragBeginsALongPressAtThePress)
{
    struct Case
    {
        const char *name;
        int touchType;
        bool stylus;
        bool mayBegin;
        const char *expected; // states and where, in order
    } cases[] = {
        {"mouse", -1, false, true, "began 10,10;changed 30,10;changed 40,12;ended 40,12"},
        {"mouseRefused", -1, false, false, ""},
        {"touch", 0, false, true, ""},
        {"pen", 2, true, true, ""},
    };
    for (const Case &c : cases) {
        QWidget view;
        auto *router = new GestureRouter(&view);
        auto *press = new LongPressGestureRecognizer;
        press->setMinimumPressDuration(5000);
        press->setBeginsOnMouseDrag([] { return true; });
        press->setShouldBegin([&c](GestureRecognizer *) { return c.mayBegin; });
        router->addGestureRecognizer(press);
        QStringList seen;
        QObject::connect(press, &GestureRecognizer::triggered, press, [&](GestureRecognizer *g) {
            const char *names[] = {"possible", "began", "changed", "ended", "cancelled", "failed"};
            const QPointF p = g->locationInView(&view);
            seen << QStringLiteral("%1 %2,%3")
                        .arg(QLatin1String(names[int(g->state())]))
                        .arg(p.x())
                        .arg(p.y());
        });
        const auto pointer = [&c](double x, double y) {
            GesturePointerSet set = at(x, y);
            set[0].touchType = c.touchType;
            set[0].stylus = c.stylus;
            return set;
        };
        router->pointersBegan(pointer(10, 10), 0);
        router->pointersMoved(pointer(12, 10), 5); // within a drag's smallest step: nothing yet
        router->pointersMoved(pointer(30, 10), 10);
        router->pointersMoved(pointer(40, 12), 15);
        router->pointersEnded(pointer(40, 12), 20);
        EXPECT_EQ(seen.join(QLatin1Char(';')), QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST(Gestures, PanTranslationCountsFromTheTrueStartPoint)
{
    Arena a;
    QPointF startAtBegin;
    QObject::connect(a.pan, &GestureRecognizer::triggered, a.pan, [&](GestureRecognizer *) {
        if (a.pan->state() == GestureRecognizer::State::Began)
            startAtBegin = a.pan->startPoint();
    });
    a.play("d 10 20 0; m 14 20 5; m 30 20 10");
    EXPECT_EQ(startAtBegin, QPointF(10, 20));
    EXPECT_EQ(a.pan->translation(), QPointF(20, 0));
    EXPECT_EQ(a.pan->startWindowPoint(), QPointF(10, 20));
}

TEST(Gestures, CtrlWheelOnTheViewPinchesAndEndsAfterAPause)
{
    QWidget view;
    auto *router = new GestureRouter(&view);
    auto *pinch = new PinchGestureRecognizer;
    router->addGestureRecognizer(pinch);
    for (int i = 0; i < 2; ++i) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &e);
    }
    EXPECT_EQ(pinch->state(), GestureRecognizer::State::Changed);
    EXPECT_GT(pinch->scale(), 1.2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pinch->state() == GestureRecognizer::State::Ended; }));
    // A plain wheel is no pinch.
    QWheelEvent plain(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &plain);
    EXPECT_EQ(pinch->state(), GestureRecognizer::State::Ended);
}

TEST(Gestures, PenEventsCarryPressureAndMarkTheStylus)
{
    QWidget view;
    view.resize(100, 100);
    auto *router = new GestureRouter(&view);
    auto *pan = new PanGestureRecognizer;
    pan->setThreshold(5);
    router->addGestureRecognizer(pan);
    const QPointingDevice *pen = QPointingDevice::primaryPointingDevice();
    auto send = [&](QEvent::Type type, QPointF pos, double pressure) {
        QTabletEvent e(type, pen, pos, view.mapToGlobal(pos), pressure, 0, 0, 0, 0, 0,
                       Qt::NoModifier, Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(&view, &e);
    };
    send(QEvent::TabletPress, QPointF(10, 10), 0.2);
    send(QEvent::TabletMove, QPointF(30, 10), 0.4);
    ASSERT_EQ(pan->state(), GestureRecognizer::State::Began);
    ASSERT_EQ(pan->numberOfPointers(), 1);
    EXPECT_DOUBLE_EQ(pan->pointers().first().pressure, 0.4);
    EXPECT_TRUE(pan->pointers().first().stylus);
    send(QEvent::TabletRelease, QPointF(30, 10), 0);
    EXPECT_EQ(pan->state(), GestureRecognizer::State::Ended);
}

// A tap waiting out the double tap's interval, and then a press elsewhere in the window (a
// bar's button): the tap fires before the press is handled, never after what the press did
// (a menu it opened, which the tap would close). A press inside the view is the router's own.
TEST(Gestures, APressElsewhereSettlesTheWaitingTapFirst)
{
    struct Case
    {
        const char *name;
        bool tapFirst;
        bool onTheView; // the press lands on a child of the tapped view, else beside it
        bool throughTheWindow; // delivered as the system delivers it, else to the widget
        const char *expected; // before the tap's interval has run out
    } cases[] = {
        {"besideThroughTheWindow", true, false, true, "single,button"},
        {"besideToTheWidget", true, false, false, "single,button"},
        {"noTapWaiting", false, false, true, "button"},
        {"insideTheView", true, true, true, "button"},
    };
    for (const Case &c : cases) {
        QWidget window;
        window.resize(300, 100);
        auto *view = new QWidget(&window);
        view->setGeometry(0, 0, 150, 100);
        auto *inside = new QPushButton(QStringLiteral("in"), view);
        inside->setGeometry(100, 60, 40, 30);
        auto *beside = new QPushButton(QStringLiteral("More"), &window);
        beside->setGeometry(200, 10, 60, 30);
        auto *router = new GestureRouter(view);
        auto *single = new TapGestureRecognizer;
        auto *twice = new TapGestureRecognizer;
        twice->setNumberOfTapsRequired(2);
        single->setMaximumInterval(5000);
        twice->setMaximumInterval(5000);
        single->requireGestureRecognizerToFail(twice);
        router->addGestureRecognizer(single);
        router->addGestureRecognizer(twice);
        QStringList fired;
        QObject::connect(single, &GestureRecognizer::triggered, single,
                         [&fired] { fired << QStringLiteral("single"); });
        QPushButton *target = c.onTheView ? inside : beside;
        QObject::connect(target, &QPushButton::pressed, target,
                         [&fired] { fired << QStringLiteral("button"); });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.name;
        if (c.tapFirst) {
            router->pointersBegan(at(20, 20), 0);
            router->pointersEnded(at(20, 20), 10);
        }
        const QPoint centre = target->rect().center();
        if (c.throughTheWindow)
            QTest::mousePress(window.windowHandle(), Qt::LeftButton, {},
                              target->mapTo(&window, centre));
        else
            QTest::mousePress(target, Qt::LeftButton, {}, centre);
        EXPECT_EQ(fired.join(QLatin1Char(',')).toStdString(), std::string(c.expected)) << c.name;
        QTest::mouseRelease(target, Qt::LeftButton, {}, centre);
    }
}

} // namespace
