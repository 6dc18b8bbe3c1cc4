// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup editor's card drawing tools: taps on pens and the palette, tool codes and going
// back, cloning and deleting set entries, the palette's place, the drawing bar, working
// settings taken from an entry, and undo and redo that touch only card drawing.
#include "../db/OrderingFixture.h"

#include <db/QlUndoManager.h>
#include <editor/CardDrawingTools.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <QColor>

#include <gtest/gtest.h>

namespace {

using namespace CardTools;

// Checks the card drawing tools as a state over stored settings. A test stores a pen list in a
// defaults file of its own, builds a State on it, starts drawing with updateDrawButtons and then
// chooses, clones or deletes tools. Each such call returns an Effect telling the editor what to
// do, while the choice itself is written back to the defaults, where a second State can read it.
// The layout functions take plain numbers and are checked against tables. The last test uses a
// notebook and the shared undo manager instead.
class Tools : public testing::Test
{
protected:
    // The test framework makes a new fixture object for each test, so the folder and the settings
    // start empty and nothing carries over between tests.
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath("tools.defaults"));
    }
    // Three pens of widths 1, 2 and 3.
    void threePens()
    {
        QVariantList pens;
        for (int w : {1, 2, 3})
            pens << QVariantMap{{"width", w}, {"color", QColor(Qt::black)}};
        defaults->setObjectForKey(Archive::encode(pens), "quillon_peninfolist_card");
    }
    // Keeps the list's order, so one comparison shows both which pens remain and where a clone was
    // put.
    QList<int> penWidths(const State &s)
    {
        QList<int> out;
        for (const QVariant &p : s.penInfoList())
            out << p.toMap().value("width").toInt();
        return out;
    }
    // Declared before the defaults, so it is destroyed after them and the folder outlives the
    // object that uses a file in it.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(Tools, TapsOnPensChooseThemAndOpenOrCloseThePalette)
{
    threePens();
    State s(defaults.get());
    s.updateDrawButtons(); // drawing starts with pen 0
    EXPECT_EQ(s.currTool(), toolCode(Pen, 0));

    // Pen 0 is already current here, so a tap on it works the palette instead of changing the
    // tool: three taps in a row open, close and open it.
    Effect e = s.choosePen(0);
    EXPECT_TRUE(e.openPalette);
    e = s.choosePen(0);
    EXPECT_TRUE(e.closePalette);
    EXPECT_FALSE(e.openPalette);
    EXPECT_EQ(s.selectedPen(), 0);
    EXPECT_TRUE(s.choosePen(0).openPalette);

    // Another pen while the palette is open: closes it and chooses, without opening.
    e = s.choosePen(2);
    EXPECT_TRUE(e.closePalette);
    EXPECT_FALSE(e.openPalette);
    EXPECT_EQ(s.currTool(), toolCode(Pen, 2));
    // The tool that was current before the choice is remembered; goToPreviousTool relies on it.
    EXPECT_EQ(s.lastTool(), toolCode(Pen, 0));
    EXPECT_EQ(defaults->integerForKey("quillon_penindex_card"), 2);

    // The eraser opens its palette on the second choice; a highlighter and the rectangle cut
    // give their codes.
    EXPECT_FALSE(s.chooseEraser().openPalette);
    EXPECT_TRUE(s.chooseEraser().openPalette);
    EXPECT_EQ(s.currTool(), 3);
    EXPECT_TRUE(s.eraserSelected());
    s.chooseBrush(0);
    EXPECT_EQ(s.currTool(), toolCode(Brush, 0));
    // The stored paint mode is a numbering of its own, apart from the tool codes: a brush stores
    // 1, and the tests below store 0 to begin with a pen.
    EXPECT_EQ(defaults->integerForKey("quillon_paintmode"), 1);
    EXPECT_TRUE(s.chooseRectCut().commitDrawing);
    EXPECT_EQ(s.currTool(), 4);
    EXPECT_EQ(s.selectedBrush(), -1);
    EXPECT_TRUE(defaults->boolForKey("quillon_cardrectcutmode"));
    // Unlike the eraser, the rectangle cut has no palette to open on a second choice.
    EXPECT_FALSE(s.chooseRectCut().openPalette);
}

TEST_F(Tools, ToolCodesAndGoingBack)
{
    // The code packs index and kind into one number, index times 65536 plus kind: pen 2 gives 2 *
    // 65536 + 1 = 131073, and pen 0 gives 1.
    EXPECT_EQ(toolCode(Pen, 2), 131073);
    EXPECT_EQ(kindOf(131073), Pen);
    EXPECT_EQ(indexOf(131073), 2);
    EXPECT_EQ(kindOf(toolCode(Brush, 3)), Brush);

    State s(defaults.get());
    EXPECT_FALSE(s.goToPreviousTool(false).leaveDrawing); // drawing off: nothing
    s.updateDrawButtons();
    // No earlier tool is remembered yet, so going back means leaving drawing.
    EXPECT_TRUE(s.goToPreviousTool(true).leaveDrawing); // right after drawing started

    s.chooseEraser();
    Effect e = s.goToPreviousTool(true);
    EXPECT_EQ(e.mode, Pen);
    EXPECT_EQ(s.currTool(), toolCode(Pen, 0));

    s.chooseRectCut();
    s.chooseEraser();
    // The tools so far were pen 0, rectangle cut (4) and eraser (3), so the remembered tool is the
    // rectangle cut.
    EXPECT_EQ(s.lastTool(), 4);
    s.goToPreviousTool(true);
    EXPECT_EQ(s.currTool(), 3); // back to the rectangle cut does nothing

    // A remembered pen index no longer in the list goes back to pen 0.
    threePens();
    // The first State wrote its choices into the same defaults; mode 0 makes the next one begin
    // with a pen.
    defaults->setIntegerForKey(0, "quillon_paintmode");
    State three(defaults.get());
    three.updateDrawButtons();
    three.choosePen(2);
    three.deleteSelected(); // pen 1 current, pen 2 remembered
    // Deleting doesn't adjust the remembered code, which still names index 2 although the list now
    // ends at 1.
    EXPECT_EQ(three.lastTool(), toolCode(Pen, 2));
    EXPECT_EQ(three.goToPreviousTool(true).mode, Pen);
    EXPECT_EQ(three.penPosition(), 0);
    State &one = three;

    // A stored paint mode that names no tool leaves the code alone.
    defaults->setIntegerForKey(7, "quillon_paintmode");
    const qint64 before = one.currTool();
    one.updateDrawButtons();
    EXPECT_EQ(one.currTool(), before);
}

TEST_F(Tools, CloningAndDeletingPens)
{
    struct Case
    {
        const char *name;
        int chosen;
        bool clone;
        QList<int> widths;
        // The pen expected to be current afterwards. A clone goes right behind its original and
        // becomes current, 1 to 2. Deleting the last pen steps back, 2 to 1; deleting the first
        // stays at 0, which is now the pen of width 2.
        qint64 index;
    } cases[] = {{"clone the second", 1, true, {1, 2, 2, 3}, 2},
                 {"delete the last", 2, false, {1, 2}, 1},
                 {"delete the first", 0, false, {2, 3}, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        threePens();
        defaults->setIntegerForKey(0, "quillon_paintmode");
        State s(defaults.get());
        s.updateDrawButtons();
        // In the case that chooses pen 0 this is a second tap on the current pen, so it opens the
        // palette and leaves the selection as it is.
        s.choosePen(c.chosen);
        const Effect e = c.clone ? s.cloneSelected() : s.deleteSelected();
        EXPECT_EQ(e.openPalette, c.clone);
        EXPECT_EQ(penWidths(s), c.widths);
        EXPECT_EQ(s.penIndex(), c.index);
        EXPECT_EQ(s.selectedPen(), c.index);
        EXPECT_EQ(defaults->integerForKey("quillon_penindex_card"), c.index);
        // The list is kept for the next editor.
        EXPECT_EQ(penWidths(State(defaults.get())), c.widths);
        // The cases share one defaults file, so the index is put back for the next State to begin
        // at pen 0.
        defaults->setIntegerForKey(0, "quillon_penindex_card");
    }
}

TEST_F(Tools, ThePaletteOpensWhereItFits)
{
    // A pen's palette is 144 high and the eraser's 108. Above a button at 300 the pen's top is 300
    // - 144 = 156; for a button at 60 that would be negative, so it goes below, at 60 + 40 = 100.
    // At the right edge x is held to 800 - 234 = 566, at the left edge to 0.
    struct Case
    {
        const char *name;
        QRectF button;
        qint64 tool;
        QRectF frame;
    } cases[] = {{"pen low: above", {100, 300, 44, 40}, toolCode(Pen, 1), {100, 156, 234, 144}},
                 {"pen near the top: below", {100, 60, 44, 40}, toolCode(Pen), {100, 100, 234, 144}},
                 {"eraser: three rows", {100, 300, 44, 40}, Eraser, {100, 192, 234, 108}},
                 {"right edge", {700, 300, 44, 40}, Eraser, {566, 192, 234, 108}},
                 {"left edge", {-20, 300, 44, 40}, Eraser, {0, 192, 234, 108}},
                 {"no button", {}, Eraser, {0, 0, 0, 0}}};
    for (const Case &c : cases)
        EXPECT_EQ(paletteFrame(c.button, c.tool, 800), c.frame) << c.name;
}

TEST_F(Tools, TheDrawingBar)
{
    // Undo and redo take the first 100, then pen, brush, eraser and rectangle cut take 44 each:
    // 100 + 4 * 44 = 276.
    const BarLayout wide = arrangeBar(500, true, 1, 1, 44);
    EXPECT_TRUE(wide.undoRedoShown);
    EXPECT_EQ(wide.penX, QList<double>{100});
    EXPECT_EQ(wide.contentWidth, 100 + 44 * 3 + 44);
    // Either reason is enough to hide undo and redo, too little width or the flag being off; the
    // tools then start at 0.
    for (const BarLayout &narrow : {arrangeBar(380, true, 1, 1, 44), arrangeBar(900, false, 1, 1, 44)}) {
        EXPECT_FALSE(narrow.undoRedoShown);
        EXPECT_EQ(narrow.penX, QList<double>{0});
        EXPECT_EQ(narrow.contentWidth, 44 * 3 + 44);
    }
    // A second pen moves what follows by 44: the brush to 100 + 2 * 44 = 188, the eraser to 232,
    // the rectangle cut to 276.
    const BarLayout two = arrangeBar(500, true, 2, 1, 44);
    EXPECT_EQ(two.brushX, QList<double>{188});
    EXPECT_EQ(two.eraserX, 232);
    EXPECT_EQ(two.rectcutX, 276);
}

TEST(ToolLooks, ShadedStripsAndColourMarks)
{
    // The pages end at 44 + 500 = 544 and the strips at 504, 40 higher. With a top margin of 10
    // they run from 54, so they are 450 high; a safe inset of 34 that counts makes that 416, and
    // without the margin they run from 44 and are 460 high.
    const QRectF pages(0, 44, 600, 500);
    struct Case
    {
        const char *name;
        bool noteLine;
        int studyMode;
        double safeInset;
        bool gray;
        QRectF left, right;
    } cases[] = {
        {"note line", true, 2, 34, false, {0, 54, 40, 450}, {560, 54, 40, 450}},
        {"organising keeps the safe inset", false, 2, 34, false, {0, 54, 40, 416}, {560, 54, 40, 416}},
        {"reading ignores it", false, 1, 34, false, {0, 54, 40, 450}, {560, 54, 40, 450}},
        {"the dark theme leaves no top margin", false, 1, 0, true, {0, 44, 40, 460}, {560, 44, 40, 460}},
        {"exercise keeps it in the dark theme", false, 3, 0, true, {0, 54, 40, 450}, {560, 54, 40, 450}},
    };
    for (const Case &c : cases) {
        const Strips s = grayStrips(pages, c.noteLine, c.studyMode, c.safeInset, c.gray);
        EXPECT_EQ(s.left, c.left) << c.name;
        EXPECT_EQ(s.right, c.right) << c.name;
    }

    const ColorMark dot = colorMark({{"color", QColor(Qt::red)}, {"width", 3}});
    EXPECT_EQ(dot.color, QColor(Qt::red));
    EXPECT_FALSE(dot.square);
    EXPECT_TRUE(colorMark({{"color", QColor(Qt::blue)}, {"straight", true}}).square);
}

TEST_F(Tools, ChoosingAPenCopiesItsEntryIntoTheWorkingSettings)
{
    QVariantList pens{QVariantMap{{"width", 3}, {"color", QColor(Qt::black)}},
                      QVariantMap{{"width", 5}, {"color", QColor(Qt::red)}, {"straight", true},
                                  {"ballpen", true}}};
    defaults->setObjectForKey(Archive::encode(pens), "quillon_peninfolist_card");
    struct Case
    {
        const char *name;
        int pen;
        // An entry marked straight turns mode 0 into 1 but leaves 2 as it is; an entry without the
        // mark sets 0.
        qint64 modeBefore, modeAfter;
        bool ballpen;
    } cases[] = {{"no straight or ball-pen value switches both off", 0, 2, 0, false},
                 {"straight on while mode 2 keeps 2", 1, 2, 2, true},
                 {"straight on while mode 0 sets 1", 1, 0, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults->setIntegerForKey(c.modeBefore, "quillon_straightlinemode");
        // Switched on before each case, so a result of false must come from choosing the pen.
        defaults->setBoolForKey(true, "quillon_ballpenmode");
        State s(defaults.get());
        s.choosePen(c.pen);
        EXPECT_EQ(defaults->integerForKey("quillon_straightlinemode"), c.modeAfter);
        EXPECT_EQ(defaults->boolForKey("quillon_ballpenmode"), c.ballpen);
        // An entry equal to the default writes nothing.
        const QVariant width = defaults->objectForKey("quillon_painterwidth");
        EXPECT_DOUBLE_EQ(width.isValid() ? width.toDouble() : 3.0, c.pen == 0 ? 3 : 5);
    }

    // A palette change goes back into the chosen entry.
    State s(defaults.get());
    s.choosePen(1);
    defaults->setDoubleForKey(9, "quillon_painterwidth");
    // Copies the working width into entry 1 and stores the list; the new State below reads 9 from
    // the defaults where the entry had 5.
    s.refreshFromSettings();
    EXPECT_EQ(State(defaults.get()).penInfoList().at(1).toMap().value("width").toDouble(), 9);
}

class CardUndo : public dbtest::OrderingFixture
{
};

TEST_F(CardUndo, OnlyCardDrawingIsUndoneAndNothingElseIsTouched)
{
    topic("T", "");
    QlBookNote *n = add("n", {{"notes", QVariantList{}}});
    save();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    // The undo manager is shared by the whole process, so steps left by an earlier test would
    // otherwise sit on this stack.
    undo->clearAll();
    // Each call makes one group, so one undo takes back one title. The group's name is what tells
    // card drawing from other steps.
    auto step = [&](const QString &name, const QString &title) {
        undo->beginUndoGroup(name, {{"noteid", "n"}, {"topicid", "T"}});
        n->setNotetitle(title);
        undo->endUndoGroup();
    };
    step("cardPaint_paintSubNote", "drawn");
    step("addNoteComment", "commented");

    // The step on top is not card drawing: refused, the notes and the stack stay as they are.
    EXPECT_FALSE(undoCardDrawing(undo));
    EXPECT_EQ(n->notetitle(), "commented");
    EXPECT_EQ(undo->undoActionName(), "addNoteComment");
    EXPECT_FALSE(undo->canRedo());

    // A plain undo takes the comment step off, which leaves the drawing step on top, and now
    // undoCardDrawing accepts it. The title goes from "commented" to "drawn" and then to empty.
    undo->undo();
    EXPECT_TRUE(undoCardDrawing(undo));
    EXPECT_EQ(n->notetitle(), QString());
    EXPECT_EQ(undo->redoActionName(), "cardPaint_paintSubNote");
    EXPECT_TRUE(redoCardDrawing(undo));
    EXPECT_EQ(n->notetitle(), "drawn");
    EXPECT_FALSE(redoCardDrawing(undo)); // next redo is the comment
    EXPECT_EQ(n->notetitle(), "drawn");
}

} // namespace
