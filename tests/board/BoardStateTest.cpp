// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's state after construction: first-start defaults, migrations of older settings,
// archived pen lists and the remembered split modes.
#include "BoardFixture.h"

#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>

#include <gtest/gtest.h>

// Builds the board on empty defaults, then reads back both what the controller reports and what
// construction itself wrote to the defaults.
TEST(BoardState, FirstStartWithEmptyDefaults)
{
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    EXPECT_DOUBLE_EQ(b.boardPanelRatio(), 0.5);
    // The width follows from the ratio: 600 at 0.5 implies a board 1200 wide, the same base that
    // gives 360 for a stored ratio of 0.3.
    EXPECT_EQ(b.boardPanelWidth(), 600);
    EXPECT_EQ(b.studyMode(), 0);
    EXPECT_EQ(b.displayMode(), 2);
    EXPECT_EQ(b.bookSplitMode(), 1);
    EXPECT_TRUE(b.sketchGesture());
    EXPECT_TRUE(b.syncDocMapSketch());
    EXPECT_FALSE(b.sketchModeInDoc());
    EXPECT_FALSE(b.sketchModeInMap());
    EXPECT_EQ(b.draggingCopy(), 4);
    EXPECT_TRUE(b.lockToolBar());
    EXPECT_EQ(b.backNotebookMode(), 1);
    EXPECT_TRUE(b.ocrOnTurnPage());
    // ASSERT rather than EXPECT, because first() below must not run on an empty list.
    ASSERT_EQ(b.penInfoList().size(), 1);
    ASSERT_EQ(b.penBtnList().size(), 1);
    EXPECT_EQ(b.penInfoList().first().toMap().value("width").toDouble(), 3);
    EXPECT_EQ(b.penInfoList().first().toMap().value("color").value<QColor>(), QColor(Qt::black));
    ASSERT_EQ(b.brushInfoList().size(), 1);
    const QVariantMap brush = b.brushInfoList().first().toMap();
    EXPECT_EQ(brush.value("width").toDouble(), 22);
    const QColor olive = brush.value("color").value<QColor>();
    // QColor keeps its channels as integers, so 0.3 does not come back exactly. The tolerance
    // allows for 16-bit channels but not for 8-bit ones, where 77/255 is already 0.002 away.
    EXPECT_NEAR(olive.redF(), 0.3, 1e-3);
    EXPECT_NEAR(olive.blueF(), 0, 1e-3);
    EXPECT_NEAR(olive.alphaF(), 0.3, 1e-3);
    EXPECT_TRUE(f.defaults().boolForKey("quillon_nonwholeword"));
    // The validity check shows that the key was really written; the false on the next line could
    // not show that by itself.
    EXPECT_TRUE(f.defaults().objectForKey("quillon_dragdropmode").isValid());
    EXPECT_FALSE(f.defaults().boolForKey("quillon_dragdropmode"));
    // An exact match is possible because the start of the period is compared with the fixture's
    // own clock, not with the time of day.
    EXPECT_EQ(f.defaults().objectForKey("quillon_ocrperiodstart").toDateTime(), f.shell.clock);
    // Hidden after construction: the board waits for a notebook.
    QlUIZizidozevuController fresh(nullptr);
    EXPECT_TRUE(fresh.isViewHidden());
    // isHidden() asks about the widget itself. A child of a hidden board is not visible in any
    // case, so !isVisible() would hold even if this view had been left shown.
    EXPECT_TRUE(fresh.viewNamed("blockUIView")->isHidden());
    EXPECT_TRUE(fresh.viewNamed("speechToolbar")->isHidden());
}

// Stored values and what construction makes of them, one row per setting.
struct StoredCase
{
    // Becomes the last part of the test's name through the generator at the end of the suite, so
    // it must be unique and hold only characters GoogleTest accepts there, such as letters and
    // digits.
    const char *name;
    // Written to the defaults in key order, since that is how QVariantMap iterates; a row cannot
    // depend on the order in which it lists its keys.
    QVariantMap stored;
    // Runs after construction and gets the whole fixture, so a row can check the board and the
    // defaults that a migration rewrote.
    std::function<void(BoardFixture &)> check;
};

class BoardStored : public testing::TestWithParam<StoredCase>
{
};

// The row's values must be in the defaults before make(), since it is construction that reads and
// migrates them; written later they would test nothing.
TEST_P(BoardStored, ConstructionReadsAndMigrates)
{
    BoardFixture f;
    const QVariantMap &stored = GetParam().stored;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        f.defaults().setObjectForKey(it.value(), it.key());
    f.make();
    GetParam().check(f);
}

// Pen, brush and parked-recognition settings are stored as archive bytes, not as plain variants,
// so rows for them pass their values through here.
static QByteArray archived(const QVariant &value)
{
    return Archive::encode(value);
}

INSTANTIATE_TEST_SUITE_P(
    Board, BoardStored,
    testing::Values(
        StoredCase{"zeroRatioIsMissing",
                   {{"quillon_boardpanelratio", 0.0}},
                   [](BoardFixture &f) { EXPECT_DOUBLE_EQ(f.board->boardPanelRatio(), 0.5); }},
        StoredCase{"storedRatio",
                   {{"quillon_boardpanelratio", 0.3}},
                   [](BoardFixture &f) {
                       EXPECT_DOUBLE_EQ(f.board->boardPanelRatio(), 0.3);
                       EXPECT_EQ(f.board->boardPanelWidth(), 360);
                   }},
        StoredCase{"oldSketchKeyMovesToBothSides",
                   {{"quillon_sketchmode", true}},
                   [](BoardFixture &f) {
                       // The old key must be gone once its value has been copied to the two newer
                       // ones, or it would still be there to migrate at the next start.
                       EXPECT_FALSE(f.defaults().objectForKey("quillon_sketchmode").isValid());
                       EXPECT_TRUE(f.defaults().boolForKey("quillon_sketchmode_map"));
                       EXPECT_TRUE(f.defaults().boolForKey("quillon_sketchmode_doc"));
                       // Handwriting is off in this application: both modes end off.
                       EXPECT_FALSE(f.board->sketchModeInDoc());
                       EXPECT_FALSE(f.board->sketchModeInMap());
                   }},
        StoredCase{"forcedRecognitionListMovesIntoTheMap",
                   {{"quillon_md5links", "AAA|BBB|AAA"},
                    {"quillon_ocrpromap",
                     QVariantMap{{"BBB", QVariantMap{{"lang", "deu"}}}}}},
                   [](BoardFixture &f) {
                       const QVariantMap map = f.defaults().dictionaryForKey("quillon_ocrpromap");
                       // "AAA|BBB|AAA" names two documents, the repeated one counted once: AAA
                       // gets a new entry and BBB keeps the one it had.
                       EXPECT_EQ(map.size(), 2);
                       EXPECT_TRUE(map.value("AAA").toMap().value("force").toBool());
                       EXPECT_TRUE(map.value("BBB").toMap().value("force").toBool());
                       // The force flag is merged into the existing entry; replacing the entry
                       // would lose its language.
                       EXPECT_EQ(map.value("BBB").toMap().value("lang").toString(), "deu");
                       EXPECT_FALSE(f.defaults().objectForKey("quillon_md5links").isValid());
                       // The board's own copy must include the migrated entries, not the map as it
                       // was before the move.
                       EXPECT_EQ(f.board->proOCRMd5Map(), map);
                   }},
        StoredCase{"threeStoredPens",
                   {{"quillon_peninfolist",
                     archived(QVariantList{QVariantMap{{"width", 1}}, QVariantMap{{"width", 2}},
                                           QVariantMap{{"width", 4}}})},
                    {"quillon_brushinfolist",
                     archived(QVariantList{QVariantMap{{"width", 10}}, QVariantMap{{"width", 20}}})}},
                   [](BoardFixture &f) {
                       // One button is made for each stored pen; the ASSERT also protects at(2)
                       // below.
                       ASSERT_EQ(f.board->penBtnList().size(), 3);
                       EXPECT_EQ(f.board->penInfoList().at(2).toMap().value("width").toInt(), 4);
                       EXPECT_EQ(f.board->brushBtnList().size(), 2);
                   }},
        StoredCase{"penListOfTheWrongShapeKeepsTheDefault",
                   {{"quillon_peninfolist", archived(QVariantMap{{"width", 1}})},
                    {"quillon_brushinfolist", QByteArray("not an archive")}},
                   [](BoardFixture &f) {
                       EXPECT_EQ(f.board->penBtnList().size(), 1);
                       // The archive decodes, but to a map instead of a list, so its width of 1 is
                       // ignored and the default pen of 3 stays.
                       EXPECT_EQ(f.board->penInfoList().first().toMap().value("width").toInt(), 3);
                       // These bytes do not decode at all, and the result is the same: the single
                       // default brush.
                       EXPECT_EQ(f.board->brushBtnList().size(), 1);
                   }},
        StoredCase{"parkedRecognitionsOfTheWrongShapeAreIgnored",
                   {{"quillon_delayocrmap", archived(QVariantList{1, 2})}},
                   [](BoardFixture &f) { EXPECT_TRUE(f.board->delayOCRNoteMap().isEmpty()); }},
        StoredCase{"parkedRecognitions",
                   {{"quillon_delayocrmap", archived(QVariantMap{{"N1", true}})}},
                   [](BoardFixture &f) {
                       EXPECT_EQ(f.board->delayOCRNoteMap().keys(), QStringList{"N1"});
                   }},
        StoredCase{"organizeSplitRemembered",
                   {{"quillon_studymode", 2}, {"quillon_booksplitmode", 0}},
                   [](BoardFixture &f) { EXPECT_EQ(f.board->bookSplitMode(), 0); }},
        StoredCase{"exerciseWithoutRememberedSplit",
                   {{"quillon_studymode", 3}, {"quillon_booksplitmode", 0}},
                   [](BoardFixture &f) { EXPECT_EQ(f.board->bookSplitMode(), 1); }},
        StoredCase{"toolbarShownAndOtherCopyMode",
                   {{"quillon_toolbarhidden", false}, {"quillon_draggingcopymode0", 2},
                    {"quillon_backnotebookmode", 0}, {"quillon_ocronlongpress", true}},
                   [](BoardFixture &f) {
                       EXPECT_TRUE(f.board->lockToolBar());
                       EXPECT_EQ(f.board->draggingCopy(), 2);
                       EXPECT_EQ(f.board->backNotebookMode(), 0);
                       // The long-press setting works the other way round for this flag: stored as
                       // true it turns off recognition on page turns, which is on by default.
                       EXPECT_FALSE(f.board->ocrOnTurnPage());
                   }},
        StoredCase{"lockedFocusHoldsOnlyInOrganize",
                   {{"quillon_lockfocusnote", true}, {"quillon_studymode", 1}},
                   [](BoardFixture &f) {
                       // The stored lock is masked by the study mode, not cleared: it reads false
                       // in mode 1, true in mode 2 and false again in mode 3, with nothing stored
                       // in between.
                       EXPECT_FALSE(f.board->lockFocusNote());
                       f.board->setStudyMode(2);
                       EXPECT_TRUE(f.board->lockFocusNote());
                       f.board->setStudyMode(3);
                       EXPECT_FALSE(f.board->lockFocusNote());
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BoardState, EveryButtonHasAnAccessibleName)
{
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    const QList<Button *> buttons = b.view()->findChildren<Button *>();
    // Without a lower bound the loop would pass on an empty list, for example if the view were
    // built without its buttons.
    ASSERT_GT(buttons.size(), 30);
    for (Button *button : buttons)
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
}

TEST(BoardState, PressingAPenSelectsItBeforeItsAction)
{
    BoardFixture f;
    // Two pens are stored before construction so that index 1 exists; the default list has only
    // one.
    f.defaults().setObjectForKey(
        archived(QVariantList{QVariantMap{{"width", 1}}, QVariantMap{{"width", 2}}}),
        "quillon_peninfolist");
    QlUIZizidozevuController &b = f.make();
    // Only the press is sent, with no release or click, so the selection has to happen on
    // touch-down. The index must reach the defaults as well as the board.
    emit b.penBtnList().at(1)->pressed();
    EXPECT_EQ(b.penIndex(), 1);
    EXPECT_EQ(f.defaults().integerForKey("quillon_penindex"), 1);
}
