// SPDX-License-Identifier: AGPL-3.0-or-later
// Blank pages and page edits: the edit controls' enabled and locked states, the blank-line
// layer and the blank-space handles, and the insertion routine (blank pages, whole PDFs, picked
// pages, images made into one temporary PDF) against a fake reader that records the page-map
// calls and a fake import. Also the page picker's selection and its two commands.

#include "PageEditFakes.h"
#include "PageViewFakes.h"
#include "TestSupport.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageEditHosts.h>
#include <pageview/PdfPagesViewController.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationController.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>

#include <gtest/gtest.h>

namespace {

// Each test works in its own temporary folder on a three-page PDF. The global import hook is
// replaced by a fake that logs file name and mode and hands back an identity. open() puts a page
// view on the fake reader, whose calls list takes one string per request. Tests then compare
// m_imports and m_reader.calls as plain strings, so both the content and the order of the requests
// are checked.
class PageInsertion : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, though TearDown still runs;
        // both pointers may then still be null.
        ASSERT_TRUE(m_dir.isValid());
        m_pdf = pvtest::writeThreePages(m_dir.path());
        // The hook lives in a shared object and captures this fixture, so it must not outlast the
        // test; TearDown replaces it.
        PageEditHosts::shared().importBook = [this](const QString &path, QObject *, int mode) {
            m_imports.append(QStringLiteral("%1 %2").arg(QFileInfo(path).fileName()).arg(mode));
            m_importedPaths.append(path);
            // The default applies just to names missing from m_identities and counts the import
            // already logged above, so the first import yields "m1". A name mapped to an empty
            // string returns that empty string, which is how tests play a failed import.
            return m_identities.value(QFileInfo(path).fileName(), QStringLiteral("m%1").arg(m_imports.size()));
        };
    }
    void TearDown() override
    {
        // The view goes before the engine because it was given the engine's handle in open().
        m_scroll.reset();
        m_engine.reset();
        // Assigning a fresh object drops every hook a test has set, including any lambda that
        // refers to the fixture or to a test's locals.
        PageEditHosts::shared() = PageEditHosts();
    }
    // Shows the page at a zero-based index; index 4 is page number 5. Tests that need edit mode, a
    // page count or blank pages set them on m_reader first. The returned view comes from m_scroll,
    // so it must not be used after TearDown.
    PDFPageView *open(long long index, QSizeF size = QSizeF(400, 500))
    {
        m_engine = std::make_unique<pvtest::EngineView>(m_pdf);
        m_reader.handle = m_engine->handle();
        m_scroll = std::make_unique<PDFPageScrollView>();
        m_scroll->setReader(&m_reader);
        m_scroll->resize(size.toSize() + QSize(20, 20));
        m_scroll->setIndex(index);
        m_scroll->show();
        m_scroll->displayImagePdfViewHasAnno(size, m_engine->handle(), true);
        return m_scroll->imageView();
    }
    // Keyed by title, so two buttons with the same title would leave one entry; callers can check
    // the size. The overlay must exist, as it is used without a test.
    static QMap<QString, Button *> buttons(PDFPageView *page)
    {
        QMap<QString, Button *> out;
        for (Button *b : page->pageEditOverlay()->findChildren<Button *>())
            out.insert(b->title(), b);
        return out;
    }
    // QFile::copy does not overwrite, so a name already present in the folder keeps its first file
    // and the path is still returned.
    QString copy(const QString &name)
    {
        const QString to = QDir(m_dir.path()).filePath(name);
        QFile::copy(m_pdf, to);
        return to;
    }
    QString image(const QString &name, const QColor &colour, QSize size, const char *format)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        const QString to = QDir(m_dir.path()).filePath(name);
        img.save(to, format);
        return to;
    }

    // Members are destroyed in reverse order, so the folder outlives the engine and the view that
    // work on files in it.
    QTemporaryDir m_dir;
    QString m_pdf;
    std::unique_ptr<pvtest::EngineView> m_engine;
    pvtest::FakeEditReader m_reader;
    std::unique_ptr<PDFPageScrollView> m_scroll;
    QStringList m_imports;
    QStringList m_importedPaths;
    QMap<QString, QString> m_identities;
};

// ---- Edit controls ----

struct ControlCase
{
    // Also becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char *name;
    // Zero-based position, while blank and twice hold page numbers starting at 1.
    long long index;
    long long count;
    QList<int> blank;          // blank page numbers
    QList<int> twice;          // page numbers shown at two positions
    // When locked, the four buttons and the label are hidden, but the overlay itself stays.
    bool locked;
    bool add, remove, up, down;
};

class EditControls : public PageInsertion, public testing::WithParamInterface<ControlCase>
{
};

TEST_P(EditControls, EnabledAndLockedStates)
{
    const ControlCase &c = GetParam();
    m_reader.editMode = true;
    m_reader.count = c.count;
    for (int p : c.blank)
        m_reader.blank.insert(p);
    // Two entries for one page number mark it as shown twice; page 5 gets {4, 5}.
    for (int p : c.twice)
        m_reader.indices.insert(p, {p - 1, 5});
    PDFPageView *page = open(c.index);
    ASSERT_TRUE(page && page->pageEditOverlay());
    const auto b = buttons(page);
    // The map is const, so looking up an absent title would give a null pointer rather than add an
    // entry.
    ASSERT_EQ(b.size(), 4);
    EXPECT_EQ(b["Add Page"]->isEnabled(), c.add);
    EXPECT_EQ(b["Remove Page"]->isEnabled(), c.remove);
    EXPECT_EQ(b["Up"]->isEnabled(), c.up);
    EXPECT_EQ(b["Down"]->isEnabled(), c.down);
    for (Button *button : b)
        EXPECT_EQ(button->isHidden(), c.locked) << button->title().toStdString();
    // Only direct children are searched, so labels nested inside the buttons would not be counted.
    const auto labels = page->pageEditOverlay()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->isHidden(), c.locked);
    EXPECT_FALSE(page->pageEditOverlay()->isHidden()) << "the overlay shows even when locked";
    // The marker follows the shown page alone: a page shown twice is locked without one, and a
    // blank neighbour brings none.
    EXPECT_EQ(page->blankPageMarker() != nullptr, c.blank.contains(int(c.index + 1)));
}

// While pages are edited the page's own content is washed out under the overlay, so that the
// controls over it read clearly: the page's black comes out almost paper-white.
TEST_F(PageInsertion, TheEditOverlayWashesOutThePage)
{
    m_reader.editMode = true;
    PDFPageView *page = open(0, QSizeF(400, 518)); // a black box near the page's top
    ASSERT_TRUE(page && page->pageEditOverlay());
    // The page image arrives asynchronously; grabbing earlier would find nothing dark to compare.
    ASSERT_TRUE(pvtest::waitFor([&] { return !page->backImage().isNull(); }));
    QCoreApplication::processEvents();
    auto luminance = [](QRgb c) { return qGray(c); };
    QWidget *overlay = page->pageEditOverlay();
    overlay->hide();
    // The same view is grabbed with the overlay hidden and then shown, so a pixel that differs
    // does so because of the overlay.
    const QImage plain = m_scroll->grab().toImage();
    overlay->show();
    const QImage covered = m_scroll->grab().toImage();
    // Away from the band of buttons and the label, where the page's text shows.
    const QRect area = overlay->geometry().translated(page->pos()).adjusted(4, 4, -4, -4);
    // The scan ends 40 pixels above the middle. With an area starting at 10 and 400 high, it stops
    // before y = 10 + 200 - 40 = 170.
    const int bandTop = area.top() + area.height() / 2 - 40;
    QPoint darkest;
    // One above the highest grey value, 255, so the first pixel scanned is taken.
    int dark = 256;
    for (int y = area.top(); y < bandTop; ++y)
        for (int x = area.left(); x < area.right(); ++x)
            if (const int l = luminance(plain.pixel(x, y)); l < dark) {
                dark = l;
                darkest = QPoint(x, y);
            }
    // Without a dark pixel to start from, the check for 200 or more would pass on bare white paper
    // and prove nothing.
    ASSERT_LT(dark, 100) << "the page shows nothing dark to wash out";
    EXPECT_GE(luminance(covered.pixel(darkest)), 200)
        << "the page's black at " << darkest.x() << "," << darkest.y() << " stays "
        << luminance(covered.pixel(darkest)) << " under the overlay";

    // The lines of blank space stay in their tint over the wash, as above any view of the page.
    page->setBlankLineList({300.0});
    QCoreApplication::processEvents();
    const QImage lined = m_scroll->grab().toImage();
    const int y = page->pos().y() + 300;
    int tinted = 0;
    for (int x = area.left(); x < area.right(); ++x) {
        const QColor c = lined.pixelColor(x, y);
        // Adds 1 for a pixel whose blue exceeds its red by more than 30; white, grey and black
        // have no such difference. A quarter of the width is enough, so the line need not be
        // unbroken.
        tinted += c.blue() - c.red() > 30;
    }
    EXPECT_GT(tinted, area.width() / 4) << "the blank-space line is washed out with the page";
}

// Index 4 shows page 5. The first position loses Remove and Up, the last loses Down. A blank page
// 4 before it turns off Up, and a page 6 shown twice after it turns off Down, while a blank or
// repeated page 5 locks all four.
INSTANTIATE_TEST_SUITE_P(
    PageEdits, EditControls,
    testing::Values(
        ControlCase{"firstPage", 0, 10, {}, {}, false, true, false, false, true},
        ControlCase{"middle", 4, 10, {}, {}, false, true, true, true, true},
        ControlCase{"lastPosition", 9, 10, {}, {}, false, true, true, true, false},
        ControlCase{"blankPage", 4, 10, {5}, {}, true, false, false, false, false},
        ControlCase{"shownTwice", 4, 10, {}, {5}, true, false, false, false, false},
        ControlCase{"previousBlank", 4, 10, {4}, {}, false, true, true, false, true},
        ControlCase{"nextShownTwice", 4, 10, {}, {6}, false, true, true, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageInsertion, ButtonsAskTheReaderAtThePagesCurrentIndex)
{
    m_reader.editMode = true;
    PDFPageView *page = open(3);
    ASSERT_TRUE(page);
    // The buttons are collected once and used across the index change, so "down 4" proves that the
    // index is not fixed when they are made.
    auto b = buttons(page);
    b["Remove Page"]->click();
    b["Up"]->click();
    m_scroll->setIndex(4); // the index is read anew for every call
    b["Down"]->click();
    EXPECT_EQ(m_reader.calls, (QStringList{"remove 3", "up 3", "down 4"}));
}

TEST_F(PageInsertion, BlankLinesAndHandles)
{
    PDFPageView *page = open(0, QSizeF(400, 40));
    ASSERT_TRUE(page);
    page->setBlankLineList({10.0, 30.0});
    int lines = 0;
    for (const PageShapeLayer &l : page->shapeLayers())
        lines += l.name == "BlankLine";
    EXPECT_EQ(lines, 1) << "all lines of the page in one layer";
    // An empty list must take the layer away, not leave an empty one behind.
    page->setBlankLineList({});
    for (const PageShapeLayer &l : page->shapeLayers())
        EXPECT_NE(l.name, "BlankLine");

    EXPECT_TRUE(page->blankDragRectTop().isNull());
    EXPECT_TRUE(page->blankDragRectBottom().isNull());
    // The reader is changed without showing the page again, so the handle rectangles have to be
    // worked out on each request.
    m_reader.topBlank.insert(1);
    m_reader.bottomBlank.insert(1);
    // With both handles on a page 40 high, each gets half, 20. Once the top one is gone, the
    // bottom one is 30 high and starts at 40 - 30 = 10.
    EXPECT_EQ(page->blankDragRectTop(), QRectF(400 - 70, 0, 30, 20));
    EXPECT_EQ(page->blankDragRectBottom(), QRectF(400 - 70, 20, 30, 20));
    m_reader.topBlank.clear();
    EXPECT_TRUE(page->blankDragRectTop().isNull());
    EXPECT_EQ(page->blankDragRectBottom(), QRectF(400 - 70, 10, 30, 30));
}

// ---- The insertion routine ----

TEST_F(PageInsertion, BlankPageAndLibraryPages)
{
    PDFPageView *page = open(2);
    ASSERT_TRUE(page);
    // An empty list asks for one blank page; the maps after it name pages already in the library,
    // so nothing is imported. Each further page goes one position on, 2 then 3, and the last field
    // is 1 just for the final page of the run.
    page->insertItems({});
    page->insertItems({QVariantMap{{"md5", "lib"}, {"pageNo", 4}}, QVariantMap{{"md5", "lib"}, {"pageNo", 7}}});
    EXPECT_EQ(m_reader.calls, (QStringList{"blank 2 0", "pdf 2 0 lib 4 0", "pdf 3 0 lib 7 1"}));
}

TEST_F(PageInsertion, SeveralPdfsAreInsertedWholeEachWithItsOwnSave)
{
    PDFPageView *page = open(1);
    ASSERT_TRUE(page);
    m_identities = {{"a.pdf", "A"}, {"b.pdf", "B"}};
    page->insertChosenFiles({copy("a.pdf"), copy("b.pdf")});
    // Mode 0 goes with PDFs the user chose; the temporary PDF made from images is imported with
    // mode 1.
    EXPECT_EQ(m_imports, (QStringList{"a.pdf 0", "b.pdf 0"}));
    // The positions start again at 1 for the second file, and each file ends with its own closing
    // 1.
    EXPECT_EQ(m_reader.calls, (QStringList{"pdf 1 0 A 1 0", "pdf 2 0 A 2 0", "pdf 3 0 A 3 1",
                                           "pdf 1 0 B 1 0", "pdf 2 0 B 2 0", "pdf 3 0 B 3 1"}));
}

TEST_F(PageInsertion, AFailedImportStopsTheRoutine)
{
    PDFPageView *page = open(1);
    ASSERT_TRUE(page);
    m_identities = {{"a.pdf", ""}, {"b.pdf", "B"}};
    page->insertItems({copy("a.pdf"), copy("b.pdf")});
    // b.pdf has a valid identity but is not even imported, since the empty one for a.pdf ends the
    // loop.
    EXPECT_EQ(m_imports, QStringList{"a.pdf 0"});
    EXPECT_TRUE(m_reader.calls.isEmpty());

    // Picked pages of a file whose import gives no identity insert nothing either.
    page->insertPickedPages(copy("c.pdf"), {3, 5});
    // Until now c.pdf had no entry and, as the second import, became "m2". The empty entry makes
    // the next import fail, so the expected calls are still those of the first attempt.
    m_identities.insert("c.pdf", "");
    page->insertPickedPages(QDir(m_dir.path()).filePath("c.pdf"), {3, 5});
    EXPECT_EQ(m_reader.calls, (QStringList{"pdf 1 0 m2 3 0", "pdf 2 0 m2 5 1"}));
}

TEST_F(PageInsertion, ImagesBecomeOneTemporaryPdfWithAStableName)
{
    PDFPageView *page = open(0);
    ASSERT_TRUE(page);
    const QString pngFile = image("one.png", Qt::red, QSize(120, 80), "PNG");
    const QString jpgFile = image("two.jpg", Qt::blue, QSize(60, 90), "JPEG");
    QFile broken(QDir(m_dir.path()).filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    // The undecodable file sits between two good ones to show that it is skipped without leaving a
    // gap or ending the run: the result has pages 1 and 2.
    page->insertChosenFiles({pngFile, broken.fileName(), jpgFile});
    ASSERT_EQ(m_importedPaths.size(), 1);
    EXPECT_TRUE(m_imports[0].endsWith(".pdf 1")) << m_imports[0].toStdString();
    EXPECT_EQ(m_reader.calls, (QStringList{"pdf 0 0 m1 1 0", "pdf 1 0 m1 2 1"}));

    // One page per image at its size, in the order chosen.
    const QString pdf = m_importedPaths[0];
    pvtest::EngineView view(pdf);
    int count = 0;
    ASSERT_EQ(PDF_GetPageCount(view.handle(), &count), 0);
    ASSERT_EQ(count, 2);
    double x, y, w, h;
    ASSERT_EQ(PDF_GetPageMediaRect(view.handle(), 1, &x, &y, &w, &h), 0);
    // One pixel becomes one page unit, so the 120 by 80 image gives a page of that size.
    EXPECT_EQ(QSizeF(w, h), QSizeF(120, 80));
    ASSERT_EQ(PDF_GetPageMediaRect(view.handle(), 2, &x, &y, &w, &h), 0);
    EXPECT_EQ(QSizeF(w, h), QSizeF(60, 90));
    // Each page shows its picture, samples intact.
    auto api = PdfObjCAPI::initWithViewHandle(view.handle());
    const struct { int page; QRectF rect; QColor colour; } shown[] = {
        {1, QRectF(0, 0, 120, 80), Qt::red}, {2, QRectF(0, 0, 60, 90), Qt::blue}};
    for (const auto &s : shown) {
        const QImage rendered = api->copySelToBitmapZoom({{"rect", s.rect}, {"pageNo", s.page}}, 1.0);
        ASSERT_FALSE(rendered.isNull()) << s.page;
        const QColor centre = rendered.pixelColor(rendered.width() / 2, rendered.height() / 2);
        // The tolerance of 8 leaves room for JPEG loss and colour rounding.
        EXPECT_NEAR(centre.red(), s.colour.red(), 8) << s.page;
        EXPECT_NEAR(centre.green(), s.colour.green(), 8) << s.page;
        EXPECT_NEAR(centre.blue(), s.colour.blue(), 8) << s.page;
    }

    // The same images give the same file name; other images another.
    QTemporaryDir other;
    // Decoded again from disk and written to another folder, so an equal name can come only from
    // the images, not from the path.
    const QList<QImage> same{QImage(pngFile), QImage(jpgFile)};
    EXPECT_EQ(QFileInfo(PDFPageView::writeImagesPdf(same, other.path())).fileName(),
              QFileInfo(pdf).fileName());
    // The same two images in reverse order count as different content.
    EXPECT_NE(QFileInfo(PDFPageView::writeImagesPdf({QImage(jpgFile), QImage(pngFile)}, other.path()))
                  .fileName(),
              QFileInfo(pdf).fileName());
    EXPECT_TRUE(PDFPageView::writeImagesPdf(same, other.path() + "/missing/folder").isEmpty());
}

TEST_F(PageInsertion, OnePdfOpensThePickerAndInsertsThePickedPages)
{
    ViewController root;
    root.view()->resize(900, 700);
    root.view()->show();
    // Refers to the local root, so the hook is meant for this test body alone.
    PageEditHosts::shared().rootViewController = [&root](const QWidget *) { return &root; };
    PDFPageView *page = open(2);
    ASSERT_TRUE(page);
    m_identities = {{"one.pdf", "ONE"}};
    // A single PDF takes another path than several: a picker is presented and the import waits for
    // its answer.
    page->insertChosenFiles({copy("one.pdf")});
    auto *navigation = qobject_cast<NavigationController *>(root.presentedViewController());
    ASSERT_TRUE(navigation);
    auto *picker = qobject_cast<PdfPagesViewController *>(navigation->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->pageCount(), 3);
    EXPECT_TRUE(m_imports.isEmpty()) << "nothing is imported before pages are picked";
    picker->setRowSelected(4, true); // out of range: ignored
    // Rows are zero-based and picked here as 2, then 0; the pages still arrive in document order,
    // 1 and 3.
    picker->setRowSelected(2, true);
    picker->setRowSelected(0, true);
    picker->addSelected();
    EXPECT_EQ(m_imports, QStringList{"one.pdf 0"});
    EXPECT_EQ(m_reader.calls, (QStringList{"pdf 2 0 ONE 1 0", "pdf 3 0 ONE 3 1"}));
}

// ---- The page picker ----

TEST_F(PageInsertion, PickerSelectionAddAllAndAddSelected)
{
    PdfPagesViewController picker;
    picker.setUrl(m_pdf);
    picker.view()->resize(800, 600);
    picker.view()->show();
    QList<QList<int>> handed;
    ASSERT_TRUE(picker.selectedBarItem());
    EXPECT_FALSE(picker.selectedBarItem()->isEnabled());
    picker.addAll(); // no completion yet: nothing
    picker.setFinalizationBlock([&](PdfPagesViewController *, const QList<int> &pages) {
        handed.append(pages);
    });
    // With nothing selected, addAll still hands over all three pages.
    picker.addAll();
    picker.setRowSelected(2, true);
    EXPECT_TRUE(picker.selectedBarItem()->isEnabled());
    picker.setRowSelected(0, true);
    picker.setRowSelected(1, true);
    // Row 1 is selected and taken back, so page 2 must be absent from the second list.
    picker.setRowSelected(1, false);
    picker.addSelected();
    picker.setRowSelected(0, false);
    picker.setRowSelected(2, false);
    EXPECT_FALSE(picker.selectedBarItem()->isEnabled());
    // Two lists, not three: the addAll made before the block was set left no trace.
    EXPECT_EQ(handed, (QList<QList<int>>{{1, 2, 3}, {1, 3}}));

    // Thumbnails: the turned page's sides are exchanged; at most 20 are kept.
    EXPECT_EQ(PdfPagesViewController::thumbnailSize({612, 792}, 90, {200, 220}),
              QSizeF(200, 612 * 200.0 / 792));
    // The page is scaled to fit 200 by 220. Upright, height is the limit: 220 / 792 gives about
    // 170 by 220. Turned by 90 degrees it is 792 wide, so width is the limit: 200 / 792 gives
    // about 200 by 155.
    EXPECT_EQ(PdfPagesViewController::thumbnailSize({612, 792}, 0, {200, 220}),
              QSizeF(612 * 220.0 / 792, 220));
    EXPECT_EQ(PdfPagesViewController::itemSize(true), QSize(160, 200));
    EXPECT_EQ(PdfPagesViewController::itemSize(false), QSize(200, 250));
    // These calls just start the work; their results are ignored, and the cache is counted after
    // the wait.
    for (int row = 0; row < 3; ++row)
        picker.thumbnail(row);
    picker.waitForThumbnails();
    EXPECT_EQ(picker.cachedThumbnails(), 3);
    // Measured in device-independent units, so the screen's pixel ratio does not matter.
    EXPECT_EQ(picker.thumbnail(0).deviceIndependentSize().toSize().height(), 220);

    PdfPagesViewController broken;
    broken.setUrl(QDir(m_dir.path()).filePath("absent.pdf"));
    // Starts non-empty, so an empty list at the end proves that the block was called, with no
    // pages, for a file that cannot be opened.
    QList<int> none{-1};
    broken.setFinalizationBlock([&](PdfPagesViewController *, const QList<int> &p) { none = p; });
    broken.addAll();
    EXPECT_TRUE(none.isEmpty());
}

} // namespace

namespace {

// A screenshot of the page-edit overlay, written when PAGEVIEW_SHOTS names a folder.
TEST_F(PageInsertion, ScreenshotOfTheEditOverlay)
{
    // Unset and empty both read as an empty string, and either skips the test.
    const QString dir = qEnvironmentVariable("PAGEVIEW_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "PAGEVIEW_SHOTS names no folder";
    m_reader.editMode = true;
    PDFPageView *page = open(1, QSizeF(400, 518));
    ASSERT_TRUE(page);
    page->setBlankLineList({120.0, 400.0});
    // The result is not checked, so after the timeout the picture is taken with whatever is on
    // screen.
    pvtest::waitFor([&] { return !page->backImage().isNull(); }, 5000);
    QCoreApplication::processEvents();
    // Creates missing parent folders too and accepts a folder that already exists; save() would
    // not create it.
    QDir().mkpath(dir);
    EXPECT_TRUE(m_scroll->grab().save(QDir(dir).filePath("page-edit-overlay.png")));
}

} // namespace
