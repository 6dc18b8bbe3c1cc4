// SPDX-License-Identifier: AGPL-3.0-or-later
// Notebook files, packages, document backups and history archives written by the document
// pane: what goes in, under which names, and what the user is told when something fails.
#include "DocumentPaneFixture.h"

#include <app/PackageOpener.h>
#include <board/NotebookPackage.h>
#include <db/NotebookFileImport.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/FileCopy.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Document ids made of 32 equal characters, so the order A, B, C, D is also the sorted order that
// several expected lists below use. The tests also rely on them as file names in the library, with
// .pdf added.
const QString kPkgA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kPkgB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString kPkgC = QStringLiteral("cccccccccccccccccccccccccccccccc");
const QString kPkgD = QStringLiteral("dddddddddddddddddddddddddddddddd");

struct ProcessRun
{
    // Stays at -1 with an empty output when the program gives no result, so a check for exit code
    // 0 or for an expected output fails instead of passing by accident.
    int exitCode = -1;
    QString out;
};

ProcessRun runProcess(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // False both when 30 seconds pass and when the program never started, so a machine lacking one
    // of the command line tools lands here too.
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

// Hidden files are listed as well, so a leftover temporary file with a dot name would show up in
// an exact comparison. Folders are not listed. The sort is needed because QDirIterator promises no
// order.
QStringList packageFilesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A file that cannot be opened gives the same empty array as an empty file, so a check through
// this helper only says something when the expected bytes are not empty.
QByteArray readPackageFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders too: writing "taken.corvanellepkg/keep.txt" turns "taken.corvanellepkg"
// into a folder. The assertion leaves only this helper, which is why it returns void; the calling
// test is marked as failed but runs on.
void writePackageFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes are flushed when f goes out of scope, so callers can read or copy the file as soon
    // as this returns.
    f.write(bytes);
}

// Inserts the note in the main context and does not save. Tests save once after all their records
// are set up and before they post a request. The id also goes into the title, so "N1" becomes
// "note N1".
QlBookNote *addPackageNote(PaneFixture &f, const QString &id, const QString &topic, const QString &md5)
{
    store::Context *main = f.shell.app->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
    note->setPrimitiveValue(QStringLiteral("noteid"), id);
    note->setPrimitiveValue(QStringLiteral("topicid"), topic);
    note->setPrimitiveValue(QStringLiteral("bookmd5"), md5);
    note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("note ") + id);
    return note;
}

// Posts a requestAndWait to the pane and waits until its wait display ends.
void requestAndWait(PaneFixture &f, const QString &name, const QVariantMap &info)
{
    // Must exist before the post, since the end of the wait may be announced while the post is
    // still being delivered. A new recorder for each call also keeps the end of an earlier request
    // from counting for this one.
    NotificationRecorder stop(QStringLiteral("StopWaitHUD"));
    NotificationCenter::defaultCenter()->postNotificationName(name, f.pane, info);
    // qWaitFor keeps the event loop running, which queued work needs in order to finish. After 20
    // seconds the assertion ends this helper only, so the checks that follow in the test still
    // run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stop.infos.isEmpty(); }, 20000));
}

// Notebook file names inside an archive's extraction, and the notebooks each holds.
QStringList notebooksInFile(const QString &notebookFile)
{
    // Only the plan is made here and its notebook ids are read; the import itself is not started,
    // so the library of the test is not the subject of the check.
    auto plan = NotebookFileImport::prepare(notebookFile, QlModelTool::globalInstance().get());
    if (!plan) {
        // ASSERT macros cannot be used in a function that returns a value. ADD_FAILURE marks the
        // test as failed, and the empty list then differs from what the caller expects.
        ADD_FAILURE() << plan.error().message.toStdString();
        return {};
    }
    QStringList ids = plan->topicIds;
    // Sorted so that callers can compare with a sorted list, whatever order the plan gives.
    ids.sort();
    return ids;
}

} // namespace

// One row of the table: a raw title in UTF-8 and the whole export name expected for it, stamp
// included.
struct NameCase
{
    const char *title;
    const char *expected;
};

class PackageNames : public testing::TestWithParam<NameCase>
{};

TEST_P(PackageNames, FollowTheFileNameRule)
{
    // A fixed time makes the stamp predictable. The single digits show the padding: 1 March at
    // 13:04:05 becomes 2026-03-01-13-04-05.
    const QDateTime now(QDate(2026, 3, 1), QTime(13, 4, 5));
    EXPECT_EQ(QlTopic::exportName(QString::fromUtf8(GetParam().title), now),
              QString::fromUtf8(GetParam().expected));
}

// The rows fix these rules: a stamp at the end of a title is replaced, not doubled, while other
// brackets such as "(week 3)" stay. Characters unfit for file names are dropped without a
// substitute, so "and/or?" becomes "andor". Line breaks go, outer blanks are trimmed, and an empty
// title leaves the stamp alone.
INSTANTIATE_TEST_SUITE_P(
    Table, PackageNames,
    testing::Values(
        NameCase{"Biology", "Biology(2026-03-01-13-04-05)"},
        NameCase{"Biology(2024-01-02-03-04-05)", "Biology(2026-03-01-13-04-05)"},
        NameCase{"  Cells\r\n and/or? tissues* ", "Cells andor tissues(2026-03-01-13-04-05)"},
        NameCase{"a|b<c>\"d\"%e\\f", "abcdef(2026-03-01-13-04-05)"},
        NameCase{"Notes (week 3)", "Notes (week 3)(2026-03-01-13-04-05)"},
        NameCase{"", "(2026-03-01-13-04-05)"}));

// A file name holds 255 bytes: a long title is cut before the stamp, at a whole character, so
// that the package, the notebook file and the journal beside it can all be made.
TEST(PackageNamesCut, LongTitlesAreCutBeforeTheStampToNamesTheDiskTakes)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(13, 4, 5));
    const QString stamp = QStringLiteral("(2026-03-01-13-04-05)");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The cases agree with a limit of 200 bytes for the title: 200 letters of one byte, 66
    // characters of three bytes (198, as one more would make 201), 50 of four. With the stamp of
    // 21 bytes and the longest extension tried here, 20 bytes, a name comes to 241 at most.
    const struct
    {
        const char *name;
        QString title;
        // Counted in UTF-16 units, as QString::left does, so 50 pictographs count as 100. An odd
        // number there would split a surrogate pair.
        qsizetype kept; // characters of the title kept
    } cases[] = {
        {"latin", QString(300, QLatin1Char('x')), 200},
        {"chinese", QString(120, QChar(0x7B14)), 66},                 // 3 bytes each
        {"pictographs", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(80), 2 * 50}, // 4 bytes, 2 units
        {"fits", QStringLiteral("Cell biology"), 12},
    };
    for (const auto &c : cases) {
        const QString name = QlTopic::exportName(c.title, now);
        EXPECT_EQ(name, c.title.left(c.kept) + stamp) << c.name;
        for (const char *extension : {".corvanellepkg", ".corvanelles-journal"}) {
            // Opening for writing creates the file, so the file system itself judges the length of
            // the name. The temporary folder removes the files afterwards.
            QFile file(folder.filePath(name + QLatin1String(extension)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << c.name << extension << " "
                                                         << file.errorString().toStdString();
        }
    }
}

TEST(PackageEntries, OnlyPlainRelativeNames)
{
    struct Case
    {
        const char *path, *file, *entry;
    };
    // An empty entry means the name is refused. One slash at the end of the path is accepted, but
    // an empty, "." or ".." part inside it is not, nor is an absolute path. The file name must be
    // a bare name, so "../a.pdf" is refused even though it would stay close by.
    const Case cases[] = {
        {"", "a.pdf", "a.pdf"},
        {"Papers", "a.pdf", "Papers/a.pdf"},
        {"Papers/2024/", "a.pdf", "Papers/2024/a.pdf"},
        {"/etc", "passwd", ""},
        {"../..", "x.pdf", ""},
        {"Papers/../../x", "a.pdf", ""},
        {"Papers//x", "a.pdf", ""},
        {"./Papers", "a.pdf", ""},
        {"Papers", "../a.pdf", ""},
        {"Papers", "", ""},
        {"Papers", "..", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NotebookPackage::entryName(QString::fromUtf8(c.path), QString::fromUtf8(c.file)),
                  QString::fromUtf8(c.entry))
            << c.path << " / " << c.file;
    }
}

TEST(PackageDocuments, ListBorrowedAndBlankPagesOnceEach)
{
    PaneFixture f;
    QlTopic *topic = f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000001"), kPkgB);
    topic->setBooklist(kPkgA + QStringLiteral("|") + kPkgB);
    // The maps hold their lists as JSON text for each document. A borrows pages from C twice,
    // which must count once, and B takes a blank page from D. The empty string, the empty object
    // and the text that is not JSON must be passed over without losing the other entries.
    topic->setOptions(QVariantMap{
        {QStringLiteral("bookPageMap"),
         QVariantMap{{kPkgA, QStringLiteral("[{\"page\":1},{\"linkBookmd5\":\"%1\"},{\"linkBookmd5\":\"%1\"}]").arg(kPkgC)},
                     {kPkgB, QString()}}},
        {QStringLiteral("bookBlankMap"),
         QVariantMap{{kPkgB, QStringLiteral("[{\"blankSelList\":[{\"blankBookmd5\":\"%1\"},{}]}]").arg(kPkgD)},
                     {kPkgA, QStringLiteral("not json")}}}});
    // The order is part of the check: the documents of the book list come first, then the one that
    // lends pages, then the one that gives the blank page.
    EXPECT_EQ(NotebookPackage::includedDocuments(topic), (QStringList{kPkgA, kPkgB, kPkgC, kPkgD}));
    // Only its own document: just that one.
    QlTopic *single = f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000009"), kPkgA);
    EXPECT_EQ(NotebookPackage::includedDocuments(single), QStringList{kPkgA});
}

TEST(PackageWriting, PackageCarriesTheNotebookAndItsDocumentsAndReopens)
{
    PaneFixture f;
    QlBook *a = f.addBook(kPkgA);
    a->setPath(QStringLiteral("Course/Week 1"));
    // QFile::rename does not create folders, so the target folder has to be made before the PDF
    // moves to the place that setPath names.
    QDir().mkpath(QlModelTool::allPathNameForPathFile(QStringLiteral("Course/Week 1")));
    QFile::rename(QlModelTool::allPathNameForPathFile(kPkgA + QStringLiteral(".pdf")),
                  QlModelTool::allPathNameForPathFile(QStringLiteral("Course/Week 1/") + kPkgA
                                                      + QStringLiteral(".pdf")));
    // A companion file next to the PDF, which has to travel with it and keep the same folder.
    writePackageFile(QlModelTool::allPathNameForPathFile(QStringLiteral("Course/Week 1/") + kPkgA
                                                  + QStringLiteral(".pdf.texts")),
              "recognised text");
    f.addBook(kPkgB);
    f.addBook(kPkgC); // lends pages only
    QlTopic *topic = f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000001"), kPkgA);
    // The title already ends in an old stamp. The proposed name must carry a new one instead,
    // while the blank before the bracket stays.
    topic->setTitle(QStringLiteral("Cell biology (2020-01-01-00-00-00)"));
    topic->setBooklist(kPkgA + QStringLiteral("|") + kPkgB);
    topic->setOptions(QVariantMap{
        {QStringLiteral("bookPageMap"),
         QVariantMap{{kPkgB, QStringLiteral("[{\"linkBookmd5\":\"%1\"}]").arg(kPkgC)}}}});
    addPackageNote(f, QStringLiteral("N1"), QStringLiteral("0A000000-0000-4000-8000-000000000001"), kPkgA);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());

    QTemporaryDir out;
    const QString target = out.path() + QStringLiteral("/mine.corvanellepkg");
    // The replies are queued before the request, because the pane asks its questions while
    // requestAndWait is still running.
    f.shell.prompts->savePaths = {target};
    f.shell.prompts->answers = {1}; // the notice of where the package is: Show in Folder
    requestAndWait(f, QStringLiteral("AppShareTopic"),
            {{QStringLiteral("topic"), QStringLiteral("0A000000-0000-4000-8000-000000000001")}, {QStringLiteral("package"), true}});
    // Fatal on purpose: first() below must not be called on an empty list.
    ASSERT_EQ(f.shell.prompts->savePanels.size(), 1);
    const SavePanelRequest panel = f.shell.prompts->savePanels.first();
    EXPECT_EQ(panel.extension, QStringLiteral("corvanellepkg"));
    EXPECT_TRUE(panel.proposedName.startsWith(QStringLiteral("Cell biology (")));
    EXPECT_FALSE(panel.proposedName.contains(QStringLiteral("2020")));
    // The user is told where it went (there may be no file manager), and shown it on asking.
    EXPECT_EQ(f.shell.prompts->asked, QStringList{QStringLiteral("The backup is saved.")});
    EXPECT_EQ(f.shell.prompts->informed, QStringList{QStringLiteral("It is at \u201C%1\u201D.").arg(target)});
    EXPECT_EQ(f.shell.prompts->shown, QStringList{target});

    // The archive is sound, deflated, and holds each document once at its library place.
    EXPECT_EQ(runProcess(QStringLiteral("unzip"), {QStringLiteral("-tq"), target}).exitCode, 0);
    // zipinfo prints the method of each entry, with "def" for deflated and "stor" for stored. The
    // listing must show the first and nowhere the second.
    const ProcessRun listing = runProcess(QStringLiteral("zipinfo"), {target});
    EXPECT_TRUE(listing.out.contains(QStringLiteral(" def"))) << listing.out.toStdString();
    EXPECT_FALSE(listing.out.contains(QStringLiteral(" stor"))) << listing.out.toStdString();

    QTemporaryDir extracted;
    auto done = PackageOpener::extractArchive(target, extracted.path());
    ASSERT_TRUE(done.ok());
    const QStringList files = packageFilesBelow(extracted.path());
    // The notebook file inside is named after the proposed name, not after the name the user saved
    // under, which is "mine" here.
    const QString notebookFile = panel.proposedName + QStringLiteral(".corvanelles");
    // A full list compared for equality, so a missing document, a second copy or a stray journal
    // file would each fail it. C is expected although it is not in the book list, because B
    // borrows its pages.
    QStringList expected{QStringLiteral("Course/Week 1/") + kPkgA + QStringLiteral(".pdf"),
                         QStringLiteral("Course/Week 1/") + kPkgA + QStringLiteral(".pdf.texts"),
                         notebookFile, kPkgB + QStringLiteral(".pdf"), kPkgC + QStringLiteral(".pdf")};
    expected.sort();
    EXPECT_EQ(files, expected);
    const QString storeFile = extracted.path() + QLatin1Char('/') + notebookFile;
    // SQLite's own check prints "ok" when it finds nothing wrong; trimmed() takes off the line
    // end.
    EXPECT_EQ(runProcess(QStringLiteral("sqlite3"), {storeFile, QStringLiteral("PRAGMA integrity_check")})
                  .out.trimmed(),
              QStringLiteral("ok"));
    EXPECT_EQ(notebooksInFile(storeFile), QStringList{QStringLiteral("0A000000-0000-4000-8000-000000000001")});

    // Opening it again puts the documents at the same places of another library.
    const QString docs = QlModelTool::allPathNameForPathFile(QString());
    // The library is emptied first, so a document found there afterwards can only have come from
    // the install.
    QDir(docs).removeRecursively();
    PackageOpener::installExtracted(nullptr, extracted.path());
    for (const QString &rel : {QStringLiteral("Course/Week 1/") + kPkgA + QStringLiteral(".pdf"),
                               kPkgB + QStringLiteral(".pdf"), kPkgC + QStringLiteral(".pdf")})
        EXPECT_EQ(readPackageFile(docs + QLatin1Char('/') + rel),
                  readPackageFile(extracted.path() + QLatin1Char('/') + rel))
            << rel.toStdString();
}

TEST(PackageWriting, NotebookFileAloneGoesIntoTheTemporaryFolder)
{
    PaneFixture f;
    f.addBook(kPkgA);
    f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000001"), kPkgA);
    addPackageNote(f, QStringLiteral("N1"), QStringLiteral("0A000000-0000-4000-8000-000000000001"), kPkgA);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    // Cancelled: nothing is copied anywhere.
    requestAndWait(f, QStringLiteral("AppShareTopic"),
            {{QStringLiteral("topic"), QStringLiteral("0A000000-0000-4000-8000-000000000001")}, {QStringLiteral("package"), false}});
    ASSERT_EQ(f.shell.prompts->savePanels.size(), 1);
    // With package set to false the panel offers the extension of a plain notebook file, not that
    // of a package.
    EXPECT_EQ(f.shell.prompts->savePanels.first().extension, QStringLiteral("corvanelles"));
    EXPECT_TRUE(f.shell.prompts->shown.isEmpty());
}

TEST(PackageWriting, CraftedDocumentPlacesAreLeftOutAndNamed)
{
    PaneFixture f;
    f.addBook(kPkgA);
    QlBook *evil = f.addBook(kPkgB);
    // Climbs out of the library folder, the kind of path for which entryName gives an empty name.
    evil->setPath(QStringLiteral("../../outside"));
    // A symbolic link in the library is not followed.
    f.addBook(kPkgC);
    const QString linkPath = QlModelTool::allPathNameForPathFile(kPkgC + QStringLiteral(".pdf"));
    // QFile::link does not replace an existing file, so the document's PDF has to go before a link
    // can take its place.
    QFile::remove(linkPath);
    const QString outside = f.shell.m_dir.path() + QStringLiteral("/outside.pdf");
    writePackageFile(outside, "not in the library");
    ASSERT_TRUE(QFile::link(outside, linkPath));
    QlTopic *topic = f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000001"), kPkgA);
    // A is missing from this list and is still expected in the package, because it is the
    // notebook's own document.
    topic->setBooklist(kPkgB + QStringLiteral("|") + kPkgC);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());

    QTemporaryDir out;
    const QString target = out.path() + QStringLiteral("/p.corvanellepkg");
    f.shell.prompts->savePaths = {target};
    requestAndWait(f, QStringLiteral("AppShareTopic"),
            {{QStringLiteral("topic"), QStringLiteral("0A000000-0000-4000-8000-000000000001")}, {QStringLiteral("package"), true}});
    // What was left out, then where the package is.
    ASSERT_EQ(f.shell.prompts->informed.size(), 2);
    EXPECT_EQ(f.shell.prompts->asked.last(), QStringLiteral("The backup is saved."));
    // Each left-out document is named (by its title, here its file name).
    EXPECT_TRUE(f.shell.prompts->informed.first().contains(kPkgB));
    EXPECT_TRUE(f.shell.prompts->informed.first().contains(kPkgC));
    QTemporaryDir extracted;
    ASSERT_TRUE(PackageOpener::extractArchive(target, extracted.path()).ok());
    const QStringList files = packageFilesBelow(extracted.path());
    // The two files are A's PDF and the notebook file; neither B nor the target of C's link has an
    // entry.
    EXPECT_EQ(files.size(), 2) << files.join(' ').toStdString();
    EXPECT_TRUE(files.contains(kPkgA + QStringLiteral(".pdf")));
}

TEST(PackageWriting, AFailingSaveKeepsWhatWasThereAndSaysWhy)
{
    PaneFixture f;
    f.addBook(kPkgA);
    f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000001"), kPkgA);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    QTemporaryDir out;
    // The chosen place is a folder with contents: it cannot be replaced by a file.
    const QString target = out.path() + QStringLiteral("/taken.corvanellepkg");
    // Writing this file is also what makes the target a folder that is not empty.
    writePackageFile(target + QStringLiteral("/keep.txt"), "old");
    f.shell.prompts->savePaths = {target};
    requestAndWait(f, QStringLiteral("AppShareTopic"),
            {{QStringLiteral("topic"), QStringLiteral("0A000000-0000-4000-8000-000000000001")}, {QStringLiteral("package"), true}});
    ASSERT_EQ(f.shell.prompts->asked.size(), 1);
    EXPECT_EQ(f.shell.prompts->asked.first(),
              QStringLiteral("The backup could not be saved in \u201C%1\u201D.").arg(out.path()));
    EXPECT_TRUE(f.shell.prompts->informed.first().contains(QStringLiteral("is in the way")))
        << f.shell.prompts->informed.first().toStdString();
    EXPECT_EQ(readPackageFile(target + QStringLiteral("/keep.txt")), QByteArray("old"));
    EXPECT_TRUE(f.shell.prompts->shown.isEmpty());
    // The whole output folder is listed, hidden files included, so a partial or temporary copy
    // left behind by the failed save would be seen.
    EXPECT_EQ(packageFilesBelow(out.path()), QStringList{QStringLiteral("taken.corvanellepkg/keep.txt")});

    // An existing file at the place is replaced whole.
    const QString file = out.path() + QStringLiteral("/old.corvanellepkg");
    writePackageFile(file, "old package");
    // placeCopy is called directly from here on, source first and target second. The old text does
    // not start with "%PDF", so that prefix shows the new content took its place.
    ASSERT_TRUE(placeCopy(QlModelTool::allPathNameForPathFile(kPkgA + QStringLiteral(".pdf")), file).ok());
    EXPECT_TRUE(readPackageFile(file).startsWith("%PDF"));
    // A source that is gone leaves the old file as it was.
    writePackageFile(file, "old package");
    EXPECT_FALSE(placeCopy(out.path() + QStringLiteral("/missing"), file).ok());
    EXPECT_EQ(readPackageFile(file), QByteArray("old package"));
}

TEST(PackageWriting, AFailedExportOffersNothingToSave)
{
    PaneFixture f;
    // A notebook that is gone by the time the job runs.
    requestAndWait(f, QStringLiteral("AppShareTopic"),
            {{QStringLiteral("topic"), QStringLiteral("GONE")}, {QStringLiteral("package"), true}});
    // The failure has to come before the save panel, so that the user is not asked to pick a place
    // for a file that does not exist.
    EXPECT_TRUE(f.shell.prompts->savePanels.isEmpty());
    ASSERT_EQ(f.shell.prompts->asked.size(), 1);
    EXPECT_EQ(f.shell.prompts->asked.first(), QStringLiteral("Nothing was exported."));

    // The writer itself: a temporary folder that cannot hold files fails with a reason.
    f.addBook(kPkgA);
    f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000001"), kPkgA);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    QTemporaryDir out;
    // "file" is a regular file, so no folder "file/sub" can be made below it, whatever rights the
    // test runs with. Both kinds of export must then give an empty result and a reason.
    writePackageFile(out.path() + QStringLiteral("/file"), "x");
    for (bool package : {false, true}) {
        const auto outcome = NotebookPackage::writeNotebook(
            *QlModelTool::globalInstance(), QStringLiteral("0A000000-0000-4000-8000-000000000001"), QStringLiteral("n"), package,
            false, out.path() + QStringLiteral("/file/sub"));
        EXPECT_TRUE(outcome.result.isEmpty());
        EXPECT_FALSE(outcome.error.isEmpty());
    }
}

TEST(PackageWriting, CardDeckTakesItsSourceNotebooksOnlyWhenAsked)
{
    // Answer 0 takes the source notebooks along, answer 1 exports the deck alone. The fixture is
    // made inside the loop, so records, queued answers and recorded questions do not carry over
    // from the first pass.
    for (int answer : {0, 1}) {
        PaneFixture f;
        f.addBook(kPkgA);
        f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000005"), kPkgA);
        QlTopic *deck = f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000006"));
        deck->setOptions(QVariantMap{{QStringLiteral("CV3_FlashcardsDeck009"), true}});
        addPackageNote(f, QStringLiteral("S1"), QStringLiteral("0A000000-0000-4000-8000-000000000005"), kPkgA);
        QlBookNote *card = addPackageNote(f, QStringLiteral("C1"), QStringLiteral("0A000000-0000-4000-8000-000000000006"), kPkgA);
        // Ties the card to note S1, which lives in the notebook ending in 5. That is how this
        // notebook comes to be a source of the deck.
        card->setPrimitiveValue(QStringLiteral("evernoteid"), QStringLiteral("S1"));
        card->setFlashcard(true);
        ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
        f.shell.prompts->answers = {answer};
        QTemporaryDir out;
        const QString target = out.path() + QStringLiteral("/deck.corvanelles");
        f.shell.prompts->savePaths = {target};
        requestAndWait(f, QStringLiteral("AppShareTopic"),
                {{QStringLiteral("topic"), QStringLiteral("0A000000-0000-4000-8000-000000000006")}, {QStringLiteral("package"), false}});
        // The question, then where the file went.
        ASSERT_EQ(f.shell.prompts->asked.size(), 2);
        EXPECT_EQ(f.shell.prompts->asked.last(), QStringLiteral("The backup is saved."));
        // With answer 0 both the deck and the notebook that holds S1 are expected, otherwise the
        // deck only. The list is sorted below to match notebooksInFile.
        QStringList expected = answer == 0 ? QStringList{QStringLiteral("0A000000-0000-4000-8000-000000000006"), QStringLiteral("0A000000-0000-4000-8000-000000000005")}
                                                 : QStringList{QStringLiteral("0A000000-0000-4000-8000-000000000006")};
        expected.sort();
        EXPECT_EQ(notebooksInFile(target), expected) << "answer " << answer;
    }
}

TEST(PackageWriting, BackupOfADocumentTakesEveryNotebookThatAnnotatesIt)
{
    PaneFixture f;
    f.addBook(kPkgA);
    // All three notebooks have A as their document, but only the first two get a note in it. The
    // third shows that having the document is not enough to be part of the backup.
    f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000002"), kPkgA);
    f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000003"), kPkgA);
    f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000004"), kPkgA); // no notes in it
    addPackageNote(f, QStringLiteral("N1"), QStringLiteral("0A000000-0000-4000-8000-000000000002"), kPkgA);
    addPackageNote(f, QStringLiteral("N2"), QStringLiteral("0A000000-0000-4000-8000-000000000003"), kPkgA);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    QTemporaryDir out;
    const QString target = out.path() + QStringLiteral("/backup.corvanellepkg");
    f.shell.prompts->savePaths = {target};
    requestAndWait(f, QStringLiteral("BackupDocuments"), {{QStringLiteral("bookMd5Arr"), QStringList{kPkgA}}});
    ASSERT_EQ(f.shell.prompts->savePanels.size(), 1);
    // A backup of documents has no notebook title to go by, so the proposed name starts with the
    // document's title, which is its id here.
    EXPECT_TRUE(f.shell.prompts->savePanels.first().proposedName.startsWith(kPkgA + QStringLiteral("(")));
    QTemporaryDir extracted;
    ASSERT_TRUE(PackageOpener::extractArchive(target, extracted.path()).ok());
    const QStringList files = packageFilesBelow(extracted.path());
    // One PDF and a single notebook file that holds both notebooks, rather than one file for each.
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    // The notebook file's name contains a time stamp, so it is found by its extension. If none
    // matched, the path would stay empty and the comparison below would fail.
    QString notebookFile;
    for (const QString &file : files) {
        if (file.endsWith(QStringLiteral(".corvanelles")))
            notebookFile = extracted.path() + QLatin1Char('/') + file;
    }
    EXPECT_EQ(notebooksInFile(notebookFile), (QStringList{QStringLiteral("0A000000-0000-4000-8000-000000000002"), QStringLiteral("0A000000-0000-4000-8000-000000000003")}));
}

TEST(HistoryArchive, SaysWhetherAnythingWasArchived)
{
    PaneFixture f;
    f.addBook(kPkgA);
    // This notebook stays without notes while the next one gets N1; that difference decides which
    // of the two messages is expected.
    f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000007"), kPkgA);
    f.addTopic(QStringLiteral("0A000000-0000-4000-8000-000000000008"), kPkgA);
    addPackageNote(f, QStringLiteral("N1"), QStringLiteral("0A000000-0000-4000-8000-000000000008"), kPkgA);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    // Lives through both requests, so the counts add up: one message after the first, two after
    // the second, with last() giving the newest.
    NotificationRecorder hud(QStringLiteral("ShowHUD"));
    requestAndWait(f, QStringLiteral("SaveHistoryArchive"), {{QStringLiteral("topic"), QStringLiteral("0A000000-0000-4000-8000-000000000007")}});
    ASSERT_EQ(hud.infos.size(), 1);
    EXPECT_TRUE(hud.infos.last().value(QStringLiteral("message")).toString().startsWith(
        QStringLiteral("Nothing was archived")));
    requestAndWait(f, QStringLiteral("SaveHistoryArchive"), {{QStringLiteral("topic"), QStringLiteral("0A000000-0000-4000-8000-000000000008")}});
    ASSERT_EQ(hud.infos.size(), 2);
    EXPECT_TRUE(hud.infos.last().value(QStringLiteral("message")).toString().contains(
        QStringLiteral("saved to the history archive")));
    auto tool = QlModelTool::globalInstance();
    // The id of an archived copy is built from the notebook's id and a time key. The key has to
    // come from the fixture's clock, in local time and in exactly this format, or the lookup below
    // finds nothing.
    const QString key = f.shell.clock.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
    QlTopic *copy = tool->getTopicFromId(QlModelTool::archiveId(QStringLiteral("0A000000-0000-4000-8000-000000000008"), key));
    // Fatal, since the next line uses the pointer. The copy is a notebook of its own, and its
    // valid history date is checked there.
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->historydate().isValid());
}
