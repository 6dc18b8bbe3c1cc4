// SPDX-License-Identifier: AGPL-3.0-or-later
// A file's stamp stays the same while the file stands as it was, and changes with each way a
// file is written again: other contents of another length, the same length at another time,
// or another file renamed over it with the same length and time.
#include <platform/foundation/FileStamp.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Sets the file's modification time to the nanosecond.
void setModified(const QString &path, qint64 sec, long nsec)
{
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

TEST(FileStamp, StandsWhileTheFileDoesAndChangesWithEachRewrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("status"));
    struct Case
    {
        const char *name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"other length", [&] { write(path, "a longer text"); }},
        {"same length, time a nanosecond on",
         [&] {
             write(path, "other");
             setModified(path, 1700000000, 2);
         }},
        {"another file renamed over it, same length and time",
         [&] {
             const QString other = dir.filePath(QStringLiteral("other"));
             write(other, "first");
             setModified(other, 1700000000, 1);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        write(path, "first");
        setModified(path, 1700000000, 1);
        const FileStamp before = fileStampOf(path);
        ASSERT_TRUE(before.exists);
        EXPECT_EQ(before.size, 5);
        EXPECT_EQ(before.modifiedNs, 1700000000LL * 1000000000 + 1);
        EXPECT_EQ(fileStampOf(path), before); // read again untouched
        c.change();
        const FileStamp after = fileStampOf(path);
        EXPECT_TRUE(after.exists);
        EXPECT_NE(after, before);
    }
}

TEST(FileStamp, NoFileHasTheStampOfNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("gone"));
    EXPECT_EQ(fileStampOf(path), FileStamp{});
    EXPECT_FALSE(fileStampOf(path).exists);
    write(path, "");
    const FileStamp empty = fileStampOf(path);
    EXPECT_TRUE(empty.exists); // an empty file is a file
    EXPECT_EQ(empty.size, 0);
    EXPECT_NE(empty, FileStamp{});
    QFile::remove(path);
    EXPECT_EQ(fileStampOf(path), FileStamp{});
}
