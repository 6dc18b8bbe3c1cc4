// SPDX-License-Identifier: AGPL-3.0-or-later
// Count badges, the flat segmented control and its theme, themed button looks, and the
// popover facade.
#include <widgets/BadgeView.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatLook.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <platform/ui/Button.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>

#include <QAccessible>
#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace {

// Installs a stand-in host with a chosen theme for one test and restores the default after.
class ThemedTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The host's ownership passes to `install`, so `m_host` only borrows it and is good until
        // TearDown puts another host in its place.
        auto host = std::make_unique<QlDefaultWidgetHost>();
        m_host = host.get();
        QlWidgetHost::install(std::move(host));
    }
    void TearDown() override { QlWidgetHost::install(nullptr); }
    QlDefaultWidgetHost *m_host = nullptr;
};

// ---- host stand-in ----

TEST(TaskRunner, NegativeDelayRunsAtOnceZeroOnTheNextTurn)
{
    // A negative delay runs the block inside the call itself, while zero still queues it. Both
    // flags are therefore read before any event loop turns, since `next` would be true after one.
    QlTaskRunner *runner = QlWidgetHost::shared()->asyncTaskManager();
    bool now = false, next = false;
    runner->performBlock([&now] { now = true; }, -1);
    runner->performBlock([&next] { next = true; }, 0);
    EXPECT_TRUE(now);
    EXPECT_FALSE(next);
    EXPECT_TRUE(QTest::qWaitFor([&next] { return next; }));
}

TEST(TaskRunner, BlocksFromAWorkerRunOnTheMainThread)
{
    QlTaskRunner *runner = QlWidgetHost::shared()->asyncTaskManager();
    std::atomic<QThread *> ranOn{nullptr};
    std::unique_ptr<QThread> worker(QThread::create([runner, &ranOn] {
        // Asked for from a worker, even a negative delay must not run the block on the spot: that
        // would store the worker's thread here and fail the last check.
        runner->performBlock([&ranOn] { ranOn = QThread::currentThread(); }, -1);
    }));
    worker->start();
    // This blocks the main thread without running its events. `performBlock` therefore has to
    // return without waiting for the block, or the two threads would wait for each other, and the
    // block runs only in the wait below.
    worker->wait();
    EXPECT_TRUE(QTest::qWaitFor([&ranOn] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), qApp->thread());
}

// ---- badge ----

struct BadgeSizeCase
{
    const char *name;
    const char *text;
    double scale;
    // Expected point size, already multiplied by the scale: 16.2 for up to one character and 13.5
    // for longer text, so "12" at scale 2 gives 13.5 * 2 = 27.
    double textSize;
};

class BadgeSize : public testing::TestWithParam<BadgeSizeCase>
{
};

TEST_P(BadgeSize, SizesToItsText)
{
    const BadgeSizeCase &c = GetParam();
    BadgeView badge(QString::fromUtf8(c.text), c.scale, true);
    const QString text = QString::fromUtf8(c.text);
    // An empty or one-character badge is 25 points wide, as wide as it is high. From two
    // characters on, the text's advance and one more point per character are added, so "123" is 25
    // + advance + 3. The scale is applied to the sum, not to the font measured here.
    double width = 25;
    if (text.size() >= 2)
        width += QFontMetricsF(FlatLook::systemFont(12, true)).horizontalAdvance(text) + text.size();
    EXPECT_DOUBLE_EQ(BadgeView::badgeSizeForString(text, c.scale).width(), width * c.scale);
    EXPECT_EQ(badge.height(), qRound(25 * c.scale));
    EXPECT_DOUBLE_EQ(badge.textPointSize(), c.textSize);
}

INSTANTIATE_TEST_SUITE_P(
    Badges, BadgeSize,
    testing::Values(BadgeSizeCase{"oneCharacter", "7", 1, 16.2},
                    BadgeSizeCase{"threeCharacters", "123", 1, 13.5},
                    BadgeSizeCase{"empty", "", 1, 16.2},
                    BadgeSizeCase{"doubleScale", "12", 2, 27}),
    [](const auto &info) { return std::string(info.param.name); });

// The ring does not grow in step with the badge: doubling the scale takes the line from 2 to 2.5,
// a quarter more.
TEST(BadgeView, RingWidensAboveScaleOne)
{
    EXPECT_DOUBLE_EQ(BadgeView(QStringLiteral("1"), 1, true).frameLineWidth(), 2);
    EXPECT_DOUBLE_EQ(BadgeView(QStringLiteral("1"), 2, true).frameLineWidth(), 2.5);
}

TEST(BadgeView, ResizingKeepsTheOrigin)
{
    BadgeView badge(QStringLiteral("1"), 1, true);
    badge.move(40, 12);
    // This call both replaces the text and resizes the badge. The top left corner stays, so a
    // longer text grows the badge to the right, and an owner that wants it centred must move it
    // afterwards.
    badge.autoBadgeSizeWithString(QStringLiteral("1234"));
    EXPECT_EQ(badge.pos(), QPoint(40, 12));
    EXPECT_GT(badge.width(), 25);
    EXPECT_EQ(badge.badgeText(), QStringLiteral("1234"));
}

TEST(BadgeView, BodyIsFilledAndTheCornersStayClear)
{
    BadgeView badge(QStringLiteral("5"), Qt::white, QColor(200, 0, 0), false, Qt::white, 1, false);
    // The border is switched off next, so that the sampled pixels show the body's own outline and
    // colour and no ring.
    badge.setBadgeBorder(false);
    QImage image(25, 25, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    badge.drawBadge(p, QRectF(0, 0, 25, 25));
    p.end();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);              // outside the inset outline
    // Halfway across but near the top, clear of the white digit, which would read as red 255
    // instead of 200.
    EXPECT_EQ(QColor(image.pixel(12, 5)).red(), 200);     // the body
}

TEST(BadgeView, TextSitsInTheMiddleOfTheBody)
{
    struct Case
    {
        const char *text;
        double scale;
    };
    // The library's count (0.8), the side notes' numbers (1), a wide text and a large badge.
    const Case cases[] = {{"1", 0.8}, {"6", 0.8}, {"7", 1}, {"12", 1}, {"PDF", 0.8}, {"3", 2}};
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // White text on a black body lets brightness alone tell the glyphs from the badge in the
        // scan below.
        BadgeView badge(text, Qt::white, QColor(0, 0, 0), false, Qt::white, c.scale, false);
        badge.setBadgeBorder(false);
        const QSizeF size = BadgeView::badgeSizeForString(text, c.scale);
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        badge.drawBadge(p, QRectF(QPointF(0, 0), size));
        p.end();
        // The range starts inside out, so finding no text pixel leaves `bottom` below `top` in
        // value and the assertion stops the case before a middle is worked out.
        int top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 128 && qAlpha(image.pixel(x, y)) == 255) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(bottom, top) << c.text;
        // `bottom` is the last row that holds text, so the text ends one row further: rows 6 to 13
        // cover 6 to 14, and their middle is 10, half of a badge 20 high at scale 0.8.
        const double middle = (top + bottom + 1) / 2.0;
        EXPECT_NEAR(middle, size.height() / 2, 1.0) << c.text << " at " << c.scale;
    }
}

class PdfBadge : public ThemedTest
{
};

TEST_F(PdfBadge, DrawsVectorsIntoAPdfWhileThePdfFlagIsSet)
{
    // Renders the same badge into a fresh PDF in memory, with only the host's flag differing, so a
    // difference between the two results comes from the flag.
    auto render = [](bool flag, QlDefaultWidgetHost *host) {
        host->setPdfRendering(flag);
        BadgeView badge(QStringLiteral("42"), 1, true);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter p(&writer);
        badge.render(&p);
        // Ending the painter finishes the document, so this has to come before the buffer is read.
        p.end();
        return buffer.data();
    };
    const QByteArray vector = render(true, m_host);
    const QByteArray raster = render(false, m_host);
    // The raster form embeds an image; the vector form draws paths with no image.
    EXPECT_FALSE(vector.contains("/Subtype /Image"));
    // This also proves that the searched text does appear when an image is embedded; without it
    // the check above could pass for the wrong reason.
    EXPECT_TRUE(raster.contains("/Subtype /Image"));
    m_host->setPdfRendering(false);
}

// ---- segmented control ----

class SegmentedTheme : public ThemedTest
{
};

// Each channel is multiplied by 0.9 and the alpha is kept: 0.478 becomes about 0.430 and 1 becomes
// 0.9. The tolerance takes up the rounding of stored colours. Divider, border and unselected
// titles share this one tint, while an unselected segment's fill is fully transparent.
TEST_F(SegmentedTheme, TintIsTheThemeTintDarkenedByTenPercent)
{
    m_host->setCurrentTheme(QStringLiteral("White")); // tint (0, 0.478, 1)
    FlatSegmentedControl control(QVariantList{QStringLiteral("A"), QStringLiteral("B")});
    const QColor tint = control.selectedColor();
    EXPECT_NEAR(tint.redF(), 0.0, 1e-3);
    EXPECT_NEAR(tint.greenF(), 0.431, 1e-3);
    EXPECT_NEAR(tint.blueF(), 0.9, 1e-3);
    EXPECT_NEAR(tint.alphaF(), 1.0, 1e-3);
    EXPECT_EQ(control.dividerColor(), tint);
    EXPECT_EQ(control.borderColor(), tint);
    EXPECT_EQ(control.deselectedFontColor(), tint);
    EXPECT_EQ(control.selectedFontColor(), m_host->defaultBookPageColor());
    EXPECT_EQ(control.deselectedColor().alpha(), 0);
}

TEST_F(SegmentedTheme, ThemeChangeReplacesHandSetColoursAndRestylesSystemControls)
{
    FlatSegmentedControl flat(QVariantList{QStringLiteral("A"), QStringLiteral("B")});
    // The second argument makes a system-styled control, which starts without the theme's tint and
    // takes it only when the theme changes.
    FlatSegmentedControl system(QVariantList{QStringLiteral("A")}, true);
    flat.setSelectedColor(Qt::red);
    EXPECT_EQ(flat.selectedColor(), QColor(Qt::red));
    EXPECT_NE(system.selectedColor(), FlatSegmentedControl::themeTint());
    m_host->setCurrentTheme(QStringLiteral("Green"));
    // The new colours are there as soon as `setCurrentTheme` returns, with no event loop turn
    // between. The red set by hand is lost, so an owner that wants its own colour must set it
    // again after each change.
    EXPECT_EQ(flat.selectedColor(), FlatSegmentedControl::themeTint());
    EXPECT_EQ(system.selectedColor(), FlatSegmentedControl::themeTint());
    EXPECT_EQ(system.borderWidth(), 1);
}

TEST(FlatSegmentedControl, TapSelectsAndReportsASegment)
{
    FlatSegmentedControl control(QVariantList{QStringLiteral("A"), QStringLiteral("B"),
                                              QStringLiteral("C")});
    control.resize(300, 30);
    control.show();
    int reported = -1;
    QObject::connect(&control, &FlatSegmentedControl::valueChanged,
                     [&reported](int i) { reported = i; });
    // Three segments share 300 points, 100 each, so x = 250 falls in the third, index 2.
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(250, 15));
    EXPECT_EQ(reported, 2);
    EXPECT_EQ(control.selectedSegmentIndex(), 2);
}

// A control made a Tab stop is chosen with the keys: the arrows move the choice one segment,
// Home and End to either end, each reported as a tap; past an end the choice stays.
TEST(FlatSegmentedControl, TheKeysChooseASegmentAsATapDoes)
{
    FlatSegmentedControl control(QVariantList{QStringLiteral("0.5"), QStringLiteral("1x"),
                                              QStringLiteral("2x")});
    control.setFocusPolicy(Qt::StrongFocus);
    control.setSelectedSegmentIndex(1);
    control.resize(300, 30);
    control.show();
    QList<int> reported;
    QObject::connect(&control, &FlatSegmentedControl::valueChanged,
                     [&reported](int i) { reported << i; });
    // Up acts as Left and Down as Right. The second Right at index 2 and the Left at index 0 leave
    // the choice alone, so these eight keys give only six reports.
    const struct
    {
        Qt::Key key;
        int chosen;
    } steps[] = {{Qt::Key_Right, 2}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1}, {Qt::Key_Up, 0},
                 {Qt::Key_Left, 0},  {Qt::Key_End, 2},   {Qt::Key_Home, 0}, {Qt::Key_Down, 1}};
    for (const auto &s : steps) {
        QTest::keyClick(&control, s.key);
        EXPECT_EQ(control.selectedSegmentIndex(), s.chosen) << QKeySequence(s.key).toString().toStdString();
    }
    EXPECT_EQ(reported, (QList<int>{2, 1, 0, 2, 0, 1})) << "only a change is reported";
}

TEST(FlatSegmentedControl, ScreenReadersFindEachSegmentAsATabAndPressIt)
{
    QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    FlatSegmentedControl control(QVariantList{QStringLiteral("Recent"), QStringLiteral("Name"),
                                              QVariant::fromValue(picture)});
    // A picture has no title to read out, so its segment needs a name given by its owner; the
    // other two are read by their titles.
    control.setAccessibleSegmentName(QStringLiteral("Grid"), 2);
    control.setSelectedSegmentIndex(0);
    control.resize(300, 30);
    control.show();
    QList<int> reported;
    QObject::connect(&control, &FlatSegmentedControl::valueChanged,
                     [&reported](int i) { reported << i; });
    // Qt keeps and owns this interface for as long as the control lives, so the test must not
    // delete it.
    QAccessibleInterface *tabs = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->role(), QAccessible::PageTabList);
    ASSERT_EQ(tabs->childCount(), 3);
    // Goes through the action interface, the way assistive software presses a tab, with no mouse
    // event involved.
    auto press = [](QAccessibleInterface *tab) {
        tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    const struct
    {
        int segment;
        const char *name;
    } segments[] = {{0, "Recent"}, {1, "Name"}, {2, "Grid"}};
    for (const auto &c : segments) {
        QAccessibleInterface *tab = tabs->child(c.segment);
        ASSERT_NE(tab, nullptr) << c.name;
        EXPECT_EQ(tab->role(), QAccessible::PageTab) << c.name;
        EXPECT_EQ(tab->text(QAccessible::Name), QString::fromLatin1(c.name));
        // These checks compare pointers, so the control must hand out the same interface each time
        // a segment is asked for, and not a new one per call.
        EXPECT_EQ(tab->parent(), tabs) << c.name;
        EXPECT_EQ(tabs->indexOfChild(tab), c.segment) << c.name;
        // Where the segment is drawn, so a reader's pointer finds it there.
        const QRect onScreen = tab->rect();
        EXPECT_EQ(onScreen.width(), 100) << c.name;
        // Both the rectangle and the point are in screen coordinates, so a position within the
        // control would miss.
        EXPECT_EQ(tabs->childAt(onScreen.center().x(), onScreen.center().y()), tab) << c.name;
        EXPECT_EQ(tab->state().checked, c.segment == 0) << c.name;
    }
    // A press chooses the segment as a tap does, and reports it once.
    press(tabs->child(1));
    EXPECT_EQ(control.selectedSegmentIndex(), 1);
    EXPECT_TRUE(tabs->child(1)->state().checked);
    EXPECT_FALSE(tabs->child(0)->state().checked);
    // Pressing the segment already chosen reports nothing, which is why the list holds a single 1.
    press(tabs->child(1));
    EXPECT_EQ(reported, QList<int>{1});
    // A control that takes no choice now refuses the press too.
    control.setEnabled(false);
    press(tabs->child(2));
    EXPECT_EQ(control.selectedSegmentIndex(), 1);
    EXPECT_TRUE(tabs->child(2)->state().disabled);
    // A segment added later is found as well.
    control.insertSegment(QStringLiteral("Size"), 0);
    ASSERT_EQ(tabs->childCount(), 4);
    EXPECT_EQ(tabs->child(0)->text(QAccessible::Name), QStringLiteral("Size"));
    EXPECT_TRUE(tabs->child(2)->state().checked);
}

TEST(BadgeView, ReadsOutItsOwnersNameElseWhatItShows)
{
    BadgeView badge(QStringLiteral("12"), 0.8, false);
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(&badge);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::StaticText);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("12"));
    // The same interface answers differently before and after, so the name is looked up at each
    // reading; the badge's text serves only while its owner has set none.
    badge.setAccessibleName(QStringLiteral("12 notes"));
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("12 notes"));
}

// ---- button looks ----

QImage icon(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The shape is the middle half of the picture, pixels 6 to 17 for a side of 24, with clear
    // corners, so tests can sample one point inside it and one outside.
    p.fillRect(QRect(side / 4, side / 4, side / 2, side / 2), Qt::black);
    return image;
}

class Looks : public ThemedTest
{
};

TEST_F(Looks, SimpleImagePaintsTheShapeInTheTint)
{
    Button b;
    b.resize(44, 44);
    ButtonLooks::setSimpleImage(&b, icon(24));
    const QImage normal = b.image(Button::State::Normal);
    EXPECT_EQ(normal.size(), QSize(24, 24));
    // The icon was painted black, so finding the tint here shows that only its shape is used and
    // its own colour is replaced.
    EXPECT_EQ(QColor(normal.pixel(12, 12)).rgb(), m_host->defaultTintColor().rgb());
    EXPECT_EQ(qAlpha(normal.pixel(1, 1)), 0);
    EXPECT_FALSE(b.hoverBackgroundImage().isNull());

    // The last argument scales the picture, not the button: 24 * 0.5 = 12.
    ButtonLooks::setSimpleImage(&b, icon(24), 0.5);
    EXPECT_EQ(b.image(Button::State::Normal).size(), QSize(12, 12));
}

TEST_F(Looks, NullImageClearsStateImagesButKeepsTheHover)
{
    Button b;
    b.resize(44, 44);
    // Gives the button a selected background first, so the checks below can show that a null
    // picture removes the state images and leaves the backgrounds in place.
    ButtonLooks::setSimpleImageForSelect(&b, icon(24));
    ButtonLooks::setSimpleImage(&b, QImage());
    EXPECT_TRUE(b.image(Button::State::Normal).isNull());
    EXPECT_TRUE(b.image(Button::State::Selected).isNull());
    EXPECT_FALSE(b.hoverBackgroundImage().isNull());
    EXPECT_FALSE(b.backgroundImage(Button::State::Selected).isNull());
}

// Backgrounds are drawn at the size the button has when the look is applied. An empty button
// yields a null picture without failing, so the look has to be applied again once the button has
// its real size.
TEST_F(Looks, ZeroFrameGivesEmptyBackgroundsUntilAppliedAgain)
{
    Button b;
    b.resize(0, 0);
    ButtonLooks::setSimpleImageForUnderlineSelect(&b, icon(24));
    EXPECT_TRUE(b.backgroundImage(Button::State::Selected).isNull());
    b.resize(60, 40);
    ButtonLooks::setSimpleImageForUnderlineSelect(&b, icon(24));
    const QImage underline = b.backgroundImage(Button::State::Selected);
    ASSERT_EQ(underline.size(), QSize(60, 40));
    EXPECT_GT(qAlpha(underline.pixel(30, 39)), 0); // a 2-point bar along the bottom
    EXPECT_EQ(qAlpha(underline.pixel(2, 39)), 0);  // 5 points in from the sides
    EXPECT_EQ(qAlpha(underline.pixel(30, 30)), 0);
}

TEST_F(Looks, ColorChipIsReplacedAndTranslucentColoursBrightened)
{
    Button b;
    b.resize(60, 60);
    ButtonLooks::setColorShape(&b, Qt::red, true);
    ButtonLooks::setColorShape(&b, QColor::fromRgbF(0.25, 0.1, 0.0, 0.5), false);
    // The chip is a child widget found by its object name. A second call must take the first one
    // away, or chips would pile up each time the colour is changed.
    EXPECT_EQ(b.findChildren<QWidget *>(QStringLiteral("CVColorShape")).size(), 1);
    // The channels are 0.25 / 0.5 = 0.5 and 0.1 / 0.5 = 0.2, and the result is opaque.
    const QColor fill = ButtonLooks::colorShapeFill(QColor::fromRgbF(0.25, 0.1, 0.0, 0.5));
    EXPECT_NEAR(fill.redF(), 0.5, 1e-3); // divided by the alpha, times a white paper
    EXPECT_NEAR(fill.greenF(), 0.2, 1e-3);
    EXPECT_EQ(fill.alphaF(), 1.0);
}

TEST_F(Looks, VerticalStackingTreatsAWideTitleAsTheButtonWidthLessFour)
{
    Button b;
    b.resize(40, 60);
    b.setImage(icon(20));
    b.setTitle(QStringLiteral("A rather long caption"));
    ButtonLooks::alignVerticalWithSpacing(&b, 4, true);
    // Image shifted right by half the (clamped) title width: (40 - 4) / 2.
    EXPECT_DOUBLE_EQ(b.imageEdgeInsets().left(), 18);
    // Opposite left and right insets move the image sideways without narrowing the space it is
    // drawn in.
    EXPECT_DOUBLE_EQ(b.imageEdgeInsets().right(), -18);
    EXPECT_LT(b.imageEdgeInsets().top(), 0); // image above the title
    // The title moves left by half the image's width, 20 / 2.
    EXPECT_DOUBLE_EQ(b.titleEdgeInsets().left(), -10);
}

// ---- popover facade ----

struct ModeCase
{
    const char *name;
    qint64 mode;
    bool arrow;
};

class PopoverModes : public testing::TestWithParam<ModeCase>
{
};

// Modes from 1 up give the arrow popover, while zero and negative values give the system kind. The
// cases sit on both sides of that border and well away from it.
TEST_P(PopoverModes, ModeChoosesTheKind)
{
    ViewController content;
    QlUIPopoverController facade(&content, GetParam().mode);
    EXPECT_EQ(facade.usesArrowPopover(), GetParam().arrow);
}

INSTANTIATE_TEST_SUITE_P(Popovers, PopoverModes,
                         testing::Values(ModeCase{"negative", -3, false}, ModeCase{"zero", 0, false},
                                         ModeCase{"one", 1, true}, ModeCase{"script", 2, true},
                                         ModeCase{"above", 7, true}),
                         [](const auto &info) { return std::string(info.param.name); });

class Facade : public ThemedTest
{
protected:
    void SetUp() override
    {
        // The base class comes first because it installs the host that `m_host` points to, which
        // is needed below to set the window.
        ThemedTest::SetUp();
        window.resize(800, 600);
        other = new QPushButton(&window);
        // The bottom right corner keeps this button clear of a popover shown near (100, 100), so
        // pressing it is a press outside.
        other->setGeometry(700, 550, 60, 30);
        window.show();
        m_host->setWindow(&window);
    }
    QWidget window;
    QPushButton *other = nullptr;
};

// Keeps the facade it was last called with, not a number, so a test can check which object was
// reported.
class CountingDelegate : public QlUIPopoverControllerDelegate
{
public:
    QlUIPopoverController *dismissedWith = nullptr;
    void popoverControllerDidDismissPopover(QlUIPopoverController *c) override { dismissedWith = c; }
};

// The border is 640 points and belongs to the wide side: 639 gives the arrow kind, 640 the system
// kind. The width is read when the facade is made, so each width needs a new one, and the caller
// owns what the function returns.
TEST_F(Facade, WideTabletWindowGetsTheSystemKindNarrowTheArrowKind)
{
    ViewController content;
    std::unique_ptr<QlUIPopoverController> wide(
        QlUIPopoverController::initWithContentViewController(&content));
    EXPECT_FALSE(wide->usesArrowPopover());
    window.resize(639, 600);
    std::unique_ptr<QlUIPopoverController> narrow(
        QlUIPopoverController::initWithContentViewController(&content));
    EXPECT_TRUE(narrow->usesArrowPopover());
    window.resize(640, 600);
    std::unique_ptr<QlUIPopoverController> exact(
        QlUIPopoverController::initWithContentViewController(&content));
    EXPECT_FALSE(exact->usesArrowPopover());
}

TEST_F(Facade, NavigationContentTakesTheThemeOtherContentKeepsItsOwn)
{
    m_host->setCurrentTheme(QStringLiteral("Green"));
    auto *root = new ViewController;
    NavigationController nav(root);
    QlUIPopoverController facade(&nav, 1);
    ViewController plain;
    QlUIPopoverController other(&plain, 1);
    // A popover left open across a change of colours (from the View menu) takes each new
    // theme's, as one made in it does.
    for (const char *theme : {"Green", "Gray", "Sepia", "Default"}) {
        // The first round sets the theme already in use, so it checks the colours taken when the
        // facades were made; the later rounds check that they follow a change.
        SCOPED_TRACE(theme);
        m_host->setCurrentTheme(QString::fromLatin1(theme));
        EXPECT_EQ(nav.navigationBar()->barTintColor(), m_host->defaultBookHeaderColor());
        EXPECT_EQ(nav.navigationBar()->tintColor(), m_host->defaultTintColor());
        EXPECT_EQ(nav.navigationBar()->titleTextColor(), m_host->defaultTextColor());
        // The panel's background follows the theme for both facades, whatever their content; the
        // bar colours above concern navigation content alone.
        for (const QlUIPopoverController *p : {&facade, &other})
            EXPECT_EQ(p->popover()->backgroundColor(), m_host->defaultBackgroundColor());
    }
}

TEST_F(Facade, PreferredSizeFollowsTheContentAndFlatConfigurationChangesNothing)
{
    ViewController content;
    QlUIPopoverController facade(&content, 1);
    facade.setPopoverContentSize(QSize(300, 200));
    EXPECT_EQ(facade.popoverPreferContentSize(), QSize(300, 200));
    // The call is accepted but has no effect on the arrow popover's background, so red must not
    // show up.
    facade.configureFlatPopoverWithBackgroundColor(Qt::red, 9);
    EXPECT_NE(facade.popover()->backgroundColor(), QColor(Qt::red));
    // The size is passed on to the content controller and read back through the facade, so the two
    // cannot disagree after this call.
    facade.setPopoverPreferContentSize(QSize(250, 180));
    EXPECT_EQ(content.preferredContentSize(), QSize(250, 180));
    EXPECT_EQ(facade.popoverContentSize(), QSize(250, 180));
}

TEST_F(Facade, DialogFormOnlyForTheArrowKind)
{
    ViewController content;
    QlUIPopoverController arrow(&content, 1);
    arrow.setPreferDialogPresent(true);
    arrow.setPopoverContentSize(QSize(200, 100));
    // A dialog is centred in the host's window, so it needs neither a rectangle nor a view to
    // point at.
    arrow.presentPopoverFromRect(QRect(), nullptr, PopoverArrow::Any, false);
    EXPECT_TRUE(arrow.isPopoverVisible());
    EXPECT_TRUE(arrow.popover()->isDialog());
    // The dialog grows into place, centred in the window, its content at the size asked for
    // (inside the panel's one-point outline).
    QWidget *panel = arrow.popover()->panel();
    // The outline adds a point on each side, 200 + 2 by 100 + 2. The size is waited for because it
    // is not promised at once, even with animation off.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->size() == QSize(202, 102); }));
    EXPECT_EQ(content.view()->size(), QSize(200, 100));
    // QRectF gives the exact middle, where the integer QRect would round it for an even size.
    EXPECT_EQ(QRectF(panel->geometry()).center(), QRectF(window.rect()).center());
    arrow.dismissPopoverAnimated(false);

    ViewController other;
    QlUIPopoverController system(&other, 0);
    // The system kind ignores this wish, so it still needs the rectangle and view given below.
    system.setPreferDialogPresent(true);
    system.presentPopoverFromRect(QRect(100, 100, 20, 20), &window, PopoverArrow::Any, false);
    EXPECT_TRUE(system.isPopoverVisible());
    EXPECT_FALSE(system.popover()->isDialog());
    system.dismissPopoverAnimated(false);
}

TEST_F(Facade, OutsidePressClosesAndIsReportedWithTheFacade)
{
    ViewController content;
    QlUIPopoverController facade(&content, 1);
    CountingDelegate delegate;
    facade.setDelegate(&delegate);
    facade.setPopoverContentSize(QSize(200, 100));
    facade.presentPopoverFromRect(QRect(100, 100, 20, 20), &window, PopoverArrow::Any, false);
    QTest::mouseClick(other, Qt::LeftButton);
    // The popover counts as closed as soon as the press is handled, but the delegate may hear of
    // it later, so the next check runs the event loop. It compares with the facade because that is
    // the object callers know.
    EXPECT_FALSE(facade.isPopoverVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.dismissedWith == &facade; }));
}

} // namespace
