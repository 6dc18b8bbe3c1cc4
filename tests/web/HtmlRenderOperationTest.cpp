// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of rich comments: cache names, what the renderer is asked, what the target hears,
// and a real rendering through the window's renderer.
#include "WebWait.h"

#include <editor/RichRenderMap.h>
#include <outline/HtmlCommentRenderer.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/RichNoteRenderer.h>
#include <web/HtmlRenderOperation.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Draws every request as a red picture of its size (or nothing), remembering the requests.
class FakeRenderer final : public RichNoteRenderer
{
public:
    QFuture<QImage> render(QObject *, const QVariantMap &request) override
    {
        requests << request;
        RichRenderReply reply;
        QImage image;
        if (draw) {
            image = QImage(request.value("outputSize").toSizeF().toSize(), QImage::Format_ARGB32);
            image.fill(Qt::red);
        }
        reply.release(image);
        return reply.future();
    }
    bool openRichView(QObject *, const QVariantMap &) override { return false; }
    QList<QVariantMap> requests;
    bool draw = true;
};

struct Delivery
{
    int calls = 0;
    QVariantMap result;
    bool onMain = true;
};

// Runs one operation and waits for its single answer.
Delivery run(const QVariantMap &comment, QSizeF size, const QString &key = {}, bool onWorker = false)
{
    auto got = std::make_shared<Delivery>();
    HtmlRenderOperation op(comment, size, nullptr, [got](const QVariantMap &r) {
        ++got->calls;
        got->result = r;
        got->onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    }, 7);
    op.setKey(key);
    if (onWorker) {
        QThread *worker = QThread::create([op]() mutable { op.main(); });
        worker->start();
        webtest::waitUntil([&] { return worker->isFinished(); }, 10000);
        delete worker;
    } else {
        op.syncLoad();
    }
    webtest::waitUntil([&] { return got->calls > 0; }, 10000);
    webtest::settle(50);
    return *got;
}

QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

class HtmlRender : public testing::Test
{
protected:
    void SetUp() override
    {
        QDir(HtmlRenderOperation::cacheFolder()).removeRecursively();
        auto owned = std::make_unique<FakeRenderer>();
        fake = owned.get();
        RichNoteRenderer::setInstance(std::move(owned));
    }
    void TearDown() override { RichNoteRenderer::setInstance(nullptr); }
    FakeRenderer *fake = nullptr;
};

} // namespace

TEST_F(HtmlRender, CachedByContentAndWholeWidth)
{
    const QVariantMap comment{{"html", "<b>x</b>"}, {"text", "x"}, {"tag", "ed"}, {"medialst", QVariantList{"m1"}}};
    const QString hash = md5("<b>x</b>x");
    EXPECT_EQ(HtmlRenderOperation::contentHash(comment), hash);

    Delivery first = run(comment, QSizeF(300, 100), QStringLiteral("k1"));
    ASSERT_EQ(fake->requests.size(), 1);
    const QVariantMap &asked = fake->requests[0];
    EXPECT_EQ(asked.value("commentTag").toString(), QStringLiteral("ed"));
    EXPECT_EQ(asked.value("fullScreen").toBool(), true);
    EXPECT_EQ(asked.value("medialst").toList(), QVariantList{"m1"});
    EXPECT_TRUE(asked.value("respath").toString().endsWith(QLatin1Char('/') + hash));
    EXPECT_TRUE(QDir(asked.value("respath").toString()).exists());
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(first.result.value("image").value<QImage>().isNull());
    EXPECT_EQ(first.result.value("key").toString(), QStringLiteral("k1"));
    EXPECT_EQ(first.result.value("param").toInt(), 7);
    EXPECT_EQ(first.result.value("hash").toString(), hash);
    EXPECT_TRUE(QFile::exists(HtmlRenderOperation::cacheFolder() + "/" + hash + "_300.png"));

    // 300.7 wide reads the same file; a result without a key has none.
    Delivery again = run(comment, QSizeF(300.7, 100));
    EXPECT_EQ(fake->requests.size(), 1);
    EXPECT_FALSE(again.result.value("image").value<QImage>().isNull());
    EXPECT_FALSE(again.result.contains("key"));

    // One character more is another picture.
    run({{"html", "<b>x</b>"}, {"text", "xy"}}, QSizeF(300, 100));
    EXPECT_EQ(fake->requests.size(), 2);
    // A text that is not a string does not count; "htmlSize" keeps the page its size.
    EXPECT_EQ(HtmlRenderOperation::contentHash({{"html", "<b>x</b>"}, {"text", QVariantList{1}}}), md5("<b>x</b>"));
    run({{"html", "<i>s</i>"}, {"htmlSize", QSizeF(10, 10)}}, QSizeF(200, 50));
    ASSERT_EQ(fake->requests.size(), 3);
    EXPECT_EQ(fake->requests[2].value("fullScreen").toBool(), false);
    // A text colour is asked for and names its own file.
    EXPECT_EQ(HtmlRenderOperation::cacheFileName(hash, 300.9, QColor(240, 16, 1)), hash + "_300_f01001.png");
}

TEST_F(HtmlRender, EveryRequestIsAnsweredOnTheMainThread)
{
    // No "html": answered at once, without a picture, and nothing is drawn.
    Delivery none = run({{"text", "plain"}}, QSizeF(300, 100), QStringLiteral("k"));
    EXPECT_EQ(none.calls, 1);
    EXPECT_FALSE(none.result.contains("image"));
    EXPECT_EQ(none.result.value("key").toString(), QStringLiteral("k"));
    EXPECT_TRUE(fake->requests.isEmpty());

    // A cache file that is no picture is drawn again and replaced.
    const QVariantMap comment{{"html", "<p>c</p>"}};
    const QString file = HtmlRenderOperation::cacheFolder() + "/" + md5("<p>c</p>") + "_120.png";
    {
        QFile broken(file);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a png");
    }
    Delivery redrawn = run(comment, QSizeF(120, 40), {}, true);
    EXPECT_EQ(fake->requests.size(), 1);
    EXPECT_TRUE(redrawn.onMain);
    EXPECT_FALSE(redrawn.result.value("image").value<QImage>().isNull());
    EXPECT_FALSE(QImage(file).isNull());
    // Read from the cache on a worker: still answered on the main thread.
    Delivery cached = run(comment, QSizeF(120, 40), {}, true);
    EXPECT_TRUE(cached.onMain);
    EXPECT_EQ(fake->requests.size(), 1);

    // Nothing drawn: nothing stored, and the target hears it.
    fake->draw = false;
    Delivery failed = run({{"html", "<p>fails</p>"}}, QSizeF(120, 40));
    EXPECT_EQ(failed.calls, 1);
    EXPECT_FALSE(failed.result.contains("image"));
    EXPECT_FALSE(QFile::exists(HtmlRenderOperation::cacheFolder() + "/" + md5("<p>fails</p>") + "_120.png"));
}

// The window's own renderer draws the page; outline rows get the picture on their worker.
TEST(HtmlRenderReal, TheWindowsRendererDrawsForOutlineRows)
{
    QDir(HtmlRenderOperation::cacheFolder()).removeRecursively();
    installRichViewRenderer();
    installHtmlCommentRenderer();
    QObject window;
    RichRenderMap map(nullptr);
    NotificationCenter::defaultCenter()->addObserver(&window, QStringLiteral("RenderRichView"), nullptr,
                                                     [&](const Notification &n) { map.renderRichView(n.userInfo); });
    std::atomic<bool> done{false};
    QImage image;
    QThread *worker = QThread::create([&] {
        image = HtmlCommentRenderer::instance().render(
            {{"html", "<h3>Heading</h3><p>Body <b>text</b></p>"}}, QSizeF(300, 120), QColor(20, 20, 20));
        done = true;
    });
    worker->start();
    ASSERT_TRUE(webtest::waitUntil([&] { return done.load(); }, 60000));
    worker->wait();
    delete worker;
    ASSERT_FALSE(image.isNull());
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.lightness() < 100)
                ++dark;
        }
    EXPECT_GT(dark, 50);
    NotificationCenter::defaultCenter()->removeObserver(&window);
    RichNoteRenderer::setInstance(nullptr);
}
