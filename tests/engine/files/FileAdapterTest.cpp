// SPDX-License-Identifier: AGPL-3.0-or-later
// The stdio wrappers accept backslash paths and tell end of file from errors by sign; the
// directory enumerator lists every entry and then reports the end.
#include <engine/files/QzFileAdapter.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Runs the low-level file and directory wrappers against real files in a temporary directory that
// the fixture creates afresh for each test. The helpers prepare files with plain stdio, so the
// wrappers read data they did not write themselves. Negative results are checked as closely as
// counts: -4 marks a bad argument, -1 a stream error and -5 the end of a listing. SetUp must find
// the directory valid before a path is built from it.
class FileAdapter : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::string path(const char *relative) const
    {
        return m_dir.path().toStdString() + "/" + relative;
    }

    void writeFile(const std::string &p, const std::string &content)
    {
        FILE *f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }

    QTemporaryDir m_dir;
};

TEST_F(FileAdapter, BackslashPathsWithADoubledSeparatorOpenTheSameFile)
{
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0700), 0);
    writeFile(path("sub/file.txt"), "hello");
    std::string backslashed = path("sub");
    for (char &c : backslashed) {
        if (c == '/')
            c = '\\';
    }
    // The path now holds no forward slash at all, so the open succeeds only if separators are
    // converted and the doubled one is tolerated.
    backslashed += "\\\\file.txt";   // one separator doubled

    FILE *f = _qz_Fopen(backslashed.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[8] = {};
    // Five of eight zeroed bytes are filled, which leaves the terminator EXPECT_STREQ needs.
    EXPECT_EQ(_qz_Fread(buffer, 5, f), 5);
    EXPECT_STREQ(buffer, "hello");
    _qz_Fclose(f);

    EXPECT_EQ(_qz_Fopen(path("missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(_qz_Fopen(nullptr, "rb"), nullptr);
}

TEST_F(FileAdapter, ShortReadsAndBadArgumentsAreToldApart)
{
    writeFile(path("forty"), std::string(40, 'x'));
    FILE *f = _qz_Fopen(path("forty").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[100];
    EXPECT_EQ(_qz_Fread(buffer, 100, f), 40);   // end of file: the short count
    EXPECT_EQ(_qz_Fread(buffer, 100, f), 0);
    EXPECT_EQ(_qz_Fread(nullptr, 10, f), -4);

    ASSERT_EQ(_qz_Fseek(f, 7, 0), 0);
    EXPECT_EQ(_qz_Fseek(f, 1, 3), -4);          // unknown whence
    EXPECT_EQ(_qz_Ftell(f), 7);                 // and the position stays
    // From the end the offset is added, as in stdio: 40 - 4 = 36.
    EXPECT_EQ(_qz_Fseek(f, -4, 2), 0);
    EXPECT_EQ(_qz_Ftell(f), 36);
    EXPECT_EQ(_qz_Fwrite("y", 1, f), -1);       // opened read-only: the stream reports an error
    _qz_Fclose(f);
    _qz_Fclose(nullptr);
}

TEST_F(FileAdapter, DirectoryEnumerationListsEveryEntryThenEnds)
{
    writeFile(path("a.txt"), "a");
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);

    qz_find_data entry;
    QZ_FIND_HANDLE h = qz_FindFirstFile(m_dir.path().toStdString().c_str(), &entry);
    ASSERT_FALSE(qz_IsErrorHandle(h));
    // Sets, because directory entries arrive in no fixed order.
    std::set<std::string> names;
    std::set<std::string> folders;
    int rc = 0;
    do {
        names.insert(entry.name);
        if (entry.isDirectory)
            folders.insert(entry.name);
    } while ((rc = qz_FindNextFile(h, &entry)) == 0);
    // The loop stops on any non-zero result, so this check separates the normal end from an error;
    // asking again must give the same answer.
    EXPECT_EQ(rc, -5);
    EXPECT_EQ(qz_FindNextFile(h, &entry), -5);
    EXPECT_EQ(qz_FindClose(h), 0);

    EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.txt", "folder"}));
    EXPECT_EQ(folders, (std::set<std::string>{".", "..", "folder"}));

    EXPECT_TRUE(qz_IsErrorHandle(qz_FindFirstFile(path("none").c_str(), &entry)));
    EXPECT_TRUE(qz_IsErrorHandle(qz_FindFirstFile(nullptr, &entry)));
    EXPECT_EQ(qz_FindNextFile(nullptr, &entry), -4);
}

TEST_F(FileAdapter, DesktopEntriesChangeNothing)
{
    writeFile(path("keep"), "k");
    EXPECT_EQ(qz_DeleteFile(path("keep").c_str()), 0);
    EXPECT_EQ(qz_MoveFile(path("keep").c_str(), path("moved").c_str()), 0);
    // Both calls reported success, yet the file must still exist under its old name.
    FILE *f = std::fopen(path("keep").c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f)
        std::fclose(f);

    char self[16];
    // Filled with non-zero bytes first, so the empty string can only come from the call storing a
    // terminator.
    std::memset(self, 'x', sizeof(self));
    qz_GetSelfPath(self, sizeof(self));
    EXPECT_STREQ(self, "");
}

} // namespace
