// SPDX-License-Identifier: AGPL-3.0-or-later
// Review masks of a notebook, two-page mode, split views, toolbar hiding, eraser deselection
// and the ink-tool options; and the selection bar's menus and deck choices.
#include "../db/NotebookFixture.h"

#include <studytools/SelectionBarMenus.h>
#include <studytools/ViewToggles.h>

#include <app/ui/QlMenuCommands.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/WidgetImages.h>

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace viewtoggles;

namespace {

// A reader whose layout loses the page, as a new page layout does.
struct LayoutReaderFake final : TwoPageReader
{
    // Starts away from 0, the page layoutBookView drops to, so a page that is not put back shows
    // as 0 instead of 12.
    long long page = 12;
    bool twoPageOff = false;
    long long currPageIndex() const override { return page; }
    void setDisableTwoPage(bool off) override { twoPageOff = off; }
    void layoutBookView(bool) override { page = 0; }
    void setPageAtIndex(long long index) override { page = index; }
};

struct ToggleHostFake final : ViewToggleHost
{
    std::shared_ptr<QlModelTool> tool;
    QString topic;
    LayoutReaderFake readerFake;
    // The lists and counters below record calls in order and are not reset within a test, so an
    // expectation on them covers every command run so far.
    QList<int> views;
    QStringList keys;
    bool lock = true;
    bool eraser = false;
    int layouts = 0;
    int dismissed = 0;
    QList<QVariantMap> refreshes;
    QString currTopic() const override { return topic; }
    std::shared_ptr<QlModelTool> modelTool() const override { return tool; }
    // The interface method is const but hands out a reader that can be changed; the cast is
    // defined because m_host, which holds readerFake, is not a const object.
    TwoPageReader *reader() const override { return const_cast<LayoutReaderFake *>(&readerFake); }
    void showViews(int count) override { views << count; }
    void dismissPopover() override { ++dismissed; }
    bool runKeyCommand(const QString &command) override
    {
        keys << command;
        return true;
    }
    bool lockToolBar() const override { return lock; }
    void setLockToolBar(bool on) override { lock = on; }
    bool autoCancelEraser() const override { return eraser; }
    void setAutoCancelEraser(bool on) override { eraser = on; }
    void layout() override { ++layouts; }
    void postRefreshAfterDBChange(const QVariantMap &info) override { refreshes << info; }
};

class ViewToggles : public dbtest::NotebookFixture
{
protected:
    // The base class sets up first, since tool() is used right after it. A failed ASSERT here
    // makes gtest skip the test body, so no test runs with m_commands still null.
    void SetUp() override
    {
        dbtest::NotebookFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath("defaults.plist"));
        m_host.tool = tool();
        m_host.topic = dbtest::topicA;
        m_commands = std::make_unique<ViewToggleCommands>(&m_host, m_defaults.get());
    }
    // Asks the tool anew at each call, so an expectation sees the options as they are after the
    // last toggle. topicA must exist, as the result is not checked for null.
    QVariantMap optionsOfA() { return tool()->getTopicFromId(dbtest::topicA)->options(); }

    // gtest builds a new fixture for each test, so the folder and the defaults file path in it are
    // new each time and no switch carries over to the next test.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    ToggleHostFake m_host;
    // Works through the host and the defaults by pointer, so it is declared after both and is
    // destroyed before them.
    std::unique_ptr<ViewToggleCommands> m_commands;
};

// The card mask is stored as a "disable" flag, so a missing key reads as on and the first toggle
// writes true to turn it off. The document mask reads as off when its key is missing, so its first
// toggle turns it on.
TEST_F(ViewToggles, AbsentOptionsLeaveOnlyTheDocumentMaskOffAndOneToggleStoresOneKey)
{
    const QVariantMap none;
    EXPECT_FALSE(maskOn(none, Mask::DocHighlight));
    EXPECT_TRUE(maskOn(none, Mask::CardHighlight));
    EXPECT_TRUE(maskOn(none, Mask::Emphasis));
    EXPECT_TRUE(maskOn(none, Mask::EmphasisRect));

    ASSERT_TRUE(optionsOfA().isEmpty());
    ASSERT_TRUE(m_commands->toggleMask(Mask::CardHighlight));
    // Compares the whole map, so a toggle that also wrote the defaults of the other masks would
    // fail here.
    EXPECT_EQ(optionsOfA(), (QVariantMap{{"maskHighlightingCardDisable", true}}));
    EXPECT_FALSE(maskOn(optionsOfA(), Mask::CardHighlight));
    ASSERT_EQ(m_host.refreshes.size(), 1);
    EXPECT_EQ(m_host.refreshes.first().value("topicid").toString(), dbtest::topicA);

    // Other options stay as they are.
    ASSERT_TRUE(m_commands->toggleMask(Mask::DocHighlight));
    EXPECT_EQ(optionsOfA().size(), 2);
    EXPECT_TRUE(maskOn(optionsOfA(), Mask::DocHighlight));
    // The change is saved: a fresh read of the store sees it.
    mainContext()->reset();
    EXPECT_TRUE(maskOn(tool()->getTopicFromId(dbtest::topicA)->options(), Mask::DocHighlight));

    // The host is asked for its topic at the time of the command; with none open the toggle has
    // nowhere to store its key and returns false.
    m_host.topic.clear();
    EXPECT_FALSE(m_commands->toggleMask(Mask::Emphasis));
}

// The fake's layout sets the page to 0, so the page can be 12 after a layout only if it was read
// before and set again afterwards. Both directions are tried, since each changes the layout.
TEST_F(ViewToggles, TwoPageModeKeepsTheReaderOnItsPage)
{
    m_commands->twoPage();
    EXPECT_TRUE(m_defaults->boolForKey("quillon_disable2page"));
    EXPECT_TRUE(m_host.readerFake.twoPageOff);
    EXPECT_EQ(m_host.readerFake.page, 12);
    m_commands->twoPage();
    EXPECT_FALSE(m_defaults->boolForKey("quillon_disable2page"));
    EXPECT_EQ(m_host.readerFake.page, 12);
}

// A segment stands for its index plus one views: 0 gives 1 and 2 gives 3, while 3 would give 4 and
// is refused. A sender of another type and a null sender add nothing either, which leaves {1, 3}.
TEST_F(ViewToggles, SplitViewsOnlyFromTheFirstThreeSegments)
{
    FlatSegmentedControl control(QVariantList{"1", "2", "3", "4"});
    QPushButton button;
    for (int segment : {0, 2, 3}) {
        control.setSelectedSegmentIndex(segment);
        m_commands->splitViewsChanged(&control);
    }
    m_commands->splitViewsChanged(&button);
    m_commands->splitViewsChanged(nullptr);
    EXPECT_EQ(m_host.views, (QList<int>{1, 3}));
}

// The stored number is the reverse of the lock: unlocked is kept as 1, locked as 0. Two calls
// return to the start, with one layout for each.
TEST_F(ViewToggles, ToolbarAndEraserSwitchesRoundTrip)
{
    m_commands->hiddenToolbar();
    EXPECT_FALSE(m_host.lock);
    EXPECT_EQ(m_defaults->integerForKey("quillon_toolbarhidden"), 1);
    m_commands->hiddenToolbar();
    EXPECT_TRUE(m_host.lock);
    EXPECT_EQ(m_defaults->integerForKey("quillon_toolbarhidden"), 0);
    EXPECT_EQ(m_host.layouts, 2);

    m_commands->autoDeselect();
    EXPECT_TRUE(m_host.eraser);
    EXPECT_TRUE(m_defaults->boolForKey("quillon_autodeselecteraser0"));
    // The counter has run since the start of the test, so the two toolbar commands and this one
    // together dismiss the popover once.
    EXPECT_EQ(m_host.dismissed, 1);

    m_commands->viewMarginList();
    EXPECT_EQ(m_host.keys, QStringList{"BookCorvanelles"});
}

// One control is passed to three commands that accept different ranges. Index 2 is taken by
// lineDetect, while the other two options keep the values they had; index 1 then shows that
// widthAdjust does react to a choice it knows.
TEST_F(ViewToggles, InkOptionsTakeOnlyTheirSegments)
{
    FlatSegmentedControl control(QVariantList{"a", "b", "c"});
    control.setSelectedSegmentIndex(2);
    m_commands->widthAdjust(&control);  // 2 is not a width choice
    m_commands->lineDetect(&control);
    m_commands->connectGesture(&control);
    EXPECT_FALSE(m_commands->inkOptions().invariableLineWidth);
    EXPECT_EQ(m_commands->inkOptions().lineDetect, 2);
    EXPECT_EQ(m_commands->inkOptions().sketchGestureConnect, 0);
    control.setSelectedSegmentIndex(1);
    m_commands->widthAdjust(&control);
    EXPECT_TRUE(m_commands->inkOptions().invariableLineWidth);
    EXPECT_TRUE(ViewToggleCommands::getInkToolCommands().isEmpty());
}

// --- Selection bar ---

using namespace selectionbar;

// A row without a title gives an empty string rather than being dropped, so such a row still makes
// the comparison fail.
QStringList titles(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value("title").toString();
    return out;
}

struct OverflowCase
{
    // Becomes part of the gtest test name, so it must be unique within the suite and use only
    // letters, digits and underscores.
    const char *name;
    BarState state;
    QStringList rows;
    // The titles from `rows` that are shown greyed, in the same order; a disabled row has to be
    // listed in both.
    QStringList disabled;
};

class OverflowRows : public testing::TestWithParam<OverflowCase>
{
};

TEST_P(OverflowRows, HiddenButtonsAndOrganizeActionsInBarOrder)
{
    const OverflowCase &c = GetParam();
    QObject pane;
    const QVariantList rows = overflowRows(c.state, &pane);
    EXPECT_EQ(titles(rows), c.rows);
    QStringList disabled;
    for (const QVariant &r : rows) {
        // A row without the "disabled" key converts to 0 and so counts as enabled.
        if (r.toMap().value("disabled").toInt() == 1)
            disabled << r.toMap().value("title").toString();
        EXPECT_EQ(QlMenuCommands::targetOf(r.toMap().value("object")), &pane);
        // Each row shows the picture of the bar button or command it stands for.
        EXPECT_FALSE(WidgetImages::whollyTransparent(r.toMap().value("image").value<QImage>()))
            << r.toMap().value("title").toString().toStdString();
    }
    EXPECT_EQ(disabled, c.disabled);
}

// A bar with no room for any of its six buttons, so each has to come back as an overflow row.
// Merge is also disabled, to show that its row is still listed but carries the disabled mark.
BarState narrowBar(int studyMode, bool editable)
{
    BarState s;
    s.studyMode = studyMode;
    s.selectionEditable = editable;
    // Goes through pointers, so the buttons of `s` themselves are changed; a list of BarButton
    // values would change copies.
    for (BarButton *b : {&s.del, &s.link, &s.summary, &s.merge, &s.regroup, &s.tag})
        b->hidden = true;
    s.merge.enabled = false;
    return s;
}

// Leaves the buttons as BarState makes them, so the rows expected for it are organize actions and
// none stands for a bar button.
BarState imageFirstOrganize()
{
    BarState s;
    s.studyMode = 2;
    s.selectionEditable = true;
    s.someImageFirst = true;
    return s;
}

// Differs from imageFirstOrganize in the two edit flags alone. In the cases below that removes
// "Remove from MindMap" and "CopyToDeck" and disables "CopyToMindMap", while the text switch stays
// because someImageFirst is still set.
BarState draftSelected()
{
    BarState s = imageFirstOrganize();
    s.selectionEditable = false;
    s.documentEditable = false;
    return s;
}

// The first case fills BarState by position, so it depends on the order of that struct's fields.
INSTANTIATE_TEST_SUITE_P(
    Bars, OverflowRows,
    testing::Values(
        OverflowCase{"wideBarInReview", BarState{{}, {}, {}, {}, {}, {}, 3, true}, {}, {}},
        OverflowCase{"narrowBarReading", narrowBar(0, true),
                     {"DeleteHighlight", "LinkNote", "Summary", "Merge", "ReGroup", "Hashtag",
                      "CopyToDeck"},
                     {"Merge"}},
        OverflowCase{"imageFirstNoteOffersText", imageFirstOrganize(),
                     {"Remove from MindMap", "CopyToMindMap", "TextHighlight", "Clear Format",
                      "CopyToDeck"},
                     {}},
        OverflowCase{"draftInSelection", draftSelected(),
                     {"CopyToMindMap", "TextHighlight", "Clear Format"},
                     {"CopyToMindMap"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Text and Image in the organize mode: each selected note counts only when it can show text
// first and the document view lets that note be edited.
struct SelectedNote
{
    const char *id;
    bool textFirst;
    bool canTextFirst;
    bool editable;
};

struct TextFirstCase
{
    const char *name;
    QList<SelectedNote> notes;
    QStringList offered; // of "TextHighlight" and "Image", in menu order
};

class TextFirstSwitches : public dbtest::NotebookFixture,
                          public testing::WithParamInterface<TextFirstCase>
{
};

// Builds real notes from the case, lets offerTextFirstSwitches fill the bar state, then reads the
// outcome from the menu rows. This checks both steps together.
TEST_P(TextFirstSwitches, CountOnlyNotesTheDocumentViewLetsEdit)
{
    const TextFirstCase &c = GetParam();
    QList<QlBookNote *> selection;
    QStringList refused;
    for (const SelectedNote &n : c.notes) {
        // The ids are the keys by which the predicate below refuses a note, so they must differ
        // within one case.
        QlBookNote *note = insertNote(mainContext(), {{"noteid", n.id}, {"topicid", dbtest::topicB}});
        note->setHighlight_text(QStringLiteral("words"));
        if (n.canTextFirst)
            note->setHighlight_pic(QVariantMap{{QStringLiteral("paint"), QStringLiteral("p")}});
        note->setTextFirst(n.textFirst);
        if (!n.editable)
            refused << n.id;
        selection << note;
    }
    BarState s;
    s.studyMode = 2;
    // One refused note makes the whole selection not editable, yet the switches may still be
    // offered for the others: with "a" editable and "b" refused, "TextHighlight" is expected.
    s.selectionEditable = refused.isEmpty();
    offerTextFirstSwitches(s, selection, [&refused](const QString &id) { return !refused.contains(id); });
    QObject pane;
    QStringList offered;
    for (const QString &title : titles(overflowRows(s, &pane)))
        if (title == QLatin1String("TextHighlight") || title == QLatin1String("Image"))
            offered << title;
    EXPECT_EQ(offered, c.offered);
}

// In the first case "b" is text first and would call for "Image", but it is refused, so only "a"
// counts and "TextHighlight" is left. The second case swaps the refusal and expects "Image". In
// the last one neither note has a picture, so there is nothing to switch between.
INSTANTIATE_TEST_SUITE_P(
    Selections, TextFirstSwitches,
    testing::Values(
        TextFirstCase{"imageFirstAndRefusedTextFirst",
                      {{"a", false, true, true}, {"b", true, true, false}}, {"TextHighlight"}},
        TextFirstCase{"refusedImageFirstAndTextFirst",
                      {{"a", false, true, false}, {"b", true, true, true}}, {"Image"}},
        TextFirstCase{"bothEditable", {{"a", false, true, true}, {"b", true, true, true}},
                      {"TextHighlight", "Image"}},
        TextFirstCase{"onlyRefused", {{"a", false, true, false}}, {}},
        TextFirstCase{"noPictureToShow", {{"a", false, false, true}, {"b", true, false, true}}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

class DeckChoices : public dbtest::NotebookFixture
{
};

TEST_F(DeckChoices, NewerCopyFirstAndUntitledDecksLeftOut)
{
    // n11 in deck C is a flashcard of n12; a newer copy goes into notebook B, one into a
    // notebook that does not exist.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    // The copies count as flashcards of n12 through two fields together: this flag in zindex and
    // the id of n12 in evernoteid.
    const int flashcard = int(QlNoteFlags::FlashcardMask);
    insertNote(mainContext(), {{"noteid", "newer"}, {"topicid", dbtest::topicB},
                               {"evernoteid", dbtest::nid(12)}, {"zindex", flashcard},
                               {"highlight_date", base}});
    // Dated a day after "newer", so it would come first if cards without a deck title were kept;
    // the size of 2 and the first id both rule that out.
    insertNote(mainContext(), {{"noteid", "lost"}, {"topicid", "no-such-notebook"},
                               {"evernoteid", dbtest::nid(12)}, {"zindex", flashcard},
                               {"highlight_date", base.addDays(1)}});
    tool()->savedb();
    const QList<DeckCard> cards = flashcardsOfNote(dbtest::nid(12), *tool());
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards.at(0).noteid, "newer");
    EXPECT_EQ(cards.at(0).deckTitle, "Beta");
    EXPECT_EQ(cards.at(1).noteid, dbtest::nid(11));
    EXPECT_TRUE(flashcardsOfNote({}, *tool()).isEmpty());
}

} // namespace
