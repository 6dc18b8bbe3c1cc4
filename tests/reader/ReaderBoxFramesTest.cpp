// SPDX-License-Identifier: AGPL-3.0-or-later
// The frames over edited boxes and rect cuts, and the drag geometry they share: where the
// handle and buttons sit at each scale, when button pictures are remade, where a drag takes
// hold, the minimum sizes and each kind's resize rule. Also the middle-of-pane text box and
// the farthest corner.
#include <reader/BookViewController.h>
#include <reader/ReaderBoxFrames.h>

#include <platform/text/AttributedString.h>
#include <platform/text/TextAttributes.h>

#include <QFontMetricsF>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The expected rects are in the box's own coordinates, so the frame's position (40, 50) enters
// none of them. For a 200 x 100 box at scale s the handle is a square of 28 s that starts 22 s
// inside the far corner, the delete button sits on the top edge against the right side, and the
// capture button stands 10 s to its left. At s = 2 the handle starts at 200 - 44 = 156 and the
// capture button at 200 - 140 = 60.
TEST(ResizeFrameViewTest, PartsFollowTheScale)
{
    struct Case
    {
        double scale;
        QRectF handle, del, capture;
        double border;
        // The border follows the scale all the way down, 3 s, but the picture's side does not: it
        // is 20 at 0.5 as at 1, and 40 at 2.
        double imageSide;
    };
    const QList<Case> cases{
        {1, {178, 78, 28, 28}, {170, -30, 30, 30}, {130, -30, 30, 30}, 3, 20},
        {2, {156, 56, 56, 56}, {140, -60, 60, 60}, {60, -60, 60, 60}, 6, 40},
        {0.5, {189, 89, 14, 14}, {185, -15, 15, 15}, {165, -15, 15, 15}, 1.5, 20},
    };
    for (const Case &c : cases) {
        ResizeRectCutView v;
        v.setScale(c.scale);
        v.setBoxFrame(QRectF(40, 50, 200, 100));
        EXPECT_EQ(v.handlerRect(), c.handle) << c.scale;
        EXPECT_EQ(v.deleteRect(), c.del) << c.scale;
        EXPECT_EQ(v.captureRect(), c.capture) << c.scale;
        EXPECT_DOUBLE_EQ(v.borderWidth(), c.border) << c.scale;
        EXPECT_EQ(v.buttonImageSize(), QSizeF(c.imageSide, c.imageSide)) << c.scale;
        // The widget reaches beyond the box so the buttons above it are not cut off.
        const QRect del = v.deleteButton()->geometry();
        EXPECT_TRUE(v.rect().contains(del)) << c.scale;
        EXPECT_TRUE(v.rect().contains(v.captureButton()->geometry())) << c.scale;
        // The int() cuts fractions off. The sides 30, 60 and 15 are whole at these scales, while a
        // case at 0.55 would expect 16, not 16.5.
        EXPECT_EQ(del.size(), QSize(int(30 * c.scale), int(30 * c.scale))) << c.scale;
    }
}

TEST(ResizeFrameViewTest, ButtonPicturesAreRemadeOnlyWhenTheScaleChanges)
{
    ResizeTextBoxView v;
    v.setBoxFrame(QRectF(0, 0, 200, 100));
    // Counted after the first frame is set, so pictures made up to here do not matter. A layout
    // pass and a wider box must leave the count alone; the step to 0.5 adds one.
    const int first = v.buttonImageRemakes();
    v.layoutSubviews();
    v.setBoxFrame(QRectF(10, 10, 300, 100));
    EXPECT_EQ(v.buttonImageRemakes(), first);
    v.setScale(0.5);
    EXPECT_EQ(v.buttonImageRemakes(), first + 1);
    EXPECT_EQ(v.buttonImageSize(), QSizeF(20, 20)) << "unscaled pictures below a scale of 1";
    // Every control a user presses is named.
    EXPECT_FALSE(v.deleteButton()->accessibleName().isEmpty());
}

// The zoom stretches the box alone: 50 x 40 becomes 100 x 80. The decorations take scale and zoom
// together, 30 * 0.5 * 2 = 30 for the button and 28 * 0.5 * 2 = 28 for the handle, so they keep
// their size on the screen.
TEST(ResizeFrameViewTest, ZoomedPageViewsPlaceThePartsInWidgetPixels)
{
    ResizeImageBoxView v;
    v.setViewZoom(2);
    v.setScale(0.5); // page-view units per screen point at that zoom
    v.setBoxFrame(QRectF(100, 100, 50, 40));
    // The box itself is twice its size on the widget; the decorations one size on screen.
    EXPECT_EQ(v.imageView()->size(), QSize(100, 80));
    EXPECT_EQ(v.deleteButton()->size(), QSize(30, 30));
    EXPECT_EQ(v.resizeHandler()->size(), QSize(28, 28));
}

TEST(ResizeFrameViewTest, SelectedTextBoxShowsItsTextAtPagePoints)
{
    // The selected box draws its words as the page and the box's editor do: a font size of n
    // points takes n page units, whatever the screen's resolution.
    constexpr double kSize = 30;
    const QString words = QStringLiteral("HHHHHH");
    QFont font(QStringLiteral("DejaVu Sans"));
    // A pixel size gives the width that does not depend on the screen's resolution. Were the 30
    // points turned into pixels at 96 per inch, the words would be laid out at 40, a third too
    // wide and far outside the 5% allowed below.
    font.setPixelSize(int(kSize));
    const double expected = QFontMetricsF(font).horizontalAdvance(words);
    AttributedString text;
    text.append(words, {{TextAttribute::FontFamily, QStringLiteral("DejaVu Sans")},
                        {TextAttribute::FontSize, kSize}});
    ResizeTextBoxView v;
    v.setBoxFrame(QRectF(0, 0, 600, 100));
    v.setText(text, 1);
    EXPECT_NEAR(v.textDocument()->idealWidth(), expected, expected * 0.05);
}

// The square that takes hold is 30 s wide and centred 3 s inside the far corner. At s = 1 the
// corner is (300, 200), the centre (297, 197), and the square runs from 282 to 312 across. A press
// at 311 is therefore 14 off the centre and still holds, while 313 is outside both the square and
// the box. At s = 2 the centre is (294, 194), which makes the offset of (320, 220) 26.
TEST(BoxDragTest, HoldIsTakenOnTheHandleSquareOrInsideTheBox)
{
    const QRectF r(100, 100, 200, 100);
    struct Case
    {
        double s;
        QPointF p;
        BoxDrag::Mode mode;
        QPointF offset;
    };
    const QList<Case> cases{
        {1, {300, 200}, BoxDrag::Resize, {3, 3}},     // the far corner, 3 s off the square's centre
        {1, {311, 211}, BoxDrag::Resize, {14, 14}},   // 12 s beyond the corner still holds
        {1, {282, 182}, BoxDrag::Resize, {-15, -15}}, // the square starts 18 s inside
        {1, {281, 150}, BoxDrag::Move, {181, 50}},
        {1, {313, 213}, BoxDrag::None, {}},
        {2, {320, 220}, BoxDrag::Resize, {26, 26}},
        {2, {90, 90}, BoxDrag::None, {}},
    };
    for (const Case &c : cases) {
        const BoxDrag::Start st = BoxDrag::begin(r, c.p, c.s);
        EXPECT_EQ(st.mode, c.mode) << c.p.x() << "," << c.p.y() << " s " << c.s;
        if (c.mode == BoxDrag::Resize) {
            EXPECT_EQ(st.sizeOffset, c.offset);
        }
        // The two modes measure from different places: a resize from the square's centre, a move
        // from the box's top left corner, so (281, 150) gives (181, 50). With no hold neither
        // offset is compared.
        if (c.mode == BoxDrag::Move) {
            EXPECT_EQ(st.moveOffset, c.offset);
        }
    }
    EXPECT_EQ(BoxDrag::handleSquare(r, 1), QRectF(282, 182, 30, 30));
}

// The size asked for is the handle's centre less the start's top left corner, and a size under the
// minimum gives no frame at all instead of a clamped one. A cut keeps its 2:1 shape by the larger
// of the two ratios: (140, 112) asks for 40 x 12, ratios 0.2 and 0.12, so it becomes 40 x 20. A
// picture takes the smaller one: (700, 200) asks for 600 x 100, ratios 1.5 and 0.5 against 400 x
// 200, so it becomes 200 x 100.
TEST(BoxDragTest, ResizeKeepsEachKindsMinimumAndRule)
{
    const QRectF start(100, 100, 200, 100);
    BoxDrag::Start resize;
    resize.mode = BoxDrag::Resize;
    struct Case
    {
        const char *what;
        BoxDrag::Kind kind;
        double s;
        QPointF handleCentre;
        std::optional<QSizeF> size;
    };
    const QList<Case> cases{
        {"text box resizes freely", BoxDrag::textBoxKind(), 1, {450, 130}, QSizeF(350, 30)},
        {"text box narrower than 100", BoxDrag::textBoxKind(), 1, {199, 200}, std::nullopt},
        {"text box lower than 12", BoxDrag::textBoxKind(), 1, {400, 111}, std::nullopt},
        {"minimum counts in screen points", BoxDrag::textBoxKind(), 2, {290, 200}, std::nullopt},
        {"rect cut: 40 wide is enough", BoxDrag::rectCutKind(), 1, {140, 112}, QSizeF(40, 20)},
        {"rect cut dragged right grows both", BoxDrag::rectCutKind(), 1, {500, 200}, QSizeF(400, 200)},
        {"rect cut dragged down grows both", BoxDrag::rectCutKind(), 1, {300, 300}, QSizeF(400, 200)},
        {"rect cut below 40", BoxDrag::rectCutKind(), 1, {139, 300}, std::nullopt},
        {"picture fits inside the drag", BoxDrag::imageBoxKind({400, 200}), 1, {500, 400}, QSizeF(400, 200)},
        {"picture fits inside a wide drag", BoxDrag::imageBoxKind({400, 200}), 1, {700, 200}, QSizeF(200, 100)},
        {"picture box narrower than 100", BoxDrag::imageBoxKind({400, 200}), 1, {150, 400}, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QRectF> f =
            BoxDrag::dragTo(resize, start, QRectF(start.topLeft(), start.size()), c.handleCentre, c.s, c.kind);
        // An assertion, since the body below dereferences the expected size whenever there is a
        // frame; a mismatch has to end the test before that.
        ASSERT_EQ(f.has_value(), c.size.has_value()) << c.what;
        if (f) {
            EXPECT_EQ(f->topLeft(), start.topLeft()) << c.what;
            EXPECT_EQ(f->size(), *c.size) << c.what;
        }
    }
    // Moving keeps the grab offset; frames that are not numbers are never applied.
    BoxDrag::Start move;
    move.mode = BoxDrag::Move;
    // The pointer at (520, 310) less the grab offset (20, 10) puts the corner at (500, 300), with
    // the size unchanged.
    move.moveOffset = QPointF(20, 10);
    EXPECT_EQ(BoxDrag::dragTo(move, start, start, {520, 310}, 1, BoxDrag::textBoxKind()),
              QRectF(500, 300, 200, 100));
    EXPECT_FALSE(BoxDrag::dragTo(move, start, start, {NAN, 3}, 1, BoxDrag::textBoxKind()));
    // Each coordinate is held on its own: -5 rises to the left edge 30, and 900 falls to the
    // bottom edge 30 + 700 = 730.
    EXPECT_EQ(BoxDrag::clamp({-5, 900}, QRectF(30, 30, 500, 700)), QPointF(30, 730));
}

// The layer is carried by the same move and scale that take the cut to its new frame, per axis and
// about the cut's corner. The layer's left edge lies 120 before the cut's, so at twice the size it
// goes to 100 - 240 = -140, and at half the width to 100 - 60 = 40. A cut of no size would be a
// divisor of zero, hence no result for it.
TEST(BoxDragTest, FloatingLayerFollowsTheDraggedFrame)
{
    // The layer overhangs a 600 x 800 page by 20; the cut's rectangle starts at (100, 100, 200, 100).
    const QRectF layer(-20, -20, 640, 840), cut(100, 100, 200, 100);
    struct Case
    {
        const char *what;
        QRectF frame;
        std::optional<QRectF> follows;
    };
    const QList<Case> cases{
        {"unchanged", cut, layer},
        {"moved by (50, -30)", QRectF(150, 70, 200, 100), QRectF(30, -50, 640, 840)},
        {"twice the size at the same corner", QRectF(100, 100, 400, 200), QRectF(-140, -140, 1280, 1680)},
        {"width and height scale apart", QRectF(100, 100, 100, 200), QRectF(40, -140, 320, 1680)},
        {"a frame of no size", QRectF(100, 100, 0, 100), std::nullopt},
        {"not a number", QRectF(NAN, 100, 200, 100), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoxDrag::followFrame(layer, cut, c.frame), c.follows) << c.what;
    EXPECT_EQ(BoxDrag::followFrame(layer, QRectF(100, 100, 0, 0), cut), std::nullopt) << "no cut to follow";
    EXPECT_EQ(BoxDrag::followFrame(QRectF(), cut, cut), std::nullopt) << "no layer";
}

// A box is moved on to the page where it can be and narrowed where it can't. Over the right edge
// it is cut there, but not below a third of its width: at x = 450 there are 150 left of 210, which
// is enough, while at x = 590 only 10 are left, so 70 are kept and the box starts at 600 - 70 =
// 530. The page's bottom is 100 + 800 = 900, so a 60 high box can start no lower than 840.
TEST(BoxGeometryTest, ANewTextBoxLiesOnItsPage)
{
    // A page view's page rectangle that does not start at the origin.
    const QRectF page(0, 100, 600, 800);
    struct Case
    {
        const char *what;
        QRectF box, kept;
    };
    const QList<Case> cases{
        {"inside stays", QRectF(100, 300, 200, 60), QRectF(100, 300, 200, 60)},
        {"over the right edge ends at it", QRectF(450, 300, 210, 60), QRectF(450, 300, 150, 60)},
        {"at the right edge keeps a third, moved left", QRectF(590, 300, 210, 60),
         QRectF(530, 300, 70, 60)},
        {"over the left edge moves right", QRectF(-30, 300, 200, 60), QRectF(0, 300, 200, 60)},
        {"above the page moves down", QRectF(100, 80, 200, 60), QRectF(100, 100, 200, 60)},
        {"below the page moves up", QRectF(100, 880, 200, 60), QRectF(100, 840, 200, 60)},
        {"wider than the page is narrowed", QRectF(-50, 300, 900, 60), QRectF(0, 300, 600, 60)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BookViewController::textBoxOnPage(c.box, page), c.kept) << c.what;
    EXPECT_EQ(BookViewController::textBoxOnPage(QRectF(550, 300, 200, 60), QRectF()),
              QRectF(550, 300, 200, 60))
        << "no page to keep it on";
}

TEST(BoxGeometryTest, MiddleTextBoxAndFarthestCorner)
{
    // The second argument is the width the box is centred in. At 450 with the last argument 1 the
    // box is half as large, 150 x 50, and centred on 225, while with 0 it keeps 300 x 100 around
    // the middle of the whole rectangle.
    EXPECT_EQ(BookViewController::middleTextBoxRect(QRectF(0, 0, 900, 600), 900, 1), QRectF(300, 250, 300, 100));
    EXPECT_EQ(BookViewController::middleTextBoxRect(QRectF(0, 0, 900, 600), 450, 1), QRectF(150, 275, 150, 50));
    EXPECT_EQ(BookViewController::middleTextBoxRect(QRectF(0, 0, 900, 600), 450, 0), QRectF(300, 250, 300, 100))
        << "the vertical layout never halves";

    const QRectF r(10, 20, 100, 50);
    EXPECT_EQ(BookViewController::getFarestPointToRect(r.center(), r), QPointF(10, 20)) << "the first of equals";
    EXPECT_EQ(BookViewController::getFarestPointToRect({0, 0}, r), QPointF(110, 70));
    EXPECT_EQ(BookViewController::getFarestPointToRect({100, 25}, r), QPointF(10, 70));
    EXPECT_EQ(BookViewController::getFarestPointToRect({500, 500}, QRectF(7, 8, 0, 0)), QPointF(7, 8));
}

} // namespace

namespace {

// A blank page stores its new height in units that do not depend on the view. Dragged to 1600 the
// page is 600 high at 768 wide; a half-wide crop stores 300 for the same drag, and on a 384 wide
// view a height of 300 is stored as 600. A space stores the edge's travel times k: 1400 - 1500 =
// -100 gives -50. Raising a top edge also moves the content by the full travel, 100 or 50.
TEST(BlankDragTest, EdgesStoreTheDraggedHeight)
{
    struct Case
    {
        const char *what;
        QRectF r;
        double y;
        bool top, white;
        double crop, k;
        BookViewController::BlankDragResult want;
    };
    const QRectF page(0, 1000, 768, 500);
    const QList<Case> cases{
        {"blank page, top edge 100 up", page, 900, true, true, 1, 0, {600, 40 - 100, 0, 0, 100}},
        {"blank page, bottom edge 100 down", page, 1600, false, true, 1, 0, {600, 40, 0, 0, 0}},
        {"blank page on a half-wide crop", page, 1600, false, true, 0.5, 0, {300, 40, 0, 0, 0}},
        {"blank page on a narrower view", QRectF(0, 1000, 384, 250), 1300, false, true, 1, 0, {600, 40, 0, 0, 0}},
        {"space, bottom edge up: negative", page, 1400, false, false, 1, 0.5, {0, 40, 0, -50, 0}},
        {"space, top edge up", page, 950, true, false, 1, 0.5, {0, 40, 25, 0, 50}},
    };
    for (const Case &c : cases) {
        const BookViewController::BlankDragResult d =
            BookViewController::blankDragResult(c.r, c.y, c.top, c.white, c.white ? 500 : 0, 40, c.crop, c.k);
        // The height is compared for blank pages alone; the 0 in the rows for a space is a filler
        // and no promise about the result.
        if (c.white) {
            EXPECT_DOUBLE_EQ(d.height, c.want.height) << c.what;
        }
        EXPECT_DOUBLE_EQ(d.offset, c.want.offset) << c.what;
        EXPECT_DOUBLE_EQ(d.topTranslation, c.want.topTranslation) << c.what;
        EXPECT_DOUBLE_EQ(d.bottomTranslation, c.want.bottomTranslation) << c.what;
        EXPECT_DOUBLE_EQ(d.contentOffsetDelta, c.want.contentOffsetDelta) << c.what;
    }
}

} // namespace
