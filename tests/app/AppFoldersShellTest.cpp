// SPDX-License-Identifier: AGPL-3.0-or-later
// The shell answers the application's own folders, and its first start moves the documents an
// earlier build kept in the desktop's documents folder, once.
#include "ShellFixture.h"

#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Runs the application shell through a fixture and judges it by the folders it answers and by
// bytes on disk. One case leaves the configured paths empty and compares the folders the shell
// falls back to. The other launches three times on one fixture, changing files and the stored
// marker between runs, each run ended before the next begins. The two helpers lay files out before
// a launch and read them back after it.
void write(const QString &path, const QByteArray &bytes)
{
    // Opening for writing makes the file but not its folders, so "Papers" has to exist first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    // A file that can't be opened reads the same as an empty one, so absence is checked with
    // QFileInfo::exists instead.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ShellFolders, EveryPartAnswersTheApplicationsOwnFolders)
{
    ShellFixture f;
    AppEnvironment env = f.environment();
    // Both paths are emptied before the delegate is built from env, so the answers below are the
    // shell's own and not the fixture's.
    env.documentPath.clear();
    env.dbFolder.clear();
    AppDelegate app(env);
    const QString home = testsupport::homePath();
    EXPECT_EQ(app.documentPath(), home + QStringLiteral("/data/Ambrel.CorvanelleMac/Documents"));
    EXPECT_EQ(app.dbPath(), home + QStringLiteral("/data/Ambrel.CorvanelleMac"));
    EXPECT_EQ(app.cachePath(), home + QStringLiteral("/cache/Ambrel/Corvanelle"));
    EXPECT_EQ(app.tempPath(), AppFolders::temporaryFolder());
    EXPECT_TRUE(AppFolders::isInside(app.tempPath(), home));
    EXPECT_EQ(QlAppServices::instance().documentPath(), app.documentPath());
    const QString clips = QlStorePaths::processTempFolder(QStringLiteral("Clips"));
    EXPECT_TRUE(AppFolders::isInside(clips, app.tempPath())) << clips.toStdString();
}

TEST(ShellFolders, FirstStartMovesTheEarlierLibraryOnce)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch()); // nothing to move yet: an empty library
    store::Context *main = f.app->managedObjectContext();
    auto *book = dynamic_cast<QlBook *>(main->insertNewObject(QlBook::entityName()));
    ASSERT_TRUE(book);
    // Path and file together name "Papers/a.pdf", the relative place where the old build's copy is
    // written below.
    book->setIdentity(QString(64, QLatin1Char('a')));
    book->setPath(QStringLiteral("Papers"));
    book->setFile(QStringLiteral("a.pdf"));
    ASSERT_TRUE(main->save().ok());
    f.end();

    // What a build that kept the library in ~/Documents left there.
    write(f.earlierDocuments() + QStringLiteral("/Papers/a.pdf"), "alpha");
    write(f.earlierDocuments() + QStringLiteral("/mine.txt"), "the user's");
    write(f.earlierDocuments() + QStringLiteral("/juxFavoriteColors.data"), "favourites");
    // The launch above already counted as a first start. Without its marker, the next launch does
    // the move again.
    f.defaults->removeObjectForKey(QStringLiteral("corvanelle_earlierlibrarymoved"));
    ASSERT_TRUE(f.launch());
    EXPECT_EQ(read(f.documents() + QStringLiteral("/Papers/a.pdf")), QByteArray("alpha"));
    EXPECT_FALSE(QFileInfo::exists(f.earlierDocuments() + QStringLiteral("/Papers/a.pdf")));
    // No record names mine.txt, so it stays where the user put it and gets no copy in the new
    // folder.
    EXPECT_EQ(read(f.earlierDocuments() + QStringLiteral("/mine.txt")), QByteArray("the user's"));
    EXPECT_FALSE(QFileInfo::exists(f.documents() + QStringLiteral("/mine.txt")));
    // This file is copied rather than moved: both folders hold it afterwards.
    for (const QString &folder : {f.earlierDocuments(), f.documents()})
        EXPECT_EQ(read(folder + QStringLiteral("/juxFavoriteColors.data")), QByteArray("favourites"));
    const Result<QList<store::Record *>> books =
        f.app->managedObjectContext()->fetch(store::FetchRequest(QlBook::entityName()));
    ASSERT_TRUE(books.ok());
    ASSERT_EQ(books->size(), 1);
    // The record was not edited, yet its address now lies in the new folder.
    EXPECT_EQ(dynamic_cast<QlBook *>(books->first())->bookurl(),
              f.documents() + QStringLiteral("/Papers/a.pdf"));
    f.end();

    // Later starts leave ~/Documents alone, even when a recorded name turns up there again.
    QFile::remove(f.documents() + QStringLiteral("/Papers/a.pdf"));
    // The record still names this file and its place in the new folder is free, so only the
    // marker, left set this time, keeps it from being moved.
    write(f.earlierDocuments() + QStringLiteral("/Papers/a.pdf"), "the user's own again");
    ASSERT_TRUE(f.launch());
    EXPECT_EQ(read(f.earlierDocuments() + QStringLiteral("/Papers/a.pdf")),
              QByteArray("the user's own again"));
    EXPECT_FALSE(QFileInfo::exists(f.documents() + QStringLiteral("/Papers/a.pdf")));
}

} // namespace
