// SPDX-License-Identifier: AGPL-3.0-or-later
// The one-time move of the library's documents out of the desktop's documents folder, over a
// fixture home folder: what the records name moves (or is copied, or linked), nothing else.
#include "NotebookFixture.h"

#include <db/LibraryFolderMove.h>
#include <model/QlBook.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

using namespace dbtest;

namespace {

// Each test gets its own home folder with the earlier folder and the new one laid out under it,
// and ten saved document records that name files in the earlier one. The files differ in how they
// are tied to the rest of the disk, which decides whether a document is moved, copied, linked or
// left.
class LibraryFolderMoveTest : public NotebookFixture
{
protected:
    void SetUp() override
    {
        // The base class goes first: it provides the store that the records below are added to.
        NotebookFixture::SetUp();
        ASSERT_TRUE(m_home.isValid());
        // The earlier library, with files of the user's own beside it.
        write(earlier("a.pdf"), "alpha");
        write(earlier("a.pdf.texts"), "alpha text");
        write(earlier("a.pdf.md5"), "alpha id");
        write(earlier("Papers/b.epub"), "beta");
        write(earlier("mine.txt"), "the user's");
        write(earlier("Papers/unrecorded.pdf"), "not in the library");
        write(home("Desktop/shared.pdf"), "shared");
        // A hard link gives the file a second name outside the library, which is why it is copied
        // rather than moved. Both names must lie on one file system, as they do under the one
        // temporary home.
        ASSERT_TRUE(::link(QFile::encodeName(home("Desktop/shared.pdf")).constData(),
                           QFile::encodeName(earlier("shared.pdf")).constData()) == 0);
        write(home("Elsewhere/c.pdf"), "gamma");
        // The folder itself is a symbolic link, so "Linked/c.pdf" is really a file in Elsewhere,
        // and is linked to instead of moved.
        ASSERT_TRUE(QFile::link(home("Elsewhere"), earlier("Linked")));
        write(earlier("Projects/d.pdf"), "delta");
        // The new folder already has a file of this name with other bytes: neither may be
        // overwritten, and the record keeps its old place. For same.pdf the bytes agree, so only
        // the record has to change.
        write(earlier("clash.pdf"), "old bytes");
        write(library("clash.pdf"), "other bytes");
        write(earlier("same.pdf"), "same");
        write(library("same.pdf"), "same");
        write(home("escape.pdf"), "outside");

        int n = 0;
        // "missing.pdf" has a record but no file, "../escape.pdf" leads out of the earlier folder,
        // and "Papers/b.epub" comes twice, as two records of one file.
        for (const char *relative :
             {"a.pdf", "Papers/b.epub", "shared.pdf", "Linked/c.pdf", "Projects/d.pdf",
              "missing.pdf", "../escape.pdf", "clash.pdf", "same.pdf", "Papers/b.epub"})
            addBook(QString::fromUtf8(relative), ++n);
        ASSERT_TRUE(mainContext()->save().ok());
    }

    QString home(const QString &relative) const { return m_home.filePath(relative); }
    QString earlier(const QString &relative) const { return home("Documents/" + relative); }
    QString library(const QString &relative) const
    {
        return home(".local/share/Ambrel.CorvanelleMac/Documents/" + relative);
    }
    // A googletest assertion leaves only the function it stands in and needs a void return type,
    // so after a failure here SetUp carries on with the next file.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing file and an empty one both read as an empty array, so each file of the fixture has
    // some content. Symbolic links are followed.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void addBook(const QString &relative, int n)
    {
        auto *book = dynamic_cast<QlBook *>(mainContext()->insertNewObject(QlBook::entityName()));
        ASSERT_TRUE(book);
        // 62 letters and a two-digit number give a 64-character identity that differs for each
        // record; the seventh ends in "07".
        book->setIdentity(QString(62, QLatin1Char('e')) + QStringLiteral("%1").arg(n, 2, 10,
                                                                                    QLatin1Char('0')));
        // "Papers/b.epub" splits into "Papers" and "b.epub". Without a slash lastIndexOf() gives
        // -1, so the path stays null and mid(0) returns the whole name.
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        book->setPath(slash < 0 ? QString() : relative.left(slash));
        book->setFile(relative.mid(slash + 1));
        book->setBookurl(earlier(relative));
    }
    QStringList bookUrls()
    {
        QStringList urls;
        // Reads through the main context, so changes not yet saved show as well; reset the context
        // first to see what the store holds.
        const Result<QList<store::Record *>> books =
            mainContext()->fetch(store::FetchRequest(QlBook::entityName()));
        for (store::Record *r : books.value())
            urls << dynamic_cast<QlBook *>(r)->bookurl();
        return urls;
    }
    Result<LibraryFolderMoveReport> run()
    {
        // Documents in the folders of the last argument stay where they are and are linked to from
        // the new folder, as Projects/d.pdf is.
        return LibraryFolderMove::run(mainContext(), earlier({}), library({}),
                                      {earlier("Projects")});
    }

    QTemporaryDir m_home;
};

} // namespace

TEST_F(LibraryFolderMoveTest, RecordedDocumentsMoveAndEverythingElseStays)
{
    const Result<LibraryFolderMoveReport> report = run();
    ASSERT_TRUE(report.ok()) << report.error().message.toStdString();
    // The report names documents, not records or files: b.epub appears once for its two records,
    // and the .texts and .md5 files that move along with a.pdf are not listed. The missing and the
    // escaping document appear in none of the five lists.
    EXPECT_EQ(report->moved, (QStringList{"a.pdf", "Papers/b.epub"}));
    EXPECT_EQ(report->copied, QStringList{"shared.pdf"});
    EXPECT_EQ(report->linked, (QStringList{"Linked/c.pdf", "Projects/d.pdf"}));
    EXPECT_EQ(report->present, QStringList{"same.pdf"});
    EXPECT_EQ(report->failed, QStringList{"clash.pdf"});

    struct Expect
    {
        const char *path;
        QByteArray bytes; // empty: no file there
    };
    const QList<Expect> earlierFolder{
        {"a.pdf", {}}, {"a.pdf.texts", {}}, {"a.pdf.md5", {}}, {"Papers/b.epub", {}},
        {"shared.pdf", "shared"}, {"Linked/c.pdf", "gamma"}, {"Projects/d.pdf", "delta"},
        {"clash.pdf", "old bytes"}, {"same.pdf", "same"}, {"mine.txt", "the user's"},
        {"Papers/unrecorded.pdf", "not in the library"}};
    for (const Expect &e : earlierFolder)
        EXPECT_EQ(read(earlier(e.path)), e.bytes) << "earlier folder: " << e.path;
    const QList<Expect> newFolder{
        {"a.pdf", "alpha"}, {"a.pdf.texts", "alpha text"}, {"a.pdf.md5", "alpha id"},
        {"Papers/b.epub", "beta"}, {"shared.pdf", "shared"}, {"Linked/c.pdf", "gamma"},
        {"Projects/d.pdf", "delta"}, {"clash.pdf", "other bytes"}, {"same.pdf", "same"},
        {"mine.txt", {}}, {"Papers/unrecorded.pdf", {}}, {"missing.pdf", {}}};
    for (const Expect &e : newFolder)
        EXPECT_EQ(read(library(e.path)), e.bytes) << "new folder: " << e.path;

    // Linked documents are only read where they are; the copy of a shared one is a file apart.
    EXPECT_TRUE(QFileInfo(library("Linked/c.pdf")).isSymLink());
    EXPECT_TRUE(QFileInfo(library("Projects/d.pdf")).isSymLink());
    EXPECT_FALSE(QFileInfo(library("shared.pdf")).isSymLink());
    EXPECT_EQ(read(home("Desktop/shared.pdf")), QByteArray("shared"));
    EXPECT_EQ(read(home("escape.pdf")), QByteArray("outside"));

    // The records name their new places, saved; those left behind keep their old one.
    mainContext()->reset();
    const QStringList urls = bookUrls();
    for (const char *moved : {"a.pdf", "Papers/b.epub", "shared.pdf", "Linked/c.pdf",
                              "Projects/d.pdf", "same.pdf"})
        EXPECT_TRUE(urls.contains(library(moved))) << moved;
    EXPECT_EQ(urls.count(library("Papers/b.epub")), 2) << "both records of one file";
    for (const char *kept : {"clash.pdf", "missing.pdf"})
        EXPECT_TRUE(urls.contains(earlier(kept))) << kept;

    // A second start finds nothing more to do.
    const Result<LibraryFolderMoveReport> again = run();
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->moved.isEmpty() && again->copied.isEmpty() && again->linked.isEmpty());
}

TEST_F(LibraryFolderMoveTest, AFailedSaveOfTheRecordsPutsEveryFileBack)
{
    // The trigger is written through a connection of its own, but it lives in the database file
    // and so acts on the context's save too. It refuses the update of one record, same.pdf, whose
    // own file needs no move, so the save fails while the other documents have work to undo.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE UPDATE ON Book WHEN NEW.file = 'same.pdf' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    const Result<LibraryFolderMoveReport> report = run();
    EXPECT_FALSE(report.ok());
    for (const char *path : {"a.pdf", "a.pdf.texts", "Papers/b.epub", "shared.pdf"})
        EXPECT_TRUE(QFileInfo(earlier(path)).isFile()) << path;
    // Both questions are needed: exists() follows a symbolic link and says no for a dangling one,
    // which isSymLink() still finds.
    for (const char *path : {"a.pdf", "a.pdf.texts", "Papers/b.epub", "shared.pdf",
                             "Linked/c.pdf", "Projects/d.pdf"})
        EXPECT_FALSE(QFileInfo(library(path)).exists() || QFileInfo(library(path)).isSymLink())
            << path;
    // This file was in the new folder before the run, so undoing must not take it away.
    EXPECT_EQ(read(library("same.pdf")), QByteArray("same"));
    // The records name the old places again, in memory as in the store.
    EXPECT_FALSE(bookUrls().contains(library("a.pdf")));
    mainContext()->reset();
    EXPECT_FALSE(bookUrls().contains(library("a.pdf")));
}

TEST_F(LibraryFolderMoveTest, NothingMovesWhenTheFoldersAreTheSame)
{
    const Result<LibraryFolderMoveReport> report =
        LibraryFolderMove::run(mainContext(), earlier({}), earlier({}), {});
    // Equal folders are a success with nothing to do, not an error, and the document keeps its
    // bytes.
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report->moved.isEmpty() && report->copied.isEmpty());
    EXPECT_EQ(read(earlier("a.pdf")), QByteArray("alpha"));
}
