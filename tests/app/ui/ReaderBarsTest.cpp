// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's toolbar and navigation bar, and the small shell widgets: where the controls
// go, which presses the toolbar takes, the history buttons, the title and buttons that hide,
// the pane switch's chevrons and labels drawn into PDF pages.
#include "../ShellFixture.h"

#include <app/QlTheme.h>
#include <app/QlWindow.h>
#include <app/ui/QlPaneSwichButton.h>
#include <app/ui/QlReaderBarHost.h>
#include <app/ui/QlUILabel.h>
#include <app/ui/QlUINavigationBar.h>
#include <app/ui/QlUIToolBar.h>

#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <widgets/QlWidgetHost.h>

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the reader around a bar. Every answer comes from a public field, so a test changes
// a field and calls layoutSubviews() again to see the bar react. The widget pointers are borrowed
// and stay null until a test sets them.
class FakeBarHost final : public QlReaderBarHost
{
public:
    QWidget *rootView() override { return root; }
    QMargins safeAreaInsets() override { return insets; }
    QWidget *documentView() override { return document; }
    QWidget *readerView() override { return reader; }
    QWidget *studyBoardView() override { return board; }
    int studyMode() override { return mode; }
    int displayMode() override { return display; }
    int penButtonCount() override { return pens; }
    bool documentHasPdf() override { return pdf; }
    bool documentIsEpub() override { return epub; }
    // Works in place on the list: values above 1 become 1, while 0 and 1 stay, so {2, 0, 4} ends
    // as {1, 0, 1}.
    void limitHighlightModesToText() override
    {
        for (int &m : highlightModes)
            if (m > 1)
                m = 1;
    }

    QWidget *root = nullptr;
    QWidget *document = nullptr;
    QWidget *reader = nullptr;
    QWidget *board = nullptr;
    QMargins insets;
    int mode = 0;
    int display = 0;
    int pens = 0;
    // The two document flags are independent. Clearing pdf does not set epub, so a test can change
    // one condition at a time.
    bool pdf = true;
    bool epub = false;
    QList<int> highlightModes;
};

// The page under the bar: counts the presses that reach it.
class PageView final : public QWidget
{
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    // The base class is not called on purpose: QWidget's own handler ignores the event, which
    // would send it on to the parent. Here the press stops and is counted once.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// A window whose root view holds a document view (0, 40, 768 × 900) and a 40-point toolbar
// at the bottom of the root view.
struct ToolbarWindow
{
    // With the default height of 940 the document view (40 + 900) ends level with the root view,
    // and the bar at y 900 covers its last 40 rows. That overlap is what lets a press on the bar
    // fall through to the page.
    explicit ToolbarWindow(int rootHeight = 940)
    {
        root = new QWidget;
        // The window takes ownership of the root view here. The document view is a child of the
        // root, so it goes when the window member is destroyed.
        window.setCentralWidget(root);
        root->resize(768, rootHeight);
        window.resize(768, rootHeight);
        document = new PageView(root);
        document->setGeometry(0, 40, 768, 900);
        auto h = std::make_unique<FakeBarHost>();
        // The raw pointer has to be taken before the move, because h is null afterwards. Tests use
        // it to change the host's answers once the bar holds the host.
        host = h.get();
        host->root = root;
        host->document = document;
        // The root doubles as the reader view, so the reader is 768 wide; the test with many pens
        // relies on that width.
        host->reader = root;
        bar = new QlUIToolBar(std::move(h), root);
        bar->setFSlider(new QSlider(Qt::Horizontal));
        bar->setSliderLabel(new QLabel(QStringLiteral("3 / 10")));
        bar->sliderLabel()->resize(100, 24);
        bar->setProgressInfo(new QLabel);
        bar->setProgressView(new QProgressBar);
        bar->progressView()->resize(100, 2);
        bar->setGobackBtn(new Button);
        bar->setGoforwardBtn(new Button);
        bar->setGeometry(0, rootHeight - 40, 768, 40);
        window.show();
        // Laid out by hand after the window is shown, so each test starts from finished geometry
        // and need not wait for events.
        bar->layoutSubviews();
    }
    QlWindow window;
    QWidget *root;
    PageView *document;
    QlUIToolBar *bar;
    FakeBarHost *host;
};

} // namespace

TEST(ReaderToolBar, PlacesControlsAtTheBottomOfTheDocumentView)
{
    ToolbarWindow w;
    // The slider leaves 70 points on each side: it is 628 wide and runs from x 70 to 698. The
    // buttons take 10 to 60 and 708 to 758, which leaves a gap of 10 between each button and the
    // slider.
    EXPECT_EQ(w.bar->fSlider()->geometry(), QRect(70, 15, 768 - 140, 20));
    EXPECT_EQ(w.bar->gobackBtn()->geometry(), QRect(10, 4, 50, 40));
    EXPECT_EQ(w.bar->goforwardBtn()->geometry(), QRect(768 - 60, 4, 50, 40));
    // The fixture made the label 100 wide, so the width of 172 comes from the bar. The expected
    // frame is (298, −14, 172, 24); the negative y puts most of the label above the bar's top
    // edge.
    EXPECT_EQ(w.bar->frameInBar(w.bar->sliderLabel()), QRect((768 - 172) / 2, 10 - 24, 172, 24));
    // The labels' rounded masks follow their sizes when the document view narrows.
    w.bar->updateUI();
    w.document->setGeometry(0, 40, 384, 900);
    w.bar->layoutSubviews();
    for (QLabel *label : {w.bar->sliderLabel(), w.bar->progressInfo()})
        EXPECT_EQ(label->mask().boundingRect(), label->rect());
}

TEST(ReaderToolBar, KeepsClearOfTheBottomSafeInset)
{
    ToolbarWindow w;
    // QMargins takes left, top, right, bottom, so the 20 is the bottom inset. The slider's y in
    // the bar goes from 15 to −5, up by exactly the inset.
    w.host->insets = QMargins(0, 0, 0, 20);
    w.bar->layoutSubviews();
    EXPECT_EQ(w.bar->fSlider()->y(), 15 - 20);
}

TEST(ReaderToolBar, ManyPensOnANarrowReaderMoveControlsUp)
{
    ToolbarWindow w;
    w.host->mode = 1;
    w.host->pens = 4; // limit 4 × 44 − 88 + 690 = 778 > 768
    // QRect::bottom() is the last row inside the rectangle, here 939, so the edge of the bar is
    // bottom + 1 = 940. The expectations below add that 1 for this reason.
    const int bottom = w.bar->geometry().bottom();
    // The bar itself grows upwards, so the slider's y within the bar does not show whether it
    // moved on screen. Adding the bar's position gives a y in the root view that can be compared
    // between layouts.
    const auto sliderInParent = [&w] {
        return w.bar->fSlider()->geometry().translated(w.bar->pos());
    };
    w.bar->layoutSubviews();
    // 940 − 40 − 40 + 15 = 875, one bar height above the usual 915.
    EXPECT_EQ(sliderInParent().y(), bottom + 1 - 40 - 40 + 15);
    // The bar reaches up over the lifted row, so nothing of it is cut; its bottom stays.
    EXPECT_TRUE(w.bar->rect().contains(w.bar->fSlider()->geometry()));
    // Qt clips child widgets to their parent and sends them no presses outside it, so a lifted
    // button must still lie within the bar's rectangle.
    EXPECT_TRUE(w.bar->rect().contains(w.bar->gobackBtn()->geometry()));
    EXPECT_EQ(w.bar->geometry().bottom(), bottom);
    // Laid out again (or given a fresh 40-point height by its pane) it stays put.
    w.bar->layoutSubviews();
    EXPECT_EQ(sliderInParent().y(), bottom + 1 - 80 + 15);
    // The height goes back to 40 with the bottom edge kept, as a pane would do it. The lift must
    // be worked out from the bottom edge; if it were added to the current position, each layout
    // would raise the controls by another 40.
    w.bar->setGeometry(0, bottom + 1 - 40, w.bar->width(), 40);
    w.bar->layoutSubviews();
    EXPECT_EQ(sliderInParent().y(), bottom + 1 - 80 + 15);
    w.host->pdf = false; // an EPUB has no pen bar over it
    w.bar->layoutSubviews();
    // Mode and pen count are unchanged, so the missing PDF alone undoes the lift: 940 − 40 + 15 =
    // 915. The bar must also shrink back to 40.
    EXPECT_EQ(sliderInParent().y(), bottom + 1 - 40 + 15);
    EXPECT_EQ(w.bar->height(), 40);
}

TEST(ReaderToolBar, OnlyTheThumbOfTheSliderTakesPresses)
{
    ToolbarWindow w;
    QSlider *slider = w.bar->fSlider();
    // Half of the range puts the thumb near the middle of the slider, well away from the track's
    // left end, which is probed below.
    slider->setRange(0, 100);
    slider->setValue(50);
    // The area is in the bar's coordinates, the same ones hitTest() takes. To use it on the slider
    // itself, the slider's position must be subtracted, as the press test does.
    const QRectF thumb = w.bar->sliderThumbArea();
    EXPECT_EQ(w.bar->hitTest(thumb.center().toPoint()), slider);
    // This point is (75, 25), inside the slider's rectangle but on its track. A null answer means
    // that the bar declines the press, although a child widget lies there.
    EXPECT_EQ(w.bar->hitTest(QPoint(slider->x() + 5, slider->y() + 10)), nullptr);
    EXPECT_EQ(w.bar->hitTest(QPoint(30, 20)), w.bar->gobackBtn());
    // The slider ends at 15 + 20 = 35, so y 38 is in the bar but below the slider, and x 400 is
    // between the two buttons.
    EXPECT_EQ(w.bar->hitTest(QPoint(400, 38)), nullptr);

    // An attached palette menu takes presses first.
    auto *palette = new QWidget;
    palette->resize(200, 40);
    w.bar->setPaletteContextMenu(palette);
    // Moved after it is attached, so it covers the bar's corner wherever attaching put it. It then
    // lies over (30, 20), the point that gave the back button above.
    palette->move(0, 0);
    EXPECT_EQ(w.bar->hitTest(QPoint(30, 20)), palette);
}

TEST(ReaderToolBar, PressesAwayFromTheControlsReachThePage)
{
    ToolbarWindow w;
    QSlider *slider = w.bar->fSlider();
    slider->setRange(0, 100);
    slider->setValue(50);
    // On the track, far from the thumb: the page gets it and the slider stays.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(5, slider->height() / 2));
    // QTest sends the click straight to the slider, so the bar has to hand it on to the page. The
    // unchanged value below shows that the slider did not also step towards the press.
    EXPECT_EQ(w.document->presses, 1);
    EXPECT_EQ(slider->value(), 50);
    // On the bar's empty middle.
    QTest::mouseClick(w.bar, Qt::LeftButton, {}, QPoint(400, 38));
    EXPECT_EQ(w.document->presses, 2);
    // On the thumb: the slider's own.
    const QPoint thumb = w.bar->sliderThumbArea().center().toPoint() - slider->pos();
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb);
    EXPECT_EQ(w.document->presses, 2);
}

TEST(ReaderToolBar, HistoryButtonsFollowTheirOwnWindowsCounts)
{
    ToolbarWindow mine;
    ToolbarWindow other;
    // The sender is the document view of one window, and both bars are alive to hear it. A bar
    // that did not compare the sender with its own document view would disable the other window's
    // back button too, since count_back is 0.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("browseHistoryChanged"), mine.document,
        {{QStringLiteral("count_back"), 0}, {QStringLiteral("count_forw"), 3}});
    EXPECT_FALSE(mine.bar->gobackBtn()->isEnabled());
    EXPECT_TRUE(mine.bar->goforwardBtn()->isEnabled());
    EXPECT_TRUE(other.bar->gobackBtn()->isEnabled());
}

TEST(ReaderToolBar, EpubDocumentGoesBackToTextSelection)
{
    ToolbarWindow w;
    w.host->epub = true;
    w.host->highlightModes = {2, 0, 4};
    // The layout pass is what asks the host to limit the modes. The fake does the arithmetic, so
    // the check below really shows that the call was made.
    w.bar->layoutSubviews();
    EXPECT_EQ(w.host->highlightModes, (QList<int>{1, 0, 1}));
}

TEST(ReaderToolBar, StylingTwiceUnderOneThemeChangesNothing)
{
    ToolbarWindow w;
    Button *back = w.bar->gobackBtn();
    // Magenta serves as a marker: it survives updateUI() only if styling is skipped. The bar must
    // therefore remember the last theme it was styled under and do the work again only when the
    // name differs.
    back->setTitleColor(Qt::magenta, Button::State::Normal);
    w.bar->updateUI();
    EXPECT_EQ(back->titleColor(Button::State::Normal), QColor(Qt::magenta));
    static_cast<QlDefaultWidgetHost *>(QlWidgetHost::shared())->setCurrentTheme(QStringLiteral("Gray"));
    w.bar->updateUI();
    EXPECT_NE(back->titleColor(Button::State::Normal), QColor(Qt::magenta));
    EXPECT_EQ(w.bar->lastTheme(), QStringLiteral("Gray"));
    // The widget host is shared by the whole process, so the theme has to go back to Default or
    // later tests would start under Gray.
    static_cast<QlDefaultWidgetHost *>(QlWidgetHost::shared())->setCurrentTheme(QStringLiteral("Default"));
}

class ReaderBarLabel : public testing::TestWithParam<const char *>
{};

// The page label floats over the page in a grey of the theme's tint; in every theme its text
// must read on what is shown (the contrast asked of normal text).
TEST_P(ReaderBarLabel, PageNumberReadsInEveryTheme)
{
    auto *host = static_cast<QlDefaultWidgetHost *>(QlWidgetHost::shared());
    host->setCurrentTheme(QLatin1String(GetParam()));
    ToolbarWindow w;
    QPalette page = w.document->palette();
    page.setColor(QPalette::Window, QlTheme::color(QlTheme::Role::BookPage, host->currentTheme()));
    w.document->setPalette(page);
    // A plain QWidget does not paint its Window colour as a child unless this is set. Without it
    // the grab would show the label over something other than the theme's page colour.
    w.document->setAutoFillBackground(true);
    w.bar->updateUI();
    // The page number and the progress text share a place; each is looked at alone.
    for (QLabel *label : {w.bar->sliderLabel(), w.bar->progressInfo()}) {
        QLabel *other = label == w.bar->sliderLabel() ? w.bar->progressInfo() : w.bar->sliderLabel();
        other->hide();
        label->show();
        label->setText(QStringLiteral("3 / 10"));
        label->setFont(QFont(label->font().family(), 14, QFont::Bold));
        // The window is grabbed rather than the label, because a grab of the label alone would
        // leave out the page beneath it. The label's rectangle is mapped to window coordinates for
        // this.
        const QImage shot =
            w.window.grab(QRect(label->mapTo(&w.window, QPoint()), label->size())).toImage();
        const QString shots = qEnvironmentVariable("CORVANELLE_SHOTS");
        // Pictures are kept only when the variable names a folder, for example as
        // readerbar-Gray-page.png. The folder must already exist, since QImage::save() does not
        // create it.
        if (!shots.isEmpty())
            shot.save(shots + QStringLiteral("/readerbar-%1-%2.png")
                                  .arg(QLatin1String(GetParam()),
                                       label == w.bar->sliderLabel() ? QStringLiteral("page")
                                                                     : QStringLiteral("progress")));
        const ImageContrast m = measureContrast(shot);
        // EXPECT rather than ASSERT: a failure must not leave the function before the other label
        // is shown again and the shared theme is reset.
        EXPECT_GE(m.ratio, 4.5) << m.text.name().toStdString() << " on "
                                << m.background.name().toStdString();
        other->show();
    }
    host->setCurrentTheme(QStringLiteral("Default"));
}

INSTANTIATE_TEST_SUITE_P(ReaderBars, ReaderBarLabel,
                         testing::Values("Default", "Green", "White", "Sepia", "Gray"));

struct NavCase
{
    const char *name;
    int barWidth;
    int boardWidth;
    bool titleShown;
    bool booksShown;
};

class ReaderNavigationBar : public testing::TestWithParam<NavCase>
{};

TEST_P(ReaderNavigationBar, HidesWhatDoesNotFit)
{
    const NavCase &c = GetParam();
    // Declared before the parent, so destroyed after it. The host inside the bar keeps a bare
    // pointer to this widget, which must outlive the bar.
    QWidget board;
    board.resize(c.boardWidth, 100);
    auto h = std::make_unique<FakeBarHost>();
    h->board = &board;
    QWidget parent;
    auto *bar = new QlUINavigationBar(std::move(h), &parent);
    bar->setBooksBtn(new Button);
    bar->setTitleBtn(new Button);
    bar->titleBtn()->setGeometry(170, 0, 428, 40);
    bar->setTitle(new QLabel);
    bar->title()->setGeometry(170, 24, 428, 12);
    bar->resize(c.barWidth, 40);
    bar->layoutSubviews();
    // Nothing here is ever shown, so isVisible() would be false for every control. isHidden()
    // tells whether the bar hid the control itself.
    EXPECT_EQ(!bar->titleBtn()->isHidden(), c.titleShown);
    EXPECT_EQ(!bar->title()->isHidden(), c.titleShown);
    // The title keeps 170 points free on each side: a 768 bar gives 428, 400 gives 60 and 399
    // gives 59. The frame is set even when the title is hidden, as the 399 case checks.
    EXPECT_EQ(bar->title()->geometry(), QRect(170, 24, c.barWidth - 340, 12));
    EXPECT_EQ(!bar->booksBtn()->isHidden(), c.booksShown);
}

// The cases sit on both sides of each limit: bar widths 399 and 400 for the title, board widths
// 639 and 640 for the documents button.
INSTANTIATE_TEST_SUITE_P(
    ReaderBars, ReaderNavigationBar,
    testing::Values(NavCase{"titleTooNarrow", 399, 800, false, true},
                    NavCase{"titleJustFits", 400, 800, true, true},
                    NavCase{"narrowBoardHidesDocuments", 768, 639, true, false},
                    NavCase{"wideBoardShowsDocuments", 768, 640, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReaderBars, HomeButtonFollowsTheDisplayModeAndTheGuidanceButton)
{
    auto h = std::make_unique<FakeBarHost>();
    FakeBarHost *host = h.get();
    QlUINavigationBar bar(std::move(h));
    bar.setRootBtn(new Button);
    bar.rootBtn()->setGeometry(0, 0, 51, 40);
    bar.setHomeBtn(new Button);
    // Given an image so that its removal can be seen: in display mode 1 the button must show the
    // word and no picture.
    bar.homeBtn()->setImage(QImage(10, 10, QImage::Format_ARGB32), Button::State::Normal);
    bar.setBooksBtn(new Button);
    bar.resize(768, 40);
    host->display = 1;
    bar.layoutSubviews();
    EXPECT_EQ(bar.homeBtn()->title(), QStringLiteral("Close"));
    EXPECT_TRUE(bar.homeBtn()->image(Button::State::Normal).isNull());
    host->display = 2;
    bar.layoutSubviews();
    EXPECT_TRUE(bar.homeBtn()->title().isEmpty());

    bar.hideRootButton();
    EXPECT_TRUE(bar.rootBtn()->isHidden());
    // Without the root button the row starts at x 3, and the next button follows at 3 + 51 + 1 =
    // 55. With it, the row is 0, 52 and 104, again 51 wide with a gap of 1.
    EXPECT_EQ(bar.homeBtn()->geometry(), QRect(3, 0, 51, 40));
    EXPECT_EQ(bar.booksBtn()->geometry(), QRect(55, 0, 51, 40));
    bar.showRootButton();
    EXPECT_FALSE(bar.rootBtn()->isHidden());
    EXPECT_EQ(bar.homeBtn()->geometry(), QRect(52, 0, 51, 40));
    EXPECT_EQ(bar.booksBtn()->geometry(), QRect(104, 0, 51, 40));
}

// --- Small widgets ---

TEST(PaneSwitchButton, ChevronsPointTheWayThePaneMoves)
{
    QlPaneSwichButton button;
    button.resize(30, 60);
    // Draws the button into a transparent image without showing it, then compares one pixel with
    // the tint. The red, green and blue differences are added up and must stay under 60, so
    // smoothed edges pass: 15 + 20 + 20 = 55 still counts as tinted.
    auto tinted = [&button](QPointF at) {
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        button.render(&image);
        const QColor c = image.pixelColor(at.toPoint());
        const QColor tint = QlWidgetHost::shared()->defaultTintColor();
        return std::abs(c.red() - tint.red()) + std::abs(c.green() - tint.green()) +
                   std::abs(c.blue() - tint.blue()) <
               60;
    };
    // Closed: one chevron with its point at (w − 12, mid).
    EXPECT_TRUE(tinted({18, 30}));
    // This point lies to the right of the closed chevron's tip, so it must be empty now and filled
    // once the switch is open. Otherwise the later check at the same place would prove nothing.
    EXPECT_FALSE(tinted({25, 30}));
    button.setSwitchOpen(true);
    // Open on a desktop: points at (w − 4, mid) and (w − 19, mid).
    EXPECT_TRUE(tinted({25, 30}));
    EXPECT_TRUE(tinted({11, 30}));
    EXPECT_EQ(button.chevrons().size(), 2);
}

TEST(ShellLabel, DrawsTextIntoPdfOnlyWhileRenderingPdfPages)
{
    auto pdfOf = [](bool pdfRendering) {
        auto *host = static_cast<QlDefaultWidgetHost *>(QlWidgetHost::shared());
        host->setPdfRendering(pdfRendering);
        QlUILabel label;
        label.setText(QStringLiteral("Vector text"));
        label.resize(200, 40);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        {
            // The inner block ends the painter first and then the writer, in reverse order of
            // declaration. The PDF is complete only after that, so the bytes must not be read
            // earlier.
            QPdfWriter writer(&buffer);
            writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
            QPainter painter(&writer);
            label.render(&painter);
        }
        // The flag belongs to the shared host, so it is cleared before returning, or it would
        // carry over into other tests.
        host->setPdfRendering(false);
        return bytes;
    };
    const QByteArray asText = pdfOf(true);
    const QByteArray asPicture = pdfOf(false);
    EXPECT_TRUE(asText.contains("/Font"));
    EXPECT_FALSE(asText.contains("/Subtype /Image"));
    EXPECT_TRUE(asPicture.contains("/Subtype /Image"));
}
