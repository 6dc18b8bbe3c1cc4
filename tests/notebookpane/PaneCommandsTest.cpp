// SPDX-License-Identifier: AGPL-3.0-or-later
// The insert position, the search bar, commands on the selected notes, the clipboard, key
// commands, drag modes, the sort and more menus, study progress, exports and imports.
#include "PaneFixture.h"

#include <app/EnglishTexts.h>
#include <app/HostDragDrop.h>
#include <app/ui/QlMenuTableView.h>
#include <app/ui/QlUIMenuCell.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <model/QlNoteExport.h>
#include <model/QlTopic.h>
#include <notebookpane/NotebookPaneServices.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/store/Context.h>
#include <mindmap/MapBoardHost.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopoverWindow.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/ViewAnimation.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

#include <TestWait.h>

using mindmap::MindMapScrollView;

namespace {

void mapLoaded(NoteSearchViewController &pane)
{
    for (int i = 0; i < 500 && pane.mapReloads() < 1; ++i)
        PaneFixture::wait(10);
    ASSERT_GE(pane.mapReloads(), 1);
}

void outlineLoaded(NoteSearchViewController &pane)
{
    for (int i = 0; i < 500 && (!pane.noteTableView() || pane.noteTableView()->infoLst().isEmpty()); ++i)
        PaneFixture::wait(10);
    ASSERT_TRUE(pane.noteTableView() && !pane.noteTableView()->infoLst().isEmpty());
}

// The pane made anew showing its outline (mode 0) or its map (mode 1), once that is loaded.
NoteSearchViewController &madeShowing(PaneFixture &f, int mode)
{
    f.defaults().setIntegerForKey(mode, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make();
    if (mode == 0)
        outlineLoaded(pane);
    else
        mapLoaded(pane);
    return pane;
}

// Lets the pane, its board and its window go, for the next to be made anew.
void unmake(PaneFixture &f)
{
    delete f.pane;
    f.pane = nullptr;
    delete f.board;
    f.board = nullptr;
    delete f.window;
    f.window = nullptr;
}

QlUIMenuController *openMenu(NoteSearchViewController &pane)
{
    return pane.popover() ? pane.popover()->findChild<QlUIMenuController *>() : nullptr;
}

QStringList rowTitles(QlUIMenuController *menu)
{
    QStringList titles;
    if (menu)
        for (const QVariant &row : menu->commandTable())
            titles << row.toMap().value(QStringLiteral("title")).toString();
    return titles;
}

QList<int> rowFlags(QlUIMenuController *menu, const char *key)
{
    QList<int> flags;
    if (menu)
        for (const QVariant &row : menu->commandTable())
            flags << row.toMap().value(QString::fromLatin1(key)).toInt();
    return flags;
}

// Selects outline rows of these notes in multi-selection editing.
void selectRows(PaneFixture &f, DigestTableView *outline, std::initializer_list<int> notes)
{
    if (!outline->isEditing())
        f.pane->edit();
    for (int n : notes)
        outline->selectRow({0, outline->indexOfNote(f.note(n))});
}

void selectNodes(MindMapScrollView *map, const QStringList &ids)
{
    std::vector<mindmap::MapSelEntry> sel;
    for (const auto &node : map->mindmapView()->notes())
        if (ids.contains(node->noteid()))
            sel.push_back({node});
    map->mindmapView()->setSelViewLst(sel);
}

QStringList clipboardLinks()
{
    QStringList links;
    const auto *items = qobject_cast<const QlPasteboardItems *>(QApplication::clipboard()->mimeData());
    if (!items)
        return links;
    for (const QVariantMap &item : items->items())
        links << QString::fromUtf8(item.value(QlNoteExport::HighlightLinkType).toByteArray());
    return links;
}

} // namespace

// ----- Insert position -----

TEST(PaneInsert, PositionFromTheTwoSettingsAndTheMenuThatWritesThem)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    const struct
    {
        QVariant afterFocus, noToc;
        int index;
        const char *button;
    } reads[] = {{{}, {}, 0, "Document TOC 2"},
                 {false, true, 1, "Document Node 2"},
                 {true, false, 2, "Selected Node 2"},
                 {true, true, 2, "Selected Node 2"}};
    for (const auto &c : reads) {
        f.defaults().setObjectForKey(c.afterFocus, QStringLiteral("quillon_insertafterfocus"));
        f.defaults().setObjectForKey(c.noToc, QStringLiteral("quillon_disableautotoc"));
        EXPECT_EQ(NoteSearchViewController::insertPositionIndex(), c.index);
        pane.updateInsertButton();
        EXPECT_EQ(pane.insertBtn()->title(), QString::fromLatin1(c.button));
    }

    f.defaults().removeObjectForKey(QStringLiteral("quillon_insertafterfocus"));
    f.defaults().removeObjectForKey(QStringLiteral("quillon_disableautotoc"));
    pane.changeInsertPosition(pane.insertBtn());
    QlUIMenuController *menu = openMenu(pane);
    ASSERT_TRUE(menu);
    EXPECT_EQ(rowTitles(menu), (QStringList{"Document TOC", "Document Node", "Selected Node"}));
    EXPECT_EQ(rowFlags(menu, "checked"), (QList<int>{1, 0, 0}));
    EXPECT_EQ(menu->preferredContentSize(), QSize(300, 176));

    // Choosing rows in turn: Selected Node keeps the table-of-contents setting it found.
    const struct
    {
        QVariant param;
        bool afterFocus, noToc, posted;
    } choices[] = {{2, true, false, true},  {0, false, false, true}, {1, false, true, true},
                   {2, true, true, true},   {9, true, true, true},   {QStringLiteral("1"), true, true, false}};
    for (const auto &c : choices) {
        PostRecorder posts({QStringLiteral("UpdateInsertButton")});
        pane.changeInsertPositionMode(c.param);
        EXPECT_EQ(f.defaults().boolForKey(QStringLiteral("quillon_insertafterfocus")), c.afterFocus) << c.param.toString().toStdString();
        EXPECT_EQ(f.defaults().boolForKey(QStringLiteral("quillon_disableautotoc")), c.noToc);
        EXPECT_EQ(posts.posts.size(), c.posted ? 1 : 0);
        EXPECT_FALSE(pane.popover());
    }
    // Turning "after the selection" off again returns to the document's node.
    pane.insertAfterFocus();
    EXPECT_EQ(NoteSearchViewController::insertPositionIndex(), 1);
}

TEST(PaneInsert, TheButtonFadesAfterFifteenSecondsButNotUnderAnOpenMenu)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    pane.updateInsertButton();
    PaneFixture::wait(400); // the wait is the check: no fade yet
    EXPECT_DOUBLE_EQ(ViewAnimation::alpha(pane.insertBtn()), 1.0);
    pane.changeInsertPosition(pane.insertBtn());
    ASSERT_TRUE(pane.popover());
    pane.hideInsert(); // the fade's time has come while the menu is open
    EXPECT_DOUBLE_EQ(ViewAnimation::alpha(pane.insertBtn()), 1.0);
    pane.dismissPanePopover(false);
    // The fade tries again a second later, under load later still.
    WAIT_FOR(ViewAnimation::alpha(pane.insertBtn()) == 0.0, 10000);
}

// A menu closed by another hand (the board closing its popovers, a row closing its own menu)
// leaves the pane holding a popover no longer shown: the button still fades, where it stood
// over the pages for good.
TEST(PaneInsert, AMenuClosedElsewhereKeepsNoButton)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    pane.updateInsertButton();
    pane.changeInsertPosition(pane.insertBtn());
    ASSERT_TRUE(pane.popover());
    pane.popover()->dismissPopoverAnimated(false);
    ASSERT_TRUE(pane.popover()) << "the pane is told nothing of this close";
    pane.hideInsert();
    EXPECT_DOUBLE_EQ(ViewAnimation::alpha(pane.insertBtn()), 0.0);
}

// The pane leaving the screen cancels the fade: the button goes with it, or it would come
// back with the pane and stay over the map for good.
TEST(PaneInsert, TheButtonGoesWithThePane)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    pane.updateInsertButton();
    ASSERT_DOUBLE_EQ(ViewAnimation::alpha(pane.insertBtn()), 1.0);
    pane.viewDidDisappear();
    pane.viewDidAppear();
    EXPECT_DOUBLE_EQ(ViewAnimation::alpha(pane.insertBtn()), 0.0);
}

TEST(PaneInsert, RepetitionOptionAndTheAfterFocusMessage)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    pane.insertIntoRepetition();
    QlTopic *topic = QlModelTool::globalInstance()->getTopicFromId(PaneFixture::kTopic);
    EXPECT_EQ(topic->options(), (QVariantMap{{QStringLiteral("AutoRepetition"), true}}));
    PostRecorder hud({QStringLiteral("ShowHUD")});
    pane.insertAfterFocus();
    ASSERT_EQ(hud.posts.size(), 1);
    EXPECT_EQ(hud.posts[0].userInfo.value(QStringLiteral("detail")).toString(), QStringLiteral("InsertAfterFocusOn"));
    EXPECT_DOUBLE_EQ(hud.posts[0].userInfo.value(QStringLiteral("duration")).toDouble(), 2.5);
}

// ----- Search bar -----

TEST(PaneSearch, TypingFiltersOnceAfterThePauseAndKeepsOtherPendingWork)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    QLineEdit bar(f.board->view());
    pane.setSearchBar(&bar);
    pane.updateInsertButton(); // schedules the button's fade
    // Each key restarts the pause: nothing is filtered within it (a machine that stalled
    // past a pause may filter between keys, which is not what this looks at).
    int before = 0;
    for (const char *text : {"C", "Ch", "Cha"}) {
        before = pane.filterApplications();
        QElapsedTimer typed;
        typed.start();
        bar.setText(QString::fromLatin1(text));
        pane.searchBarTextDidChange(bar.text());
        PaneFixture::wait(100);
        EXPECT_BEFORE_DELAY(typed, NoteSearchViewController::kFilterDelayMs,
                            pane.filterApplications() == before) << text;
    }
    // Waited for, not timed: under load the pause's timer fires late.
    WAIT_FOR_EQ(pane.filterApplications(), before + 1, 10000);
    EXPECT_EQ(pane.searchText(), QStringLiteral("Cha"));
    // Typing replaced only the filter: the fade scheduled before it is still pending.
    EXPECT_TRUE(DelayedCall::isPending(&pane, QStringLiteral("hideInsert")));
}

TEST(PaneSearch, SuggestionsFilterIgnoringCaseAndSortLocalised)
{
    PaneFixture f;
    QlModelTool::globalInstance()->getTopicFromId(PaneFixture::kTopic)
        ->setHashtags(QStringLiteral("#Beta #alpha\n#Éclair #zeta"));
    NoteSearchViewController &pane = f.make();
    QLineEdit bar(f.board->view());
    pane.setSearchBar(&bar);
    const struct
    {
        const char *text;
        QStringList shown;
    } cases[] = {{"", {"#alpha", "#Beta", "#Éclair", "#zeta"}},
                 {"ET", {"#Beta", "#zeta"}},
                 {"éc", {"#Éclair"}},
                 {"Q", {}}};
    for (const auto &c : cases) {
        bar.setText(QString::fromUtf8(c.text));
        pane.checkSuggestion();
        EXPECT_EQ(pane.suggestionList(), c.shown) << c.text;
        EXPECT_EQ(bool(pane.popover()), !c.shown.isEmpty()) << c.text;
        // The open list is as tall as its rows, not as it was first shown.
        if (pane.popover()) {
            EXPECT_EQ(pane.popover()->popoverPreferContentSize().height(), 44 * int(c.shown.size())) << c.text;
        }
    }
    // Focusing the empty bar lists everything; picking a row filters at once.
    bar.clear();
    pane.searchBarTextDidBeginEditing();
    EXPECT_TRUE(pane.searchBarEditing());
    ASSERT_TRUE(pane.popover());
    // A pick in another window's list is not this pane's.
    QlWindow otherWindow;
    auto *otherList = new QWidget;
    otherWindow.setCentralWidget(otherList);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("InputSuggestion"), otherList,
                                                              {{QStringLiteral("text"), QStringLiteral("#Beta")}});
    EXPECT_TRUE(bar.text().isEmpty());
    ASSERT_TRUE(pane.popover());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("InputSuggestion"), &pane,
                                                              {{QStringLiteral("text"), QStringLiteral("#zeta")}});
    EXPECT_EQ(bar.text(), QStringLiteral("#zeta"));
    EXPECT_EQ(pane.searchText(), QStringLiteral("#zeta"));
    EXPECT_FALSE(pane.popover());
    // A pick without this pane's list open belongs to another pane.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("InputSuggestion"), &pane,
                                                              {{QStringLiteral("text"), QStringLiteral("#alpha")}});
    EXPECT_EQ(pane.searchText(), QStringLiteral("#zeta"));
}

// The outline shows only the notes the typed text finds, a hashtag as any word, and every
// note again once the bar is emptied; an outline built under the filter starts filtered.
TEST(PaneSearch, TheOutlineNarrowsToTheTypedTextAndWidensWhenItIsCleared)
{
    PaneFixture f;
    f.note(3)->setNotetitle(QStringLiteral("Second excerpt #later"));
    ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
    NoteSearchViewController &pane = f.make();
    pane.switchOutline();
    outlineLoaded(pane);
    QLineEdit bar(f.board->view());
    pane.setSearchBar(&bar);
    const auto rowOf = [&f, &pane](int n) { return pane.noteTableView()->indexOfNote(f.note(n)); };
    ASSERT_GE(rowOf(2), 0);
    ASSERT_GE(rowOf(3), 0);
    const struct
    {
        const char *text;
        bool second, third;
    } cases[] = {{"#later", false, true}, {"first", true, false}, {"", true, true}};
    for (const auto &c : cases) {
        bar.setText(QString::fromUtf8(c.text));
        pane.searchBarTextDidChange(bar.text());
        WAIT_FOR((rowOf(2) >= 0) == c.second && (rowOf(3) >= 0) == c.third, 10000) << c.text;
    }
    bar.setText(QStringLiteral("#later"));
    pane.searchBarTextDidChange(bar.text());
    WAIT_FOR(rowOf(2) < 0, 10000);
    // Through the map and back: the outline built again keeps to the filter.
    pane.switchMindMap();
    pane.switchOutline();
    ASSERT_TRUE(pane.noteTableView());
    WAIT_FOR(rowOf(3) >= 0 && rowOf(2) < 0, 10000);
}

namespace {

// The pane's search bar shown in the active window and holding the keys.
void focusSearchBar(PaneFixture &f, NoteSearchViewController &pane, QLineEdit &bar)
{
    bar.show();
    pane.setSearchBar(&bar);
    f.window->show();
    f.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window));
    bar.setFocus(Qt::MouseFocusReason);
}

} // namespace

// A press on a suggestion takes the keys from the bar: the list stays for the press, and
// the pick closes it for good, though the keys come back to the bar as it closes.
TEST(PaneSearch, APressOnASuggestionKeepsTheListAndThePickDoesNotOpenItAgain)
{
    PaneFixture f;
    QlModelTool::globalInstance()->getTopicFromId(PaneFixture::kTopic)
        ->setHashtags(QStringLiteral("#alpha #beta"));
    NoteSearchViewController &pane = f.make();
    QLineEdit bar(f.board->view());
    ASSERT_NO_FATAL_FAILURE(focusSearchBar(f, pane, bar));
    ASSERT_TRUE(pane.searchBarEditing());
    ASSERT_TRUE(pane.popover()) << "focusing the empty bar lists every hashtag";
    PopoverWindow *list = pane.popover()->popover();
    QWidget *panel = list ? list->panel() : nullptr;
    ASSERT_TRUE(panel);
    QWidget *pressed = panel;
    for (QWidget *w : panel->findChildren<QWidget *>())
        if (w->focusPolicy() & Qt::ClickFocus) {
            pressed = w;
            break;
        }
    if (pressed == panel)
        panel->setFocusPolicy(Qt::ClickFocus);
    pressed->setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(bar.hasFocus());
    EXPECT_TRUE(pane.popover()) << "the list closed under the press";
    EXPECT_TRUE(pane.searchBarEditing());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("InputSuggestion"), &pane,
                                                              {{QStringLiteral("text"), QStringLiteral("#beta")}});
    EXPECT_EQ(bar.text(), QStringLiteral("#beta"));
    EXPECT_EQ(pane.searchText(), QStringLiteral("#beta"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.popover()) << "the list opened again after the pick";
    // Away from the bar and its list, editing ends.
    f.board->view()->setFocusPolicy(Qt::ClickFocus);
    f.board->view()->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(pane.searchBarEditing());
}

// The list under the bar answers the keys: Down and Up come to its rows, stopping at the ends,
// and Return takes the row they came to; with no row come to, Return is the bar's own. A
// keyboard user could not choose a suggestion at all.
TEST(PaneSearch, TheArrowsAndReturnChooseASuggestion)
{
    PaneFixture f;
    QlModelTool::globalInstance()->getTopicFromId(PaneFixture::kTopic)
        ->setHashtags(QStringLiteral("#alpha #beta #gamma"));
    NoteSearchViewController &pane = f.make();
    QLineEdit bar(f.board->view());
    ASSERT_NO_FATAL_FAILURE(focusSearchBar(f, pane, bar));
    ASSERT_TRUE(pane.popover());
    const auto marked = [&pane]() -> QString {
        auto *menu = pane.popover() ? pane.popover()->findChild<QlUIMenuController *>() : nullptr;
        if (!menu)
            return QStringLiteral("no list");
        for (QlUIMenuCell *cell : menu->menuTableView()->visibleCells())
            if (cell->marked())
                return cell->titleLabel()->text();
        return QString();
    };
    const struct
    {
        Qt::Key key;
        const char *marked;
    } moves[] = {{Qt::Key_Up, "#gamma"},  {Qt::Key_Down, "#gamma"}, {Qt::Key_Up, "#beta"},
                 {Qt::Key_Up, "#alpha"},  {Qt::Key_Up, "#alpha"},   {Qt::Key_Down, "#beta"}};
    for (const auto &m : moves) {
        QTest::keyClick(&bar, m.key);
        EXPECT_EQ(marked(), QString::fromLatin1(m.marked)) << m.key;
    }
    QTest::keyClick(&bar, Qt::Key_Return);
    EXPECT_EQ(bar.text(), QStringLiteral("#beta"));
    EXPECT_EQ(pane.searchText(), QStringLiteral("#beta"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.popover());
    // Typed on, the list shows anew with no row come to: Return searches what was typed.
    bar.setFocus(Qt::MouseFocusReason);
    bar.clear();
    QTest::keyClicks(&bar, QStringLiteral("gam"));
    ASSERT_TRUE(pane.popover());
    EXPECT_EQ(marked(), QString());
    QTest::keyClick(&bar, Qt::Key_Return);
    EXPECT_EQ(bar.text(), QStringLiteral("gam"));
}

TEST(PaneSearch, EndingEditingHidesTheBarOnlyInANarrowBoard)
{
    for (const int width : {639, 640}) {
        PaneFixture f;
        NoteSearchViewController &pane = f.make(width);
        QLineEdit bar(f.board->view());
        bar.show();
        pane.setSearchBar(&bar);
        pane.searchBarTextDidBeginEditing();
        pane.searchBarTextDidEndEditing();
        EXPECT_FALSE(pane.searchBarEditing());
        EXPECT_EQ(bar.isHidden(), width < 640) << width;
    }
}

// ----- Commands on the selection -----

TEST(PaneCommands, TheTargetOutlineIsTheEditableSearchOutline)
{
    PaneFixture f;
    f.defaults().setIntegerForKey(0, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make();
    outlineLoaded(pane);
    DigestTableView search;
    const struct
    {
        DigestTableView *searchOutline;
        bool disabled;
        DigestTableView *target;
    } cases[] = {{nullptr, false, pane.noteTableView()}, {&search, false, &search}, {&search, true, pane.noteTableView()}};
    for (const auto &c : cases) {
        f.board->searchOutline = c.searchOutline;
        search.disableEdit = c.disabled;
        EXPECT_EQ(pane.targetOutline(), c.target);
        EXPECT_EQ(pane.outlineView(), c.searchOutline ? c.searchOutline : pane.noteTableView());
    }
    f.board->searchOutline = nullptr;
}

TEST(PaneCommands, OwnChangesAreOneUndoGroupSavedBeforeTheRefresh)
{
    PaneFixture f;
    QlBookNote *both = f.note(2);
    both->setHighlight_text(QStringLiteral("excerpt"));
    both->setHighlight_pic({{QStringLiteral("paint"), QStringLiteral("abc")}});
    QlBookNote *pictureOnly = f.note(3);
    pictureOnly->setHighlight_pic({{QStringLiteral("paint"), QStringLiteral("def")}});
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    ASSERT_TRUE(ctx->save().ok());
    f.defaults().setIntegerForKey(0, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make();
    outlineLoaded(pane);
    selectRows(f, pane.noteTableView(), {2, 3});
    QlUndoManager *undo = QlUndoManager::sharedInstanceWith(ctx);
    QString nameAtRefresh;
    bool unsavedAtRefresh = true;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("RefreshAfterDBChange"), &pane,
                                                     [&](const Notification &) {
                                                         nameAtRefresh = undo->undoActionName();
                                                         unsavedAtRefresh = ctx->hasChanges();
                                                     });
    pane.multitext();
    EXPECT_TRUE(both->textFirst());
    EXPECT_FALSE(pictureOnly->textFirst()); // nothing to show first
    EXPECT_EQ(nameAtRefresh, QStringLiteral("changeTextFirst"));
    EXPECT_FALSE(unsavedAtRefresh);
    undo->undo();
    EXPECT_FALSE(f.note(2)->textFirst());

    // An empty selection still saves and refreshes.
    pane.noteTableView()->clearSelection();
    nameAtRefresh.clear();
    pane.multiclearformat();
    EXPECT_EQ(nameAtRefresh, QStringLiteral("clearFormat"));
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST(PaneCommands, ForwardedCommandsGoToTheViewHoldingTheSelection)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make(); // map only
    mapLoaded(pane);
    MindMapScrollView *map = pane.noteMindMap();
    QlBookNote *three = f.note(3);
    selectNodes(map, {PaneFixture::nid(3)});
    // No outline: indenting has nowhere to go, hiding acts on the map's nodes.
    pane.multiIndent();
    pane.hideNotes();
    EXPECT_TRUE(three->hidden());
    // Recolouring goes to the side notes with the target's notes, and only with notes.
    selectNodes(map, {PaneFixture::nid(2)});
    pane.multicolortype(3);
    map->mindmapView()->setSelViewLst({});
    pane.multicolortype(5);
    EXPECT_EQ(f.board->recoloured, (QList<QPair<int, int>>{{3, 1}}));
    EXPECT_EQ(pane.selCount(), 0);
    // Summary needs the map; in outline-only display nothing happens.
    EXPECT_TRUE(pane.targetOutline() == nullptr);
}

TEST(PaneCommands, QuestionsAreRebuiltFromTheSourceNotes)
{
    PaneFixture f;
    QlBookNote *source = f.note(2);
    source->setNotes({QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")}, {QStringLiteral("text"), QStringLiteral("one")}},
                      QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")}, {QStringLiteral("text"), QStringLiteral("two")}}});
    QlBookNote *card = f.addNote(20, QStringLiteral("card"));
    card->setEvernoteid(source->noteid());
    QlBookNote *orphan = f.addNote(21, QStringLiteral("orphan"));
    orphan->setEvernoteid(QStringLiteral("gone"));
    ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
    NoteSearchViewController &pane = f.make();
    QlUndoManager *undo = QlUndoManager::sharedInstanceWith(QlModelTool::globalInstance()->managedObjectContext());
    const QDateTime orphanDate = orphan->note_date();
    PostRecorder posts({QStringLiteral("RefreshAfterDBChange")});
    pane.multiquestionFrom(2, {card, orphan});
    EXPECT_TRUE(undo->canUndo());
    EXPECT_EQ(orphan->note_date(), orphanDate);
    EXPECT_NE(card->note_date(), QDateTime::fromSecsSinceEpoch(1700000020, Qt::UTC));
    EXPECT_EQ(posts.posts.size(), 1);
}

TEST(PaneCommands, TextRecognitionShowsItsProgressUntilTheRecogniserEnds)
{
    // A recogniser the test drives: it keeps the callbacks and reports when told.
    struct Recogniser : NotebookPaneServices
    {
        bool recogniseText(const QList<QlBookNote *> &notes, std::function<void(double)> p,
                           std::function<void(bool)> d) override
        {
            asked << int(notes.size());
            progress = std::move(p);
            done = std::move(d);
            return true;
        }
        QList<int> asked;
        std::function<void(double)> progress;
        std::function<void(bool)> done;
    };
    PaneFixture f;
    f.defaults().setIntegerForKey(0, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make(800, 900);
    outlineLoaded(pane);
    DigestTableView *outline = pane.noteTableView();

    // Nothing selected: nothing to recognise, no display.
    PostRecorder hud({QStringLiteral("ShowHUD")});
    pane.multiocr();
    EXPECT_FALSE(pane.hud());
    EXPECT_TRUE(hud.posts.isEmpty());

    // The stand-in: a message, and no display left behind.
    selectRows(f, outline, {2, 3});
    pane.multiocr();
    EXPECT_FALSE(pane.hud());
    ASSERT_EQ(hud.posts.size(), 1);
    EXPECT_EQ(hud.posts[0].userInfo.value(QStringLiteral("message")).toString(),
              QStringLiteral("Text recognition is not available."));

    auto recogniser = std::make_shared<Recogniser>();
    NotebookPaneServices::install(recogniser);
    struct Step
    {
        const char *what;
        double progress; // reported
        double shown;    // what the display shows afterwards
        int refreshes;   // "RefreshAfterDBChange" so far
    };
    for (const bool ok : {true, false}) {
        // The refresh after a run lets the selection go.
        outline = pane.noteTableView();
        selectRows(f, outline, {2, 3});
        recogniser->asked.clear();
        PostRecorder refresh({QStringLiteral("RefreshAfterDBChange")});
        pane.multiocr();
        ASSERT_EQ(recogniser->asked, QList<int>{2});
        PageProgressHUD *display = pane.hud();
        ASSERT_TRUE(display);
        QPointer<PageProgressHUD> watched(display);
        // Over the lowest 260 points of the pane, the whole width, letting touches through.
        EXPECT_EQ(display->geometry(), QRect(0, 900 - 260, 800, 260));
        EXPECT_TRUE(display->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(display->labelText(), QStringLiteral("Performing OCR..."));
        EXPECT_EQ(display->progress(), 0.0);
        const Step steps[] = {{"half", 0.5, 0.5, 0}, {"past the end", 1.5, 1.0, 0}};
        for (const Step &s : steps) {
            recogniser->progress(s.progress);
            EXPECT_EQ(display->progress(), s.shown) << s.what;
            EXPECT_EQ(int(refresh.posts.size()), s.refreshes) << s.what;
        }
        // The pane follows its width; the display keeps to the bottom.
        f.resize(700, 800);
        WAIT_FOR_EQ(display->geometry(), QRect(0, 800 - 260, 700, 260), 5000);
        f.resize(800, 900);
        recogniser->done(ok);
        // It fades out, then goes.
        WAIT_FOR(!pane.hud() && !watched, 10000) << ok;
        EXPECT_EQ(int(refresh.posts.size()), ok ? 1 : 0);
        // A late report after the end touches nothing.
        recogniser->progress(0.7);
    }

    // A second run replaces the first display; the first run's end leaves the second alone.
    selectRows(f, pane.noteTableView(), {2});
    pane.multiocr();
    auto firstDone = recogniser->done;
    PageProgressHUD *first = pane.hud();
    pane.multiocr();
    PageProgressHUD *second = pane.hud();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    firstDone(true);
    PaneFixture::wait(400); // the wait is the check: past a fade of the display
    EXPECT_EQ(pane.hud(), second);
    recogniser->done(true);
    WAIT_FOR(!pane.hud(), 10000);
    NotebookPaneServices::install(nullptr);
}

// ----- Clipboard -----

// The program's English words for the keys every context shares, while it lives: a message
// must read as words, never as the key that names it. Removed again, so the other tests of the
// binary see the keys as they stand.
struct EnglishWords final : QTranslator
{
    EnglishWords() { QCoreApplication::installTranslator(this); }
    ~EnglishWords() override { QCoreApplication::removeTranslator(this); }
    bool isEmpty() const override { return false; }
    QString translate(const char *, const char *key, const char *, int) const override
    {
        return englishtexts::sharedKeyText(key);
    }
};

TEST(PaneClipboard, CutCopyAndReferenceWriteOneItemPerNoteAndLeaveEditMode)
{
    const EnglishWords words;
    PaneFixture f;
    f.addNote(4, QStringLiteral("Third excerpt"), PaneFixture::nid(1));
    ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
    f.defaults().setIntegerForKey(0, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make();
    outlineLoaded(pane);
    DigestTableView *outline = pane.noteTableView();
    const struct
    {
        int mode;
        const char *path;
        const char *message;
        bool text;
    } cases[] = {{NoteSearchViewController::CutNotes, "notecut",
                  "Notes cut: 3. They move where they are pasted.", false},
                 {NoteSearchViewController::CopyNotes, "notecopy", "Notes copied: 3", true},
                 {NoteSearchViewController::ReferenceNotes, "noteref", "References copied: 3", false}};
    for (const auto &c : cases) {
        selectRows(f, outline, {2, 3, 4});
        PostRecorder hud({QStringLiteral("ShowHUD")});
        pane.cutOrCopyNote(c.mode);
        const QStringList links = clipboardLinks();
        ASSERT_EQ(links.size(), 3) << c.path;
        EXPECT_EQ(links[0], QStringLiteral("corvanelle3app://%1/%2").arg(QString::fromLatin1(c.path), PaneFixture::nid(2)));
        const auto *items = qobject_cast<const QlPasteboardItems *>(QApplication::clipboard()->mimeData());
        EXPECT_EQ(items->items()[0].size() > 1, c.text) << c.path; // copy adds text and rich text
        ASSERT_EQ(hud.posts.size(), 1);
        EXPECT_EQ(hud.posts[0].userInfo.value(QStringLiteral("message")).toString(), QString::fromLatin1(c.message));
        EXPECT_FALSE(pane.isEditing());
        EXPECT_TRUE(outline->selectedRows().isEmpty());
    }
    // Outside multi-selection editing only the current row is copied.
    outline->setSelIndexPathReloadShift({0, outline->indexOfNote(f.note(3))}, false, false);
    pane.multicopy();
    EXPECT_EQ(clipboardLinks(), QStringList{QStringLiteral("corvanelle3app://notecopy/") + PaneFixture::nid(3)});
}

TEST(PaneClipboard, MapReferencesAndLinksThatKeepTheSelection)
{
    const EnglishWords words;
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    mapLoaded(pane);
    MindMapScrollView *map = pane.noteMindMap();
    selectNodes(map, {PaneFixture::nid(2), PaneFixture::nid(3)});
    PostRecorder hud({QStringLiteral("ShowHUD")});
    pane.multiref();
    EXPECT_EQ(clipboardLinks().size(), 2);
    EXPECT_TRUE(clipboardLinks()[0].startsWith(QStringLiteral("corvanelle3app://noteref/")));
    ASSERT_EQ(hud.posts.size(), 1);
    EXPECT_EQ(hud.posts[0].userInfo.value(QStringLiteral("message")).toString(), QStringLiteral("References copied: 2"));
    EXPECT_TRUE(map->mindmapView()->selViewLst().empty());

    // Nothing selected on the map: the clipboard keeps what it held.
    pane.cutnote();
    EXPECT_EQ(clipboardLinks().size(), 2);

    selectNodes(map, {PaneFixture::nid(2)});
    PostRecorder drags({QStringLiteral("CreateDraggingAtPoint")});
    pane.copylink(map->mindmapView());
    EXPECT_EQ(clipboardLinks(), QStringList{QStringLiteral("corvanelle3app://note/") + PaneFixture::nid(2)});
    EXPECT_EQ(map->mindmapView()->selViewLst().size(), 1u);
    ASSERT_EQ(drags.posts.size(), 1);
    EXPECT_TRUE(drags.posts[0].userInfo.contains(QStringLiteral("point")));
}

// ----- Key commands -----

TEST(PaneKeys, AnswersWithAndWithoutModifierFlags)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    mapLoaded(pane);
    DigestTableView readOnlySearch;
    readOnlySearch.disableEdit = true;
    const int command = 0x100000;
    const struct
    {
        const char *input;
        int flags;
        bool readOnlySearch;
        bool answer;
    } cases[] = {{"ImportFromMindMap", 0, false, true},
                 {"ImportFromEvernote", 0, false, true},
                 {"CreateNoteFromTOC", 0, false, false}, // no document open
                 {"EditNewText", 0, false, true},
                 {"EditNewText", 0, true, false},
                 {"EditMultiSel", 0, false, true},
                 {"EditDeleteNote", command, true, false},
                 {"EditSelAll", command, false, true},
                 {"NoSuchCommand", 0, false, false}};
    for (const auto &c : cases) {
        f.board->searchOutline = c.readOnlySearch ? &readOnlySearch : nullptr;
        EXPECT_EQ(pane.canProcessKeyDown(QString::fromLatin1(c.input), c.flags, nullptr), c.answer)
            << c.input << " " << c.flags;
    }
    f.board->searchOutline = nullptr;
    bool checked = true;
    EXPECT_TRUE(pane.canProcessKeyDown(QStringLiteral("EditMultiSel"), 0, &checked));
    EXPECT_FALSE(checked);
    // An open popover refuses what the pane does not decide itself.
    pane.changeInsertPosition(nullptr);
    EXPECT_FALSE(pane.canProcessKeyDown(QStringLiteral("ZoomToFit"), 0, nullptr));
    EXPECT_TRUE(pane.canProcessKeyDown(QStringLiteral("EditNewText"), 0, nullptr));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EscapeCommand"), f.window);
    EXPECT_FALSE(pane.popover());
}

TEST(PaneKeys, NewNoteKeyOnlyWhereNotesMayBeAdded)
{
    PaneFixture f;
    f.defaults().setIntegerForKey(0, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make();
    outlineLoaded(pane);
    DigestTableView *outline = pane.noteTableView();
    const int rows = int(outline->infoLst().size());
    const QString key = QStringLiteral("EditNewText");
    const struct
    {
        const char *name;
        bool readOnly;
        int review;
    } refused[] = {{"read-only notebook", true, 0}, {"side notes reviewing", false, 1}};
    for (const auto &c : refused) {
        f.board->readOnlyNotebook = c.readOnly;
        f.board->sideNotesReview = c.review;
        EXPECT_FALSE(pane.canProcessKeyDown(key, 0, nullptr)) << c.name;
        // Sent anyway, the key adds no note.
        pane.keyDown(key, 0);
        f.settle();
        EXPECT_EQ(int(outline->infoLst().size()), rows) << c.name;
    }
    f.board->readOnlyNotebook = false;
    f.board->sideNotesReview = 0;
    ASSERT_TRUE(pane.canProcessKeyDown(key, 0, nullptr));
    pane.keyDown(key, 0);
    f.settle();
    EXPECT_EQ(int(outline->infoLst().size()), rows + 1);
}

TEST(PaneKeys, SelectAllSelectsEverythingAndTheButtonToggles)
{
    PaneFixture f;
    f.defaults().setIntegerForKey(0, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make();
    outlineLoaded(pane);
    DigestTableView *outline = pane.noteTableView();
    const int rows = int(outline->infoLst().size());
    EXPECT_FALSE(pane.isEditing());
    pane.keyDown(QStringLiteral("EditSelAll"), 0);
    EXPECT_TRUE(pane.isEditing());
    // The selection follows edit mode a moment later.
    WAIT_FOR_EQ(int(outline->selectedRows().size()), rows, 10000);
    pane.keyDown(QStringLiteral("EditSelAll"), 0); // never clears
    EXPECT_EQ(int(outline->selectedRows().size()), rows);
    pane.selall(); // the button toggles
    EXPECT_TRUE(outline->selectedRows().isEmpty());
    pane.selall();
    EXPECT_EQ(int(outline->selectedRows().size()), rows);
}

TEST(PaneKeys, SelectAllOnTheMapSkipsHiddenNodes)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    mapLoaded(pane);
    auto *canvas = pane.noteMindMap()->mindmapView();
    int visible = 0;
    for (const auto &node : canvas->notes())
        visible += node->isHidden() ? 0 : 1;
    pane.selallToggle(false, true);
    EXPECT_EQ(int(canvas->selViewLst().size()), visible);
    pane.selallToggle(false, false);
    EXPECT_TRUE(canvas->selViewLst().empty());
}

TEST(PaneKeys, MapSnippetModeFollowsTheNotebooksStoredState)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    mapLoaded(pane);
    const auto stored = [] {
        return QlModelTool::getUiStatus().value(QStringLiteral("QuestionModeMap")).toMap().value(PaneFixture::kTopic).toBool();
    };
    const auto rowChecked = [&] {
        for (const QVariant &r : pane.moreMenuForNotebook())
            if (r.toMap().value(QStringLiteral("selector")) == QStringLiteral("snippetMindMap:"))
                return r.toMap().value(QStringLiteral("checked")).toBool();
        return false;
    };
    const bool before = stored();
    for (int round = 1; round <= 2; ++round) {
        pane.snippetMindMap();
        const bool expected = round % 2 ? !before : before;
        EXPECT_EQ(stored(), expected) << round;
        EXPECT_EQ(pane.snippetMode(), expected);
        EXPECT_EQ(rowChecked(), expected);
    }
}

TEST(PaneKeys, TextFirstCommandSwitchesTheNotebooksOutline)
{
    PaneFixture f;
    f.defaults().setIntegerForKey(0, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make();
    outlineLoaded(pane);
    DigestTableView *outline = pane.noteTableView();
    const QString key = QStringLiteral("ViewTextFirst");
    const auto stored = [] {
        return QlModelTool::getUiStatus().value(QStringLiteral("TextFirstModeMap")).toMap().value(PaneFixture::kTopic);
    };
    for (const bool on : {true, false}) {
        bool checked = on;
        ASSERT_TRUE(pane.canProcessKeyDown(key, 0, &checked));
        EXPECT_EQ(checked, !on) << "the item shows the notebook's state before the choice";
        pane.keyDown(key, 0);
        EXPECT_EQ(stored(), QVariant(on));
        // The outline draws its rows again in the new order of text and picture.
        WAIT_FOR_EQ(outline->textFirst, on, 10000);
    }
    // With a modifier the command is only offered on, and nothing here takes it.
    EXPECT_FALSE(pane.canProcessKeyDown(key, 0x100000, nullptr));
}

TEST(PaneKeys, ArrangeSelectionLaysOutOnlyTheSelectedFreeNodes)
{
    PaneFixture f;
    for (const auto &[n, pos] : {std::pair{4, "3000,2000"}, std::pair{5, "6000,4000"}}) {
        f.addNote(n, QStringLiteral("Free %1").arg(n))->setPrimitiveValue(QStringLiteral("mindpos"),
                                                                          QString::fromLatin1(pos));
    }
    ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
    NoteSearchViewController &pane = f.make();
    mapLoaded(pane);
    MindMapScrollView *map = pane.noteMindMap();
    const QString key = QStringLiteral("EditArrangeSelection");
    const auto mindpos = [&f](int n) { return f.note(n)->valueForKey(QStringLiteral("mindpos")).toString(); };
    const struct
    {
        const char *name;
        QList<int> selected;
        bool answer;
    } cases[] = {{"nothing", {}, false},
                 {"one free node", {4}, false},
                 {"a free node and a child", {4, 2}, false},
                 {"two free nodes", {1, 4}, true}};
    for (const auto &c : cases) {
        QStringList ids;
        for (int n : c.selected)
            ids << PaneFixture::nid(n);
        selectNodes(map, ids);
        EXPECT_EQ(pane.canProcessKeyDown(key, 0, nullptr), c.answer) << c.name;
    }
    const QString untouched = mindpos(5);
    const QString before = mindpos(4);
    pane.keyDown(key, 0);
    EXPECT_NE(mindpos(4), before);
    EXPECT_EQ(mindpos(5), untouched);
}

// ----- Drag modes -----

TEST(PaneDrag, SwitchMenuAndNumericCommand)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    PostRecorder hud({QStringLiteral("ShowHUD")});
    pane.dragdrop();
    EXPECT_TRUE(f.board->dragDrop);
    EXPECT_TRUE(pane.dragBtn()->isSelected());
    ASSERT_EQ(hud.posts.size(), 1);
    EXPECT_EQ(hud.posts[0].userInfo.value(QStringLiteral("detail")).toString(), QStringLiteral("Drag & Drop Mode : Reference"));
    pane.dragdrop(); // off, silently
    EXPECT_EQ(hud.posts.size(), 1);

    pane.refreshDragMenu(false); // a later state of the press
    EXPECT_FALSE(pane.popover());
    pane.refreshDragMenu(true);
    QlUIMenuController *menu = openMenu(pane);
    ASSERT_TRUE(menu);
    EXPECT_EQ(rowFlags(menu, "checked"), (QList<int>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(menu->preferredContentSize(), QSize(320, 300));
    for (int i = 0; i < 5; ++i) // every mode row shows its picture; only OFF is blank
        EXPECT_FALSE(menu->commandTable().at(i).toMap().value(QStringLiteral("image")).value<QImage>().isNull()) << i;
    pane.setDragMode(2);
    EXPECT_TRUE(f.board->dragDrop);
    EXPECT_EQ(f.board->dragMode, 2);
    pane.dragoff();
    EXPECT_EQ(f.board->dragMode, 2); // kept for the next switch-on

    const struct
    {
        QVariant value;
        bool on;
        int mode;
    } numbers[] = {{0, true, 0}, {4, true, 4}, {5, false, 4}, {7, false, 4}, {QStringLiteral("3"), false, 4}};
    for (const auto &c : numbers) {
        pane.dragAndDropModeCommand(c.value);
        EXPECT_EQ(f.board->dragDrop, c.on) << c.value.toString().toStdString();
        EXPECT_EQ(f.board->dragMode, c.mode);
        EXPECT_EQ(pane.dragBtn()->isSelected(), c.on);
    }
}

TEST(PaneDrag, TheTipIsShownOnceAndNotWhileTheBoardIsHidden)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    f.board->viewHidden = true;
    pane.showDragSetting();
    WAIT_FOR(!DelayedCall::isPending(&pane, QStringLiteral("showDragSetting")), 10000);
    EXPECT_FALSE(f.defaults().boolForKey(QStringLiteral("quillon_dragsetting_shown")));
    f.board->viewHidden = false;
    pane.showDragSetting();
    WAIT_FOR(!DelayedCall::isPending(&pane, QStringLiteral("showDragSetting")), 10000);
    EXPECT_TRUE(f.defaults().boolForKey(QStringLiteral("quillon_dragsetting_shown")));
    ASSERT_TRUE(pane.bookToolTip());
    EXPECT_EQ(pane.bookToolTip()->tooltipText(), QStringLiteral("Long press to open the drag and drop settings"));
    // Drawn in the program's face, larger: a font naming no family fell to the serif face.
    const QLabel *label = pane.bookToolTip()->findChild<QLabel *>();
    ASSERT_TRUE(label);
    EXPECT_EQ(QFontInfo(label->font()).family(), QFontInfo(QApplication::font()).family());
    EXPECT_GT(QFontInfo(label->font()).pixelSize(), QFontInfo(QApplication::font()).pixelSize());
    // A key pressed anywhere (a command bringing a panel over the map) sends it away.
    QPointer<BubbleTooltipView> tip = pane.bookToolTip();
    ASSERT_TRUE(tip->isVisible());
    QTest::keyClick(pane.view(), Qt::Key_3, Qt::ControlModifier);
    WAIT_FOR(!tip || !tip->isVisible(), 5000);
}

TEST(PaneDrag, TheTipComesWithTheMapAndStaysInsideIt)
{
    // The button keeps its place near the map's left at every width, so on a narrow map a
    // bubble on its right would run past the edge.
    for (const int width : {650, 900, 1400}) {
        PaneFixture f;
        f.defaults().setIntegerForKey(1, QStringLiteral("NoteViewMode"));
        NoteSearchViewController &pane = f.make(width, 800);
        mapLoaded(pane);
        // Nobody asks for it: showing the map does.
        WAIT_FOR(pane.bookToolTip(), 10000) << width;
        EXPECT_TRUE(f.defaults().boolForKey(QStringLiteral("quillon_dragsetting_shown")));
        BubbleTooltipView *tip = pane.bookToolTip();
        QWidget *host = pane.mindmapContainer();
        EXPECT_EQ(tip->parentWidget(), host);
        EXPECT_TRUE(host->rect().contains(tip->targetFrame().toAlignedRect())) << width;
        // The arrow still points at the button, from whichever side there was room on.
        const QRect button = pane.dragBtn()->geometry();
        const QPointF arrow = tip->arrowPoint();
        EXPECT_TRUE(arrow.x() == button.x() || arrow.x() == button.x() + button.width()) << arrow.x();
        EXPECT_NEAR(arrow.y(), button.center().y(), 1.0);
        EXPECT_EQ(tip->arrowDirection() == 3, arrow.x() > button.center().x());
    }
}

// ----- Sort and more menus -----

TEST(PaneMenus, SortRowsAndTheWarningThatNeverSortsByDefault)
{
    PaneFixture f;
    f.defaults().setIntegerForKey(0, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make();
    outlineLoaded(pane);
    pane.sortMenu(nullptr);
    QlUIMenuController *menu = openMenu(pane);
    ASSERT_TRUE(menu);
    EXPECT_EQ(rowTitles(menu), (QStringList{"Sort outline root by page order", "Sort outline root by note date",
                                            "Expand all", "Collapse all"}));
    EXPECT_EQ(rowFlags(menu, "disabled"), (QList<int>{0, 0, 0, 0}));
    EXPECT_EQ(menu->preferredContentSize(), QSize(300, 176));
    f.board->study = 1;
    pane.sortMenu(nullptr);
    EXPECT_TRUE(rowTitles(openMenu(pane)).isEmpty());
    f.board->study = 2;

    // The irreversible sort: keeping the order is the default and the escape.
    QAbstractButton *yes = nullptr;
    std::unique_ptr<QMessageBox> box(pane.sortWarningBox(&yes));
    ASSERT_TRUE(yes);
    EXPECT_NE(box->defaultButton(), yes);
    EXPECT_NE(box->escapeButton(), yes);
    EXPECT_EQ(box->escapeButton(), box->defaultButton());
    EXPECT_EQ(yes->text(), QStringLiteral("YesButton"));

    // The order changes only on the explicit answer.
    QlBookNote *root = f.addNote(5, QStringLiteral("Earlier root"));
    root->setHighlight_date(QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
    ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
    pane.noteTableView()->loadBookNotes();
    const auto firstRoot = [&] { return pane.noteTableView()->noteFromIndexPath({0, 0})->noteid(); };
    const QString before = firstRoot();
    for (const bool answer : {false, true}) {
        int asked = 0;
        pane.setSortQuestion([&] {
            ++asked;
            return answer;
        });
        pane.sortRootByDate();
        ASSERT_TRUE(f.settle()); // the reloads the sort's changes bring
        pane.noteTableView()->loadBookNotes();
        EXPECT_EQ(asked, 1);
        if (!answer) {
            EXPECT_EQ(firstRoot(), before);
        }
    }
    EXPECT_EQ(firstRoot(), PaneFixture::nid(5));
}

TEST(PaneMenus, MoreRowsAndTogglesStoredOnTheNotebook)
{
    PaneFixture f;
    f.defaults().setBoolForKey(true, QStringLiteral("NoteViewMixMode"));
    NoteSearchViewController &pane = f.make();
    mapLoaded(pane);
    outlineLoaded(pane);
    QStringList titles;
    for (const QVariant &r : pane.moreMenuForNotebook())
        titles << r.toMap().value(QStringLiteral("title")).toString();
    EXPECT_EQ(titles, (QStringList{"Expand all", "Collapse all", "Arrange", "Zoom To Fit", "Vertical Map Layout",
                                   "Toggle outline snippet mode", "Toggle mindmap snippet mode"}));
    f.board->study = 1;
    EXPECT_TRUE(pane.moreMenuForNotebook().isEmpty());
    f.board->study = 2;

    QlTopic *topic = QlModelTool::globalInstance()->getTopicFromId(PaneFixture::kTopic);
    topic->setMapStyle(7);
    pane.toggleVerticalMindmap();
    EXPECT_EQ(topic->mapStyle().toInt(), 0);
    EXPECT_FALSE(f.shell.usage->names.contains(QStringLiteral("VerticalLayoutMindmap")));
    pane.keyDown(QStringLiteral("MindMapVertical"), 0);
    EXPECT_EQ(topic->mapStyle().toInt(), 1);
    // Turning the vertical layout on is counted; turning it off is not.
    EXPECT_EQ(f.shell.usage->names.count(QStringLiteral("VerticalLayoutMindmap")), 1);
    bool checked = false;
    EXPECT_TRUE(pane.canProcessKeyDown(QStringLiteral("MindMapVertical"), 0, &checked));
    EXPECT_TRUE(checked);

    pane.toggleHideScribble();
    EXPECT_TRUE(topic->options().value(QStringLiteral("HideScribble")).toBool());
    pane.emphasisCloze();
    EXPECT_TRUE(f.board->cloze);
    EXPECT_TRUE(f.defaults().boolForKey(QStringLiteral("quillon_emphasiscloze")));
}

TEST(PaneMenus, HidingHighlightsTouchesOnlyNotesWithoutTitleCommentsOrLinks)
{
    PaneFixture f;
    QlBookNote *bare = f.addNote(6, QString());
    QlBookNote *titled = f.note(2);
    ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
    NoteSearchViewController &pane = f.make();
    pane.toggleHideHighlights();
    EXPECT_TRUE(bare->hidden());
    EXPECT_FALSE(titled->hidden());
    pane.toggleHideHighlights();
    EXPECT_FALSE(bare->hidden());
}

// ----- Study -----

TEST(PaneStudy, ProgressKeysRoundTripPerNotebookAndFilter)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_flashcards_progressmap"));
    EXPECT_TRUE(pane.loadFlashcardsProgress().isEmpty());
    NoteSearchViewController::saveFlashcardsProgress(PaneFixture::nid(2), PaneFixture::kTopic);
    NoteSearchViewController::saveFlashcardsProgress(PaneFixture::nid(3), QStringLiteral("other"));
    EXPECT_EQ(pane.loadFlashcardsProgress(), PaneFixture::nid(2));
    // The key is the canonical JSON text the note editor writes.
    const QVariantMap record =
        UserDefaults::standardUserDefaults()->dictionaryForKey(QStringLiteral("quillon_flashcards_progressmap"));
    EXPECT_EQ(record.value(QString::fromUtf8(compactJson(QVariantMap{{QStringLiteral("topics"), QStringList{PaneFixture::kTopic}}}))),
              PaneFixture::nid(2));
    NoteSearchViewController::saveFlashcardsProgress(QString(), PaneFixture::kTopic);
    EXPECT_TRUE(pane.loadFlashcardsProgress().isEmpty());
    EXPECT_EQ(UserDefaults::standardUserDefaults()->dictionaryForKey(QStringLiteral("quillon_flashcards_progressmap")).size(), 1);
}

// Notes from the document's contents where there are none: the alert says so in words.
TEST(PaneImport, NotesFromContentsOfADocumentWithoutContentsSaySo)
{
    const EnglishWords words;
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    const int alerts = int(f.shell.prompts->asked.size());
    pane.createNoteFromTOC(); // no document open: nothing to take contents from
    ASSERT_EQ(int(f.shell.prompts->asked.size()), alerts + 1);
    EXPECT_EQ(f.shell.prompts->asked.last(),
              QStringLiteral("The document has no contents to turn into notes."));
}

TEST(PaneStudy, RunsWithoutTheCardColumnOrSpeechSayTheyAreNotAvailable)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    const int alerts = int(f.shell.prompts->asked.size());
    pane.study();
    ASSERT_EQ(int(f.shell.prompts->asked.size()), alerts + 1);
    EXPECT_EQ(f.shell.prompts->asked.last(), QStringLiteral("Flashcard study is not available here."));
    PostRecorder hud({QStringLiteral("ShowHUD"), QStringLiteral("PopupEditNote")});
    pane.speech();
    pane.flashcards(nullptr);
    EXPECT_EQ(hud.names(), (QStringList{"ShowHUD", "ShowHUD"}));
}

TEST(PaneStudy, ARunWithoutMatchingCardsAlertsAndResetsTheColumn)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    NoteLineViewController column;
    column.view()->setParent(f.board->view());
    f.board->column = &column;
    QLineEdit bar(f.board->view());
    pane.setSearchBar(&bar);
    const struct
    {
        int studyMode;
        const char *text;
        bool onlyDue;
        const char *columnFilter; // what the column was given to list
    } cases[] = {{2, "#nothing", true, "#nothing #OnlyDue#"},
                 {2, "", true, "#OnlyDue#"},
                 {2, "#none", false, "#none"},
                 {3, "#other", true, "#none"}}; // in exercise mode the column keeps its filter
    for (const auto &c : cases) {
        f.board->study = c.studyMode;
        bar.setText(QString::fromLatin1(c.text));
        if (c.onlyDue)
            pane.repetition();
        else
            pane.study();
        EXPECT_EQ(column.searchFilter(), QString::fromLatin1(c.columnFilter)) << c.text;
        EXPECT_EQ(column.reviewMode(), 0);
        EXPECT_TRUE(bar.text().isEmpty());
        EXPECT_EQ(f.shell.prompts->asked.last(), QStringLiteral("AddTitleCardFirst"));
    }
    f.board->column = nullptr;
}

// Reading aloud starts where the user is: at the note it was asked for, else at the first note
// of the card open in the side-notes column, rather than at the start of the list.
TEST(PaneStudy, ReadingAloudStartsAtTheAskedNoteElseAtTheOpenCard)
{
    struct Speech : NotebookPaneServices
    {
        bool startSpeech(QWidget *window, const QList<QlBookNote *> &, QlBookNote *start, double) override
        {
            started << start;
            windows << window;
            return true;
        }
        QList<QlBookNote *> started;
        QList<QWidget *> windows;
    };
    struct Reset { ~Reset() { NotebookPaneServices::install(nullptr); } } reset;
    auto speech = std::make_shared<Speech>();
    NotebookPaneServices::install(speech);
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    NoteLineViewController column;
    column.view()->setParent(f.board->view());
    f.board->column = &column;
    column.setReviewMode(1); // reading the column's card list as it stands
    pane.speech(QVariant::fromValue(f.note(2)));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("PopupEditNote"), column.view(),
        {{QStringLiteral("note"), QVariant::fromValue(f.note(3))},
         {QStringLiteral("hasNoteLine"), true}});
    ASSERT_NE(column.noteEditView(), nullptr);
    // A second window in front holds another notebook: the reading still drives the pane's.
    QlWindow other;
    other.show();
    other.activateWindow();
    pane.speech();
    f.board->column = nullptr;
    EXPECT_EQ(speech->started, (QList<QlBookNote *>{f.note(2), f.note(3)}));
    EXPECT_EQ(speech->windows, (QList<QWidget *>{f.window, f.window}));
    EXPECT_EQ(f.shell.usage->names, (QStringList{"SpeechFlashcards", "SpeechFlashcards"}));
    EXPECT_EQ(f.shell.usage->last.value("review"), QVariant(true));
}

// Each start of a run is counted by its form and its number of cards; reading aloud by
// whether it read the column's list as it stood.
TEST(PaneStudy, RunsAndReadingsSendTheirUsageEvents)
{
    struct Speech : NotebookPaneServices
    {
        bool startSpeech(QWidget *, const QList<QlBookNote *> &notes, QlBookNote *, double) override
        {
            read = int(notes.size());
            return true;
        }
        int read = -1;
    };
    struct Reset { ~Reset() { NotebookPaneServices::install(nullptr); } } reset;
    auto speech = std::make_shared<Speech>();
    NotebookPaneServices::install(speech);
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    NoteLineViewController column;
    column.view()->setParent(f.board->view());
    f.board->column = &column;
    QLineEdit bar(f.board->view());
    pane.setSearchBar(&bar);
    const struct
    {
        void (NoteSearchViewController::*command)();
        QStringList events;
    } cases[] = {{&NoteSearchViewController::review, {"BrowseFlashcards"}},
                 {&NoteSearchViewController::study, {"StudyFlashcards"}}};
    // The column lists its cards as it would for the notebook (this window is not one the
    // shell knows, so the column finds no notebook of its own and keeps the list).
    const NoteInfoList cards{NoteInfo(f.note(1)), NoteInfo(f.note(2)), NoteInfo(f.note(3))};
    for (const auto &c : cases) {
        column.setReviewMode(0);
        column.setNoteInfoLst(cards);
        bar.clear();
        f.shell.usage->names.clear();
        (pane.*c.command)();
        ASSERT_GT(column.noteInfoLst().size(), 0);
        EXPECT_EQ(f.shell.usage->names, c.events);
        EXPECT_EQ(f.shell.usage->last.value("count").toInt(), 3);
    }
    column.setReviewMode(0);
    column.setNoteInfoLst(cards);
    f.shell.usage->names.clear();
    pane.speech();
    EXPECT_EQ(f.shell.usage->names, QStringList{"SpeechFlashcards"});
    EXPECT_EQ(f.shell.usage->last.value("review"), QVariant(false));
    EXPECT_EQ(speech->read, 3);
    f.board->column = nullptr;
}

// ----- Exports -----

TEST(PaneExport, PdfOfATitleWithSeparatorsLandsInThePrivateFolder)
{
    PaneFixture f;
    QlModelTool::globalInstance()->getTopicFromId(PaneFixture::kTopic)->setTitle(QStringLiteral("a/../b"));
    // Enough rows for the outline to flow over several pages.
    for (int n = 10; n < 70; ++n)
        f.addNote(n, QStringLiteral("Row %1 end").arg(n), PaneFixture::nid(1));
    ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
    for (const int mode : {0, 1}) {
        NoteSearchViewController &pane = madeShowing(f, mode);
        QString shown;
        pane.setPdfPresenter([&](const QString &path) { shown = path; });
        PostRecorder waits({QStringLiteral("WaitHUD"), QStringLiteral("StopWaitHUD")});
        pane.exportToPdf();
        WAIT_FOR(!shown.isEmpty(), 20000);
        EXPECT_EQ(waits.names(), (QStringList{"WaitHUD", "StopWaitHUD"}));
        const QFileInfo file(shown);
        EXPECT_EQ(file.fileName(), mode == 0 ? QStringLiteral("Outline_a..b_0.pdf") : QStringLiteral("MindMap_a..b.pdf"));
        EXPECT_NE(file.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath()); // a folder of its own
        EXPECT_TRUE(file.absolutePath().startsWith(QFileInfo(QDir::tempPath()).absoluteFilePath()));

        // Every page is a Letter page, the map's one and each of the outline's.
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                               QStringLiteral("1000"), shown});
        ASSERT_TRUE(info.waitForFinished(20000));
        const QString report = QString::fromUtf8(info.readAllStandardOutput());
        const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(report);
        ASSERT_TRUE(count.hasMatch()) << report.toStdString();
        const int pageCount = count.captured(1).toInt();
        if (mode == 0) {
            EXPECT_GT(pageCount, 1) << report.toStdString();
        }
        EXPECT_EQ(report.count(QRegularExpression(QStringLiteral("Page +\\d+ size: +612 x 792 pts"))), pageCount)
            << report.toStdString();
        auto pageText = [&](int first, int last) {
            QProcess text;
            text.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(first), QStringLiteral("-l"),
                                                     QString::number(last), shown, QStringLiteral("-")});
            EXPECT_TRUE(text.waitForFinished(20000));
            return QString::fromUtf8(text.readAllStandardOutput());
        };
        const QString words = pageText(1, pageCount);
        for (const char *title : {"Chapter one", "First excerpt", "Second excerpt"})
            EXPECT_TRUE(words.contains(QString::fromLatin1(title))) << title << " mode " << mode;
        if (mode == 0) {
            // Rows flow on: each shows whole, once, and the last ones on the last page.
            for (int n = 10; n < 70; ++n)
                EXPECT_EQ(words.count(QStringLiteral("Row %1 end").arg(n)), 1) << n;
            EXPECT_FALSE(pageText(1, 1).contains(QStringLiteral("Row 69 end")));
            EXPECT_TRUE(pageText(pageCount, pageCount).contains(QStringLiteral("Row 69 end")));
        }
        unmake(f);
    }
}

// A PDF that cannot be made is said, not left as a waiting display that closes on nothing.
TEST(PaneExport, APdfThatCannotBeMadeSaysWhy)
{
    PaneFixture f;
    for (const int mode : {0, 1}) {
        NoteSearchViewController &pane = madeShowing(f, mode);
        QString shown;
        pane.setPdfPresenter([&](const QString &path) { shown = path; });
        // No temporary folder can be made for the file.
        const QByteArray temp = qgetenv("TMPDIR");
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("a file")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("TMPDIR", QFile::encodeName(blocker.fileName()));
        const qsizetype asked = f.shell.prompts->asked.size();
        pane.exportToPdf();
        const bool told = testwait::waitUntil([&] { return f.shell.prompts->asked.size() > asked; }, 10000);
        qputenv("TMPDIR", temp);
        ASSERT_TRUE(told) << "mode " << mode;
        EXPECT_EQ(f.shell.prompts->asked.last(), QStringLiteral("Nothing was exported.")) << mode;
        EXPECT_TRUE(f.shell.prompts->informed.last().contains(QStringLiteral("No temporary folder")))
            << f.shell.prompts->informed.last().toStdString();
        EXPECT_TRUE(shown.isEmpty()) << mode;
        unmake(f);
    }
}

TEST(PaneExport, PackageExportsRouteToTheRegisteredExporters)
{
    struct Exporters : NotebookPaneServices
    {
        bool exportFlashcardPackage(const QList<QlBookNote *> &notes, const QString &title, const QVariantMap &settings,
                                    const QVariantMap &) override
        {
            packages << QPair<int, QString>(int(notes.size()), title);
            lastSettings = settings;
            order.clear();
            for (QlBookNote *note : notes)
                order << note->noteid();
            return true;
        }
        bool exportRichTextFolder(const QList<QlBookNote *> &notes, const QString &) override
        {
            folders << int(notes.size());
            return true;
        }
        QList<QPair<int, QString>> packages;
        QList<int> folders;
        QVariantMap lastSettings;
        QStringList order;
    };
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    // The stand-in says it is not available and ends the wait display.
    PostRecorder waits({QStringLiteral("WaitHUD"), QStringLiteral("StopWaitHUD")});
    pane.ankistream({});
    EXPECT_EQ(waits.names(), (QStringList{"WaitHUD", "StopWaitHUD"}));
    EXPECT_EQ(f.shell.prompts->asked.last(), QStringLiteral("The flashcard package export is not available."));

    auto exporters = std::make_shared<Exporters>();
    NotebookPaneServices::install(exporters);
    f.defaults().removeObjectForKey(QStringLiteral("quillon_exportankisetting3"));
    pane.ankistream({});
    ASSERT_EQ(exporters->packages.size(), 1);
    EXPECT_EQ(exporters->packages[0].first, 3);
    EXPECT_TRUE(exporters->packages[0].second.startsWith(QStringLiteral("Notes(")));
    EXPECT_EQ(exporters->lastSettings.value(QStringLiteral("ExportMindMap")), QVariant(true));
    EXPECT_TRUE(f.defaults().objectForKey(QStringLiteral("quillon_exportankisetting3")).isValid());
    // The cards go in the order the notes were taken, not the order they are stored in.
    const int minutes[] = {30, 10, 20};
    for (int n = 1; n <= 3; ++n)
        f.note(n)->setPrimitiveValue(QStringLiteral("highlight_date"),
                                     QDateTime::fromSecsSinceEpoch(1700000000 + 60 * minutes[n - 1], Qt::UTC));
    pane.ankistream({});
    EXPECT_EQ(exporters->order, (QStringList{f.nid(2), f.nid(3), f.nid(1)}));
    QLineEdit bar(f.board->view());
    bar.setText(QStringLiteral("#x"));
    pane.setSearchBar(&bar);
    pane.devonthink({});
    EXPECT_EQ(exporters->folders, QList<int>{3});
    EXPECT_TRUE(bar.text().isEmpty());
    NotebookPaneServices::install(nullptr);
}

// An export with nothing to take says so in an export's words, a deck's cards or a notebook's
// notes, never with the review's words about titled cards; nothing starts.
TEST(PaneExport, NothingToExportIsSaidAsAnExport)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    for (const char *id : {"EmptyNotebook", "EmptyDeck"}) {
        auto *t = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
        t->setTopicid(QString::fromLatin1(id));
        t->setTitle(QString::fromLatin1(id));
        if (qstrcmp(id, "EmptyDeck") == 0)
            t->setOptions({{QlTopic::deckOptionKey(), true}});
    }
    ASSERT_TRUE(context->save().ok());
    PostRecorder waits({QStringLiteral("WaitHUD")});
    const struct
    {
        const char *topic;
        bool flashcards;
        const char *said;
    } cases[] = {{"EmptyDeck", true, "The card deck has no cards to export."},
                 {"EmptyNotebook", true, "The notebook has no notes to export."},
                 {"EmptyNotebook", false, "The notebook has no notes to export."}};
    for (const auto &c : cases) {
        pane.setCurrTopic(QString::fromLatin1(c.topic));
        const qsizetype asked = f.shell.prompts->asked.size();
        if (c.flashcards)
            pane.ankistream({});
        else
            pane.devonthink({});
        ASSERT_EQ(f.shell.prompts->asked.size(), asked + 1) << c.topic;
        EXPECT_EQ(f.shell.prompts->asked.last(), QString::fromLatin1(c.said)) << c.topic;
    }
    EXPECT_TRUE(waits.names().isEmpty());
}

// ----- Imports -----

TEST(PaneImport, MenuRowsNoteLookupAndTheEndOfAnImport)
{
    PaneFixture f;
    const QString id = QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789");
    f.note(2)->setEvernoteid(id);
    // The same identifier in another notebook is not this pane's note.
    QlBookNote *elsewhere = f.addNote(30, QStringLiteral("Elsewhere"));
    elsewhere->setTopicid(QStringLiteral("other"));
    elsewhere->setEvernoteid(QStringLiteral("ABCDEF01-9999"));
    ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
    NoteSearchViewController &pane = f.make();

    const struct
    {
        QString key;
        QString found;
    } lookups[] = {{id, PaneFixture::nid(2)},
                   {QStringLiteral("abcdef01-2345"), PaneFixture::nid(2)},
                   {QStringLiteral("ABCDEF01-9999"), QString()},
                   {QStringLiteral("1' OR '1'='1"), QString()}};
    for (const auto &c : lookups) {
        QlBookNote *note = pane.getNoteByEvernoteId(c.key);
        EXPECT_EQ(note ? note->noteid() : QString(), c.found) << c.key.toStdString();
    }

    pane.newGroup(nullptr); // no document open: the two importers, as a dialog
    QlUIMenuController *menu = openMenu(pane);
    ASSERT_TRUE(menu);
    // As the pane's translator gives them (the English texts once a card has set it up).
    const auto text = [](const char *key) {
        return QCoreApplication::translate("NoteSearchViewController", key);
    };
    EXPECT_EQ(rowTitles(menu), (QStringList{text("ImportFromMindMap"), text("ImportFromEvernote")}));
    EXPECT_EQ(menu->preferredContentSize(), QSize(350, 204));
    // Each importer shows its picture (the list named pictures the pane did not have).
    for (const QVariant &row : menu->commandTable())
        EXPECT_FALSE(row.toMap().value(QStringLiteral("image")).value<QImage>().isNull())
            << row.toMap().value(QStringLiteral("title")).toString().toStdString();
    EXPECT_TRUE(pane.popover()->preferDialogPresent());
    // The dialog closes by its own button (it had none, pointing at nothing to click beside).
    ASSERT_EQ(menu->navigationItem().leftBarItems.size(), 1);
    menu->navigationItem().leftBarItems.first()->trigger();
    EXPECT_EQ(pane.popover(), nullptr);
    // Opened from a button it points at that button and needs no close button.
    pane.newGroup(pane.insertBtn());
    menu = openMenu(pane);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->navigationItem().leftBarItems.isEmpty());
    EXPECT_EQ(menu->preferredContentSize(), QSize(350, 160));
    pane.dismissPanePopover(false);

    // The end of an import names the pane that started it, whatever window that pane is in;
    // another pane ignores it.
    QObject otherPane;
    for (QObject *requester : {static_cast<QObject *>(&otherPane), static_cast<QObject *>(&pane)}) {
        PostRecorder waits({QStringLiteral("StopWaitHUD")});
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("EvernoteImportFinished"), nullptr,
            {{QStringLiteral("importOK"), true}, {QStringLiteral("requester"), QVariant::fromValue(requester)}});
        ASSERT_EQ(waits.posts.size(), requester == &pane ? 1 : 0);
        if (requester == &pane) {
            EXPECT_EQ(waits.posts[0].object, &pane);
        }
    }
}

TEST(PaneImport, MindMapFilesAreImportedIntoThePanesNotebook)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    int picked = 0;
    pane.setMindMapPicker([&] {
        ++picked;
        return QString(); // cancelled
    });
    PostRecorder posts({QStringLiteral("RefreshAfterDBChange")});
    pane.keyDown(QStringLiteral("ImportFromMindMap"), 0);
    EXPECT_EQ(picked, 1);
    EXPECT_TRUE(posts.posts.isEmpty());
}

namespace {

class EditableHost final : public mindmap::MapBoardHost
{
public:
    explicit EditableHost(bool editable) : m_editable(editable) {}
    bool isNoteEditable(const QWidget *, const QString &) override { return m_editable; }

private:
    bool m_editable;
};

} // namespace

// The child maps' popover keeps its title whole between two image buttons: the new map on the
// left, only where notes may be edited, and the draft-map toggle on the right. Named text
// buttons squeezed the title to its first letters.
TEST(PaneIdeas, TheChildMapsBarHasImageButtonsBesideAWholeTitle)
{
    const QString title = QStringLiteral("Child MindMaps");
    NotebookPaneServices::childMapSwitcher() = [title](QObject *pane, const NotebookPaneServices::ChildMapRequest &) {
        auto *list = new ViewController(pane);
        list->navigationItem().title = title;
        return list;
    };
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "notes editable" : "notes read-only");
        mindmap::MapBoardHost::install(std::make_unique<EditableHost>(editable));
        PaneFixture f;
        NoteSearchViewController &pane = f.make();
        pane.openIdea(pane.ideaButton());
        ASSERT_TRUE(pane.popover());
        auto *nav = pane.popover()->findChild<NavigationController *>();
        ASSERT_TRUE(nav);
        NavigationBar *bar = nav->navigationBar();
        ASSERT_TRUE(bar);
        bar->resize(340, bar->height());
        QStringList names;
        for (QToolButton *button : bar->findChildren<QToolButton *>()) {
            if (!button->isVisibleTo(bar))
                continue;
            names << button->text() + QLatin1Char('@')
                         + (button->geometry().center().x() < bar->width() / 2 ? QStringLiteral("left") : QStringLiteral("right"));
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly) << button->text().toStdString();
            EXPECT_FALSE(button->icon().isNull());
            EXPECT_EQ(button->toolTip(), button->text());
        }
        names.sort();
        const QStringList expected = editable
            ? QStringList{QStringLiteral("New Child Map@left"), QStringLiteral("Open the Draft Map@right")}
            : QStringList{QStringLiteral("Open the Draft Map@right")};
        EXPECT_EQ(names, expected);
        const QLabel *shown = bar->findChild<QLabel *>();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text(), title);
        pane.dismissPanePopover(false);
    }
    mindmap::MapBoardHost::install(nullptr);
    NotebookPaneServices::childMapSwitcher() = nullptr;
}

// The popover holds its bar, the whole map's row and one row for each child map: it was a row
// taller, so a blank row stood under the last.
TEST(PaneIdeas, TheChildMapsPopoverEndsWithItsLastRow)
{
    NotebookPaneServices::childMapSwitcher() = [](QObject *pane, const NotebookPaneServices::ChildMapRequest &) {
        return new ViewController(pane);
    };
    for (const int maps : {0, 2}) {
        SCOPED_TRACE(maps);
        PaneFixture f;
        NoteSearchViewController &pane = f.make();
        for (int i = 0; i < maps; ++i)
            f.addNote(40 + i, QStringLiteral("Child Map %1").arg(i))->setDraft(true);
        pane.openIdea(pane.ideaButton());
        ASSERT_TRUE(pane.popover());
        ASSERT_EQ(pane.childMindMaps().size(), maps);
        const int rows = 1 + maps; // the whole map, then each child map
        EXPECT_EQ(pane.popover()->popoverPreferContentSize().height(), NavigationBar::kHeight + 44 * rows);
        pane.dismissPanePopover(false);
    }
    NotebookPaneServices::childMapSwitcher() = nullptr;
}
