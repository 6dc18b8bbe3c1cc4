// SPDX-License-Identifier: AGPL-3.0-or-later
// The document library: folder listings with their reserved names, the current folder, the
// folder-tree search, document records, and deleting a document with its file (only ever
// inside the documents folder).
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

#include <QDir>
#include <QFile>

using namespace dbtest;

namespace {

// Puts the documents folder and the database folder below one directory given at construction, so
// the tool under test lists and deletes files in a temporary tree. Library::SetUp installs it as
// the application's services.
class LibraryServices : public QlAppServices
{
public:
    explicit LibraryServices(QString dir)
        : m_dir(std::move(dir))
    {}
    // Must name the same folder as docs() does: a file made by touch("alpha.pdf") has to lie at
    // documentPath() + "/alpha.pdf" for the tool to find it.
    QString documentPath() override { return m_dir + QStringLiteral("/Documents"); }
    QString dbPath() override { return m_dir + QStringLiteral("/db"); }

private:
    QString m_dir;
};

// Gives each test a fresh documents folder with known folders and files, on top of the notebook
// records of NotebookFixture. Records and files are independent: a test that needs the file of a
// document creates it with touch().
class Library : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        // Ownership passes to QlAppServices, and TearDown ends it by setting null.
        QlAppServices::setInstance(std::make_unique<LibraryServices>(m_root.path()));
        // The defaults outlive a single test. A folder left there by an earlier one would move the
        // starting point, and several tests count on beginning at the top without choosing a
        // folder.
        UserDefaults::standardUserDefaults()->removeObjectForKey(
            QStringLiteral("quillon_currentdirectory"));
        // Covers names with a special meaning at the top, and "Inbox" once more below Papers,
        // where it is an ordinary folder. mkpath also creates the parents, so the first entry
        // brings the documents folder itself into being.
        for (const char *dir : {"Inbox", "Papers/Inbox", "Papers/Old", "Set.corvanelleset",
                                "2024.corvanellebackupall", "Physics Notes"})
            QDir().mkpath(docs(dir));
        // Comes after the folders, because opening a QFile for writing does not create
        // directories. The upper-case extension and the .txt file probe which files count as
        // documents.
        for (const char *file : {"Report.PDF", "notes.txt", "Papers/Mechanics.epub",
                                 "Physics Notes/lecture.pdf", "Inbox/inboxed.pdf"})
            touch(file);
    }
    void TearDown() override
    {
        UserDefaults::standardUserDefaults()->removeObjectForKey(
            QStringLiteral("quillon_currentdirectory"));
        // Drops the services while m_root still exists, so no later test meets paths into a
        // removed directory.
        QlAppServices::setInstance(nullptr);
        NotebookFixture::TearDown();
    }
    // Without an argument the result ends in a slash, "<root>/Documents/". The current-folder test
    // uses that form as one of its stored values.
    QString docs(const QString &relative = {}) const
    {
        return m_root.filePath(QStringLiteral("Documents/") + relative);
    }
    // Creates a one-byte file below the documents folder, or below base when one is given. A
    // failed open ends this helper and marks the test failed, but the calling test runs on.
    void touch(const QString &relative, const QString &base = {})
    {
        QFile f(base.isEmpty() ? docs(relative) : base + QLatin1Char('/') + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // The deleted documents are kept as a list inside the "uistatus" map of the settings. A
    // missing map or key converts to an empty list.
    QVariantList deletedBooks()
    {
        return tool()
            ->getSetting()
            ->valueForKey(QStringLiteral("uistatus"))
            .toMap()
            .value("delbooks")
            .toList();
    }

    // Removed with its contents when the fixture object is destroyed, which is after TearDown.
    QTemporaryDir m_root;
};

} // namespace

// The flag adds the .corvanelleset folder to the list, while Inbox and the backup folder stay out
// either way. Inside Papers, the results are still paths from the documents folder, "Papers/Old"
// and not "Old".
TEST_F(Library, ReservedNamesAreHiddenOnlyAtTheTop)
{
    EXPECT_EQ(tool()->getSubFolders(), (QStringList{"Papers", "Physics Notes"}));
    EXPECT_EQ(tool()->getSubFolders(true),
              (QStringList{"Papers", "Physics Notes", "Set.corvanelleset"}));
    EXPECT_EQ(tool()->getSubDocuments(), (QStringList{"Report.PDF"}));
    tool()->setCurrentFolder("Papers");
    EXPECT_EQ(tool()->getSubFolders(), (QStringList{"Papers/Inbox", "Papers/Old"}));
    EXPECT_EQ(tool()->getSubDocuments(), (QStringList{"Papers/Mechanics.epub"}));
}

// Traces Papers/Old, Papers, top, top: the last step changes nothing yet is still posted, which
// makes four posts. At the top parentFolder() is a null string, which differs from the empty
// string that names the top itself.
TEST_F(Library, GoingUpFromTheTopStaysAtTheTopAndTellsTheLibrary)
{
    QObject observer;
    int posted = 0;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("CurrFolderChanged"),
                                                     nullptr,
                                                     [&](const Notification &) { ++posted; });
    tool()->setCurrentFolder("Papers/Old");
    tool()->setCurrentFolder("..");
    EXPECT_EQ(tool()->currentFolder(), QStringLiteral("Papers"));
    tool()->setCurrentFolder("..");
    tool()->setCurrentFolder("..");
    EXPECT_EQ(tool()->currentFolder(), QStringLiteral(""));
    EXPECT_TRUE(tool()->parentFolder().isNull());
    EXPECT_EQ(posted, 4);
    // A folder that does not exist can be current; it lists nothing and does not fall back to the
    // top.
    tool()->setCurrentFolder("Missing");
    EXPECT_TRUE(tool()->getSubFolders().isEmpty());
}

// The folder the library shows is kept in the settings, where earlier builds left absolute
// folders (the folder of the last document read); the library never shows a folder above
// its documents folder, and the top's documents are those filed at the top.
TEST_F(Library, TheCurrentFolderIsAlwaysInsideTheDocumentsFolder)
{
    struct Case
    {
        QString stored;
        QString current;
        bool hasParent;
    };
    // An absolute path counts only below this documents folder, so "/elsewhere/Documents" gives
    // the top although its last part matches. "Papers/../.." climbs out and also ends at the top,
    // while "./Papers/" is reduced to "Papers".
    const QList<Case> cases{
        {docs(), "", false},
        {docs("Papers/Old"), "Papers/Old", true},
        {QDir::cleanPath(docs()) + "/", "", false},
        {m_root.path(), "", false},
        {"/elsewhere/Documents", "", false},
        {"../Documents", "", false},
        {"Papers/../..", "", false},
        {"./Papers/", "Papers", true},
        {"Papers", "Papers", true},
    };
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // Writes past setCurrentFolder, so the getters have to normalise what they read.
        defaults->setStringForKey(c.stored, QStringLiteral("quillon_currentdirectory"));
        EXPECT_EQ(tool()->currentFolder(), c.current);
        EXPECT_EQ(!tool()->parentFolder().isNull(), c.hasParent);
        // Chosen through the folder tree, the same folders are stored relative.
        tool()->setCurrentFolder(c.stored);
        EXPECT_EQ(defaults->stringForKey(QStringLiteral("quillon_currentdirectory")), c.current);
    }
    // With the absolute form stored, the folder filter and the listing must still take it for the
    // top.
    defaults->setStringForKey(docs(), QStringLiteral("quillon_currentdirectory"));
    EXPECT_EQ(tool()->getAllBooksByTag(QStringLiteral("$$$Folders")).size(), 2);
    EXPECT_EQ(tool()->getSubFolders(), (QStringList{"Papers", "Physics Notes"}));
}

// "PHYSICS" finds lecture.pdf through its folder's name alone. An empty search text finds nothing,
// not everything.
TEST_F(Library, DocumentSearchMatchesFileAndFolderNamesInAnyCase)
{
    QStringList found = tool()->searchDocuments("PHYSICS");
    EXPECT_EQ(found, (QStringList{"Physics Notes/lecture.pdf"}));
    found = tool()->searchDocuments("report");
    EXPECT_EQ(found, (QStringList{"Report.PDF"}));
    EXPECT_TRUE(tool()->searchDocuments("notes.txt").isEmpty()); // not a document type
    EXPECT_EQ(tool()->searchCorvanelleSet("set"), (QStringList{"Set.corvanelleset"}));
    EXPECT_TRUE(tool()->searchDocuments({}).isEmpty());
}

// docB was visited at second 200 and docA at second 100, so docB's row leads.
TEST_F(Library, DocumentRowsNewestVisitFirst)
{
    tool()->getBookFromMd5(docA())->setLastvisit(QDateTime::fromSecsSinceEpoch(100, Qt::UTC));
    tool()->getBookFromMd5(docB())->setLastvisit(QDateTime::fromSecsSinceEpoch(200, Qt::UTC));
    ASSERT_TRUE(mainContext()->save().ok());
    const QList<QVariantMap> rows = tool()->getBooksAsRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value("md5long").toString(), docB());
    EXPECT_TRUE(rows.at(0).contains("objectID"));
    EXPECT_EQ(tool()->getBooksCount(), 2);
}

// The companion is the document's file name with ".md5" appended. The entry left in the settings
// holds the identity and the file name.
TEST_F(Library, DeletingRemovesTheFileAndItsCompanionsAndRemembersTheDocument)
{
    touch("alpha.pdf");
    touch("alpha.pdf.md5");
    tool()->deleteBookByMd5(docA());
    EXPECT_FALSE(QFile::exists(docs("alpha.pdf")));
    EXPECT_FALSE(QFile::exists(docs("alpha.pdf.md5")));
    EXPECT_EQ(tool()->getBookFromMd5(docA()), nullptr);
    EXPECT_EQ(deletedBooks(), (QVariantList{QVariantMap{{"md5", docA()}, {"file", "alpha.pdf"}}}));
}

TEST_F(Library, NothingHappensForAnUnknownDocumentOrOneWithoutAFile)
{
    tool()->getBookFromMd5(docB())->setFile(QString());
    ASSERT_TRUE(mainContext()->save().ok());
    // Has the length of a real identity but belongs to no record.
    tool()->deleteBookByMd5(QStringLiteral("e").repeated(64));
    tool()->deleteBookByMd5(docB());
    EXPECT_NE(tool()->getBookFromMd5(docB()), nullptr);
    // Neither call may leave a half-made change waiting in the context.
    EXPECT_FALSE(mainContext()->hasChanges());
}

// A record from a notebook file or a sync peer may carry a path that climbs out of the
// documents folder; the file there must survive.
TEST_F(Library, ARecordPathLeadingOutsideTheDocumentsFolderDeletesNoFile)
{
    // From the documents folder, ".." and "victim.pdf" lead to exactly this file, so it would be
    // gone if the path were followed.
    touch("victim.pdf", m_root.path());
    QlBook *book = tool()->getBookFromMd5(docA());
    book->setPath(QStringLiteral(".."));
    book->setFile(QStringLiteral("victim.pdf"));
    ASSERT_TRUE(mainContext()->save().ok());
    tool()->deleteBookByMd5(docA());
    EXPECT_TRUE(QFile::exists(m_root.filePath("victim.pdf")));
    // The record is deleted and remembered all the same; only the file is spared.
    EXPECT_EQ(tool()->getBookFromMd5(docA()), nullptr);
    EXPECT_EQ(deletedBooks().size(), 1);
}

// By its text, "linked/victim.pdf" lies inside the documents folder. The escape shows only once
// the link is resolved, so comparing path prefixes is not enough.
TEST_F(Library, ASymlinkedFolderLeadingOutsideDeletesNoFile)
{
    QDir().mkpath(m_root.filePath("outside"));
    touch("victim.pdf", m_root.filePath("outside"));
    ASSERT_TRUE(QFile::link(m_root.filePath("outside"), docs("linked")));
    QlBook *book = tool()->getBookFromMd5(docA());
    book->setPath(QStringLiteral("linked"));
    book->setFile(QStringLiteral("victim.pdf"));
    ASSERT_TRUE(mainContext()->save().ok());
    tool()->deleteBookByMd5(docA());
    EXPECT_TRUE(QFile::exists(m_root.filePath("outside/victim.pdf")));
}

TEST_F(Library, LinkedFoldersAreRememberedByNameOnlyWhenReadable)
{
    QTemporaryDir outside;
    // Of the three calls just this one has both an existing folder and a name; the next lacks the
    // folder and the last lacks the name.
    tool()->addDocLinkName(outside.path(), QStringLiteral("Papers"));
    tool()->addDocLinkName(outside.filePath(QStringLiteral("missing")), QStringLiteral("Gone"));
    tool()->addDocLinkName(outside.path(), QString());
    const QVariantMap dirs = tool()->bookmarkedDirs();
    EXPECT_EQ(dirs.keys(), QStringList{QStringLiteral("Papers")});
    // The folder is stored as the UTF-8 bytes of its absolute path, not as a string.
    EXPECT_EQ(QString::fromUtf8(dirs.value(QStringLiteral("Papers")).toByteArray()),
              QFileInfo(outside.path()).absoluteFilePath());

    // A new tool reads them back from the user defaults.
    QlModelTool fresh;
    EXPECT_EQ(fresh.bookmarkedDirs(), dirs);
}
