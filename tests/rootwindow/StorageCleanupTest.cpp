// SPDX-License-Identifier: AGPL-3.0-or-later
// Freeing disk space: what each sweep removes and spares, the freed total, media repair.
#include "RootFixture.h"

#include <app/AppDelegate.h>
#include <app/DocumentImport.h>
#include <app/EnglishTexts.h>
#include <app/MainMenu.h>
#include <app/QlWindow.h>
#include <db/QlModelTool.h>
#include <model/QlStorePaths.h>
#include <rootwindow/StorageCleanup.h>

#include <QAction>
#include <QCryptographicHash>
#include <QMenuBar>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes the missing parent folders, then writes `bytes` copies of 'x', so a caller can place a
// file of a known size at any depth in one call. The QFile closes at the end of the function,
// which puts the full size on disk before a sweep measures it. A failed ASSERT_TRUE leaves this
// helper alone; the calling test goes on.
void put(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(bytes, 'x'));
}

// Gives each test the four folders a sweep works on. Caches, temporary files and documents are
// those of the application behind `f`, so commands sent through the root window meet the same
// files as direct StorageCleanup calls. The migration folder lies in a temporary directory of the
// test's own.
class StorageCleanupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.root());
        folders.caches = f.shell.app->cachePath();
        folders.temporary = f.shell.app->tempPath();
        folders.documents = f.shell.documents();
        folders.migration = other.filePath(QStringLiteral("Migration"));
        // Has to hold before the sweep below: with an empty path, names built as folder + "/..."
        // would start at the root of the file system.
        ASSERT_FALSE(folders.temporary.isEmpty());
        // What earlier tests of this program left in the shared folders (a scanned book's
        // unpacked pages, for one) is swept first, so each test counts only its own entries.
        StorageCleanup::clearTempStorage(folders, true);
    }
    // `relative` goes in without a leading slash and in Latin-1 characters.
    QString in(const QString &folder, const char *relative) const
    {
        return folder + QLatin1Char('/') + QLatin1String(relative);
    }
    RootFixture f;
    QTemporaryDir other;
    StorageCleanup::Folders folders;
};

// One sweep over a mixed tree: the entries marked `stays` must survive and the sizes of the others
// must add up to the returned total, here 1000 + 2000 + 400 + 80 + 90 + 100 + 110 = 3780 bytes.
TEST_F(StorageCleanupTest, WhatTheFullSweepRemovesAndSpares)
{
    const QString running = folders.temporary + QStringLiteral("/process-1-abc");
    const QString openBook = folders.temporary + QStringLiteral("/EPubCacheFiles/") + QString(64, 'a');
    // The open book is spared because it is listed here. The running process's folder is not
    // listed, so the sweep has to recognise it by itself.
    folders.inUse << openBook;
    struct Entry { QString path; qint64 bytes; bool stays; const char *why; };
    // Neighbouring entries differ in one respect to pin down the rule. Report.docx stays while
    // Notes.DOCX goes, so the export folder matters, as do its subfolders, and letter case does
    // not. map.pdf stays beside map.oo3, so the kind of file matters as well. The sizes all
    // differ, so a total that is off by one entry points to that entry.
    const QList<Entry> entries{
        {in(folders.caches, "MediaCacheFiles/old.xcache"), 1000, false, "a cache"},
        {in(folders.caches, "OCRCacheFiles/a.texts/1.txt"), 500, true, "recognised text"},
        {in(folders.temporary, "scratch/part.bin"), 2000, false, "a left-over file"},
        {running + QStringLiteral("/clip.mp4"), 700, true, "a running process's folder"},
        {openBook + QStringLiteral("/OEBPS/c1.xhtml"), 300, true, "the open book's pages"},
        {folders.temporary + QStringLiteral("/EPubCacheFiles/") + QString(64, 'b') + "/c.xhtml",
         400, false, "a closed book's pages"},
        {in(folders.documents, "Report.docx"), 50, true, "the user's own document"},
        {in(folders.documents, "Backups/all.corvanellebackupall"), 60, true, "the user's backup"},
        {in(folders.documents, "Books/Deck.APKG"), 70, true, "a file the user keeps"},
        {in(folders.documents, "ExportedWordOutlinerFiles/Sub/Notes.DOCX"), 80, false, "an export"},
        {in(folders.documents, "ExportedOmniOutlinerFiles/map.oo3"), 90, false, "an export"},
        {in(folders.documents, "ExportedOmniOutlinerFiles/map.pdf"), 95, true, "other kinds"},
        {in(folders.documents, "Inbox/handed.pdf"), 100, false, "a handed-over file"},
        {in(folders.documents, "Inbox/.keep"), 5, true, "a hidden Inbox entry"},
        {in(folders.migration, "old.sqlite"), 110, false, "a migration file"},
        {in(folders.migration, "Folder/inner.bin"), 120, true, "a migration folder"},
    };
    qint64 expected = 0;
    // All entries are written before the one sweep, so that its total can be compared with the sum
    // gathered here.
    for (const Entry &e : entries) {
        put(e.path, e.bytes);
        expected += e.stays ? 0 : e.bytes;
    }
    const qint64 freed = StorageCleanup::clearTempStorage(folders, true);
    for (const Entry &e : entries)
        EXPECT_EQ(QFileInfo::exists(e.path), e.stays) << e.why << ": " << e.path.toStdString();
    // Folders count with everything they held.
    EXPECT_EQ(freed, expected);
    // The sweep empties the temporary folder but must leave the folder itself, which the running
    // program goes on using.
    EXPECT_TRUE(QDir(folders.temporary).exists());

    // Without the caches flag the caches stay.
    put(in(folders.caches, "MediaCacheFiles/kept.xcache"), 10);
    StorageCleanup::clearTempStorage(folders, false);
    EXPECT_TRUE(QFileInfo::exists(in(folders.caches, "MediaCacheFiles/kept.xcache")));
}

TEST_F(StorageCleanupTest, SizesAndWholeMebibytes)
{
    put(in(other.path(), "tree/a.bin"), 1000);
    put(in(other.path(), "tree/deeper/b.bin"), 24);
    // Sizes are summed through subfolders: 1000 + 24 = 1024. A path that is a plain file, or that
    // does not exist, counts as 0.
    EXPECT_EQ(StorageCleanup::pathSize(other.filePath(QStringLiteral("tree"))), 1024);
    EXPECT_EQ(StorageCleanup::pathSize(in(other.path(), "tree/a.bin")), 0);
    EXPECT_EQ(StorageCleanup::pathSize(in(other.path(), "missing")), 0);
    struct Case { qint64 bytes; qint64 mib; };
    // Mebibytes are rounded down: 1048575 bytes are one short of a mebibyte and give 0, and
    // 1572863, just under one and a half, gives 1.
    for (const Case &c : {Case{0, 0}, Case{1048575, 0}, Case{1048576, 1}, Case{1572863, 1},
                          Case{3 * 1048576 + 1, 3}})
        EXPECT_EQ(StorageCleanup::freedMiB(c.bytes), c.mib) << c.bytes;
}

TEST_F(StorageCleanupTest, TheTextRecognitionCacheEmptiesOnItsOwn)
{
    // The sweep in SetUp spares recognised text, so files from an earlier test may still be here
    // and would be added to the 300 bytes expected below.
    StorageCleanup::clearOCRBuffer(folders.caches);
    put(in(folders.caches, "OCRCacheFiles/x.texts/1.txt"), 300);
    put(in(folders.caches, "MediaCacheFiles/y.xcache"), 10);
    EXPECT_EQ(StorageCleanup::clearOCRBuffer(folders.caches), 300);
    EXPECT_FALSE(QFileInfo::exists(in(folders.caches, "OCRCacheFiles/x.texts")));
    EXPECT_TRUE(QFileInfo::exists(in(folders.caches, "MediaCacheFiles/y.xcache")));
}

// File ▸ Clear Text Recognition Cache… empties that cache alone, off the main thread, and tells
// what it freed.
TEST_F(StorageCleanupTest, TheFileMenuEmptiesTheTextRecognitionCache)
{
    StorageCleanup::clearOCRBuffer(folders.caches);
    put(in(folders.caches, "OCRCacheFiles/x.texts/1.0"), 3000);
    put(in(folders.caches, "MediaCacheFiles/y.xcache"), 10);
    QlWindow *window = f.root()->window();
    ASSERT_TRUE(window);
    MainMenu::install(window, f.shell.app.get());
    auto *item = window->menuBar()->findChild<QAction *>(QStringLiteral("clearOcrCacheItem"));
    ASSERT_TRUE(item);
    // Zero is a possible result of a cleanup, so -1 stands for "not finished yet".
    qint64 freed = -1;
    f.root()->setCleanupFinished([&](qint64 bytes) { freed = bytes; });
    // Taken before the trigger, so the last check can ask for exactly one more prompt.
    const qsizetype asked = f.shell.prompts->asked.size();
    item->trigger();
    QDeadlineTimer deadline(20000);
    // The events are processed here because the test has no running event loop of its own. If 20
    // seconds pass without a result, `freed` is still -1 and the comparison below fails instead of
    // the test hanging.
    while (freed < 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The callback holds a reference to the local `freed`, so it is taken off before that variable
    // goes out of scope.
    f.root()->setCleanupFinished(nullptr);
    EXPECT_EQ(freed, 3000);
    EXPECT_FALSE(QFileInfo::exists(in(folders.caches, "OCRCacheFiles/x.texts")));
    EXPECT_TRUE(QFileInfo::exists(in(folders.caches, "MediaCacheFiles/y.xcache")));
    EXPECT_EQ(f.shell.prompts->asked.size(), asked + 1) << "the freed space is told";
}

// Files the system hands over through the library's "Inbox" are imported, and the copies there
// go five minutes later; hidden entries stay.
TEST_F(StorageCleanupTest, FilesOpenedFromTheInboxLeaveItAfterTheirImport)
{
    RootManualTimers timers;
    // Set before the import, so that the delayed removal is driven by advance() and not by five
    // real minutes.
    f.root()->setTimers(&timers);
    const QString inbox = in(folders.documents, "Inbox");
    QDir().mkpath(inbox);
    const QStringList handed{inbox + QStringLiteral("/news.pdf"), inbox + QStringLiteral("/babel.pdf")};
    // The import ends with the handed-over files being deleted, so copies are used and the corpus
    // stays whole.
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf"), handed[0]));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/babel.pdf"), handed[1]));
    put(inbox + QStringLiteral("/.keep"), 10);
    DocumentImport::openFiles(handed);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    for (const char *name : {"news.pdf", "babel.pdf"})
        EXPECT_TRUE(tool->getBookFromFile(QLatin1String(name))) << name << " was imported";
    EXPECT_TRUE(QFileInfo::exists(handed[0]));
    // One second past the five minutes (300 s). The check just before shows that the import alone
    // does not remove the files.
    timers.advance(301);
    for (const QString &path : handed)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(inbox + QStringLiteral("/.keep")));
    f.root()->setTimers(nullptr);
}

// A missing media file comes back from its cached copy only when the copy's bytes are the
// ones its name stands for; names that are not hashes name no file.
TEST_F(StorageCleanupTest, MediaRepairCopiesOnlyMatchingBytes)
{
    const QString store = other.filePath(QStringLiteral("Corvanelles.sqlite"));
    const QByteArray good("picture bytes");
    const QString goodHash =
        QString::fromLatin1(QCryptographicHash::hash(good, QCryptographicHash::Md5).toHex());
    // Has the 32 digits of an MD5 hash but is not the hash of `good`, so its cached copy must be
    // refused for its contents, not for its name.
    const QString badHash(32, QLatin1Char('e'));
    for (const auto &[hash, bytes] : {std::pair{goodHash, good}, std::pair{badHash, good}}) {
        const QString cached = QlStorePaths::mediaCachePath(hash);
        QDir().mkpath(QFileInfo(cached).path());
        QFile out(cached);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // Three names go in and one file is repaired: `goodHash` matches its bytes, `badHash` has a
    // cached copy with other bytes, and the last name is a path, not a hash.
    EXPECT_EQ(StorageCleanup::repairMedia({goodHash, badHash, QStringLiteral("../../etc/passwd")},
                                          store),
              1);
    QFile repaired(QlStorePaths::sideFilePath(store, goodHash));
    ASSERT_TRUE(repaired.open(QIODevice::ReadOnly));
    EXPECT_EQ(repaired.readAll(), good);
    EXPECT_FALSE(QFileInfo::exists(QlStorePaths::sideFilePath(store, badHash)));
}

TEST_F(StorageCleanupTest, TheInboxIsClearedOfWhatItHeldFiveMinutesEarlier)
{
    RootManualTimers timers(&f.shell.clock);
    f.root()->setTimers(&timers);
    put(in(folders.documents, "Inbox/handed.pdf"), 10);
    put(in(folders.documents, "Inbox/Package/inner.bin"), 10);
    put(in(folders.documents, "Inbox/.hidden"), 10);
    // The list of what to remove is settled by this call. handed.pdf and the whole Package folder
    // are on it; later.pdf, written afterwards, must outlive the same deadline.
    f.root()->clearInbox();
    put(in(folders.documents, "Inbox/later.pdf"), 10);
    // 299 s is just short of the deadline, and the 2 s added below bring the clock to 301, just
    // past it.
    timers.advance(299);
    EXPECT_TRUE(QFileInfo::exists(in(folders.documents, "Inbox/handed.pdf")));
    timers.advance(2);
    EXPECT_FALSE(QFileInfo::exists(in(folders.documents, "Inbox/handed.pdf")));
    EXPECT_FALSE(QFileInfo::exists(in(folders.documents, "Inbox/Package")));
    EXPECT_TRUE(QFileInfo::exists(in(folders.documents, "Inbox/.hidden")));
    EXPECT_TRUE(QFileInfo::exists(in(folders.documents, "Inbox/later.pdf")));
    f.root()->setTimers(nullptr);
}

// The command runs off the main thread and tells the freed total in whole mebibytes.
TEST_F(StorageCleanupTest, TheCommandTellsTheFreedTotal)
{
    put(in(folders.temporary, "left/over.bin"), 1572863);
    qint64 freed = -1;
    f.root()->setCleanupFinished([&](qint64 bytes) { freed = bytes; });
    f.root()->keyDown(QStringLiteral("ClearTemp"), 0);
    QDeadlineTimer deadline(20000);
    while (freed < 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    f.root()->setCleanupFinished(nullptr);
    // The command picks its folders itself and may find more than this test's file, so the size is
    // a lower bound. The message still reads 1 MB as long as the total stays below 2097152 bytes.
    EXPECT_GE(freed, 1572863);
    ASSERT_FALSE(f.shell.prompts->asked.isEmpty());
    // Told in words: the message's key has its English text, which the program's translator
    // gives (the test's application may have none).
    const QString asked = f.shell.prompts->asked.last();
    const QString english = englishtexts::sharedKeyText("FreeSpaceNotify %1").arg(1);
    EXPECT_EQ(english, QStringLiteral("Disk space freed: 1 MB"));
    EXPECT_TRUE(asked == english || asked == QStringLiteral("FreeSpaceNotify 1")) << asked.toStdString();
}

} // namespace
