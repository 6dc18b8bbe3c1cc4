// SPDX-License-Identifier: AGPL-3.0-or-later
// Page-sized images on their own mapping behave as ordinary images: writable, shared by copies
// until one is changed, and valid after the original is gone.
#include <platform/foundation/LargeImage.h>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

TEST(LargeImage, BehavesAsAnOrdinaryImage)
{
    struct Case
    {
        int w, h;
        QImage::Format format;
    };
    const Case cases[] = {{2000, 1500, QImage::Format_RGBA8888_Premultiplied},
                          {64, 64, QImage::Format_ARGB32_Premultiplied},
                          {2000, 1500, QImage::Format_RGB888}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w * 10000 + c.format);
        QImage image = LargeImage::make(c.w, c.h, c.format);
        ASSERT_EQ(image.size(), QSize(c.w, c.h));
        ASSERT_EQ(image.format(), c.format);
        image.fill(Qt::red);
        QImage shared = image;
        EXPECT_EQ(shared.constBits(), image.constBits());
        QImage changed = image;
        changed.setPixelColor(0, 0, Qt::blue);
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red)) << "a change detaches the copy";
        image = QImage();
        EXPECT_EQ(shared.pixelColor(c.w - 1, c.h - 1), QColor(Qt::red));
    }
    EXPECT_TRUE(LargeImage::make(0, 10, QImage::Format_RGB32).isNull());
    EXPECT_TRUE(LargeImage::make(10, -1, QImage::Format_RGB32).isNull());
}

// A keeper of buffers hands a gone image's buffer to the next image of its byte size made from
// it, up to the number it keeps; images made without it, of another size or after it is gone
// map their own, and its images stay valid after it.
TEST(LargeImage, SparesServeTheNextImageOfTheSameSize)
{
    auto spares = std::make_shared<LargeImage::Spares>(1);
    const QImage::Format f = QImage::Format_ARGB32_Premultiplied;
    QImage first = LargeImage::make(1000, 800, f, spares);
    first.fill(Qt::red);
    const uchar *firstBits = first.constBits();
    QImage second = LargeImage::make(1000, 800, f, spares);
    first = QImage();
    second = QImage();
    EXPECT_EQ(spares->kept(), 1) << "the first kept, the second given back";

    struct Case
    {
        int w, h;
        bool fromSpares;
        bool takesKept;
    };
    const Case cases[] = {
        {1000, 800, false, false}, // made without the keeper
        {1001, 800, true, false},  // another byte size
        {800, 1000, true, true},   // the same byte size, another shape
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        QImage image = LargeImage::make(c.w, c.h, f, c.fromSpares ? spares : nullptr);
        ASSERT_EQ(image.size(), QSize(c.w, c.h));
        EXPECT_EQ(image.constBits() == firstBits, c.takesKept);
        EXPECT_EQ(spares->kept(), c.takesKept ? 0 : 1);
        image.fill(Qt::blue);
        EXPECT_EQ(image.pixelColor(c.w - 1, c.h - 1), QColor(Qt::blue));
    }
    EXPECT_EQ(spares->kept(), 1) << "the image that took it gave it back";

    spares->drop();
    EXPECT_EQ(spares->kept(), 0);
    QImage outlives = LargeImage::make(1000, 800, f, spares);
    spares.reset();
    outlives.fill(Qt::green);
    EXPECT_EQ(outlives.pixelColor(999, 799), QColor(Qt::green));
    outlives = QImage(); // freed with its keeper gone
}

// The last copy of a large image is let go beside the caller, and soon, also while every thread
// of the shared pool is busy (page renders); a shared copy or a small image is not handed over.
TEST(LargeImage, ReleasedBesideTheCallerWhileThePoolIsBusy)
{
    struct Freed
    {
        std::atomic<int> count{0};
        std::atomic<bool> onCaller{false};
        Qt::HANDLE caller = QThread::currentThreadId();
    } freed;
    auto imageOf = [&](int side) {
        auto *pixels = new std::vector<uchar>(size_t(side) * side * 4);
        return QImage(
            pixels->data(), side, side, side * 4, QImage::Format_ARGB32,
            [](void *info) {
                auto *f = static_cast<std::pair<Freed *, std::vector<uchar> *> *>(info);
                if (QThread::currentThreadId() == f->first->caller)
                    f->first->onCaller = true;
                delete f->second;
                f->first->count.fetch_add(1);
                delete f;
            },
            new std::pair<Freed *, std::vector<uchar> *>(&freed, pixels));
    };
    // Every thread of the shared pool held until the end of the test.
    QSemaphore hold;
    QThreadPool *pool = QThreadPool::globalInstance();
    const int busy = pool->maxThreadCount();
    for (int i = 0; i < busy; ++i)
        pool->start([&hold] { hold.acquire(); });

    LargeImage::releaseOnWorker(imageOf(1024)); // 4 MiB, its only copy
    QElapsedTimer waited;
    waited.start();
    while (freed.count.load() < 1 && waited.elapsed() < 5000)
        QThread::msleep(1);
    EXPECT_EQ(freed.count.load(), 1) << "still held behind the busy pool";
    EXPECT_FALSE(freed.onCaller.load());

    // A shared copy loses a reference only; a small image is freed where it is let go.
    QImage kept = imageOf(1024);
    LargeImage::releaseOnWorker(kept);
    QImage small = imageOf(64);
    LargeImage::releaseOnWorker(std::move(small));
    EXPECT_EQ(freed.count.load(), 2);
    EXPECT_TRUE(freed.onCaller.load());
    kept = QImage();
    EXPECT_EQ(freed.count.load(), 3);

    hold.release(busy);
    pool->waitForDone();
}
