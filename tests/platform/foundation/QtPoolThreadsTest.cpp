// SPDX-License-Identifier: AGPL-3.0-or-later
// Qt's own work on large images, which it splits over its global pool and waits for, is done
// when the system refuses new threads, once the pool got its threads as the application
// starts: also long after its threads would have expired.
#include <platform/foundation/QtPoolThreads.h>

#include <ThreadRefusal.h>

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <string>

namespace {

// Large enough that Qt splits the work into dozens of pieces.
QImage page()
{
    QImage image(2048, 2048, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 40, 40));
    return image;
}

struct ImageWork
{
    const char *name;
    QImage (*run)(const QImage &page);
    QSize size;
    QRgb centre;
};

QImage smoothScale(const QImage &p)
{
    return p.scaled(1000, 700, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage conversion(const QImage &p)
{
    return p.convertToFormat(QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32);
}

// A translucent antialiased fill: every row of it a span, blended piece by piece.
QImage translucentFill(const QImage &p)
{
    QImage image = p;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 255, 255));
    painter.setOpacity(0.5);
    painter.drawEllipse(QRectF(image.rect()).adjusted(10.5, 10.5, -10.5, -10.5));
    return image;
}

QImage smoothDraw(const QImage &p)
{
    QImage image(1500, 1500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, 1500, 1500), p);
    return image;
}

class QtPoolImageWork : public testing::TestWithParam<ImageWork>
{
};

// Runs in a child whose threads are refused. Its pool first lets its threads go and takes an
// expiry of 20 ms (Qt's own is 30 s); the work, done once while threads start, leaves idle
// threads that would expire; then the start-up call `keepThreads`, and a pause beyond that
// expiry. Before, the expired threads were started again for the work after the refusal, a
// piece went to each refused one, and the child hung until its alarm.
void doneAfterThePoolsExpiry(const ImageWork &work,
                             void (*keepThreads)(const ImageWork &, const QImage &))
{
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->waitForDone();
    pool->setExpiryTimeout(20);
    const QImage source = page();
    (void)work.run(source);
    keepThreads(work, source);
    QThread::msleep(150);
    if (!testsupport::refuseNewThreads())
        GTEST_SKIP() << "no filter refusing threads can be installed here";

    for (int round = 0; round < 3; ++round) {
        const QImage out = work.run(source);
        ASSERT_EQ(out.size(), work.size);
        const QRgb centre = out.pixel(out.width() / 2, out.height() / 2);
        EXPECT_NEAR(qRed(centre), qRed(work.centre), 2) << round;
        EXPECT_NEAR(qGreen(centre), qGreen(work.centre), 2) << round;
        EXPECT_NEAR(qBlue(centre), qBlue(work.centre), 2) << round;
    }
}

} // namespace

TEST_P(QtPoolImageWork, IsDoneWhenThreadsAreRefusedAfterThePoolsExpiry)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    doneAfterThePoolsExpiry(GetParam(),
                            [](const ImageWork &, const QImage &) { QtPoolThreads::start(); });
}

// The application starts the threads on a thread of their own while its start-up goes on: the
// same work on the main thread meanwhile takes pool threads of its own, and the pool keeps
// every thread all the same.
TEST_P(QtPoolImageWork, IsDoneWhenThreadsAreRefusedAfterAnAsideStart)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    doneAfterThePoolsExpiry(GetParam(), [](const ImageWork &work, const QImage &source) {
        const QtPoolThreads::StartAside aside;
        (void)work.run(source);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Qt, QtPoolImageWork,
    testing::Values(ImageWork{"smoothScale", smoothScale, {1000, 700}, qRgb(200, 40, 40)},
                    ImageWork{"conversion", conversion, {2048, 2048}, qRgb(200, 40, 40)},
                    ImageWork{"translucentFill", translucentFill, {2048, 2048}, qRgb(100, 20, 147)},
                    ImageWork{"smoothDraw", smoothDraw, {1500, 1500}, qRgb(200, 40, 40)}),
    [](const testing::TestParamInfo<ImageWork> &info) { return std::string(info.param.name); });
