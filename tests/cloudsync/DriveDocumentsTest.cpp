// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's document side on rclone's WebDAV server behind the fault proxy: the notebook
// switch with its companions and size limit, the file-list pass (two retrievals at once and a
// queue, locks, filtered and unsupported names, canonical names, moved documents, deliberate
// duplicates, renames), local edits never replaced, vanished names, names leading outside the
// documents folder, a read that never answers, and two devices on one drive account.
#include "DriveTestServer.h"
#include "SyncTestServer.h"

#include <app/AppPrompts.h>
#include <cloudsync/CloudDocumentsList.h>
#include <cloudsync/DriveDocuments.h>
#include <platform/foundation/NotificationCenter.h>
#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlDataModel.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QListView>
#include <QFile>
#include <QTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace cloudsync;
using drive::DriveError;
using synctest::DriveTestServer;
using synctest::FaultProxy;
using synctest::waitFor;

namespace {

// Repeats the seed, each time followed by the length reached so far, and cuts the result to size.
// bytesOf("pdf", 10) grows through "pdf0" and "pdf0pdf4" to "pdf0pdf4pdf8" and returns
// "pdf0pdf4pd". The same arguments give the same bytes, so a test can compute its expected content
// again instead of keeping it.
QByteArray bytesOf(const QString &seed, int size)
{
    QByteArray out;
    while (out.size() < size)
        out += seed.toUtf8() + QByteArray::number(out.size());
    return out.left(size);
}

// One device: its documents folder, database, defaults, drive store and document side.
struct DriveDevice
{
    // The order of the members matters, as they are destroyed from the last to the first: docs
    // goes before the store and the defaults it has raw pointers to, and the temporary folder goes
    // last, after the database inside it is closed.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<store::Store> notebooks;
    std::unique_ptr<store::Context> main;
    std::shared_ptr<QlModelTool> tool;
    drive::iCloud store;
    std::unique_ptr<DriveDocuments> docs;
    bool showing = true;
    QStringList posted;
    // The keys passed to the alert hook, in order. Nothing is shown, so a test compares the list
    // itself.
    QStringList alerts;
    QList<std::tuple<QUrl, QString, QString>> shares;
    // What the topicLinks hook hands over for a notebook, whatever its id. A test fills it before
    // it calls checkDownload.
    QVariantList links;
    QStringList linkDownloads;

    QString documents() const { return dir.filePath(QStringLiteral("Documents")); }
    QString local(const QString &name) const { return documents() + QLatin1Char('/') + name; }
};

// Each test gets its own proxy and its own base folder on the shared server. The devices reach the
// server through the proxy, while the helpers below touch the server's files directly on disk, so
// they are neither delayed by a fault nor counted by requests().
class DriveDocumentsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        server = DriveTestServer::shared(&why);
        if (!server) {
            // Under CI a server that can't be had fails the test, so that the suite can't pass
            // there without having run. Elsewhere the test is skipped. Both macros return from
            // SetUp, so server is set whenever the lines below run.
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        QlModelTool::registerWithModel();
        // The process id and the counter together give every test its own folder on the shared
        // server, so files left by an earlier test, or by another process running at the same
        // time, are not listed here.
        static int n = 0;
        base = QStringLiteral("docs-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
        proxy = std::make_unique<FaultProxy>(server->port());
    }

    // Builds the device from its database up to its drive connection and ends with a full pass.
    // Files put on the server before this call are therefore already retrieved when it returns,
    // while files put there later need a pass of their own. It returns void because the ASSERT
    // macros require that.
    void start(DriveDevice &d, const std::function<void(DriveDocuments::Environment &)> &tune = {})
    {
        d.defaults = std::make_unique<UserDefaults>(d.dir.filePath(QStringLiteral("defaults.plist")));
        auto opened = store::Store::open(d.dir.filePath(QStringLiteral("Corvanelles.sqlite")), QlDataModel::managedObjectModel());
        ASSERT_TRUE(opened);
        d.notebooks = opened.value();
        auto context = store::Context::create(d.notebooks);
        ASSERT_TRUE(context);
        d.main = std::move(context.value());
        d.tool = QlModelTool::sharedInstanceWith(d.main.get());
        QDir().mkpath(d.documents());
        drive::DriveConfig config;
        config.server = proxy->url().toString();
        config.basePath = base;
        config.user = server->user();
        config.password = server->password();
        // Long enough for the delays the tests inject, the longest being 3000 ms, so a delayed
        // request is still answered rather than given up.
        config.timeoutMs = 4000;
        config.pollIntervalMs = 0;
        config.tempFolder = d.dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(config.tempFolder);
        DriveDocuments::Environment env;
        env.store = &d.store;
        env.defaults = d.defaults.get();
        env.documentsFolder = d.documents();
        env.databaseFolder = d.dir.path();
        // The hooks keep a reference to the device and read it at each call, so a test can change
        // showing or links after start(). The device must stay where it is for as long as docs
        // lives, which holds because docs is its member.
        env.tool = [&d] { return d.tool.get(); };
        env.libraryShowing = [&d] { return d.showing; };
        env.alert = [&d](const QString &key) { d.alerts << key; };
        env.post = [&d](const QString &name, const QVariantMap &) { d.posted << name; };
        env.recordShare = [&d](const QUrl &url, const QString &name, const QString &md5) { d.shares.append({url, name, md5}); };
        // Answers before it returns, so checkDownload can be checked right after the call without
        // waiting.
        env.topicLinks = [&d](const QString &, std::function<void(const QVariantList &)> answer) { answer(d.links); };
        env.downloadLink = [&d](const QString &name, const QUrl &, const QString &) { d.linkDownloads << name; };
        env.passDelayMs = 20;
        // Shorter than the 4000 ms of the connection, so a read that never answers is ended by
        // this limit first. The delays of 400 and 600 ms put on retrievals stay below it.
        env.retrievalTimeoutMs = 1500;
        // Runs after all the defaults are set, so a test can override any of them, or wrap a hook
        // that is already in place as the report-during-a-pass test does with tool.
        if (tune)
            tune(env);
        d.docs = std::make_unique<DriveDocuments>(env);
        // The delegate is in place before setup, so whatever the store reports from then on
        // reaches docs.
        d.store.setDelegate(d.docs.get());
        ASSERT_TRUE(d.store.setup(config));
        ASSERT_TRUE(pass(d));
    }

    // A walk, its report and the pass, with every retrieval it started finished.
    bool pass(DriveDevice &d)
    {
        int passes = 0;
        // The connection ends with guard when the function returns. Without it a later pass would
        // write to the local counter after it is gone.
        QObject guard;
        QObject::connect(d.docs.get(), &DriveDocuments::passFinished, &guard, [&passes] { ++passes; });
        d.store.updateFiles();
        // A pass that was already running may end first: the one the walk's report asks for
        // is then still due.
        return waitFor([&] {
            // A finished pass alone is not enough, as it only starts the retrievals. The walk must
            // be over, no further pass due, and both the running and the queued names gone. The
            // result is false if that takes more than 20 seconds, so callers assert it.
            return passes > 0 && !d.store.walking() && !d.docs->passDue() && d.docs->writingFiles().isEmpty()
                && d.docs->queueFiles().isEmpty();
        }, 20000);
    }

    // Takes the name in its drive form, with the escapes, whereas DriveDevice::local takes the
    // local form. "Paper:One.PDF" is looked up here as "Paper(-c-)One.PDF".
    QString onServer(const QString &name) const
    {
        return server->root() + QLatin1Char('/') + base + QStringLiteral("/Documents/") + name;
    }
    // Stands for an upload by some other device: the file appears on the server without a request
    // through the proxy, and a device learns of it at its next walk.
    void putOnServer(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(onServer(name)).path());
        QFile f(onServer(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Gives a marker instead of empty bytes when the file can't be opened, so a missing file is
    // not taken for an empty one. Two missing files compare equal, so one side of a comparison has
    // to be known content or a file known to exist.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Writes the file first, because the identity is computed from its content. The name is split
    // at the last slash: "Shelf/Paper:One.PDF" gives the path "Shelf" and the file
    // "Paper:One.PDF", and "Novel.epub" gives an empty path.
    QlBook *addBook(DriveDevice &d, const QString &pathFile, const QByteArray &bytes)
    {
        write(d.local(pathFile), bytes);
        auto *book = dynamic_cast<QlBook *>(d.main->insertNewObject(QStringLiteral("Book")));
        book->setIdentity(QlDocIdentity::BookMd5FromPath(d.local(pathFile)));
        book->setPath(pathFile.section(QLatin1Char('/'), 0, -2));
        book->setFile(pathFile.section(QLatin1Char('/'), -1));
        d.main->save();
        return book;
    }
    // Counts the request lines the proxy has seen since SetUp that contain the text. The count
    // only grows, so a test takes it before a step and compares afterwards. The space in "PUT "
    // and "GET " ties the match to the method, and a file name also matches the lines of its
    // companion.
    int requests(const QByteArray &what) const
    {
        int n = 0;
        for (const QByteArray &line : std::as_const(proxy->seen))
            n += line.contains(what) ? 1 : 0;
        return n;
    }

    DriveTestServer *server = nullptr;
    // Declared before the devices, so it outlives them and their connections still have their
    // other end while they are taken down.
    std::unique_ptr<FaultProxy> proxy;
    QString base;
    // Neither device does anything until a test starts it. Both use the same server folder, which
    // makes them two devices of one account.
    DriveDevice a;
    DriveDevice b;
};

TEST(DriveNames, EscapesRoundTripAndCanonicalForm)
{
    // The last case has two colons side by side, so each must be escaped and read back on its own.
    // The slash in "plain/x.pdf" stays, as it separates folders.
    const struct { const char *local, *cloud; } cases[] = {
        {"a:b|c.pdf", "a(-c-)b(-v-)c.pdf"}, {"plain/x.pdf", "plain/x.pdf"}, {"::", "(-c-)(-c-)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DriveDocuments::iCloudFileName(QString::fromUtf8(c.local)), QString::fromUtf8(c.cloud));
        EXPECT_EQ(DriveDocuments::OSFileName(QString::fromUtf8(c.cloud)), QString::fromUtf8(c.local));
    }
    // The case of the extension doesn't matter, and only the last one counts, so a companion of a
    // PDF is not itself taken for a PDF.
    EXPECT_TRUE(DriveDocuments::isPdf(QStringLiteral("X.PDF")));
    EXPECT_FALSE(DriveDocuments::isPdf(QStringLiteral("x.pdf.texts")));
}

TEST_F(DriveDocumentsTest, TheNotebookSwitchPlacesAndRemovesDocumentsWithTheirCompanions)
{
    start(a);
    QlBook *pdf = addBook(a, QStringLiteral("Shelf/Paper:One.PDF"), bytesOf(QStringLiteral("pdf"), 5000));
    write(a.local(QStringLiteral("Shelf/Paper:One.PDF.texts")), "recognised text");
    QlBook *epub = addBook(a, QStringLiteral("Novel.epub"), bytesOf(QStringLiteral("epub"), 3000));
    auto *topic = dynamic_cast<QlTopic *>(a.main->insertNewObject(QStringLiteral("Topic")));
    topic->setValueForKey(QStringLiteral("topicid"), QStringLiteral("T1"));
    // The second identity belongs to no book in the library. Such an entry is passed over: just
    // two documents answer below, and the notebook can still count as synced.
    topic->setBooklist(pdf->md5real() + QStringLiteral("|") + QStringLiteral("f").repeated(64));
    // The notebook's own document is named outside the book list, yet it has to be placed and
    // removed along with the listed ones.
    topic->setLocalbookmd5(epub->md5real());
    EXPECT_FALSE(a.docs->isBooksSynced(topic));

    QStringList saved;
    a.docs->syncAllBookWithBlocks(topic, true, [&](const QString &name, const QUrl &, const DriveError &e) {
        EXPECT_TRUE(e.ok()) << e.domain.toStdString();
        saved << name;
    }, {});
    ASSERT_TRUE(waitFor([&] { return saved.size() == 2; }));
    EXPECT_EQ(read(onServer(QStringLiteral("Shelf/Paper(-c-)One.PDF"))), read(a.local(QStringLiteral("Shelf/Paper:One.PDF"))));
    // A companion gives no answer of its own, so it is waited for separately. Only the two
    // documents are counted in saved.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(onServer(QStringLiteral("Shelf/Paper(-c-)One.PDF.texts"))); }));
    EXPECT_TRUE(a.docs->isBooksSynced(topic));
    EXPECT_TRUE(a.docs->containsBook(pdf));
    EXPECT_EQ(a.shares.size(), 2);   // each placed document is offered to the share bookkeeping

    // Already there: nothing is sent again, each document answers once without a URL.
    const int puts = requests("PUT ");
    QList<QUrl> urls;
    a.docs->syncAllBookWithBlocks(topic, true, [&](const QString &, const QUrl &url, const DriveError &) { urls << url; }, {});
    // There is no wait before this check: for documents already in the drive the answers come
    // before the call returns.
    EXPECT_EQ(urls, (QList<QUrl>{QUrl(), QUrl()}));
    EXPECT_EQ(requests("PUT "), puts);

    // Out of the drive: the cloud files go, the local ones stay.
    QStringList deleted;
    a.docs->syncAllBookWithBlocks(topic, false, {}, [&](const QString &name, const DriveError &e) {
        EXPECT_TRUE(e.ok());
        deleted << name;
    });
    ASSERT_TRUE(waitFor([&] { return deleted.size() == 2; }));
    // The companion's deletion isn't answered either, so it may still be running when both
    // documents have reported theirs.
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(onServer(QStringLiteral("Shelf/Paper(-c-)One.PDF.texts"))); }));
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("Novel.epub"))));
    EXPECT_TRUE(QFileInfo::exists(a.local(QStringLiteral("Novel.epub"))));
    EXPECT_FALSE(a.docs->isBooksSynced(topic));
}

TEST_F(DriveDocumentsTest, TheNotebookSwitchLeavesOutFilesAboveTheLimit)
{
    start(a);
    auto sparse = [&](const QString &name, qint64 size) {
        QFile f(a.local(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));   // a sparse file: the size without the bytes
        f.close();
        auto *book = dynamic_cast<QlBook *>(a.main->insertNewObject(QStringLiteral("Book")));
        // The identity is made from the name, so the huge file need not be read to hash it. The
        // two names differ, and so do the identities the book list is built from.
        book->setIdentity(QlDocIdentity::dataMD5(name.toUtf8()) + QlDocIdentity::dataMD5(name.toUtf8()));
        book->setPath(QString());
        book->setFile(name);
        return book;
    };
    QlBook *atLimit = sparse(QStringLiteral("at-limit.mp4"), DriveDocuments::kSwitchLimit);
    // One byte more than the file before, so the pair shows that the limit itself is still
    // allowed.
    QlBook *above = sparse(QStringLiteral("above-limit.mp4"), DriveDocuments::kSwitchLimit + 1);
    auto *topic = dynamic_cast<QlTopic *>(a.main->insertNewObject(QStringLiteral("Topic")));
    topic->setBooklist(atLimit->md5real() + QStringLiteral("|") + above->md5real());
    // The file at the limit is sent (here refused before its bytes travel); the one above never.
    proxy->setFault(FaultProxy::Fault::Status, 500, -1, "at-limit.mp4");
    QStringList answered;
    a.docs->syncAllBookWithBlocks(topic, true, [&](const QString &name, const QUrl &, const DriveError &) { answered << name; }, {});
    ASSERT_TRUE(waitFor([&] { return !answered.isEmpty(); }));
    // The condition is never true, so this simply lets 200 ms pass with events running. A wrong
    // answer for the larger file would have time to arrive before the check, and the result of the
    // wait is of no interest.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(answered, QStringList{QStringLiteral("at-limit.mp4")});
    EXPECT_EQ(requests("above-limit.mp4"), 0);
}

TEST_F(DriveDocumentsTest, ThePassRetrievesTwoAtOnceQueuesTheRestAndSkipsWhatItMust)
{
    start(a);
    for (const char *name : {"one.pdf", "two.epub", "three.mp3"})
        putOnServer(QString::fromUtf8(name), bytesOf(QString::fromUtf8(name), 2000));
    putOnServer(QStringLiteral("notes.txt"), "unsupported");
    putOnServer(QStringLiteral("filtered.pdf"), "the user removed it here");
    putOnServer(QStringLiteral("zlocked.pdf"), "replacement upload running");
    putOnServer(QStringLiteral("addon.cvaddon"), "PK never installed");
    // Puts the name on the filtered list before this device has heard of the file, so the coming
    // pass has to leave it in the drive.
    a.docs->removeLocalCacheOfBookName(QStringLiteral("filtered.pdf"));
    a.docs->setLockTime(QStringLiteral("zlocked.pdf"), QDateTime::currentDateTimeUtc());
    // The drive answers slowly, so the pass is seen with two retrievals running and the rest
    // queued (the locked name too: the queue drops it when its turn comes).
    proxy->setFault(FaultProxy::Fault::Delay, 400, -1, "/Documents/");
    QObject guard;
    // Taken at the moment the pass ends, before the slow retrievals do. Of the seven names four
    // get this far: one.pdf, two.epub, three.mp3 and the locked one, two running and two waiting.
    // The text file, the filtered name and the add-on never enter.
    bool sawQueue = false;
    QObject::connect(a.docs.get(), &DriveDocuments::passFinished, &guard, [&] {
        sawQueue = a.docs->writingFiles().size() == 2 && a.docs->queueFiles().size() == 2;
    });
    ASSERT_TRUE(pass(a));
    proxy->clearFault();
    EXPECT_TRUE(sawQueue);
    for (const char *name : {"one.pdf", "two.epub", "three.mp3"})
        EXPECT_EQ(read(a.local(QString::fromUtf8(name))), bytesOf(QString::fromUtf8(name), 2000)) << name;
    for (const char *name : {"notes.txt", "filtered.pdf", "zlocked.pdf", "addon.cvaddon"})
        EXPECT_FALSE(QFileInfo::exists(a.local(QString::fromUtf8(name)))) << name;
    EXPECT_TRUE(a.posted.contains(QStringLiteral("PopulateShelf")));
    EXPECT_TRUE(a.posted.contains(QStringLiteral("iCloudFilesDidChange")));
    // The three retrieved documents are all new to the library, so each leaves its identity here.
    // The moved document further down does not.
    EXPECT_EQ(a.docs->iCloudDownloadedMd5s().size(), 3);

    // A forced retrieval takes a filtered name back.
    DriveError forced = DriveError::make(99, QString());
    a.docs->retrieveFromiCloud(QStringLiteral("filtered.pdf"), true, [&](const DriveError &e) { forced = e; });
    ASSERT_TRUE(waitFor([&] { return forced.code != 99; }));
    EXPECT_TRUE(forced.ok());
    EXPECT_FALSE(a.docs->filteredFiles().contains(QStringLiteral("filtered.pdf")));
    EXPECT_EQ(read(a.local(QStringLiteral("filtered.pdf"))), QByteArray("the user removed it here"));

    // A name that is not canonical is renamed in the drive, and comes back under its new name.
    putOnServer(QStringLiteral("odd:name.pdf"), "colon");
    // This pass only renames the file in the drive. The next one finds the canonical name and
    // retrieves it under the local form, with the colon back in place.
    ASSERT_TRUE(pass(a));
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("odd:name.pdf"))));
    EXPECT_TRUE(QFileInfo::exists(onServer(QStringLiteral("odd(-c-)name.pdf"))));
    ASSERT_TRUE(pass(a));
    EXPECT_EQ(read(a.local(QStringLiteral("odd:name.pdf"))), QByteArray("colon"));

    // A name removed from the drive leaves the local document alone.
    QFile::remove(onServer(QStringLiteral("one.pdf")));
    ASSERT_TRUE(pass(a));
    EXPECT_TRUE(QFileInfo::exists(a.local(QStringLiteral("one.pdf"))));
    EXPECT_FALSE(a.docs->cloudFiles().contains(QStringLiteral("one.pdf")));
}

// A report arriving while a pass breathes (it lets events through on long lists) is not lost:
// it gets a pass of its own when the running one ends.
TEST_F(DriveDocumentsTest, AReportDuringAPassGetsAPassOfItsOwn)
{
    // Empty while start() runs its own pass, so nothing is injected there. The test arms it only
    // when its files are in place. It is shared because the hook made in start() and the test both
    // use it.
    auto inject = std::make_shared<std::function<void()>>();
    start(a, [inject](DriveDocuments::Environment &env) {
        env.breatheMs = -1; // let events through at every name
        env.passDelayMs = 0;
        auto tool = env.tool;
        env.tool = [tool, inject] {
            if (*inject)
                QTimer::singleShot(0, std::exchange(*inject, {}));
            return tool();
        };
    });
    for (const char *name : {"first.pdf", "first2.pdf", "second.pdf"})
        putOnServer(QString::fromLatin1(name), bytesOf(QString::fromLatin1(name), 900));
    // The first report names just these two, and second.pdf is named only by the injected one. If
    // that report were lost, second.pdf would not arrive.
    const QStringList before{QStringLiteral("first.pdf"), QStringLiteral("first2.pdf")};
    *inject = [this, before] { a.docs->iCloudFilesDidChange({}, before + QStringList{QStringLiteral("second.pdf")}); };
    // The report is made by hand rather than by a walk, so the test decides exactly which names it
    // contains and when it comes.
    a.docs->iCloudFilesDidChange({}, before);
    EXPECT_TRUE(waitFor([&] {
        return QFileInfo::exists(a.local(QStringLiteral("second.pdf"))) && QFileInfo::exists(a.local(QStringLiteral("first.pdf")));
    }, 10000));
    // The function is empty again only if the pass used it, so this proves that the second report
    // was really sent and the wait above was not met some other way.
    EXPECT_FALSE(*inject) << "the report came during the pass";
}

TEST_F(DriveDocumentsTest, MovedDocumentsAreRepointedAndDeliberateDuplicatesKept)
{
    start(a);
    const QByteArray content = bytesOf(QStringLiteral("moved"), 4000);
    QlBook *book = addBook(a, QStringLiteral("old/paper.pdf"), content);
    const QString md5 = book->md5real();
    // Another device moved it: the new name in the drive, the old name gone.
    putOnServer(QStringLiteral("new/paper.pdf"), content);
    ASSERT_TRUE(pass(a));
    EXPECT_EQ(book->pathFile(), QStringLiteral("new/paper.pdf"));
    EXPECT_EQ(read(a.local(QStringLiteral("new/paper.pdf"))), content);
    EXPECT_FALSE(QFileInfo::exists(a.local(QStringLiteral("old/paper.pdf"))));
    // The content was already in the library, so its arrival under another name doesn't count as a
    // new document to import.
    EXPECT_TRUE(a.docs->iCloudDownloadedMd5s().isEmpty());

    // The same content under a second name while the first is still in the drive: a copy the
    // user made on purpose. Both names stay, in the drive and here.
    putOnServer(QStringLiteral("copy of paper.pdf"), content);
    ASSERT_TRUE(pass(a));
    // The difference from the move above is that new/paper.pdf is still in the drive, so the book
    // keeps pointing to it and the copy is just retrieved.
    EXPECT_EQ(book->pathFile(), QStringLiteral("new/paper.pdf"));
    EXPECT_TRUE(QFileInfo::exists(onServer(QStringLiteral("new/paper.pdf"))));
    EXPECT_EQ(read(a.local(QStringLiteral("copy of paper.pdf"))), content);
    EXPECT_TRUE(QFileInfo::exists(a.local(QStringLiteral("new/paper.pdf"))));

    // A document found here under a new name with its content: re-pointed, nothing fetched.
    QlBook *other = addBook(a, QStringLiteral("first.epub"), bytesOf(QStringLiteral("epub"), 1500));
    write(a.local(QStringLiteral("second.epub")), read(a.local(QStringLiteral("first.epub"))));
    putOnServer(QStringLiteral("second.epub"), read(a.local(QStringLiteral("first.epub"))));
    // Counted after the files are in place. Since the file already lies here with the same
    // content, the pass must manage with no GET at all.
    const int gets = requests("GET ");
    ASSERT_TRUE(pass(a));
    EXPECT_EQ(other->pathFile(), QStringLiteral("second.epub"));
    EXPECT_FALSE(QFileInfo::exists(a.local(QStringLiteral("first.epub"))));
    EXPECT_EQ(requests("GET "), gets);
    Q_UNUSED(md5);
}

// A page edit gives the document a new file: the drive keeps the old copy until the new one
// is there, and this device, whose edit removed the old file, never takes the old copy back.
TEST_F(DriveDocumentsTest, AnEditedDocumentsOldCopyLeavesTheDriveOnlyAfterTheNewOneArrived)
{
    start(a);
    const struct
    {
        // Old and edited names are chosen so that neither contains the other: a fault set for
        // "Arriving.pdf" doesn't touch requests for "Arriving-CV0001.pdf", and the other way
        // round.
        const char *old, *edited;
        bool uploadFails;
    } cases[] = {{"Failing.pdf", "Failing-CV0001.pdf", true}, {"Arriving.pdf", "Arriving-CV0001.pdf", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.old);
        const QString old = QString::fromUtf8(c.old);
        const QString edited = QString::fromUtf8(c.edited);
        const QString companion = old + QStringLiteral(".texts");
        QlBook *book = addBook(a, old, bytesOf(old, 2500));
        write(a.local(companion), "recognised text");
        a.docs->syncBook(book);
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(onServer(old)) && QFileInfo::exists(onServer(companion)); }));
        ASSERT_TRUE(pass(a));
        // Forgets what earlier passes posted, so a PopulateShelf found below can only come from
        // the old copy being taken back.
        a.posted.clear();

        // The edit writes the new file, re-points the document and removes its old file.
        write(a.local(edited), bytesOf(edited, 2700));
        book->setIdentity(QlDocIdentity::BookMd5FromPath(a.local(edited)));
        book->setFile(edited);
        a.main->save();
        QFile::remove(a.local(old));
        QFile::remove(a.local(companion));
        if (c.uploadFails)
            proxy->setFault(FaultProxy::Fault::Status, 500, -1, c.edited);
        else
            proxy->setFault(FaultProxy::Fault::Delay, 3000, 1, c.old);   // the old copy's deletion
        // Taken right before the call, so the wait below sees the upload that this edit causes and
        // not an earlier request.
        const int asked = requests(c.edited);
        a.docs->updateExistBookWithNewBook(old, edited);
        if (c.uploadFails) {
            ASSERT_TRUE(waitFor([&] { return requests(c.edited) > asked; }));
            // The upload has been tried by now. The extra half second gives a wrong deletion of
            // the old copy time to happen before the checks.
            waitFor([] { return false; }, 500);
            proxy->clearFault();
        } else {
            ASSERT_TRUE(waitFor([&] { return read(onServer(edited)) == bytesOf(edited, 2700); }));
        }
        // A pass now (the old copy still in the drive either way) brings nothing back.
        ASSERT_TRUE(pass(a));
        // In the failing case the old copy stays because no new one arrived. In the other its
        // deletion is held up for 3 seconds, which leaves time for the pass above to meet it while
        // it is still there.
        EXPECT_TRUE(QFileInfo::exists(onServer(old)));
        EXPECT_FALSE(QFileInfo::exists(a.local(old)));
        EXPECT_FALSE(QFileInfo::exists(a.local(companion)));
        EXPECT_FALSE(a.posted.contains(QStringLiteral("PopulateShelf")));
        if (c.uploadFails) {
            // The other devices keep the drive's copy.
            EXPECT_EQ(read(onServer(old)), bytesOf(old, 2500));
            EXPECT_FALSE(QFileInfo::exists(onServer(edited)));
            continue;
        }
        // Once the new copy is there the old one goes, and its name is free again.
        ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(onServer(old)) && !QFileInfo::exists(onServer(companion)); }, 10000));
        // Until the deletion is through, both old names stay filtered, which is what keeps a pass
        // from fetching them back. They are let go afterwards, so a later document may use the
        // same name.
        ASSERT_TRUE(waitFor([&] { return !a.docs->filteredFiles().contains(old) && !a.docs->filteredFiles().contains(companion); }));
        ASSERT_TRUE(pass(a));
        EXPECT_FALSE(QFileInfo::exists(a.local(old)));
        EXPECT_FALSE(QFileInfo::exists(a.local(companion)));
        EXPECT_EQ(read(a.local(edited)), bytesOf(edited, 2700));
    }
}

TEST_F(DriveDocumentsTest, NamesLeadingOutsideTheDocumentsFolderAreNotWritten)
{
    QTemporaryDir outside;
    start(a);
    // A link inside the documents folder makes "link/escape.pdf" look like a path below it,
    // although a write there would land in the other folder. The check therefore can't go by the
    // text of the path alone.
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(), a.local(QStringLiteral("link")).toLocal8Bit().constData()), 0);
    putOnServer(QStringLiteral("link/escape.pdf"), "should stay in the drive");
    ASSERT_TRUE(pass(a));
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("escape.pdf"))));
    // An empty path is how localPathFor refuses a name, so callers have to check for it before
    // they open or write anything.
    EXPECT_TRUE(a.docs->localPathFor(QStringLiteral("link/escape.pdf")).isEmpty());
}

TEST_F(DriveDocumentsTest, AReadThatNeverAnswersReleasesItsName)
{
    start(a);
    putOnServer(QStringLiteral("stuck.pdf"), "never comes");
    proxy->setFault(FaultProxy::Fault::Silent, 0, -1, "stuck.pdf");
    DriveError answer = DriveError::make(99, QString());
    // Not pass(), which would wait for the retrieval to end. The test needs only the walk, so that
    // the store knows the file, and then asks for the retrieval itself to get its answer.
    a.store.updateFiles();
    ASSERT_TRUE(waitFor([&] { return a.store.fileSize(QStringLiteral("stuck.pdf")).has_value() && !a.store.walking(); }));
    a.docs->retrieveFromiCloud(QStringLiteral("stuck.pdf"), false, [&](const DriveError &e) { answer = e; });
    // The name is marked as being written as soon as the call returns. That mark is what has to be
    // released when the read gives up.
    EXPECT_TRUE(a.docs->writingFiles().contains(QStringLiteral("stuck.pdf")));
    ASSERT_TRUE(waitFor([&] { return answer.code != 99; }, 10000));
    EXPECT_EQ(answer.code, drive::DriveNetwork);
    EXPECT_FALSE(a.docs->writingFiles().contains(QStringLiteral("stuck.pdf")));
    EXPECT_FALSE(QFileInfo::exists(a.local(QStringLiteral("stuck.pdf"))));
}

TEST_F(DriveDocumentsTest, TwoDevicesShareDocumentsAndAnEditOnBothKeepsBoth)
{
    start(a);
    start(b);
    QlBook *paper = addBook(a, QStringLiteral("Papers/shared.pdf"), bytesOf(QStringLiteral("v1"), 3000));
    a.docs->syncBook(paper);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(onServer(QStringLiteral("Papers/shared.pdf"))); }));
    ASSERT_TRUE(pass(a));
    // B retrieves it and asks the library to import it.
    ASSERT_TRUE(pass(b));
    EXPECT_EQ(read(b.local(QStringLiteral("Papers/shared.pdf"))), bytesOf(QStringLiteral("v1"), 3000));
    EXPECT_TRUE(b.posted.contains(QStringLiteral("PopulateShelf")));
    // Does by hand what the library would do on PopulateShelf: a record with the identity A has,
    // so both devices have the same document before the edits.
    auto *copy = dynamic_cast<QlBook *>(b.main->insertNewObject(QStringLiteral("Book")));
    copy->setIdentity(paper->md5real());
    copy->setPath(QStringLiteral("Papers"));
    copy->setFile(QStringLiteral("shared.pdf"));
    b.main->save();

    // Both edit the PDF. A's edit reaches the drive first.
    QThread::msleep(1100);
    write(a.local(QStringLiteral("Papers/shared.pdf")), bytesOf(QStringLiteral("edited on A"), 3500));
    write(b.local(QStringLiteral("Papers/shared.pdf")), bytesOf(QStringLiteral("edited on B"), 3700));
    a.docs->forceUpdateFileInCloud(QStringLiteral("Papers/shared.pdf"));
    ASSERT_TRUE(waitFor([&] { return read(onServer(QStringLiteral("Papers/shared.pdf"))) == bytesOf(QStringLiteral("edited on A"), 3500); }));
    // B's upload finds a newer cloud file and leaves it.
    ASSERT_TRUE(pass(b));
    const int asked = requests("shared.pdf");
    b.docs->forceUpdateFileInCloud(QStringLiteral("Papers/shared.pdf"));
    // Once the upload has asked about the cloud file, the wait is the check: a write would
    // have followed by then.
    ASSERT_TRUE(waitFor([&] { return requests("shared.pdf") > asked; }));
    waitFor([] { return false; }, 500);
    EXPECT_EQ(read(onServer(QStringLiteral("Papers/shared.pdf"))), bytesOf(QStringLiteral("edited on A"), 3500));
    // B keeps its edit and gets A's beside it.
    EXPECT_EQ(read(b.local(QStringLiteral("Papers/shared.pdf"))), bytesOf(QStringLiteral("edited on B"), 3700));
    // The drive's version is stored under a name of its own, with the addition before the
    // extension: "shared.pdf" becomes "shared (cloud copy).pdf". Neither edit is overwritten.
    EXPECT_EQ(read(b.local(QStringLiteral("Papers/shared (cloud copy).pdf"))), bytesOf(QStringLiteral("edited on A"), 3500));
    // A, whose copy is the synced one, takes nothing.
    ASSERT_TRUE(pass(a));
    EXPECT_FALSE(QFileInfo::exists(a.local(QStringLiteral("Papers/shared (cloud copy).pdf"))));
}

TEST_F(DriveDocumentsTest, WithoutTheDriveSwitchesGoBackAndSay)
{
    start(a);
    QlBook *book = addBook(a, QStringLiteral("x.pdf"), "x");
    a.store.shutdown();
    // Empty until the switch answers, so that an answer of false can be told from no answer. It is
    // reset before the second try for the same reason.
    std::optional<bool> on;
    a.docs->cloudModeSwitchOfBook(book, true, [&](bool state) { on = state; });
    ASSERT_TRUE(waitFor([&] { return on.has_value(); }));
    // The answer is the state the switch should show. Turning on fails and gives false, and
    // turning off below fails and gives true, so each time the switch returns to where it was.
    EXPECT_FALSE(*on);
    EXPECT_EQ(a.alerts, QStringList{QStringLiteral("iCloudWarning")});
    on.reset();
    a.docs->cloudModeSwitchOfBook(book, false, [&](bool state) { on = state; });
    ASSERT_TRUE(waitFor([&] { return on.has_value(); }));
    EXPECT_TRUE(*on);
    auto *topic = dynamic_cast<QlTopic *>(a.main->insertNewObject(QStringLiteral("Topic")));
    a.docs->syncAllBook(topic, true);
    EXPECT_EQ(a.alerts.last(), QStringLiteral("iCloudSettingUp"));
    // With no drive even a notebook without documents doesn't count as synced.
    EXPECT_FALSE(a.docs->isBooksSynced(topic));
}

TEST_F(DriveDocumentsTest, ANotebookFetchesOnlyTheLinkedDocumentsItLacks)
{
    start(a);
    QlBook *here = addBook(a, QStringLiteral("here.pdf"), "already in the library");
    auto link = [](const char *name, const QString &md5, const QDateTime &expiry) {
        QVariantMap m{{QStringLiteral("filename"), QString::fromUtf8(name)}, {QStringLiteral("md5"), md5},
                      {QStringLiteral("url"), QStringLiteral("https://drive.example.org/s/x")}};
        // A link without an expiry carries no date entry at all, as with undated.pdf, and is then
        // taken as still good.
        if (expiry.isValid())
            m.insert(QStringLiteral("date"), expiry);
        return QVariant(m);
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVariantMap mine = link("mine.pdf", QStringLiteral("4").repeated(64), {}).toMap();
    mine.insert(QStringLiteral("mine"), true);   // published from this account
    // One link for each rule: here.pdf has an identity the library already holds, expired.pdf ran
    // out a second ago, soon.pdf has a minute left, undated.pdf has no end, and mine is this
    // account's own. Only soon.pdf and undated.pdf remain, in the order given.
    a.links = {link("here.pdf", here->md5real(), {}), link("expired.pdf", QStringLiteral("1").repeated(64), now.addSecs(-1)),
               link("soon.pdf", QStringLiteral("2").repeated(64), now.addSecs(60)),
               link("undated.pdf", QStringLiteral("3").repeated(64), {}), mine};
    a.docs->checkDownload(QStringLiteral("T1"));
    EXPECT_EQ(a.linkDownloads, (QStringList{QStringLiteral("soon.pdf"), QStringLiteral("undated.pdf")}));
}

// The documents page over one device: what it lists, a download in flight, the downloads,
// and both deletions with their questions and failures.
class CloudDocumentsListTest : public DriveDocumentsTest
{
protected:
    // The library's documents folder is the device's, so local deletions remove its files.
    struct DeviceFolders final : QlAppServices
    {
        explicit DeviceFolders(QString folder) : folder(std::move(folder)) {}
        QString documentPath() override { return folder; }
        QString folder;
    };
    void SetUp() override
    {
        DriveDocumentsTest::SetUp();
        // The instance is shared by the whole process, so TearDown has to take it away again, or
        // the next test would be given this device's folder. The path is only put together here
        // and need not exist before start().
        QlAppServices::setInstance(std::make_unique<DeviceFolders>(a.documents()));
    }
    void TearDown() override { QlAppServices::setInstance(nullptr); }
    // A library record for a file the pass already brought (its sync mark stays valid).
    void registerBook(DriveDevice &d, const QString &pathFile)
    {
        // The file must already be in place, because the identity is computed from its content.
        // Unlike addBook this leaves the file untouched.
        auto *book = dynamic_cast<QlBook *>(d.main->insertNewObject(QStringLiteral("Book")));
        book->setIdentity(QlDocIdentity::BookMd5FromPath(d.local(pathFile)));
        book->setPath(pathFile.section(QLatin1Char('/'), 0, -2));
        book->setFile(pathFile.section(QLatin1Char('/'), -1));
        d.main->save();
    }
    // A documents page for the device with its questions answered by the test: each request is
    // recorded in asked and takes the next number from answers, or 0 when none is left. The page
    // uses the device through pointers, so it must go before the device does.
    std::unique_ptr<CloudDocumentsList> list(DriveDevice &d)
    {
        CloudDocumentsList::Env env;
        env.docs = d.docs.get();
        env.store = &d.store;
        env.tool = [&d] { return d.tool.get(); };
        env.alert = [this](const AlertRequest &r) {
            asked << r;
            return answers.isEmpty() ? 0 : answers.takeFirst();
        };
        env.afterDeleteMs = 10;
        auto out = std::make_unique<CloudDocumentsList>(env);
        out->resize(600, 400);
        return out;
    }
    // Reads the text of column 0 from top to bottom. Section headings are rows like the others,
    // which is why a test can look for "Downloading..." here.
    static QStringList rows(CloudDocumentsList &l)
    {
        QStringList out;
        QAbstractItemModel *m = l.view()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            out << m->index(i, 0).data().toString();
        return out;
    }
    void shot(QWidget &w, const char *name)
    {
        // Pictures are saved only when this variable names a folder, so a normal run writes none.
        const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        w.grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    }
    QList<AlertRequest> asked;
    // The number means the button, and its sense depends on the question. For an unuploaded edit 0
    // uploads first and 1 keeps the copy. For a deletion from the drive 0 cancels and 1 goes
    // ahead.
    QList<int> answers;
};

TEST_F(CloudDocumentsListTest, ListsTheDriveShowsADownloadInFlightAndDownloadsTheChosen)
{
    putOnServer(QStringLiteral("b.pdf"), "bee");
    putOnServer(QStringLiteral("b.pdf.texts"), "bee's words");
    putOnServer(QStringLiteral("Course/a(-c-)x.epub"), "ex");
    putOnServer(QStringLiteral("readme.txt"), "not a document");
    start(a);
    registerBook(a, QStringLiteral("b.pdf"));
    auto l = list(a);
    l->refreshAllBooks();
    // Unsupported names and companions are not listed; names sorted, shown in local form.
    EXPECT_EQ(l->bookFiles(), (QStringList{QStringLiteral("b.pdf"), QStringLiteral("Course/a(-c-)x.epub")}));
    EXPECT_EQ(rows(*l), (QStringList{QStringLiteral("b.pdf"), QStringLiteral("Course/a:x.epub")}));
    EXPECT_TRUE(l->hasLocalCopy(QStringLiteral("b.pdf")));
    // start() has already brought this file, but only b.pdf was registered. A local copy counts
    // here by its library record.
    EXPECT_FALSE(l->hasLocalCopy(QStringLiteral("Course/a(-c-)x.epub")));
    EXPECT_TRUE(l->progressTimerRunning());
    EXPECT_FALSE(l->manageEnabled());

    // A download held up on its way shows in the second section with an empty pie.
    a.docs->removeLocalCacheOfBookName(QStringLiteral("Course/a(-c-)x.epub"));
    QFile::remove(a.local(QStringLiteral("Course/a:x.epub")));
    proxy->setFault(FaultProxy::Fault::Delay, 600, 1, "x.epub");
    QStringList posted;
    QObject observer;
    for (const char *name : {"WaitHUD", "StopWaitHUD", "PopulateShelf"})
        NotificationCenter::defaultCenter()->addObserver(&observer, QString::fromLatin1(name), l.get(),
                                                         [&posted](const Notification &n) { posted << n.name; });
    int finished = 0;
    QObject::connect(l.get(), &CloudDocumentsList::downloadsFinished, &observer, [&finished] { ++finished; });
    l->selectFiles({QStringLiteral("Course/a(-c-)x.epub")});
    EXPECT_TRUE(l->manageEnabled());
    l->download();
    ASSERT_TRUE(waitFor(
        [&] {
            // Refreshes by hand at every try, so the test doesn't depend on the page's own timer
            // to catch the 600 ms in which the download is held up.
            l->updateDownloadUpload();
            return l->downloadingFiles().contains(QStringLiteral("Course/a(-c-)x.epub"));
        },
        20000));
    // Zero means a download with nothing received yet. A document that isn't being transferred has
    // no value at all.
    EXPECT_EQ(l->pieOf(QStringLiteral("Course/a(-c-)x.epub")), 0.0);
    EXPECT_FALSE(l->pieOf(QStringLiteral("b.pdf")).has_value());
    EXPECT_TRUE(rows(*l).contains(QStringLiteral("Downloading...")));
    l->show();
    shot(*l, "cloud-documents-downloading");
    ASSERT_TRUE(waitFor([&] { return finished == 1; }, 10000));
    // Removed before the names are compared, so nothing posted later can change the list.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    EXPECT_EQ(read(a.local(QStringLiteral("Course/a:x.epub"))), QByteArray("ex"));
    EXPECT_FALSE(a.docs->filteredFiles().contains(QStringLiteral("Course/a(-c-)x.epub")))
        << "a chosen download is synced again";
    EXPECT_EQ(posted, (QStringList{QStringLiteral("WaitHUD"), QStringLiteral("StopWaitHUD"), QStringLiteral("PopulateShelf")}));
    l->updateDownloadUpload();
    EXPECT_FALSE(rows(*l).contains(QStringLiteral("Downloading...")));
    shot(*l, "cloud-documents");
    // Closing the page has to stop the timer, or it would go on refreshing a page nobody sees.
    l->close();
    EXPECT_FALSE(l->progressTimerRunning());
}

TEST_F(CloudDocumentsListTest, LocalDeletionKeepsUnuploadedEditsAndDriveDeletionReportsFailures)
{
    for (const char *name : {"same.pdf", "edited.pdf", "gone1.pdf", "gone2.pdf"})
        putOnServer(QString::fromLatin1(name), QByteArray("cloud ") + name);
    start(a);
    // start() fetched all four, so every file has a sync mark. With only the record added, a file
    // counts as unchanged until the test writes to it.
    for (const char *name : {"same.pdf", "edited.pdf", "gone1.pdf", "gone2.pdf"})
        registerBook(a, QString::fromLatin1(name));
    QThread::msleep(1100); // a later modification time than the sync mark's
    write(a.local(QStringLiteral("edited.pdf")), "an edit made here, longer than the cloud copy");
    auto l = list(a);
    l->refreshAllBooks();

    // The unchanged copy goes and stays away; the edited one asks and, kept, stays.
    answers = {1};
    l->selectFiles({QStringLiteral("same.pdf"), QStringLiteral("edited.pdf")});
    l->deleteFromLocal();
    // Two files were chosen but only one question came: same.pdf matches its synced copy and goes
    // without asking.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().message.contains(QLatin1String("edited.pdf")));
    EXPECT_FALSE(QFileInfo::exists(a.local(QStringLiteral("same.pdf"))));
    EXPECT_FALSE(a.tool->hasBookByFilePath(QStringLiteral("same.pdf"), QString()));
    // Without the filter the next pass would find the file in the drive and bring it straight
    // back.
    EXPECT_TRUE(a.docs->filteredFiles().contains(QStringLiteral("same.pdf")));
    EXPECT_TRUE(QFileInfo::exists(a.local(QStringLiteral("edited.pdf"))));
    EXPECT_FALSE(a.docs->filteredFiles().contains(QStringLiteral("edited.pdf")));
    EXPECT_TRUE(l->bookFiles().contains(QStringLiteral("same.pdf"))) << "the drive copy stays listed";
    EXPECT_FALSE(l->hasLocalCopy(QStringLiteral("same.pdf")));

    // Upload first: the drive gets the edit, then the local copy goes.
    asked.clear();
    answers = {0};
    l->selectFiles({QStringLiteral("edited.pdf")});
    l->deleteFromLocal();
    // The local file goes only after the upload has been answered, so once it is missing the drive
    // must already have the edit. That is why the next line needs no wait.
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(a.local(QStringLiteral("edited.pdf"))); }, 10000));
    EXPECT_EQ(read(onServer(QStringLiteral("edited.pdf"))), QByteArray("an edit made here, longer than the cloud copy"));

    // Both from the drive: one refused there; both local copies go, and the failure is told.
    asked.clear();
    // Two alerts are expected: the 1 confirms the deletion and the 0 closes the report of what
    // failed.
    answers = {1, 0};
    l->selectFiles({QStringLiteral("gone1.pdf"), QStringLiteral("gone2.pdf")});
    EXPECT_EQ(l->deleteConfirmationText(), QStringLiteral("\n1: gone1.pdf\n2: gone2.pdf"));
    // Matches requests for gone2.pdf alone, so the deletion of gone1.pdf goes through in the same
    // run.
    proxy->setFault(FaultProxy::Fault::Status, 500, -1, "gone2.pdf");
    int done = 0;
    QObject guard;
    QObject::connect(l.get(), &CloudDocumentsList::deletionFinished, &guard, [&done] { ++done; });
    l->deleteFromServer();
    ASSERT_TRUE(waitFor([&] { return done == 1; }, 10000));
    proxy->clearFault();
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("gone1.pdf"))));
    EXPECT_TRUE(QFileInfo::exists(onServer(QStringLiteral("gone2.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(a.local(QStringLiteral("gone1.pdf"))));
    // The local copy goes even though the drive refused its deletion, so the user has to be told
    // which file is still there.
    EXPECT_FALSE(QFileInfo::exists(a.local(QStringLiteral("gone2.pdf"))));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked.at(0).message.contains(QLatin1String("2: gone2.pdf")));
    EXPECT_TRUE(asked.at(1).informative.contains(QLatin1String("gone2.pdf")));
    EXPECT_FALSE(asked.at(1).informative.contains(QLatin1String("gone1.pdf")));
    // The report may pass on details of the failed request, and the account's password must not be
    // among them.
    EXPECT_FALSE(asked.at(1).informative.contains(server->password()));

    // Cancelled: nothing happens.
    asked.clear();
    // The 0 answers the confirmation itself, so no request is made and the file can be checked at
    // once.
    answers = {0};
    l->selectFiles({QStringLiteral("same.pdf")});
    l->deleteFromServer();
    EXPECT_TRUE(QFileInfo::exists(onServer(QStringLiteral("same.pdf"))));
}

} // namespace
