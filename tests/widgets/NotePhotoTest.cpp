// SPDX-License-Identifier: AGPL-3.0-or-later
// Photo items: choosing the source, note addresses and their comment positions, file
// addresses kept inside their folder, downloads from a local responder (progress only with a
// known length, no redirect to a file), one end notification per load, and unloads while a
// load runs.
#include <widgets/NotePhoto.h>

#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>

#include <ThreadRefusal.h>

#include <QBuffer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Encodes a plain red picture in memory, so tests can write or serve a real PNG of a known size.
// QBuffer writes straight into out, which is why out is declared before the buffer that points at
// it.
QByteArray pngBytes(QSize size)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

// Counts the end notifications of one photo.
struct EndCounter
{
    // Stands for this counter at the notification centre. As a QObject it cannot be copied, which
    // also keeps the struct in place; the callbacks below hold its address.
    QObject observer;
    int ends = 0;
    QList<float> progress;
    // Registers for one photo, so two counters in a test keep separate counts. Build it before
    // starting the load to be counted.
    explicit EndCounter(NotePhoto *photo)
    {
        auto *nc = NotificationCenter::defaultCenter();
        nc->addObserver(&observer, kNotePhotoLoadingDidEndNotification, photo,
                        [this](const Notification &) { ++ends; });
        nc->addObserver(&observer, kNotePhotoProgressNotification, photo,
                        [this](const Notification &n) {
                            progress << n.userInfo.value(QStringLiteral("progress")).toFloat();
                        });
    }
    // Turns the event loop for up to five seconds until the total reaches n. The total runs from
    // construction, so a second load is awaited with 2, not 1. More ends than n also pass, so a
    // test that wants exactly one has to compare ends itself.
    bool waitForEnd(int n = 1)
    {
        return QTest::qWaitFor([&] { return ends >= n; }, 5000);
    }
};

// One note "n1" with four comments: text, text, a 30x20 handwriting comment, a text.
// Comment 0 is a 10x10 handwriting comment, so a position that reads as 0 is visible.
class FakeNotes final : public NotePhotoNoteSource
{
public:
    std::optional<QVariantList> commentsOfNote(const QString &noteId) override
    {
        // An unknown note gives no list at all, which is different from a note with an empty list.
        // The "zz" address takes this way.
        if (noteId != QLatin1String("n1"))
            return std::nullopt;
        auto paint = [](int w, int h) {
            return QVariantMap{{QStringLiteral("type"), QStringLiteral("PaintNote")},
                               {QStringLiteral("size"), QSizeF(w, h)},
                               {QStringLiteral("strokes"), QVariantList{}}};
        };
        const QVariantMap text{{QStringLiteral("type"), QStringLiteral("TextNote")}};
        // The address cases index into this order: 0 is 10 wide, 2 is 30 wide, 1 and 3 are text,
        // and 4 is the first position past the end. The differing widths tell which comment was
        // drawn.
        return QVariantList{paint(10, 10), text, paint(30, 20), text};
    }
    QVariantList transStrokes(const QVariant &) override { return {}; }
    QImage loadImageFromMediaAndStrokes(const QString &, const QVariantList &, const QString &,
                                        QSizeF size, QSizeF) override
    {
        // The strokes are ignored and the picture takes the size it is handed, so a width of 30 in
        // a test shows that the size of comment 2 reached this call.
        QImage img(size.toSize(), QImage::Format_ARGB32);
        img.fill(Qt::blue);
        return img;
    }
};

struct NoteCase
{
    const char *name;
    const char *url;
    int expectedWidth; // 0: no picture
};
class NoteAddress : public testing::TestWithParam<NoteCase>
{
};

TEST_P(NoteAddress, LoadsTheNamedHandwritingComment)
{
    // The source is installed through a static call and not handed to the photo, so it has to be
    // in place before the load starts.
    NotePhotoNoteSource::install(std::make_shared<FakeNotes>());
    std::unique_ptr<NotePhoto> photo(
        NotePhoto::photoWithURL(QUrl(QString::fromLatin1(GetParam().url))));
    EndCounter counter(photo.get());
    photo->loadUnderlyingImageAndNotify();
    ASSERT_TRUE(counter.waitForEnd());
    // Taken out after the end notification, when the load no longer needs it. The checks below
    // read just the photo's own state.
    NotePhotoNoteSource::install(nullptr);
    // A null QImage has width 0, so one comparison covers both a drawn comment and no picture.
    EXPECT_EQ(photo->underlyingImage().width(), GetParam().expectedWidth);
    EXPECT_FALSE(photo->isLoadingInProgress());
}

// A missing position and an unreadable one differ: "n1" alone gives no picture, while "n1/abc"
// gives the 10-wide comment 0. Positions -1 and 4 lie just outside the list of four. The case
// names become part of the test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    NotePhoto, NoteAddress,
    testing::Values(NoteCase{"paintComment", "corvanelle3app://comment/n1/2", 30},
                    NoteCase{"negativePosition", "corvanelle3app://comment/n1/-1", 0},
                    NoteCase{"pastTheList", "corvanelle3app://comment/n1/4", 0},
                    NoteCase{"notAPaintComment", "corvanelle3app://comment/n1/1", 0},
                    NoteCase{"noPositionPart", "corvanelle3app://comment/n1", 0},
                    NoteCase{"wordPositionReadsZero", "corvanelle3app://comment/n1/abc", 10},
                    NoteCase{"capitalScheme", "CORVANELLE3APP://comment/n1/2", 30},
                    NoteCase{"olderScheme", "corvanelleapp://comment/n1/2", 30},
                    NoteCase{"missingNote", "corvanelle3app://comment/zz/2", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NotePhoto, HeldPictureNotifiesOnTheNextTurnAndSecondLoadIsIgnored)
{
    std::unique_ptr<NotePhoto> photo(NotePhoto::photoWithImage(QImage(4, 4, QImage::Format_RGB32)));
    EndCounter counter(photo.get());
    photo->loadUnderlyingImageAndNotify();
    EXPECT_EQ(counter.ends, 0); // never from inside the call
    ASSERT_TRUE(counter.waitForEnd());
    // The photo already has its picture, yet a load must still end with a notification, or a
    // caller waiting for it would hang. The count goes from 1 to 2.
    photo->loadUnderlyingImageAndNotify();
    ASSERT_TRUE(counter.waitForEnd(2));
    EXPECT_FALSE(photo->underlyingImage().isNull());

    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a.png")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pngBytes(QSize(3, 3)));
    // Closing writes out what QFile still buffers, so the photo reads a complete PNG.
    f.close();
    std::unique_ptr<NotePhoto> file(
        NotePhoto::photoWithURL(QUrl::fromLocalFile(f.fileName()), dir.path()));
    EndCounter fileCounter(file.get());
    file->loadUnderlyingImageAndNotify();
    file->loadUnderlyingImageAndNotify(); // ignored while the first runs
    ASSERT_TRUE(fileCounter.waitForEnd());
    // Gives a surplus second end time to arrive. Without this wait the count of 1 could be read
    // before the notification that would prove it wrong.
    QTest::qWait(20);
    EXPECT_EQ(fileCounter.ends, 1);
}

// A photo built without picture or address still has to send its end notification, so callers need
// no special case for it.
TEST(NotePhoto, ItemWithoutSourceEndsWithoutPictureAndShowsNothing)
{
    NotePhoto photo;
    EndCounter counter(&photo);
    photo.loadUnderlyingImageAndNotify();
    ASSERT_TRUE(counter.waitForEnd());
    EXPECT_TRUE(photo.underlyingImage().isNull());
    EXPECT_TRUE(photo.emptyImage());
}

struct FileCase
{
    const char *name;
    const char *relative; // from the temporary root
    // When false the photo is given no folder to stay inside, and then even a file that exists
    // must not load.
    bool allowed;         // inside "book/"
    bool loads;
};
class FileAddress : public testing::TestWithParam<FileCase>
{
};

TEST_P(FileAddress, LoadsOnlyInsideTheBookFolder)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("book/images"));
    // Both files are valid pictures, so a refusal cannot come from a missing or broken file. Each
    // QFile closes as it leaves the loop body, before a photo reads it.
    for (const char *name : {"book/images/p.png", "outside.png"}) {
        QFile f(root.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngBytes(QSize(5, 5)));
    }
    // The link itself lies inside the book folder and its target outside, so comparing the path
    // text alone would let it through.
    QFile::link(root.filePath(QStringLiteral("outside.png")),
                root.filePath(QStringLiteral("book/link.png")));
    const QString book = GetParam().allowed ? root.filePath(QStringLiteral("book")) : QString();
    std::unique_ptr<NotePhoto> photo(NotePhoto::photoWithURL(
        QUrl::fromLocalFile(root.filePath(QString::fromLatin1(GetParam().relative))), book));
    EndCounter counter(photo.get());
    photo->loadUnderlyingImageAndNotify();
    ASSERT_TRUE(counter.waitForEnd());
    EXPECT_EQ(!photo->underlyingImage().isNull(), GetParam().loads);
}

// "book/images/../../outside.png" starts with the book folder but resolves to outside.png beside
// it. "noBookFolder" names the same file as "insideBook", so the folder argument alone makes the
// difference.
INSTANTIATE_TEST_SUITE_P(
    NotePhoto, FileAddress,
    testing::Values(FileCase{"insideBook", "book/images/p.png", true, true},
                    FileCase{"dotDotOut", "book/images/../../outside.png", true, false},
                    FileCase{"symlinkOut", "book/link.png", true, false},
                    FileCase{"noBookFolder", "book/images/p.png", false, false},
                    FileCase{"missingFile", "book/none.png", true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A tiny HTTP responder on 127.0.0.1: "/len" answers a picture with its length, "/nolen"
// without one (closing the connection), "/file" redirects to a local file.
class Responder : public QTcpServer
{
public:
    QByteArray picture = pngBytes(QSize(8, 6));
    // Read when a "/file" request arrives, so a test sets it before starting the load.
    QString localFile;
    Responder()
    {
        // With no port given the system picks a free one, which keeps parallel runs apart; url()
        // reads it back.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every connection that is waiting, since one signal may cover several. The call
            // returns null when none is left.
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    // The second word of "GET /len HTTP/1.1" is "/len". A request without a second
                    // word gives an empty path and ends in the 404 branch.
                    const QByteArray path = request.split(' ').value(1);
                    if (path == "/len") {
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                 QByteArray::number(picture.size()) + "\r\n\r\n" + picture);
                    } else if (path == "/nolen") {
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: "
                                 "close\r\n\r\n" +
                                 picture);
                        // With no length sent, closing the connection is what marks the end of the
                        // body. Qt sends the pending bytes before it disconnects, so the flush
                        // below is not needed here.
                        s->disconnectFromHost();
                        return;
                    } else if (path == "/file") {
                        // The zero length tells the client that this answer is complete, as the
                        // connection stays open.
                        s->write("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " +
                                 QUrl::fromLocalFile(localFile).toEncoded() + "\r\n\r\n");
                    } else {
                        s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    }
                    s->flush();
                });
                // The sockets are children of the server and would otherwise pile up until it is
                // destroyed.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const char *path) const
    {
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path)));
    }
};

TEST(NotePhoto, DownloadReportsProgressOnlyWithAKnownLength)
{
    Responder server;
    ASSERT_TRUE(server.isListening());
    std::unique_ptr<NotePhoto> withLength(NotePhoto::photoWithURL(server.url("/len")));
    EndCounter a(withLength.get());
    withLength->loadUnderlyingImageAndNotify();
    ASSERT_TRUE(a.waitForEnd());
    EXPECT_EQ(withLength->underlyingImage().size(), QSize(8, 6));
    // Stops the test here when no progress came, because last() must not be called on an empty
    // list.
    ASSERT_FALSE(a.progress.isEmpty());
    EXPECT_FLOAT_EQ(a.progress.last(), 1.0f);

    std::unique_ptr<NotePhoto> noLength(NotePhoto::photoWithURL(server.url("/nolen")));
    EndCounter b(noLength.get());
    noLength->loadUnderlyingImageAndNotify();
    ASSERT_TRUE(b.waitForEnd());
    EXPECT_EQ(noLength->underlyingImage().size(), QSize(8, 6));
    EXPECT_TRUE(b.progress.isEmpty());
}

// The redirect target is a real picture inside the folder the photo may read, so the folder check
// would not stop it. What is tested is that a web answer cannot lead to a file.
TEST(NotePhoto, RedirectToAFileGivesNoPicture)
{
    QTemporaryDir dir;
    Responder server;
    server.localFile = dir.filePath(QStringLiteral("secret.png"));
    QFile f(server.localFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pngBytes(QSize(2, 2)));
    f.close();
    std::unique_ptr<NotePhoto> photo(NotePhoto::photoWithURL(server.url("/file"), dir.path()));
    EndCounter counter(photo.get());
    photo->loadUnderlyingImageAndNotify();
    ASSERT_TRUE(counter.waitForEnd());
    EXPECT_TRUE(photo->underlyingImage().isNull());
}

TEST(NotePhoto, PictureUnloadedWhileLoadingIsNotStored)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a.png")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pngBytes(QSize(3, 3)));
    f.close();
    std::unique_ptr<NotePhoto> photo(
        NotePhoto::photoWithURL(QUrl::fromLocalFile(f.fileName()), dir.path()));
    photo->loadUnderlyingImageAndNotify();
    // No event loop turn lies between the load and this call, so the unload comes while the load
    // is still under way.
    photo->unloadUnderlyingImage();
    // Lets the pool finish, then turns the event loop twice so that a result handed back to this
    // thread, and anything that posts in turn, is handled before the checks.
    ThreadPool::shared().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(photo->underlyingImage().isNull());
    EXPECT_FALSE(photo->isLoadingInProgress());
    // A fresh load afterwards works and ends once.
    EndCounter counter(photo.get());
    photo->loadUnderlyingImageAndNotify();
    ASSERT_TRUE(counter.waitForEnd());
    EXPECT_FALSE(photo->underlyingImage().isNull());
}

// With every new thread refused a photo of a file and one of a handwriting comment still load
// and end: a load handed to a thread that never came never ended. This program runs the test
// again as a child whose threads are refused.
TEST(NotePhoto, LoadsFilesAndCommentsWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a.png")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pngBytes(QSize(3, 3)));
    f.close();
    NotePhotoNoteSource::install(std::make_shared<FakeNotes>());
    // Placed after the file and the note source are ready and before the first load starts.
    REFUSE_THREADS_OR_SKIP();
    for (const QUrl &url :
         {QUrl::fromLocalFile(f.fileName()), QUrl("corvanelle3app://comment/n1/2")}) {
        SCOPED_TRACE(url.toString().toStdString());
        std::unique_ptr<NotePhoto> photo(NotePhoto::photoWithURL(url, dir.path()));
        EndCounter counter(photo.get());
        photo->loadUnderlyingImageAndNotify();
        // EXPECT rather than ASSERT lets the second address run and the source be removed even
        // when the first load fails.
        EXPECT_TRUE(counter.waitForEnd());
        EXPECT_FALSE(photo->underlyingImage().isNull());
    }
    NotePhotoNoteSource::install(nullptr);
}

} // namespace
