// SPDX-License-Identifier: AGPL-3.0-or-later
// Tool state: the tool codes the board stores in the document pane, the buttons that follow the
// views, the controls each document kind offers, the handwriting switch, and the edit bar's
// note buttons.
#include "BoardFixture.h"

#include <notebookpane/NoteSearchViewController.h>
#include <notebookpane/NotebookPaneServices.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/FlatSegmentedControl.h>

#include <QTest>
#include <TestWait.h>

namespace {

using Kind = BoardDocumentPane::DocumentKind;

// A board with three pens and two brushes.
QlUIZizidozevuController &boardWithPens(BoardFixture &f)
{
    const QVariantList pens{QVariantMap{{"width", 1}}, QVariantMap{{"width", 2}},
                            QVariantMap{{"width", 3}}};
    const QVariantList brushes{QVariantMap{{"width", 20}}, QVariantMap{{"width", 22}}};
    // The lists have to be stored as archives before make(), because the pen and brush buttons are
    // built from them during construction.
    f.defaults().setObjectForKey(Archive::encode(pens), "quillon_peninfolist");
    f.defaults().setObjectForKey(Archive::encode(brushes), "quillon_brushinfolist");
    return f.make();
}

// A name that matches no button also gives false, so an expectation that a button is not selected
// does not prove that it exists.
bool selected(QlUIZizidozevuController &board, const char *name)
{
    auto *b = qobject_cast<Button *>(board.viewNamed(QString::fromLatin1(name)));
    return b && b->isSelected();
}

} // namespace

// Sets every input of the tool code by hand, calls updateFocus() and checks the code left in the
// pane, the code before it and the one button that lights up.
TEST(BoardTools, ToolCodesFollowTheDocumentViewsAndTheLastDrawingTool)
{
    BoardFixture f;
    QlUIZizidozevuController &board = boardWithPens(f);
    ASSERT_EQ(board.penBtnList().size(), 3);
    ASSERT_EQ(board.brushBtnList().size(), 2);
    board.setStudyMode(1);
    struct Case
    {
        const char *what;
        int highlight;
        const char *penMode; // nullptr: no stored value
        bool eraser;
        // In order: text box, image box, rectangle cut. An open box outranks the other inputs; the
        // text box row has the eraser flag set as well and still expects 8.
        BoardDocumentPane::BoxModes boxes;
        qint64 penIndex, brushIndex;
        // The kind of tool is in the low 16 bits and the pen or brush index is multiplied by
        // 65536. Pen 2 gives 2 * 65536 + 5 = 131077 and brush 1 gives 65536 + 6 = 65542; kinds
        // without an index are the bare number.
        qint64 code;
        const char *selectedButton;
    } cases[] = {
        {"text highlight", 1, "pen", false, {}, 0, 0, 1, "textHighlightBtn"},
        {"lasso", 3, "pen", false, {}, 0, 0, 3, "lassoHighlightBtn"},
        {"pen 2", 4, "pen", false, {}, 2, 0, 2 * 65536 + 5, "penBtn2"},
        {"no stored pen mode reads as pen", 4, nullptr, false, {}, 1, 0, 65536 + 5, "penBtn1"},
        {"pen index out of range: the first pen", 4, "pen", false, {}, 7, 0, 5, "penBtn0"},
        {"brush 1", 4, "brush", false, {}, 0, 1, 65536 + 6, "brushBtn1"},
        {"straight line", 4, "straight", false, {}, 0, 0, 4, nullptr},
        {"eraser", 4, "pen", true, {}, 0, 0, 7, "eraserBtn"},
        {"text box", 4, "pen", true, {true, false, false}, 0, 0, 8, "textboxBtn"},
        {"image box", 4, "pen", false, {false, true, false}, 0, 0, 10, "imageboxBtn"},
        {"rectangle cut", 4, "pen", false, {false, false, true}, 0, 0, 9, "rectCutBtn"},
    };
    // Each round sets the tool, boxes, pen mode, eraser flag and both indexes again, so no row
    // inherits a value from the row before it.
    for (const Case &c : cases) {
        f.pane->tool = c.highlight;
        f.pane->boxes = c.boxes;
        if (c.penMode)
            f.defaults().setStringForKey(QString::fromLatin1(c.penMode), "quillon_lastpenmode");
        else
            f.defaults().removeObjectForKey("quillon_lastpenmode");
        f.defaults().setBoolForKey(c.eraser, "quillon_lasterasermode");
        // The index 7 is beyond the three pens. The code then uses the first pen, 0 * 65536 + 5 =
        // 5, and penBtn0 is the selected button.
        board.setPenIndex(c.penIndex);
        board.setBrushIndex(c.brushIndex);
        // A marker that no row expects as its code. It proves that updateFocus() stored a new code
        // and moved the old one to the previous place.
        f.pane->curr = 77;
        board.updateFocus();
        EXPECT_EQ(f.pane->curr, c.code) << c.what;
        // With no row expecting 77, this compares the previous code with 77 each time.
        EXPECT_EQ(f.pane->last, c.code == 77 ? f.pane->last : 77) << c.what;
        if (c.selectedButton) {
            EXPECT_TRUE(selected(board, c.selectedButton)) << c.what;
        }
        // Exactly one drawing or excerpt tool button is selected.
        int on = 0;
        // Counts over all thirteen buttons, so a button left selected by the row before is caught
        // as well. The straight line has no button and expects a count of 0.
        for (const char *name : {"panHighlightBtn", "textHighlightBtn", "rectHighlightBtn",
                                 "lassoHighlightBtn", "penBtn0", "penBtn1", "penBtn2", "brushBtn0",
                                 "brushBtn1", "eraserBtn", "textboxBtn", "imageboxBtn",
                                 "rectCutBtn"})
            on += selected(board, name);
        EXPECT_EQ(on, c.selectedButton ? 1 : 0) << c.what;
    }
    // Another stored pen mode keeps the previous code.
    f.pane->tool = 4;
    // The last row left the rectangle cut on, and a box would decide the code before the stored
    // pen mode is looked at.
    f.pane->boxes = {};
    f.defaults().setBoolForKey(false, "quillon_lasterasermode");
    f.defaults().setStringForKey(QStringLiteral("marker"), "quillon_lastpenmode");
    // The unknown mode "marker" maps to no code, so this value must survive the update.
    f.pane->curr = 123;
    board.updateFocus();
    EXPECT_EQ(f.pane->curr, 123);
    // Reading and exercise leave the pane's codes alone.
    board.setStudyMode(0);
    // A valid pen mode is stored again, which would give a pen code while annotating. In reading,
    // both codes must stay as they are set here.
    f.defaults().setStringForKey(QStringLiteral("pen"), "quillon_lastpenmode");
    f.pane->curr = 42;
    f.pane->last = 41;
    board.updateFocus();
    EXPECT_EQ(f.pane->curr, 42);
    EXPECT_EQ(f.pane->last, 41);
    // With no pens at all the pen code is the kind alone.
    board.setStudyMode(2);
    // Study mode 2 takes tool codes only with the document on screen, hence a display mode above
    // 0.
    board.setDisplayMode(1);
    // Removes from the end, so the remaining indexes stay valid while the list shrinks.
    for (int i = 2; i >= 0; --i)
        board.removePenButton(false, i);
    EXPECT_EQ(board.penBtn(), nullptr);
    board.updateFocus();
    // The index part is 0 without pens, which leaves 0 * 65536 + 5.
    EXPECT_EQ(f.pane->curr, 5);
}

TEST(BoardTools, TouchDownOnAToolButtonPicksItAndUnselectsTheOthers)
{
    BoardFixture f;
    QlUIZizidozevuController &board = boardWithPens(f);
    // All brushes start selected, so finding them unselected afterwards is the work of the press
    // and not their initial state.
    for (Button *b : board.brushBtnList())
        b->setSelected(true);
    Button *pen = board.penBtnList().at(2);
    // The pen is already selected, as it would be when pressed a second time; the press must keep
    // it selected and not toggle it.
    pen->setSelected(true);
    emit pen->pressed();
    EXPECT_EQ(board.penIndex(), 2);
    // value(0) gives an empty string when nothing was called, so a missing call fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(f.pane->calls.value(0), QStringLiteral("penDraw:"));
    EXPECT_TRUE(pen->isSelected());
    for (Button *b : board.brushBtnList())
        EXPECT_FALSE(b->isSelected());
    f.pane->calls.clear();
    // The press must go beyond its own group: choosing the rectangle cut also clears the pen.
    emit qobject_cast<Button *>(board.viewNamed("rectCutBtn"))->pressed();
    EXPECT_EQ(f.pane->calls.value(0), QStringLiteral("rectCut:"));
    EXPECT_FALSE(pen->isSelected());
    // A highlight button starts nothing on touch-down (its own action runs on release).
    f.pane->calls.clear();
    emit qobject_cast<Button *>(board.viewNamed("textHighlightBtn"))->pressed();
    EXPECT_TRUE(f.pane->calls.isEmpty());
}

TEST(BoardTools, TheExcerptToolIsRememberedOnlyWhileClipAndAnnotateApply)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    struct Case
    {
        int study, display;
        bool writing; // handwriting is turned into text
        // True only where clipping or annotating applies, that is study mode 1, or study mode 2
        // with the document shown, and handwriting is not being turned into text.
        bool remembered;
    } cases[] = {{0, 2, false, false}, {1, 2, false, true}, {2, 0, false, false},
                 {2, 1, false, true},  {3, 1, false, false}, {1, 2, true, false},
                 {2, 1, true, false}};
    for (const Case &c : cases) {
        board.setStudyMode(c.study);
        board.setDisplayMode(c.display);
        f.defaults().setBoolForKey(c.writing, "quillon_sketchwritemode");
        // 9 marks the stored value as untouched. The pane's tool is 2, so the setting ends as 2
        // when the tool is remembered and as 9 when it is not.
        f.defaults().setIntegerForKey(9, "quillon_backhighlightmode");
        f.pane->tool = 2;
        board.updateFocus();
        EXPECT_EQ(f.defaults().integerForKey("quillon_backhighlightmode"), c.remembered ? 2 : 9)
            << c.study << "/" << c.display << (c.writing ? " writing" : "");
        // Turning handwriting into text does not change this answer: the last two rows are still
        // clip or annotate mode, although the tool is not remembered there.
        EXPECT_EQ(board.clipOrAnnotateMode(), c.study == 1 || (c.study == 2 && c.display > 0));
    }
}

// Goes through no document, PDF, EPUB and video on the same board, calling
// refreshClipAndAnnotate() after each change. The order matters, because the EPUB step changes the
// study mode.
TEST(BoardTools, EachDocumentKindOffersItsControls)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    board.setStudyMode(1);
    auto shown = [&](const char *name) { return !f.hidden(name); };
    auto enabled = [&](const char *name) { return board.viewNamed(name)->isEnabled(); };

    f.pane->kind = Kind::None;
    board.refreshClipAndAnnotate();
    for (const char *name : {"panHighlightBtn", "lassoHighlightBtn", "addtomapBtn", "penBtn0",
                             "eraserBtn", "rectCutBtn", "epubTextHighlightBtn", "videoPlayBtn"})
        EXPECT_FALSE(shown(name)) << name;
    // The contents buttons are judged by whether they are enabled, not by whether they are shown.
    EXPECT_FALSE(enabled("contentsBtn"));
    EXPECT_FALSE(enabled("contentsNotetakeBtn"));

    f.pane->kind = Kind::Pdf;
    board.refreshClipAndAnnotate();
    for (const char *name : {"panHighlightBtn", "lassoHighlightBtn", "addtomapBtn", "penBtn0",
                             "brushBtn0", "eraserBtn", "textBtn", "rectCutBtn", "notetakeBtn"})
        EXPECT_TRUE(shown(name)) << name;
    // These stay hidden for a PDF too: some belong to EPUB or video, and the handwriting, box and
    // palette buttons are not offered here.
    for (const char *name : {"docsketchBtn", "textboxBtn", "imageboxBtn", "paletteBtn",
                             "epubTextHighlightBtn", "videoPlayBtn", "epubAddtomapBtn"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_TRUE(enabled("contentsBtn"));
    // The add-to-map button stands after the lasso, or 44 points left of the lasso's place
    // while the lasso is hidden (no document).
    const QRect lasso = board.viewNamed("lassoHighlightBtn")->geometry();
    // The two places are 88 points apart: one step of 44 right of the lasso while it is shown, one
    // step left of its place while it is hidden.
    EXPECT_EQ(f.frame("addtomapBtn").x(), lasso.x() + 44);
    f.pane->kind = Kind::None;
    board.refreshClipAndAnnotate();
    EXPECT_EQ(f.frame("addtomapBtn").x(), lasso.x() - 44);

    // EPUB in note-taking: back to reading, and only pan or text selection.
    f.pane->kind = Kind::Epub;
    // The pane carries this flag beside the kind, and both are set for an EPUB document.
    f.pane->epub = true;
    board.refreshClipAndAnnotate();
    // The refresh itself leaves note-taking: the mode was 1 before the call and must be 0 after
    // it.
    EXPECT_EQ(board.studyMode(), 0);
    EXPECT_TRUE(shown("epubTextHighlightBtn"));
    EXPECT_FALSE(shown("videoPlayBtn"));
    EXPECT_FALSE(shown("panHighlightBtn"));
    EXPECT_FALSE(shown("notetakeBtn"));
    EXPECT_TRUE(enabled("contentsBtn"));
    EXPECT_FALSE(shown("epubAddtomapBtn"));

    f.pane->kind = Kind::Video;
    f.pane->playing = true;
    // The EPUB step left the board in reading, so the mode is set again before the video is
    // checked.
    board.setStudyMode(2);
    board.refreshClipAndAnnotate();
    EXPECT_FALSE(shown("epubTextHighlightBtn"));
    EXPECT_TRUE(shown("videoPlayBtn"));
    // Both video buttons count as shown, one over the other as far as visibility goes; the opacity
    // decides which is seen. While playing, play is at 0 and pause at 1.
    EXPECT_TRUE(shown("videoPauseBtn"));
    EXPECT_EQ(board.viewNamed("videoPlayBtn")->property("alpha").toDouble(), 0.0);
    EXPECT_EQ(board.viewNamed("videoPauseBtn")->property("alpha").toDouble(), 1.0);
    EXPECT_FALSE(enabled("contentsBtn"));
    // This button was hidden for the EPUB in reading and appears for the video in study mode 2.
    EXPECT_TRUE(shown("epubAddtomapBtn"));
}

TEST(BoardTools, TheDrawBarSlidesOnlyWhenItChangesAndControlsReturnToTheirPlaces)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    QWidget *drawBar = board.viewNamed("drawBar");
    QWidget *pan = board.viewNamed("panHighlightBtn");
    QWidget *pen = board.penBtnList().first();
    // The bar is placed in the root view directly, whatever strip it was in. Qt hides a widget
    // when its parent changes, so it has to be shown again.
    drawBar->setParent(board.rootView());
    drawBar->show();
    // The slide moves the controls, so their frames are taken beforehand to compare with after
    // each run.
    const QRect panFrame = pan->geometry(), penFrame = pen->geometry();
    // Showing a shown bar changes nothing, not even a frame.
    board.animateDrawBarWithHidden(false);
    EXPECT_EQ(pan->geometry(), panFrame);
    EXPECT_EQ(pen->geometry(), penFrame);
    board.animateDrawBarWithHidden(true);
    // The bar becomes hidden only when the slide has finished, so its hidden state serves as the
    // signal that the frames can be compared.
    WAIT_FOR(drawBar->isHidden(), 20000);
    EXPECT_EQ(pan->geometry(), panFrame);
    EXPECT_EQ(pen->geometry(), penFrame);
    // Hiding a bar that is already hidden must not start another slide, which would displace the
    // pen at once.
    board.animateDrawBarWithHidden(true);
    EXPECT_EQ(pen->geometry(), penFrame);
    board.animateDrawBarWithHidden(false);
    // Coming back, the order is reversed: the bar is shown immediately and the controls then slide
    // to their places, so only the frames are waited for.
    EXPECT_FALSE(drawBar->isHidden());
    WAIT_FOR_EQ(pan->geometry(), panFrame, 20000);
    WAIT_FOR_EQ(pen->geometry(), penFrame, 20000);
}

TEST(BoardTools, TheHandwritingSwitchPutsTheExcerptToolsAsideAndGivesThemBack)
{
    BoardFixture f;
    // Unlinks the document from the map before construction; with the link on, as it is by
    // default, switching one side would switch the other.
    f.defaults().setBoolForKey(false, "quillon_syncdocmapsketch");
    QlUIZizidozevuController &board = f.make();
    board.setStudyMode(1);
    NotificationRecorder responder(QStringLiteral("RefreshCanvasResponder"));
    NotificationRecorder changed(QStringLiteral("SketchModeChange"));
    f.pane->tool = 2;
    f.pane->boxes = {false, true, false};
    f.pane->pageEditing = true;
    // The number is a set of flags, 1 for the map and 2 for the document, and 3 names both. Naming
    // one side toggles it.
    board.editSketch(nullptr, 2);
    EXPECT_TRUE(board.sketchModeInDoc());
    EXPECT_FALSE(f.pane->pageEditing) << "handwriting ends the editing of the file's pages";
    EXPECT_FALSE(board.sketchModeInMap());
    EXPECT_EQ(f.pane->tool, 0);
    EXPECT_FALSE(f.pane->boxes.imagebox);
    EXPECT_TRUE(f.defaults().boolForKey("quillon_sketchmode_doc"));
    // The image box that was open is noted in the defaults, which is how the second call can open
    // it again.
    EXPECT_EQ(f.defaults().integerForKey("quillon_backimageboxmode"), 1);
    // Switching it off gives the excerpt tool and the box back.
    f.pane->pageEditing = true;
    board.editSketch(nullptr, 2);
    EXPECT_TRUE(f.pane->pageEditing) << "only handwriting coming on ends the page editing";
    EXPECT_FALSE(board.sketchModeInDoc());
    EXPECT_EQ(f.pane->tool, 2);
    EXPECT_TRUE(f.pane->boxes.imagebox);
    // One for the pair of switches, while the change notification on the next line comes once for
    // each switch and may arrive later.
    EXPECT_EQ(responder.infos.size(), 1);
    WAIT_FOR_EQ(changed.infos.size(), 2, 20000);

    // Document off, map on, both named: both end off, and the document views still take the
    // pan tool with the boxes cleared.
    board.editSketch(nullptr, 1);
    ASSERT_TRUE(board.sketchModeInMap());
    f.pane->tool = 3;
    // The sides are not toggled one by one: that would turn the document on while the map goes
    // off. With one side already on, naming both turns both off.
    board.editSketch(nullptr, 3);
    EXPECT_FALSE(board.sketchModeInMap());
    EXPECT_FALSE(board.sketchModeInDoc());
    // The tool was set to 3 just before, so the 0 comes from this call even though the document's
    // handwriting was off all along.
    EXPECT_EQ(f.pane->tool, 0);

    // The button's command does nothing while document handwriting is on.
    board.editSketch(nullptr, 2);
    // Turns the document's handwriting on again; the button's command that follows must not act as
    // a toggle and switch it off.
    board.sketchModeCommand(board.viewNamed("docsketchBtn"));
    EXPECT_TRUE(board.sketchModeInDoc());
    // Exercise mode reads both off whatever is stored.
    board.setStudyMode(3);
    EXPECT_FALSE(board.sketchModeInDoc());
}

TEST(BoardTools, LinkedHandwritingSwitchesTheDocumentWithTheMap)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    // The rest of the test depends on the link being on by default, so it stops here if that
    // changes.
    ASSERT_TRUE(board.syncDocMapSketch());
    f.pane->tool = 1;
    board.editSketchInMap(nullptr);
    EXPECT_TRUE(board.sketchModeInMap());
    EXPECT_TRUE(board.sketchModeInDoc());
    // The excerpt tool put aside for handwriting has its own key, apart from the one that
    // remembers the tool during clipping. The last check reads the 1 back into the pane.
    EXPECT_EQ(f.defaults().integerForKey("quillon_backhighlightmode0"), 1);
    board.editSketchInMap(nullptr);
    EXPECT_FALSE(board.sketchModeInDoc());
    EXPECT_EQ(f.pane->tool, 1);
}

TEST(BoardTools, CardsShowTheSideNotesLineByModeAndTheCardButtonAsksForANote)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    // The setting that drops the line counts only in the split, display mode 1: the same true
    // removes the line for 2/1 and has no effect for 2/0. Exercise mode shows no line and offers
    // no toggle.
    struct Case
    {
        int study, display;
        bool noLineInSplit;
        bool hasLine, canToggle;
    } cases[] = {{0, 2, false, true, false}, {0, 1, false, true, true}, {2, 1, true, false, true},
                 {3, 1, false, false, false}, {2, 0, true, true, false}};
    for (const Case &c : cases) {
        board.setStudyMode(c.study);
        board.setDisplayMode(c.display);
        f.defaults().setBoolForKey(c.noLineInSplit, "quillon_nonotelineinsplit");
        EXPECT_EQ(board.cardHasNoteLine(), c.hasLine) << c.study << "/" << c.display;
        EXPECT_EQ(board.canToggleCardHasNoteLine(), c.canToggle) << c.study << "/" << c.display;
    }
    // No focused note in an empty notebook: the prompt for three seconds, no card. The map's
    // focus root is not a focused note.
    board.setStudyMode(2);
    // Names a note as the map's root only; the card command must still find no focused note and
    // show the prompt.
    board.setTopicFocusNoteId(QStringLiteral("N1"));
    NotificationRecorder hud(QStringLiteral("ShowHUD"));
    NotificationRecorder open(QStringLiteral("OpenBookDigestView"));
    board.editCard();
    ASSERT_EQ(hud.infos.size(), 1);
    EXPECT_EQ(hud.infos.first().value("duration").toInt(), 3);
    EXPECT_TRUE(open.infos.isEmpty());
    EXPECT_FALSE(selected(board, "cardBtn"));
    // A focused note opens as a card (the document alone: the side note being edited).
    board.setDisplayMode(2);
    // With the document alone the card comes from the side note being edited, so this is set
    // instead of a focus in the notebook.
    board.fSearchViewController()->setEditingFootNote(
        f.addNote(QStringLiteral("N1"), QStringLiteral("T1")));
    board.editCard();
    ASSERT_EQ(open.infos.size(), 1);
    EXPECT_EQ(open.infos.first().value("noteid").toString(), QStringLiteral("N1"));
    EXPECT_EQ(open.infos.first().value("topicid").toString(), QStringLiteral("T1"));
    EXPECT_TRUE(open.infos.first().value("NoteClick").toBool());
    EXPECT_TRUE(open.infos.first().value("FromNotebook").toBool());
    EXPECT_TRUE(selected(board, "cardBtn"));
    // A second press with the card open closes it.
    f.pane->editorOpen = true;
    f.pane->calls.clear();
    board.editCard();
    EXPECT_EQ(f.pane->calls.count(QStringLiteral("closeSideNoteEditor")), 1);
    EXPECT_FALSE(selected(board, "cardBtn"));
}

TEST(BoardTools, TheCardButtonFocusesTheFirstNoteWithTheDownArrowWhenNoneIsFocused)
{
    // The notebook's outline on screen (alone or beside the map) takes the Down Arrow, which
    // puts its cursor on the first row; that note opens as a card. Once a note is focused the
    // key is not sent again, so a second press opens the same note.
    for (const char *mode : {"OutlineMode", "HybridMode"}) {
        // Each layout gets its own board, so the note focused in the first round cannot stand in
        // for the Down Arrow in the second.
        BoardFixture f;
        QlUIZizidozevuController &board = f.make();
        const QString topic = QStringLiteral("CARD-T");
        f.addTopic(topic, QStringLiteral("Cards"), false);
        f.addNote(QStringLiteral("CARD-N1"), topic, {{"notetitle", "One"}, {"mindpos", "0,0"}});
        f.addNote(QStringLiteral("CARD-N2"), topic, {{"notetitle", "Two"}, {"mindpos", "0,0"}});
        ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
        board.setStudyMode(2);
        board.setDisplayMode(0);
        NoteSearchViewController *pane = board.fSearchViewController();
        pane->setCurrTopic(topic);
        // The layout is chosen through the board's key command, and the layout pass is then run
        // directly so that the outline exists before it is asked for its rows.
        board.keyDown(QString::fromLatin1(mode), 0);
        board.viewWillLayoutSubviews();
        ASSERT_TRUE(pane->noteTableView()) << mode;
        // The outline fills in its own time. Without rows the Down Arrow would have nothing to put
        // its cursor on, so both notes must be there first.
        WAIT_FOR_EQ(pane->noteTableView()->infoLst().size(), 2, 20000);
        // The key is sent only when no note is focused, so this has to hold for the first press to
        // test it.
        ASSERT_EQ(pane->focusNote(), nullptr) << mode;

        NotificationRecorder hud(QStringLiteral("ShowHUD"));
        NotificationRecorder open(QStringLiteral("OpenBookDigestView"));
        board.editCard();
        ASSERT_EQ(open.infos.size(), 1) << mode;
        EXPECT_EQ(open.infos.first().value("noteid").toString(), QStringLiteral("CARD-N1"));
        // Finding a note through the arrow key must not show the prompt as well.
        EXPECT_TRUE(hud.infos.isEmpty()) << mode;
        ASSERT_TRUE(pane->focusNote()) << mode;
        EXPECT_EQ(pane->focusNote()->noteid(), QStringLiteral("CARD-N1"));
        EXPECT_TRUE(selected(board, "cardBtn")) << mode;

        board.editCard();
        ASSERT_EQ(open.infos.size(), 2) << mode;
        // With two rows, a second Down Arrow would have moved on to CARD-N2; the same id again
        // shows that the key was not sent.
        EXPECT_EQ(open.infos.last().value("noteid").toString(), QStringLiteral("CARD-N1"));
    }
}

TEST(BoardTools, TheEditBarsNoteButtonsActOnTheNotebookPane)
{
    BoardFixture f;
    f.make();
    NoteSearchViewController *pane = f.board->fSearchViewController();
    f.board->setStudyMode(2);
    pane->showTableView({});
    // The chooser the library installs, recorded here with where it was anchored.
    const NotebookPaneServices::HashtagPicker installed = NotebookPaneServices::hashtagPicker();
    QList<QRect> anchors;
    NotebookPaneServices::hashtagPicker() = [&anchors](QWidget *, const QRect &anchor,
                                                       const QStringList &,
                                                       const QList<QlBookNote *> &,
                                                       std::function<void()>) {
        // Records where the chooser would point, without opening anything, and reports it as
        // handled.
        anchors << anchor;
        return true;
    };
    // Choosing notes must be on before the buttons are used; the last check is that Done ends it.
    pane->edit();
    ASSERT_TRUE(pane->isEditing());
    Button *tag = f.board->tagBtn;
    emit tag->clicked();
    ASSERT_EQ(anchors.size(), 1) << "the Hashtag button opens the hashtag chooser";
    // The button's rectangle is mapped to its window's coordinates before it is compared with the
    // recorded anchor. Touching is enough; the two need not be equal.
    const QRect button(tag->mapTo(tag->window(), QPoint()), tag->size());
    EXPECT_TRUE(button.intersects(anchors.first())) << "the chooser points at the button";
    // Done is there with nothing chosen.
    f.board->closeeditBtn->click();
    EXPECT_FALSE(pane->isEditing()) << "Done leaves choosing notes";
    NotebookPaneServices::hashtagPicker() = installed;
}
