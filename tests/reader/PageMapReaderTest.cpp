// SPDX-License-Identifier: AGPL-3.0-or-later
// The page map inside the reader and the page-mapped loader, over real documents and a fake
// notebook store: edits stored with undo, engine answers for blank and borrowed pages, jumps
// to pages only the page map shows, and loaders on the main thread and on a worker.
#include "ReaderFixtures.h"

#include <reader/BookPdfDocumentLoader.h>
#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>

#include <app/GeometryStrings.h>
#include <engine/fitz/PdfApi.h>
#include <platform/foundation/NotificationCenter.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <TestSupport.h>

#include <gtest/gtest.h>

using namespace readertest;

namespace {

const QString kMapDocMd5 = QString(32, QLatin1Char('a'));
const QString kLenderMd5 = QString(32, QLatin1Char('d'));
const QString kMapTopic = QStringLiteral("topic-1");

class PageMapReaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        scope.store->paths.insert(kMapDocMd5, writeThreePages(dir.path()));
        scope.store->paths.insert(kLenderMd5, writeThreePages(dir.path(), QStringLiteral("lender.pdf")));
    }
    std::unique_ptr<BookViewController> open(int layout = 1)
    {
        scope.store->status.insert(QStringLiteral("bookviewmode_new"), 1 - layout);
        auto r = std::make_unique<BookViewController>();
        r->view()->resize(800, 600);
        EXPECT_TRUE(r->openDocument(ReaderDocument{kMapDocMd5, QStringLiteral("three.pdf"), true}, kMapTopic,
                                    QString(), std::nullopt))
            << r->lastOpenError().toStdString();
        return r;
    }
    QString stored(const QString &key) const
    {
        return scope.store->options.value(kMapTopic).value(key).toMap().value(kMapDocMd5).toString();
    }
    static QRectF engineMedia(long view, int pageNo)
    {
        double x = 0, y = 0, w = 0, h = 0;
        PDF_GetPageMediaRect(view, pageNo, &x, &y, &w, &h);
        return QRectF(x, y, w, h);
    }

    QTemporaryDir dir;
    StoreScope scope;
};

QList<int> slotPages(const QVector<PageMapEntry> &map)
{
    QList<int> out;
    for (const PageMapEntry &e : map)
        out << e.pageNo;
    return out;
}

} // namespace

TEST_F(PageMapReaderTest, EditsAreStoredInOnePageEditStepEach)
{
    auto r = open();
    EXPECT_TRUE(r->bookPageMap().isEmpty());
    ASSERT_TRUE(r->addBlankPagePageNo(0, 0));
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{1, 3 + 65793, 2, 3}));
    EXPECT_EQ(r->imageCount(), 4);
    EXPECT_EQ(r->currPageIndex(), 1);
    EXPECT_EQ(scope.store->undoGroups, QStringList{QStringLiteral("pageEdit")});
    EXPECT_EQ(scope.store->undoDepth, 0);
    EXPECT_EQ(slotPages(BookPageMap::decodeMap(stored(QStringLiteral("bookPageMap")))),
              slotPages(r->bookPageMap()));
    // An added blank page is the engine's default page.
    EXPECT_EQ(r->mediaRectFromIndex(1).size(), QSizeF(768, 1024));

    // Refused edits store nothing.
    EXPECT_FALSE(r->upPage(0));
    EXPECT_FALSE(r->removePage(9));
    EXPECT_EQ(scope.store->undoGroups.size(), 1);
    ASSERT_TRUE(r->downPage(2));
    ASSERT_TRUE(r->removePage(1));
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{1, 3, 2}));
    EXPECT_EQ(scope.store->undoGroups.size(), 3);

    // What the notebook holds comes back on undo: the reader rereads it.
    QVariantMap options = scope.store->options.value(kMapTopic);
    options.remove(QStringLiteral("bookPageMap"));
    scope.store->options[kMapTopic] = options;
    r->refreshPageEdit();
    EXPECT_TRUE(r->bookPageMap().isEmpty());
    EXPECT_EQ(r->imageCount(), 3);
}

TEST_F(PageMapReaderTest, BorrowedPagesResolveThroughTheirLender)
{
    auto r = open();
    ASSERT_TRUE(r->addPDFPagePageNoMd5LinkPageNoRefresh(2, 0, kLenderMd5, 2, true));
    const int borrowed = r->bookPageMap().at(3).pageNo;
    BookPageMap fresh;
    fresh.pageCount = 3;
    EXPECT_EQ(borrowed, fresh.newPageNoForLink(kLenderMd5, 2)); // from the lender and its page
    int linkPage = 0;
    EXPECT_EQ(r->linkBookmd5ForPageNo(borrowed, &linkPage), kLenderMd5);
    EXPECT_EQ(linkPage, 2);
    EXPECT_EQ(r->documentPathForPageNo(borrowed, &linkPage), scope.store->paths.value(kLenderMd5));
    const long lenderView = r->documentForPageNo(borrowed, &linkPage, 0, false);
    ASSERT_NE(lenderView, 0);
    EXPECT_NE(lenderView, r->pdfHandle());
    // The engine asks the page map and gets the lender's page 2 (turned by 90 degrees).
    EXPECT_EQ(PDF_GetLinkPdf(r->pdfHandle(), borrowed, &linkPage), lenderView);
    EXPECT_EQ(linkPage, 2);
    EXPECT_EQ(r->documentForPageNo(2, &linkPage, 1, false), r->pdfHandle());
    EXPECT_EQ(linkPage, 2);

    // A lender the library no longer has leaves its slot with nothing to draw.
    scope.store->paths.remove(kLenderMd5);
    auto again = open();
    EXPECT_EQ(again->imageCount(), 4);
    EXPECT_EQ(again->documentForPageNo(borrowed, &linkPage, 0, false), 0);
    EXPECT_EQ(PDF_GetLinkPdf(again->pdfHandle(), borrowed, &linkPage), 0);
}

TEST_F(PageMapReaderTest, WhiteSpaceInTheContinuousLayout)
{
    auto r = open(0);
    ASSERT_EQ(r->pageLayout(), 0);
    ASSERT_TRUE(r->insertBlankCvtPos(3, QPointF(100, 396)));
    const int blank = 3 + 65793;
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{1, 2, 3, blank, 3}));
    EXPECT_EQ(r->imageCount(), 5);
    EXPECT_TRUE(r->isPageNoWhiteBlank(blank));
    EXPECT_EQ(r->mediaRectFromIndex(3), QRectF(0, -100, 768, 100));
    EXPECT_EQ(r->mediaRectFromIndex(2), QRectF(0, 396, 612, 396));
    EXPECT_FALSE(r->insertBlankCvtPos(3, QPointF(100, 5)));
    EXPECT_FALSE(r->insertBlankCvtPos(blank, QPointF(10, -50)));

    // Heights: 250 with offset 40 is the box (0, -290, 768, 250); below 12 it collapses.
    r->changeBlankHeight(blank, 250, 40);
    EXPECT_EQ(engineMedia(r->pdfHandle(), blank), QRectF(0, -290, 768, 250));
    double h = 0, o = 0;
    r->getBlankHeight(blank, &h, &o);
    EXPECT_EQ(h, 250);
    EXPECT_EQ(o, 40);
    r->changeBlankHeight(blank, 12, 0);
    EXPECT_TRUE(r->isPageNoWhiteBlank(blank));
    // Off screen the white space cannot be judged empty: it is kept, collapsed.
    r->setPageAtIndex(0);
    r->tilePages();
    ASSERT_EQ(r->pageViewOfPageNo(blank), nullptr);
    r->changeBlankHeight(blank, 11.9, 0);
    ASSERT_TRUE(r->isPageNoBlank(blank));
    EXPECT_TRUE(r->blankArray().at(0).close);
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{1, 2, 3}));

    // A jump to the collapsed blank opens it and lands there.
    r->openLinkWithPdfPageNo(blank);
    EXPECT_FALSE(r->blankArray().at(0).close);
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{1, 2, 3, blank, 3}));

    // The paged layout shows page 3 whole; back in the continuous one it is split again.
    r->transLayoutDir();
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{1, 2, 3}));
    r->transLayoutDir();
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{1, 2, 3, blank, 3}));

    // Removing deletes the notes of the blank page in one step and says so.
    scope.store->notesOnPage.insert(blank, 2);
    const int groupsBefore = int(scope.store->undoGroups.size());
    r->removeBlankOfPageNo(blank);
    EXPECT_FALSE(r->isPageNoBlank(blank));
    EXPECT_EQ(scope.store->deletedNotePages, QList<int>{blank});
    EXPECT_EQ(scope.store->undoGroups.at(groupsBefore), QStringLiteral("pageEditGroup"));
    EXPECT_EQ(scope.store->undoDepth, 0);
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{1, 2, 3}));
}

TEST_F(PageMapReaderTest, JumpToAPageTakenOutOfTheSequence)
{
    auto r = open();
    ASSERT_TRUE(r->removePage(1));
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{1, 3}));
    // Page 2 comes back after page 1, and the jump lands on it.
    r->openLinkWithPdfPageNo(2);
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{1, 2, 3}));
    EXPECT_EQ(r->currPageNo(), 2);
    // Page 1 gone: it goes to the end, since no page 0 precedes it.
    ASSERT_TRUE(r->removePage(0));
    r->openLinkWithPdfPageNo(1);
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{2, 3, 1}));
    EXPECT_EQ(r->currPageNo(), 1);
}

TEST_F(PageMapReaderTest, LoaderByIdentityOnAnyThread)
{
    // A stored map with a borrowed page and white space of height 250, offset 40, and a crop.
    BookPageMap pm;
    pm.pageCount = 3;
    pm.verify();
    const int borrowed = pm.newPageNoForLink(kLenderMd5, 3);
    pm.addPDFPage(0, 0, kLenderMd5, 3);
    BlankEntry white{3 + 65793, 40, 250, 3, QPointF(0, 400), false, false, {}};
    pm.blanks << white;
    QVariantMap options{
        {QStringLiteral("bookPageMap"), QVariantMap{{kMapDocMd5, BookPageMap::encodeMap(pm.map)}}},
        {QStringLiteral("bookBlankMap"), QVariantMap{{kMapDocMd5, BookPageMap::encodeBlanks(pm.blanks)}}},
        {QStringLiteral("cropmaps"), QVariantMap{{kMapDocMd5, NSStringFromCGRect(QRectF(0.1, 0, 0.8, 1))}}}};
    scope.store->options.insert(kMapTopic, options);

    const auto check = [&](std::shared_ptr<BookPdfDocumentLoader> l) {
        QStringList faults;
        const auto expect = [&](bool ok, const char *what) {
            if (!ok)
                faults << QString::fromLatin1(what);
        };
        expect(l && l->pdfHandle() != 0, "opened");
        if (!l || !l->pdfHandle())
            return faults;
        expect(l->pageArray() == (QList<int>{1, borrowed, 2, 3}), "page array lists every page");
        expect(l->isPageNoWhiteBlank(3 + 65793), "white blank");
        // The document crop narrows white space across, never down.
        const QRectF box = engineMedia(l->pdfHandle(), 3 + 65793);
        expect(box.y() == -290 && box.height() == 250, "blank box");
        if (box.y() != -290 || box.height() != 250)
            qWarning() << "blank box" << box;
        int linkPage = 0;
        const long lender = l->documentForPageNo(borrowed, &linkPage, 0, false);
        expect(lender != 0 && linkPage == 3, "borrowed page resolved");
        expect(PDF_GetLinkPdf(l->pdfHandle(), borrowed, &linkPage) == lender, "engine asks the map");
        linkPage = -7;
        expect(l->documentForPageNo(2, &linkPage, 1, false) == 0 && linkPage == -7, "mode 1 refused");
        // Page 2 is turned by 90 degrees: the horizontal crop turns vertical.
        const QRectF c = l->pdfCropRectInCvt(2, false);
        expect(std::abs(c.y() - 0.1) < 1e-9 && std::abs(c.height() - 0.8) < 1e-9
                   && c.x() == 0 && c.width() == 1,
               "crop of a turned page");
        expect(l->pdfCropRectInCvt(2, true) == c, "crop spans the full height");
        return faults;
    };
    EXPECT_EQ(check(BookPdfDocumentLoader::docForBookMd5(kMapDocMd5, kMapTopic)), QStringList());
    const QStringList onWorker = QtConcurrent::run([&] {
        return check(BookPdfDocumentLoader::docForBookMd5(kMapDocMd5, kMapTopic));
    }).result();
    EXPECT_EQ(onWorker, QStringList());

    // Without a notebook the file's own pages; an unknown identity gives none.
    const auto plain = BookPdfDocumentLoader::docForBookMd5(kMapDocMd5, QString());
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->pageArray().isEmpty());
    EXPECT_FALSE(plain->isPageNoBlank(3 + 65793));
    EXPECT_FALSE(BookPdfDocumentLoader::docForBookMd5(QString(32, QLatin1Char('9')), kMapTopic));
}

TEST_F(PageMapReaderTest, CopyOverTheReaderOutlivesNothing)
{
    auto r = open(0);
    ASSERT_TRUE(r->insertBlankCvtPos(1, QPointF(100, 396)));
    ASSERT_TRUE(r->addPDFPagePageNoMd5LinkPageNoRefresh(0, 0, kLenderMd5, 1, true));
    auto copy = r->docCopy();
    ASSERT_TRUE(copy->initFromOther());
    EXPECT_EQ(copy->pdfHandle(), r->pdfHandle());
    const QList<int> pages = copy->pageArray();
    int linkPage = 0;
    const long lender = copy->documentForPageNo(r->bookPageMap().at(1).pageNo, &linkPage, 0, false);
    EXPECT_NE(lender, 0);
    // Used on a worker, then dropped: the reader's views keep working.
    const int count = QtConcurrent::run([copy] {
        int n = 0;
        PDF_GetPageCount(copy->pdfHandle(), &n);
        return n;
    }).result();
    EXPECT_EQ(count, 3);
    copy.reset();
    EXPECT_EQ(engineMedia(r->pdfHandle(), 3 + 65793), QRectF(0, -100, 768, 100));
    EXPECT_EQ(r->documentForPageNo(r->bookPageMap().at(1).pageNo, &linkPage, 0, false), lender);
    EXPECT_EQ(pages.size(), r->pageMapModel().pageArray(true).size());
}

TEST_F(PageMapReaderTest, DragHandlesOnlyOnShownWhiteSpace)
{
    auto r = open(0);
    EXPECT_TRUE(r->blankDragBars().isEmpty());
    // White space near the top of page 1 is on screen: a handle on its top and bottom edges.
    ASSERT_TRUE(r->insertBlankCvtPos(1, QPointF(100, 700)));
    r->setPageAtIndex(0);
    r->tilePages();
    const QList<QRectF> bars = r->blankDragBars();
    ASSERT_EQ(bars.size(), 2);
    EXPECT_LT(bars.at(0).top(), bars.at(1).top());
    EXPECT_EQ(bars.at(0).height(), 4);
    // The paged layout has no handles.
    r->transLayoutDir();
    EXPECT_TRUE(r->blankDragBars().isEmpty());
}

TEST_F(PageMapReaderTest, NotebookPdfsTakeAFreeNameInTheDocumentsFolder)
{
    struct Case
    {
        const char *given;
        const char *safe;
    } cases[] = {{"Notes.pdf", "Notes.pdf"},
                 {"../../etc/Notes.pdf", "Notes.pdf"},
                 {"a/b\\\\c:Notes.pdf", "cNotes.pdf"},
                 {"..", ""},
                 {"Tab\tName.pdf", "TabName.pdf"}};
    for (const Case &c : cases)
        EXPECT_EQ(BookViewController::safeDocumentName(QString::fromLatin1(c.given)), QString::fromLatin1(c.safe))
            << c.given;

    QTemporaryDir docs;
    scope.store->documents = docs.path();
    const QString name = QStringLiteral("corvanelle-test-%1.pdf").arg(QCoreApplication::applicationPid());
    const QString source = QDir(QDir::tempPath()).filePath(name);
    ASSERT_TRUE(QFile::copy(scope.store->paths.value(kMapDocMd5), source));
    // A document of that name is already there: it keeps its file, the new one gets "(2)".
    QFile existing(QDir(docs.path()).filePath(name));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("someone else's document");
    existing.close();
    auto r = open();
    QStringList opened, asked;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("openBookByInfo"), nullptr,
                                                     [&](const Notification &n) {
                                                         opened << n.userInfo.value(QStringLiteral("bookmd5")).toString();
                                                         asked << QStringLiteral("open");
                                                     });
    // The library must know the file before the window opens it: a scan left for later had
    // the window open an unknown document and show an empty notebook and page.
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("PopulateShelf"), nullptr,
                                                     [&](const Notification &n) {
                                                         asked << (n.userInfo.value(QStringLiteral("nodelay")).toBool()
                                                                       ? QStringLiteral("scan now")
                                                                       : QStringLiteral("scan later"));
                                                     });
    const QString written = r->savePdfFile(QStringLiteral("../") + name);
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("scan now"), QStringLiteral("open")}));
    EXPECT_EQ(QFileInfo(written).fileName(), QFileInfo(name).completeBaseName() + QStringLiteral(" (2).pdf"));
    EXPECT_EQ(QFileInfo(written).path(), QFileInfo(docs.path() + QStringLiteral("/x")).path());
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("someone else's document"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).size(), 64);
    // Nothing to take: nothing written, said so.
    QFile::remove(source);
    EXPECT_TRUE(r->savePdfFile(name).isEmpty());
    EXPECT_EQ(QDir(docs.path()).entryList(QDir::Files).size(), 2);

    // A whole path is taken from a private folder inside the temporary folder (where the
    // notebook pane writes), never from elsewhere.
    QTemporaryDir exportDir;
    const QString exported = QDir(exportDir.path()).filePath(QStringLiteral("MindMap_Cells.pdf"));
    ASSERT_TRUE(QFile::copy(scope.store->paths.value(kMapDocMd5), exported));
    const QString taken = r->savePdfFile(exported);
    EXPECT_EQ(QFileInfo(taken).fileName(), QStringLiteral("MindMap_Cells.pdf"));
    EXPECT_EQ(QFileInfo(taken).path(), QFileInfo(docs.path() + QStringLiteral("/x")).path());
    const QString outside = testsupport::corpusPath(QStringLiteral("pdf/babel.pdf"));
    ASSERT_FALSE(QFileInfo(outside).canonicalFilePath().startsWith(QFileInfo(QDir::tempPath()).canonicalFilePath()));
    EXPECT_TRUE(r->savePdfFile(outside).isEmpty());
    EXPECT_EQ(QDir(docs.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(PageMapReaderTest, WritingSpaceAtTheViewsMiddleLeavesThePagesWhereTheyStood)
{
    // The paged layout would not show the space: no way in there.
    EXPECT_FALSE(open(1)->canInsertBlankAtViewMiddle());

    auto r = open(0);
    QSlider slider(Qt::Horizontal);
    QLabel label;
    r->setSliderControls(&slider, &label, nullptr, nullptr);
    r->refeshSliderRange();
    r->view()->show();
    r->setPageAtIndex(1);
    r->tilePages();
    slider.setValue(2);
    r->refreshSliderLabel();
    ASSERT_EQ(label.text(), QStringLiteral("2 / 3"));
    const QPointF offset = r->pagingScrollView()->contentOffset();
    ASSERT_GT(offset.y(), 0);
    ASSERT_EQ(r->verticalZoomView()->y(), -int(offset.y()));
    ASSERT_TRUE(r->canInsertBlankAtViewMiddle());
    ASSERT_TRUE(r->insertBlankAtViewMiddle());
    // Page 2 runs through the middle: it is split about the space.
    const int blank = 3 + 65793;
    EXPECT_EQ(slotPages(r->bookPageMap()), (QList<int>{1, 2, blank, 2, 3}));
    // The label counts the two new places.
    EXPECT_EQ(label.text(), QStringLiteral("2 / 5"));
    // The pages stay under the scroll position: the zoom view keeps its place and grows.
    EXPECT_EQ(r->pagingScrollView()->contentOffset(), offset);
    EXPECT_EQ(r->verticalZoomView()->y(), -int(offset.y()));
    EXPECT_EQ(QSizeF(r->verticalZoomView()->size()), r->pagingScrollView()->contentSize().toSize());
    QList<long long> shown;
    for (PDFPageScrollView *p : r->visiblePages())
        shown << (long long)p->index();
    EXPECT_TRUE(shown.contains(2)) << "the space is not among the pages on screen";

    // Its bottom handle dragged down by the pointer makes it taller.
    PDFPageScrollView *holder = r->pageViewOfPageNo(blank);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->accessibleName(), QStringLiteral("Writing space"));
    // The pieces about it are named as the page they show, not by their place in the reading.
    const QMap<long long, QString> names{{1, QStringLiteral("Page 2")},
                                         {3, QStringLiteral("Page 2 (position 4)")},
                                         {4, QStringLiteral("Page 3 (position 5)")}};
    QMap<long long, QString> heard;
    for (PDFPageScrollView *p : r->visiblePages())
        heard.insert((long long)p->index(), p->accessibleName());
    ASSERT_TRUE(heard.contains(1) && heard.contains(3)) << "the split page is not on screen";
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (heard.contains(it.key())) {
            EXPECT_EQ(heard.value(it.key()), it.value()) << it.key();
        }
    }
    PDFPageView *space = holder->imageView();
    const QRectF handle = space->blankDragRectBottom();
    ASSERT_FALSE(handle.isNull());
    const double scale = space->width() / space->pageSize().width();
    const QPoint from = (handle.center() * scale).toPoint();
    QTest::mousePress(space, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 8; ++i)
        QTest::mouseMove(space, from + QPoint(0, 10 * i), 5);
    QTest::mouseRelease(space, Qt::LeftButton, {}, from + QPoint(0, 80));
    double height = 0, down = 0;
    r->getBlankHeight(blank, &height, &down);
    EXPECT_GT(height, 150) << "the drag left the space " << height << " high";
    EXPECT_EQ(r->pagingScrollView()->contentOffset(), offset) << "the drag scrolled the pages";
}
