// SPDX-License-Identifier: AGPL-3.0-or-later
// A file panel starts in the folder last used while it exists, else the caller's own folder,
// else the user's documents folder, else home; never the working directory. A save panel starts
// in the folder its caller names while that exists.

#include <platform/ui/FilePanelFolder.h>

#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct StartCase
{
    const char *name;
    const char *remembered; // relative to the fixture's folder; "" for nothing remembered
    const char *preferred;  // the caller's folder
    const char *documents;
    const char *expected; // "~" for the home folder
};

template<std::size_t N>
void check(const StartCase (&cases)[N],
           QString (*start)(const UserDefaults &, const QString &, const QString &))
{
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (const char *made : {"Books", "Documents", "Downloads"})
            ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(made)));
        UserDefaults defaults(root.filePath(QStringLiteral("test.defaults")));
        const auto at = [&root](const char *name) {
            return *name ? root.filePath(QString::fromLatin1(name)) : QString();
        };
        if (*c.remembered)
            FilePanelFolder::rememberIn(defaults, at(c.remembered) + QStringLiteral("/chosen.pdf"));
        const QString expected =
            QString::fromLatin1(c.expected) == u"~" ? QDir::homePath() : at(c.expected);
        EXPECT_EQ(start(defaults, at(c.preferred), at(c.documents)), QDir::cleanPath(expected));
    }
}

} // namespace

TEST(FilePanelFolder, StartsInTheFirstFolderThatStillExists)
{
    const StartCase cases[] = {
        {"nothing used: documents", "", "", "Documents", "Documents"},
        {"last used wins over documents", "Books", "", "Documents", "Books"},
        {"last used wins over the caller's folder", "Books", "Downloads", "Documents", "Books"},
        {"nothing used: the caller's folder", "", "Downloads", "Documents", "Downloads"},
        {"last used since deleted", "Gone", "", "Documents", "Documents"},
        {"caller's folder missing", "", "NoDownloads", "Documents", "Documents"},
        {"no documents folder either", "", "", "NoDocuments", "~"},
    };
    check(cases, FilePanelFolder::startIn);
}

TEST(FilePanelFolder, SavesStartInTheNamedFolderBeforeTheOneLastUsed)
{
    const StartCase cases[] = {
        {"the named folder wins over the last used", "Books", "Downloads", "Documents",
         "Downloads"},
        {"named folder missing: the last used", "Books", "NoDownloads", "Documents", "Books"},
        {"nothing named: the last used", "Books", "", "Documents", "Books"},
        {"nothing named nor used: documents", "", "", "Documents", "Documents"},
        {"nothing left: home", "Gone", "NoDownloads", "NoDocuments", "~"},
    };
    check(cases, FilePanelFolder::savingStartIn);
}

TEST(FilePanelFolder, RemembersTheFolderOfWhatWasChosen)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Exports/Maps")));
    UserDefaults defaults(root.filePath(QStringLiteral("test.defaults")));
    const QString documents = root.path();
    // A file to be saved does not exist yet; its folder is what was used.
    FilePanelFolder::rememberIn(defaults, root.filePath(QStringLiteral("Exports/new.pdf")));
    EXPECT_EQ(FilePanelFolder::startIn(defaults, {}, documents), root.filePath(QStringLiteral("Exports")));
    // A folder chosen as such is remembered itself, not its parent.
    FilePanelFolder::rememberIn(defaults, root.filePath(QStringLiteral("Exports/Maps")));
    EXPECT_EQ(FilePanelFolder::startIn(defaults, {}, documents),
              root.filePath(QStringLiteral("Exports/Maps")));
    // A cancelled panel keeps what was used before.
    FilePanelFolder::rememberIn(defaults, QString());
    EXPECT_EQ(FilePanelFolder::startIn(defaults, {}, documents),
              root.filePath(QStringLiteral("Exports/Maps")));
    // Kept across a restart.
    defaults.synchronize();
    UserDefaults again(root.filePath(QStringLiteral("test.defaults")));
    EXPECT_EQ(FilePanelFolder::startIn(again, {}, documents),
              root.filePath(QStringLiteral("Exports/Maps")));
}
