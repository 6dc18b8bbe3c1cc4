// SPDX-License-Identifier: AGPL-3.0-or-later
// Notebook packages: a crafted archive whose entries try to leave the extraction folder or
// plant links, and the installation of its documents beside the library's own files.
#include "DocsFixture.h"

#include <app/AppDocuments.h>
#include <app/DocumentImport.h>
#include <app/PackageOpener.h>

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlDataModel.h>
#include <platform/store/Store.h>

#include <platform/foundation/NotificationCenter.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Paths come back relative to the folder and sorted, so a test can compare them with a fixed list
// whatever order the file system yields. Empty subfolders leave no trace in the result, and a
// missing folder gives an empty list.
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    // Hidden and System widen the listing to dot files and to links whose target is missing, so
    // such leftovers fail a comparison too. The iterator does not descend into linked folders.
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

TEST(Package, EntriesNeverLeaveTheFolderAndLinksAreRefused)
{
    QTemporaryDir dir;
    const QString archive = dir.path() + QStringLiteral("/crafted.corvanellepkg");
    // Two of the eight entries are acceptable: Papers/a.pdf, and ./notes/b.corvanelles, whose
    // leading "./" is dropped. Mode 0120777 marks an entry as a symbolic link, with the entry's
    // content as the link's target.
    ASSERT_TRUE(writeZip(archive, {
                                      {"Papers/a.pdf", "A"},
                                      {"../escape.pdf", "E1"},
                                      {"Papers/../../escape2.pdf", "E2"},
                                      {"/tmp/absolute.pdf", "E3"},
                                      {"..\\windows.pdf", "E4"},
                                      {"link.pdf", "/etc/passwd", 0120777},
                                      {"Papers/linkdir", "..", 0120777},
                                      {"./notes/b.corvanelles", "N"},
                                  }));
    // The target sits one level below "out", so an entry that climbs a single level lands in
    // "out", where the listing below still sees it. For instance Papers/../../escape2.pdf would
    // resolve to out/escape2.pdf.
    const QString target = dir.path() + QStringLiteral("/out/inner");
    Result<PackageOpener::Extraction> done = PackageOpener::extractArchive(archive, target);
    // Refused entries do not fail the extraction: the result is a success that carries them in its
    // own list.
    ASSERT_TRUE(done);
    EXPECT_EQ(filesBelow(dir.path() + QStringLiteral("/out")),
              (QStringList{"inner/Papers/a.pdf", "inner/notes/b.corvanelles"}));
    // Four entries with paths that lead outside (two with "../", one absolute, one with a
    // backslash) plus two links make six.
    EXPECT_EQ(done->refused.size(), 6);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/escape.pdf")));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/out/escape2.pdf")));
    // isSymLink looks at the link itself, while exists follows it to its target. The listing above
    // leaves out links to folders, which is why Papers/linkdir gets a check of its own.
    EXPECT_FALSE(QFileInfo(target + QStringLiteral("/link.pdf")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/Papers/linkdir")));
}

// The same size and seed give the same bytes on every run, and the bytes hardly compress, so an
// entry made of them takes about as much room in the archive as on disk.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    for (char &c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly; the
        // lowest one merely alternates between 0 and 1. The multiplication wraps modulo 2^32,
        // which is well defined for unsigned values.
        c = char(seed >> 24);
    }
    return bytes;
}

// Archives that expand too far stop the extraction, and what it wrote goes again; ordinary
// compressible content within the bounds is extracted.
struct BoundCase
{
    // Becomes the last part of the generated test name, so it must be unique in the suite and hold
    // just letters, digits and underscores.
    const char *name;
    std::vector<ZipEntry> entries;
    PackageOpener::ExtractionLimits limits;
    // Text that the error message must contain, here the name of the entry at which extraction
    // stops.
    const char *refusedAt; // nullptr: extracted whole
};

class PackageBounds : public testing::TestWithParam<BoundCase>
{
};

TEST_P(PackageBounds, ExtractionStopsAndCleansUpBeyondTheBounds)
{
    const BoundCase &c = GetParam();
    QTemporaryDir dir;
    const QString archive = dir.path() + QStringLiteral("/bounded.corvanellepkg");
    ASSERT_TRUE(writeZip(archive, c.entries));
    // Each case runs twice, because cleaning up differs: a target that did not exist must vanish
    // altogether, while one that did must keep what it held before.
    for (const QString &folder : {QStringLiteral("/fresh"), QStringLiteral("/existing")}) {
        const QString target = dir.path() + folder;
        if (folder.endsWith(QLatin1String("existing")))
            DocsShell::writeFile(target + QStringLiteral("/mine.txt"), "the user's own");
        Result<PackageOpener::Extraction> done =
            PackageOpener::extractArchive(archive, target, c.limits);
        const QStringList left = filesBelow(target);
        if (!c.refusedAt) {
            ASSERT_TRUE(done) << done.error().message.toStdString();
            EXPECT_EQ(done->files.size(), int(c.entries.size()));
            continue;
        }
        ASSERT_FALSE(done);
        // The code is compared as well as the message, so a failure for some other reason does not
        // pass as a bounds refusal.
        EXPECT_EQ(done.error().code, 4);
        EXPECT_TRUE(done.error().message.contains(QString::fromLatin1(c.refusedAt)))
            << done.error().message.toStdString();
        // In both refused cases a.pdf precedes the offending entry, so a partial extraction left
        // behind would show here beside mine.txt, or keep the fresh folder in existence.
        if (folder.endsWith(QLatin1String("existing")))
            EXPECT_EQ(left, QStringList{QStringLiteral("mine.txt")});
        else
            EXPECT_FALSE(QFileInfo::exists(target)) << left.join(' ').toStdString();
    }
}

// The first two cases share the default limits: 40 MiB of zeros is refused, 8 MiB passes. The
// third uses noise, so compression plays no part and the sum decides: two entries make 1,200,000
// bytes, under the 1,500,000 allowed, and c.pdf would bring it to 1,800,000.
INSTANTIATE_TEST_SUITE_P(
    Package, PackageBounds,
    testing::Values(
        BoundCase{"zerosFarBeyondTheRatio",
                  {{"a.pdf", noise(1000, 1)}, {"bomb.pdf", QByteArray(40 << 20, '\0')}},
                  {},
                  "bomb.pdf"},
        BoundCase{"compressibleWithinTheFreeSize",
                  {{"a.pdf", noise(1000, 1)}, {"zeros.pdf", QByteArray(8 << 20, '\0')}},
                  {},
                  nullptr},
        BoundCase{"entriesBeyondTheTotal",
                  {{"a.pdf", noise(600000, 1)},
                   {"b.pdf", noise(600000, 2)},
                   {"c.pdf", noise(600000, 3)}},
                  {1500000, 16 << 20, 200},
                  "c.pdf"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Package, DamagedArchiveIsAnError)
{
    QTemporaryDir dir;
    const QString archive = dir.path() + QStringLiteral("/broken.corvanellepkg");
    // The content begins with the signature of a zip entry but has no valid structure after it, so
    // looking at the first bytes is not enough to reject it.
    DocsShell::writeFile(archive, "PK\x03\x04 not really");
    EXPECT_FALSE(PackageOpener::extractArchive(archive, dir.path() + QStringLiteral("/out")));
}

TEST(Package, DocumentsKeepLibraryFilesOfTheSamePath)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    UIKitBridgeAppDelegate *window = shell.mainWindow();
    ASSERT_NE(window, nullptr);
    const QString lib = shell.documents();
    DocsShell::writeFile(lib + QStringLiteral("/Papers/a.pdf"), "the user's own a");
    DocsShell::writeFile(lib + QStringLiteral("/Papers/same.pdf"), "same bytes");
    DocsShell::writeFile(lib + QStringLiteral("/Papers/same.pdf.md5"), "stale identity");

    QTemporaryDir extracted;
    DocsShell::writeFile(extracted.path() + QStringLiteral("/Papers/a.pdf"), "the package's a");
    // A companion file has to follow its document: when a.pdf is installed as "a 2.pdf", this one
    // must become "a 2.pdf.texts", or the text would end up beside the user's own a.pdf.
    DocsShell::writeFile(extracted.path() + QStringLiteral("/Papers/a.pdf.texts"), "text of a");
    DocsShell::writeFile(extracted.path() + QStringLiteral("/Papers/same.pdf"), "same bytes");
    DocsShell::writeFile(extracted.path() + QStringLiteral("/readme.txt"), "ignored");

    const QStringList written = PackageOpener::installExtracted(window, extracted.path());
    // Differing content under a taken name gets a numbered name, while identical bytes keep theirs
    // and still count as installed. Companion files and readme.txt are not reported.
    EXPECT_EQ(written, (QStringList{"Papers/a 2.pdf", "Papers/same.pdf"}));
    // An unreadable or missing file reads as empty, which fails the comparisons below because each
    // expects some content.
    auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(read(lib + QStringLiteral("/Papers/a.pdf")), QByteArray("the user's own a"));
    EXPECT_EQ(read(lib + QStringLiteral("/Papers/a 2.pdf")), QByteArray("the package's a"));
    EXPECT_EQ(read(lib + QStringLiteral("/Papers/a 2.pdf.texts")), QByteArray("text of a"));
    EXPECT_FALSE(QFileInfo::exists(lib + QStringLiteral("/Papers/same.pdf.md5")));
    EXPECT_FALSE(QFileInfo::exists(lib + QStringLiteral("/readme.txt")));
}

TEST(Package, OpeningAPackageInstallsItAndEndsTheWaitDisplay)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    RecordingRoot *root = shell.root();
    ASSERT_NE(root, nullptr);
    // The upper-case suffix checks that a package is recognised whatever the case of its
    // extension.
    const QString archive = shell.f.m_dir.path() + QStringLiteral("/Course.CORVANELLEPKG");
    ASSERT_TRUE(writeZip(archive, {{"Course/one.pdf", "1"}, {"../../evil.pdf", "x"}}));
    int stops = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("StopWaitHUD"), nullptr, [&](const Notification &) { ++stops; });
    // Counted after the launch, so that the check at the end measures just what opening the
    // package adds.
    const int populatesBefore = root->populates;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("openNotebook"), root,
        {{QStringLiteral("url"), QUrl::fromLocalFile(archive)}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stops == 1; }, 10000));
    EXPECT_TRUE(QFileInfo::exists(shell.documents() + QStringLiteral("/Course/one.pdf")));
    // Comparing the whole library shows that the refused entry did not hold back the good one, and
    // that neither the archive nor any working file stays among the documents.
    EXPECT_EQ(filesBelow(shell.documents()), QStringList{"Course/one.pdf"});
    EXPECT_EQ(root->populates, populatesBefore + 1);
}

TEST(NotebookFile, ImportsACopyClosesTheBoardAndOpensTheNotebook)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    RecordingBoard *board = shell.board();
    ASSERT_NE(board, nullptr);
    const QString pdf = shell.f.m_dir.path() + QStringLiteral("/in/Own.pdf");
    DocsShell::writePdf(pdf, QStringLiteral("own document"));
    Result<QString> id = DocumentImport::importBook(pdf, {}, nullptr, 0);
    ASSERT_TRUE(id);
    // The notebook that the import made for this document serves as the stub's answer below, so
    // the announced change can be checked for both the notebook and its book.
    const QString topicid = QlModelTool::globalInstance()->getBookFromMd5(*id)->currenttopicid();
    QStringList importedFrom;
    // This importer stands in for the real one, so the shared file's content need not be a valid
    // store. It holds references to locals of this test and is set globally, hence the reset
    // further down.
    AppDocuments::setNotebookImporter([&](const QString &path) {
        importedFrom << path;
        return QStringList{topicid};
    });
    board->visible = true;
    board->topic = QStringLiteral("another notebook");
    QList<QVariantMap> changes;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("ChangeCurrentTopic"), nullptr,
        [&](const Notification &n) { changes << n.userInfo; });
    const QString file = shell.f.m_dir.path() + QStringLiteral("/Shared.corvanelles");
    DocsShell::writeFile(file, "notebook store");
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("openNotebook"), shell.root(),
        {{QStringLiteral("url"), QUrl::fromLocalFile(file)}});
    // Reset before the first ASSERT that follows, since a failing ASSERT returns at once and would
    // leave the importer pointing at dead locals. No wait precedes this, so the import must have
    // run by the time the post returns.
    AppDocuments::setNotebookImporter(nullptr);
    ASSERT_EQ(importedFrom.size(), 1);
    EXPECT_NE(importedFrom.first(), file) << "the import reads a private copy";
    EXPECT_EQ(QFileInfo(importedFrom.first()).fileName(), QStringLiteral("Shared.corvanelles"));
    EXPECT_FALSE(board->wentRoot.isEmpty());
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().value("topicid").toString(), topicid);
    EXPECT_EQ(changes.first().value("bookmd5").toString(), *id);
}

// A notebook file that is damaged or no notebook file at all is refused when opened, with an
// alert naming the file and the reason, and nothing is imported.
TEST(NotebookFile, DamagedFilesAreRefusedWithTheirNameAndReason)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    // A real notebook store, to cut short.
    const QString whole = shell.f.m_dir.path() + QStringLiteral("/whole.corvanelles");
    {
        // Delete journalling keeps the content in the main file instead of a separate write-ahead
        // log, and the enclosing block drops the store before the file is read back.
        Result<std::shared_ptr<store::Store>> made = store::Store::open(
            whole, QlDataModel::managedObjectModel(), {store::JournalMode::Delete});
        ASSERT_TRUE(made.ok());
    }
    QFile wholeFile(whole);
    ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray store = wholeFile.readAll();
    // With more than 8192 bytes, the half used below is over 4096 and still begins with the SQLite
    // header. The cut file therefore looks like a database at first and tests a different refusal
    // from the other two.
    ASSERT_GT(store.size(), 8192);
    const struct
    {
        const char *file;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"Noise.corvanelles", noise(8192, 7), "not an SQLite database"},
        {"Cut.corvanelles", store.left(store.size() / 2), "Cut.corvanelles"},
        {"Letter.corvanelles", "Dear reader, this is no notebook.", "not an SQLite database"},
    };
    const int topicsBefore = int(QlModelTool::globalInstance()->getTopics().size());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Prompts left from the previous case would satisfy the wait below at once and spoil the
        // count of one.
        shell.f.prompts->asked.clear();
        shell.f.prompts->informed.clear();
        const QString path = shell.f.m_dir.path() + QStringLiteral("/in/") + QLatin1String(c.file);
        DocsShell::writeFile(path, c.bytes);
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("openNotebook"), shell.root(),
            {{QStringLiteral("url"), QUrl::fromLocalFile(path)}});
        // The file is read on a worker; the refusal comes back to the window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shell.f.prompts->asked.isEmpty(); }, 10000));
        ASSERT_EQ(shell.f.prompts->asked.size(), 1);
        EXPECT_TRUE(shell.f.prompts->asked.first().contains(QLatin1String(c.file)))
            << shell.f.prompts->asked.first().toStdString();
        EXPECT_TRUE(shell.f.prompts->informed.first().contains(QLatin1String(c.reason)))
            << shell.f.prompts->informed.first().toStdString();
        // The reason speaks of the user's file, never of the private copy the import reads.
        EXPECT_FALSE(shell.f.prompts->informed.first().contains(QLatin1String("import.corvanelles")))
            << shell.f.prompts->informed.first().toStdString();
    }
    EXPECT_EQ(int(QlModelTool::globalInstance()->getTopics().size()), topicsBefore);
}

} // namespace
