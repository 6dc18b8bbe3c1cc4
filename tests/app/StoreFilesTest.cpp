// SPDX-License-Identifier: AGPL-3.0-or-later
// Swapping a replacement or a compacted copy in place of the live store: every step may fail,
// and the folder must still hold a whole store (the old one or the new one) afterwards.
#include <app/NotebookStoreFiles.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Outcome = NotebookStoreFiles::SwapOutcome;

// Runs NotebookStoreFiles on real files in a temporary folder and reads the result back by
// content. Stores are written as short tagged texts, so "old1" or "new0" shows both which store a
// part came from and which part it is. The parameterised test counts renames and makes one of them
// fail, then checks the outcome, the four live parts and that nothing is left aside. The recovery
// tests skip the swap: they lay out the folders as a killed process would leave them and call
// recoverInterruptedSwap directly. The last test covers ensureFolder on a path that is a file.
const QString kMain = QStringLiteral("Corvanelles.sqlite");

// Returns void because the ASSERT macros need it; a failed open therefore ends only this helper,
// and the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the parents first, since QFile does not make folders. This is also how the media
    // folder, the aside folder and the incoming folder come to exist.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A store's file (or, for the media folder, its one file "m") reads as this text; "-" for none.
QString contentOf(const QString &folder, const QString &name)
{
    // The media part is a folder and cannot be read as text, so its marker file stands for it. A
    // missing folder and a missing marker both read as "-".
    QString path = folder + QLatin1Char('/') + name;
    if (name.endsWith(QLatin1String(".files")))
        path += QStringLiteral("/m");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("-");
    return QString::fromUtf8(f.readAll());
}

// Writes the four parts of a store; a part whose tag is empty is left out.
void writeStore(const QString &folder, const QString &tag, const char *which)
{
    // The flags rely on the order of this list: 0 main, 1 wal, 2 shm, 3 media. The string in which
    // must hold at least four characters.
    const QStringList names = NotebookStoreFiles::storeFileNames();
    for (int i = 0; i < 4; ++i) {
        if (which[i] != '1')
            continue;
        const QString path =
            folder + QLatin1Char('/') + names[i] + (i == 3 ? QStringLiteral("/m") : QString());
        // The index is part of the text, so a part moved to the wrong name is noticed too. For
        // example "old" with "1001" writes "old0" to the main file and "old3" to m in the media
        // folder.
        writeFile(path, (tag + QString::number(i)).toUtf8());
    }
}

enum class Kind { Replace, Vacuum };

struct SwapCase
{
    // Becomes the test's name suffix, so it must be unique in the list and made of letters, digits
    // or underscores.
    const char *name;
    Kind kind;
    const char *live;     // which of main, wal, shm, media exist ("1" each)
    const char *incoming; // which the replacement or copy brings
    // Counts moves aside and moves in together, in the order they are made. With 0 nothing fails,
    // because the counter is already 1 at the first comparison.
    int failRename;       // the rename that fails (1-based), 0 for none
    Outcome outcome;
    const char *expect[4]; // contents of main, wal, shm, media afterwards
};

class StoreSwap : public testing::TestWithParam<SwapCase>
{
};

// Builds the live and the incoming store, runs one swap and compares all four live parts, so that
// a mix of old and new parts is caught as well as a missing one.
TEST_P(StoreSwap, LeavesAWholeStore)
{
    const SwapCase &c = GetParam();
    QTemporaryDir dir;
    const QString folder = dir.path();
    NotebookStoreFiles::FileOps ops = NotebookStoreFiles::FileOps::real();
    int renames = 0;
    // Must be copied before ops.rename is overwritten; otherwise the new function would end up
    // calling itself.
    auto real = ops.rename;
    ops.rename = [&](const QString &from, const QString &to) {
        // The chosen rename reports failure without touching the disk. Later ones have a higher
        // count and go through, so the moves that undo a failed swap can succeed.
        return ++renames == c.failRename ? false : real(from, to);
    };
    NotebookStoreFiles files(folder, ops);
    writeStore(folder, QStringLiteral("old"), c.live);
    const QString source = c.kind == Kind::Replace ? files.replaceFolder() : files.tempFolder();
    writeStore(source, QStringLiteral("new"), c.incoming);

    const Outcome got =
        c.kind == Kind::Replace ? files.applyReplacement() : files.applyVacuumCopy();
    EXPECT_EQ(got, c.outcome);
    const QStringList names = NotebookStoreFiles::storeFileNames();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(contentOf(folder, names[i]), QString::fromLatin1(c.expect[i]))
            << qPrintable(names[i]);
    // Holds for every outcome, including Failed: the old parts have gone back and the folder
    // itself is removed. recoverInterruptedSwap works from this folder.
    EXPECT_FALSE(QFileInfo::exists(files.asideFolder()));
    if (got == Outcome::Failed) { // the incoming store is still there for the next start
        EXPECT_EQ(contentOf(source, kMain), QStringLiteral("new0"));
    }
}

// The rename numbers follow from the swap order: live parts go aside, companions come in, the main
// file comes last. With "1111" on both sides, 1 to 4 go aside and 8 is the main file. With "1110"
// live, 1 to 3 go aside, so 5 is the second companion and the first must be taken out again. A
// compacted copy leaves the media folder alone, so 1 to 3 go aside and 4 is the main file. Without
// an incoming main file there is nothing to do, even if companions wait.
INSTANTIATE_TEST_SUITE_P(Swaps, StoreSwap,
                         testing::Values(SwapCase{"replaceAll",
                                                  Kind::Replace,
                                                  "1111",
                                                  "1111",
                                                  0,
                                                  Outcome::Swapped,
                                                  {"new0", "new1", "new2", "new3"}},
                                         SwapCase{"replaceWithoutCompanions",
                                                  Kind::Replace,
                                                  "1111",
                                                  "1000",
                                                  0,
                                                  Outcome::Swapped,
                                                  {"new0", "-", "-", "-"}},
                                         SwapCase{"replaceIntoEmptyFolder",
                                                  Kind::Replace,
                                                  "0000",
                                                  "1001",
                                                  0,
                                                  Outcome::Swapped,
                                                  {"new0", "-", "-", "new3"}},
                                         SwapCase{"replaceFailsMovingAside",
                                                  Kind::Replace,
                                                  "1111",
                                                  "1111",
                                                  2,
                                                  Outcome::Failed,
                                                  {"old0", "old1", "old2", "old3"}},
                                         SwapCase{"replaceFailsMovingMainIn",
                                                  Kind::Replace,
                                                  "1111",
                                                  "1111",
                                                  8,
                                                  Outcome::Failed,
                                                  {"old0", "old1", "old2", "old3"}},
                                         SwapCase{"replaceFailsMovingCompanionIn",
                                                  Kind::Replace,
                                                  "1110",
                                                  "1111",
                                                  5,
                                                  Outcome::Failed,
                                                  {"old0", "old1", "old2", "-"}},
                                         SwapCase{"nothingToReplace",
                                                  Kind::Replace,
                                                  "1111",
                                                  "0110",
                                                  0,
                                                  Outcome::NothingToDo,
                                                  {"old0", "old1", "old2", "old3"}},
                                         SwapCase{"vacuumKeepsMedia",
                                                  Kind::Vacuum,
                                                  "1111",
                                                  "1000",
                                                  0,
                                                  Outcome::Swapped,
                                                  {"new0", "-", "-", "old3"}},
                                         SwapCase{"vacuumFailsMovingIn",
                                                  Kind::Vacuum,
                                                  "1111",
                                                  "1000",
                                                  4,
                                                  Outcome::Failed,
                                                  {"old0", "old1", "old2", "old3"}},
                                         SwapCase{"noVacuumCopy",
                                                  Kind::Vacuum,
                                                  "1111",
                                                  "0000",
                                                  0,
                                                  Outcome::NothingToDo,
                                                  {"old0", "old1", "old2", "old3"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// No main file in the live folder means the new store never became whole, so the parts set aside
// win.
TEST(StoreSwapRecovery, KilledBeforeTheMainFileMovedInRestoresTheOldStore)
{
    QTemporaryDir dir;
    NotebookStoreFiles files(dir.path());
    // The live files went aside and one companion of the new store arrived; then the process died.
    writeStore(files.asideFolder(), QStringLiteral("old"), "1110");
    // A stray companion of the new store occupies the name that "old1" must return to, so recovery
    // has to replace it and not merely fill gaps.
    writeFile(dir.path() + QStringLiteral("/Corvanelles.sqlite-wal"), "new1");
    files.recoverInterruptedSwap();
    EXPECT_EQ(contentOf(dir.path(), kMain), QStringLiteral("old0"));
    EXPECT_EQ(contentOf(dir.path(), kMain + QStringLiteral("-wal")), QStringLiteral("old1"));
    EXPECT_FALSE(QFileInfo::exists(files.asideFolder()));
}

// The main file moves in last, so its presence in the live folder marks the new store as complete.
TEST(StoreSwapRecovery, KilledAfterTheMainFileMovedInKeepsTheNewStore)
{
    QTemporaryDir dir;
    NotebookStoreFiles files(dir.path());
    // Only two companions remain aside, with no main file, so there is no whole old store to go
    // back to. Recovery discards them.
    writeStore(files.asideFolder(), QStringLiteral("old"), "0110");
    writeStore(dir.path(), QStringLiteral("new"), "1000");
    files.recoverInterruptedSwap();
    EXPECT_EQ(contentOf(dir.path(), kMain), QStringLiteral("new0"));
    EXPECT_FALSE(QFileInfo::exists(files.asideFolder()));
}

TEST(StoreFolder, APlainFileWhereTheFolderBelongsIsAnError)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Ambrel.CorvanelleMac");
    writeFile(path, "x");
    // The path is taken by a file, so the folder cannot be made. The error must carry this path in
    // its message.
    const Result<void> r = NotebookStoreFiles(path).ensureFolder();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              QStringLiteral("Expected a folder to store application data, found a file (%1).")
                  .arg(path));
}

} // namespace
