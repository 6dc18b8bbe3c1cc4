// SPDX-License-Identifier: AGPL-3.0-or-later
// The drive's document store against rclone's WebDAV server on loopback behind the fault
// proxy: the file operations with their codes and name sets, writes that never overwrite a
// newer cloud file, the file list and its reports, streamed retrieval with faults and
// timeouts, share links where the server offers them, and relative paths.
#include "DriveTestServer.h"
#include "SyncTestServer.h"

#include <platform/drive/iCloud.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace drive;
using synctest::DriveTestServer;
using synctest::FaultProxy;
using synctest::waitFor;

namespace {

// Checks the drive's document store against a real WebDAV server, with the fault proxy between the
// two. The fixture gives its tests a base folder of their own, a new proxy and a store that has
// finished its first walk, while Recorder, as the delegate, keeps what the store announces.
// Helpers such as save() and retrieve() turn calls with callbacks into blocking ones and check
// that one answer came. The tests then compare the store's answers with the files on the server's
// disk, which putOnDisk() changes behind the store's back, and with the requests the proxy has
// seen.
struct Recorder : iCloudDelegate
{
    QList<QStringList> reports;
    QList<bool> availability;
    int began = 0;
    int ended = 0;
    void iCloudAvailabilityDidChangeToState(bool available) override { availability << available; }
    void iCloudFileUpdateDidBegin() override { ++began; }
    void iCloudFileUpdateDidEnd() override { ++ended; }
    void iCloudFilesDidChange(const QList<QUrl> &urls, const QStringList &names) override
    {
        EXPECT_EQ(urls.size(), names.size());
        reports << names;
    }
};

class DriveStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        server = DriveTestServer::shared(&why);
        if (!server) {
            // Both macros return from SetUp(), and gtest then leaves out the test's body, so no
            // test runs with a null `server`.
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        static int n = 0;
        // All tests of the program share one server, so the process id and a counter keep their
        // folders apart: the second test of process 4211 works in "app-4211-2".
        base = QStringLiteral("app-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
        proxy = std::make_unique<FaultProxy>(server->port());
        store.setDelegate(&recorder);
        ASSERT_TRUE(store.setup(config()));
        // setup() returns before the first walk is over. Waiting for its end means that a test
        // starts with that walk's report already recorded and can count from there.
        ASSERT_TRUE(waitFor([&] { return recorder.ended == 1; }));
    }

    DriveConfig config() const
    {
        DriveConfig c;
        // The proxy's address and not the server's, so faults and the `seen` list cover each store
        // built from this configuration.
        c.server = proxy->url().toString();
        c.basePath = base;
        c.user = server->user();
        c.password = server->password();
        // Tests with the Silent fault wait this long for their error, so it is kept well below
        // waitFor()'s default of 15 s.
        c.timeoutMs = 3000;
        // ThePollReportsOnlyChanges sets an interval of its own; other tests call updateFiles()
        // when they want a walk.
        c.pollIntervalMs = 0;
        c.tempFolder = temp.path();
        return c;
    }

    QString onDisk(const QString &name) const { return server->root() + QLatin1Char('/') + base + QStringLiteral("/Documents/") + name; }

    // Writes straight into the served folder, past the proxy and the store, as a change made by
    // another device would appear.
    void putOnDisk(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(onDisk(name)).path());
        QFile f(onDisk(name));
        // A failed ASSERT returns from this helper but not from the test that called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray readDisk(const QString &name) const
    {
        QFile f(onDisk(name));
        // The marker tells a file that is absent from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    DriveError save(const QString &name, const QByteArray &bytes, int *calls = nullptr)
    {
        DriveError error;
        int n = 0;
        store.saveAndCloseDocumentWithNameWithContent(name, bytes, [&](const DriveEntry &, const DriveError &e) {
            error = e;
            ++n;
        });
        // EXPECT and not ASSERT, because gtest's fatal macros need a function that returns void
        // and this one returns the error.
        EXPECT_TRUE(waitFor([&] { return n > 0; }));
        waitFor([] { return false; }, 30); // the wait is the check: one answer only
        if (calls)
            *calls = n;
        EXPECT_EQ(n, 1);
        return error;
    }

    // On failure the path in the pair is expected to be empty. `cap` is the size limit in bytes
    // that the store is given; the tests without a limit pass 0.
    std::pair<QString, DriveError> retrieve(const QString &name, qint64 cap = 0)
    {
        std::pair<QString, DriveError> out;
        int n = 0;
        store.retrieveCloudDocumentWithName(name, [&](const QString &path, const DriveError &e) {
            out = {path, e};
            ++n;
        }, cap);
        EXPECT_TRUE(waitFor([&] { return n > 0; }));
        EXPECT_EQ(n, 1);
        return out;
    }

    DriveError remove(const QString &name)
    {
        DriveError error;
        int n = 0;
        // The callback also names the document, which is compared with the one asked for.
        store.deleteDocumentWithName(name, [&](const QString &answered, const DriveError &e) {
            EXPECT_EQ(answered, name);
            error = e;
            ++n;
        });
        EXPECT_TRUE(waitFor([&] { return n > 0; }));
        EXPECT_EQ(n, 1);
        return error;
    }

    DriveError rename(const QString &from, const QString &to)
    {
        DriveError error;
        int n = 0;
        store.renameOriginalDocument(from, to, [&](const DriveError &e) {
            error = e;
            ++n;
        });
        EXPECT_TRUE(waitFor([&] { return n > 0; }));
        EXPECT_EQ(n, 1);
        return error;
    }

    QStringList refresh()
    {
        // Counted before the walk starts, so an older report is not taken for the new one. Use
        // this for walks that should report: a failing walk sends no report, and the wait would
        // then run out and fail the test.
        const qsizetype before = recorder.reports.size();
        store.updateFiles();
        EXPECT_TRUE(waitFor([&] { return recorder.reports.size() > before && !store.walking(); }));
        return recorder.reports.isEmpty() ? QStringList() : recorder.reports.last();
    }

    // The requests for a name the proxy has been sent so far.
    int sent(const QByteArray &name) const
    {
        // Looks for `name` anywhere in "METHOD target". Tests take the number before an operation
        // and wait for it to grow, which shows that the request has reached the proxy.
        return int(std::count_if(proxy->seen.cbegin(), proxy->seen.cend(),
                                 [&](const QByteArray &line) { return line.contains(name); }));
    }

    DriveTestServer *server = nullptr;
    std::unique_ptr<FaultProxy> proxy;
    QTemporaryDir temp;
    QString base;
    Recorder recorder;
    // Declared last and so destroyed first, while the recorder it has as delegate, the temporary
    // folder and the proxy still exist.
    iCloud store;
};

TEST(DrivePaths, SubtractPathComparesComponentsExactly)
{
    // The parent is expected to come off as whole components with upper and lower case kept apart:
    // "/x/Documents/a/b.pdf" less "/x/Documents" is "a/b.pdf", but "/x/documents/a.pdf" comes back
    // unchanged. Equal paths give an empty string, and a receiver outside the parent is returned
    // whole.
    const struct { const char *receiver, *parent, *expected; } cases[] = {
        {"/x/Documents/a/b.pdf", "/x/Documents", "a/b.pdf"},
        {"/x/Documents/a/b.pdf", "/y", "/x/Documents/a/b.pdf"},
        {"/x/Documents", "/x/Documents", ""},
        {"/x", "/x/Documents", "/x"},
        {"/x/documents/a.pdf", "/x/Documents", "/x/documents/a.pdf"},
        {"x/Documents/a.pdf", "/x/Documents", "x/Documents/a.pdf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(subtractPath(QString::fromUtf8(c.receiver), QString::fromUtf8(c.parent)), QString::fromUtf8(c.expected))
            << c.receiver << " - " << c.parent;
}

TEST(DrivePaths, OnlySafeRelativeNamesAreTaken)
{
    // Whole components decide: "..pdf" passes because it merely begins with dots, while "a/./b"
    // fails for its "." and "a//b" and "a/" for an empty component. In "bad\x01name" the escape
    // ends before the "n", which is no hex digit.
    const struct { const char *name; bool safe; } cases[] = {
        {"a.pdf", true}, {"folder/new.pdf", true}, {"Notes (-c-) one.pdf", true}, {"..pdf", true},
        {"", false}, {"/etc/passwd", false}, {"../a.pdf", false}, {"a/../../b", false}, {"a/./b", false},
        {"a//b", false}, {"a/", false}, {"bad\x01name", false}, {"back\\slash", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(iCloud::isSafeName(QString::fromUtf8(c.name)), c.safe) << c.name;
    // The slash stays a separator, while "#" and "?" have to be escaped: left alone, they would
    // end the path part of an address.
    EXPECT_EQ(iCloud::encodedPath(QStringLiteral("a b/c#d?.pdf")), QStringLiteral("a%20b/c%23d%3F.pdf"));
}

TEST_F(DriveStoreTest, OperationsAnswerTheirCodesOnceAndKeepTheNameSets)
{
    EXPECT_EQ(save(QString(), "x").code, DriveEmptyName);
    EXPECT_EQ(save(QStringLiteral("../escape.pdf"), "x").code, DriveBadName);
    // This is where "../escape.pdf" would lead from the Documents folder, so the refusal is
    // checked on the disk as well.
    EXPECT_FALSE(QFile::exists(server->root() + QLatin1Char('/') + base + QStringLiteral("/escape.pdf")));

    // A new name in a missing subfolder: folder and file are made.
    ASSERT_TRUE(save(QStringLiteral("folder/new.pdf"), "first").ok());
    EXPECT_EQ(readDisk(QStringLiteral("folder/new.pdf")), QByteArray("first"));
    EXPECT_TRUE(store.addedFiles().contains(QStringLiteral("folder/new.pdf")));
    EXPECT_FALSE(store.removedFiles().contains(QStringLiteral("folder/new.pdf")));
    // Overwriting the version the store wrote.
    ASSERT_TRUE(save(QStringLiteral("folder/new.pdf"), "second").ok());
    EXPECT_EQ(readDisk(QStringLiteral("folder/new.pdf")), QByteArray("second"));
    // 6 is the length of "second". No walk ran in between, so the store has to learn the size from
    // its own write.
    EXPECT_EQ(store.fileSize(QStringLiteral("folder/new.pdf")), 6);

    // Missing files.
    const auto [path, missing] = retrieve(QStringLiteral("nothing.pdf"));
    EXPECT_EQ(missing.code, DriveMissing);
    EXPECT_EQ(missing.fileUrl, store.urlForName(QStringLiteral("nothing.pdf")));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(QFile::exists(onDisk(QStringLiteral("nothing.pdf"))));
    // Copies from before the delete, to show that an operation on a missing file leaves both sets
    // as they were.
    const QSet<QString> addedBefore = store.addedFiles();
    const QSet<QString> removedBefore = store.removedFiles();
    EXPECT_EQ(remove(QStringLiteral("nothing.pdf")).code, DriveMissing);
    EXPECT_EQ(store.addedFiles(), addedBefore);
    EXPECT_EQ(store.removedFiles(), removedBefore);
    EXPECT_EQ(rename(QStringLiteral("nothing.pdf"), QStringLiteral("other.pdf")).code, DriveMissing);
    EXPECT_EQ(remove(QString()).code, DriveEmptyName);
    EXPECT_EQ(rename(QString(), QStringLiteral("x.pdf")).code, DriveEmptyName);
    EXPECT_EQ(rename(QStringLiteral("folder/new.pdf"), QStringLiteral("/abs.pdf")).code, DriveBadName);

    // Renaming onto an existing name touches neither file.
    ASSERT_TRUE(save(QStringLiteral("a.pdf"), "aaa").ok());
    const DriveError exists = rename(QStringLiteral("a.pdf"), QStringLiteral("folder/new.pdf"));
    EXPECT_EQ(exists.code, DriveExists);
    // The error names the target that is in the way, not the document being renamed.
    EXPECT_EQ(exists.fileUrl, store.urlForName(QStringLiteral("folder/new.pdf")));
    EXPECT_EQ(readDisk(QStringLiteral("a.pdf")), QByteArray("aaa"));
    EXPECT_EQ(readDisk(QStringLiteral("folder/new.pdf")), QByteArray("second"));
    // A rename into a new subfolder makes it.
    ASSERT_TRUE(rename(QStringLiteral("a.pdf"), QStringLiteral("sub/a.pdf")).ok());
    EXPECT_EQ(readDisk(QStringLiteral("sub/a.pdf")), QByteArray("aaa"));
    EXPECT_FALSE(QFile::exists(onDisk(QStringLiteral("a.pdf"))));
    // A rename counts as a removal of the old name and an addition of the new one.
    EXPECT_TRUE(store.removedFiles().contains(QStringLiteral("a.pdf")));
    EXPECT_TRUE(store.addedFiles().contains(QStringLiteral("sub/a.pdf")));

    // Delete, and the retrieval of what is there.
    ASSERT_TRUE(remove(QStringLiteral("sub/a.pdf")).ok());
    EXPECT_FALSE(QFile::exists(onDisk(QStringLiteral("sub/a.pdf"))));
    EXPECT_TRUE(store.removedFiles().contains(QStringLiteral("sub/a.pdf")));
    // The name was in this set since the rename, so a delete has to move it from one set to the
    // other.
    EXPECT_FALSE(store.addedFiles().contains(QStringLiteral("sub/a.pdf")));
    const auto [got, ok] = retrieve(QStringLiteral("folder/new.pdf"));
    ASSERT_TRUE(ok.ok());
    QFile file(got);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("second"));
    EXPECT_TRUE(got.startsWith(temp.path()));
}

TEST_F(DriveStoreTest, AWriteNeverReplacesANewerCloudFile)
{
    ASSERT_TRUE(save(QStringLiteral("edited.pdf"), "mine").ok());
    // Another device changes the file; the store has not read that version.
    QThread::msleep(1100);
    putOnDisk(QStringLiteral("edited.pdf"), "theirs, longer");
    const DriveError refused = save(QStringLiteral("edited.pdf"), "mine again");
    EXPECT_EQ(refused.code, DriveChanged);
    EXPECT_EQ(readDisk(QStringLiteral("edited.pdf")), QByteArray("theirs, longer"));
    // A file the store never saw is not replaced either.
    putOnDisk(QStringLiteral("unknown.pdf"), "someone's");
    // The store has no version of this name to compare with and must not conclude that the file is
    // new. The refusal has to come from what is on the server.
    EXPECT_EQ(save(QStringLiteral("unknown.pdf"), "mine").code, DriveChanged);
    EXPECT_EQ(readDisk(QStringLiteral("unknown.pdf")), QByteArray("someone's"));
    // Once read, it may be replaced.
    ASSERT_TRUE(retrieve(QStringLiteral("edited.pdf")).second.ok());
    ASSERT_TRUE(save(QStringLiteral("edited.pdf"), "merged").ok());
    EXPECT_EQ(readDisk(QStringLiteral("edited.pdf")), QByteArray("merged"));
}

TEST_F(DriveStoreTest, AFailureUndoesOnlyItsOwnChangeOfTheNameSets)
{
    ASSERT_TRUE(save(QStringLiteral("kept.pdf"), "k").ok());
    ASSERT_TRUE(save(QStringLiteral("late.pdf"), "l").ok());
    // Taken after two successful saves, so the sets are not both empty and a rollback that clears
    // too much would show.
    const QSet<QString> added = store.addedFiles();
    const QSet<QString> removed = store.removedFiles();
    const struct { FaultProxy::Fault fault; int value; } faults[] = {
        {FaultProxy::Fault::Status, 500}, {FaultProxy::Fault::Drop, 0}, {FaultProxy::Fault::Status, 507},
    };
    for (const auto &f : faults) {
        // The match confines the fault to requests that name this file, and -1 keeps it on for as
        // many of them as the save makes.
        proxy->setFault(f.fault, f.value, -1, "failing.pdf");
        // A DriveError converts to true when it holds an error, the opposite of ok().
        EXPECT_TRUE(save(QStringLiteral("failing.pdf"), "x"));
        EXPECT_EQ(store.addedFiles(), added);
        EXPECT_EQ(store.removedFiles(), removed);
    }
    proxy->clearFault();

    // A save that fails late (its request is never answered) while deletes of the same and of
    // another name go through: both deletions stay recorded.
    proxy->setFault(FaultProxy::Fault::Silent, 0, 1, "late.pdf");
    // Earlier requests for this name are already in the list, so the wait below looks for one more
    // than these.
    const int lateSent = sent("late.pdf");
    int answered = 0;
    DriveError lateError;
    // Called directly, because save() would block until the answer and leave no room for the
    // deletes in between.
    store.saveAndCloseDocumentWithNameWithContent(QStringLiteral("late.pdf"), "x", [&](const DriveEntry &, const DriveError &e) {
        lateError = e;
        ++answered;
    });
    // The save is on its way: the proxy holds it unanswered.
    ASSERT_TRUE(waitFor([&] { return sent("late.pdf") > lateSent; }));
    // The save's request has used up the single Silent fault by now, so this delete is forwarded
    // although it names the same file.
    EXPECT_TRUE(remove(QStringLiteral("late.pdf")).ok());
    EXPECT_TRUE(remove(QStringLiteral("kept.pdf")).ok());
    ASSERT_TRUE(waitFor([&] { return answered == 1; }));
    // The unanswered save ends through the store's timeout, which is reported as a network error.
    EXPECT_EQ(lateError.code, DriveNetwork);
    // Had the failed save put back a copy of the sets from its start, both deletions would be lost
    // here.
    EXPECT_TRUE(store.removedFiles().contains(QStringLiteral("late.pdf")));
    EXPECT_TRUE(store.removedFiles().contains(QStringLiteral("kept.pdf")));
    EXPECT_FALSE(store.addedFiles().contains(QStringLiteral("late.pdf")));
    EXPECT_FALSE(QFile::exists(onDisk(QStringLiteral("late.pdf"))));
}

TEST_F(DriveStoreTest, WithoutTheDriveNothingIsTouchedAndEveryCallAnswersOnce)
{
    // Never given a successful setup() in this test, so each operation has to answer
    // DriveNotAvailable through its callback instead of staying silent.
    iCloud off;
    int answers = 0;
    off.saveAndCloseDocumentWithNameWithContent(QStringLiteral("a.pdf"), "x", [&](const DriveEntry &, const DriveError &e) {
        EXPECT_EQ(e.code, DriveNotAvailable);
        ++answers;
    });
    off.retrieveCloudDocumentWithName(QStringLiteral("a.pdf"), [&](const QString &, const DriveError &e) {
        EXPECT_EQ(e.code, DriveNotAvailable);
        ++answers;
    });
    off.deleteDocumentWithName(QStringLiteral("a.pdf"), [&](const QString &, const DriveError &e) {
        EXPECT_EQ(e.code, DriveNotAvailable);
        ++answers;
    });
    off.renameOriginalDocument(QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), [&](const DriveError &e) {
        EXPECT_EQ(e.code, DriveNotAvailable);
        ++answers;
    });
    off.shareDocumentWithName(QStringLiteral("a.pdf"), [&](const QUrl &url, const QDateTime &, const DriveError &e) {
        EXPECT_TRUE(url.isEmpty());
        EXPECT_EQ(e.code, DriveNotAvailable);
        ++answers;
    });
    bool progress = false;
    off.queryDownloadWithBlock([&](const QVariantList &, const QVariantList &) { progress = true; });
    waitFor([] { return false; }, 100); // the wait is the check: nothing more answers
    // One answer for each of the five operations above. The progress query is the exception: its
    // block is not called at all.
    EXPECT_EQ(answers, 5);
    EXPECT_FALSE(progress);
    EXPECT_FALSE(off.quickCloudCheck());
    EXPECT_TRUE(std::none_of(proxy->seen.cbegin(), proxy->seen.cend(), [](const QByteArray &l) { return l.contains("a.pdf"); }));

    // An unsafe address or a refused account leaves the store unavailable.
    DriveConfig plain = config();
    // Plain http is accepted for the loopback proxy in config() but not for another host, and
    // setup() itself refuses it.
    plain.server = QStringLiteral("http://example.org/");
    EXPECT_FALSE(off.setup(plain));
    EXPECT_FALSE(off.quickCloudCheck());
    Recorder refused;
    iCloud wrong;
    wrong.setDelegate(&refused);
    DriveConfig bad = config();
    bad.password = QStringLiteral("not the password");
    // The password is not tested until the server replies, so setup() still succeeds and the store
    // becomes unavailable afterwards.
    ASSERT_TRUE(wrong.setup(bad));
    ASSERT_TRUE(waitFor([&] { return !wrong.quickCloudCheck(); }));
    // A single entry: the store must not announce itself as available first, nor repeat the
    // refusal.
    EXPECT_EQ(refused.availability, QList<bool>{false});
}

TEST_F(DriveStoreTest, TheFileListReportsFilesOfEveryFolderAndSkipsUnsafeNames)
{
    // The initial gathering over the new, empty folder reported nothing.
    ASSERT_EQ(recorder.reports.size(), 1);
    EXPECT_TRUE(recorder.reports.first().isEmpty());
    // An empty name gives the Documents folder itself, which nobody but the store has made on the
    // server.
    EXPECT_TRUE(QFileInfo(onDisk(QString())).isDir());

    putOnDisk(QStringLiteral("top.pdf"), "1");
    putOnDisk(QStringLiteral("deep/er/inner.epub"), "22");
    putOnDisk(QStringLiteral("with space #1.pdf"), "333");
    // Names are relative to Documents, with their folders, and in sorted order; the space and the
    // "#" come back unescaped.
    EXPECT_EQ(refresh(), (QStringList{QStringLiteral("deep/er/inner.epub"), QStringLiteral("top.pdf"),
                                      QStringLiteral("with space #1.pdf")}));
    EXPECT_EQ(store.fileSize(QStringLiteral("deep/er/inner.epub")), 2);
    EXPECT_TRUE(store.isFolderInCloud(QStringLiteral("deep/er")));
    // "deep" exists in the cloud as a folder, and a folder has no size.
    EXPECT_FALSE(store.fileSize(QStringLiteral("deep")).has_value());
    EXPECT_EQ(store.listCloudFiles().size(), 3);   // top.pdf, the space name and "deep"

    // A later walk reports the changes: a new size, a file gone.
    const qsizetype before = recorder.reports.size();
    QThread::msleep(1100);
    putOnDisk(QStringLiteral("top.pdf"), "changed");
    QFile::remove(onDisk(QStringLiteral("with space #1.pdf")));
    EXPECT_EQ(refresh(), (QStringList{QStringLiteral("deep/er/inner.epub"), QStringLiteral("top.pdf")}));
    // The file grew from 1 byte to the 7 of "changed", so the walk has to replace the stored size.
    EXPECT_EQ(store.fileSize(QStringLiteral("top.pdf")), 7);
    EXPECT_GT(recorder.reports.size(), before);
    // A walk that fails reports nothing and changes nothing.
    proxy->setFault(FaultProxy::Fault::Status, 500, -1, "/Documents/");
    const qsizetype reports = recorder.reports.size();
    store.updateFiles();
    waitFor([&] { return !store.walking(); });
    waitFor([] { return false; }, 100); // the wait is the check: no report follows
    EXPECT_EQ(recorder.reports.size(), reports);
    // The size from the last good walk is still known: a failed listing must not be read as an
    // empty folder.
    EXPECT_EQ(store.fileSize(QStringLiteral("top.pdf")), 7);
}

TEST_F(DriveStoreTest, ThePollReportsOnlyChanges)
{
    // A second store on the same folder and proxy, with a delegate of its own; the fixture's store
    // is left idle.
    iCloud polled;
    Recorder seen;
    polled.setDelegate(&seen);
    DriveConfig c = config();
    c.pollIntervalMs = 150;
    ASSERT_TRUE(polled.setup(c));
    ASSERT_TRUE(waitFor([&] { return seen.ended == 1; }));
    const qsizetype first = seen.reports.size();
    // Walks without a change say nothing.
    const auto walked = [&] {
        // Counted at the proxy, because a walk that finds no change leaves no report to count.
        return int(std::count_if(proxy->seen.cbegin(), proxy->seen.cend(),
                                 [](const QByteArray &l) { return l.startsWith("PROPFIND"); }));
    };
    const int walks = walked();
    // Waits for two further listings: with 3 seen so far it goes on until there are 5.
    EXPECT_TRUE(waitFor([&] { return walked() > walks + 1; }, 20000));
    EXPECT_EQ(seen.reports.size(), first);
    // A new file is reported by the next walk.
    putOnDisk(QStringLiteral("arrived.pdf"), "new");
    ASSERT_TRUE(waitFor([&] { return seen.reports.size() > first; }, 20000));
    EXPECT_EQ(seen.reports.last(), QStringList{QStringLiteral("arrived.pdf")});
    // `seen` is declared after `polled` and so destroyed before it. Shutting down first stops the
    // store from polling while its delegate goes away.
    polled.shutdown();
}

TEST_F(DriveStoreTest, NamesAServerListsAreTakenOnlyWhenSafe)
{
    // Another device may write anything: a listing with names that climb out, carry control
    // characters, or lie outside the collection.
    const QByteArray root = "/" + base.toUtf8() + "/Documents/";
    const QByteArray xml = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
        "<D:response><D:href>" + root + "</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>"
        "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
        + [&] {
              QByteArray out;
              // "%2F" is an escaped slash: "..%2F..%2Fescape.pdf" looks like one harmless
              // component until it is decoded and then climbs two folders. Names therefore have to
              // be checked after decoding. "%01" becomes a control character.
              for (const QByteArray &href : {root + "fine%20name.pdf", root + "..%2F..%2Fescape.pdf", root + "bad%01name.pdf",
                                             QByteArray("/elsewhere/outside.pdf"), root + "sub/..%2F..%2Fx.pdf"})
                  out += "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype/>"
                         "<D:getcontentlength>5</D:getcontentlength><D:getetag>\"e1\"</D:getetag></D:prop>"
                         "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
              return out;
          }()
        + "</D:multistatus>";
    // 207 is the status of a WebDAV listing. The proxy answers for each target that contains the
    // folder's path, so the real server is not asked.
    proxy->setCannedAnswer(root, 207, xml);
    // One of the five files is left; the others are passed over without making the walk fail.
    EXPECT_EQ(refresh(), QStringList{QStringLiteral("fine name.pdf")});
    // Replaces the listing above, as the match is the same. Broken XML has to count as a failed
    // walk.
    proxy->setCannedAnswer(root, 207, "<not a listing");
    const qsizetype reports = recorder.reports.size();
    store.updateFiles();
    waitFor([&] { return !store.walking(); });
    EXPECT_EQ(recorder.reports.size(), reports);
    // The name from the last good listing is kept.
    EXPECT_TRUE(store.doesFileExistInCloud(QStringLiteral("fine name.pdf")));
}

TEST_F(DriveStoreTest, RetrievalStreamsToAFileAndFailsCleanly)
{
    // 3145745 bytes: the 17 beyond 3 MiB make sure that the last piece of the stream is a partial
    // one.
    QByteArray big(3 * 1024 * 1024 + 17, 'z');
    putOnDisk(QStringLiteral("big.pdf"), big);
    refresh();
    const auto [path, ok] = retrieve(QStringLiteral("big.pdf"));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(QFileInfo(path).size(), big.size());
    // The retrieved file is the caller's to delete, and the check for an empty folder further down
    // counts on it being gone.
    QFile::remove(path);

    // The limit is 1 MiB for a file of about 3 MiB, so the retrieval has to end with an error and
    // without a path.
    const auto [capped, tooLarge] = retrieve(QStringLiteral("big.pdf"), 1024 * 1024);
    EXPECT_EQ(tooLarge.code, DriveTooLarge);
    EXPECT_TRUE(capped.isEmpty());

    // A cut connection and a missing answer are both network errors, while a status from the
    // server is a server error.
    const struct { FaultProxy::Fault fault; int value; int code; } faults[] = {
        {FaultProxy::Fault::Drop, 0, DriveNetwork},
        {FaultProxy::Fault::Status, 503, DriveServer},
        {FaultProxy::Fault::Silent, 0, DriveNetwork},   // answered after the transfer timeout
    };
    for (const auto &f : faults) {
        proxy->setFault(f.fault, f.value, -1, "big.pdf");
        const auto [none, error] = retrieve(QStringLiteral("big.pdf"));
        proxy->clearFault();
        EXPECT_EQ(error.code, f.code) << int(f.fault);
        EXPECT_TRUE(none.isEmpty());
    }
    proxy->clearFault();
    // Nothing half-written is left in the temporary folder.
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty());

    // Progress answers from the transfers running.
    QVariantList downloads, uploads;
    store.queryDownloadUpload(downloads, uploads);
    EXPECT_TRUE(downloads.isEmpty() && uploads.isEmpty());
    // Holds the next request for the file, so that the transfer is certainly unfinished when
    // progress is asked for.
    proxy->setFault(FaultProxy::Fault::Delay, 400, 1, "big.pdf");
    const int bigSent = sent("big.pdf");
    bool finished = false;
    store.retrieveCloudDocumentWithName(QStringLiteral("big.pdf"), [&](const QString &p, const DriveError &) {
        finished = true;
        // The path arrives after the folder was checked, but the file is removed all the same to
        // leave nothing behind.
        QFile::remove(p);
    });
    // The download is on its way: the proxy holds it 400 ms from here.
    ASSERT_TRUE(waitFor([&] { return sent("big.pdf") > bigSent; }));
    bool answered = false;
    store.queryDownloadWithBlock([&](const QVariantList &down, const QVariantList &up) {
        answered = true;
        ASSERT_EQ(down.size(), 1);
        EXPECT_EQ(down.first().toMap().value(QStringLiteral("path")).toString(), QStringLiteral("big.pdf"));
        EXPECT_TRUE(up.isEmpty());
    });
    // Waits for the download too, not just the progress answer: its callback writes to a local
    // variable of this test.
    EXPECT_TRUE(waitFor([&] { return answered && finished; }));
}

TEST_F(DriveStoreTest, ShareLinksComeFromTheServersShareCallOnly)
{
    ASSERT_TRUE(save(QStringLiteral("shared.pdf"), "s").ok());
    auto share = [&](const QString &name) {
        std::tuple<QUrl, QDateTime, DriveError> out;
        int n = 0;
        store.shareDocumentWithName(name, [&](const QUrl &u, const QDateTime &d, const DriveError &e) {
            out = {u, d, e};
            ++n;
        });
        EXPECT_TRUE(waitFor([&] { return n > 0; }));
        return out;
    };
    // rclone offers no share call.
    EXPECT_EQ(std::get<2>(share(QStringLiteral("shared.pdf"))).code, DriveNotSupported);
    // A missing file is told apart from a missing share call: it gives DriveMissing although this
    // server cannot share at all.
    EXPECT_EQ(std::get<2>(share(QStringLiteral("absent.pdf"))).code, DriveMissing);

    // The store asks for the capabilities first, so sharing has to be announced here before the
    // canned share call below can be used.
    proxy->setCannedAnswer("/ocs/v1.php/cloud/capabilities", 200,
                           R"({"ocs":{"data":{"capabilities":{"files_sharing":{"public":{"enabled":true}}}}}})");
    proxy->setCannedAnswer("/ocs/v2.php/apps/files_sharing/api/v1/shares", 200,
                           R"({"ocs":{"data":{"url":"https://drive.example.org/s/Abc123","expiration":"2027-01-31 00:00:00"}}})");
    const auto [url, expires, error] = share(QStringLiteral("shared.pdf"));
    ASSERT_TRUE(error.ok()) << error.domain.toStdString();
    EXPECT_EQ(url, QUrl(QStringLiteral("https://drive.example.org/s/Abc123")));
    EXPECT_EQ(expires.date(), QDate(2027, 1, 31));
    // Canned answers look at the target alone, so the method of the share call is checked
    // separately.
    EXPECT_TRUE(std::any_of(proxy->seen.cbegin(), proxy->seen.cend(), [](const QByteArray &l) {
        return l.startsWith("POST /ocs/v2.php/apps/files_sharing/api/v1/shares");
    }));
}

// A server whose certificate no authority signed: every request is refused before anything is
// sent, the store says which server it was once per set-up, and each failure names it.
TEST(DriveCertificate, ARefusedCertificateIsToldOnceWithTheServersName)
{
    QTemporaryDir certs, temp;
    synctest::UntrustedServer tls;
    if (!tls.listen(certs.path()))
        GTEST_SKIP() << "openssl made no certificate";
    iCloud store;
    Recorder recorder;
    store.setDelegate(&recorder);
    // Attached before setup(), so that the signal of the first refused request is counted.
    QSignalSpy told(&store, &iCloud::certificateRefused);
    DriveConfig c;
    c.server = QStringLiteral("https://127.0.0.1:%1/").arg(tls.port());
    c.user = QStringLiteral("reader");
    c.password = QStringLiteral("pw");
    c.timeoutMs = 5000;
    c.pollIntervalMs = 0;
    c.tempFolder = temp.path();
    ASSERT_TRUE(store.setup(c));
    ASSERT_TRUE(waitFor([&] { return !store.walking(); }));
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().at(0).toString(), QStringLiteral("127.0.0.1"));
    // The signal's second argument is a text, which must not be empty.
    EXPECT_FALSE(told.first().at(1).toString().isEmpty());
    EXPECT_FALSE(store.refusedCertificate().isEmpty());

    // A later request fails alike, naming the server, and is not told again.
    DriveError saved;
    int answers = 0;
    store.saveAndCloseDocumentWithNameWithContent(QStringLiteral("a.pdf"), "x", [&](const DriveEntry &, const DriveError &e) {
        saved = e;
        ++answers;
    });
    ASSERT_TRUE(waitFor([&] { return answers == 1; }));
    EXPECT_EQ(saved.code, DriveNetwork);
    // The code alone would look like any other network failure, so the text has to name the
    // certificate and its server.
    EXPECT_TRUE(saved.domain.contains(QStringLiteral("certificate of 127.0.0.1"))) << saved.domain.toStdString();
    store.updateFiles();
    ASSERT_TRUE(waitFor([&] { return !store.walking(); }));
    // Two more refused operations have passed since the first signal, and the count still stands
    // at one.
    EXPECT_EQ(told.size(), 1);

    // Set up again (new settings): told again once it is refused again.
    ASSERT_TRUE(store.setup(c));
    // setup() itself forgets the old refusal. No events were processed since, so a new one cannot
    // have arrived yet.
    EXPECT_TRUE(store.refusedCertificate().isEmpty());
    ASSERT_TRUE(waitFor([&] { return told.size() == 2; }));
    // `recorder` is destroyed before `store`, being declared after it, so the store is stopped
    // while its delegate still exists.
    store.shutdown();
}

} // namespace
