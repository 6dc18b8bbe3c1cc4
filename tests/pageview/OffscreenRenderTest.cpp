// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of page areas off the screen: cut sizes, rotated pages turned as on the screen,
// outlines, stacked excerpt pieces, selection previews (grouping, scale, rotation) and text
// layers.
#include "NotebookFixture.h"
#include "PageViewFakes.h"

#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <pageview/AreaCut.h>
#include <pageview/ExcerptDrawing.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageNoteHosts.h>
#include <platform/text/TextAttributes.h>

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QThread>

#include <mutex>

#include <gtest/gtest.h>

namespace {

// Draws areas of small PDFs into QImages and compares them with sizes, rectangles and pixels
// worked out by hand. The Offscreen fixture writes a three-page PDF, opens it in an engine view
// and builds the API object on that view's handle, and its tests pass that object to the cut and
// preview functions. Those mostly answer with a map holding the picture under the key below and,
// for previews, the placed pieces under "selLst". Page rectangles have y running up from the
// bottom while image rows run down, so most sample points are flipped or turned first. The text
// tests draw layers straight onto an image, and the last test needs a notebook and swaps a shared
// host callback.
const QString kImage = QStringLiteral("image");

// The point is in image pixels and is rounded to the nearest one, so it must round to a pixel
// inside the image. The limit of 64 out of 255 leaves room for antialiasing.
bool dark(const QImage &image, QPointF at)
{
    return qGray(image.pixel(at.toPoint())) < 64;
}

// Needs full opacity as well as brightness, so a half-transparent white pixel does not pass for
// page background.
bool white(const QImage &image, QPointF at)
{
    const QRgb c = image.pixel(at.toPoint());
    return qAlpha(c) == 255 && qGray(c) > 240;
}

class Offscreen : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests use m_api without
    // checking it again.
    void SetUp() override
    {
        m_view = std::make_unique<pvtest::EngineView>(pvtest::writeThreePages(m_dir.path()));
        ASSERT_NE(m_view->handle(), 0);
        m_api = PdfObjCAPI::initWithViewHandle(m_view->handle());
        ASSERT_TRUE(m_api);
    }
    // Cuts one area with no highlights, empty book and topic ids and a null last argument. A
    // result without an image turns into a null QImage through the two value() conversions, which
    // is why callers test isNull() and need not look at the map.
    QImage cut(int page, const QRectF &rect, const std::optional<QVariantList> &outline = {})
    {
        return PDFPageView::printPDFToImageApiPageNoRectPathBookmd5TopicidHighlightsTool(
                   m_api.get(), page, rect, outline, QString(), QString(), {}, nullptr)
            .value(kImage)
            .value<QImage>();
    }
    // Names no rotation, so a turn of the page has to come from the document itself; the tests
    // that expect 90 for page 2 rely on this.
    static QVariantMap entry(int page, const QRectF &rect)
    {
        return {{QStringLiteral("pageNo"), page}, {QStringLiteral("rect"), rect}};
    }

    // The order matters on destruction, which runs backwards: first the API object, then the view
    // whose handle it was made from, and last the folder with the PDF.
    QTemporaryDir m_dir;
    std::unique_ptr<pvtest::EngineView> m_view;
    std::unique_ptr<PdfObjCAPI> m_api;
};

TEST_F(Offscreen, CutSizesFollowTheWidthHeightAndPageRules)
{
    // Page 1 is 612 points wide.
    struct Case
    {
        // In page points.
        QRectF rect;
        // In pixels, before rounding to whole ones.
        QSizeF size;
    } cases[] = {
        {{0, 0, 500, 100}, {1120, 224}},   // the base width
        {{0, 0, 100, 500}, {409.6, 2048}}, // the height limit
        {{0, 0, 50, 20}, {251.0, 100.4}},  // the whole page would pass 3072
    };
    // The scale starts at 1120 / width and is lowered by two limits. 500 x 100 keeps 2.24 and
    // gives 1120 x 224. 100 x 500 would get 11.2 and be 5600 high, so it drops to 2048 / 500 =
    // 4.096. 50 x 20 would get 22.4, making the 612-point page 13708 wide, so it drops to 3072 /
    // 612, about 5.02, and gives 251 x 100.4.
    for (const Case &c : cases) {
        const QImage image = cut(1, c.rect);
        ASSERT_FALSE(image.isNull()) << c.rect.width();
        // A tolerance of just over one pixel accepts rounding in either direction.
        EXPECT_NEAR(image.width(), c.size.width(), 1.01) << c.rect.width();
        EXPECT_NEAR(image.height(), c.size.height(), 1.01) << c.rect.width();
    }
    // An area without width has no scale to work out and must give a null image.
    EXPECT_TRUE(cut(1, QRectF(0, 0, 0, 10)).isNull());
}

TEST_F(Offscreen, RotatedPageIsCutAsOnTheScreen)
{
    // The box sits at the unrotated page's top left, (36, 656)-(236, 756).
    const QImage upright = cut(1, QRectF(0, 0, 612, 792));
    // The height is rounded up: 792 * 1120 / 612 is about 1449.4, so 1450 rows.
    ASSERT_EQ(upright.size(), QSize(1120, int(std::ceil(792 * 1120 / 612.0))));
    const double ku = 1120 / 612.0;
    // The box's centre is page point (136, 706), which is 792 - 706 = 86 points below the top
    // edge. The next point lies at the same height but to the right of the box, which ends at x =
    // 236.
    EXPECT_TRUE(dark(upright, QPointF(136 * ku, (792 - 706) * ku)));
    EXPECT_TRUE(white(upright, QPointF(500 * ku, (792 - 706) * ku)));

    // Turned by 90 degrees the screen is 792 wide and the box lies at the top right.
    const QImage turned = cut(2, QRectF(0, 0, 612, 792));
    // The scale now comes from the turned page's width of 792, although the rectangle passed in is
    // still the unrotated 612 x 792.
    const double k = 1120 / 792.0;
    ASSERT_EQ(turned.size(), QSize(1120, int(std::ceil(612 * k))));
    // Kept for looking at by eye. The result of save() is not checked, so a temp folder that
    // cannot be written does not fail the test.
    turned.save(QDir::temp().filePath(QStringLiteral("offscreen-rotated-cut.png")));
    // After the turn, screen x follows page y and screen y follows page x, so the centre (136,
    // 706) lands at (706, 136). A turn the other way would leave this point white.
    EXPECT_TRUE(dark(turned, QPointF(706 * k, 136 * k)));
    EXPECT_TRUE(white(turned, QPointF(136 * k, 136 * k)));
    EXPECT_TRUE(white(turned, QPointF(706 * k, 500 * k)));

    // A cut of just the box's corner on the turned page is dark throughout.
    const QImage corner = cut(2, QRectF(40, 660, 60, 30));
    // The rectangle is given in unrotated page coordinates and lies wholly inside the box: x 40 to
    // 100 of 36 to 236, y 660 to 690 of 656 to 756.
    ASSERT_FALSE(corner.isNull());
    EXPECT_GT(corner.height(), corner.width()); // 60 wide on the page is 60 high on the screen
    EXPECT_TRUE(dark(corner, QPointF(corner.width() / 2.0, corner.height() / 2.0)));
}

TEST_F(Offscreen, OutlineLeavesTheRestTransparent)
{
    const QRectF r(0, 600, 300, 192);
    // The right angle is at the area's bottom left, and the long side runs from the top left to
    // the bottom right corner. The outline uses page coordinates, not coordinates relative to the
    // cut.
    const QVariantList triangle{QPointF(0, 600), QPointF(300, 600), QPointF(0, 792)};
    const QImage image = cut(1, r, triangle);
    ASSERT_FALSE(image.isNull());
    // Top right is outside the outline; bottom left inside it (white page there).
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 2, 1)), 0);
    EXPECT_TRUE(white(image, QPointF(5, image.height() - 3)));
    // Without an outline the image is opaque white behind the page.
    const QImage plain = cut(1, r);
    // The same pixel that was transparent with the outline. It shows page point (299.5, 791.7) or
    // so, clear of the box, so white is expected.
    EXPECT_TRUE(white(plain, QPointF(plain.width() - 2, 1)));
}

TEST_F(Offscreen, ExcerptPiecesStackWithTheirImageRectsAndRotation)
{
    QVariantList newLst;
    // The third area is 120 x 300 on the page but 300 x 120 on the screen, since page 2 is turned.
    const QVariantList entries{entry(1, QRectF(30, 650, 300, 120)),
                               entry(1, QRectF(10, 10, 0, 0)), // no image: left out
                               entry(2, QRectF(30, 650, 120, 300))};
    const QVariantMap out = PDFPageView::copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
        entries, {}, &newLst, m_api.get(), QString(), QString(), nullptr);
    const QImage image = out.value(kImage).value<QImage>();
    // Must stop the test on failure, because the lines below index both elements.
    ASSERT_EQ(newLst.size(), 2);
    EXPECT_FALSE(out.contains(QStringLiteral("mask")));
    const QRectF first = newLst[0].toMap().value("imgRect").toRectF();
    const QRectF second = newLst[1].toMap().value("imgRect").toRectF();
    // Pieces are stacked from the top without a gap: each imgRect begins where the one before it
    // ends, and the image is as high as their sum.
    EXPECT_EQ(first.top(), 0);
    EXPECT_EQ(second.top(), first.height());
    EXPECT_EQ(image.height(), int(first.height() + second.height()));
    EXPECT_EQ(newLst[0].toMap().value("rotation").toInt(), 0);
    EXPECT_EQ(newLst[1].toMap().value("rotation").toInt(), 90);
    // The variant that returns just the image must agree in size, and it also has to accept a null
    // list pointer.
    EXPECT_EQ(PDFPageView::copyPDFImageHighlightsNewLstApiBookmd5TopicidTool(
                  entries, {}, nullptr, m_api.get(), QString(), QString(), nullptr)
                  .size(),
              image.size());
    // With nothing to cut the whole map is empty, not a map holding a null image.
    EXPECT_TRUE(PDFPageView::copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
                    {}, {}, &newLst, m_api.get(), QString(), QString(), nullptr)
                    .isEmpty());
}

TEST_F(Offscreen, ACutDrawnOnItsThreadsIsTheCutDrawnInPlace)
{
    const QVariantList entries{entry(1, QRectF(30, 650, 300, 120)), entry(2, QRectF(30, 650, 120, 300)),
                               entry(3, QRectF(0, 0, 612, 400))};
    QVariantList placedLst, lst;
    // The reference picture, drawn in one go by draw(). Every threaded run below has to match it
    // pixel for pixel.
    const QImage placed = areacut::draw(areacut::prepare(entries, {}, &placedLst, m_api.get(), QString(), QString(), nullptr),
                                        m_api.get())
                              .value(kImage)
                              .value<QImage>();
    ASSERT_FALSE(placed.isNull());
    const areacut::Prepared prepared = areacut::prepare(entries, {}, &lst, m_api.get(), QString(), QString(), nullptr);
    // Placement is settled by prepare(), before anything is drawn, and comes out the same on a
    // second call.
    EXPECT_EQ(lst, placedLst);
    ASSERT_EQ(prepared.pieces.size(), 3);
    EXPECT_TRUE(areacut::drawsOffMainThread(prepared));

    // What stays on the caller's thread: text boxes, and pages the host lends.
    struct Case
    {
        const char *name;
        bool textBox, borrowed, waitFirst;
    };
    const Case cases[] = {
        {"finished at once", false, false, false},
        {"finished once its threads are done", false, false, true},
        {"with a text box", true, false, false},
        {"over a borrowed page", false, true, true},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, since begin() takes its argument by move and `prepared` is
        // needed again.
        areacut::Prepared cut = prepared;
        // The box lies far outside the piece, so the pixels stay those of the reference; its mere
        // presence moves the drawing to the caller's thread.
        if (c.textBox)
            cut.pieces[1].textBoxes << QVariantMap{{QStringLiteral("rect"), QRectF(-1000, -1000, 1, 1)}};
        cut.pieces[2].borrowed = c.borrowed;
        const bool elsewhere = !c.textBox && !c.borrowed;
        EXPECT_EQ(areacut::drawsOffMainThread(cut), elsewhere) << c.name;
        std::mutex lock;
        QList<int> told;
        QList<QThread *> threads;
        areacut::Drawing drawing = areacut::begin(
            std::move(cut), PdfObjCAPI::initWithViewHandle(m_view->handle()), [&](int i, const QVariantMap &piece) {
                // The callback may run on several threads at once, and both lists are shared
                // between them. The test reads them without the lock only after finish() has
                // returned.
                std::lock_guard<std::mutex> guard(lock);
                told << i;
                threads << QThread::currentThread();
                EXPECT_FALSE(piece.value(kImage).value<QImage>().isNull()) << c.name;
            });
        // Gives the threads up to 3000 * 10 ms = 30 s to report all three pieces. Cuts drawn on
        // the caller's thread leave the loop at once, because nothing would arrive while that
        // thread sleeps here.
        if (c.waitFirst)
            for (int i = 0; i < 3000; ++i) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (told.size() == 3 || !elsewhere)
                        break;
                }
                // Sleeps with the lock released; holding it would block the callbacks being waited
                // for.
                QThread::msleep(10);
            }
        const QList<QVariantMap> pieces = areacut::finish(drawing);
        ASSERT_EQ(pieces.size(), 3) << c.name;
        const QImage image = areacut::stack(pieces).value(kImage).value<QImage>();
        // Threads may report in any order, so the indices are sorted before the comparison, which
        // also shows that each piece was told exactly once.
        std::sort(told.begin(), told.end());
        EXPECT_EQ(told, QList<int>({0, 1, 2})) << c.name;
        // The "finished at once" case gets no thread check. Only after waiting for all three
        // reports is it certain that finish() had nothing left to draw on this thread.
        if (!elsewhere)
            EXPECT_EQ(threads, QList<QThread *>(3, QThread::currentThread())) << c.name;
        else if (c.waitFirst) {
            EXPECT_FALSE(threads.contains(QThread::currentThread())) << c.name;
        }
        ASSERT_EQ(image.size(), placed.size()) << c.name;
        EXPECT_TRUE(image == placed) << c.name;
        // The pieces are handed over once; a second finish() on the same drawing returns none.
        EXPECT_TRUE(areacut::finish(drawing).isEmpty()) << c.name;
    }

    // A cut let go of unfinished waits for the pieces under way and draws no more.
    for (int i = 0; i < 20; ++i) {
        // Declared outside the inner block because the callback holds a reference to it and must
        // not outlive it.
        std::atomic<int> drawn{0};
        {
            areacut::Drawing dropped = areacut::begin(prepared, PdfObjCAPI::initWithViewHandle(m_view->handle()),
                                                      [&](int, const QVariantMap &) { ++drawn; });
            // Odd rounds wait half a millisecond and even rounds drop the drawing immediately, so
            // the destructor meets the work at different stages.
            if (i % 2)
                QThread::usleep(500);
        }
        const int settled = drawn.load();
        // Time for a stray piece to show itself: the count taken right after destruction must not
        // grow.
        QThread::msleep(5);
        EXPECT_EQ(drawn.load(), settled);
        EXPECT_LE(settled, 3);
    }
}

// Each rectangle gets a margin of 10 points. The scale is 1000 / longer side, held between 1 and
// 3.
TEST_F(Offscreen, PreviewGroupsNearbyEntriesAndScalesEachGroup)
{
    // Two lines 300 points apart make two pieces; two that nearly touch make one.
    const QVariantMap apart = PDFPageView::previewSelectionExApi(
        {entry(1, QRectF(40, 700, 80, 20)), entry(1, QRectF(40, 380, 80, 20))}, m_api.get());
    // Each 80 x 20 line becomes 100 x 40 with its margin, and 300 x 120 at scale 3. The second
    // piece starts at row 120, so the picture is 300 x 240.
    const QVariantList apartList = apart.value("selLst").toList();
    ASSERT_EQ(apartList.size(), 2);
    // Longer side 100 with the margin: scale 3, not 10.
    EXPECT_EQ(apartList[0].toMap().value("imgRect").toRectF(), QRectF(0, 0, 300, 120));
    EXPECT_EQ(apartList[1].toMap().value("imgRect").toRectF(), QRectF(0, 120, 300, 120));
    EXPECT_EQ(apart.value(kImage).value<QImage>().size(), QSize(300, 240));
    EXPECT_EQ(apart.value("size").toSizeF(), QSizeF(300, 240));

    const QVariantMap near = PDFPageView::previewSelectionExApi(
        {entry(1, QRectF(40, 700, 80, 20)), entry(1, QRectF(40, 685, 80, 12))}, m_api.get());
    const QVariantList nearList = near.value("selLst").toList();
    ASSERT_EQ(nearList.size(), 1);
    // The lines span y 685 to 720 together, 35 points. The margin makes that 675 to 730, and x 40
    // to 120 becomes 30 to 130, hence 100 x 55.
    EXPECT_EQ(nearList[0].toMap().value("rect").toRectF(), QRectF(30, 675, 100, 55));
    EXPECT_EQ(nearList[0].toMap().value("pageNo").toInt(), 1);

    // A group far larger than 1000 is drawn at scale 1, not below.
    const QVariantMap big =
        PDFPageView::previewSelectionExApi({entry(1, QRectF(0, -1200, 600, 1980))}, m_api.get());
    // 600 x 1980 grows to 620 x 2000. 1000 / 2000 would give 0.5, which is raised to 1. The area
    // reaches below the page and is not trimmed to it.
    EXPECT_EQ(big.value(kImage).value<QImage>().size(), QSize(620, 2000));

    EXPECT_TRUE(PDFPageView::previewSelectionExApi({}, m_api.get()).isEmpty());
    // An entry with a null rectangle counts as nothing to show, and this variant reports that with
    // a null image.
    EXPECT_TRUE(PDFPageView::previewSelectionApi({entry(1, QRectF())}, m_api.get()).isNull());
}

TEST_F(Offscreen, PreviewShowsThePageOnlyInsideTheSelectionTurnedAsOnTheScreen)
{
    // On the turned page the box's top edge band runs down the screen's right side.
    const QRectF band(36, 700, 200, 56);  // top part of the box
    const QRectF below(36, 640, 200, 40); // the box's bottom and white below it, same group
    const QVariantMap out =
        PDFPageView::previewSelectionExApi({entry(2, band), entry(2, below)}, m_api.get());
    const QImage image = out.value(kImage).value<QImage>();
    ASSERT_FALSE(image.isNull());
    image.save(QDir::temp().filePath(QStringLiteral("offscreen-rotated-preview.png")));
    const QVariantMap e = out.value("selLst").toList().value(0).toMap();
    EXPECT_EQ(e.value("rotation").toInt(), 90);
    // Turned, the 200-point wide band stands 200 high and 56 wide.
    EXPECT_GT(image.height(), image.width());
    // U = (26, 630, 220, 136); on the screen x runs with page y, y with page x.
    const QRectF U = e.value("rect").toRectF();
    // Pixels per point. The image's height is divided by U's width because the page is turned: 220
    // points at scale 3 are 660 rows.
    const double k = image.height() / U.width();
    // Maps a page point into the turned picture. With k = 3, (136, 728) goes to ((728 - 630) * 3,
    // (136 - 26) * 3) = (294, 330).
    auto screen = [&](QPointF page) {
        return QPointF((page.y() - U.y()) * k, (page.x() - U.x()) * k);
    };
    EXPECT_EQ(U, QRectF(26, 630, 220, 136));
    EXPECT_TRUE(dark(image, screen(QPointF(136, 728))));
    // Inside the second rectangle and still on the box, which begins at y = 656.
    EXPECT_TRUE(dark(image, screen(QPointF(136, 668))));
    EXPECT_TRUE(white(image, screen(QPointF(136, 645)))); // below the box
    // Between the rectangles (page y 680 .. 700) the box is not shown: white.
    EXPECT_TRUE(white(image, screen(QPointF(136, 690))));
}

TEST(OffscreenCorpus, PreviewOfTwoLinesOfACorpusPage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gnuplot.pdf"));
    // The engine opens a copy in the temporary folder, not the corpus file itself.
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf"), path));
    pvtest::EngineView view(path);
    const auto api = PdfObjCAPI::initWithViewHandle(view.handle());
    ASSERT_TRUE(api);
    const QRectF media = api->mediaRectForPage(1);
    // The title area and a band further down: two pieces, each showing only its band.
    const QRectF top(media.x() + 60, media.bottom() - 260, media.width() - 120, 120);
    const QRectF lower(media.x() + 60, media.y() + 200, media.width() - 120, 60);
    const QVariantMap out = PDFPageView::previewSelectionExApi(
        {QVariantMap{{"pageNo", 1}, {"rect", top}}, QVariantMap{{"pageNo", 1}, {"rect", lower}}},
        api.get());
    const QImage image = out.value(kImage).value<QImage>();
    ASSERT_FALSE(image.isNull());
    image.save(QDir::temp().filePath(QStringLiteral("offscreen-corpus-preview.png")));
    EXPECT_EQ(out.value("selLst").toList().size(), 2);
    int darkPixels = 0;
    // The pieces' exact place and scale are left open here. It is enough that some text is
    // visible, and the limit of 128 lets antialiased strokes count.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkPixels += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(darkPixels, 0); // the page's text shows through
}

TEST(OffscreenText, TextLayerRotationAndRecolour)
{
    // The flip puts the origin at the image's bottom left, as on a page. The last colour is what
    // recolouring uses, so red shows up only when the flag takes effect.
    auto render = [](const TextLayer &layer, int rotation, bool recolour) {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.translate(0, 200);
        p.scale(1, -1); // page coordinates, y up
        drawTextLayer(p, layer, rotation, recolour, Qt::red);
        return image;
    };
    auto count = [](const QImage &image, auto pred) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += pred(QColor(image.pixel(x, y))) ? 1 : 0;
        return n;
    };
    // The three tests leave wide gaps between them, so antialiased edge pixels mostly count for
    // none and no pixel counts for two.
    auto reddish = [](QColor c) { return c.red() > 200 && c.green() < 90 && c.blue() < 90; };
    auto blackish = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
    auto bluish = [](QColor c) { return c.blue() > 200 && c.red() < 90 && c.green() < 90; };

    AttributedString text;
    text.append(QStringLiteral("Black text here "),
                {{TextAttribute::ForegroundColor, QColor(Qt::black)}});
    text.append(QStringLiteral("blue text"), {{TextAttribute::ForegroundColor, QColor(Qt::blue)}});
    TextLayer layer;
    layer.bounds = QRectF(20, 20, 160, 160);
    layer.attributed = text;

    const QImage plain = render(layer, 0, false);
    EXPECT_GT(count(plain, blackish), 0);
    EXPECT_EQ(count(plain, reddish), 0);
    // A full turn must equal no turn exactly, pixel for pixel.
    EXPECT_EQ(render(layer, 360, false), plain);
    const QImage recoloured = render(layer, 0, true);
    EXPECT_EQ(count(recoloured, blackish), 0);
    EXPECT_GT(count(recoloured, reddish), 0);
    // Recolouring replaces black text and leaves text of another colour alone, so the number of
    // blue pixels stays the same.
    EXPECT_EQ(count(recoloured, bluish), count(plain, bluish));
    EXPECT_NE(render(layer, 90, false), plain);

    // Plain text draws in the layer's foreground colour, whatever recolour says.
    TextLayer simple;
    // Uses `string` in place of `attributed`, with the layer's own foreground.
    simple.bounds = layer.bounds;
    simple.string = QStringLiteral("Plain words");
    simple.foreground = Qt::blue;
    EXPECT_GT(count(render(simple, 0, true), bluish), 0);
}

// A box's font sizes are page points: a 30-point line is as wide on the page as the font at
// 30 units, at any zoom and turn of the page, as the box's editor showed it while typing.
TEST(OffscreenText, TextBoxSizesArePagePoints)
{
    const QString words = QStringLiteral("HHHHHH");
    constexpr double kSize = 30;
    QFont font(QStringLiteral("DejaVu Sans"));
    // Measured at one pixel per unit. Treating 30 as typographic points at 96 dots an inch would
    // give 40 pixels, a third too wide and far outside the tolerance below.
    font.setPixelSize(int(kSize));
    const double expected = QFontMetricsF(font).horizontalAdvance(words);

    AttributedString text;
    text.append(words, {{TextAttribute::FontFamily, QStringLiteral("DejaVu Sans")},
                        {TextAttribute::FontSize, kSize},
                        {TextAttribute::ForegroundColor, QColor(Qt::black)}});
    struct Case
    {
        int rotation;
        double zoom;
    };
    for (const Case &c : {Case{0, 1}, Case{0, 2.5}, Case{90, 1}, Case{180, 0.5}}) {
        SCOPED_TRACE(QStringLiteral("rotation %1 zoom %2").arg(c.rotation).arg(c.zoom).toStdString());
        TextLayer layer;
        // 380 points leave room for the six letters on one line. A wrapped line would make the
        // measured extent meaningless.
        layer.bounds = QRectF(10, 10, 380, 380);
        layer.attributed = text;
        // The 400-point page in pixels, for example 1000 at zoom 2.5.
        const int side = int(400 * c.zoom);
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The painter ends with this block, before the pixels are read.
            QPainter p(&image);
            p.scale(c.zoom, c.zoom);
            p.translate(0, 400);
            p.scale(1, -1); // page coordinates, y up
            drawTextLayer(p, layer, c.rotation, false, Qt::black);
        }
        // The inked extent along the line, in page units.
        const bool across = c.rotation == 0 || c.rotation == 180;
        // Starting values that any dark pixel replaces. On a blank image hi stays below lo, and
        // the ASSERT_GE below stops the test.
        int lo = side, hi = -1;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    // At 0 and 180 degrees the line runs along x, at 90 along y.
                    const int along = across ? x : y;
                    lo = std::min(lo, along);
                    hi = std::max(hi, along);
                }
        ASSERT_GE(hi, lo);
        // Both end pixels count, hence the + 1. Dividing by the zoom brings the length back to
        // page points: 325 pixels at zoom 2.5 are 130 points.
        const double inked = (hi - lo + 1) / c.zoom;
        // The ink is a little narrower than the advance width, which includes the space beside the
        // outer letters, so 8 percent is allowed.
        EXPECT_NEAR(inked, expected, expected * 0.08);
    }
}

// Adds nothing to the notebook fixture; it gives the case below a suite name of its own.
class NotePreview : public dbtest::NotebookFixture
{
};

TEST_F(NotePreview, NotesWithoutExtentOrEngineHaveNoPreview)
{
    auto &hosts = PageNoteHosts::shared();
    // The hosts object is shared by the whole process, and the replacement refers to the local
    // `asked`. The saved callback must therefore be back before this test returns; the checks in
    // between are all EXPECT, which do not leave early.
    const auto saved = hosts.pdfApiFromMd5Topicid;
    int asked = 0;
    hosts.pdfApiFromMd5Topicid = [&](const QString &, const QString &, bool) {
        ++asked;
        return std::shared_ptr<PdfObjCAPI>();
    };
    // Start and end are the same point, so the selection has no extent.
    QVariantMap base{{"noteid", dbtest::nid(300)},
                     {"topicid", dbtest::topicA},
                     {"bookmd5", dbtest::docA()},
                     {"startpage", 1},
                     {"endpage", 1},
                     {"startpos", "10,700"},
                     {"endpos", "10,700"}};
    QlBookNote *same = insertNote(mainContext(), base);
    EXPECT_TRUE(PDFPageView::previewSelectionForNoteEx(same).isEmpty());
    base.insert("noteid", dbtest::nid(301));
    base.remove("endpos");
    QlBookNote *noEnd = insertNote(mainContext(), base);
    EXPECT_TRUE(PDFPageView::previewSelectionForNoteEx(noEnd).isEmpty());
    // Neither note may get as far as asking for the document: the positions are checked first.
    EXPECT_EQ(asked, 0);
    base.insert("noteid", dbtest::nid(302));
    // Now the note has an extent, so the document is asked for once. The callback answers with a
    // null pointer, which must lead to a null image.
    base.insert("endpos", "60,710");
    QlBookNote *closed = insertNote(mainContext(), base);
    EXPECT_TRUE(PDFPageView::previewSelectionForNote(closed).isNull());
    EXPECT_EQ(asked, 1);
    hosts.pdfApiFromMd5Topicid = saved;
}

} // namespace
