// SPDX-License-Identifier: AGPL-3.0-or-later
// The library scan on a private documents folder.
#include "RootFixture.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <rootwindow/LibraryScan.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QScopeGuard>
#include <QSet>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

QByteArray bytes(const char *text)
{
    return QByteArray("%PDF-1.4\n") + text;
}

class LibraryScanTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(f.root()); }
    LibraryScanResult scan(const QString &currentTag = QString())
    {
        LibraryScanInput input;
        input.currentTag = currentTag;
        input.studyPath = f.shell.documents();
        input.tempPath = f.shell.app->tempPath();
        input.now = f.shell.app->now();
        return LibraryScan::run(*QlModelTool::globalInstance(), input);
    }
    // "path/file" of every record, sorted.
    QStringList records()
    {
        QStringList out;
        for (const QVariantMap &row : QlModelTool::globalInstance()->getBooksAsRows()) {
            const QString path = row.value(QStringLiteral("path")).toString();
            const QString file = row.value(QStringLiteral("file")).toString();
            out << (path.isEmpty() ? file : path + QLatin1Char('/') + file);
        }
        out.sort();
        return out;
    }
    QString docs(const QString &relative) const
    {
        return f.shell.documents() + QLatin1Char('/') + relative;
    }
    RootFixture f;
};

TEST_F(LibraryScanTest, NewUnchangedTouchedMovedAndDeletedFiles)
{
    f.writeFile(QStringLiteral("a.pdf"), bytes("a"));
    LibraryScanResult first = scan();
    EXPECT_TRUE(first.listed);
    EXPECT_EQ(records(), QStringList{"a.pdf"});
    const QString identity = QlDocIdentity::BookMd5FromPath(docs(QStringLiteral("a.pdf")));
    QlBook *book = QlModelTool::globalInstance()->getBookFromMd5(identity);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->path(), QString());
    EXPECT_FALSE(book->path().isNull());
    QFile sidecar(docs(QStringLiteral("a.pdf.md5")));
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(sidecar.readAll()), identity);
    ASSERT_EQ(first.info.size(), 1);
    EXPECT_TRUE(first.info.first().toMap().value(QStringLiteral("new")).toBool());
    EXPECT_EQ(first.identitiesComputed, 1);

    // Unchanged: nothing read from the document, no record changed.
    LibraryScanResult second = scan();
    EXPECT_EQ(second.identitiesComputed, 0);
    EXPECT_EQ(second.recordsCreated + second.recordsDeleted, 0);
    EXPECT_FALSE(QlModelTool::globalInstance()->managedObjectContext()->hasChanges());

    // A sidecar cut short (a crash while writing it) is not trusted and is written again.
    sidecar.close();
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sidecar.write(identity.left(20).toUtf8());
    sidecar.close();
    EXPECT_EQ(scan().identitiesComputed, 1);
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(sidecar.readAll()), identity);
    sidecar.close();

    // Touched: newer than its sidecar, so read again.
    QThread::msleep(20);
    QFile touched(docs(QStringLiteral("a.pdf")));
    ASSERT_TRUE(touched.open(QIODevice::Append));
    touched.write(" ");
    touched.close();
    EXPECT_EQ(scan().identitiesComputed, 1);

    // Moved into a folder: the record follows, titled by the file name.
    const QString now = QlDocIdentity::BookMd5FromPath(docs(QStringLiteral("a.pdf")));
    QDir().mkpath(docs(QStringLiteral("Physics")));
    ASSERT_TRUE(QFile::rename(docs(QStringLiteral("a.pdf")), docs(QStringLiteral("Physics/a.pdf"))));
    scan();
    EXPECT_EQ(records(), QStringList{"Physics/a.pdf"});
    QlBookConfig *config = QlModelTool::globalInstance()->getBookConfigFromMd5(now);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->title(), QStringLiteral("a"));

    // Deleted: the record goes.
    ASSERT_TRUE(QFile::remove(docs(QStringLiteral("Physics/a.pdf"))));
    EXPECT_EQ(scan().recordsDeleted, 1);
    EXPECT_TRUE(records().isEmpty());
}

// A new record gets its reading state (titled by the file, with the selected library tag) and
// its own notebook, with one notice of notebooks to save for the whole scan. A document whose
// record went while its notebook and reading state stayed gets those back, not new ones, and
// leaves the list of deleted documents.
TEST_F(LibraryScanTest, NewRecordsGetReadingStateNotebookAndTagAndFindThemAgain)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *context = tool->managedObjectContext();
    auto *tag = dynamic_cast<QlBookTag *>(context->insertNewObject(QStringLiteral("BookTag")));
    ASSERT_TRUE(tag);
    tag->setValueForKey(QStringLiteral("tagid"), QStringLiteral("T1"));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("Physics"));
    ASSERT_TRUE(context->save().ok());
    f.writeFile(QStringLiteral("Shelf/a.v2.pdf"), bytes("a")); // titled "a.v2"
    f.writeFile(QStringLiteral("b.pdf"), bytes("b"));
    auto countOf = [&](const QString &entity, const QString &key, const QString &identity) {
        store::FetchRequest request(entity);
        request.setPredicateFormat(key + QStringLiteral(" == %@"), {identity});
        return tool->fetchRows(request).size();
    };
    int dirtyNotices = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("TopicSetDirty"),
                                                     nullptr,
                                                     [&](const Notification &) { ++dirtyNotices; });

    EXPECT_EQ(scan(QStringLiteral("T1")).recordsCreated, 2);
    EXPECT_EQ(dirtyNotices, 1);
    QHash<QString, QString> notebooks; // identity -> notebook
    for (const char *name : {"Shelf/a.v2.pdf", "b.pdf"}) {
        SCOPED_TRACE(name);
        const QString identity = QlDocIdentity::BookMd5FromPath(docs(QLatin1String(name)));
        QlBook *book = tool->getBookFromMd5(identity);
        ASSERT_TRUE(book);
        const QString title = QFileInfo(QLatin1String(name)).completeBaseName();
        QlTopic *topic = tool->getTopicFromId(book->currenttopicid());
        ASSERT_TRUE(topic);
        EXPECT_EQ(topic->localbookmd5(), identity);
        EXPECT_EQ(topic->title(), tool->getDefaultTopicTitle(nullptr) + title);
        EXPECT_TRUE(topic->syncdirty().toBool());
        QlBookConfig *config = tool->getBookConfigFromMd5(identity);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->title(), title);
        EXPECT_EQ(config->taglist(), QStringLiteral("T1"));
        notebooks.insert(identity, topic->topicid());
    }

    // b.pdf's record goes and the document is listed as deleted (in other letter case); its
    // notebook and reading state stay.
    const QString b = QlDocIdentity::BookMd5FromPath(docs(QStringLiteral("b.pdf")));
    store::Record *setting = tool->getSetting();
    ASSERT_TRUE(setting);
    setting->setValueForKey(
        QStringLiteral("uistatus"),
        QVariantMap{{QStringLiteral("delbooks"),
                     QVariantList{QVariantMap{{QStringLiteral("md5"), b.toUpper()},
                                              {QStringLiteral("file"), QStringLiteral("b.pdf")}}}}});
    context->deleteObject(tool->getBookFromMd5(b));
    ASSERT_TRUE(context->save().ok());

    dirtyNotices = 0;
    EXPECT_EQ(scan(QStringLiteral("T1")).recordsCreated, 1);
    EXPECT_EQ(dirtyNotices, 0); // no notebook was made
    QlBook *again = tool->getBookFromMd5(b);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->currenttopicid(), notebooks.value(b));
    EXPECT_EQ(countOf(QStringLiteral("Topic"), QStringLiteral("localbookmd5"), b), 1);
    EXPECT_EQ(countOf(QStringLiteral("BookConfig"), QStringLiteral("md5long"), b), 1);
    EXPECT_TRUE(tool->getSetting()
                    ->valueForKey(QStringLiteral("uistatus"))
                    .toMap()
                    .value(QStringLiteral("delbooks"))
                    .toList()
                    .isEmpty());
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(LibraryScanTest, SkippedFoldersKindsAndHiddenFiles)
{
    for (const char *name : {"Inbox/i.pdf", "ExportedWordOutlinerFiles/w.pdf",
                             "CV3NotebookDatabase/d.pdf", "Old.corvanellebackupall/b.pdf",
                             "notes.txt", ".hidden.pdf", ".dot/inner.pdf", "book.EPUB",
                             "Sub/talk.mp3", "WebDownloads/Lecture.cvvlink"})
        f.writeFile(QString::fromLatin1(name), bytes(name));
    scan();
    // A link to an online video is a document: the scan keeps the one its import placed.
    EXPECT_EQ(records(), (QStringList{"Sub/talk.mp3", "WebDownloads/Lecture.cvvlink", "book.EPUB"}));
}

TEST_F(LibraryScanTest, LinksPipesAndDanglingLinks)
{
    const QString real = f.writeFile(QStringLiteral("Shelf/real.pdf"), bytes("real"));
    f.writeFile(QStringLiteral("Elsewhere/inner.pdf"), bytes("inner"));
    const QByteArray documents = QFile::encodeName(f.shell.documents());
    // A pipe with a document's name: reading it would wait for a writer forever.
    ASSERT_EQ(::mkfifo((documents + "/pipe.pdf").constData(), 0600), 0);
    // A link counts as the file it leads to; a link to a folder is not followed.
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), (documents + "/link.pdf").constData()), 0);
    ASSERT_EQ(::symlink((documents + "/Elsewhere").constData(), (documents + "/Folder").constData()), 0);
    ASSERT_EQ(::symlink((documents + "/nowhere.pdf").constData(), (documents + "/dangling.pdf").constData()), 0);
    scan();
    // The link and its target share one identity: the first path in sorted order has it.
    EXPECT_EQ(records(), (QStringList{"Elsewhere/inner.pdf", "Shelf/real.pdf"}));

    // A link that leads nowhere for a moment (a drive not mounted yet) keeps the record of
    // the document that was there.
    QFile::remove(docs(QStringLiteral("link.pdf")));
    ASSERT_TRUE(QDir(docs(QStringLiteral("Shelf"))).removeRecursively());
    f.writeFile(QStringLiteral("Moved/real.pdf"), bytes("real"));
    scan();
    ASSERT_TRUE(QFile::rename(docs(QStringLiteral("Moved/real.pdf")), docs(QStringLiteral("x"))));
    ASSERT_EQ(::symlink((documents + "/gone/real.pdf").constData(), (documents + "/Moved/real.pdf").constData()), 0);
    EXPECT_EQ(scan().recordsDeleted, 0);
    EXPECT_EQ(records(), (QStringList{"Elsewhere/inner.pdf", "Moved/real.pdf"}));
}

// A pipe with a sidecar's name beside a document: opening it to read or to write would wait
// for the other end forever, so the scan leaves it alone and gives the document an identity of
// its own. A helper stands in as the other end of any open it finds waiting, so a scan that
// opens the pipe fails here instead of hanging.
TEST_F(LibraryScanTest, APipeWithASidecarsNameIsNeverOpened)
{
    f.writeFile(QStringLiteral("Shelf/piped.pdf"), bytes("piped"));
    const QByteArray pipe = QFile::encodeName(docs(QStringLiteral("Shelf/piped.pdf.md5")));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    // A writer let go of mid-write must not end the test program.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    std::atomic<bool> done{false}, opened{false};
    std::thread otherEnd([&] {
        while (!done.load()) {
            // A writer's open succeeds only while a reader has the pipe open or waits for it.
            if (const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                opened = true;
                ::close(fd);
            }
            // A reader lets a waiting writer through; what it writes tells.
            if (const int fd = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                char buffer[128];
                if (::read(fd, buffer, sizeof buffer) > 0)
                    opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const LibraryScanResult result = scan();
    bool computed = false;
    const QString identity = LibraryScan::identityOf(docs(QStringLiteral("Shelf/piped.pdf")), &computed);
    done = true;
    otherEnd.join();
    ::sigaction(SIGPIPE, &before, nullptr);
    EXPECT_FALSE(opened) << "the pipe was opened";
    EXPECT_EQ(records(), QStringList{QStringLiteral("Shelf/piped.pdf")});
    EXPECT_EQ(result.recordsCreated, 1);
    EXPECT_FALSE(identity.isEmpty());
    EXPECT_TRUE(computed);
}

TEST_F(LibraryScanTest, SameIdentityCopiesAndDuplicateRecords)
{
    f.writeFile(QStringLiteral("b.pdf"), bytes("same"));
    f.writeFile(QStringLiteral("a.pdf"), bytes("same"));
    scan();
    scan();
    // One record, staying with the first path in sorted order from scan to scan.
    EXPECT_EQ(records(), QStringList{"a.pdf"});

    // Two records of one long identity: the one whose file name sorts first stays.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *context = tool->managedObjectContext();
    const QString identity = QlDocIdentity::BookMd5FromPath(docs(QStringLiteral("a.pdf")));
    auto *dup = dynamic_cast<QlBook *>(context->insertNewObject(QlBook::entityName()));
    dup->setIdentity(identity);
    dup->setFile(QStringLiteral("0-copy.pdf"));
    dup->setPath(QString(""));
    ASSERT_TRUE(context->save().ok());
    LibraryScanResult result = scan();
    EXPECT_EQ(result.recordsDeleted, 1);
    // The remaining record follows the file.
    EXPECT_EQ(records(), QStringList{"a.pdf"});
}

TEST_F(LibraryScanTest, OlderDatedCopyGetsItsOwnIdentity)
{
    const QString a = f.writeFile(QStringLiteral("a.pdf"), bytes("first"));
    scan();
    const QString before = QlDocIdentity::BookMd5FromPath(a);
    // cp -p of other content with an old modification date over the file.
    QThread::msleep(20);
    f.writeFile(QStringLiteral("a.pdf"), bytes("second, other content"));
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(utime(QFile::encodeName(a).constData(), &old), 0);
    LibraryScanResult result = scan();
    EXPECT_EQ(result.identitiesComputed, 1);
    const QString after = QlDocIdentity::BookMd5FromPath(a);
    EXPECT_NE(before, after);
    EXPECT_TRUE(QlModelTool::globalInstance()->getBookFromMd5(after));
    EXPECT_FALSE(QlModelTool::globalInstance()->getBookFromMd5(before));
}

TEST_F(LibraryScanTest, AFolderThatCannotBeListedChangesNoRecord)
{
    f.writeFile(QStringLiteral("a.pdf"), bytes("a"));
    scan();
    ASSERT_EQ(records().size(), 1);
    // An unmounted or renamed documents folder.
    const QString folder = f.shell.documents();
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".away")));
    LibraryScanResult result = scan();
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".away"), folder));
    EXPECT_FALSE(result.listed);
    EXPECT_EQ(records().size(), 1);
}

TEST_F(LibraryScanTest, AFileThatCannotBeReadNowKeepsItsRecord)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    const QString a = f.writeFile(QStringLiteral("a.pdf"), bytes("a"));
    f.writeFile(QStringLiteral("b.pdf"), bytes("b"));
    scan();
    ASSERT_EQ(records().size(), 2);
    // Unreadable for a moment (its sidecar gone too): the record stays.
    QFile::remove(a + QStringLiteral(".md5"));
    QFile::setPermissions(a, QFileDevice::Permissions());
    EXPECT_EQ(scan().recordsDeleted, 0);
    QFile::setPermissions(a, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(records().size(), 2);

    // A folder inside that cannot be listed for a moment: its documents are not gone.
    f.writeFile(QStringLiteral("Box/c.pdf"), bytes("c"));
    scan();
    ASSERT_EQ(records().size(), 3);
    const QString box = docs(QStringLiteral("Box"));
    QFile::setPermissions(box, QFileDevice::Permissions());
    const LibraryScanResult result = scan();
    QFile::setPermissions(box, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(result.listed);
    EXPECT_EQ(result.recordsDeleted, 0);
    EXPECT_EQ(records().size(), 3);
}

TEST_F(LibraryScanTest, GoneRecordsCacheIsRemovedOnlyInsideItsFolder)
{
    const QString temp = f.shell.app->tempPath();
    ASSERT_FALSE(temp.isEmpty());
    const QString cache = temp + QStringLiteral("/EPubCacheFiles");
    QDir().mkpath(cache + QStringLiteral("/Books"));
    QFile(cache + QStringLiteral("/Books/gone.epub")).open(QIODevice::WriteOnly);
    QFile(cache + QStringLiteral("/Books/gone.epub.2")).open(QIODevice::WriteOnly);
    const QString outside = temp + QStringLiteral("/keep.epub");
    QFile(outside).open(QIODevice::WriteOnly);

    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    for (const auto &[path, file, id] :
         {std::tuple{"Books", "gone.epub", 'a'}, std::tuple{"..", "keep.epub", 'b'}}) {
        auto *book = dynamic_cast<QlBook *>(context->insertNewObject(QlBook::entityName()));
        book->setIdentity(QString(64, QLatin1Char(id)));
        book->setPath(QString::fromLatin1(path));
        book->setFile(QString::fromLatin1(file));
    }
    ASSERT_TRUE(context->save().ok());
    EXPECT_EQ(scan().recordsDeleted, 2);
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/Books/gone.epub")));
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/Books/gone.epub.2")));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// Enough documents for the helper threads, in folders of different sizes (one holding a
// single document, one a third of them): every document gets its own identity in its sidecar,
// whichever thread wrote it, and a second scan trusts them all.
TEST_F(LibraryScanTest, ManyDocumentsInManyFoldersAllGetTheirSidecars)
{
    QStringList names;
    for (int i = 0; i < 300; ++i) {
        const QString folder = i % 3 == 0  ? QStringLiteral("Big")
                               : i == 1    ? QStringLiteral("Lone")
                                           : QStringLiteral("Shelf%1/Box%2").arg(i % 5).arg(i % 4);
        names << QStringLiteral("%1/%2.pdf").arg(folder).arg(i);
        f.writeFile(names.last(), bytes(QByteArray::number(i).constData()));
    }
    const LibraryScanResult first = scan();
    EXPECT_EQ(first.identitiesComputed, 300);
    EXPECT_EQ(first.recordsCreated, 300);
    QSet<QString> identities;
    for (const QString &name : std::as_const(names)) {
        QFile sidecar(docs(name) + QStringLiteral(".md5"));
        ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString identity = QString::fromUtf8(sidecar.readAll());
        EXPECT_EQ(identity, QlDocIdentity::BookMd5FromPath(docs(name))) << name.toStdString();
        identities.insert(identity);
    }
    EXPECT_EQ(identities.size(), 300);
    EXPECT_EQ(scan().identitiesComputed, 0);
}

TEST_F(LibraryScanTest, BackgroundScansRunOneAtATimeAndTheThreadGetsFiveHundred)
{
    // The window's start-up scan and the folder watcher would each queue a scan of their own
    // while this one waits; only the scans asked for below are counted.
    DelayedCall::cancel(f.root(), QStringLiteral("delayPopulate"));
    for (auto *watch : f.root()->findChildren<QFileSystemWatcher *>())
        watch->removePaths(watch->directories());
    for (int i = 0; i < 600; ++i)
        f.writeFile(QStringLiteral("Many/%1.pdf").arg(i, 3, 10, QLatin1Char('0')),
                    bytes(QByteArray::number(i).constData()));
    QList<int> infoSizes;
    std::atomic<int> handed{-1};
    BookInfoThread::body() = [&](QThread *, const QVariantList &entries) {
        handed = int(entries.size());
    };
    // However the test ends, no thread runs the stand-in body after its variables are gone.
    const auto restore = qScopeGuard([this] {
        f.waitForScans();
        f.stopBookInfo();
        BookInfoThread::body() = nullptr;
    });
    f.root()->setScanFinished(
        [&](const LibraryScanResult &result) { infoSizes << int(result.info.size()); });
    f.root()->populate(true);
    f.root()->populate(true); // asked while the first runs: one more after it
    f.root()->populate(true);
    // Waits on the outcome with room for a loaded machine.
    QDeadlineTimer deadline(180000);
    while ((infoSizes.size() < 2 || f.root()->scanRunning() || handed != 500)
           && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    f.root()->setScanFinished(nullptr);
    ASSERT_EQ(infoSizes.size(), 2);
    EXPECT_EQ(infoSizes.first(), 600);
    EXPECT_EQ(records().size(), 600);
    // The documents still lack thumbnails, so the second scan lists them again; each thread
    // takes the first 500.
    EXPECT_EQ(infoSizes.last(), 600);
    EXPECT_EQ(handed, 500);
}

} // namespace
