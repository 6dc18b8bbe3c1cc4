// SPDX-License-Identifier: AGPL-3.0-or-later
// Importing documents into the library: free names, one record per document, the deleted
// list, binding to a notebook, and a copy that fails.
#include "DocsFixture.h"
#include <TestSupport.h>

#include <app/AppDelegate.h>
#include <app/CloudDocuments.h>
#include <app/DocumentImport.h>

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Record.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs documents through DocumentImport and checks the outcome on disk, in the library's records
// and in the prompts shown. Tables of cases drive the free-name, refusal and folder tests, while
// plain tests cover repeated imports, the panel and the drive. Apart from the free-name cases, a
// test launches a DocsShell first, because importing works on the process-wide QlModelTool and the
// shell's documents folder. A successful import yields an id, which getBookFromMd5 turns into the
// record to inspect. Settings made on process-wide objects outlast a test and have to be put back.
struct NameCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits and underscores.
    const char *name;
    std::vector<const char *> present; // files already in the folder ("/" suffix: a folder)
    const char *source;
    // The bare file name wanted, without the folder in front.
    const char *expected;
};

// Needs no shell: freeFileName is given its folder, so a temporary one will do.
class FreeName : public testing::TestWithParam<NameCase>
{};

TEST_P(FreeName, CountsUpPastWhatTheFolderHolds)
{
    const NameCase &c = GetParam();
    QTemporaryDir dir;
    for (const char *entry : c.present) {
        const QString name = QString::fromUtf8(entry);
        // QDir takes the trailing slash as part of a folder path, so the entry can be passed on as
        // it is.
        if (name.endsWith(QLatin1Char('/')))
            QDir(dir.path()).mkpath(name);
        else
            DocsShell::writeFile(dir.path() + QLatin1Char('/') + name, "x");
    }
    // The source is a bare name with no file behind it; what matters here is the name and what the
    // folder holds.
    EXPECT_EQ(DocumentImport::freeFileName(dir.path(), QString::fromUtf8(c.source)),
              QString::fromUtf8(c.expected));
}

// The number goes before the extension and starts at 2. With "Book.pdf" and "Book 3.pdf" present
// the first gap, "Book 2.pdf", is taken. A source already ending in 2 counts on to "Book 3.pdf",
// but the 1 of "Doc 1.pdf" is read as part of the name and gives "Doc 1 2.pdf". A folder blocks a
// name as a file does. The last case needs a file system that tells "book.pdf" from "Book.pdf".
INSTANTIATE_TEST_SUITE_P(
    Import, FreeName,
    testing::Values(NameCase{"free", {}, "Book.pdf", "Book.pdf"},
                    NameCase{"taken", {"Book.pdf"}, "Book.pdf", "Book 2.pdf"},
                    NameCase{"twoTaken", {"Book.pdf", "Book 2.pdf"}, "Book.pdf", "Book 3.pdf"},
                    NameCase{"gap", {"Book.pdf", "Book 3.pdf"}, "Book.pdf", "Book 2.pdf"},
                    NameCase{"spacedName", {"My Doc.pdf"}, "My Doc.pdf", "My Doc 2.pdf"},
                    NameCase{"oneIsPartOfTheName", {"Doc 1.pdf"}, "Doc 1.pdf", "Doc 1 2.pdf"},
                    NameCase{"numberedSource", {"Book 2.pdf"}, "Book 2.pdf", "Book 3.pdf"},
                    NameCase{"folderInTheWay", {"Book.pdf/"}, "Book.pdf", "Book 2.pdf"},
                    NameCase{"noExtension", {"Notes"}, "Notes", "Notes 2"},
                    NameCase{"caseMatters", {"book.pdf"}, "Book.pdf", "Book.pdf"}),
    [](const auto &info) { return std::string(info.param.name); });

// Googletest builds a new fixture for each test, so the tests below start with a shell of their
// own.
class Import : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running against a shell that did not start.
    // The tests that use the main window, the root or the board launch with true instead.
    void SetUp() override { ASSERT_TRUE(shell.launch(false)); }
    // A readable PDF showing `text`, at `name` below the incoming folder.
    QString source(const QString &name, const QString &text)
    {
        // The name may carry a subfolder, as in "a/Book.pdf" and "b/Book.pdf", which lets two
        // sources share one file name.
        const QString path = shell.f.m_dir.path() + QStringLiteral("/incoming/") + name;
        DocsShell::writePdf(path, text);
        return path;
    }
    DocsShell shell;
};

// The second import must recognise the document: it returns the id of the first one, adds no "Book
// 2.pdf" and makes no second record.
TEST_F(Import, SameDocumentTwiceMakesOneRecordAndOneCopy)
{
    const QString path = source(QStringLiteral("Book.pdf"), QStringLiteral("first"));
    Result<QString> first = DocumentImport::importBook(path, QString(), nullptr, 0);
    // The message is built just when the assertion fails, so error() is not touched on a result
    // that holds a value.
    ASSERT_TRUE(first) << first.error().message.toStdString();
    Result<QString> second = DocumentImport::importBook(path, QString(), nullptr, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    // Lists the top level of the documents folder, where an unwanted second copy would appear as
    // another name.
    EXPECT_EQ(QDir(shell.documents()).entryList(QDir::Files), QStringList{"Book.pdf"});
    EXPECT_EQ(QlModelTool::globalInstance()->getBooks().size(), 1);
    // A document of its own gets its own notebook when none was named.
    QlBook *book = QlModelTool::globalInstance()->getBookFromMd5(*first);
    // Asserted rather than expected, since the following lines go through the pointer.
    ASSERT_NE(book, nullptr);
    EXPECT_FALSE(book->currenttopicid().isEmpty());
    EXPECT_NE(QlModelTool::globalInstance()->getTopicFromId(book->currenttopicid()), nullptr);
}

// Two PDFs with different text share a file name. The first takes "Book.pdf"; the second is
// another document, so it is copied as "Book 2.pdf" and gets its own record.
TEST_F(Import, DifferentDocumentOfTheSameNameGetsAFreeName)
{
    ASSERT_TRUE(DocumentImport::importBook(source(QStringLiteral("a/Book.pdf"), QStringLiteral("one")),
                                           {}, nullptr, 0));
    Result<QString> other = DocumentImport::importBook(
        source(QStringLiteral("b/Book.pdf"), QStringLiteral("two")), {}, nullptr, 0);
    ASSERT_TRUE(other);
    QlBook *book = QlModelTool::globalInstance()->getBookFromMd5(*other);
    ASSERT_NE(book, nullptr);
    // The record holds the new name twice, bare in file() and with the folder in bookurl(). If
    // either kept "Book.pdf", it would lead to the first document.
    EXPECT_EQ(book->file(), QStringLiteral("Book 2.pdf"));
    EXPECT_EQ(book->bookurl(), shell.documents() + QStringLiteral("/Book 2.pdf"));
}

// Imports, deletes and imports again. The first import is there to give an id that can be deleted;
// the second names a notebook that does not exist and must still end in a real one.
TEST_F(Import, ReimportLeavesTheDeletedListAndUnknownNotebookFallsBack)
{
    const QString path = source(QStringLiteral("Paper.pdf"), QStringLiteral("paper"));
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Record *setting = tool->getSetting();
    ASSERT_NE(setting, nullptr);
    Result<QString> probe = DocumentImport::importBook(path, {}, nullptr, 0);
    ASSERT_TRUE(probe);
    tool->deleteBookByMd5(*probe);
    // The deletion is saved before the deleted list is read.
    tool->savedb();
    QVariantMap status = setting->valueForKey(QStringLiteral("uistatus")).toMap();
    // Without an entry here, the empty list expected after the second import would prove nothing.
    ASSERT_EQ(status.value(QStringLiteral("delbooks")).toList().size(), 1);

    Result<QString> again = DocumentImport::importBook(path, QStringLiteral("NO-SUCH-NOTEBOOK"),
                                                       nullptr, 0);
    ASSERT_TRUE(again);
    // The status map is a value taken before the import, so it has to be read afresh to show the
    // change.
    status = tool->getSetting()->valueForKey(QStringLiteral("uistatus")).toMap();
    EXPECT_TRUE(status.value(QStringLiteral("delbooks")).toList().isEmpty());
    QlBook *book = tool->getBookFromMd5(*again);
    ASSERT_NE(book, nullptr);
    // Both checks are needed: the unknown id must not be stored, and the id stored instead must
    // lead to a topic that exists.
    EXPECT_NE(book->currenttopicid(), QStringLiteral("NO-SUCH-NOTEBOOK"));
    EXPECT_NE(tool->getTopicFromId(book->currenttopicid()), nullptr);
}

TEST_F(Import, FailedCopyMakesNoRecordAndTellsTheUser)
{
    // A file where the "Imported Pages" folder belongs: the copy cannot be made.
    DocsShell::writeFile(shell.documents() + QStringLiteral("/Imported Pages"), "in the way");
    const QString path = source(QStringLiteral("Page.pdf"), QStringLiteral("page"));
    // The other imports pass 0 as the last argument; with 1 the copy belongs in "Imported Pages",
    // which is blocked here.
    Result<QString> id = DocumentImport::importBook(path, {}, nullptr, 1);
    EXPECT_FALSE(id);
    // The source itself is readable, so a record made ahead of the copy would be left behind and
    // show up here.
    EXPECT_TRUE(QlModelTool::globalInstance()->getBooks().isEmpty());
    // One failure gives one prompt. The size is asserted because first() must not be called on an
    // empty list.
    ASSERT_EQ(shell.f.prompts->asked.size(), 1);
    EXPECT_TRUE(shell.f.prompts->asked.first().contains(QStringLiteral("Page.pdf")));
}

// "none.pdf" was not written, so the import fails at its source, whereas in the test above it
// fails at its destination.
TEST_F(Import, UnreadableSourceMakesNoRecord)
{
    Result<QString> id = DocumentImport::importBook(shell.f.m_dir.path() + QStringLiteral("/none.pdf"),
                                                    {}, nullptr, 0);
    EXPECT_FALSE(id);
    EXPECT_TRUE(QlModelTool::globalInstance()->getBooks().isEmpty());
}

// One file that must be refused. Its content comes from `bytes`, or from `make` where a function
// is set; that member stands last with a default so that simple cases can leave it out.
struct RefusalCase
{
    const char *name;
    // Used twice: as the file's name below "in" and as text that both prompts must contain.
    const char *file;
    QByteArray bytes;
    const char *reason; // part of what the user is told
    // The table is put together before the tests run. A function pointer puts off building the
    // large archives until their own case needs them.
    QByteArray (*make)() = nullptr; // the bytes, made when the case runs
};

// An EPUB book made here: a container, a package document naming one chapter, the chapter and
// `extra` entries.
QByteArray craftedEpub(const QByteArray &chapter, const std::vector<ZipEntry> &extra = {})
{
    // The parts refer to one another and have to change together: the container names
    // OEBPS/content.opf, whose manifest gives "ch1.xhtml" relative to its own folder, and the
    // spine refers to that item by its id "c1". The mimetype entry stands first, where the EPUB
    // container format wants it.
    std::vector<ZipEntry> entries{
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
         "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
         "</rootfiles></container>"},
        {"OEBPS/content.opf",
         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
         "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:title>Made</dc:title><dc:identifier id=\"id\">made-1</dc:identifier></metadata>"
         "<manifest><item id=\"c1\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
         "</manifest><spine><itemref idref=\"c1\"/></spine></package>"},
        {"OEBPS/ch1.xhtml", chapter}};
    // Extra entries follow the book's own and are not listed in the manifest, so the book they are
    // added to stays the same.
    entries.insert(entries.end(), extra.begin(), extra.end());
    // The folder is deleted when the function returns, which is why the archive is handed back as
    // bytes and not as a path.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.epub"));
    QFile file(path);
    // If the archive cannot be written or read back, the caller gets an empty array and therefore
    // writes an empty file.
    if (!writeZip(path, entries) || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A plain, well-formed chapter, so that the extra entries are what sets the entry-limit and link
// books apart from an acceptable one.
const QByteArray kChapter = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>One</p></body></html>";

// Adds 50001 entries, "OEBPS/f/0" to "OEBPS/f/50000", to the book's own four, 50005 in all. They
// are empty, so it is their number and not their size that counts.
QByteArray bookOverTheEntryLimit()
{
    std::vector<ZipEntry> filler;
    for (int i = 0; i < 50001; ++i)
        filler.push_back({QByteArray("OEBPS/f/") + QByteArray::number(i), QByteArray()});
    return craftedEpub(kChapter, filler);
}

// The third field is an octal Unix mode marking the entry as a symbolic link. The bytes of such an
// entry are the link's target, here a path that climbs out of the book's folder.
QByteArray bookWithALinkEntry()
{
    return craftedEpub(kChapter, {{"OEBPS/ch2.xhtml", "../../../../etc/passwd", 0120777}});
}

// Opens and closes 300 nested elements, so the markup is balanced and the depth is what gets
// refused. The test of accepted documents uses 200 levels of the same element.
QByteArray bookNestedTooDeeply()
{
    return craftedEpub("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" + QByteArray("<div>").repeated(300)
                       + "deep" + QByteArray("</div>").repeated(300) + "</body></html>");
}

// Starts like Import but takes a parameter, and so is a fixture of its own.
class Refusal : public testing::TestWithParam<RefusalCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(shell.launch(false)); }
    DocsShell shell;
};

// A file the library cannot hold or its reader cannot open is refused with its name and the
// reason, by the import call and by the Import panel alike, and leaves neither a record nor a
// copy behind.
TEST_P(Refusal, TellsTheFileAndReasonAndKeepsNothing)
{
    const RefusalCase &c = GetParam();
    const QString path = shell.f.m_dir.path() + QStringLiteral("/in/") + QLatin1String(c.file);
    // A builder, where the case has one, wins over the fixed bytes. An empty `bytes` without a
    // builder is a real case: the empty PDF.
    DocsShell::writeFile(path, c.make ? c.make() : c.bytes);
    // The same file is refused twice, first by the import call and then by the panel's way in.
    // Each tells the user once, hence the two prompts counted below.
    EXPECT_FALSE(DocumentImport::importBook(path, {}, nullptr, 0));
    DocumentImport::importChosenFiles({path});
    ASSERT_EQ(shell.f.prompts->asked.size(), 2);
    for (const QString &told : shell.f.prompts->asked)
        EXPECT_TRUE(told.contains(QLatin1String(c.file))) << told.toStdString();
    // The reason is looked for in the informing text, not in the question, and without regard to
    // case, so "EPUB" or "damaged" may stand anywhere in the sentence.
    EXPECT_TRUE(shell.f.prompts->informed.first().contains(QLatin1String(c.reason),
                                                           Qt::CaseInsensitive))
        << shell.f.prompts->informed.first().toStdString();
    EXPECT_TRUE(QlModelTool::globalInstance()->getBooks().isEmpty());
    // Searches subfolders too, so a copy left at a deeper level is also found.
    QDirIterator left(shell.documents(), QDir::Files, QDirIterator::Subdirectories);
    // next() runs just when the check fails, that is, when there is a file left to name.
    EXPECT_FALSE(left.hasNext()) << left.next().toStdString();
}

// The header and the binary marker line are whole, so a look at the first bytes would take this
// for a PDF. The dictionary is left open, and no cross-reference table or trailer follows.
QByteArray brokenPdf()
{
    // A download cut off inside the first object: nothing of the document arrived.
    return QByteArray("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Cat");
}

// The reason follows the kind that the extension claims: plain words are refused for ".txt" by
// extension, as a PDF for being damaged, and as an EPUB or a song for not being one. The book
// nested too deeply must be refused with the path of the chapter at fault. Cases with a builder
// pass {} for the bytes.
INSTANTIATE_TEST_SUITE_P(
    Import, Refusal,
    testing::Values(RefusalCase{"plainText", "notes.txt", "just some words", ".txt"},
                    RefusalCase{"noExtension", "README", "words", "no name extension"},
                    RefusalCase{"brokenPdf", "Broken.pdf", brokenPdf(), "damaged"},
                    RefusalCase{"textCalledPdf", "Letter.pdf", "Dear reader, ...", "damaged"},
                    RefusalCase{"emptyPdf", "Empty.pdf", "", "empty"},
                    RefusalCase{"notAZipEpub", "Book.epub", "<html>not a book</html>", "EPUB"},
                    RefusalCase{"epubOverTheEntryLimit", "Many.epub", {}, "more files", bookOverTheEntryLimit},
                    RefusalCase{"epubWithALinkEntry", "Linked.epub", {}, "link", bookWithALinkEntry},
                    RefusalCase{"epubNestedTooDeeply", "Deep.epub", {}, "OEBPS/ch1.xhtml", bookNestedTooDeeply},
                    RefusalCase{"textCalledSong", "Song.mp3", QByteArray(4096, 'x'), "sound"},
                    RefusalCase{"videoLinkNotJson", "Talk.cvvlink", "https://video.example/watch", "online video"},
                    RefusalCase{"videoLinkToAFile", "Local.cvvlink",
                                R"({"url": "file:///etc/passwd", "duration": 3})", "online video"},
                    RefusalCase{"videoLinkWithoutUrl", "Bare.cvvlink", R"({"duration": 30})", "online video"}),
    [](const auto &info) { return std::string(info.param.name); });

// The counterpart of the refusals: a PDF, a sample EPUB, a crafted EPUB and a video link go
// through without a prompt and make 1 + 1 + 1 + 1 = 4 records.
TEST(ImportCheck, ReadableDocumentsOfEveryKindAreAccepted)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(false));
    const QString pdf = shell.f.m_dir.path() + QStringLiteral("/in/Made.pdf");
    DocsShell::writePdf(pdf, QStringLiteral("made here"));
    EXPECT_TRUE(DocumentImport::importBook(pdf, {}, nullptr, 0));
    const QString epub = testsupport::corpusPath(QStringLiteral("epub/live-manual.en.epub"));
    Result<QString> book = DocumentImport::importBook(epub, {}, nullptr, 0);
    EXPECT_TRUE(book) << (book ? std::string() : book.error().message.toStdString());
    // The book the refusals are made from is itself accepted, at the nesting a reader takes.
    const QString made = shell.f.m_dir.path() + QStringLiteral("/in/Made.epub");
    DocsShell::writeFile(made, craftedEpub("<html><body>" + QByteArray("<div>").repeated(200) + "x"
                                           + QByteArray("</div>").repeated(200) + "</body></html>"));
    book = DocumentImport::importBook(made, {}, nullptr, 0);
    EXPECT_TRUE(book) << (book ? std::string() : book.error().message.toStdString());
    // A link to an online video joins as a document of its own.
    const QString link = shell.f.m_dir.path() + QStringLiteral("/in/Talk.cvvlink");
    // Has what the refused links lack: it is JSON, it has a url, and the url leads to the web and
    // not to a local file.
    DocsShell::writeFile(link, R"({"url": "https://video.example/watch?v=a1", "duration": 61.5, "thumbnail": ""})");
    book = DocumentImport::importBook(link, {}, nullptr, 0);
    EXPECT_TRUE(book) << (book ? std::string() : book.error().message.toStdString());
    EXPECT_TRUE(shell.f.prompts->asked.isEmpty()) << shell.f.prompts->asked.join('|').toStdString();
    EXPECT_EQ(QlModelTool::globalInstance()->getBooks().size(), 4);
}

// Three steps on one shell, each building on the one before: a single document opens, a pair does
// not, and a document imported beside an organised notebook joins that notebook. The count of open
// requests must stay at 1 after the first step.
TEST(ImportPanel, OneDocumentOpensAloneOrJoinsTheOrganisedNotebook)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    RecordingRoot *root = shell.root();
    RecordingBoard *board = shell.board();
    ASSERT_TRUE(root && board);
    // The texts differ from call to call, which makes them different documents; equal ones would
    // be recognised as already imported.
    auto file = [&](const char *name, const char *text) {
        const QString path = shell.f.m_dir.path() + QStringLiteral("/in/") + QLatin1String(name);
        DocsShell::writePdf(path, QString::fromUtf8(text));
        return path;
    };
    // The library shows: one document opens by itself.
    DocumentImport::importChosenFiles({file("One.pdf", "one")});
    ASSERT_EQ(root->openRequests.size(), 1);
    // The id is taken from the request itself so that the whole map can be compared, which also
    // rules out further keys.
    const QString first = root->openRequests.first().value("bookmd5").toString();
    EXPECT_EQ(root->openRequests.first(),
              (QVariantMap{{"bookmd5", first}, {"clearhis", false}, {"delaytime", 0}}));
    // Two at once are imported and neither opens.
    DocumentImport::importChosenFiles({file("Two.pdf", "two"), file("Three.pdf", "three")});
    EXPECT_EQ(root->openRequests.size(), 1);
    EXPECT_EQ(QlModelTool::globalInstance()->getBooks().size(), 3);
    // A notebook organised in the study board takes the new document into its map.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString topicid = tool->getBookFromMd5(first)->currenttopicid();
    // The recording board is told what to report: it is visible and shows the notebook of the
    // first document.
    board->visible = true;
    board->mode = 2;
    board->topic = topicid;
    DocumentImport::importChosenFiles({file("Four.pdf", "four")});
    EXPECT_EQ(root->openRequests.size(), 1);
    QlTopic *topic = tool->getTopicFromId(topicid);
    ASSERT_NE(topic, nullptr);
    // The id is worked out from the copy in the documents folder. The notebook's list is then
    // searched for its first 32 characters.
    const QString fourth = QlDocIdentity::BookMd5FromPath(shell.documents() + "/Four.pdf");
    EXPECT_TRUE(topic->booklist().contains(fourth.left(32))) << topic->booklist().toStdString();
}

// A folder opened from the system lands under its own name in the documents folder, however
// its path is written; a file of the library with the name of one inside it stays as it was.
class FolderFromSystem : public testing::TestWithParam<const char *>
{};

// The parameter is what gets added to the folder's path: nothing, "/", "/." or "//". The result
// must be the same for the four spellings.
TEST_P(FolderFromSystem, IsMirroredUnderItsOwnName)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    ASSERT_NE(shell.mainWindow(), nullptr);
    // The current folder is kept for the process; one left set could shift where the files land.
    QlModelTool::globalInstance()->setCurrentFolder(QString());
    const QString docs = shell.documents();
    // Shares its name with a file inside the folder, and its different content shows whether it
    // was overwritten.
    DocsShell::writeFile(docs + QStringLiteral("/a.pdf"), "the library's own");
    const QString folder = shell.f.m_dir.path() + QStringLiteral("/in/Notes");
    DocsShell::writeFile(folder + QStringLiteral("/a.pdf"), "a");
    DocsShell::writeFile(folder + QStringLiteral("/sub/b.epub"), "b");
    DocsShell::writeFile(folder + QStringLiteral("/c.txt"), "c");

    DocumentImport::delayOpenFiles({folder + QString::fromUtf8(GetParam())});
    // A missing file reads as an empty array, which differs from the one-letter contents and so
    // fails the comparison.
    auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(read(docs + QStringLiteral("/Notes/a.pdf")), QByteArray("a"));
    EXPECT_EQ(read(docs + QStringLiteral("/Notes/sub/b.epub")), QByteArray("b"));
    EXPECT_FALSE(QFileInfo::exists(docs + QStringLiteral("/Notes/c.txt")));
    EXPECT_EQ(read(docs + QStringLiteral("/a.pdf")), QByteArray("the library's own"));
    // In "Notes/" nothing follows the last slash. A folder name taken from there would be empty,
    // and "sub" would land directly in the documents folder.
    EXPECT_FALSE(QFileInfo::exists(docs + QStringLiteral("/sub")));
    // The library scan makes the records.
    EXPECT_TRUE(QlModelTool::globalInstance()->getBooks().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Import, FolderFromSystem, testing::Values("", "/", "/.", "//"),
                         [](const auto &info) {
                             // The parameters hold slashes and dots, which test names cannot, so
                             // the name comes from the position. The order here must match the
                             // order of the values.
                             return std::string(info.index == 0 ? "plain"
                                                : info.index == 1 ? "trailingSlash"
                                                : info.index == 2 ? "dotEnd"
                                                                  : "doubleSlash");
                         });

// The drive's side of a document moved by a new import: the names it renames, in order.
struct RenamingDrive final : CloudDocuments
{
    bool renameInCloud(const QString &from, const QString &to) override
    {
        // Notes the pair and reports success, so the import carries on as if the drive had made
        // the change.
        renamed << QStringList{from, to};
        return true;
    }
    QList<QStringList> renamed;
};

// Importing a document the library has while it shows a folder moves the document there, with
// its text companion, in the documents folder and in the drive, where the old names would
// otherwise come back as a second copy.
TEST(ImportPanel, AKnownDocumentMovesIntoTheShownFolderHereAndInTheDrive)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    ASSERT_NE(shell.mainWindow(), nullptr);
    // The shown folder counts for an import while the library is on its folders view, so that is
    // checked first.
    ASSERT_EQ(AppDelegate::sharedInstance()->currentTag(nullptr), QStringLiteral("$$$Folders"));
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString source = shell.f.m_dir.path() + QStringLiteral("/in/Book.pdf");
    DocsShell::writePdf(source, QStringLiteral("book"));
    Result<QString> id = DocumentImport::importBook(source, {}, nullptr, 0);
    ASSERT_TRUE(id);
    const QString docs = shell.documents();
    // The companion belongs to the document through its name, the document's full name followed by
    // ".texts".
    DocsShell::writeFile(docs + QStringLiteral("/Book.pdf.texts"), "page texts");

    RenamingDrive drive;
    // Installs a pointer to a local object. It is withdrawn before the assertions below, since a
    // failing one returns at once and would leave the pointer dangling.
    CloudDocuments::install(&drive);
    tool->setCurrentFolder(QStringLiteral("Papers"));
    Result<QString> again = DocumentImport::importBook(source, {}, nullptr, 0);
    CloudDocuments::install(nullptr);
    tool->setCurrentFolder(QString()); // kept for the process: the next tests start at the top
    ASSERT_TRUE(again);
    // The same id, together with the single record counted at the end, shows a move and not a
    // second import.
    EXPECT_EQ(*again, *id);
    QlBook *book = tool->getBookFromMd5(*id);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->path(), QStringLiteral("Papers"));
    EXPECT_TRUE(QFileInfo::exists(docs + QStringLiteral("/Papers/Book.pdf")));
    EXPECT_TRUE(QFileInfo::exists(docs + QStringLiteral("/Papers/Book.pdf.texts")));
    EXPECT_FALSE(QFileInfo::exists(docs + QStringLiteral("/Book.pdf")));
    // The names are relative to the documents folder, and the order counts: the document first,
    // then its companion.
    EXPECT_EQ(drive.renamed,
              (QList<QStringList>{{QStringLiteral("Book.pdf"), QStringLiteral("Papers/Book.pdf")},
                                  {QStringLiteral("Book.pdf.texts"),
                                   QStringLiteral("Papers/Book.pdf.texts")}}));
    EXPECT_EQ(tool->getBooks().size(), 1);
}

} // namespace
