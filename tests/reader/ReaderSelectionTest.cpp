// SPDX-License-Identifier: AGPL-3.0-or-later
// The selection arithmetic, the gesture rules, selecting through the engine on an open
// reader, and the press, drag and secondary-click flows driven by mouse events.
#include "SelectionFixtures.h"

#include <TestWait.h>

#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderGestures.h>
#include <reader/ReaderSelection.h>

#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/PopupActionMenu.h>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace ReaderSelection;
using namespace seltest;

// ---- Arithmetic ----

TEST(SelectionArithmetic, PointSquareIsOneSixtiethOfTheSmallerSide)
{
    // The function returns half the side, hence a division by 120: 612 / 120 = 5.1 here, and 300 /
    // 120 = 2.5 below, where the height is the smaller side and the rectangle's origin plays no
    // part.
    EXPECT_FLOAT_EQ(pointSquareHalfSide(QRectF(0, 0, 612, 792)), 5.1f);
    EXPECT_FLOAT_EQ(pointSquareHalfSide(QRectF(10, 20, 900, 300)), 2.5f);
}

TEST(SelectionArithmetic, WideningNeedsATallNarrowAreaAndPermission)
{
    const QRectF page(0, 0, 600, 800);
    // The rows pin both limits as exclusive: a height of exactly 10 and a width-to-height ratio of
    // exactly 0.15 do not widen, while 30 / 300 = 0.1 does. Two pieces of 8 total 16 in height;
    // taken with a width of 2 that is 0.125 and passes, whereas adding the widths to 4 would give
    // 0.25 and fail. On a page turned by 90 or 270 the stored width is read as the height.
    struct Case
    {
        const char *name;
        QList<QRectF> rects;
        int rotation;
        bool allowed;
        bool widened;
    } cases[] = {
        {"height exactly 10", {QRectF(0, 0, 1, 10)}, 0, true, false},
        {"ratio exactly 0.15", {QRectF(0, 0, 15, 100)}, 0, true, false},
        {"300 tall, 30 wide", {QRectF(50, 100, 30, 300)}, 0, true, true},
        {"same, widening off", {QRectF(50, 100, 30, 300)}, 0, false, false},
        {"two pieces add up", {QRectF(0, 0, 2, 8), QRectF(0, 0, 2, 8)}, 0, true, true},
        {"one piece alone too short", {QRectF(0, 0, 1, 8)}, 0, true, false},
        {"turned page reads width as height", {QRectF(0, 0, 300, 30)}, 90, true, true},
        {"turned page, tall stored rect is wide shown", {QRectF(0, 0, 30, 300)}, 270, true, false},
    };
    for (const Case &c : cases) {
        QList<AreaItem> items;
        for (const QRectF &r : c.rects)
            items.append({r, page, c.rotation});
        EXPECT_EQ(shouldWiden(items, c.allowed), c.widened) << c.name;
    }
}

TEST(SelectionArithmetic, WidenedStripsKeepAMarginOfAtMostTwenty)
{
    // The margin is a tenth of the page's extent, capped at 20. Upright pages split it between
    // both sides: 600 wide gives 20, so x runs from 10 for 580; 100 wide gives 10, so from 5 for
    // 90. A page box starting at x = 30 shifts the result to 40. Turned pages stretch along y
    // instead: 800 gives 20 and a height of 780, 150 gives 15 and a height of 135.
    struct Case
    {
        QRectF media;
        int rotation;
        QRectF expected;
    } cases[] = {
        {QRectF(0, 0, 600, 800), 0, QRectF(10, 100, 580, 300)},
        {QRectF(0, 0, 100, 800), 0, QRectF(5, 100, 90, 300)},
        {QRectF(30, 0, 600, 800), 0, QRectF(40, 100, 580, 300)},
        // Turned pages keep their whole margin at the low-y side.
        {QRectF(0, 0, 600, 800), 90, QRectF(50, 20, 30, 780)},
        {QRectF(0, 0, 600, 150), 270, QRectF(50, 15, 30, 135)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(widenedRect({QRectF(50, 100, 30, 300), c.media, c.rotation}), c.expected)
            << c.rotation << " " << c.media.width();
}

TEST(SelectionArithmetic, StretchingReversesForARangeDraggedLeft)
{
    // Only the x values are replaced, and the y values stay at 500 and 480. The end lies right of
    // the start here, so the range runs from the left edge to the right one; the second pair ends
    // to the left and gets the edges swapped.
    QPointF s(300, 500), e(400, 480);
    stretchToLines(0, 612, 0, 612, s, e);
    EXPECT_EQ(s, QPointF(0, 500));
    EXPECT_EQ(e, QPointF(612, 480));
    QPointF s2(300, 500), e2(100, 480);
    stretchToLines(0, 612, 0, 612, s2, e2);
    EXPECT_EQ(s2, QPointF(612, 500)); // start at the right edge
    EXPECT_EQ(e2, QPointF(0, 480));   // end at the left edge
}

TEST(SelectionArithmetic, HandlePicks)
{
    // The result is 1 for the start handle, 2 for the end handle and 0 for neither. The nearer
    // handle wins and a tie goes to the end, as 5 against 5 shows. The reach of 22 is exclusive:
    // 21.9 still hits, 22 does not.
    struct Case
    {
        double dStart, dEnd;
        int expected;
    } cases[] = {{5, 5, 2}, {5, 6, 1}, {6, 5, 2}, {5, 30, 1}, {30, 5, 2}, {30, 30, 0},
                 {100, 100, 0}, {21.9, 100, 1}, {22, 100, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(pickHandle(c.dStart, c.dEnd, 22), c.expected) << c.dStart << "," << c.dEnd;
}

// ---- Gesture rules ----

TEST(GestureRules, ReceiveAndBeginTable)
{
    using namespace ReaderGestureRules;
    using R = Recognizer;
    // These values are passed on as plain integers. Mouse is -1, which also stands for a pointer
    // whose type was not reported.
    enum Pointer { Mouse = -1, Finger = 0, Pen = 2 };
    // Each row states both answers, since receiving a touch and beginning the gesture are decided
    // separately. A pen on the double click with a pen tool, for instance, is not received
    // although the gesture could begin.
    struct Case
    {
        const char *name;
        R r;
        int tool;
        std::function<void(Situation &)> modes;
        int pointer;
        bool receive;
        bool begin;
    };
    auto none = [](Situation &) {};
    // As the row names show, tool 0 is the pan tool, 1 text, 2 rectangle, 3 scissors, and 4 and 5
    // are pen tools. Modes not named in a row keep the defaults of Situation.
    const Case cases[] = {
        // Receiving.
        {"double click refuses a pen with a pen tool", R::OneFingerDoubleClick, 4, none, Pen, false, true},
        {"stylus mode keeps pens from the tap", R::Tap, 4, [](Situation &s) { s.stylusMode = true; }, Pen, false, true},
        {"stylus mode lets fingers tap", R::Tap, 4, [](Situation &s) { s.stylusMode = true; }, Finger, true, true},
        {"box mode keeps the pan from pen tools", R::Pan, 4, [](Situation &s) { s.textboxMode = true; }, Mouse, false, false},
        {"annotation long press takes fingers only", R::AnnoLongPress, 1, none, Mouse, false, false},
        {"highlight pan refused with a pen tool", R::HighlightPan, 5, none, Mouse, false, false},
        {"highlight pan in stylus mode wants a pen", R::HighlightPan, 1, [](Situation &s) { s.stylusMode = true; }, Finger, false, true},
        {"highlight pan in stylus mode, no type reported", R::HighlightPan, 1, [](Situation &s) { s.stylusMode = true; }, Mouse, true, true},
        // Beginning.
        {"pan tool: the pan scrolls", R::Pan, 0, none, Mouse, true, true},
        {"pan tool: not once the long press began", R::Pan, 0, [](Situation &s) { s.longPressActive = true; }, Mouse, true, false},
        {"text tool: pan only on a handle", R::Pan, 1, none, Mouse, true, false},
        {"text tool: pan on a handle", R::Pan, 1, [](Situation &s) { s.pageHit = PageHit::HandleOrBlank; }, Mouse, true, true},
        {"text tool: highlight pan elsewhere", R::HighlightPan, 1, none, Mouse, true, true},
        {"text tool: highlight pan not on a handle", R::HighlightPan, 1, [](Situation &s) { s.pageHit = PageHit::HandleOrBlank; }, Mouse, true, false},
        {"rectangle tool: highlight pan", R::HighlightPan, 2, none, Mouse, true, true},
        {"scissors: no highlight pan", R::HighlightPan, 3, none, Mouse, true, false},
        {"scissors: scissors pan", R::ScissorPan, 3, none, Mouse, true, true},
        {"scissors pan needs a document", R::ScissorPan, 3, [](Situation &s) { s.pdfOpen = false; }, Mouse, true, false},
        {"right strip starts no selection", R::HighlightPan, 1, [](Situation &s) { s.inRightStrip = true; }, Mouse, true, false},
        {"right strip: no long press", R::LongPress, 0, [](Situation &s) { s.inRightStrip = true; }, Mouse, true, false},
        {"long press elsewhere", R::LongPress, 0, none, Mouse, true, true},
        {"long press not while dragging out", R::LongPress, 0, [](Situation &s) { s.draggingOut = true; }, Mouse, true, false},
        {"long-press pan never begins", R::LongPressPan, 1, none, Mouse, true, false},
        {"double click in the board's bottom strip", R::OneFingerDoubleClick, 0, [](Situation &s) { s.inBoardBottomStrip = true; }, Mouse, true, false},
        {"double click over a note in the bottom strip", R::OneFingerDoubleClick, 0, [](Situation &s) { s.inBoardBottomStrip = true; s.noteAtPoint = true; }, Mouse, true, true},
        {"double click with scissors", R::OneFingerDoubleClick, 3, none, Mouse, true, false},
        {"annotation long press with the text tool", R::AnnoLongPress, 1, none, Finger, true, false},
        {"annotation long press with a pen needs a box mode", R::AnnoLongPress, 4, none, Finger, true, false},
        {"annotation long press in text-box mode", R::AnnoLongPress, 4, [](Situation &s) { s.textboxMode = true; }, Finger, true, true},
        {"pen tool: finger does not select", R::LongPress, 4, none, Finger, true, false},
        {"pen tool in stylus mode: finger selects", R::LongPress, 4, [](Situation &s) { s.stylusMode = true; }, Finger, true, true},
        {"text box pan on its handle blocks the selection", R::HighlightPan, 1, [](Situation &s) { s.editingTextBox = true; s.textBoxPanStartInside = true; }, Mouse, true, false},
        {"text box pan one point outside", R::HighlightPan, 1, [](Situation &s) { s.editingTextBox = true; }, Mouse, true, true},
        {"PDF edit mode: only the double click", R::Tap, 0, [](Situation &s) { s.pdfEditMode = true; }, Mouse, true, false},
        {"PDF edit mode double click off buttons", R::OneFingerDoubleClick, 0, [](Situation &s) { s.pdfEditMode = true; }, Mouse, true, true},
        {"blur mode: scratch pan", R::ScratchPan, 0, [](Situation &s) { s.blurMode = true; }, Mouse, true, true},
        {"scratch pan outside blur mode", R::ScratchPan, 0, none, Mouse, true, false},
        {"blur mode: a drag on a handle scratches", R::Pan, 1, [](Situation &s) { s.blurMode = true; s.pageHit = PageHit::HandleOrBlank; }, Mouse, true, false},
        {"blur mode: the pan tool's drag scratches", R::Pan, 0, [](Situation &s) { s.blurMode = true; }, Mouse, true, false},
        {"blur mode: no text drag", R::HighlightPan, 1, [](Situation &s) { s.blurMode = true; }, Mouse, true, false},
        {"blur mode: no lasso drag", R::ScissorPan, 3, [](Situation &s) { s.blurMode = true; }, Mouse, true, false},
        {"blur mode: a held press still selects", R::LongPress, 0, [](Situation &s) { s.blurMode = true; }, Mouse, true, true},
        {"not editable: no pinch", R::Pinch, 0, [](Situation &s) { s.notesEditable = false; }, Mouse, true, false},
        {"tap on a note menu", R::Tap, 0, [](Situation &s) { s.onContextMenu = true; }, Mouse, true, false},
        {"two touches never select", R::HighlightPan, 1, [](Situation &s) { s.touches = 2; }, Finger, true, false},
        {"pinching blocks selecting", R::LongPress, 0, [](Situation &s) { s.pinchFailed = false; }, Mouse, true, false},
        {"no document: the long press", R::LongPress, 0, [](Situation &s) { s.pdfOpen = false; }, Mouse, true, true},
        {"tap in an EPUB", R::Tap, 0, [](Situation &s) { s.epubOpen = true; }, Mouse, true, false},
    };
    for (const Case &c : cases) {
        Situation s;
        s.tool = c.tool;
        s.pdfOpen = true;
        // Runs after the tool and the open document are set, so a row can take the document away
        // again; the other way round, pdfOpen = false would be overwritten.
        c.modes(s);
        EXPECT_EQ(shouldReceiveTouch(c.r, s, c.pointer), c.receive) << "receive: " << c.name;
        EXPECT_EQ(shouldBegin(c.r, s), c.begin) << "begin: " << c.name;
    }
}

// ---- Selecting on an open reader ----

class SelectionTest : public ExcerptFixture
{
protected:
    // Answers null when the reader has no view for the page. Tests that change the layout or make
    // an excerpt ask again instead of keeping the pointer, because the reader may have replaced
    // the view.
    PDFPageView *page(int n)
    {
        PDFPageScrollView *p = reader->pageViewOfPageNo(n);
        return p ? p->imageView() : nullptr;
    }
};

TEST_F(SelectionTest, PointSelectionByTool)
{
    const QPointF blank(400, 200);
    const QPointF word(kLineX + 20, kLineY + 4);
    struct Case
    {
        const char *name;
        int tool;
        bool force;
        QPointF at;
        bool textMode;
    } cases[] = {
        {"pan tool away from text: area", 0, false, blank, false},
        {"pan tool over a word", 0, false, word, true},
        {"text tool selects a word without asking", 1, false, word, true},
        {"rectangle tool never a word", 2, false, word, false},
        {"rectangle tool forced: asks over-text", 2, true, word, true},
        {"rectangle tool forced away from text", 2, true, blank, false},
    };
    for (const Case &c : cases) {
        // The selection is not cleared between rows, so each call also has to replace what the
        // previous row left, including its text or area mode.
        reader->setHighlightMode(c.tool);
        reader->setPDFSelectionAtPointForceText(1, c.at, c.force);
        ASSERT_TRUE(reader->pdfSelectionLst().has_value()) << c.name;
        EXPECT_EQ(reader->pdfSelectionTexMode(), c.textMode) << c.name;
        const QVariantMap recipe = reader->pdfSelectionParams();
        if (c.textMode) {
            EXPECT_EQ(recipe.value("wordpos").toPointF(), c.at) << c.name;
            EXPECT_FALSE(reader->pdfSelectionLst()->isEmpty()) << c.name;
        } else {
            EXPECT_FALSE(recipe.contains("wholeWord")) << c.name;
            // The area is the point square of a 612-wide page, 5.1 to each side of the point: for
            // (400, 200) the start has x = 394.9 and the end has y = 205.1.
            EXPECT_NEAR(recipe.value("startPos").toPointF().x(), c.at.x() - 5.1, 1e-4) << c.name;
            EXPECT_NEAR(recipe.value("endPos").toPointF().y(), c.at.y() + 5.1, 1e-4) << c.name;
        }
        // The page views show what was selected.
        EXPECT_EQ(page(1)->selList(), *reader->pdfSelectionLst()) << c.name;
    }
    // A null record removes the selection altogether: the reader's optional loses its value, which
    // differs from holding an empty list, and the page view's list is emptied with it.
    reader->setPDFSelectionTexSelMode(nullptr, false);
    EXPECT_FALSE(reader->pdfSelectionLst().has_value());
    EXPECT_TRUE(page(1)->selList().isEmpty());
}

TEST_F(SelectionTest, AreaRangeWidensOnlyWhenAllowed)
{
    // The area is 30 wide and 300 tall, a ratio of 0.1, so it qualifies for widening and only the
    // permission flag decides.
    PDF_Selection tall;
    setStart(tall, 1, QPointF(100, 400));
    setEnd(tall, 1, QPointF(130, 700));
    // The last argument permits widening; the two before it switch off text mode and whole-word
    // selection.
    reader->setPDFSelectionTexSelModeWholeWordExtendWidth(&tall, false, false, true);
    ASSERT_TRUE(reader->pdfSelectionLst() && !reader->pdfSelectionLst()->isEmpty());
    EXPECT_TRUE(reader->pdfSelectionExtendMode());
    const QRectF r = reader->pdfSelectionLst()->first().toMap().value("rect").toRectF();
    // The page is 612 wide, so the margin is capped at 20 and split: 10 on the left, and 612 - 10
    // = 602 on the right.
    EXPECT_NEAR(r.left(), 10, 1e-6);
    EXPECT_NEAR(r.right(), 602, 1e-6);
    // The recipe keeps the record as given, not widened.
    EXPECT_EQ(reader->pdfSelectionParams().value("startPos").toPointF(), QPointF(100, 400));
    EXPECT_EQ(reader->pdfSelectionParams().value("wholeWord").toBool(), false);

    reader->setPDFSelectionTexSelModeWholeWordExtendWidth(&tall, false, false, false);
    EXPECT_FALSE(reader->pdfSelectionExtendMode());
    // The same record without permission keeps its own width of 30, well under the limit of 40.
    EXPECT_LT(reader->pdfSelectionLst()->first().toMap().value("rect").toRectF().width(), 40);
}

TEST_F(SelectionTest, ExtendSelStretchesToThePageEdges)
{
    PDF_Selection s;
    // The end lies left of the start, so extendSel, which edits the record in place, puts the
    // start at the right edge and the end at the left one. The second half repeats this with the
    // points the other way round.
    setStart(s, 1, QPointF(300, 700));
    setEnd(s, 1, QPointF(100, 680));
    reader->extendSel(s);
    EXPECT_NEAR(s.startX, 612, 1e-6);
    EXPECT_NEAR(s.endX, 0, 1e-6);
    EXPECT_NEAR(s.startY, 700, 1e-6);
    setStart(s, 1, QPointF(100, 700));
    setEnd(s, 1, QPointF(300, 680));
    reader->extendSel(s);
    EXPECT_NEAR(s.startX, 0, 1e-6);
    EXPECT_NEAR(s.endX, 612, 1e-6);
}

TEST_F(SelectionTest, HandlesOfTheLiveSelection)
{
    // Page coordinates grow upwards, so kLineY - 20 is a point further down the page and the
    // selection spans more than one line.
    selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 20));
    ASSERT_TRUE(reader->pdfSelectionLst() && !reader->pdfSelectionLst()->isEmpty());
    PDFPageView *v = page(1);
    const QVariantList list = *reader->pdfSelectionLst();
    // Normalized because the conversion turns the y axis over, which could leave a negative height
    // and exchange top and bottom.
    const QRectF first = v->cvtRectToView(list.first().toMap().value("rect").toRectF()).normalized();
    const QRectF last = v->cvtRectToView(list.last().toMap().value("rect").toRectF()).normalized();
    // The handle unit follows the size of the view's bounds. With bounds 612 wide it is 612 / 600
    // = 1.02, so each handle centre sits 10.2 away from its corner: above the first rectangle's
    // top left, and below the last one's bottom right.
    const double u = 612.0 / 600.0 * (v->bounds().width() / 612.0);
    const QPointF startHandle(first.left(), first.top() - 10 * u);
    const QPointF endHandle(last.right(), last.bottom() + 10 * u);
    // The answers use the codes of pickHandle: 1 for the start, 2 for the end, 0 for neither.
    EXPECT_EQ(reader->willModifySelectionPageNoInViewSelList(startHandle, 1, v, list), 1);
    EXPECT_EQ(reader->willModifySelectionPageNoInViewSelList(endHandle, 1, v, list), 2);
    EXPECT_EQ(reader->willModifySelectionPageNoInViewSelList(QPointF(5, 5), 1, v, list), 0);
    // On a page holding neither end nothing is hit.
    EXPECT_EQ(reader->willModifySelectionPageNoInViewSelList(startHandle, 2, v, list), 0);
    // A live handle carries no note; with no focus note no note is ever answered.
    const QVariantMap answer = reader->willModifySelectionPageNoInView(endHandle, 1, v);
    EXPECT_EQ(answer.value("ret").toInt(), 2);
    EXPECT_FALSE(answer.contains("note"));
    // The state record follows the list.
    EXPECT_EQ(reader->selState().sel.startPage, 1);
}

TEST_F(SelectionTest, ContextPointAndMarginTurns)
{
    selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 20));
    bool atTop = false;
    const QPointF p = reader->getContextPointIsStartOrEnd(*reader->pdfSelectionLst(), &atTop);
    // The lines sit near the page's top: more room below, so the last rectangle's
    // bottom-right corner, not at the start.
    EXPECT_FALSE(atTop);
    PDFPageView *v = page(1);
    const QRectF last = reader->pdfSelectionLst()->last().toMap().value("rect").toRectF();
    // In page coordinates a rectangle's y is its lower edge, so (x + width, y) is the bottom-right
    // corner. cvtToView gives an unzoomed view position, and the ratio of widget width to page
    // width scales it to widget pixels.
    const QPointF corner = v->cvtToView(QPointF(last.x() + last.width(), last.y())) *
                           (v->width() / v->pageSize().width());
    // The corner belongs to the page view while the reader answers in its own content coordinates,
    // so it travels through global coordinates to the scroll view and from there to contentPoint.
    const QPointF expected = reader->contentPoint(
        reader->pagingScrollView()->mapFromGlobal(v->mapToGlobal(corner)));
    EXPECT_NEAR(p.x(), expected.x(), 1.0);
    EXPECT_NEAR(p.y(), expected.y(), 1.0);
    // With a touch near the upper corner, the upper corner wins.
    const QRectF first = reader->pdfSelectionLst()->first().toMap().value("rect").toRectF();
    // The top-left corner this time: the upper edge is y + height.
    const QPointF top = v->cvtToView(QPointF(first.x(), first.y() + first.height())) *
                        (v->width() / v->pageSize().width());
    const QPointF topReader = reader->contentPoint(reader->pagingScrollView()->mapFromGlobal(v->mapToGlobal(top)));
    // A touch two points from the upper corner overrides the rule about free room, so the same
    // selection now answers with its start.
    const QPointF q = reader->getContextPointIsStartOrEndClipPTouchPos(*reader->pdfSelectionLst(), &atTop,
                                                                       false, topReader + QPointF(2, 2));
    EXPECT_TRUE(atTop);
    EXPECT_NEAR(q.y(), topReader.y(), 1.0);
    // Nothing visible: no anchor.
    EXPECT_EQ(reader->getContextPointIsStartOrEnd({QVariantMap{{"pageNo", 4}, {"rect", QRectF(0, 0, 5, 5)}}}, &atTop),
              QPointF(-1, -1));
    // Side margins turn pages: none before the first page, back one from the second.
    auto left = [&] { return reader->contentPoint(QPointF(10, 300)); };
    // These are functions and not fixed points because contentPoint depends on the scroll
    // position: after a page turn the same place on the screen is another content point.
    auto right = [&] { return reader->contentPoint(QPointF(790, 300)); };
    reader->setPageAtIndex(0);
    EXPECT_FALSE(reader->checkScrollOnlyTest(left(), true));
    EXPECT_TRUE(reader->checkScrollOnlyTest(right(), true));
    EXPECT_FALSE(reader->checkScrollOnlyTest(reader->contentPoint(QPointF(400, 300)), true));
    // checkScrollOnlyTest merely tells whether a turn would happen, while checkScroll carries it
    // out. The new page index may arrive later, hence the waits.
    EXPECT_TRUE(reader->checkScroll(right()));
    WAIT_FOR_EQ(reader->currPageIndex(), 1, 20000);
    EXPECT_TRUE(reader->checkScroll(left()));
    WAIT_FOR_EQ(reader->currPageIndex(), 0, 20000);
    // The last page has no right margin turn.
    reader->setPageAtIndex(reader->imageCount() - 1);
    EXPECT_FALSE(reader->checkScrollOnlyTest(right(), true));
    // Drawing tools never turn pages at the margins.
    reader->setHighlightMode(4);
    // The second page is the one whose left margin turned back above, so the refusal below comes
    // from the tool and not from the position.
    reader->setPageAtIndex(1);
    EXPECT_FALSE(reader->checkScrollOnlyTest(left(), true));
}

// ---- Mouse flows on the offscreen reader ----

namespace {
// Turns page coordinates into the whole widget pixels QTest expects. With a page 612 wide shown
// 918 pixels wide the zoom is 1.5, so a view position of 100 becomes 150.
QPoint widgetPointOf(PDFPageView *v, QPointF cvt)
{
    return (v->cvtToView(cvt) * (v->width() / v->pageSize().width())).toPoint();
}
} // namespace

TEST_F(SelectionTest, TextToolDragMakesAnExcerpt)
{
    reader->setHighlightMode(1);
    PDFPageView *v = page(1);
    ASSERT_NE(v, nullptr);
    const QPoint a = widgetPointOf(v, QPointF(kLineX + 2, kLineY + 4));
    const QPoint b = widgetPointOf(v, QPointF(kLineX + 200, kLineY - 16));
    QTest::mousePress(v, Qt::LeftButton, {}, a);
    // Moves in steps, as a hand would: the drag first has to be recognised as a pan before later
    // moves can extend the selection. The last step lands exactly on b.
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(v, a + (b - a) * i / 10, 5);
    QTest::mouseRelease(v, Qt::LeftButton, {}, b);
    // The release turns the selection into an excerpt, which becomes the focus note, and leaves no
    // live selection behind.
    QlBookNote *note = reader->pdfFocusNote();
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->highlight_text().startsWith(QStringLiteral("Alpha")))
        << note->highlight_text().toStdString();
    EXPECT_FALSE(reader->pdfSelectionLst().has_value());
}

TEST_F(SelectionTest, TextToolPressInsideTheDeadZoneEndsInTheMenu)
{
    reader->setHighlightMode(1);
    PDFPageView *v = page(1);
    const QPoint a = widgetPointOf(v, QPointF(kLineX + 20, kLineY + 4));
    const QPoint b = widgetPointOf(v, QPointF(kLineX + 34, kLineY + 4)); // 14 units
    QTest::mousePress(v, Qt::LeftButton, {}, a);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(v, a + (b - a) * i / 4, 5);
    QTest::mouseRelease(v, Qt::LeftButton, {}, b);
    // Compared with the 200-unit drag of the test above, 14 units are too short for an excerpt:
    // the release keeps the selection and offers the menu instead.
    EXPECT_EQ(reader->pdfFocusNote(), nullptr);
    EXPECT_FALSE(reader->longpressChanged());
    // The pan needed 10 points to start; when it did, the release opened the menu.
    ASSERT_TRUE(reader->pdfSelectionLst().has_value());
    EXPECT_NE(PopupActionMenu::currentMenu(), nullptr);
}

TEST_F(SelectionTest, SecondaryClickSelectsAWordOrClears)
{
    reader->setHighlightMode(0);
    PDFPageView *v = page(1);
    // The point is the blank one of PointSelectionByTool. There a direct call with the pan tool
    // selects an area, whereas a secondary click away from text leaves no selection.
    QTest::mousePress(v, Qt::RightButton, {}, widgetPointOf(v, QPointF(400, 200)));
    EXPECT_FALSE(reader->pdfSelectionLst().has_value());
    QTest::mousePress(v, Qt::RightButton, {}, widgetPointOf(v, QPointF(kLineX + 20, kLineY + 4)));
    ASSERT_TRUE(reader->pdfSelectionLst().has_value());
    EXPECT_TRUE(reader->pdfSelectionTexMode());
    PopupActionMenu *menu = PopupActionMenu::currentMenu();
    ASSERT_NE(menu, nullptr);
    QStringList actions;
    // Each menu item carries its action name as user info, so the checks do not depend on titles
    // or their language.
    for (const auto &item : menu->items())
        actions << item->userInfo().toString();
    EXPECT_TRUE(actions.contains("copy:"));
    EXPECT_TRUE(actions.contains("highlightType1:"));
    EXPECT_TRUE(actions.contains("goDictionary:"));
    EXPECT_FALSE(actions.contains("copyOCR:"));
}

TEST_F(SelectionTest, PressOnTheSelectionDragsItOut)
{
    reader->setHighlightMode(1);
    // The selection has to exist before the press: with the text tool, the same drag starting
    // outside a selection would select text.
    selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 20));
    const QVariantList before = *reader->pdfSelectionLst();
    PDFPageView *v = page(1);
    QList<QVariantMap> posts;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, "StartDraggingPdfSelection", nullptr,
                                                     [&](const Notification &n) { posts << n.userInfo; });
    const QPoint a = widgetPointOf(v, QPointF(kLineX + 30, kLineY + 4));
    QTest::mousePress(v, Qt::LeftButton, {}, a);
    // Five moves of 12 pixels make 60 in all, and together they may post the notification only
    // once.
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(v, a + QPoint(0, 12 * i), 5);
    QTest::mouseRelease(v, Qt::LeftButton, {}, a + QPoint(0, 60));
    // The callback refers to the local list, so it has to be unregistered before the test returns.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    EXPECT_EQ(posts.size(), 1);
    // Dragging mode is still on after the release; nothing in this test ends it.
    EXPECT_TRUE(reader->pdfSelectionDraggingMode());
    ASSERT_TRUE(reader->pdfSelectionLst().has_value());
    EXPECT_EQ(*reader->pdfSelectionLst(), before);
}

TEST_F(SelectionTest, LongPressThatGrowsTheSelectionEndsInTheMenu)
{
    reader->setHighlightMode(0);
    PDFPageView *v = page(1);
    const QPoint a = widgetPointOf(v, QPointF(kLineX + 20, kLineY + 4));
    // Ends over the words of the third line: both ends over text, so a text selection.
    const QPoint b = widgetPointOf(v, QPointF(kLineX + 100, kLineY - 37));
    // The pointer rests until the press has selected a word, and only then moves. With the pan
    // tool, an earlier move could begin a pan, which scrolls instead of selecting.
    QTest::mousePress(v, Qt::LeftButton, {}, a);
    WAIT_FOR(reader->pdfSelectionLst().has_value(), 20000); // the 0.8 s press
    for (int i = 1; i <= 8; ++i)
        QTest::mouseMove(v, a + (b - a) * i / 8, 5);
    QTest::mouseRelease(v, Qt::LeftButton, {}, b);
    // This flag separates the flow from the dead-zone test, where it stays false: here the
    // selection grew after the press had begun.
    EXPECT_TRUE(reader->longpressChanged());
    EXPECT_EQ(reader->pdfFocusNote(), nullptr); // a long press never excerpts
    ASSERT_TRUE(reader->pdfSelectionLst().has_value());
    EXPECT_TRUE(reader->pdfSelectionTexMode());
    EXPECT_GE(reader->pdfSelectionLst()->size(), 3); // three lines
    EXPECT_NE(PopupActionMenu::currentMenu(), nullptr);
    EXPECT_FALSE(reader->pdfSelectionTempMode());
}

TEST_F(SelectionTest, AreaDragStaysOnItsPageInTheSpread)
{
    reader->view()->resize(1600, 900);
    // The pages are laid out again for the new size before the spread is examined, and the views
    // are fetched only afterwards.
    reader->reLayout(true);
    reader->tilePages();
    // Whether two pages fit depends on the layout, so a single page skips the test and does not
    // count as a failure.
    if (!reader->twoPagesShown() || !page(1) || !page(2))
        GTEST_SKIP() << "no two-page spread at this size";
    reader->setHighlightMode(2);
    PDFPageView *v1 = page(1);
    PDFPageView *v2 = page(2);
    const QPoint a = widgetPointOf(v1, QPointF(300, 400));
    QTest::mousePress(v1, Qt::LeftButton, {}, a);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(v1, a + QPoint(10 * i, 10 * i), 5);
    // The drag must have produced an area on page 1 first, since the comparison below needs
    // something that could have changed.
    ASSERT_TRUE(reader->pdfSelectionLst().has_value());
    const QVariantList before = *reader->pdfSelectionLst();
    // Onto page 2: ignored.
    const QPoint onTwo = v1->mapFromGlobal(v2->mapToGlobal(widgetPointOf(v2, QPointF(200, 300))));
    // While a button is held, Qt goes on sending moves to the widget that was pressed. The point
    // on page 2 is therefore given in the coordinates of page 1's view, where it lies outside.
    QTest::mouseMove(v1, onTwo, 5);
    EXPECT_EQ(*reader->pdfSelectionLst(), before);
    QTest::mouseRelease(v1, Qt::LeftButton, {}, onTwo);
    ASSERT_NE(reader->pdfFocusNote(), nullptr);
    // Although the button is released over page 2, the excerpt ends on page 1.
    EXPECT_EQ(reader->pdfFocusNote()->endpage().toInt(), 1);
}

TEST_F(SelectionTest, DragUnderTheRecallCoverScratchesInsteadOfMovingAnExcerpt)
{
    reader->setHighlightMode(1);
    ASSERT_NE(page(1), nullptr);
    // Page 1's view as it is now: a new excerpt may bring a new one.
    auto drag = [&](std::function<QPoint(PDFPageView *)> from, QPoint by, const std::function<void()> &midway) {
        PDFPageView *v = page(1);
        // A fatal assertion returns only from the function it stands in, so a missing view ends
        // this drag but not the test around it.
        ASSERT_NE(v, nullptr);
        const QPoint a = from(v);
        QTest::mousePress(v, Qt::LeftButton, {}, a);
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(v, a + by * i / 10, 5);
        // Called with the button still down, the only moment at which a scratch in progress can be
        // observed.
        midway();
        QTest::mouseRelease(v, Qt::LeftButton, {}, a + by);
    };
    drag([](PDFPageView *v) { return widgetPointOf(v, QPointF(kLineX + 2, kLineY + 4)); }, QPoint(250, 25), [] {});
    QlBookNote *note = reader->pdfFocusNote();
    ASSERT_NE(note, nullptr);
    // A press that the selection takes as the excerpt's start handle.
    auto handle = [&](PDFPageView *v) {
        const double zoom = v->width() / v->pageSize().width();
        const QPointF start = v->cvtToView(QPointF(kLineX + 2, kLineY + 4));
        // Searches outwards from the excerpt's start in steps of 2, up to 30, trying above, above
        // left, below and left at each distance. The first position answered as a start handle
        // wins.
        for (int d = 0; d <= 30; d += 2)
            for (const QPointF off : {QPointF(0, -d), QPointF(-d, -d), QPointF(0, d), QPointF(-d, 0)}) {
                const QVariantMap answer = reader->willModifySelectionPageNoInView(start + off, 1, v);
                // The note entry has to be there as well: a handle of the live selection gives the
                // same code but carries no note.
                if (answer.value("ret").toInt() == 1 && answer.contains("note"))
                    return ((start + off) * zoom).toPoint();
            }
        // The negative point means that no handle was found, which the assertion below tests
        // through x.
        return QPoint(-1, -1);
    };
    ASSERT_GE(handle(page(1)).x(), 0) << "no start handle near the excerpt's start";
    // Kept as a copy, so a drag that moves the excerpt's start shows up as a difference.
    const QString startpos = note->startpos();
    const QPoint by(120, 40);

    reader->setBlurMode(true);
    // The two tools reach the handle by different rules: a drag with the text tool pans only on a
    // handle, one with the pan tool pans anywhere. Both have to give way to the scratch.
    for (int tool : {1, 0}) {
        reader->setHighlightMode(tool);
        // Only the focus note offers handles, so it is set again in each round; without it the
        // press would have nothing to grab and the check would prove nothing.
        reader->setPdfFocusNote(note);
        bool scratching = false;
        drag(handle, by, [&] { scratching = reader->scratchView() != nullptr; });
        EXPECT_TRUE(scratching) << "tool " << tool;
        // The scratch view lives only as long as the drag: present midway, gone after the release.
        EXPECT_EQ(reader->scratchView(), nullptr) << "tool " << tool;
        EXPECT_EQ(note->startpos(), startpos) << "tool " << tool;
        EXPECT_FALSE(reader->pdfSelectionLst().has_value()) << "tool " << tool;
    }
    // Without the cover the same drag moves the start.
    reader->setBlurMode(false);
    reader->setHighlightMode(1);
    reader->setPdfFocusNote(note);
    drag(handle, by, [] {});
    // This is the control: it shows that the drag does hit the handle, so the unchanged start
    // positions above are due to the cover.
    EXPECT_NE(note->startpos(), startpos);
}

TEST_F(SelectionTest, TheRecallCoverHidesAnExcerptsWordsUntilScratched)
{
    reader->setHighlightMode(1);
    auto v = [&] { return page(1); };
    ASSERT_NE(v(), nullptr);
    const QPoint a = widgetPointOf(v(), QPointF(kLineX + 2, kLineY + 4));
    QTest::mousePress(v(), Qt::LeftButton, {}, a);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(v(), a + QPoint(250, 25) * i / 10, 5);
    QTest::mouseRelease(v(), Qt::LeftButton, {}, a + QPoint(250, 25));
    ASSERT_NE(reader->pdfFocusNote(), nullptr);
    reader->setPdfFocusNote(nullptr);
    // The first line's words, where the excerpt lies.
    const QRect line = QRect(widgetPointOf(v(), QPointF(kLineX, kLineY + 9)),
                             widgetPointOf(v(), QPointF(kLineX + 110, kLineY - 2))).normalized();
    // Counts the pixels darker than grey 110 in a part of the page view as it is painted now.
    // Pending events are handled first, so that finished page or cover images are included. The
    // counts only serve for comparison with one another.
    auto dark = [&](const QRect &r) {
        QCoreApplication::processEvents();
        const QImage image = v()->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qGray(image.pixel(x, y)) < 110;
        return n;
    };
    const QRect left(line.topLeft(), QSize(line.width() / 2, line.height()));
    // The page may still be drawing its image after the excerpt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dark(left) > 30; }, 20000)) << "no words to cover";
    // Both reference counts are taken before the cover goes on, once the words are known to be
    // drawn.
    const int shown = dark(line);
    const int leftShown = dark(left);

    reader->setBlurMode(true);
    // The cover's image arrives some time after the mode is set; measuring earlier would count the
    // uncovered words.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v()->blurImage().isNull(); }, 20000));
    // Less than a quarter of the dark pixels may remain: with 200 before, at most 49.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dark(line) * 4 < shown; }, 20000))
        << "the cover leaves " << dark(line) << " of " << shown << " dark pixels of the words";
    // A scratch along the left half of the line shows those words again, as dark as before.
    reader->setHighlightMode(0);
    // The scratch starts 2 pixels inside the left half and its travel is 4 pixels shorter than the
    // half, so it stays within it.
    const QPoint from(left.left() + 2, left.center().y());
    QTest::mousePress(v(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(v(), from + QPoint((left.width() - 4) * i / 10, 0), 5);
    QTest::mouseRelease(v(), Qt::LeftButton, {}, from + QPoint(left.width() - 4, 0));
    // Three quarters of the former dark pixels are enough: with 100 before, 75 pass. The wait
    // allows for the repaint after the release.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dark(left) * 4 >= leftShown * 3; }, 20000))
        << "the scratch shows " << dark(left) << " of " << leftShown << " dark pixels of the words";
    reader->setBlurMode(false);
}
