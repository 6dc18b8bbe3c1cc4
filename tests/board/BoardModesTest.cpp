// SPDX-License-Identifier: AGPL-3.0-or-later
// Study and display modes, the book split, the panel ratio, and their defaults keys.
#include "BoardFixture.h"

#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/Archive.h>
#include <platform/ui/Button.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QGraphicsDropShadowEffect>
#include <QTest>
#include <widgets/ShadowPlate.h>
#include <TestWait.h>

#include <gtest/gtest.h>

namespace {

QVariantMap studyModeMap(BoardFixture &f)
{
    const Result<QVariant> map = Archive::decodeAs(
        f.defaults().objectForKey("quillon_studymodemap").toByteArray(), Archive::Type::Map);
    return map ? map->toMap() : QVariantMap();
}

} // namespace

struct RatioCase
{
    const char *name;
    int width;
    QVariant storedRatio;
    int studyMode;
    double ratio;
    int panelWidth;
};

class BoardPanelRatio : public testing::TestWithParam<RatioCase>
{
};

TEST_P(BoardPanelRatio, WidthFromRatio)
{
    const RatioCase &c = GetParam();
    BoardFixture f;
    if (c.storedRatio.isValid())
        f.defaults().setObjectForKey(c.storedRatio, "quillon_boardpanelratio");
    f.make(c.width, 800);
    f.board->setStudyMode(c.studyMode);
    f.board->updateBoardPanelRation();
    EXPECT_DOUBLE_EQ(f.board->boardPanelRatio(), c.ratio);
    EXPECT_EQ(f.board->boardPanelWidth(), c.panelWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Board, BoardPanelRatio,
    testing::Values(RatioCase{"half600", 600, {}, 0, 0.5, 296},
                    RatioCase{"narrow400", 400, {}, 0, 0.5, 150},
                    RatioCase{"storedZero", 1200, 0.0, 1, 0.5, 600},
                    RatioCase{"stored", 1000, 0.33, 2, 0.33, 328},
                    RatioCase{"exerciseIgnoresStored", 1200, 0.33, 3, 0.5, 600},
                    RatioCase{"minimum250", 700, 0.1, 0, 0.1, 250}),
    [](const auto &info) { return std::string(info.param.name); });

// A window made wider or narrower keeps the notebook's share, as the next start gives it.
TEST(BoardModes, AResizedBoardKeepsTheNotebooksShare)
{
    BoardFixture f;
    f.defaults().setDoubleForKey(0.3, "quillon_boardpanelratio");
    f.make(1000, 800);
    f.board->setStudyMode(2);
    f.board->setBookSplitMode(1);
    EXPECT_EQ(f.board->boardPanelWidth(), 296);
    for (const auto &[width, panel] : {std::pair{1600, 480}, std::pair{700, 250}, std::pair{1000, 296}}) {
        SCOPED_TRACE(width);
        f.resize(width);
        EXPECT_EQ(f.board->boardPanelWidth(), panel);
    }
}

TEST(BoardModes, StudyModeIsRememberedPerNotebookOpenedFromADocument)
{
    BoardFixture f;
    f.make();
    f.board->fSearchViewController()->setCurrTopic("T1");
    f.board->setStudyMode(1);
    EXPECT_EQ(f.defaults().integerForKey("quillon_studymode"), 1);
    EXPECT_EQ(studyModeMap(f).value("T1").toInt(), 1);
    f.board->setStudyMode(0);
    EXPECT_FALSE(studyModeMap(f).contains("T1"));
    // Other contexts leave the map alone.
    f.board->setContextIndex(1);
    f.board->setStudyMode(2);
    EXPECT_FALSE(studyModeMap(f).contains("T1"));
    EXPECT_EQ(f.defaults().integerForKey("quillon_contextindex"), 1);
}

TEST(BoardModes, SplitModesAreRememberedPerModeGroup)
{
    BoardFixture f;
    f.make();
    f.board->setStudyMode(2);
    EXPECT_EQ(f.board->bookSplitMode(), 1); // none remembered
    EXPECT_EQ(f.board->displayMode(), 1);
    f.board->setBookSplitMode(0);
    EXPECT_EQ(f.board->displayMode(), 0);
    EXPECT_EQ(f.defaults().integerForKey("quillon_booksplitmode"), 0);
    // Exercise on a wide board shows both panes, whatever was remembered.
    f.board->setStudyMode(3);
    EXPECT_EQ(f.board->bookSplitMode(), 1);
    EXPECT_EQ(f.board->displayMode(), 1);
    f.board->setBookSplitMode(2);
    EXPECT_EQ(f.defaults().integerForKey("quillon_booksplitmode_exercise"), 2);
    f.board->setStudyMode(2);
    EXPECT_EQ(f.board->bookSplitMode(), 0);
    EXPECT_EQ(f.board->displayMode(), 0);
    // Read mode stores the split without changing the display.
    f.board->setStudyMode(0);
    EXPECT_EQ(f.board->displayMode(), 2);
    f.board->setBookSplitMode(0);
    EXPECT_EQ(f.board->displayMode(), 2);
    EXPECT_EQ(f.board->bookSplitMode(), 0);
    // While the side-notes column reviews, a split applies but is not remembered.
    f.board->setStudyMode(2);
    f.pane->reviewing = true;
    f.board->setBookSplitMode(2);
    EXPECT_EQ(f.board->displayMode(), 2);
    EXPECT_EQ(f.defaults().integerForKey("quillon_booksplitmode"), 0);
}

// The notebook pane takes the view of the study mode (organising, the one last chosen; in a
// review, the outline) each time organise or review is applied, also again, but not while the
// document alone hides it.
TEST(BoardModes, TheNotebookPaneTakesTheModesViewWhileItShows)
{
    using V = NoteSearchViewController::ViewIndex;
    BoardFixture f;
    f.defaults().setIntegerForKey(V::MindMapIndex, "NoteViewMode");
    f.defaults().setIntegerForKey(2, "quillon_booksplitmode");
    f.make();
    NoteSearchViewController *pane = f.board->fSearchViewController();
    f.board->setStudyMode(0);
    pane->showTableView({});
    f.board->setStudyMode(2);
    ASSERT_EQ(f.board->displayMode(), 2);
    EXPECT_EQ(pane->segIndex(), V::OutlineIndex) << "out of sight, the pane is left as it was";
    f.board->setBookSplitMode(1);
    f.board->setStudyMode(2);
    EXPECT_EQ(pane->segIndex(), V::MindMapIndex) << "organise applied again beside the notebook";
    f.board->setStudyMode(3);
    EXPECT_EQ(pane->segIndex(), V::OutlineIndex);
    pane->showMindMap({});
    f.board->setStudyMode(3);
    EXPECT_EQ(pane->segIndex(), V::OutlineIndex) << "review applied again";
}

TEST(BoardModes, ExerciseOnANarrowBoardKeepsTheRememberedSplit)
{
    BoardFixture f;
    f.defaults().setIntegerForKey(2, "quillon_booksplitmode_exercise");
    f.make(600, 800);
    f.board->setStudyMode(3);
    EXPECT_EQ(f.board->bookSplitMode(), 2);
    EXPECT_EQ(f.board->displayMode(), 2);
}

// The reading-aloud bar's shadow is softest in organise mode and hardest in a review, as each
// mode is entered or entered again.
TEST(BoardModes, TheSpeechBarsShadowFollowsTheStudyMode)
{
    BoardFixture f;
    f.make();
    QWidget *bar = f.board->viewNamed("speechToolbar");
    ASSERT_NE(bar, nullptr);
    const std::pair<int, double> steps[] = {{2, 5}, {0, 3}, {3, 1}, {1, 3}, {1, 3}, {2, 5}, {3, 1}};
    for (const auto &[mode, radius] : steps) {
        f.board->setStudyMode(mode);
        ShadowPlate *plate = ShadowPlate::of(bar);
        ASSERT_NE(plate, nullptr) << mode;
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(plate->graphicsEffect());
        ASSERT_NE(shadow, nullptr) << mode;
        // A layer's shadow radius is drawn as a blur of twice as many points.
        EXPECT_DOUBLE_EQ(shadow->blurRadius(), 2 * radius) << mode;
        EXPECT_NEAR(shadow->color().alphaF(), 0.5, 0.01) << mode;
    }
}

TEST(BoardModes, NotetakeRemembersTheToolWhenLeft)
{
    BoardFixture f;
    f.make();
    f.board->setStudyMode(1);
    f.pane->tool = 2;
    f.board->setStudyMode(0);
    EXPECT_EQ(f.board->backHighlightMode(), 2);
    EXPECT_EQ(f.defaults().integerForKey("quillon_backhighlightmode"), 2);
    EXPECT_EQ(f.pane->tool, 0);
    f.board->setStudyMode(1);
    EXPECT_EQ(f.pane->tool, 2);
}

// Reviewing, Cloze and the card browser work on the document's notes: a document whose notes
// cannot change leaves them disabled.
TEST(BoardModes, ExerciseOffersClozeAndBrowseWhereTheNotesAreEditable)
{
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editable" : "read-only");
        BoardFixture f;
        f.make();
        f.pane->editable = editable;
        f.board->setStudyMode(3);
        EXPECT_EQ(f.board->clozeBtn->isEnabled(), editable);
        EXPECT_EQ(f.board->browseBtn->isEnabled(), editable);
    }
}

// Handwriting left on while note-taking ends with reading: the buttons, the stored modes and
// a restart all read it as off.
TEST(BoardModes, ReadingEndsHandwritingInTheDocumentAndTheMap)
{
    BoardFixture f;
    f.make();
    f.board->setStudyMode(1);
    f.board->editSketch(f.board->docsketchBtn, 2);
    ASSERT_TRUE(f.board->sketchModeInDocFlag());
    ASSERT_TRUE(f.defaults().boolForKey("quillon_sketchmode_doc"));
    f.board->setStudyMode(0);
    EXPECT_FALSE(f.board->sketchModeInDocFlag());
    EXPECT_FALSE(f.board->sketchModeInMapFlag());
    EXPECT_FALSE(f.defaults().boolForKey("quillon_sketchmode_doc"));
    EXPECT_FALSE(f.defaults().boolForKey("quillon_sketchmode_map"));
    EXPECT_FALSE(f.board->docsketchBtn->isSelected());
    EXPECT_FALSE(f.board->mapsketchBtn->isSelected());
}

// The masks Cloze put over the outline in review leave with it.
TEST(BoardModes, LeavingExerciseShowsTheOutlineWithoutMasks)
{
    BoardFixture f;
    // Organising shows the outline (the view last chosen there), the one review masked.
    f.defaults().setIntegerForKey(NoteSearchViewController::OutlineIndex, "NoteViewMode");
    f.make();
    f.board->setStudyMode(3);
    DigestTableView *table = f.board->fSearchViewController()->noteTableView();
    ASSERT_NE(table, nullptr);
    table->setMaskMode(true);
    f.board->clozeBtn->setSelected(true);
    f.board->setStudyMode(2);
    ASSERT_EQ(f.board->fSearchViewController()->noteTableView(), table);
    EXPECT_FALSE(table->maskMode);
    EXPECT_FALSE(f.board->clozeBtn->isSelected());
}

// Entering review brings the card in front into the side notes' editor: the document's focus
// note first, else the notebook's.
TEST(BoardModes, ExerciseOpensTheCardInFrontInTheEditor)
{
    BoardFixture f;
    f.make();
    f.addNote(QStringLiteral("READERFOCUS"), QStringLiteral("T1"));
    f.pane->readerFocus = QStringLiteral("READERFOCUS");
    NotificationRecorder popup(QStringLiteral("PopupEditNote"));
    f.board->setStudyMode(3);
    EXPECT_TRUE(popup.infos.isEmpty()); // after 0.2 s
    ASSERT_TRUE(testwait::waitUntil([&] { return !popup.infos.isEmpty(); }, 2000));
    auto *note = popup.infos.first().value(QStringLiteral("note")).value<QlBookNote *>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->noteid(), QStringLiteral("READERFOCUS"));
    // Left again before the delay: nothing opens.
    popup.infos.clear();
    f.board->setStudyMode(2);
    f.board->setStudyMode(3);
    f.board->setStudyMode(2);
    QTest::qWait(400);
    EXPECT_TRUE(popup.infos.isEmpty());
}

// A new split shows the note open in the side notes' editor again, where the split puts it;
// the same split, no open editor, or an editor closed before it shows (as leaving review
// closes its card), shows nothing.
TEST(BoardModes, ANewSplitShowsTheEditedNoteAgain)
{
    BoardFixture f;
    f.make();
    f.addNote(QStringLiteral("EDITED"), QStringLiteral("T1"));
    f.board->setStudyMode(2);
    f.board->setBookSplitMode(1);
    NotificationRecorder opened(QStringLiteral("OpenBookDigestView"));
    f.pane->editorOpen = true;
    f.pane->editorNoteId = QStringLiteral("EDITED");
    f.board->setBookSplitMode(1);
    f.board->setBookSplitMode(2);
    ASSERT_TRUE(testwait::waitUntil([&] { return !opened.infos.isEmpty(); }, 2000));
    QTest::qWait(50);
    ASSERT_EQ(opened.infos.size(), 1);
    const QVariantMap &info = opened.infos.first();
    EXPECT_EQ(info.value(QStringLiteral("noteid")).toString(), QStringLiteral("EDITED"));
    EXPECT_EQ(info.value(QStringLiteral("topicid")).toString(), QStringLiteral("T1"));
    EXPECT_TRUE(info.value(QStringLiteral("NoteClick")).toBool());
    EXPECT_TRUE(info.value(QStringLiteral("FromNotebook")).toBool());
    opened.infos.clear();
    f.pane->editorOpen = false;
    f.board->setBookSplitMode(1);
    QTest::qWait(50);
    EXPECT_TRUE(opened.infos.isEmpty());

    f.pane->editorOpen = true;
    f.board->setBookSplitMode(2);
    f.pane->editorOpen = false;
    QTest::qWait(50);
    EXPECT_TRUE(opened.infos.isEmpty());
}

TEST(BoardModes, DocumentModeRemovesTheNotebookPaneOnlyAfterAPause)
{
    BoardFixture f;
    f.make();
    f.board->setStudyMode(2);
    QWidget *notebook = f.board->fSearchViewController()->view();
    ASSERT_EQ(notebook->parentWidget(), f.board->view());
    QElapsedTimer sinceAlone;
    sinceAlone.start();
    f.board->setDisplayMode(2);
    QTest::qWait(100);
    // Back within the pause, unless a stalled machine let it run out first.
    const bool removed = notebook->parentWidget() != f.board->view();
    EXPECT_BEFORE_DELAY(sinceAlone, 300, !removed);
    f.board->setDisplayMode(1);
    QTest::qWait(400);
    if (!removed) {
        EXPECT_EQ(notebook->parentWidget(), f.board->view());
    }
    f.board->setDisplayMode(2);
    // The removal waits 0.3 s on a timer, which a loaded machine fires late.
    WAIT_FOR(notebook->parentWidget() != f.board->view(), 20000);
    f.board->setDisplayMode(0);
    EXPECT_EQ(notebook->parentWidget(), f.board->view());
    EXPECT_FALSE(notebook->isHidden());
    EXPECT_TRUE(f.pane->view()->isHidden());
}

TEST(BoardModes, OnlyTheNotebookAloneClosesTheMenusOverThePages)
{
    // Modes: 0 the notebook alone, 1 document and notebook, 2 the document alone.
    BoardFixture f;
    f.make();
    for (const int mode : {1, 2, 0, 1}) {
        SCOPED_TRACE(mode);
        f.pane->calls.clear();
        f.board->setDisplayMode(mode);
        EXPECT_EQ(f.pane->calls.contains(QStringLiteral("closeMenusOverPages")), mode == 0);
    }
}

TEST(BoardModes, ADisplayChangeTakesDownThePenPalette)
{
    BoardFixture f;
    f.make();
    f.board->setDisplayMode(2);
    f.pane->paletteShown = true;
    f.board->setDisplayMode(2);
    EXPECT_TRUE(f.pane->paletteShown) << "a relayout in the same mode keeps the palette";
    f.board->setDisplayMode(1);
    EXPECT_FALSE(f.pane->paletteShown) << "the palette points at a bar that moved";
}

TEST(BoardModes, SameDisplayModeRelaysOutWithoutStoppingMedia)
{
    BoardFixture f;
    f.make();
    NotificationRecorder stops(QStringLiteral("StopPlayVideo"));
    f.board->setDisplayMode(2);
    EXPECT_TRUE(stops.infos.isEmpty());
    f.board->setStudyMode(2);
    EXPECT_EQ(stops.infos.size(), 1);
}

TEST(BoardModes, SideNotesCloseBesideTheNotebookAndComeBackWithTheDocument)
{
    BoardFixture f;
    f.make();
    f.board->setStudyMode(2);
    f.pane->notes = 1;
    NotificationRecorder switches(QStringLiteral("SwitchNoteLine"));
    f.board->setDisplayMode(2);
    f.board->setDisplayMode(1);
    bool closed = false;
    for (const QVariantMap &info : switches.infos)
        closed = closed || (info.contains("notemode") && !info.value("notemode").toBool());
    EXPECT_TRUE(closed);
    // Leaving the document alone with the column on remembers that it was on.
    EXPECT_TRUE(f.defaults().boolForKey("quillon_backnotemode"));
    f.pane->notes = 0;
    switches.infos.clear();
    f.board->setDisplayMode(2);
    bool reopened = false;
    for (const QVariantMap &info : switches.infos)
        reopened = reopened || info.value("notemode").toInt() == 1;
    EXPECT_TRUE(reopened);
}

TEST(BoardModes, NarrowBoardFallsBackToTheNotebookAlone)
{
    BoardFixture f;
    f.make(600, 800);
    f.board->setStudyMode(2);
    EXPECT_EQ(f.board->displayMode(), 1);
    WAIT_FOR_EQ(f.board->displayMode(), 0, 20000);
    EXPECT_EQ(f.board->bookSplitMode(), 0);
    // A wide board keeps both panes.
    f.resize(1200);
    f.board->setBookSplitMode(1);
    QTest::qWait(400);
    EXPECT_EQ(f.board->displayMode(), 1);
}

// The edit bar shows exactly while the notebook pane edits, also across a relayout of the
// board; beside the side notes in exercise mode the split line takes its place.
TEST(BoardModes, EditBarFollowsTheNotebookPaneEditing)
{
    BoardFixture f;
    f.make();
    f.board->setStudyMode(3);
    f.board->setDisplayMode(1);
    NoteSearchViewController *notebook = f.board->fSearchViewController();
    ASSERT_NE(notebook, nullptr);
    struct Step
    {
        bool editing;
        bool relayout;
    };
    for (const Step step : {Step{true, false}, Step{true, true}, Step{false, false},
                            Step{false, true}}) {
        notebook->setEditing(step.editing);
        if (step.relayout)
            f.board->setDisplayMode(1);
        const std::string what = std::string(step.editing ? "editing" : "not editing")
                                 + (step.relayout ? ", relaid out" : "");
        EXPECT_EQ(f.hidden("organizeEditBar"), !step.editing) << what;
        EXPECT_EQ(f.hidden("splitBorderLine"), step.editing) << what;
    }
}
