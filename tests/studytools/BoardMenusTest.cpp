// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's review, document and more menus and its excerpt settings panel: which rows each
// state shows, their switches, sections and heights, and the menus opened on a board.
#include "../board/BoardFixture.h"

#include <app/ui/QlUIMenuController.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <studytools/BoardMenus.h>
#include <studytools/ExcerptSettings.h>
#include <studytools/MenuHooks.h>
#include <studytools/StudyCommands.h>
#include <studytools/StudyTimers.h>
#include <widgets/BubbleTooltipView.h>
#include <widgets/QlUIPopoverController.h>

#include <QAction>
#include <QPointer>
#include <QTest>
#include <TestWait.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using boardmenus::Menu;
using boardmenus::MenuState;

namespace {

// Every row sits in exactly one section, in order, and the height is what the rows and headers
// add up to.
void expectConsistent(const Menu &m, const char *label)
{
    // Row index at which the following section has to begin. For a menu of 11 rows split 4 and 7,
    // the offsets must be 0 and 4 and the walk must end at 11, so a gap, an overlap or a row left
    // outside the sections fails.
    int next = 0;
    for (const boardmenus::Section &s : m.sections) {
        EXPECT_EQ(s.offset, next) << label << " " << s.title.toStdString();
        next = s.offset + s.count;
    }
    // A menu without sections has nothing to add up to its rows, so only its height is checked.
    if (!m.sections.isEmpty()) {
        EXPECT_EQ(next, m.rows.size()) << label;
    }
    // A row height of 0 means the row takes the menu's common rowHeight; any other value replaces
    // it for that row.
    double h = 0;
    for (const boardmenus::Row &r : m.rows)
        h += r.height ? r.height : m.rowHeight;
    // The first section has no header drawn, so there is one header fewer than there are sections.
    // The guard also keeps a menu with no sections from being charged minus one header.
    if (m.sections.size() > 1)
        h += m.headerHeight * (m.sections.size() - 1);
    EXPECT_EQ(m.height, h) << label;
}

QStringList sectionTitles(const Menu &m)
{
    QStringList out;
    for (const boardmenus::Section &s : m.sections)
        out << s.title;
    return out;
}

} // namespace

TEST(BoardMenus, ReviewMenu)
{
    MenuState s;
    // A fresh MenuState has no note editor open, and that alone empties the menu; the flags set
    // next matter only once noteEditorOpen is true.
    EXPECT_TRUE(boardmenus::reviewMenu(s).rows.isEmpty()) << "no note editor: nothing";
    s.noteEditorOpen = true;
    // A row stands in for a button that is out of sight. With all four buttons marked as shown,
    // only the mask switches remain: 4 rows of 44 make the 176 expected below.
    s.docModeReviewBtnHidden = s.studyModeReviewBtnHidden = s.undoBtnHidden = s.redoBtnHidden = false;
    s.notebookOptions = {{"maskHighlighting", true}, {"maskEmphasisDisable", true}};
    Menu m = boardmenus::reviewMenu(s);
    EXPECT_EQ(m.titles(), (QStringList{"Mask the highlighter on document", "Mask the highlighter on card",
                                       "Mask the emphasis", "Mask the emphasis rect"}));
    EXPECT_EQ(m.height, 176);
    QList<bool> on;
    for (const boardmenus::Row &r : m.rows) {
        EXPECT_TRUE(r.isSwitch);
        on << r.checked;
    }
    // The stored maskEmphasisDisable works in reverse: true there makes "Mask the emphasis" read
    // false. The other three switches are expected on although the state stores only one other
    // option.
    EXPECT_EQ(on, (QList<bool>{true, true, false, true}));
    // Hiding two buttons puts two rows in front of the four switches, hence 6 * 44 below. Undo is
    // then greyed by undoEnabled rather than left out, so its place in the menu stays put.
    s.docModeReviewBtnHidden = s.undoBtnHidden = true;
    s.undoEnabled = false;
    m = boardmenus::reviewMenu(s);
    EXPECT_EQ(m.titles().mid(0, 2), (QStringList{"Focus on the book", "Undo"}));
    EXPECT_TRUE(m.rows[1].disabled);
    EXPECT_EQ(m.height, 6 * 44);
}

TEST(BoardMenus, DocumentMenu)
{
    MenuState s;
    // The cases further down leave displayMode at its default and do get rows, so it is the 0 here
    // that empties the menu.
    s.displayMode = 0;
    EXPECT_TRUE(boardmenus::documentMenu(s).rows.isEmpty());
    struct Case
    {
        const char *name;
        MenuState state;
        QStringList titles;
        // Number of rows expected in the first section, which is also the offset at which the
        // second one starts.
        int firstSection;
    };
    // The base state that the other three are copied from, so each case differs only in the fields
    // it sets itself. Fields added here reach all four expected title lists.
    MenuState noting;
    noting.studyMode = 1;
    noting.pdf = true;
    noting.hasDocument = true;
    noting.undoBtnHidden = false;
    noting.redoBtnHidden = false;
    noting.searchBookNotetakeBtnHidden = false;
    noting.contentsNotetakeBtnHidden = false;
    // Picks the wording of one row: true gives "Remove bookmark", while a state without it gives
    // "Add bookmark", as the more menu's note-taking case shows.
    noting.bookmarking = true;
    // Each change shows in the expected titles: pageLayout 1 gives BookDirVerticalN instead of the
    // horizontal row, canTwoPageMode adds "Two page mode", the EPUB brings "View Pictures" and
    // loses the page number and crop rows, and rightMapMode turns on the "Book on Left" switch.
    MenuState organizing = noting;
    organizing.studyMode = 2;
    organizing.pdf = false;
    organizing.epub = true;
    organizing.pageLayout = 1;
    organizing.canTwoPageMode = true;
    organizing.rightMapMode = true;
    // Two rows go compared with the base case: Cooperate, which leaves 3 rows instead of 4 in the
    // first section, and "Edit PDF Pages" from the second.
    MenuState shared = noting;
    shared.notebookShared = true;
    shared.editable = false;
    MenuState layersInSight = noting;
    layersInSight.layersBtnHidden = false;
    const Case cases[] = {
        {"note-taking on a PDF: the layers list with the study bar away", noting,
         {"Go Topic", "Export", "CardsToSpeech", "Cooperate", "Styles", "BookDirHorizonN", "Go page number",
          "Remove bookmark", "Crop", "Edit PDF Pages", "Annotation layers"},
         4},
        {"the layers button in sight lists the layers itself", layersInSight,
         {"Go Topic", "Export", "CardsToSpeech", "Cooperate", "Styles", "BookDirHorizonN", "Go page number",
          "Remove bookmark", "Crop", "Edit PDF Pages"},
         4},
        {"organizing beside an EPUB", organizing,
         {"Focus on the book", "Styles", "BookDirVerticalN", "Two page mode", "Remove bookmark", "View Pictures",
          "Multi views", "Book on Left"},
         1},
        {"a shared notebook never offers Cooperate", shared,
         {"Go Topic", "Export", "CardsToSpeech", "Styles", "BookDirHorizonN", "Go page number", "Remove bookmark",
          "Crop", "Annotation layers"},
         3},
    };
    for (const Case &c : cases) {
        const Menu m = boardmenus::documentMenu(c.state);
        EXPECT_EQ(m.titles(), c.titles) << c.name;
        // Fatal because the next lines index the first section; a failure here ends the whole
        // test, not just this case.
        ASSERT_EQ(m.sections.size(), 2) << c.name;
        EXPECT_TRUE(m.sections[0].noheader) << c.name;
        EXPECT_EQ(m.sections[0].count, c.firstSection) << c.name;
        expectConsistent(m, c.name);
    }
    const Menu m = boardmenus::documentMenu(organizing);
    EXPECT_TRUE(m.rows.last().isSwitch && m.rows.last().checked) << "book on the left follows the map side";
    // Row 2 is the page direction row, which takes its picture from pageLayout as well as its
    // title.
    EXPECT_EQ(m.rows[2].image, QStringLiteral("verticalflip"));

    // Beside an EPUB every row of the reading section shows its picture, in either direction.
    MenuState reading = organizing;
    reading.canTwoPageMode = false;
    for (const int layout : {0, 1}) {
        reading.pageLayout = layout;
        for (const boardmenus::Row &r : boardmenus::documentMenu(reading).rows) {
            if (!r.image.isEmpty()) {
                EXPECT_FALSE(menuhooks::menuImage(r.image).isNull())
                    << r.title.toStdString() << ": no picture " << r.image.toStdString();
            }
        }
    }
}

TEST(BoardMenus, MoreMenu)
{
    MenuState review;
    review.studyMode = 3;
    Menu m = boardmenus::moreMenu(review);
    EXPECT_TRUE(m.rows.isEmpty());
    EXPECT_EQ(sectionTitles(m), QStringList{"Display styles"});
    // The menu still has its "Display styles" section, but a lone first section adds no header
    // height, so with no rows the total is 0.
    EXPECT_EQ(m.height, 0);

    MenuState organize;
    organize.studyMode = 2;
    organize.displayMode = 1;
    organize.notebookOptions = {{"enableTextLinks", true}};
    // Rows handed in by the caller; they appear in the Organize section under their own titles,
    // here as the seventh row, "Sort by page".
    organize.organizeRows = {QVariantMap{{"title", "Sort by page"}}};
    m = boardmenus::moreMenu(organize);
    EXPECT_EQ(sectionTitles(m), (QStringList{"Display styles", "Organize", "Text Links", "Locate"}));
    EXPECT_EQ(m.titles(),
              (QStringList{"Undo", "Redo", "Search in book(read mode)", "Import", "CardsToSpeech", "Cooperate",
                           "Sort by page", "Text Links", "Manage Dictionaries", "Sync Book on clicking MindMap",
                           "Sync MindMap on clicking Book", "Sync Location To Other Window"}));
    // 480 for twelve rows plus 72 for the three headers that four sections need. The last 4 must
    // come from the rows' own heights, since expectConsistent finds the same total of 556 from
    // rows and headers.
    EXPECT_EQ(m.height, 12 * 40 + 3 * 24 + 4);
    EXPECT_TRUE(m.rows[7].checked);
    expectConsistent(m, "organize");
    // The second argument adds 44 to the height and nothing else is compared: 556 becomes 600.
    EXPECT_EQ(boardmenus::moreMenu(organize, true).height, m.height + 44);
    organize.phone = true;
    organize.displayMode = 2;
    organize.undoBtnHidden = organize.redoBtnHidden = false;
    organize.notebookShared = true;
    m = boardmenus::moreMenu(organize);
    EXPECT_EQ(sectionTitles(m), (QStringList{"Display styles", "Organize", "Text Links"}));
    EXPECT_FALSE(m.titles().contains("Cooperate"));
    expectConsistent(m, "organize, phone");

    // Reading and note-taking: the reading rows are covered by "Read" in both (note-taking
    // shows them too, and the height counts them).
    MenuState reading;
    reading.studyMode = 0;
    reading.pdf = true;
    reading.contentsBtnHidden = false;
    reading.layersBtnHidden = false;
    reading.searchBookBtnHidden = false;
    reading.exportBtnHidden = false;
    m = boardmenus::moreMenu(reading);
    EXPECT_EQ(sectionTitles(m), (QStringList{"Display styles", "Read", "NoteTaking"}));
    // NoteTaking is the last section, so everything from its offset to the end belongs to it. The
    // "Read" section checked further down lies in the middle and needs its count as well.
    EXPECT_EQ(m.titles().mid(m.sections[2].offset),
              (QStringList{"Read-Only mode", "Excerpt Settings"}));
    expectConsistent(m, "reading");
    MenuState noting = reading;
    noting.studyMode = 1;
    // This is the difference that makes "Annotation layers" the last row; in the reading state
    // above, with the button shown, the list ends at "Excerpt Settings".
    noting.layersBtnHidden = true;
    m = boardmenus::moreMenu(noting);
    EXPECT_EQ(sectionTitles(m), (QStringList{"Display styles", "Read", "NoteTaking"}));
    EXPECT_EQ(m.titles().mid(m.sections[1].offset, m.sections[1].count),
              (QStringList{"Styles", "BookDirHorizonN", "Go page number", "Add bookmark", "Crop", "Edit PDF Pages"}));
    EXPECT_EQ(m.titles().last(), QStringLiteral("Annotation layers"));
    expectConsistent(m, "note-taking");

    // Every row that names a picture finds it, in every study mode, beside a PDF and an EPUB,
    // in either page direction, with every optional row shown (the Import row, the crop,
    // page and pencil rows had none).
    MenuState all;
    all.hasDocument = all.canTwoPageMode = all.narrow = all.marginListAvailable = true;
    all.applePencilMode = true;
    all.highlightMode = 1;
    // Three modes, two document kinds and two layouts make 12 states, each tried in both menus.
    // Mode 3 is not among them; the more menu gave no rows for it above.
    for (const int mode : {0, 1, 2}) {
        for (const bool pdf : {true, false}) {
            for (const int layout : {0, 1}) {
                all.studyMode = mode;
                all.pdf = pdf;
                all.epub = !pdf;
                all.pageLayout = layout;
                // Tied to the layout so that the "Add bookmark" and "Remove bookmark" rows both
                // come up without a fourth loop.
                all.bookmarking = layout == 1;
                for (const Menu &menu : {boardmenus::moreMenu(all), boardmenus::documentMenu(all)})
                    for (const boardmenus::Row &r : menu.rows)
                        if (!r.image.isEmpty()) {
                            EXPECT_FALSE(menuhooks::menuImage(r.image).isNull())
                                << "mode " << mode << (pdf ? " pdf" : " epub") << " " << r.title.toStdString()
                                << ": no picture " << r.image.toStdString();
                        }
            }
        }
    }
}

TEST(BoardMenus, OpenOnTheBoard)
{
    // Has to come before the board is made, so that the board finds its study commands. The maker
    // is shared by the whole process, which is why the test empties it again at its end.
    installStudyCommands();
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    b.setStudyMode(2);
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("more:"), b.sortBtn));
    QlUIPopoverController *popover = b.popover();
    ASSERT_NE(popover, nullptr);
    auto *menu = qobject_cast<QlUIMenuController *>(popover->contentViewController());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(popover->popoverPreferContentSize().width(), 300);
    const QVariantList rows = menu->commandTable();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(menu->rowHeight(), 40);
    // The popover size is in whole pixels while the menu's height is a double, hence the cast.
    EXPECT_EQ(int(menu->contentHeight()), popover->popoverPreferContentSize().height());
    // An open more menu is rebuilt in place.
    b.setSyncWindowPos(true);
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("updateMoreMenu"), nullptr));
    EXPECT_EQ(b.popover(), popover);
    // Starts as false so that a table without the sync row fails just like one whose switch is
    // off.
    bool syncOn = false;
    for (const QVariant &r : menu->commandTable())
        if (r.toMap().value("selector").toString() == QLatin1String("toggleSyncToWindow:"))
            syncOn = r.toMap().value("checked").toBool();
    EXPECT_TRUE(syncOn);
    // Without a note editor the review menu leaves the open popover alone.
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("reviewmore:"), b.exerciseMoreBtn));
    EXPECT_EQ(b.popover(), popover);
    // In display mode 0 the document menu opens with no rows.
    b.setDisplayMode(0);
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("bookmore:"), nullptr));
    // Fetched again from the board, because opening another menu may replace the controller held
    // in menu.
    auto *empty = qobject_cast<QlUIMenuController *>(b.popover()->contentViewController());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->commandTable().isEmpty());
    // A book the reader has open offers its pictures, though the pane reports no kind for it.
    b.setDisplayMode(1);
    f.pane->bookOpen = true;
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("bookmore:"), nullptr));
    auto *bookMenu = qobject_cast<QlUIMenuController *>(b.popover()->contentViewController());
    ASSERT_NE(bookMenu, nullptr);
    QStringList selectors;
    for (const QVariant &r : bookMenu->commandTable())
        selectors << r.toMap().value("selector").toString();
    EXPECT_TRUE(selectors.contains(QStringLiteral("viewPictures:"))) << selectors.join(' ').toStdString();
    BoardStudyCommands::setMaker({});
}

// The layers list is offered by a menu exactly when the study bar's layers button is out of
// sight: reading shows the button, note-taking puts the whole study bar away (the button's own
// flag still says shown).
TEST(BoardMenus, LayersListReachableWhereTheButtonIsNot)
{
    installStudyCommands();
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    b.setDisplayMode(1);
    // Returns a word instead of a bool, so a failed comparison tells whether the command did not
    // run, no menu came up, or the row was missing. The row is found by selector, which does not
    // depend on its title.
    const auto offered = [&b](const char *command, QWidget *anchor) {
        if (!b.runCommandIfAvailable(QString::fromLatin1(command), anchor))
            return std::string("not run");
        auto *menu = qobject_cast<QlUIMenuController *>(b.popover()->contentViewController());
        if (!menu)
            return std::string("no menu");
        for (const QVariant &r : menu->commandTable())
            if (r.toMap().value("selector").toString() == QLatin1String("viewLayers:"))
                return std::string("offered");
        return std::string("not offered");
    };
    b.setStudyMode(0);
    // isVisibleTo takes hidden parents into account up to the window, and works even when the
    // window itself is not on screen. Asking the button alone would miss a study bar that is
    // hidden as a whole.
    ASSERT_TRUE(b.layersBtn->isVisibleTo(b.layersBtn->window()));
    EXPECT_EQ(offered("more:", b.moreBtn), "not offered") << "reading";
    b.setStudyMode(1);
    ASSERT_FALSE(b.layersBtn->isVisibleTo(b.layersBtn->window()));
    EXPECT_EQ(offered("bookmore:", b.notetakeMoreBtn), "offered") << "note-taking bar's More";
    EXPECT_EQ(offered("more:", nullptr), "offered") << "note-taking, more menu";
    BoardStudyCommands::setMaker({});
}

// A deck's review leaves nothing behind for the document opened after it: the reading bar's
// More menu offers its notebook as it did before the review.
TEST(BoardMenus, DocumentAfterADeckReviewOffersItsNotebook)
{
    installStudyCommands();
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    f.addTopic("DECK", "Deck", true);
    f.addTopic("T1", "Notes", true);
    // Tells a greyed row from a missing one, since a notebook lost after the review could show up
    // either way.
    const auto goTopic = [&b] {
        if (!b.runCommandIfAvailable(QStringLiteral("bookmore:"), b.notetakeMoreBtn))
            return std::string("not run");
        auto *menu = qobject_cast<QlUIMenuController *>(b.popover()->contentViewController());
        if (!menu)
            return std::string("no menu");
        for (const QVariant &r : menu->commandTable())
            if (r.toMap().value("selector").toString() == QLatin1String("goMindMap:"))
                return std::string(r.toMap().value("disabled").toBool() ? "greyed" : "offered");
        return std::string("not offered");
    };
    // The context index and display mode are set before loadTopic, which settles the study mode:
    // index 0 ends in mode 0, while the deck loaded below with index 2 ends in mode 3.
    const auto openDocument = [&](const char *doc) {
        b.setContextIndex(0);
        b.setDisplayMode(2);
        b.loadTopic("T1", doc);
    };
    openDocument("D1");
    ASSERT_EQ(b.studyMode(), 0);
    EXPECT_EQ(goTopic(), "offered") << "before the review";
    b.goRoot();
    b.setContextIndex(2);
    b.loadTopic("DECK", "D1");
    ASSERT_EQ(b.studyMode(), 3);
    b.runCommandIfAvailable(QStringLiteral("playCardsFromUI:"), nullptr);
    b.runCommandIfAvailable(QStringLiteral("stopCards:"), nullptr);
    // Lets the event loop run so that work delayed by starting and stopping the cards happens
    // before the board goes back to its root.
    QTest::qWait(600);
    b.goRoot();
    openDocument("D2");
    EXPECT_EQ(b.studyMode(), 0);
    EXPECT_EQ(b.displayMode(), 2);
    EXPECT_EQ(goTopic(), "offered") << "after the review";
    BoardStudyCommands::setMaker({});
}

// ---- The excerpt settings panel ----


TEST(ExcerptSettings, RowsSectionsAndHeight)
{
    using excerptsettings::PanelState;
    PanelState none;
    none.displayMode = 0;
    excerptsettings::Panel p = excerptsettings::build(none);
    EXPECT_TRUE(p.menu.rows.isEmpty());
    EXPECT_TRUE(p.menu.sections.isEmpty());
    EXPECT_EQ(p.menu.height, 44) << "the title bar only";

    struct Case
    {
        const char *name;
        PanelState state;
        QStringList titles;
        QStringList sections;
        double height;
    };
    PanelState pdf;
    pdf.pdf = pdf.hasDocument = pdf.documentHasNotes = true;
    PanelState bound = pdf;
    bound.deckBound = true;
    bound.deckTitle = QStringLiteral("Biology");
    PanelState epub;
    epub.hasDocument = true;
    PanelState organizing = pdf;
    organizing.studyMode = 2;
    organizing.documentHasNotes = false;
    // Unlike in the menus above, every section's header counts here, even the untitled one. The
    // PDF case is 308 for rows, 120 for five headers, 44 for the title bar and 26 more, 498 in
    // all; a bound deck raises its row from 44 to 70 and the total to 524.
    const Case cases[] = {
        {"a PDF", pdf,
         {"AutoAddMindMap", "Insert new excerpt at", "SetEmphasisHighlight", "Auto Review", "Emphasis Cloze",
          "AutoOCR", "AlwaysOCR2"},
         {"MindMap", "Emphasis mode", "Deck", "OCR", ""},
         7 * 44 + 5 * 24 + 44 + 26},
        {"a bound deck: its row is 70 high", bound,
         {"AutoAddMindMap", "Insert new excerpt at", "SetEmphasisHighlight", "Auto Review", "Emphasis Cloze",
          "AutoOCR", "AlwaysOCR2"},
         {"MindMap", "Emphasis mode", "Deck", "OCR", ""},
         7 * 44 + 5 * 24 + 44 + 26 + 26},
        {"not a PDF: no recognition, no cloze", epub,
         {"AutoAddMindMap", "Insert new excerpt at", "SetEmphasisHighlight", "Auto Review"},
         {"MindMap", "Emphasis mode", "Deck"},
         4 * 44 + 3 * 24 + 44 + 26},
        {"organizing without notes on the document", organizing,
         {"AutoAddMindMap", "Insert new excerpt at", "View Hidden notes", "SetEmphasisHighlight", "Auto Review",
          "AutoOCR", "AlwaysOCR2"},
         {"MindMap", "Emphasis mode", "Deck", "OCR", ""},
         7 * 44 + 5 * 24 + 44 + 26},
    };
    for (const Case &c : cases) {
        p = excerptsettings::build(c.state);
        EXPECT_EQ(p.menu.titles(), c.titles) << c.name;
        QStringList sections;
        for (const boardmenus::Section &s : p.menu.sections)
            sections << s.title;
        EXPECT_EQ(sections, c.sections) << c.name;
        EXPECT_EQ(p.menu.height, c.height) << c.name;
    }
    p = excerptsettings::build(bound);
    EXPECT_EQ(p.menu.rows[3].extra.value("titleSuffix").toString(), QStringLiteral(": Biology"));
    EXPECT_TRUE(p.menu.rows[3].checked);
    // One entry per section in the same order, with an empty string where a section has no
    // comment.
    EXPECT_EQ(p.comments, (QStringList{"", "", "For Current Notebook", "For Current Notebook", "For Current Document"}));
    // The emphasis switch needs a PDF.
    EXPECT_TRUE(excerptsettings::build(epub).menu.rows[2].disabled);

    // Index 0 is the plain state, 1 comes from disableAutoToc and 2 from insertAfterFocus. A
    // focused note in study mode 2 forces 2 and locks the row although insertAfterFocus is false;
    // in mode 1 the same flag changes nothing.
    struct Insert
    {
        bool after, noToc, focus;
        int mode;
        int index;
        bool locked;
    } inserts[] = {
        {false, false, false, 1, 0, false}, {false, true, false, 1, 1, false}, {true, true, false, 1, 2, false},
        {false, false, true, 2, 2, true},   {false, true, true, 1, 1, false},
    };
    for (const Insert &i : inserts) {
        PanelState s = pdf;
        s.insertAfterFocus = i.after;
        s.disableAutoToc = i.noToc;
        s.focusNote = i.focus;
        s.studyMode = i.mode;
        p = excerptsettings::build(s);
        EXPECT_EQ(p.insertIndex, i.index) << i.after << i.noToc << i.focus << i.mode;
        EXPECT_EQ(p.menu.rows[1].disabled, i.locked) << i.after << i.noToc << i.focus << i.mode;
    }
}

TEST(ExcerptSettings, PanelAnchoredOrAsASheetAndTheGuideOnce)
{
    installStudyCommands();
    ManualTimers timers;
    StudyTimers::install(&timers);
    {
        // The inner block destroys the board while the manual timers are still installed; only
        // afterwards are they taken out, so no board outlives the timers it uses.
        BoardFixture f;
        QlUIZizidozevuController &b = f.make();
        b.setStudyMode(1);
        f.pane->pdf = true;
        f.pane->tool = 5; // a drawn highlight being edited
        ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("excerptSetting:"), b.addtomapBtn));
        EXPECT_EQ(f.pane->tool, 1) << "the edit ends first";
        ASSERT_NE(b.popover(), nullptr);
        EXPECT_EQ(b.popover()->popoverPreferContentSize().width(), 350);
        // Both buttons light up although only one of them is the anchor, so both have to be
        // checked again on every way of closing.
        EXPECT_TRUE(b.addtomapBtn->isSelected());
        EXPECT_TRUE(b.epubAddtomapBtn->isSelected());
        // Closing the panel gives both add-to-map buttons back their plain look: when the user
        // closes it with a press beside it, as soon as it has gone...
        const QPoint beside(b.view()->width() / 2, b.view()->height() - 20);
        QTest::mouseClick(b.view(), Qt::LeftButton, {}, beside);
        WAIT_FOR(!b.addtomapBtn->isSelected(), 20000);
        EXPECT_FALSE(b.epubAddtomapBtn->isSelected());
        EXPECT_EQ(b.popover(), nullptr);
        // ...and when it closes without telling the board (dismissed by the board or by the
        // popover itself), at the board's next refresh of its buttons, every second.
        const std::function<void()> closers[] = {
            [&] { b.dismissPopover(); },
            [&] { b.popover()->dismissPopoverAnimated(false); },
        };
        for (const auto &close : closers) {
            ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("excerptSetting:"), b.addtomapBtn));
            // The panel is opened anew for each closer, and this makes sure the selected look
            // belongs to a panel that is really up.
            ASSERT_TRUE(b.popover() && b.popover()->isPopoverVisible());
            ASSERT_TRUE(b.addtomapBtn->isSelected());
            close();
            WAIT_FOR(!b.addtomapBtn->isSelected() && !b.epubAddtomapBtn->isSelected(), 20000);
        }
        // The last closer went past the board, which may still hold that popover. Clearing it
        // makes the null check below speak for the sheet alone.
        b.setPopover(nullptr);
        // Without an anchor: a sheet, and the board keeps no popover.
        ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("excerptSetting:"), nullptr));
        EXPECT_EQ(b.popover(), nullptr);
        QList<QlUIPopoverController *> sheets;
        // Popovers closed earlier may still be children of the board, so only a visible one
        // presented as a dialog counts.
        for (QlUIPopoverController *p : b.findChildren<QlUIPopoverController *>())
            if (p->preferDialogPresent() && p->isPopoverVisible())
                sheets << p;
        ASSERT_EQ(sheets.size(), 1);
        // Becomes null if closing deletes the sheet, so the wait below can accept either a deleted
        // or a hidden one.
        QPointer<QlUIPopoverController> sheet(sheets.first());
        const QList<QAction *> close = b.findChildren<QAction *>(QStringLiteral("close"));
        ASSERT_EQ(close.size(), 1);
        close.first()->trigger();
        WAIT_FOR(!sheet || !sheet->isPopoverVisible(), 20000);

        // The guide: once, and not in reading.
        UserDefaults &d = f.defaults();
        b.setStudyMode(0);
        f.pane->tool = 0;
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowExcerptSettingGuide"), b.view());
        timers.advance(1.1);
        // A guide refused in reading must not set the flag, or it would use up its single showing
        // before note-taking starts.
        EXPECT_FALSE(d.boolForKey(QStringLiteral("quillon_excerptprompt_shown")));
        b.setStudyMode(1);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowExcerptSettingGuide"), b.view());
        // The tip is due about a second after the notification: absent at 0.9, present after 0.2
        // more. Manual timers let the test step across that moment without waiting.
        timers.advance(0.9);
        EXPECT_EQ(b.fSearchViewController()->bookToolTip(), nullptr);
        timers.advance(0.2);
        BubbleTooltipView *tip = b.fSearchViewController()->bookToolTip();
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->targetView(), b.addtomapBtn);
        EXPECT_TRUE(d.boolForKey(QStringLiteral("quillon_excerptprompt_shown")));
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowExcerptSettingGuide"), b.view());
        timers.advance(1.1);
        // The same pointer shows that the third request made no new tip, as the shown flag was
        // already stored.
        EXPECT_EQ(b.fSearchViewController()->bookToolTip(), tip);
    }
    StudyTimers::install(nullptr);
    BoardStudyCommands::setMaker({});
}
