// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing the open PDF's pages over a notebook store on disk: the new file, its checks by the
// poppler and qpdf tools, notes and blank pages following the pages, and refusals.
#include "SelectionFixtures.h"
#include "StandInPane.h"

#include <reader/BookPageMap.h>
#include <reader/BookViewController.h>

#include <app/CloudDocuments.h>
#include <app/PasswordMap.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <ThreadRefusal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString runTool(const QString &tool, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(30000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

class PageEditTest : public seltest::ExcerptFixture
{
protected:
    void SetUp() override
    {
        seltest::ExcerptFixture::SetUp();
        docs = m_dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        const QString own = QDir(docs).filePath(QStringLiteral("Paper.pdf"));
        ASSERT_TRUE(QFile::copy(pdf, own));
        m_scope.store->paths.insert(seltest::kMd5, own);
        m_scope.store->documents = docs;
        auto t = QlModelTool::globalInstance();
        auto *book = dynamic_cast<QlBook *>(t->managedObjectContext()->insertNewObject(QlBook::entityName()));
        ASSERT_NE(book, nullptr);
        book->setMd5(seltest::kMd5.left(32));
        book->setMd5long(seltest::kMd5);
        book->setFile(QStringLiteral("Paper.pdf"));
        m_scope.store->pathFallback = [this](const QString &md5) {
            QlBook *b = QlModelTool::globalInstance()->getBookFromMd5(md5);
            return b ? QDir(docs).filePath(b->pathFile()) : QString();
        };
        openReader();
    }
    QString currentFile() const { return reader->pdfPath(); }

    QString docs;
};

} // namespace

TEST_F(PageEditTest, DeletingAPageMovesNotesBlanksAndTexts)
{
    auto t = QlModelTool::globalInstance();
    QlBookNote *onTwo = reader->highlightWithRectPageNo(QRectF(72, 690, 100, 20), 2);
    QlBookNote *onFour = reader->highlightWithRectPageNo(QRectF(72, 690, 100, 20), 4);
    ASSERT_TRUE(onTwo && onFour);
    const QString twoId = onTwo->noteid();
    const QString fourId = onFour->noteid();
    // White space on page 4 in the notebook's page map.
    BookPageMap pm;
    pm.pageCount = 4;
    pm.verify();
    pm.insertWhite(4, QPointF(300, 400), [](int) { return PageGeometryInfo{QRectF(0, 0, 612, 792), 0}; });
    QlTopic *topic = t->getTopicFromId(seltest::kTopic);
    QVariantMap options = topic->options();
    options.insert(QStringLiteral("bookPageMap"), QVariantMap{{seltest::kMd5, BookPageMap::encodeMap(pm.map)}});
    options.insert(QStringLiteral("bookBlankMap"), QVariantMap{{seltest::kMd5, BookPageMap::encodeBlanks(pm.blanks)}});
    topic->setOptions(options);
    t->savedb();
    const QString before = currentFile();

    ASSERT_TRUE(reader->editPdfAtPageIndexMode(1, 1));
    const QString after = currentFile();
    ASSERT_NE(after, before);
    EXPECT_TRUE(QFileInfo(after).fileName().startsWith(QLatin1String("Paper-CV")));
    EXPECT_EQ(QFileInfo(after).path(), QFileInfo(before).path());
    EXPECT_TRUE(QFile::exists(before)); // the user's own file stays
    int code = -1;
    runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), after}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {after}).contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))));
    EXPECT_NE(reader->currentBookMd5(), seltest::kMd5);
    EXPECT_EQ(reader->imageCount(), 3);

    // The note of the deleted page is gone; the one of page 4 is on page 3 of the new identity.
    EXPECT_EQ(t->getNoteFromId(twoId), nullptr);
    QlBookNote *moved = t->getNoteFromId(fourId);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->startpage().toInt(), 3);
    EXPECT_EQ(moved->bookmd5(), reader->currentBookMd5());
    // The blank page moved with its host: under the new identity, on page 3.
    const BookPageMap back{3,
                           BookPageMap::decodeMap(topic->options().value(QStringLiteral("bookPageMap")).toMap()
                                                      .value(reader->currentBookMd5()).toString()),
                           BookPageMap::decodeBlanks(topic->options().value(QStringLiteral("bookBlankMap")).toMap()
                                                         .value(reader->currentBookMd5()).toString())};
    ASSERT_EQ(back.blanks.size(), 1);
    EXPECT_EQ(back.blanks.at(0).pageNo, 3);
    QList<int> pages;
    for (const PageMapEntry &e : back.map)
        pages << e.pageNo;
    EXPECT_EQ(pages, (QList<int>{1, 2, 3}));

    // A second edit of our own edited file replaces it, keeping the base name.
    ASSERT_TRUE(reader->editPdfAtPageIndexMode(0, 0));
    const QString third = currentFile();
    EXPECT_TRUE(QFileInfo(third).fileName().startsWith(QLatin1String("Paper-CV")));
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {third}).contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n"))));
    EXPECT_EQ(t->getNoteFromId(fourId)->startpage().toInt(), 4);
}

TEST_F(PageEditTest, RefusedEditsChangeNothing)
{
    const QString file = currentFile();
    const QString md5 = reader->currentBookMd5();
    struct Case
    {
        long long index;
        int mode;
    } cases[] = {{0, 2}, {3, 3}, {4, 1}, {5, 0}, {-1, 0}, {0, 7}};
    for (const Case &c : cases) {
        EXPECT_FALSE(reader->editPdfAtPageIndexMode(c.index, c.mode)) << c.index << " mode " << c.mode;
        EXPECT_EQ(currentFile(), file);
        EXPECT_EQ(reader->currentBookMd5(), md5);
    }
    // A note across pages 1 and 2 keeps them together.
    reader->highlightWithRectPageNo(QRectF(72, 690, 100, 20), 1);
    QlBookNote *across = reader->highlightWithRectPageNo(QRectF(72, 690, 100, 20), 1);
    ASSERT_NE(across, nullptr);
    across->setEndpage(2);
    EXPECT_FALSE(reader->editPdfAtPageIndexMode(1, 0));
    EXPECT_EQ(QDir(docs).entryList(QDir::Files), QStringList{QStringLiteral("Paper.pdf")});
}

TEST_F(PageEditTest, AProtectedFileIsEditedWithThePasswordTyped)
{
    // The document's own file is protected; the user typed its password when it opened.
    const QString own = currentFile();
    const QString locked = readertest::writeEncrypted(own, m_dir.path(), 6, QStringLiteral("s3cret"));
    ASSERT_FALSE(locked.isEmpty());
    reader.reset();
    ASSERT_TRUE(QFile::remove(own));
    ASSERT_TRUE(QFile::rename(locked, own));
    PasswordMap::shared().setPassword(own, QStringLiteral("s3cret"));
    openReader();
    const int pages = int(reader->imageCount());

    ASSERT_TRUE(reader->editPdfAtPageIndexMode(0, 0));
    const QString edited = currentFile();
    EXPECT_NE(edited, own);
    // The reader shows the edited file at once, without asking for the password again.
    EXPECT_TRUE(reader->isOpen());
    EXPECT_EQ(reader->passwordPrompt(), nullptr);
    EXPECT_EQ(int(reader->imageCount()), pages + 1);
    // The edited file keeps the protection and the password.
    int code = 0;
    runTool(QStringLiteral("pdfinfo"), {edited}, &code);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-upw"), QStringLiteral("s3cret"), edited})
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages + 1))));
    PasswordMap::shared().remove(own);
    PasswordMap::shared().remove(edited);
}

TEST_F(PageEditTest, PicturesAndTheLinedPage)
{
    QImage a(200, 100, QImage::Format_RGB32);
    a.fill(Qt::red);
    QImage b(100, 300, QImage::Format_RGB32);
    b.fill(Qt::blue);
    ASSERT_TRUE(reader->editPdfAtPageIndexMode(1, 1000, {a, b}));
    const QString info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("2"),
                                                             QStringLiteral("-l"), QStringLiteral("3"), currentFile()});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page\\s+2 size:\\s+200 x 100"))));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page\\s+3 size:\\s+100 x 300"))));
    ASSERT_TRUE(reader->editPdfAtPageIndexMode(0, 1001));
    EXPECT_EQ(reader->imageCount(), 7);
    // The text of the old first page is on page 2 now.
    const QString text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2"),
                                                               QStringLiteral("-l"), QStringLiteral("2"),
                                                               currentFile(), QStringLiteral("-")});
    EXPECT_FALSE(text.trimmed().isEmpty());
}

TEST_F(PageEditTest, OtherViewsOfTheDocumentOpenTheEditedOne)
{
    // A second view of the same document at page 3, and a third showing another document.
    BookViewController second;
    second.view()->resize(600, 800);
    ASSERT_TRUE(second.openDocument(ReaderDocument{seltest::kMd5, QStringLiteral("Paper.pdf"), true},
                                    seltest::kTopic, QString(), std::nullopt));
    second.setPageAtIndex(2);
    const QString otherPdf = readertest::writeThreePages(m_dir.path(), QStringLiteral("other.pdf"));
    const QString otherMd5 = QString(64, QLatin1Char('e'));
    m_scope.store->paths.insert(otherMd5, otherPdf);
    BookViewController third;
    ASSERT_TRUE(third.openDocument(ReaderDocument{otherMd5, QStringLiteral("other.pdf"), true},
                                   seltest::kTopic, QString(), std::nullopt));
    readertest::StandInPane pane;
    pane.views = {reader.get(), &second, &third};
    ReaderHosts::shared().documentPane = [&pane](const QObject *) -> ReaderDocumentPane * { return &pane; };

    ASSERT_TRUE(reader->editPdfAtPageIndexMode(0, 0)); // a blank page before page 1
    const QString edited = reader->currentBookMd5();
    ASSERT_NE(edited, seltest::kMd5);
    EXPECT_EQ(second.currentBookMd5(), edited);
    EXPECT_EQ(second.pdfPath(), reader->pdfPath());
    EXPECT_EQ(second.imageCount(), 5);
    EXPECT_EQ(second.currTopicId(), seltest::kTopic);
    EXPECT_EQ(third.currentBookMd5(), otherMd5); // another document stays
    EXPECT_GE(pane.statusSaves, 1);
    ReaderHosts::shared().documentPane = nullptr;
}

// The next start reopens the edited file where it reopened the one edited, and leaves the key
// alone when it names another document.
TEST_F(PageEditTest, TheNextStartOpensTheEditedFile)
{
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("quillon_lastbookmd5");
    defaults->setStringForKey(seltest::kMd5, key);
    ASSERT_TRUE(reader->editPdfAtPageIndexMode(0, 0));
    const QString edited = reader->currentBookMd5();
    ASSERT_NE(edited, seltest::kMd5);
    EXPECT_EQ(defaults->stringForKey(key), edited);

    const QString other(64, QLatin1Char('e'));
    defaults->setStringForKey(other, key);
    ASSERT_TRUE(reader->editPdfAtPageIndexMode(0, 0));
    EXPECT_EQ(defaults->stringForKey(key), other);
    defaults->removeObjectForKey(key);
}

// With every new thread refused, the page texts still follow an edit into the edited file's
// archive of texts, and the program still ends, where the writing handed to a thread that never
// came was never done and the application's end waited for it. This program runs the test
// again as a child whose threads are refused.
TEST_F(PageEditTest, TextsFollowTheEditWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    REFUSE_THREADS_OR_SKIP();
    ASSERT_TRUE(reader->editPdfAtPageIndexMode(1, 1));
    const QString texts = currentFile() + QStringLiteral(".texts");
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(texts) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(QFile::exists(texts));
}

namespace {

struct RecordingDrive final : CloudDocuments
{
    bool isWritingBook(QlBook *) const override { return writing; }
    void updateExistBookWithNewBook(const QString &oldPath, const QString &newPath) override
    {
        replaced << QStringList{oldPath, newPath};
    }
    bool writing = false;
    QList<QStringList> replaced;
};

} // namespace

// While the drive writes its copy the pages stay as they are; an edit tells the drive which
// file replaced which.
TEST_F(PageEditTest, TheDriveHoldsTheEditWhileWritingAndLearnsTheNewFile)
{
    RecordingDrive drive;
    CloudDocuments::install(&drive);
    const QString file = currentFile();
    drive.writing = true;
    EXPECT_FALSE(reader->editPdfAtPageIndexMode(0, 0));
    EXPECT_EQ(currentFile(), file);
    EXPECT_TRUE(drive.replaced.isEmpty());

    drive.writing = false;
    const bool edited = reader->editPdfAtPageIndexMode(0, 0);
    CloudDocuments::install(nullptr);
    ASSERT_TRUE(edited);
    ASSERT_EQ(drive.replaced.size(), 1);
    EXPECT_EQ(drive.replaced.first().first(), QStringLiteral("Paper.pdf"));
    EXPECT_EQ(drive.replaced.first().last(), QFileInfo(currentFile()).fileName());
}
