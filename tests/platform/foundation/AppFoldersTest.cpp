// SPDX-License-Identifier: AGPL-3.0-or-later
#include <platform/foundation/AppFolders.h>

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points one environment variable elsewhere for the length of a test.
class ScopedEnv
{
public:
    // A null value unsets the variable, while an empty but non-null string sets it to empty. The
    // old state is read in the initialiser list, so it is captured before the body changes
    // anything.
    ScopedEnv(const char *name, const QString &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    // qgetenv gives an empty array both for an unset variable and for one set to empty, so m_had
    // decides which of the two states comes back.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the old value a second time, at the end of its own scope.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object. The tests pass string literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Uses lstat, so a symlink reports its own mode and not that of its target. A failure gives -1,
// which no masked mode can equal, so comparing with 0700 also fails for a missing path.
int modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type and special bits: a folder with st_mode 040700 compares as plain 0700.
    return int(st.st_mode & 0777);
}

// Creates missing parent folders first. The result of mkpath is not checked because open fails
// anyway when the parent is missing.
bool writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// ---- Where the folders are ------------------------------------------------------------------

TEST(AppFolders, FoldersFollowTheXdgFoldersOfTheUser)
{
    const QString home = testsupport::homePath();
    EXPECT_EQ(AppFolders::supportFolder(), home + QStringLiteral("/data/Ambrel.CorvanelleMac"));
    EXPECT_EQ(AppFolders::documentsFolder(),
              home + QStringLiteral("/data/Ambrel.CorvanelleMac/Documents"));
    EXPECT_EQ(AppFolders::cacheFolder(), home + QStringLiteral("/cache/Ambrel/Corvanelle"));
    EXPECT_EQ(AppFolders::temporaryFolder(),
              home + QStringLiteral("/cache/Ambrel/Corvanelle/Temporary"));
    EXPECT_EQ(modeOf(AppFolders::temporaryFolder()), 0700);

    const QString process = AppFolders::processTemporaryFolder();
    // Stops here on an empty path, since the checks below would say nothing useful about it.
    ASSERT_FALSE(process.isEmpty());
    EXPECT_TRUE(AppFolders::isInside(process, AppFolders::temporaryFolder()));
    EXPECT_EQ(modeOf(process), 0700);
    EXPECT_EQ(AppFolders::processTemporaryFolder(), process) << "one folder per process";
}

TEST(AppFolders, TemporaryFolderOpenToOthersIsClosedAndNoneWhenNoPrivateOneCanBeMade)
{
    QTemporaryDir fixture;
    ASSERT_TRUE(fixture.isValid());
    // Declared after the fixture, so it is destroyed first and the variable is restored before the
    // folder is deleted. The path expected below requires temporaryFolder to notice a variable
    // changed while the process runs.
    ScopedEnv cache("XDG_CACHE_HOME", fixture.filePath(QStringLiteral("cache")));
    const QString expected = fixture.filePath(QStringLiteral("cache/Ambrel/Corvanelle/Temporary"));
    EXPECT_EQ(AppFolders::temporaryFolder(), expected);
    EXPECT_EQ(modeOf(expected), 0700);
    // Made open to others by something else: closed again.
    ::chmod(QFile::encodeName(expected).constData(), 0777);
    // The same call that returns the path also repairs the mode, from 0777 back to 0700.
    EXPECT_EQ(AppFolders::temporaryFolder(), expected);
    EXPECT_EQ(modeOf(expected), 0700);

    // A symlink in place of the folder, pointing at a folder open to anyone: no temporary folder.
    QDir(expected).removeRecursively();
    const QString open = fixture.filePath(QStringLiteral("open"));
    QDir().mkpath(open);
    // QFile::link does not replace an existing entry, so the real folder had to be removed first
    // to free the name.
    ASSERT_TRUE(QFile::link(open, expected));
    // Refusal shows up as an empty string, so callers have to check for it before building a path
    // from the result.
    EXPECT_TRUE(AppFolders::temporaryFolder().isEmpty());
}

// ---- Deleting only inside the application's own folders -------------------------------------

struct RefusalCase
{
    const char *name;
    // A function and not a ready string, so the path is worked out, and its folders made, when the
    // test body runs and not when the cases are listed.
    QString (*path)();
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class CleanUpRefuses : public testing::TestWithParam<RefusalCase>
{
};

// A clean-up handed a folder that is not the application's own deletes nothing in it.
TEST_P(CleanUpRefuses, FoldersThatAreNotTheApplicationsOwn)
{
    // Called once and kept, because some cases create folders or links as they work out the path.
    const QString path = GetParam().path();
    // The process id keeps test processes running at the same time from sharing a marker in a
    // common folder such as the system's temporary one.
    const QString marker = path + QStringLiteral("/corvanelle-cleanup-marker-%1").arg(::getpid());
    // False where the user may not write, as an ordinary user in "/". The marker checks are then
    // skipped, but the refusals are still tested.
    const bool planted = QFileInfo(path).isWritable() && writeFile(marker);

    EXPECT_FALSE(AppFolders::emptyFolder(path).ok()) << path.toStdString();
    EXPECT_FALSE(AppFolders::removeInside(path).ok()) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
    if (planted) {
        EXPECT_FALSE(AppFolders::removeInside(marker).ok());
        EXPECT_TRUE(QFileInfo::exists(marker));
        // Removed with QFile directly, because removeInside has to refuse this path.
        QFile::remove(marker);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, CleanUpRefuses,
    testing::Values(
        RefusalCase{"systemTemporaryFolder", [] { return QDir::tempPath(); }},
        RefusalCase{"homeFolder", [] { return QDir::homePath(); }},
        RefusalCase{"root", [] { return QStringLiteral("/"); }},
        RefusalCase{"supportFolder",
                    [] {
                        // The folder must exist, or the refusal could come merely from its absence
                        // and the existence check would fail.
                        QDir().mkpath(AppFolders::supportFolder());
                        return AppFolders::supportFolder();
                    }},
        RefusalCase{"escapeFromTheCaches",
                    [] {
                        QDir().mkpath(AppFolders::cacheFolder());
                        // Starts with the cache folder's own path but climbs out: from
                        // home/cache/Ambrel/Corvanelle, three steps up end at home. A plain prefix
                        // comparison would accept it.
                        return AppFolders::cacheFolder() + QStringLiteral("/../../..");
                    }},
        RefusalCase{"cacheFolderSymlinkedToHome",
                    [] {
                        const QString link = AppFolders::cacheFolder() + QStringLiteral("/home");
                        QDir().mkpath(AppFolders::cacheFolder());
                        QFile::link(QDir::homePath(), link);
                        // The trailing "/." names the folder behind the link and not the link
                        // itself, which may be removed as an entry of the caches.
                        return link + QStringLiteral("/.");
                    }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AppFolders, RemovingTheCachesOrTemporaryFolderThemselvesIsRefused)
{
    QDir().mkpath(AppFolders::cacheFolder());
    EXPECT_FALSE(AppFolders::removeInside(AppFolders::cacheFolder()).ok());
    // The temporary folder lies inside the cache folder, so lying inside an allowed folder is not
    // enough: both roots are refused by themselves.
    EXPECT_FALSE(AppFolders::removeInside(AppFolders::temporaryFolder()).ok());
    EXPECT_TRUE(QFileInfo(AppFolders::cacheFolder()).isDir());
    EXPECT_TRUE(QFileInfo(AppFolders::temporaryFolder()).isDir());
}

TEST(AppFolders, ASymlinkInsideIsRemovedWithoutTouchingWhatItPointsAt)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString keep = outside.filePath(QStringLiteral("folder/keep.txt"));
    ASSERT_TRUE(writeFile(keep));
    const QString cache = AppFolders::cacheFolder() + QStringLiteral("/links");
    QDir().mkpath(cache);
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("folder")), cache + "/toFolder"));
    ASSERT_TRUE(QFile::link(keep, cache + "/toFile"));
    // Through the link: the target's folder resolves outside the caches.
    EXPECT_FALSE(AppFolders::removeInside(cache + QStringLiteral("/toFolder/keep.txt")).ok());
    // Here the link is the last part of the path, and emptying it would empty the outside folder.
    EXPECT_FALSE(AppFolders::emptyFolder(cache + QStringLiteral("/toFolder")).ok());

    // Emptying the parent removes both links as plain entries, without following them.
    EXPECT_TRUE(AppFolders::emptyFolder(cache).ok());
    EXPECT_TRUE(QDir(cache).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(keep));
}

TEST(AppFolders, EmptyingTheCachesKeepsTheTemporaryFolderAndLiveProcesses)
{
    QTemporaryDir fixture;
    ASSERT_TRUE(fixture.isValid());
    ScopedEnv cacheHome("XDG_CACHE_HOME", fixture.filePath(QStringLiteral("cache")));
    const QString cache = AppFolders::cacheFolder();
    const QString temporary = AppFolders::temporaryFolder();
    ASSERT_TRUE(AppFolders::isInside(temporary, cache));

    const QString live = QStringLiteral("%1/process-%2-abcdef").arg(temporary).arg(::getpid());
    // This number is above the highest process id Linux hands out, 4194304, so the folder counts
    // as left by a process that has ended.
    const QString gone = temporary + QStringLiteral("/process-2147483646-abcdef");
    for (const QString &file :
         {cache + "/a.act", cache + "/deep/er/b.bin", cache + "/.hidden", temporary + "/held",
          live + "/clip.mp4", gone + "/clip.mp4"})
        ASSERT_TRUE(writeFile(file));

    ASSERT_TRUE(AppFolders::emptyFolder(cache).ok());
    // QDir::Hidden is needed, or a leftover ".hidden" would go unnoticed.
    EXPECT_EQ(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Temporary")});
    // Emptying the caches passes over the temporary folder's contents too, not just the folder
    // itself.
    EXPECT_TRUE(QFileInfo::exists(temporary + "/held"));

    // Named directly, the temporary folder is emptied, except for folders whose process id is
    // still running. The live folder carries this test's own id.
    ASSERT_TRUE(AppFolders::emptyFolder(temporary).ok());
    EXPECT_FALSE(QFileInfo::exists(temporary + "/held"));
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(QFileInfo::exists(live + "/clip.mp4")) << "a running process keeps its files";
}

TEST(AppFolders, CachesOfEarlierBuildsJoinTheCacheFolder)
{
    QTemporaryDir fixture;
    ASSERT_TRUE(fixture.isValid());
    ScopedEnv cacheHome("XDG_CACHE_HOME", fixture.filePath(QStringLiteral("cache")));
    const QString earlier = AppFolders::earlierCacheFolder();
    EXPECT_EQ(earlier, fixture.filePath(QStringLiteral("cache/Ambrel.CorvanelleMac")));
    ASSERT_TRUE(writeFile(earlier + QStringLiteral("/MediaCacheFiles/media_1.xcache"), "m"));
    ASSERT_TRUE(writeFile(earlier + QStringLiteral("/NotePhotoCache/x"), "old"));
    // The same relative path exists on both sides with different bytes, so the surviving content
    // tells which one won.
    ASSERT_TRUE(writeFile(AppFolders::cacheFolder() + QStringLiteral("/NotePhotoCache/x"), "new"));
    ASSERT_TRUE(writeFile(fixture.filePath(QStringLiteral("cache/other-program/keep")), "k"));

    AppFolders::moveEarlierCaches(earlier);
    const QString cache = AppFolders::cacheFolder();
    QFile moved(cache + QStringLiteral("/MediaCacheFiles/media_1.xcache"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("m"));
    QFile kept(cache + QStringLiteral("/NotePhotoCache/x"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("new")) << "what is already there wins";
    // The losing file stays where it was and is not deleted, so the earlier folder outlives this
    // first call.
    EXPECT_TRUE(QFileInfo::exists(earlier + QStringLiteral("/NotePhotoCache/x")));
    EXPECT_FALSE(QFileInfo::exists(earlier + QStringLiteral("/MediaCacheFiles")));
    EXPECT_TRUE(QFileInfo::exists(fixture.filePath(QStringLiteral("cache/other-program/keep"))));

    QFile::remove(earlier + QStringLiteral("/NotePhotoCache/x"));
    // rmdir removes only an empty folder, hence the file goes first.
    QDir().rmdir(earlier + QStringLiteral("/NotePhotoCache"));
    // A second call is allowed. With nothing left to move, it removes the earlier folder itself.
    AppFolders::moveEarlierCaches(earlier);
    EXPECT_FALSE(QFileInfo::exists(earlier)) << "an emptied earlier folder goes";
}
