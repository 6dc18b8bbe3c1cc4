// SPDX-License-Identifier: AGPL-3.0-or-later
// The one file interface over memory files and disk files: which store serves a path, the
// write switch, seeking rules of memory handles, 64-bit positions of large disk files, path
// normalisation and the fixed open-file table.
#include <engine/files/QzFile.h>
#include <engine/files/QzMemPak.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Checks path normalisation, the routing of opens between registered memory files and the disk,
// and the table of open-file records. The parameterised cases compare one input with one expected
// result, while the FrontEnd tests write a real file, usually register it as a memory file, work
// on it through qz_ calls and then read the disk with plain stdio to see which copy changed. The
// write switch and the registered files outlive a single test, so the fixture resets both after
// each one. A file has to exist on disk before it is registered if its content is to be loaded.
struct NormaliseCase {
    const char *name;
    const char *path;
    const char *expected;
};

class PathNormalisation : public testing::TestWithParam<NormaliseCase> {};

TEST_P(PathNormalisation, ResolvesDotDotSegments)
{
    EXPECT_EQ(parseFilePath_full(GetParam().path), GetParam().expected);
}

// Only backslashes separate segments here. In x\a\b\..\..\c the first pair of dots cancels b and
// the second cancels a, leaving x\c. Surplus dots are dropped: a\..\..\c becomes c, while a
// leading pair leaves its separator behind, so ..\x\y becomes \x\y. The name field becomes part of
// the test name, so it has to be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(FrontEnd, PathNormalisation, testing::Values(
    NormaliseCase{"oneLevel", "a\\b\\..\\c", "a\\c"},
    NormaliseCase{"twoLevels", "x\\a\\b\\..\\..\\c", "x\\c"},
    NormaliseCase{"separateRuns", "a\\b\\..\\c\\d\\..\\e", "a\\c\\e"},
    NormaliseCase{"absolute", "\\root\\dir\\..\\file", "\\root\\file"},
    NormaliseCase{"leadingDotDot", "..\\x\\y", "\\x\\y"},
    NormaliseCase{"climbsPastARelativeStart", "a\\..\\..\\c", "c"},
    NormaliseCase{"slashesLeftAlone", "a/b/../c", "a/b/../c"},
    NormaliseCase{"nothingToDo", "a\\b\\c.pdf", "a\\b\\c.pdf"},
    NormaliseCase{"longPrefix",
                  "\\0123456789012345678901234567890123456789\\0123456789012345678901234567890123456789\\"
                  "0123456789\\..\\end",
                  "\\0123456789012345678901234567890123456789\\0123456789012345678901234567890123456789\\end"}),
    [](const auto &info) { return std::string(info.param.name); });

class FrontEnd : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Runs even when an assertion ends a test early, so a test that switched writing off cannot
    // affect the next one.
    void TearDown() override
    {
        qz_EnableFile(1);
        qz_CloseAllPakFiles();   // releases the memory files registered by a test
    }

    std::string path(const char *relative) const
    {
        return m_dir.path().toStdString() + "/" + relative;
    }

    // Returns void because ASSERT_NE needs that; a failed assertion leaves this helper but does
    // not stop the calling test.
    static void writeFile(const std::string &p, const std::string &content)
    {
        FILE *f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }

    // A file that cannot be opened gives the same empty string as an empty file.
    static std::string readFile(const std::string &p)
    {
        std::string out;
        if (FILE *f = std::fopen(p.c_str(), "rb")) {
            char buffer[256];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
                out.append(buffer, n);
            std::fclose(f);
        }
        return out;
    }

    // Reads from the current position, not from the start, and leaves the handle at the end. An
    // error result stops the loop just as the end of the file does.
    static std::string readAll(QZFILE *f)
    {
        std::string out;
        char buffer[64];
        int n;
        while ((n = qz_Fread(buffer, sizeof(buffer), f)) > 0)
            out.append(buffer, size_t(n));
        return out;
    }

    QTemporaryDir m_dir;
};

TEST_F(FrontEnd, MemoryFilesShadowDiskFilesForReadingButNotForUpdate)
{
    const std::string p = path("doc.bin");
    writeFile(p, "disk");
    qz_AddMemFile(p.c_str(), 0);

    QZFILE *w = qz_Fopen(p.c_str(), "wb");   // empties the memory copy, not the disk file
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qz_Fwrite("memory", 6, w), 6);
    qz_Fclose(w);

    QZFILE *r = qz_Fopen(p.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(readAll(r), "memory");
    qz_Fclose(r);
    EXPECT_EQ(readFile(p), "disk");

    QZFILE *u = qz_Fopen(p.c_str(), "w+");   // update modes go to the disk
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(qz_Fwrite("new", 3, u), 3);
    qz_Fclose(u);
    EXPECT_EQ(readFile(p), "new");
}

TEST_F(FrontEnd, MemoryFilesRegisterOnceWhateverTheCaseAndWriteBackOnRequest)
{
    const std::string p = path("Notes.dat");
    writeFile(p, "first");
    qz_AddMemFile(p.c_str(), 1);
    // The whole path is upper-cased, directory included, so on a case-sensitive file system no
    // disk file answers to it and only the memory file can satisfy the open.
    std::string upper = p;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    qz_AddMemFile(upper.c_str(), 0);   // the same file: kept as first registered

    QZFILE *f = qz_Fopen(upper.c_str(), "rb");   // found case-insensitively
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "first");
    ASSERT_EQ(qz_Fseek(f, 0, 2), 0);
    // The handle was opened with "rb", yet a memory file accepts the write and grows from 5 to 10
    // bytes.
    EXPECT_EQ(qz_Fwrite("+more", 5, f), 5);
    qz_FlushMemFile(f);
    qz_Fclose(f);
    EXPECT_EQ(readFile(p), "first+more");

    QZFILE *g = qz_Fopen(p.c_str(), "rb");
    // Overwrites one byte in place. No flush call follows, so closing all files has to carry the
    // change to disk.
    ASSERT_EQ(qz_Fseek(g, 0, 0), 0);
    EXPECT_EQ(qz_Fwrite("F", 1, g), 1);
    qz_Fclose(g);
    qz_CloseAllPakFiles();   // write-back flag set: the change reaches the disk
    EXPECT_EQ(readFile(p), "First+more");
}

TEST_F(FrontEnd, EmptyMemoryFileLeavesTheDiskFileUntouched)
{
    const std::string p = path("keep.dat");
    writeFile(p, "keep");
    qz_AddMemFile(p.c_str(), 1);
    // The memory copy is now empty while its write-back flag is set; neither the single flush nor
    // the flush of all files may truncate the disk file.
    QZFILE *w = qz_Fopen(p.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    qz_FlushMemFile(w);
    qz_Fclose(w);
    qz_FlushAllMemFiles();
    EXPECT_EQ(readFile(p), "keep");
}

TEST_F(FrontEnd, WriteSwitchStopsEveryWrite)
{
    const std::string p = path("w.dat");
    // Opened while writing is still allowed, so the test covers both a handle that is already open
    // and a new open. The open creates the file, and the refused write leaves it empty.
    QZFILE *open = qz_Fopen(p.c_str(), "wb");
    ASSERT_NE(open, nullptr);
    qz_EnableFile(0);
    EXPECT_EQ(qz_Fopen(path("other.dat").c_str(), "wb"), nullptr);
    EXPECT_EQ(qz_Fwrite("abc", 3, open), 0);
    qz_Fclose(open);
    EXPECT_EQ(readFile(p), "");
    qz_EnableFile(1);
    EXPECT_EQ(qz_Fopen(path("missing.dat").c_str(), "rb"), nullptr);
}

// The handle is first placed at start, then moved by offset and whence; result is what that second
// seek returns and position is what qz_Ftell reports afterwards.
struct SeekCase {
    const char *name;
    int64_t start;
    int64_t offset;
    int whence;
    int result;
    int64_t position;
};

// FrontEnd already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class MemorySeek : public FrontEnd, public testing::WithParamInterface<SeekCase> {};

TEST_P(MemorySeek, ClampsToTheFile)
{
    const SeekCase &c = GetParam();
    const std::string p = path("hundred.bin");
    writeFile(p, std::string(100, 'm'));
    qz_AddMemFile(p.c_str(), 0);
    QZFILE *f = qz_Fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(qz_Fseek(f, c.start, 0), 0);
    EXPECT_EQ(qz_Fseek(f, c.offset, c.whence), c.result);
    EXPECT_EQ(qz_Ftell(f), c.position);
    qz_Fclose(f);
}

// Each row runs on 100 bytes. With whence 2 the offset is subtracted: 10 gives 90, 200 would give
// -100 and becomes 0, and -5 would give 105 and becomes 100. With whence 1 it is added, so 50 - 20
// = 30. A clamped seek still returns 0; an unknown whence returns -1 and leaves the position at
// 40.
INSTANTIATE_TEST_SUITE_P(FrontEnd, MemorySeek, testing::Values(
    SeekCase{"fromEndCountsBack", 0, 10, 2, 0, 90},
    SeekCase{"fromEndBeforeStart", 0, 200, 2, 0, 0},
    SeekCase{"fromEndNegativeClamps", 0, -5, 2, 0, 100},
    SeekCase{"fromStartPastEnd", 0, 150, 0, 0, 100},
    SeekCase{"relativeBack", 50, -20, 1, 0, 30},
    SeekCase{"relativeBeforeStart", 50, -80, 1, 0, 0},
    SeekCase{"unknownWhence", 40, 5, 3, -1, 40}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FrontEnd, MemoryReadStopsAtTheEnd)
{
    const std::string p = path("hundred.bin");
    writeFile(p, std::string(100, 'm'));
    qz_AddMemFile(p.c_str(), 0);
    QZFILE *f = qz_Fopen(p.c_str(), "rb");
    ASSERT_EQ(qz_Fseek(f, 90, 0), 0);
    char buffer[50];
    EXPECT_EQ(qz_Fread(buffer, 50, f), 10);
    EXPECT_EQ(qz_Fread(buffer, 50, f), 0);
    qz_Fclose(f);
}

TEST_F(FrontEnd, DiskFilesBeyondFourGibibytesSeekAndTellIn64Bits)
{
    const std::string p = path("large.pdf");
    // The value is 5368709243. Cut to 32 bits it would be 1073741947, which lies in the file's
    // hole, so a truncated seek would read zeros instead of the marker.
    const int64_t far = (int64_t(5) << 30) + 123;   // past both 2 GiB and 4 GiB
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "%%EOF", 5, far), 5);   // sparse: takes no disk space
    ::close(fd);

    QZFILE *f = qz_Fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(qz_Fseek(f, 0, 2), 0);
    EXPECT_EQ(qz_Ftell(f), far + 5);
    ASSERT_EQ(qz_Fseek(f, far, 0), 0);
    char buffer[8] = {};
    EXPECT_EQ(qz_Fread(buffer, 8, f), 5);
    EXPECT_STREQ(buffer, "%%EOF");
    // Disk handles add the offset from the end, so -5 steps back; memory handles subtract it and
    // need a positive 5 for the same move.
    ASSERT_EQ(qz_Fseek(f, -5, 2), 0);
    EXPECT_EQ(qz_Ftell(f), far);
    qz_Fclose(f);
}

TEST_F(FrontEnd, BackslashPathsAreNormalisedBeforeOpening)
{
    ASSERT_EQ(::mkdir(path("d").c_str(), 0700), 0);
    writeFile(path("target.txt"), "found");
    std::string tricky = path("d");
    for (char &c : tricky) {
        if (c == '/')
            c = '\\';
    }
    // The segment d and the dots after it cancel out, which leaves target.txt directly in the
    // temporary directory.
    tricky += "\\..\\target.txt";
    QZFILE *f = qz_Fopen(tricky.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "found");
    qz_Fclose(f);
}

TEST(FileManagerTable, KeepsTwentyRecordsAndFindsThemByHandle)
{
    FileManager manager;
    for (uint64_t h = 1; h <= 20; ++h)
        EXPECT_TRUE(manager.AddFile("file", "rb", h));
    EXPECT_FALSE(manager.AddFile("one too many", "rb", 21));

    // Moves add up: 100 + 12884901888 gives 12884901988, which needs more than 32 bits.
    manager.MoveCurrentPosition(7, 100);
    manager.MoveCurrentPosition(7, int64_t(3) << 32);
    ASSERT_NE(manager.FindFile(7), nullptr);
    EXPECT_EQ(manager.FindFile(7)->position, 100 + (int64_t(3) << 32));
    manager.UpdateCurrentPosition(99, 5);   // unknown handle: nothing happens

    // Frees one of the twenty records, without which the next AddFile would be refused like handle
    // 21.
    manager.RemoveFile(7);
    EXPECT_EQ(manager.FindFile(7), nullptr);
    const std::string longPath(400, 'p');
    EXPECT_TRUE(manager.AddFile(longPath.c_str(), "rb+extra", 42));
    // Overlong strings are cut, not refused: the path keeps 255 of 400 characters and the mode 7
    // of 8. The new record starts at position 0, whatever the removed one had reached.
    EXPECT_EQ(std::strlen(manager.FindFile(42)->path), 255u);
    EXPECT_STREQ(manager.FindFile(42)->mode, "rb+extr");
    EXPECT_EQ(manager.FindFile(42)->position, 0);
}

} // namespace
