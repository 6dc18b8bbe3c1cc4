// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents-folder watch on a clock the test moves, and the information read from
// documents: covers, authors, titles, video frames, online-video thumbnails, cancellation.
#include "RootFixture.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/CloudDocuments.h>
#include <app/PasswordMap.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/ArchiveExtract.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/EpubCoverRenderer.h>
#include <media/VideoPlayer.h>
#include <rootwindow/BookInfo.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>

namespace {

QString corpus(const char *relative)
{
    return QStringLiteral(CORVANELLE_CORPUS_DIR "/") + QLatin1String(relative);
}

bool runTool(const QString &program, const QStringList &args)
{
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        return false;
    QProcess p;
    p.start(exe, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class RootBookInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.root());
        ASSERT_TRUE(work.isValid());
    }
    QString tempPath() const { return f.shell.app->tempPath(); }
    QVariantMap entry(const QString &path, const QString &md5 = QString(64, QLatin1Char('c')))
    {
        const QFileInfo info(path);
        return {{QStringLiteral("file"), info.fileName()},
                {QStringLiteral("docdir"), info.path()},
                {QStringLiteral("md5"), md5}};
    }
    QString copy(const QString &from, const QString &name)
    {
        const QString to = work.filePath(name);
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(from, to));
        return to;
    }
    RootFixture f;
    QTemporaryDir work;
};

// Folder changes: none in the first 5 s of the window; a burst gives one rescan 5 s after its
// last change and a save 10 s after it.
TEST_F(RootBookInfoTest, FolderChangesRescanOnceAfterTheBurst)
{
    EXPECT_EQ(f.root()->watchedFolder(), f.shell.documents());
    RootManualTimers timers(&f.shell.clock);
    f.root()->setTimers(&timers);
    QObject *root = f.root();
    f.shell.clock = f.shell.clock.addMSecs(4900);
    f.root()->msgPopulate();
    EXPECT_FALSE(timers.isPending(root, QStringLiteral("delayPopulate")));

    f.shell.clock = f.shell.clock.addSecs(10);
    // A scan the window started by itself may still run on a loaded machine: counted here, or
    // making the burst's rescan run once more after it, it would read as a second rescan.
    f.waitForScans();
    int scans = 0;
    f.root()->setScanFinished([&](const LibraryScanResult &) { ++scans; });
    f.root()->msgPopulate();
    timers.advance(3);
    f.root()->msgPopulate(); // the burst goes on: the rescan moves
    timers.advance(4.9);
    EXPECT_EQ(scans, 0);
    EXPECT_TRUE(timers.isPending(root, QStringLiteral("delayPopulate")));
    timers.advance(0.2);
    f.waitForScans();
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(timers.isPending(root, QStringLiteral("savedb_waiting")));
    timers.advance(5);
    EXPECT_FALSE(timers.isPending(root, QStringLiteral("savedb_waiting")));
    f.root()->setScanFinished(nullptr);
    f.root()->setTimers(nullptr);
}

// The watch sees files arrive, except while the library deletes documents itself.
TEST_F(RootBookInfoTest, TheWatchIgnoresTheLibrarysOwnDeletions)
{
    RootManualTimers timers(&f.shell.clock);
    f.root()->setTimers(&timers);
    f.shell.clock = f.shell.clock.addSecs(60);
    QObject *root = f.root();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    tool->setDeleteLockFlag(true);
    f.writeFile(QStringLiteral("while-deleting.pdf"), "%PDF-1.4\n");
    waitUntil([] { return false; }, 400);
    EXPECT_FALSE(timers.isPending(root, QStringLiteral("delayPopulate")));
    tool->setDeleteLockFlag(false);
    f.writeFile(QStringLiteral("later.pdf"), "%PDF-1.4\n");
    waitUntil([&] { return timers.isPending(root, QStringLiteral("delayPopulate")); });
    EXPECT_TRUE(timers.isPending(root, QStringLiteral("delayPopulate")));
    f.root()->setTimers(nullptr);
}

// PDF covers are 464 wide and as high as the page shows, turned pages included; a locked PDF
// opens with the password the user gave for its path; extensions count in any case.
TEST_F(RootBookInfoTest, PdfCoversAuthorsPasswordsAndExtensions)
{
    const QString plain = copy(corpus("pdf/gnuplot.pdf"), QStringLiteral("PLAIN.PDF"));
    const QString turned = work.filePath(QStringLiteral("turned.pdf"));
    const QString locked = work.filePath(QStringLiteral("locked.pdf"));
    ASSERT_TRUE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--rotate=+90:1"), plain, turned}));
    ASSERT_TRUE(runTool(QStringLiteral("qpdf"),
                        {QStringLiteral("--encrypt"), QStringLiteral("reader-pw"),
                         QStringLiteral("owner-pw"), QStringLiteral("256"), QStringLiteral("--"),
                         plain, locked}));

    const QVariantMap upright = BookInfo::read(entry(plain), tempPath(), QString());
    const QImage cover = upright.value(QStringLiteral("image")).value<QImage>();
    ASSERT_FALSE(cover.isNull());
    EXPECT_EQ(cover.width(), 464);
    EXPECT_GT(cover.height(), 464); // a portrait page
    EXPECT_EQ(upright.value(QStringLiteral("title")).toString(), QString());
    EXPECT_TRUE(upright.contains(QStringLiteral("author")));

    const QImage side = BookInfo::pdfCover(turned, QString());
    ASSERT_FALSE(side.isNull());
    EXPECT_EQ(side.width(), 464);
    // Turned a quarter: the shown height uses the page's width-to-height ratio.
    EXPECT_NEAR(side.height(), 464.0 * 464.0 / cover.height(), 2);

    EXPECT_TRUE(BookInfo::pdfCover(locked, QString()).isNull());
    EXPECT_TRUE(BookInfo::pdfCover(locked, QStringLiteral("wrong")).isNull());
    EXPECT_EQ(BookInfo::pdfCover(locked, QStringLiteral("reader-pw")).size(), cover.size());
    // Through the thread: the password comes from the map of the user's passwords.
    PasswordMap::shared().setPassword(locked, QStringLiteral("reader-pw"));
    std::atomic<int> found{0};
    BookInfoThread thread({entry(locked)});
    QObject::connect(&thread, &BookInfoThread::infoRead, &thread,
                     [&](const QVariantMap &info) {
                         found += !info.value(QStringLiteral("image")).value<QImage>().isNull();
                     }, Qt::DirectConnection);
    thread.start();
    thread.wait();
    PasswordMap::shared().remove(locked);
    EXPECT_EQ(found, 1);

    EXPECT_TRUE(BookInfo::read(entry(work.filePath(QStringLiteral("missing.pdf"))), tempPath(),
                               QString())
                    .isEmpty());
    // Half size for the record: each side halved, rounded down to an even number.
    EXPECT_EQ(BookInfo::halfSize(QImage(464, 601, QImage::Format_RGB32)).size(), QSize(232, 300));
}

// EPUBs: title and author from the package, unpacked into the book cache that the reader
// opens too (a complete copy is reused), one folder per identity, so two books of one file
// name never mix; the scan's clean-up of a gone record removes the folder.
TEST_F(RootBookInfoTest, EpubTitleAuthorAndItsOwnUnpackFolder)
{
    const QString book = copy(corpus("epub/live-manual.en.epub"), QStringLiteral("Manual.EPUB"));
    const QString first(64, QLatin1Char('a'));
    const QString second(64, QLatin1Char('b'));
    const QString folder = BookInfo::epubUnpackFolder(first, book);
    ASSERT_FALSE(folder.isEmpty());
    const Result<QString> cached = ArchiveExtract::unpackEpub(book, first);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, folder);

    const QVariantMap info = BookInfo::read(entry(book, first), tempPath(), QString());
    EXPECT_EQ(info.value(QStringLiteral("title")).toString(), QStringLiteral("Live Systems Manual"));
    EXPECT_TRUE(info.value(QStringLiteral("author")).toString().startsWith(
        QStringLiteral("Live Systems Project")));
    EXPECT_EQ(info.value(QStringLiteral("md5")).toString(), first);
    const QString cover = info.value(QStringLiteral("cover")).toString();
    EXPECT_TRUE(cover.startsWith(folder) || QUrl(cover).toLocalFile().startsWith(folder)) << cover.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/META-INF/container.xml")));
    EXPECT_FALSE(BookInfo::read(entry(book, second), tempPath(), QString()).isEmpty());
    EXPECT_NE(BookInfo::epubUnpackFolder(second, book), folder);
    // Names that are not identities name no folder at all and unpack nothing.
    for (const char *bad : {"", "../x", "ABC", "0123456789abcdef0123456789abcdeg"}) {
        EXPECT_TRUE(BookInfo::epubUnpackFolder(QLatin1String(bad), book).isEmpty()) << bad;
        EXPECT_TRUE(BookInfo::read(entry(book, QLatin1String(bad)), tempPath(), QString()).isEmpty()) << bad;
    }

    // A record of a gone EPUB takes its unpack folder along.
    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    auto *gone = dynamic_cast<QlBook *>(context->insertNewObject(QlBook::entityName()));
    gone->setIdentity(first);
    gone->setFile(QStringLiteral("gone.epub"));
    ASSERT_TRUE(context->save().ok());
    f.root()->populate(false);
    f.waitForScans();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(BookInfo::epubUnpackFolder(second, book)));
}

// A video's cover is the picture at 1 s; anything that is not a PDF or EPUB is read as one.
TEST_F(RootBookInfoTest, VideoFrameAtOneSecond)
{
    const QString clip = work.filePath(QStringLiteral("clip.MOV"));
    if (!runTool(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x48:r=10:d=0.5",
                  "-f", "lavfi", "-i", "color=c=blue:s=64x48:r=10:d=1.5", "-filter_complex",
                  "[0][1]concat=n=2:v=1", "-pix_fmt", "yuv420p", "-f", "mov", clip}))
        GTEST_SKIP() << "no ffmpeg";
    const QVariantMap info = BookInfo::read(entry(clip), tempPath(), QString());
    const QImage frame = info.value(QStringLiteral("image")).value<QImage>();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), QSize(64, 48));
    const QColor middle = frame.pixelColor(32, 24);
    EXPECT_GT(middle.blue(), 200);
    EXPECT_LT(middle.red(), 60);
    EXPECT_FALSE(info.contains(QStringLiteral("author")));
    EXPECT_TRUE(BookInfo::read(entry(copy(corpus("pdf/babel.pdf"), QStringLiteral("x.mp4"))),
                               tempPath(), QString())
                    .isEmpty());
}

// A sound has no frame: its library cell gets the picture its player shows.
TEST_F(RootBookInfoTest, SoundGetsThePictureItsPlayerShows)
{
    const QString tone = work.filePath(QStringLiteral("Tone lecture.mp3"));
    if (!runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440:duration=1", tone}))
        GTEST_SKIP() << "no ffmpeg";
    const QImage cover = BookInfo::read(entry(tone), tempPath(), QString())
                             .value(QStringLiteral("image"))
                             .value<QImage>();
    ASSERT_FALSE(cover.isNull());
    EXPECT_EQ(cover, media::VideoPlayer::soundDocumentPicture(tone));
}

// A one-answer web server on the loopback interface.
class OneShotServer : public QObject
{
public:
    explicit OneShotServer(QByteArray answer) : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                ++requests;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                              + QByteArray::number(m_answer.size())
                              + "\r\nConnection: close\r\n\r\n" + m_answer);
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/thumb.png").arg(m_server.serverPort()));
    }
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_answer;
};

// An online-video link's thumbnail is fetched over http(s) only, as a picture, within its
// size cap; anything else leaves the document without a cover.
TEST_F(RootBookInfoTest, LinkThumbnailsComeOnlyFromTheWebAsPictures)
{
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    OneShotServer server(png);
    const auto link = [&](const QString &name, const QString &thumbnail) {
        const QString path = work.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(R"({"url":"https://example.invalid/v","duration":"12.5","thumbnail":")"
                  + thumbnail.toUtf8() + "\"}");
        return path;
    };
    const QImage got = BookInfo::mediaCover(link(QStringLiteral("a.cvvlink"), server.url().toString()));
    EXPECT_EQ(got.size(), QSize(20, 10));
    EXPECT_EQ(server.requests, 1);
    const QString secret = work.filePath(QStringLiteral("secret.png"));
    picture.save(secret);
    struct Case { const char *why; QString address; };
    for (const Case &c : {Case{"local file", QUrl::fromLocalFile(secret).toString()},
                          Case{"no scheme", secret},
                          Case{"other scheme", QStringLiteral("ftp://127.0.0.1/x.png")}})
        EXPECT_TRUE(BookInfo::mediaCover(link(QStringLiteral("b.cvvlink"), c.address)).isNull())
            << c.why;
    OneShotServer notAPicture(QByteArray(4000, 'x'));
    EXPECT_TRUE(BookInfo::fetchImage(notAPicture.url()).isNull());
    OneShotServer large(png);
    EXPECT_TRUE(BookInfo::fetchImage(large.url(), 5000, png.size() - 1).isNull());
    EXPECT_TRUE(BookInfo::mediaCover(link(QStringLiteral("c.cvvlink"), QString())).isNull());
}

// The thread stops between documents when told to; each finding reaches the main thread.
TEST_F(RootBookInfoTest, TheThreadStopsBetweenDocuments)
{
    const QString pdf = copy(corpus("pdf/babel.pdf"), QStringLiteral("b.pdf"));
    QVariantList entries;
    for (int i = 0; i < 40; ++i)
        entries << entry(pdf);
    std::atomic<int> read{0};
    BookInfoThread thread(entries);
    QObject::connect(&thread, &BookInfoThread::infoRead, &thread, [&](const QVariantMap &) {
        if (++read == 2)
            thread.requestInterruption();
    }, Qt::DirectConnection);
    thread.start();
    ASSERT_TRUE(thread.wait(60000));
    EXPECT_EQ(read, 2);
}

// A cover view that draws covers only when the test says so.
class FakeCovers final : public EpubCoverRenderer
{
public:
    bool renderCover(const EpubCoverRequest &request, QObject *, Done done) override
    {
        pages << request.page;
        pending << std::move(done);
        return true;
    }
    QList<QUrl> pages;
    QList<Done> pending;
};

// A scan's new documents get their information in their records: the half-size cover, the
// author, an EPUB's title and author, and its cover from the cover view, one at a time.
TEST_F(RootBookInfoTest, ScannedDocumentsGetCoversTitlesAndAuthors)
{
    auto owned = std::make_unique<FakeCovers>();
    FakeCovers *covers = owned.get();
    EpubCoverRenderer::setInstance(std::move(owned));
    RootManualTimers timers(&f.shell.clock);
    f.root()->setTimers(&timers);
    QFile::copy(corpus("pdf/gnuplot.pdf"), f.shell.documents() + QStringLiteral("/g.pdf"));
    QFile::copy(corpus("epub/live-manual.en.epub"), f.shell.documents() + QStringLiteral("/m.epub"));
    // A second book: the same package with bytes after it, so another identity.
    QFile::copy(corpus("epub/live-manual.en.epub"), f.shell.documents() + QStringLiteral("/n.epub"));
    {
        QFile other(f.shell.documents() + QStringLiteral("/n.epub"));
        other.setPermissions(other.permissions() | QFileDevice::WriteOwner);
        ASSERT_TRUE(other.open(QIODevice::Append));
        other.write("other");
    }
    bool ended = false;
    f.root()->setBookInfoFinished([&] { ended = true; });
    // A book open on a board under its file's name takes its own title there once it is read.
    QStringList retitled;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("RefreshBookTabs"), nullptr, [&](const Notification &n) {
            if (n.userInfo.value(QStringLiteral("reload")).toBool())
                retitled << QStringLiteral("reload");
        });
    f.root()->populate(false);
    // Storing what the thread found may start another scan, whose thread reads the books
    // still without covers again: wait until both books wait for their covers.
    QDeadlineTimer deadline(60000);
    while (!(ended && !f.root()->asyncBookInfoThread() && !f.root()->scanRunning()
             && f.root()->coverLoadQueue().size() == 2)
           && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // One cover view at a time, never more.
        ASSERT_LE(covers->pending.size(), 1);
        timers.advance(0.1);
    }
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString pdfMd5 =
        QlDocIdentity::BookMd5FromPath(f.shell.documents() + QStringLiteral("/g.pdf"));
    QlBook *pdf = tool->getBookFromMd5(pdfMd5);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->thumbnail().width(), 232);

    timers.advance(0.1);
    ASSERT_EQ(covers->pending.size(), 1);
    EXPECT_TRUE(f.root()->inLoadingThumbnail());
    EXPECT_EQ(f.root()->coverLoadQueue().size(), 2);
    timers.advance(1);
    EXPECT_EQ(covers->pending.size(), 1);
    QImage drawn(232, 320, QImage::Format_RGB32);
    drawn.fill(Qt::darkBlue);
    covers->pending.takeFirst()(drawn);
    EXPECT_FALSE(f.root()->inLoadingThumbnail());
    timers.advance(0.1);
    ASSERT_EQ(covers->pending.size(), 1);
    covers->pending.takeFirst()(drawn);
    EXPECT_TRUE(f.root()->coverLoadQueue().isEmpty());
    int withCover = 0;
    for (const QVariantMap &row : tool->getBooksAsRows()) {
        const QString md5 = row.value(QStringLiteral("md5")).toString();
        QlBook *book = tool->getBookFromMd5(md5);
        if (!book || !book->file().endsWith(QLatin1String(".epub")))
            continue;
        EXPECT_EQ(tool->getBookConfigFromMd5(md5)->title(), QStringLiteral("Live Systems Manual"));
        EXPECT_TRUE(book->author().startsWith(QStringLiteral("Live Systems Project")));
        withCover += book->thumbnail().size() == QSize(232, 320);
    }
    EXPECT_EQ(withCover, 2);
    // Each book's title changed once, from its file's name to its own; the PDF has none, and
    // the covers stored later change no title.
    EXPECT_EQ(retitled.size(), 2);
    f.root()->setBookInfoFinished(nullptr);
    f.root()->setTimers(nullptr);
    EpubCoverRenderer::setInstance(nullptr);
}

} // namespace

// New documents found by a scan go to the cloud drive 5 s after the last of them; together
// 64 MB or more, the user is asked first.
TEST_F(RootBookInfoTest, NewDocumentsGoToTheDriveAskingFirstWhenTheyAreLarge)
{
    struct Drive final : CloudDocuments
    {
        bool available() const override { return true; }
        bool containsBook(QlBook *) const override { return false; }
        void syncBook(QlBook *book) override { synced << book->file(); }
        QStringList synced;
    };
    RootManualTimers timers(&f.shell.clock);
    f.root()->setTimers(&timers);
    ASSERT_TRUE(f.shell.app->useiCloud());
    struct Case
    {
        const char *what;
        int megabytes; // each of three documents
        QList<int> answers;
        bool asked;
        int uploaded;
    } cases[] = {
        {"small", 20, {}, false, 3},
        {"large, allowed", 30, {0}, true, 3},
        {"large, refused", 30, {1}, true, 0},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Drive drive;
        CloudDocuments::install(&drive);
        f.shell.prompts->asked.clear();
        f.shell.prompts->answers = {c.answers.begin(), c.answers.end()};
        for (int i = 0; i < 3; ++i) {
            // Sparse files, told apart by their first bytes.
            QFile file(f.writeFile(QStringLiteral("Drive%1/Part%2.pdf").arg(round).arg(i),
                                   QByteArray("%PDF-1.4 drive ") + QByteArray::number(round * 3 + i)));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(qint64(c.megabytes) * 1024 * 1024));
        }
        ++round;
        f.root()->populate(false);
        f.waitForScans();
        timers.advance(4.9);
        EXPECT_TRUE(drive.synced.isEmpty()) << "the decision waits 5 s";
        timers.advance(0.2);
        const bool asked = !f.shell.prompts->asked.isEmpty();
        EXPECT_EQ(asked, c.asked);
        if (asked) {
            EXPECT_TRUE(f.shell.prompts->asked.first().contains(
                QStringLiteral("3 documents (%1 MB)").arg(3 * c.megabytes)))
                << f.shell.prompts->asked.first().toStdString();
        }
        EXPECT_EQ(drive.synced.size(), c.uploaded) << drive.synced.join(',').toStdString();
        CloudDocuments::install(nullptr);
    }
    f.stopBookInfo();
    f.root()->setTimers(nullptr);
}
