// SPDX-License-Identifier: AGPL-3.0-or-later
// The handwriting layer: pen input and its buffer while loading, tools and paint settings,
// window routing of setting changes, the recording clock, and draw actions on their targets.
#include <app/QlWindow.h>
#include <editor/HighlightViewController.h>
#include <ink/PaintGLView.h>
#include <model/QlStrokeRecord.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <QColor>

#include <gtest/gtest.h>

namespace {

// Cleared before each test, so the layers start from their built-in defaults. A setting that a new
// test writes belongs in this list too, or it leaks into the tests that follow.
const QStringList kPaintKeys{"quillon_paintercolor",  "quillon_painterwidth",
                             "quillon_ballpenmode",   "quillon_straightlinemode",
                             "quillon_brushcolor_ex", "quillon_brushwidth",
                             "quillon_straightlinemode_brush", "quillon_eraserwidth",
                             "quillon_patialeraser",  "quillon_autodeselecteraser"};

class Layer : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString &k : kPaintKeys)
            UserDefaults::standardUserDefaults()->removeObjectForKey(k);
    }
};

// Type 2 is the stylus; the tests pass 0 for a finger and -1 for a mouse. The pressure is filled
// in whatever the type, so it is left to the layer to drop it.
GesturePointer touch(QPointF pos, int type = 0, double pressure = 0.8)
{
    GesturePointer p;
    p.pos = pos;
    p.touchType = type;
    p.stylus = type == 2;
    p.pressure = pressure;
    return p;
}

// Flattens a recorded action into its points: start, moves, then end.
QList<QPointF> pointsOf(const QVariantMap &action)
{
    QList<QPointF> out;
    out << action.value("startPoint").toMap().value("touchPoint").toPointF();
    for (const QVariant &v : action.value("movedPoints").toList())
        out << v.toMap().value("touchPoint").toPointF();
    // A cancelled or unfinished action may lack an end; reading it regardless would add a false
    // point at (0, 0).
    if (action.contains("endPoint"))
        out << action.value("endPoint").toMap().value("touchPoint").toPointF();
    return out;
}

enum class End { Ended, Cancelled, Tap };

// One stroke: began at (10, 10), two moves (the second with two coalesced samples), then its end;
// or a tap: the touch ends where it began without moving.
void stroke(HighlightViewController &layer, End end)
{
    layer.ccTouchesBegan({touch({10, 10})}, 1.0);
    if (end == End::Tap) {
        layer.ccTouchesEnded({touch({10, 10})}, 1.1);
        return;
    }
    layer.ccTouchesMoved({touch({20, 12})}, 1.1);
    // Two samples in one call stay one event, so the buffer is expected to hold two "moved"
    // entries for this stroke, not three.
    layer.ccTouchesMoved({touch({30, 14}), touch({40, 16})}, 1.2);
    if (end == End::Ended)
        layer.ccTouchesEnded({touch({50, 18})}, 1.3);
    else
        layer.ccTouchesCancelled();
}

// Sends the same stroke to two layers, one drawing at once and one still loading, and uses the
// first as the yardstick for the second. The buffered layer must show nothing until loading ends
// and then match.
TEST_F(Layer, TouchesWhileLoadingWaitAndDrawAsWrittenWhenLoadingEnds)
{
    for (End end : {End::Ended, End::Cancelled, End::Tap}) {
        SCOPED_TRACE(end == End::Ended ? "ended" : end == End::Cancelled ? "cancelled" : "tap");
        HighlightViewController direct;
        direct.view()->resize(200, 200);
        stroke(direct, end);

        HighlightViewController buffered;
        buffered.view()->resize(200, 200);
        buffered.beginDelayLoading();
        stroke(buffered, end);
        PaintGLView *canvas = buffered.paintView();
        // Nothing may reach the canvas while loading: no finished action and none in progress.
        EXPECT_EQ(canvas->drawActionIndex(), 0);
        EXPECT_TRUE(canvas->currentDrawAction().isEmpty());
        QStringList types;
        for (const QVariant &e : buffered.tempTouches())
            types << e.toMap().value("type").toString();
        if (end == End::Tap)
            EXPECT_EQ(types, (QStringList{"began", "ended"}));
        else
            EXPECT_EQ(types, (QStringList{"began", "moved", "moved",
                                          end == End::Ended ? "ended" : "cancelled"}));

        buffered.endDelayLoading();
        EXPECT_FALSE(buffered.delayLoading());
        EXPECT_TRUE(buffered.tempTouches().isEmpty());
        // For a cancelled stroke these comparisons are the whole check after loading; the tap and
        // the ended stroke get firmer ones below.
        EXPECT_EQ(canvas->drawActionIndex(), direct.paintView()->drawActionIndex());
        EXPECT_EQ(buffered.drawActionListRaw().size(), direct.drawActionListRaw().size());
        // A tap draws nothing and records nothing, buffered or not.
        if (end == End::Tap) {
            EXPECT_TRUE(buffered.drawActionListRaw().isEmpty());
            EXPECT_EQ(canvas->drawActionIndex(), 0);
        }
        if (end == End::Ended) {
            // Asserted rather than expected, because first() below must not be called on an empty
            // list.
            ASSERT_EQ(buffered.drawActionListRaw().size(), 1);
            // The points are compared first because a mismatch there is easier to read than one in
            // the whole record.
            EXPECT_EQ(pointsOf(buffered.drawActionListRaw().first().toMap()),
                      pointsOf(direct.drawActionListRaw().first().toMap()));
            // Whichever way the samples came in, the same record in every field.
            EXPECT_EQ(buffered.drawActionListRaw(), direct.drawActionListRaw());
        }
    }
}

TEST_F(Layer, OnlyAStylusRecordsForce)
{
    struct Case
    {
        const char *name;
        int touchType;
        double expected;
    } cases[] = {{"finger", 0, 0.0}, {"mouse", -1, 0.0}, {"stylus", 2, 0.8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HighlightViewController layer;
        // Loading is held open so the sample can be read from the buffer, before any drawing has
        // used it.
        layer.beginDelayLoading();
        layer.ccTouchesBegan({touch({5, 5}, c.touchType, 0.8)}, 2.0);
        const QVariantMap sample =
            layer.tempTouches().first().toMap().value("touches").toList().first().toMap();
        // All three cases send a pressure of 0.8, so a zero here means the layer discarded it and
        // not that none arrived.
        EXPECT_DOUBLE_EQ(sample.value("force").toDouble(), c.expected);
        EXPECT_EQ(sample.value("pos").toPointF(), QPointF(5, 5));
        EXPECT_DOUBLE_EQ(sample.value("timestamp").toDouble(), 2.0);
    }
}

TEST_F(Layer, ToolsWithoutStoredSettings)
{
    HighlightViewController layer;
    PaintGLView *canvas = layer.paintView();
    EXPECT_DOUBLE_EQ(layer.eraserWidth(), 32);

    layer.penMode();
    EXPECT_EQ(layer.drawMode(), "penMode");
    EXPECT_EQ(layer.lineColor(), QColor(Qt::black));
    EXPECT_DOUBLE_EQ(layer.lineWidth(), 3.0);

    layer.brushMode();
    EXPECT_EQ(layer.drawMode(), "brushMode");
    EXPECT_TRUE(canvas->invarWidth());
    // Premultiplied yellow: full red and green times the alpha of 0.3 give 0.3 each.
    EXPECT_EQ(layer.lineColor(), QColor::fromRgbF(0.3f, 0.3f, 0, 0.3f));
    EXPECT_DOUBLE_EQ(layer.lineWidth(), 22.0);

    layer.eraserMode();
    EXPECT_EQ(layer.drawMode(), "eraserMode");
    EXPECT_EQ(canvas->eraserMode(), 1); // whole strokes
    UserDefaults::standardUserDefaults()->setBoolForKey(true, "quillon_patialeraser");
    // Writing the setting does not touch the canvas by itself; choosing the eraser again reads it
    // and moves the mode from 1 to 2.
    layer.eraserMode();
    EXPECT_EQ(canvas->eraserMode(), 2);

    // Straight line keeps the pen's look; refreshing in eraser mode keeps it free-hand.
    layer.straightMode();
    EXPECT_EQ(canvas->straightLineMode(), 1);
    EXPECT_EQ(layer.drawMode(), "penMode");
    layer.eraserMode();
    UserDefaults::standardUserDefaults()->setIntegerForKey(2, "quillon_straightlinemode");
    layer.refreshStraightMode();
    // Straight line is stored as 2, yet the canvas stays at 0 because the eraser is the tool in
    // use.
    EXPECT_EQ(canvas->straightLineMode(), 0);
}

// The tools hand colours about premultiplied; the canvas must paint, and the stroke be stored,
// in the colour picked: the default brush is yellow at 30 %, not a dull olive.
TEST_F(Layer, TranslucentToolColoursArePaintedAndStoredAsPicked)
{
    struct Case
    {
        const char *name;
        QColor picked; // premultiplied, as the colour menu hands it over
        QColor painted;
        QString stored;
    };
    // For half blue, 0.5 divided by its alpha of 0.5 gives the painted blue of 1, and storing
    // multiplies back to 0.5. Opaque red has an alpha of 1 and is the same in all three forms.
    const Case cases[] = {
        {"default brush", QColor(), QColor::fromRgbF(1, 1, 0, 0.3f), "0.3 0.3 0 0.3"},
        {"half blue", QColor::fromRgbF(0, 0, 0.5f, 0.5f), QColor::fromRgbF(0, 0, 1, 0.5f),
         "0 0 0.5 0.5"},
        {"opaque red", QColor(Qt::red), QColor(Qt::red), "1 0 0 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HighlightViewController layer;
        layer.brushMode();
        // An invalid colour marks the case that leaves the brush at its default.
        if (c.picked.isValid())
            layer.setLineColor(c.picked);
        const QColor painted = layer.paintView()->brushColor();
        // Channels are kept as rounded integers and go through a division by alpha, so an exact
        // match cannot be asked for.
        EXPECT_NEAR(painted.redF(), c.painted.redF(), 0.01);
        EXPECT_NEAR(painted.greenF(), c.painted.greenF(), 0.01);
        EXPECT_NEAR(painted.blueF(), c.painted.blueF(), 0.01);
        EXPECT_NEAR(painted.alphaF(), c.painted.alphaF(), 0.01);
        EXPECT_EQ(QlStrokeRecord::colorString(painted), c.stored);
        // The menu still reads back the colour it handed over.
        if (c.picked.isValid()) {
            EXPECT_NEAR(layer.lineColor().blueF(), c.picked.blueF(), 0.01);
        }
    }
}

TEST_F(Layer, WidthAndColourGoToTheKeysOfTheToolInUse)
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    HighlightViewController layer;
    layer.brushMode();
    layer.setLineWidth(30);
    EXPECT_DOUBLE_EQ(d->doubleForKey("quillon_brushwidth"), 30);
    // An invalid variant means the key was never written, so the brush left the pen's width alone.
    EXPECT_FALSE(d->objectForKey("quillon_painterwidth").isValid());
    layer.setLineColor(Qt::blue);
    EXPECT_FALSE(d->objectForKey("quillon_paintercolor").isValid());

    layer.penMode();
    layer.setLineWidth(4);
    layer.setLineColor(Qt::green);
    EXPECT_DOUBLE_EQ(d->doubleForKey("quillon_painterwidth"), 4);
    // The reverse direction: setting the pen's width to 4 must leave the brush's 30 in place.
    EXPECT_DOUBLE_EQ(d->doubleForKey("quillon_brushwidth"), 30);
    // The colour is stored as archived data, not as text, so it has to be decoded. Decoding can
    // fail, hence the assertion before the result is used.
    const auto stored = Archive::decodeAs(d->dataForKey("quillon_paintercolor"),
                                          Archive::Type::Color, Archive::Type::Color);
    ASSERT_TRUE(static_cast<bool>(stored));
    EXPECT_EQ(stored->value<QColor>(), QColor(Qt::green));

    // The next layer picks the stored pen up.
    HighlightViewController next;
    // A separate layer shares nothing with the first except the stored defaults, so the 4 and the
    // green can only have come from there.
    next.penMode();
    EXPECT_DOUBLE_EQ(next.lineWidth(), 4);
    EXPECT_EQ(next.lineColor(), QColor(Qt::green));
}

TEST_F(Layer, SettingChangesReachOnlyOtherLayersOfTheSameWindow)
{
    QlWindow first, second;
    // Declared after the windows, so the layers are destroyed first, while the windows holding
    // their views still exist.
    HighlightViewController changer, sameWindow, otherWindow;
    changer.view()->setParent(&first);
    sameWindow.view()->setParent(&first);
    otherWindow.view()->setParent(&second);
    // Choosing the eraser while the setting is still unset puts all three canvases at mode 1, the
    // common starting point for the checks below.
    for (HighlightViewController *l : {&changer, &sameWindow, &otherWindow}) {
        l->penMode();
        l->eraserMode(); // whole strokes
    }
    // A change of the partial-eraser setting shows in who reacts to the next notification.
    UserDefaults::standardUserDefaults()->setBoolForKey(true, "quillon_patialeraser");
    UserDefaults::standardUserDefaults()->setDoubleForKey(12, "quillon_eraserwidth");
    // This is what sends the notification; the two direct writes above reach no layer until then.
    changer.setLineWidth(9);

    // The other layer in the window reads the stored settings again and gets mode 2 and width 12.
    // The sender skips its own notification and keeps mode 1, and the layer in the second window
    // keeps 1 and the default width of 32.
    EXPECT_EQ(sameWindow.paintView()->eraserMode(), 2);
    EXPECT_DOUBLE_EQ(sameWindow.eraserWidth(), 12);
    EXPECT_EQ(changer.paintView()->eraserMode(), 1);
    EXPECT_EQ(otherWindow.paintView()->eraserMode(), 1);
    EXPECT_DOUBLE_EQ(otherWindow.eraserWidth(), 32);
}

TEST_F(Layer, PointsTakeTheRecordingsClockWhileRecording)
{
    HighlightViewController layer;
    layer.view()->resize(200, 200);
    layer.setRecordingTime([] { return std::optional<double>(12.5); });
    layer.ccTouchesBegan({touch({10, 10})}, 1000.0);
    layer.ccTouchesMoved({touch({20, 10})}, 1000.5);
    // Read in mid-stroke, since the action counts as current only until the touch ends.
    const QVariantMap action = layer.paintView()->currentDrawAction();
    EXPECT_DOUBLE_EQ(action.value("startPoint").toMap().value("timestamp").toDouble(), 12.5);
    // The clock always answers 12.5, so the move's 13.0 comes from adding the time since the touch
    // began: 12.5 + (1000.5 - 1000.0).
    EXPECT_DOUBLE_EQ(
        action.value("movedPoints").toList().last().toMap().value("timestamp").toDouble(), 13.0);

    // With no recording clock set, the touch's own timestamp is kept unchanged.
    HighlightViewController plain;
    plain.view()->resize(200, 200);
    plain.ccTouchesBegan({touch({10, 10})}, 1000.0);
    EXPECT_DOUBLE_EQ(
        plain.paintView()->currentDrawAction().value("startPoint").toMap().value("timestamp").toDouble(),
        1000.0);
}

} // namespace
