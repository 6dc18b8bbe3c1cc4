// SPDX-License-Identifier: AGPL-3.0-or-later
// The recognition queue's order, the listing of an unpacked book and the EPUB picture chosen
// for the viewer.
#include <platform/foundation/ThreadPool.h>
#include <reader/BookViewController.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// Checks BookViewController's recognition queue and two of its static file helpers, with no
// document opened. The queue test talks to a live reader and records the order in which queued
// blocks run. The other two build folder trees in temporary directories with touch, which creates
// missing parents and a one-byte file, and then pass the folder's path to the helper under test.
// The temporary directories remove their trees when each test ends.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

TEST(ReaderHooks, RecognitionRunsTheCurrentPageFirst)
{
    BookViewController reader;
    reader.view();
    QSemaphore started, release;
    QMutex lock;
    QList<int> order;
    // The one worker is held while the work is queued, so the queue alone decides the order.
    reader.performOCRBlockDeltaPage([&] { started.release(); release.acquire(); }, 0);
    // Until the blocker reports that it runs, it is itself only queued, and the five blocks below
    // could compete with it for the worker.
    started.acquire();
    // Queued as 5, 1, 0, 2, 1. Both 0, 1, 1, 5, 2 and 0, 1, 1, 2, 5 pass, because the order among
    // pages further than one away is left open.
    for (int delta : {5, 1, 0, 2, 1})
        reader.performOCRBlockDeltaPage([&, delta] { QMutexLocker l(&lock); order << delta; }, delta);
    release.release();
    // The blocks hold references to locals of this test, so all of them must have ended before
    // order is read without the lock and before the test returns.
    reader.ocrQueue()->waitForDone();
    ASSERT_EQ(order.size(), 5);
    EXPECT_EQ(order.first(), 0);
    EXPECT_EQ(order.mid(1, 2), (QList<int>{1, 1}));
    EXPECT_TRUE(order.mid(3).contains(5) && order.mid(3).contains(2));
}

TEST(ReaderHooks, ListingFollowsNoLinks)
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("a/b/c.png")));
    touch(dir.filePath(QStringLiteral("top.txt")));
    QTemporaryDir outside;
    touch(outside.filePath(QStringLiteral("secret.png")));
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath(QStringLiteral("out"))));
    // This link points back to its own ancestor, so a listing that followed it would go round in
    // circles.
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("a/loop"))));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("secret.png")), dir.filePath(QStringLiteral("s.png"))));
    const QStringList files = BookViewController::arrayOfFoldersInFolder(dir.path());
    // The comparison covers order and full paths. s.png is missing from the expected list although
    // its target is an ordinary file, so links to files are left out as well as links to folders.
    EXPECT_EQ(files, (QStringList{dir.filePath(QStringLiteral("a/b/c.png")), dir.filePath(QStringLiteral("top.txt"))}));
    EXPECT_TRUE(BookViewController::arrayOfFoldersInFolder(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(ReaderHooks, EpubPictureChoice)
{
    QTemporaryDir dir;
    const QString media = QStringLiteral("OEBPS/media_") + QString(32, QLatin1Char('a')) + QStringLiteral("x.png");
    for (const QString &own : {QStringLiteral("trash@2x.png"), QStringLiteral("loudspeaker-symbol.png"),
                               QStringLiteral("loudspeaker-symbol-active.gif"), media,
                               QStringLiteral("OEBPS/__thumb.png"), QStringLiteral("OEBPS/.hidden.jpg"),
                               QStringLiteral("OEBPS/text.xhtml")})
        touch(dir.filePath(own));
    // Only the application's own pictures: nothing to show.
    EXPECT_TRUE(BookViewController::epubPictureToView(dir.path(), QString()).isEmpty());
    touch(dir.filePath(QStringLiteral("OEBPS/images/fig2.JPG")));
    // fig1.png is created after fig2.JPG and still expected first, so creation order does not
    // decide.
    touch(dir.filePath(QStringLiteral("OEBPS/images/fig1.png")));
    const QString first = dir.filePath(QStringLiteral("OEBPS/images/fig1.png"));
    EXPECT_EQ(BookViewController::epubPictureToView(dir.path(), QString()), first);
    // The picture seen last wins when it lies in the same folder as the one found.
    const QString last = dir.filePath(QStringLiteral("OEBPS/images/fig2.JPG"));
    EXPECT_EQ(BookViewController::epubPictureToView(dir.path(), last), last);
    // The remembered path lies in another folder than the picture found, so it is ignored and the
    // first picture comes back.
    EXPECT_EQ(BookViewController::epubPictureToView(dir.path(), dir.filePath(QStringLiteral("other/x.png"))), first);
}

} // namespace
