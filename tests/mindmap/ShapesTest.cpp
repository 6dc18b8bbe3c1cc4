// SPDX-License-Identifier: AGPL-3.0-or-later
// Connector, summary and switch shapes, and the rules the node drawing follows as values.
#include <mindmap/LinkLines.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/NodePainter.h>
#include <mindmap/NodeShapes.h>

#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

using namespace mindmap;

namespace {

// The points a path passes through (move, line and curve end points), without control points.
std::vector<QPointF> onPathPoints(const QPainterPath &p)
{
    // A cubic curve takes three elements in a QPainterPath: the first control point is tagged
    // CurveToElement, and the second control point and the end point follow as CurveToDataElement.
    // Only the third of them lies on the path.
    std::vector<QPointF> out;
    for (int i = 0; i < p.elementCount(); ++i) {
        const QPainterPath::Element e = p.elementAt(i);
        if (e.type == QPainterPath::MoveToElement || e.type == QPainterPath::LineToElement) {
            out.emplace_back(e.x, e.y);
        } else if (e.type == QPainterPath::CurveToElement) {
            const QPainterPath::Element end = p.elementAt(i + 2);
            out.emplace_back(end.x, end.y);
            // Skips the two data elements just consumed; the loop's own increment then moves to
            // the next segment.
            i += 2;
        }
    }
    return out;
}

void expectPoints(const std::vector<QPointF> &got, const std::vector<QPointF> &want)
{
    // The size check must stop the helper, since the loop indexes both vectors by the length of
    // want. A failed ASSERT returns from this function only, so the calling test goes on with its
    // next case.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x(), want[i].x(), 1e-9) << "point " << i;
        EXPECT_NEAR(got[i].y(), want[i].y(), 1e-9) << "point " << i;
    }
}

// Returns a mutable object, so a test can set more fields before it hands the content to a state.
// The path colour is a distinct one, which lets the connector test tell the child's colour from
// the grey it passes in.
std::shared_ptr<NodeContent> content(NodeContent::NoteValues values = {})
{
    auto c = std::make_shared<NodeContent>();
    c->noteValues = std::move(values);
    c->pathColor = QColor(200, 50, 50);
    return c;
}

// The state's look made its own, to change.
NodeLook &lookOf(NodeDrawState &s)
{
    // The look sits behind a shared pointer that other states may hold too, so the change goes to
    // a copy. The current look is dereferenced here and must not be null.
    auto own = std::make_shared<NodeLook>(*s.look);
    // The reference is taken before the pointer is moved and stays valid because s.look then owns
    // the same object. A later call on the same state installs another copy, so a reference from
    // an earlier call must not be kept.
    NodeLook &look = *own;
    s.look = std::move(own);
    return look;
}

// Builds a state with default content whose inner size equals its frame size. Tests that need
// other content replace s.content afterwards.
NodeDrawState state(QRectF frame, int mode = 0)
{
    NodeDrawState s;
    s.content = content();
    s.frame = frame;
    s.innerSize = frame.size();
    lookOf(s).layoutMode = mode;
    return s;
}

} // namespace

// Elbows turn with a radius of half the offset, at most 20; level ends give a straight line.
TEST(NodeShapes, ElbowConnectorRadii)
{
    struct Case
    {
        const char *name;
        int mode;
        QPointF a, b;
        std::vector<QPointF> points;
    };
    // The turn lies halfway between the ends. With 30 between the levels the radius is min(15, 20)
    // = 15, so the two arcs meet at (50, 15) with no straight piece between them. With 100 it is
    // min(50, 20) = 20, which leaves a straight piece from (50, 20) to (50, 80). Mode 2 does the
    // same with the axes swapped, here towards negative x.
    const Case cases[] = {
        // A path keeps no line of zero length: the corners that meet count once.
        {"level: radius 0", 0, {0, 0}, {100, 0}, {{0, 0}, {50, 0}, {100, 0}}},
        {"30 apart: radius 15", 0, {0, 0}, {100, 30},
         {{0, 0}, {35, 0}, {50, 15}, {65, 30}, {100, 30}}},
        {"100 apart: radius 20", 1, {0, 0}, {100, 100},
         {{0, 0}, {30, 0}, {50, 20}, {50, 80}, {70, 100}, {100, 100}}},
        {"top-down: radius 20", 2, {0, 0}, {-100, 100},
         {{0, 0}, {0, 30}, {-20, 50}, {-80, 50}, {-100, 70}, {-100, 100}}},
    };
    for (const Case &c : cases) {
        // Adds the row's name to failures, including those raised inside expectPoints.
        SCOPED_TRACE(c.name);
        expectPoints(onPathPoints(elbowPath(c.mode, c.a, c.b)), c.points);
    }
    // The arc is a quarter circle: its middle lies r from the centre of the turn.
    const QPainterPath p = elbowPath(0, {0, 0}, {100, 100});
    // The straight run is 30 long and the quarter arc 20 * pi / 2, so half the arc ends at 30 + 20
    // * pi / 4. pointAtPercent takes a fraction, hence the conversion from length. The turn's
    // centre is (30, 20), and the tolerance allows for the arc being a Bezier approximation.
    const QPointF mid = p.pointAtPercent(p.percentAtLength(30 + 20 * M_PI / 4));
    EXPECT_NEAR(std::hypot(mid.x() - 30, mid.y() - 20), 20, 0.05);
}

TEST(NodeShapes, SummaryCurveControlPoints)
{
    struct Case
    {
        const char *name;
        int mode;
        QPointF b, c1, c2;
    };
    // The first control point lies two thirds of the way along the main axis at the start's level,
    // the second one third of the way at the end's level: 300 gives 200 and 100. Mode 2 uses y as
    // the main axis.
    const Case cases[] = {
        {"tree", 0, {300, 90}, {200, 0}, {100, 90}},
        {"list", 1, {-300, 90}, {-200, 0}, {-100, 90}},
        {"top-down", 2, {90, 300}, {0, 200}, {90, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPainterPath p = summaryCurvePath(c.mode, {0, 0}, c.b);
        // One move plus the three elements of a single cubic; the indexed reads below depend on
        // this count.
        ASSERT_EQ(p.elementCount(), 4);
        EXPECT_EQ(QPointF(p.elementAt(1)), c.c1);
        EXPECT_EQ(QPointF(p.elementAt(2)), c.c2);
        EXPECT_EQ(QPointF(p.elementAt(3)), c.b);
    }
}

// Plus when folded, and in a read-only map for an expanded node whose note has children it did
// not load (unless it is a summary note); minus otherwise, even without children.
TEST(NodeShapes, SwitchPlusAndMinus)
{
    struct Case
    {
        const char *name;
        bool expanded;
        bool readOnly;
        QString stored;
        bool summary;
        bool plus;
    };
    // The expected plus amounts to: not expanded, or read-only with stored children on a note that
    // is not a summary.
    const Case cases[] = {
        {"folded", false, false, {}, false, true},
        {"expanded, editable, no children", true, false, {}, false, false},
        {"expanded, editable, stored children", true, false, "x|y", false, false},
        {"read-only, stored children not loaded", true, true, "x|y", false, true},
        {"read-only, nothing stored", true, true, {}, false, false},
        {"read-only summary note", true, true, "x|y", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A frame of 400 by 200 puts the switch centre at (429, 100), so the circle spans 404 to
        // 454 across and 75 to 125 down.
        NodeDrawState s = state({0, 0, 400, 200});
        // Only whether the stored text is empty matters here: it becomes a flag in the note
        // values, and the text itself is not passed on.
        auto ct = content({QString(), false, !QString(c.stored).isEmpty()});
        ct->noteSummary = c.summary;
        s.content = ct;
        lookOf(s).expandSwitch = c.expanded;
        lookOf(s).flags.readOnly = c.readOnly;
        // The child list is empty in every row, which is what makes stored children count as not
        // loaded.
        const ChildShapes shapes = childShapes(s, {}, Qt::gray);
        EXPECT_EQ(shapes.plus, c.plus);
        // The plus has one part more than the minus; the circle comes first in both.
        EXPECT_EQ(shapes.switchParts.size(), c.plus ? 3u : 2u);
        // Circle of radius 25 around (w + 29, h / 2).
        EXPECT_EQ(shapes.switchParts.front().path.boundingRect(), QRectF(404, 75, 50, 50));
    }
}

// Connectors: 12 wide in the child's colour from the switch to the child's left middle; a
// summary child gets none; in null mode 2 wide in the null colour, and no switch at all.
TEST(NodeShapes, ChildConnectorsAndNullMode)
{
    NodeDrawState parent = state({0, 0, 400, 200});
    NodeDrawState child = state({650, 300, 400, 100});
    NodeDrawState summary = state({650, 500, 400, 100});
    lookOf(summary).hasSummaryLinks = true;
    const QColor grey(128, 128, 128, 128);
    // A null child still gets an entry, without a path, so connectors keep the same indices as the
    // children passed in.
    const ChildShapes shapes = childShapes(parent, {&child, &summary, nullptr}, grey);
    ASSERT_EQ(shapes.connectors.size(), 3u);
    EXPECT_TRUE(shapes.connectors[0].hasPath);
    EXPECT_EQ(shapes.connectors[0].lineWidth, 12);
    EXPECT_EQ(shapes.connectors[0].stroke, child.content->pathColor);
    // The line starts at the right edge of the switch circle: 400 + 29 + 25 = 454, at half the
    // parent's height.
    EXPECT_EQ(shapes.connectors[0].path.elementAt(0), QPointF(454, 100));
    EXPECT_EQ(shapes.connectors[0].path.currentPosition(), QPointF(650, 350));
    EXPECT_FALSE(shapes.connectors[1].hasPath);
    EXPECT_FALSE(shapes.connectors[2].hasPath);

    // Setting the flag on the parent alone is enough; the child's look stays as it was.
    lookOf(parent).flags.nullMode = true;
    const ChildShapes plain = childShapes(parent, {&child}, grey);
    EXPECT_EQ(plain.connectors[0].lineWidth, 2);
    EXPECT_EQ(plain.connectors[0].stroke, grey);
    EXPECT_TRUE(plain.switchParts.empty());

    // The path is relative to the top left of the first rectangle. Its left middle (100, 150)
    // becomes (0, 50), and the right middle of the second, (-100, 40), becomes (-200, -60).
    const ShapeRecord dashed = summaryShape(0, false, QRectF(100, 100, 300, 100),
                                            QRectF(-500, 0, 400, 80), Qt::red, grey);
    EXPECT_EQ(dashed.dash, (QVector<qreal>{30, 30}));
    EXPECT_EQ(dashed.path.elementAt(0), QPointF(0, 50));
    EXPECT_EQ(dashed.path.currentPosition(), QPointF(-200, -60));
}

TEST(NodeShapes, BoxOutlinesStartAtTheTopMiddleInsetBy2)
{
    const QRectF r(0, 0, 200, 100);
    for (const QPainterPath &p : {roundBoxPath(r, 30), halfRoundBoxPath(r, 30),
                                  cornerRoundBoxPath(r, 30)}) {
        EXPECT_EQ(p.elementAt(0), QPointF(100, 2));
        EXPECT_EQ(p.boundingRect(), QRectF(2, 2, 196, 96));
    }
    // Square bottom corners: the bottom-left corner point lies on the half-round outline.
    EXPECT_TRUE(halfRoundBoxPath(r, 30).contains(QPointF(2.5, 97.5)));
    // The probe lies half a unit inside the inset corner, a spot that a rounding of radius 30 cuts
    // away.
    EXPECT_FALSE(roundBoxPath(r, 30).contains(QPointF(2.5, 97.5)));
    // Only the top-left corner is round.
    EXPECT_TRUE(cornerRoundBoxPath(r, 30).contains(QPointF(197.5, 2.5)));
    EXPECT_FALSE(halfRoundBoxPath(r, 30).contains(QPointF(197.5, 2.5)));
}

TEST(NodeDrawingRules, LevelSizes)
{
    struct Case
    {
        const char *name;
        QSizeF image, display;
        double clip;
        bool sync;
        QSize level;
    };
    // An empty expected size is a default QSize, which is invalid and means full size; that
    // differs from {100, 40}, which names the image's own size. In that row halving would take the
    // short side from 40 to 20, below 32.
    const Case cases[] = {
        {"4 image pixels per device pixel", {800, 600}, {400, 300}, 2048, false, {200, 150}},
        {"one to one: full size", {800, 600}, {400, 300}, 512, false, {}},
        {"short side kept at 32 or more", {100, 40}, {100, 40}, 16384, false, {100, 40}},
        {"no clip box", {800, 600}, {400, 300}, 0, false, {}},
        {"sync mode: full size", {800, 600}, {400, 300}, 2048, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(levelSizeForImageSize(c.image, c.display, QSizeF(c.clip, c.clip), c.sync, 2.0f),
                  c.level);
    }
}

TEST(NodeDrawingRules, StrokeAlphaShadowAndCloze)
{
    struct Case
    {
        const char *name;
        double alpha;
        bool image, cloze;
        double drawn;
        bool shadow;
    };
    // A shadow needs both a translucent stroke and a picture. Cloze raises the drawn alpha to 1
    // but has no say in the shadow, so strokeHasShadow does not take it.
    const Case cases[] = {
        {"translucent over a picture", 0.25, true, false, 0.5, true},
        {"translucent, cloze", 0.25, true, true, 1, true},
        {"translucent, picture missing", 0.25, false, false, 0.25, false},
        {"opaque over a picture", 1, true, false, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(strokeDrawAlpha(c.alpha, c.image, c.cloze), c.drawn);
        EXPECT_EQ(strokeHasShadow(c.alpha, c.image), c.shadow);
    }
    // The scale drops to 0.3 when both flags are set; either one alone leaves it at 1.
    EXPECT_EQ(boxShadowScale(true, true), 0.3);
    EXPECT_EQ(boxShadowScale(true, false), 1);
    EXPECT_EQ(boxShadowScale(false, true), 1);
}

TEST(NodeDrawingRules, LightAndDarkBackgrounds)
{
    const MapPalette light = MapPalette::forTheme(QStringLiteral("Default"));
    const MapPalette gray = MapPalette::forTheme(QStringLiteral("Gray"));
    struct Case
    {
        const char *name;
        const MapPalette *palette;
        QColor background;
        bool isLight;
    };
    // Qt::transparent is black with zero alpha, so brightness alone would call it dark; the first
    // row pins that it counts as light. The rows point to the local palettes above, which must
    // outlive the loop.
    const Case cases[] = {
        {"clear", &light, Qt::transparent, true},
        {"white", &light, Qt::white, true},
        {"yellow highlight", &light, QColor(255, 230, 120), true},
        {"dark blue", &light, QColor(30, 40, 110), false},
        {"mid grey in Gray", &gray, QColor(128, 128, 128), true},
        {"dark grey in Gray", &gray, QColor(80, 80, 80), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isLightBackground(c.background, *c.palette), c.isLight);
    }
    // Text on nodes stays dark in the dark theme: the boxes keep their paper colour.
    EXPECT_EQ(gray.nodeTextColor(), QColor(Qt::black));
    EXPECT_EQ(light.nodeTextColor(), light.text);
}

TEST(NodeDrawingRules, RichCommentRendersAndDraftPreviews)
{
    struct Case
    {
        const char *name;
        bool hasSize;
        QSizeF htmlSize;
        QSizeF output;
        double scale;
        bool fullScreen;
    };
    // In the sized rows the output keeps the page width and takes the box's proportions: 600 * 300
    // / 400 = 450. Without a size, 200 by 150 at scale 2 fills the 400 by 300 box again.
    const Case cases[] = {
        {"tall page: scale 1", true, {600, 1200}, {600, 450}, 1, false},
        {"short page: scaled to the column", true, {600, 800}, {600, 450}, 400.0 / 600, false},
        {"no size: half the box at twice the scale", false, {}, {200, 150}, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RichRenderSize r = richCommentRenderSize(c.hasSize, c.htmlSize, 400, 300);
        EXPECT_EQ(r.output, c.output);
        EXPECT_DOUBLE_EQ(r.scale, c.scale);
        EXPECT_EQ(r.fullScreen, c.fullScreen);
    }
    // 400 gives 225, which is 9/16 of it. The same ratio would turn 1000 into 562.5, so the second
    // check shows the cap at 500.
    EXPECT_EQ(draftPreviewHeight(400), 225);
    EXPECT_EQ(draftPreviewHeight(1000), 500);
    // The box's proportions would ask for a height of 5000; the output height stops at 2048.
    EXPECT_EQ(richCommentRenderSize(true, {400, 100}, 400, 5000).output.height(), 2048);
}

TEST(NodeDrawingRules, MarkAndBadgePositions)
{
    struct Case
    {
        const char *name;
        bool links, references, draft, group, titled, audio, sync;
        QString badge;
        QString icon;
        QRectF iconRect;
        bool badgeShown;
        QPointF badgeCentre;
    };
    // On a titled note the tile and draft icons share the centre (360, 39) despite their different
    // sizes. A draft wins over references. In group mode the tile icon moves from y 19 to 99, and
    // the badge stays hidden even in sync mode.
    const Case cases[] = {
        {"page only, on a tile", false, false, false, false, true, false, false, "12",
         "dragright", {340, 19, 40, 40}, false, {}},
        {"page only, sync", false, false, false, false, true, false, true, "12", {}, {}, true,
         {350, 37}},
        {"page only, sync, no title", false, false, false, false, false, false, true, "12", {},
         {}, true, {364, 30}},
        {"links, sync, no page", true, false, false, false, true, false, true, {}, {}, {}, false,
         {}},
        {"draft with references", false, true, true, false, true, false, false, {}, "idea",
         {335, 14, 50, 50}, false, {}},
        {"references, no title", false, true, false, false, false, false, false, {},
         "reference", {338, 9, 44, 44}, false, {}},
        {"group: 80 lower, no badge", true, false, false, true, true, true, true, "12", {}, {},
         false, {}},
        {"group on a tile", true, false, false, true, true, true, false, "12", "dragright",
         {340, 99, 40, 40}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NodeDrawState s = state({0, 0, 400, 300});
        auto ct = content({c.titled ? QStringLiteral("T") : QString()});
        ct->noteString = c.titled ? QStringLiteral("T") : QString();
        ct->hasLinks = c.links;
        ct->hasReferences = c.references;
        ct->draft = c.draft;
        ct->badgeText = c.badge;
        ct->hasAudio = c.audio;
        s.content = ct;
        lookOf(s).groupMode = c.group;
        const MarkLayout m = markLayout(s, c.sync);
        EXPECT_EQ(m.statusIcon, c.icon);
        // Rows without an icon leave the rectangle open, so it is compared only when an icon is
        // expected.
        if (!c.icon.isEmpty()) {
            EXPECT_EQ(m.statusRect, c.iconRect);
        }
        EXPECT_EQ(m.badge, c.badgeShown);
        if (c.badgeShown) {
            EXPECT_EQ(m.badgeCentre, c.badgeCentre);
        }
        EXPECT_EQ(m.audio, c.audio && !c.group);
    }
    // The rows with audio above are all group rows, where the mark is hidden, so its geometry is
    // checked on a separate ungrouped node. Circle and icon both end at x = 388, 12 short of the
    // right edge.
    NodeDrawState s = state({0, 0, 400, 300});
    auto ct = content();
    ct->hasAudio = true;
    s.content = ct;
    const MarkLayout m = markLayout(s, false);
    EXPECT_EQ(m.audioCircle, QRectF(328, 72, 60, 60));
    EXPECT_EQ(m.audioIcon, QRectF(340, 81, 48, 40));
}

// The tip stands min(L / 3, half the destination's diagonal) before its centre; the label
// reads " >>" forwards only when the line runs left to right; coincident centres give neither.
TEST(LinkLines, ArrowTipAndLabelForms)
{
    struct Case
    {
        const char *name;
        QPointF S, D;
        QRectF dst;
        QPointF tip;
        QString label;
    };
    // For the 300 long lines L / 3 = 100 is less than half the diagonal of 200 by 100, about
    // 111.8, so the tip stands 100 before the centre. The 90 long line gives 30 and a tip at 60.
    // The upright line does not run left to right, so it takes the backward label.
    const Case cases[] = {
        {"300 apart, dst 200 x 100", {0, 0}, {300, 0}, {200, -50, 200, 100}, {200, 0}, "go >>"},
        {"right to left", {300, 0}, {0, 0}, {-100, -50, 200, 100}, {100, 0}, "<< go"},
        {"upright", {0, 0}, {0, 300}, {-100, 250, 200, 100}, {0, 200}, "<< go"},
        {"short: L / 3", {0, 0}, {90, 0}, {-10, -50, 200, 100}, {60, 0}, "go >>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LinkDrawItem e = straightLinkGeometry(c.S, c.D, c.dst, QStringLiteral("go"), 80);
        ASSERT_TRUE(e.hasArrow);
        EXPECT_NEAR(e.tip.x(), c.tip.x(), 1e-9);
        EXPECT_NEAR(e.tip.y(), c.tip.y(), 1e-9);
        EXPECT_EQ(e.label, c.label);
        // Wings 70 long, 30 degrees off the line.
        EXPECT_NEAR(std::hypot(e.wing1.x() - e.tip.x(), e.wing1.y() - e.tip.y()), 70, 1e-6);
        // The upright row has no horizontal extent, and its label angle must still be a number.
        EXPECT_FALSE(std::isnan(e.labelAngle));
    }
    // With a length of zero there is no direction to place a tip or turn a label, so the label
    // passed in is dropped along with the arrow.
    const LinkDrawItem same =
        straightLinkGeometry({5, 5}, {5, 5}, QRectF(0, 0, 10, 10), QStringLiteral("x"), 80);
    EXPECT_FALSE(same.hasArrow);
    EXPECT_TRUE(same.label.isEmpty());
}
