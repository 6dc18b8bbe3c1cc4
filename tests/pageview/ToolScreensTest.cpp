// SPDX-License-Identifier: AGPL-3.0-or-later
// The crop screen (page choice, handle rules, conversions between the frame and the page's
// crop rectangle, snapping, the report) and the export-to-PDF options panel (stored setting,
// whole document against highlighted pages, rows by study mode, alignment).

#include "PageEditFakes.h"
#include "PageViewFakes.h"
#include "TestSupport.h"

#include <app/ui/QlSwitchControl.h>
#include <engine/fitz/PdfApi.h>
#include <pageview/ExportPDFViewController.h>
#include <pageview/PDFDocumentCropOverlayView.h>
#include <pageview/PDFDocumentCropViewController.h>
#include <pageview/PdfPagesViewController.h>
#include <pageview/QlContextMenu.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QAction>
#include <QLabel>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Adds to the edit reader the answers the crop screen asks for: the current page, the last page of
// the document's own, which pages are borrowed from another document, and the crop in force. Tests
// change the fields before they open a screen or ask for a page.
class CropReader final : public pvtest::FakeEditReader
{
public:
    int current = 1;
    int lastOwn = 3;
    QMap<int, QString> borrowed;
    // In fractions of the page with the origin at the top left, so this default is the whole page.
    // It is returned for whatever page is asked.
    QRectF readerCrop{0, 0, 1, 1};
    int currPageNo() const override { return current; }
    int maxOriginalPageNo() const override { return lastOwn; }
    QString linkBookmd5ForPageNo(int pageNo, int *linkPageNo) const override
    {
        // The caller may pass null when it wants only the book's id.
        if (linkPageNo)
            *linkPageNo = 1;
        // A page that is not in the map gives an empty string, which stands for a page of the
        // document's own.
        return borrowed.value(pageNo);
    }
    QRectF pdfCropRectInView(int) const override { return readerCrop; }
};

// The member order matters: the screen is destroyed first, then the reader it points to, then the
// engine whose handle the reader borrows, and last the folder with the document.
class CropScreen : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // document.
        ASSERT_TRUE(m_dir.isValid());
        m_engine = std::make_unique<pvtest::EngineView>(pvtest::writeThreePages(m_dir.path()));
        m_reader.handle = m_engine->handle();
    }
    // Replaces and destroys any screen opened before, so pointers from an earlier call are no
    // longer valid. Events are processed before it returns, so that callers can read the geometry
    // after layout.
    PDFDocumentCropViewController *open(QSize size = QSize(800, 600))
    {
        m_screen = std::make_unique<PDFDocumentCropViewController>(&m_reader);
        m_screen->view()->resize(size);
        m_screen->view()->show();
        QCoreApplication::processEvents();
        return m_screen.get();
    }
    static void expectRect(const QRectF &a, const QRectF &b, double tol = 1e-3)
    {
        EXPECT_NEAR(a.x(), b.x(), tol);
        EXPECT_NEAR(a.y(), b.y(), tol);
        EXPECT_NEAR(a.width(), b.width(), tol);
        EXPECT_NEAR(a.height(), b.height(), tol);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<pvtest::EngineView> m_engine;
    CropReader m_reader;
    std::unique_ptr<PDFDocumentCropViewController> m_screen;
};

TEST_F(CropScreen, ChoosesThePage)
{
    struct Case { int current; bool blank; bool borrowed; int shown; };
    // In order: an ordinary page is taken as it is; a blank page 2 gives way to page 3; page 5
    // lies beyond the last own page, 3, but is kept when it is borrowed; without that it falls
    // back to page 3.
    for (const Case c : {Case{2, false, false, 2}, Case{2, true, false, 3}, Case{5, false, true, 5},
                         Case{5, false, false, 3}}) {
        m_reader.current = c.current;
        m_reader.blank.clear();
        m_reader.borrowed.clear();
        if (c.blank)
            m_reader.blank.insert(c.current);
        if (c.borrowed)
            m_reader.borrowed.insert(c.current, "other");
        EXPECT_EQ(PDFDocumentCropViewController::chooseCropPage(&m_reader), c.shown) << c.current;
    }
}

TEST_F(CropScreen, FrameFollowsTheCropAndTheTurnedPage)
{
    m_reader.readerCrop = QRectF(0.1, 0.2, 0.5, 0.6);
    PDFDocumentCropViewController *screen = open();
    PDFPageCropViewController *page = screen->pdfPageViewController();
    ASSERT_TRUE(page);
    expectRect(page->cropRect(), m_reader.readerCrop);
    const QRect o = page->overlay()->geometry();
    const QRect img = page->imageView()->geometry();
    // The overlay has the page's aspect widened by 1/0.4 and heightened by 1/0.7.
    EXPECT_NEAR(double(o.width()) / o.height(), (612 / 0.4) / (792 / 0.7), 0.01);
    EXPECT_NEAR(img.width(), 0.4 * o.width(), 1.5);
    EXPECT_NEAR(img.height(), 0.7 * o.height(), 1.5);
    EXPECT_FALSE(page->pageImage().isNull()) << "the page renders at layout";
    // The window lies over the reader's crop of the image.
    const QRectF window = page->overlay()->knobRect().translated(o.topLeft());
    EXPECT_NEAR(window.x(), img.x() + 0.1 * img.width(), 1.5);
    EXPECT_NEAR(window.width(), 0.5 * img.width(), 1.5);
    // Converting back gives the crop again.
    page->knobUpdate();
    expectRect(page->cropRect(), m_reader.readerCrop, 0.01);

    // A page turned by 90 degrees: the frame's aspect follows the turned page.
    m_reader.current = 2;
    m_reader.readerCrop = QRectF(5, 5, 1, 1); // outside the unit square: the whole page
    // Opening again destroys the first screen, so the variables screen and page must not be used
    // from here on.
    PDFDocumentCropViewController *turned = open();
    expectRect(turned->pdfPageViewController()->cropRect(), QRectF(0, 0, 1, 1));
    const QRect t = turned->pdfPageViewController()->overlay()->geometry();
    // Width and height change places for the turned page: 792 / 0.4 = 1980 over 612 / 0.7 = 874.3
    // is an aspect of 2.26, against 1.35 for the upright one.
    EXPECT_NEAR(double(t.width()) / t.height(), (792 / 0.4) / (612 / 0.7), 0.01);
}

TEST_F(CropScreen, OpenedAgainOverACropItShowsTheWholePage)
{
    // The reader trims its engine's pages once a crop is done; the screen opened again must
    // still lay out and draw the whole page, with the window over the part kept, so the margins
    // can be widened again.
    m_reader.readerCrop = QRectF(0.1, 0.2, 0.5, 0.3);
    // The engine measures from the bottom edge and the reader from the top. A crop at 0.2 with a
    // height of 0.3 therefore starts at 1 - 0.2 - 0.3 = 0.5 here.
    PDF_SetCropRect(m_engine->handle(), 0.1, 0.5, 0.5, 0.3);
    PDFDocumentCropViewController *screen = open();
    PDFPageCropViewController *page = screen->pdfPageViewController();
    ASSERT_TRUE(page);
    const QRect o = page->overlay()->geometry();
    EXPECT_NEAR(double(o.width()) / o.height(), (612 / 0.4) / (792 / 0.7), 0.01);
    const QImage image = page->pageImage();
    ASSERT_FALSE(image.isNull());
    // The whole page has an aspect of 0.77. The trimmed part alone would measure 306 by 237.6, an
    // aspect of 1.29, so this tells a full rendering from a cropped one.
    EXPECT_NEAR(double(image.width()) / image.height(), 612.0 / 792, 0.02);
    const QRect img = page->imageView()->geometry();
    const QRectF window = page->overlay()->knobRect().translated(o.topLeft());
    EXPECT_NEAR(window.y(), img.y() + 0.2 * img.height(), 1.5);
    EXPECT_NEAR(window.height(), 0.3 * img.height(), 1.5);
}

TEST_F(CropScreen, HandlesKeepTheirGapAndTheOverlay)
{
    PDFDocumentCropViewController *screen = open();
    PDFPageCropViewController *page = screen->pdfPageViewController();
    PDFDocumentCropOverlayView *overlay = page->overlay();
    using K = PDFDocumentCropOverlayKnob;
    const QRectF before = overlay->knobRect();
    // The left edge stops 4 points before the right handle.
    overlay->knobMoveTo(overlay->knob(K::Left), QPointF(overlay->width() + 50, 10));
    EXPECT_NEAR(overlay->knobRect().left(), before.right() - 4, 1.0);
    EXPECT_NEAR(overlay->knobRect().top(), before.top(), 1e-9) << "a middle handle moves one edge";
    // Dragged outside, an edge stops at the overlay: 0.75 page widths left of the page.
    overlay->knobMoveTo(overlay->knob(K::Left), QPointF(-500, 0));
    EXPECT_EQ(overlay->knobRect().left(), 0);
    page->knobUpdate();
    // The overlay is 2.5 page widths wide, which leaves 0.75 on either side of the page. A crop
    // may thus have a negative origin, meaning that a margin is added.
    EXPECT_NEAR(page->cropRect().x(), -0.75, 0.01);
    // A corner moves two edges.
    overlay->knobMoveTo(overlay->knob(K::Right | K::Bottom), QPointF(1e6, 1e6));
    EXPECT_EQ(overlay->knobRect().right(), overlay->width());
    EXPECT_EQ(overlay->knobRect().bottom(), overlay->height());
    // knobMoveTo() moves only the window in the overlay; the page's crop follows when knobUpdate()
    // converts it.
    page->knobUpdate();
    // The overlay is 10 / 7 page heights high, which leaves 3 / 14 of a page above and below, so
    // the lowest edge lies at 1 + 3 / 14 = 17 / 14.
    EXPECT_NEAR(page->cropRect().bottom(), 17.0 / 14, 0.01);
}

TEST_F(CropScreen, ReleaseSnapsNearEdgesAndDoneReports)
{
    PDFDocumentCropViewController *screen = open();
    PDFPageCropViewController *page = screen->pdfPageViewController();
    PDFDocumentCropOverlayView *overlay = page->overlay();
    const QRect o = overlay->geometry();
    const QRect img = page->imageView()->geometry();
    // A window whose left edge lies 0.006 page widths in and whose right edge 0.005 short.
    const double left = img.x() - o.x() + 0.006 * img.width();
    const double right = img.x() - o.x() + 0.995 * img.width();
    // Places the window directly instead of dragging, so the distances from the page's edges are
    // exact. Taken as it stands, the crop would start at 0.006 and be 0.989 wide.
    overlay->setKnobRect(QRectF(left, img.y() - o.y(), right - left, img.height()));
    // The end of a drag is where edges close to the page's border are pulled onto it: 0.006
    // becomes 0 and 0.995 becomes 1, so the width is 1.
    page->knobUpdateFinished();
    EXPECT_EQ(page->cropRect().x(), 0);
    EXPECT_NEAR(page->cropRect().width(), 1.0, 1e-9);

    QVariantMap report;
    int statusBar = 0;
    QObject observer;
    // No sender is named, so the post is received whichever object makes it.
    NotificationCenter::defaultCenter()->addObserver(&observer, "RefreshCropBox", nullptr,
                                                     [&](const Notification &n) { report = n.userInfo; });
    NotificationCenter::defaultCenter()->addObserver(&observer, "RefreshStatusBarPos", nullptr,
                                                     [&](const Notification &) { ++statusBar; });
    screen->done();
    // The page number goes along with the crop, and the rectangle must be exactly the snapped one,
    // not a second conversion of the window.
    EXPECT_EQ(report.value("pageNo").toInt(), 1);
    EXPECT_EQ(report.value("cropRect").toRectF(), page->cropRect());
    EXPECT_EQ(statusBar, 1);
}

TEST_F(CropScreen, PresentedOverAWindowAndTakenDownByDoneOrEscape)
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    pvtest::FakeReader plain;
    EXPECT_FALSE(PDFDocumentCropViewController::presentOver(&plain, &window))
        << "a reader without the page-edit side cannot crop";
    // Done reports the crop; Escape leaves the page's crop as it was.
    const struct
    {
        const char *how;
        int reports;
    } cases[] = {{"Done", 1}, {"Escape", 0}};
    for (const auto &c : cases) {
        ASSERT_TRUE(PDFDocumentCropViewController::presentOver(&m_reader, &window)) << c.how;
        // The screen is looked up among the window's children, so the one from the round before
        // has to be gone by now or it could be found instead.
        auto *screen = window.findChild<PDFDocumentCropViewController *>();
        ASSERT_TRUE(screen) << c.how;
        QCoreApplication::processEvents();
        int reports = 0;
        QObject observer;
        NotificationCenter::defaultCenter()->addObserver(&observer, "RefreshCropBox", nullptr,
                                                         [&](const Notification &) { ++reports; });
        // A QPointer turns null when its object is destroyed, which lets the test watch a screen
        // it does not own.
        QPointer<PDFDocumentCropViewController> alive(screen);
        if (c.reports) {
            screen->doneItem()->trigger();
        } else {
            window.activateWindow();
            // Key handling can depend on the active window, so the key is sent only once the
            // window has become active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            QTest::keyClick(screen->view(), Qt::Key_Escape);
        }
        EXPECT_EQ(reports, c.reports) << c.how;
        QTest::qWait(20);
        // deleteLater() merely queues an event. Sending the deferred deletions here makes sure a
        // pending one is carried out before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull()) << c.how << ": the screen took itself down";
    }
}

TEST_F(CropScreen, WindowKeepsItsPlaceWhenResized)
{
    PDFDocumentCropViewController *screen = open(QSize(800, 600));
    PDFDocumentCropOverlayView *overlay = screen->pdfPageViewController()->overlay();
    overlay->setCropRect(QRectF(0.2, 0.3, 0.4, 0.5));
    const QRectF unit = overlay->cropRect();
    // Changing the frame must rescale the window in pixels and keep its fractions. The value
    // before was read back through cropRect(), so both sides went through the same conversion.
    overlay->setFrame(QRect(0, 0, 1000, 700));
    expectRect(overlay->cropRect(), unit);
}

// ---- Export options ----

class ExportPanel : public testing::Test
{
protected:
    void SetUp() override { UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_exportpdfsetting"); }
    void TearDown() override
    {
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_exportpdfsetting");
        // The hook is shared by all panels, and one test sets it to a lambda that refers to a
        // local variable, so it must be cleared before the next test.
        ExportPDFViewController::studyModeLookup() = nullptr;
    }
    // Reads the raw dictionary and not storedSetting(), so that the tests see what was really
    // written.
    static QVariantMap stored()
    {
        return UserDefaults::standardUserDefaults()->dictionaryForKey("quillon_exportpdfsetting");
    }
    // Imitates a user's change: the switch takes its new state first, and then the panel's handler
    // is given that switch. The order matters because the handler is to store the state after the
    // change.
    static void flip(ExportPDFViewController &panel, QlSwitchControl *sw)
    {
        sw->setChecked(!sw->isChecked());
        panel.optionSwitch(sw);
    }
};

TEST_F(ExportPanel, FirstUseStoresAllFiveAndWholeDocumentLocksHighlightedPages)
{
    ExportPDFViewController panel;
    // Called for its effect: the switches are needed below, and the first showing is what stores
    // the defaults that stored() then finds.
    panel.view();
    EXPECT_FALSE(panel.exportAllbookSwitch()->isChecked());
    EXPECT_TRUE(panel.exportHipagesSwitch()->isChecked());
    const QVariantMap first = stored();
    EXPECT_EQ(first.size(), 5);
    EXPECT_EQ(first.value("ExportMargin"), QVariant(true));

    flip(panel, panel.exportHipagesSwitch()); // highlighted pages off
    EXPECT_EQ(stored().value("ExportHighlightedPages"), QVariant(false));
    // Exporting the whole document makes the choice of highlighted pages pointless, so that switch
    // shows off and is locked, while its stored value becomes true. What is shown and what is
    // stored differ on purpose here.
    flip(panel, panel.exportAllbookSwitch()); // whole document on
    EXPECT_FALSE(panel.exportHipagesSwitch()->isChecked());
    EXPECT_FALSE(panel.exportHipagesSwitch()->isEnabled());
    EXPECT_EQ(stored().value("ExportHighlightedPages"), QVariant(true)) << "stored on with it";
    // The switch comes back from the stored value, which was forced to true, and not from the
    // user's earlier choice of off.
    flip(panel, panel.exportAllbookSwitch()); // whole document off again
    EXPECT_TRUE(panel.exportHipagesSwitch()->isChecked()) << "even though it was off before";
    EXPECT_TRUE(panel.exportHipagesSwitch()->isEnabled());

    // A later panel starts from what was stored.
    flip(panel, panel.exportAllbookSwitch());
    ExportPDFViewController again;
    again.view();
    EXPECT_TRUE(again.exportAllbookSwitch()->isChecked());
    EXPECT_FALSE(again.exportHipagesSwitch()->isEnabled());
}

TEST_F(ExportPanel, StoredValuesAreReadStrictly)
{
    auto *d = UserDefaults::standardUserDefaults();
    // A value that is no dictionary at all gives the full default setting, unlike a dictionary
    // with bad entries, which is read entry by entry.
    d->setObjectForKey(QStringLiteral("garbage"), "quillon_exportpdfsetting");
    EXPECT_EQ(ExportPDFViewController::storedSetting(), ExportPDFViewController::defaultSetting());
    d->setObjectForKey(QVariantMap{{"ExportAllbook", 1}, {"ExportMindMap", "yes"}, {"ExportOutline", true}},
                       "quillon_exportpdfsetting");
    // Only real booleans count: the number 1 and the text "yes" both read as false. Reading does
    // not add missing keys; that happens when a panel is opened.
    const QVariantMap s = ExportPDFViewController::storedSetting();
    EXPECT_EQ(s.value("ExportAllbook"), QVariant(false)) << "a number is not a boolean";
    EXPECT_EQ(s.value("ExportMindMap"), QVariant(false));
    EXPECT_EQ(s.value("ExportOutline"), QVariant(true));
    EXPECT_FALSE(s.contains("ExportHighlightedPages")) << "missing reads as NO";
    ExportPDFViewController panel;
    panel.view();
    EXPECT_EQ(stored().value("ExportMargin"), QVariant(true)) << "completed and written back";
}

TEST_F(ExportPanel, RowsByStudyModeAndAlignment)
{
    int mode = 1;
    // The lambda refers to the local variable, so changing mode later changes what the panel is
    // told.
    ExportPDFViewController::studyModeLookup() = [&mode](const QWidget *) { return mode; };
    ExportPDFViewController panel;
    panel.view()->resize(300, 320);
    panel.view()->show();
    panel.viewWillAppear(false);
    EXPECT_TRUE(panel.exportMindMapSwitch()->isHidden());
    EXPECT_TRUE(panel.exportOutlineLabel()->isHidden());
    // Hidden rows keep their stored values through other changes.
    flip(panel, panel.exportMarginSwitch());
    EXPECT_EQ(stored().value("ExportMindMap"), QVariant(true));
    mode = 2;
    // The rows are chosen anew each time the view is about to appear, so the changed mode takes
    // effect only through this call.
    panel.viewWillAppear(false);
    EXPECT_FALSE(panel.exportMindMapSwitch()->isHidden());

    panel.view()->resize(400, 320);
    QCoreApplication::processEvents();
    for (QlSwitchControl *sw : {panel.exportMindMapSwitch(), panel.exportMarginSwitch()})
        EXPECT_EQ(sw->geometry().right() + 1, 400 - 20);
    EXPECT_EQ(panel.exportMarginSwitch()->y(), panel.exportMarginLabel()->y() + 7);
}

} // namespace

namespace {

// Screenshots of the tool screens, written when PAGEVIEW_SHOTS names a folder.
class ToolShots : public CropScreen
{
};

// Gives fixed values and ignores all changes, so the pictures do not depend on earlier actions.
// The colour is the second of the default table and the width has a button of its own, so the pen
// palette shows a selection; two pens leave both clone and delete enabled.
class ShotController final : public QObject, public PenToolController
{
public:
    QString mode = "penMode";
    QString drawMode() const override { return mode; }
    QColor lineColor() const override { return QColor(253, 208, 47); }
    void setLineColor(const QColor &) override {}
    double lineWidth() const override { return 3; }
    void setLineWidth(double) override {}
    double eraserWidth() const override { return 27; }
    void setEraserWidth(double) override {}
    bool autoDeselectEraser() const override { return true; }
    void setAutoDeselectEraser(bool) override {}
    void eraserMode() override {}
    int penCount(bool) const override { return 2; }
    QObject *notificationObject() override { return this; }
};

TEST_F(ToolShots, ToolScreens)
{
    const QString dir = qEnvironmentVariable("PAGEVIEW_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "PAGEVIEW_SHOTS names no folder";
    QDir().mkpath(dir);
    // Pending events are handled first so that the layout is finished before the widget is drawn
    // into the picture. A file that cannot be written fails the test.
    auto save = [&](QWidget *w, const QString &name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->grab().save(QDir(dir).filePath(name + ".png")));
    };
    for (const char *mode : {"penMode", "brushMode", "eraserMode"}) {
        ShotController controller;
        controller.mode = mode;
        // Declared after the controller, so the host and the menu inside it are destroyed before
        // the controller they use.
        QWidget host;
        host.resize(260, 170);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, Qt::white);
        host.setPalette(pal);
        host.setAutoFillBackground(true);
        QlContextMenu *menu = QlContextMenu::create(&controller, &host);
        menu->move(13, 13);
        host.show();
        save(&host, QStringLiteral("palette-%1").arg(mode));
    }
    m_reader.readerCrop = QRectF(0.08, 0.05, 0.84, 0.9);
    PDFDocumentCropViewController *screen = open(QSize(900, 650));
    save(screen->view(), "crop");

    PdfPagesViewController picker;
    picker.setUrl(testsupport::corpusPath("pdf/gnuplot.pdf"));
    picker.view()->resize(800, 600);
    picker.view()->show();
    picker.viewWillAppear(false);
    picker.setRowSelected(1, true);
    picker.setRowSelected(4, true);
    // Each round paints the list and then waits for its thumbnails, so a picture that arrives
    // after one paint is drawn in the next.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        picker.collectionView()->viewport()->repaint();
        picker.waitForThumbnails();
    }
    save(picker.view(), "picker");

    // Mode 2 shows the mind map row, which mode 1 would hide.
    ExportPDFViewController::studyModeLookup() = [](const QWidget *) { return 2; };
    ExportPDFViewController panel;
    panel.view()->resize(300, 320);
    panel.view()->setAutoFillBackground(true);
    panel.view()->show();
    panel.viewWillAppear(false);
    save(panel.view(), "export");
    // This fixture does not share the export panel's TearDown, so the hook has to be cleared by
    // hand.
    ExportPDFViewController::studyModeLookup() = nullptr;
}

} // namespace
