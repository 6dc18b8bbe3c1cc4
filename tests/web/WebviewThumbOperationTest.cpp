// SPDX-License-Identifier: AGPL-3.0-or-later
// The web thumbnail machine on a clock the test turns: previews every 16 ticks, the final
// picture, and giving up after 150 ticks.
#include "WebWait.h"

#include <platform/foundation/NotificationCenter.h>
#include <web/WebviewThumbOperation.h>

#include <QImage>

#include <gtest/gtest.h>

namespace {

// The operation takes ownership of its clock, so the callback is kept outside the clock, in a
// variable of the test. Calling that variable is one tick, and an empty one means the clock is
// stopped.
class HandClock final : public ThumbClock
{
public:
    explicit HandClock(std::function<void()> *tick) : m_tick(tick) {}
    void start(int ms, std::function<void()> tick) override
    {
        interval = ms;
        *m_tick = std::move(tick);
    }
    // Emptying the test's variable is what ends a `while (tick ...)` loop.
    void stop() override { *m_tick = nullptr; }
    int interval = 0;

private:
    std::function<void()> *m_tick;
};

// The operation knows the receiving method only by the string "thumb", so it must stay invokable
// through the meta-object under that name.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<QVariantMap> got;
    Q_INVOKABLE void thumb(const QVariantMap &result) { got << result; }
};

// Stands for the root controller: counts the notifications, answers previews at once.
class Root : public QObject
{
public:
    Root()
    {
        NotificationCenter *c = NotificationCenter::defaultCenter();
        c->addObserver(this, QStringLiteral("LoadWebThumb"), nullptr, [this](const Notification &n) {
            ++loads;
            url = n.userInfo.value("url").toString();
        });
        c->addObserver(this, QStringLiteral("CaptureWebThumb"), nullptr, [this](const Notification &n) {
            ++captures;
            QObject *o = n.userInfo.value("object").value<QObject *>();
            // Both objects live on this thread, so the named method runs directly inside this
            // call. The request's "param" goes back unchanged beside the picture.
            QMetaObject::invokeMethod(o, n.userInfo.value("selector").toString().toLatin1().constData(),
                                      Q_ARG(QVariantMap, (QVariantMap{{"param", n.userInfo.value("param")},
                                                                      {"image", QImage(240, 120, QImage::Format_RGB32)}})));
        });
    }
    // The observers capture `this` and the default center is shared, so they must go before the
    // next case makes its own Root.
    ~Root() override { NotificationCenter::defaultCenter()->removeObserver(this); }
    int loads = 0, captures = 0;
    QString url;
};

// The blue fill tells this picture from the preview answers, whose pixels are never set.
QImage finalPicture()
{
    QImage image(240, 120, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return image;
}

} // namespace

TEST(WebThumb, TicksPreviewsAndTheFinalPicture)
{
    struct Case
    {
        const char *name;
        int imageAfterTick; // -1: never; 0: before the first tick
        int finishedAtTick;
        // The first preview comes on the first tick and the next ones 16 ticks apart: ticks 1, 17,
        // 33, 49, 65, 81 and 97 make 7 by tick 100, and 113, 129 and 145 make 10 by tick 150.
        int previews;
    } cases[] = {
        {"loads at once", 0, 0, 0},
        {"loads during the first wait", 1, 1, 1},
        {"final after 5 s", 100, 100, 7},
        {"never", -1, 150, 10},
    };
    for (const Case &c : cases) {
        Root root;
        Receiver receiver;
        // Declared before the operation so that it outlives the clock inside it, which writes
        // here.
        std::function<void()> tick;
        WebviewThumbOperation op(QStringLiteral("https://example.org/"), &receiver, "thumb", 42);
        auto clock = std::make_unique<HandClock>(&tick);
        HandClock *hand = clock.get();
        op.setClock(std::move(clock));
        op.main();
        EXPECT_EQ(root.loads, 1) << c.name;
        EXPECT_EQ(root.url, QStringLiteral("https://example.org/")) << c.name;
        EXPECT_EQ(hand->interval, 50) << c.name;
        if (c.imageAfterTick == 0)
            op.setThumbImage(finalPicture());
        int ticks = 0;
        // The limit of 200 lies above the 150 ticks of giving up, so a machine that never stops
        // its clock fails the checks below instead of hanging the test.
        while (tick && ticks < 200) {
            tick();
            ++ticks;
            if (ticks == c.imageAfterTick)
                op.setThumbImage(finalPicture());
        }
        EXPECT_TRUE(op.isFinished()) << c.name;
        EXPECT_EQ(op.ticks(), c.finishedAtTick) << c.name;
        EXPECT_EQ(root.captures, c.previews) << c.name;
        // One result for each preview, then the final one, which comes even when no picture ever
        // did.
        ASSERT_EQ(receiver.got.size(), c.previews + 1) << c.name;
        const QVariantMap last = receiver.got.last();
        EXPECT_EQ(last.value("param").toInt(), 42) << c.name;
        EXPECT_EQ(last.contains("image"), c.imageAfterTick >= 0) << c.name;
        if (c.imageAfterTick >= 0) {
            EXPECT_EQ(last.value("image").value<QImage>().pixelColor(3, 3), QColor(Qt::blue)) << c.name;
        }
    }
}

// An invalid parameter is left out of the result just as a missing picture is, so giving up
// delivers an empty map, yet still delivers it.
TEST(WebThumb, WithoutAParameterOrPictureTheResultIsEmpty)
{
    Root root;
    Receiver receiver;
    std::function<void()> tick;
    WebviewThumbOperation op(QStringLiteral("https://example.org/"), &receiver, "thumb", QVariant());
    op.setClock(std::make_unique<HandClock>(&tick));
    op.main();
    for (int i = 0; i < 150 && tick; ++i)
        tick();
    ASSERT_FALSE(receiver.got.isEmpty());
    EXPECT_TRUE(receiver.got.last().isEmpty());
}

// On its own clock the machine runs on the main thread's timer and ends on time.
TEST(WebThumb, RunsOnTheMainThreadTimer)
{
    Root root;
    Receiver receiver;
    WebviewThumbOperation op(QStringLiteral("https://example.org/"), &receiver, "thumb", 1);
    op.main();
    // At 50 ms a tick the picture arrives after about two ticks, long before a second preview is
    // due on tick 17.
    QTimer::singleShot(120, &op, [&] { op.setThumbImage(finalPicture()); });
    ASSERT_TRUE(webtest::waitUntil([&] { return op.isFinished(); }, 20000));
    // A real timer may run late, so this is a bound and not an exact count.
    EXPECT_LE(root.captures, 3);
    EXPECT_TRUE(receiver.got.last().contains("image"));
}

#include "WebviewThumbOperationTest.moc"
