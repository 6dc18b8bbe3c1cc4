// SPDX-License-Identifier: AGPL-3.0-or-later
// Putting a backup or an export where the user chose: a complete copy or none, what was there
// kept on failure, and the reason in words the user can act on.
#include <platform/foundation/FileCopy.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Holds writes of this process to `bytes` per file while it lives, as a disk that fills up
// during the copy: a write past it fails with the system's reason, not with a signal.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};

} // namespace

TEST(PlaceCopy, AFailedCopySaysWhyAndLeavesNothingPartial)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source/export.docx"));
    writeBytes(source, QByteArray(3 << 20, 'n'));
    writeBytes(dir.filePath(QStringLiteral("source/package/part.xml")), "<part/>");
    const QString chosen = dir.filePath(QStringLiteral("chosen"));
    struct Case
    {
        const char *name;
        const char *source;   // inside source/
        const char *target;   // inside chosen/, or absolute
        const char *old;      // what the target held before, kept on failure ("" none)
        const char *said;     // in the reason
    };
    const Case cases[] = {
        {"missing folder", "export.docx", "gone/export.docx", "", "does not exist"},
        {"a file in the way", "export.docx", "plain.txt/export.docx", "", "is not a folder"},
        {"a folder in the way of a file", "export.docx", "folder.docx", "", "a folder"},
        {"missing source", "missing.docx", "export.docx", "old", "is missing"},
        {"disk full", "export.docx", "/dev/full", "", "No space left on device"},
        {"a folder onto a device", "package", "/dev/full", "", "cannot hold a folder"},
    };
    for (const Case &c : cases) {
        const QString target = c.target[0] == '/' ? QString::fromLatin1(c.target)
                                                   : chosen + QLatin1Char('/') + QLatin1String(c.target);
        if (c.target[0] == '/' && !QFileInfo::exists(target))
            continue; // no such device here
        QDir(chosen).removeRecursively();
        writeBytes(chosen + QStringLiteral("/plain.txt"), "plain");
        QDir().mkpath(chosen + QStringLiteral("/folder.docx"));
        if (*c.old)
            writeBytes(target, c.old);
        const QStringList before = entriesOf(chosen);
        const Result<void> placed = placeCopy(dir.filePath(QStringLiteral("source/")) + QLatin1String(c.source), target);
        ASSERT_FALSE(placed.ok()) << c.name;
        EXPECT_TRUE(placed.error().message.contains(QLatin1String(c.said)))
            << c.name << ": " << placed.error().message.toStdString();
        EXPECT_FALSE(placed.error().message.isEmpty()) << c.name;
        EXPECT_EQ(entriesOf(chosen), before) << c.name << ": nothing beside what was there";
        if (*c.old) {
            EXPECT_EQ(readBytes(target), QByteArray(c.old)) << c.name;
        }
    }
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/dev/full")) || !QFileInfo::exists(QStringLiteral("/dev")))
        << "a device is never removed";
}

// A disk that fills up part way through: the partial copy goes, what the user had there stays.
TEST(PlaceCopy, ADiskFullDuringTheCopyKeepsWhatWasThere)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("export.docx"));
    writeBytes(source, QByteArray(2 << 20, 'n'));
    const QString chosen = dir.filePath(QStringLiteral("chosen"));
    const QString target = chosen + QStringLiteral("/export.docx");
    writeBytes(target, "old");
    Result<void> placed;
    {
        FileSizeLimit limit(1 << 20);
        if (!limit.set())
            GTEST_SKIP() << "the file size limit cannot be set";
        placed = placeCopy(source, target);
    }
    ASSERT_FALSE(placed.ok());
    EXPECT_TRUE(placed.error().message.contains(QLatin1String("too large"), Qt::CaseInsensitive))
        << placed.error().message.toStdString();
    EXPECT_EQ(readBytes(target), QByteArray("old"));
    EXPECT_EQ(entriesOf(chosen), QStringList{QStringLiteral("export.docx")});
}

TEST(PlaceCopy, ACompleteCopyReplacesFilesAndFoldersWhole)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("file.apkg")), "new file");
    writeBytes(dir.filePath(QStringLiteral("package.oo3/contents.xml")), "new contents");
    writeBytes(dir.filePath(QStringLiteral("package.oo3/pictures/a.png")), "png");
    const QString chosen = dir.filePath(QStringLiteral("chosen"));
    struct Case
    {
        const char *source;
        const char *target;
        const char *oldFile; // a file of what was there before, relative to the target ("" it is the target)
        const char *check;   // a file of the copy, relative to the target ("" it is the target)
        const char *bytes;
    };
    const Case cases[] = {
        {"file.apkg", "new.apkg", nullptr, "", "new file"},
        {"file.apkg", "old.apkg", "", "", "new file"},
        {"package.oo3", "new.oo3", nullptr, "pictures/a.png", "png"},
        {"package.oo3", "old.oo3", "old-only.xml", "contents.xml", "new contents"},
    };
    for (const Case &c : cases) {
        QDir(chosen).removeRecursively();
        QDir().mkpath(chosen);
        const QString target = chosen + QLatin1Char('/') + QLatin1String(c.target);
        if (c.oldFile)
            writeBytes(*c.oldFile ? target + QLatin1Char('/') + QLatin1String(c.oldFile) : target, "old");
        const Result<void> placed = placeCopy(dir.filePath(QLatin1String(c.source)), target);
        ASSERT_TRUE(placed.ok()) << c.target << ": " << placed.error().message.toStdString();
        EXPECT_EQ(readBytes(*c.check ? target + QLatin1Char('/') + QLatin1String(c.check) : target), QByteArray(c.bytes))
            << c.target;
        if (c.oldFile && *c.oldFile) {
            EXPECT_FALSE(QFileInfo::exists(target + QLatin1Char('/') + QLatin1String(c.oldFile))) << c.target;
        }
        EXPECT_EQ(entriesOf(chosen), QStringList{QLatin1String(c.target)}) << c.target << ": nothing left beside it";
    }
}
