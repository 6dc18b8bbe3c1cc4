// SPDX-License-Identifier: AGPL-3.0-or-later
// Focus bar, spaces, idea-box thumbnails, selection transfer, positions and tips.
#include "PaneFixture.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <mindmap/MindMapCanvas.h>
#include <notebookpane/NotebookPaneServices.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>
#include <widgets/StripTab.h>
#include <widgets/StripTabBar.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointF>
#include <QTest>
#include <QWindow>

#include <zlib.h>

#include <MediaPictures.h>
#include <TestWait.h>

#include <cmath>

using mindmap::MindMapScrollView;

namespace {

void waitForMap(NoteSearchViewController &pane)
{
    for (int i = 0; i < 500 && pane.mapReloads() < 1; ++i)
        PaneFixture::wait(10);
    ASSERT_GE(pane.mapReloads(), 1);
}

void waitForOutline(NoteSearchViewController &pane)
{
    for (int i = 0; i < 500 && (!pane.noteTableView() || pane.noteTableView()->infoLst().isEmpty()); ++i)
        PaneFixture::wait(10);
}

QlBookNote *makeDraft(PaneFixture &f, int n, const QString &title)
{
    QlBookNote *note = f.addNote(n, title);
    note->setDraft(true);
    note->setHighlight_date(QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC));
    return note;
}

} // namespace

TEST(PaneSpaces, TagsAreZlibCrc32OfTheUtf8Id)
{
    const struct
    {
        const char *id;
    } cases[] = {{"123456789"}, {"00000000-0000-4000-8000-000000000001"}, {"Ünïcode-ノート"}};
    for (const auto &c : cases) {
        const QByteArray bytes = QString::fromUtf8(c.id).toUtf8();
        EXPECT_EQ(NoteSearchViewController::spaceTag(QString::fromUtf8(c.id)),
                  quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()))));
    }
    EXPECT_EQ(NoteSearchViewController::spaceTag(QStringLiteral("123456789")), 0xCBF43926u);
}

TEST(PaneSpaces, ChildMapsAreListedByTitleAndTabbedInCreationOrder)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    pane.refreshTabsBar();
    ASSERT_EQ(pane.mapsTabBar()->items().size(), 1);
    // The whole map goes by the notebook's title, and an untitled notebook says it has none.
    EXPECT_EQ(pane.mapsTabBar()->items().first()->titleLabel()->text(), QStringLiteral("Notes"));
    EXPECT_EQ(pane.mapsTabBar()->selectedTab(), pane.mapsTabBar()->items().first());
    EXPECT_EQ(pane.ideaButton()->title(), QStringLiteral("Notes"));
    QlModelTool::globalInstance()->getTopicFromId(PaneFixture::kTopic)->setTitle(QStringLiteral("  "));
    pane.refreshTabsBar();
    EXPECT_EQ(pane.mapsTabBar()->items().first()->titleLabel()->text(), QStringLiteral("Untitled notebook"));
    EXPECT_EQ(pane.ideaButton()->title(), QStringLiteral("Untitled notebook"));
    QlModelTool::globalInstance()->getTopicFromId(PaneFixture::kTopic)->setTitle(QStringLiteral("Notes"));
    EXPECT_TRUE(pane.childMindMaps().isEmpty());
    const OutlineHost &outline = pane;
    EXPECT_FALSE(outline.hasChildMindMaps());

    makeDraft(f, 40, QStringLiteral("beta"));
    makeDraft(f, 41, QStringLiteral("Alpha"));
    pane.refreshTabsBar();
    // The pane's outline knows of them: a filtered list offers its focus or all notes.
    EXPECT_TRUE(outline.hasChildMindMaps());
    QStringList listed, tabs;
    for (const QVariantMap &m : pane.childMindMaps())
        listed << m.value(QStringLiteral("title")).toString();
    for (StripTab *t : pane.mapsTabBar()->items())
        tabs << t->titleLabel()->text();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta")}));
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Notes"), QStringLiteral("beta"), QStringLiteral("Alpha")}));

    // A search focus: the idea button shows the query, no tab is selected, the list ends with
    // the focus.
    f.board->focus = QStringLiteral("SEARCH:#tag");
    pane.refreshTabsBar();
    EXPECT_EQ(pane.ideaButton()->title(), QStringLiteral("#tag"));
    EXPECT_EQ(pane.mapsTabBar()->selectedTab(), nullptr);
    EXPECT_EQ(pane.childMindMaps().last().value(QStringLiteral("title")).toString(), QStringLiteral("Focus"));
}

TEST(PaneSpaces, NewChildMapsTakeTheFirstFreeNumberAndBecomeTheSpace)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    makeDraft(f, 40, QStringLiteral("Child Map 0"));
    makeDraft(f, 41, QStringLiteral("Child Map 2"));
    PostRecorder posts({QStringLiteral("UpdateFromFocusChanged"), QStringLiteral("RefreshAfterDBChange")});
    QlBookNote *made = pane.addIdeaBox();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->notetitle(), QStringLiteral("Child Map 1"));
    EXPECT_TRUE(made->draft());
    EXPECT_TRUE(made->_mindclose());
    EXPECT_EQ(f.board->focus, made->noteid());
    EXPECT_EQ(posts.names(), (QStringList{QStringLiteral("UpdateFromFocusChanged"), QStringLiteral("RefreshAfterDBChange")}));
}

// The "+" of the child-map list opens the name field at once on the name the map was made with;
// the name typed is kept, Escape (or the name as it stood) keeps that one; one Undo takes back
// the child map made and named, Redo brings it back with its name.
TEST(PaneSpaces, ANewChildMapIsNamedAtOnceAndOneUndoTakesItBack)
{
    struct Case
    {
        const char *name;
        QString typed; // what the name field answers; empty: Escape
        QString kept;
    };
    const QList<Case> cases = {
        {"a name typed", QStringLiteral("  Reading\nplan "), QStringLiteral("Reading plan")},
        {"Escape", QString(), QStringLiteral("Child Map 0")},
        {"Return on the name as made", QStringLiteral("Child Map 0"), QStringLiteral("Child Map 0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture f;
        NoteSearchViewController &pane = f.make();
        QlUndoManager *undo = QlUndoManager::sharedInstance();
        undo->clearAll();
        QStringList asked;
        pane.setRenameQuestion([&](const QString &current) {
            asked << current;
            return c.typed;
        });
        pane.addIdea();
        EXPECT_TRUE(asked.isEmpty()) << "asked once the list's button has gone";
        for (int i = 0; i < 50 && asked.isEmpty(); ++i)
            PaneFixture::wait(10);
        ASSERT_EQ(asked, QStringList{QStringLiteral("Child Map 0")});
        ASSERT_EQ(pane.draftList().size(), 1);
        const QString id = pane.draftList().first().value(QStringLiteral("noteid")).toString();
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        ASSERT_TRUE(tool->getNoteFromId(id));
        EXPECT_EQ(tool->getNoteFromId(id)->notetitle(), c.kept);
        EXPECT_EQ(f.board->focus, id);

        undo->undo();
        EXPECT_FALSE(tool->getNoteFromId(id)) << "the child map goes with its name";
        EXPECT_FALSE(undo->canUndo());
        for (int i = 0; i < 50 && !f.board->focus.isEmpty(); ++i)
            PaneFixture::wait(10);
        EXPECT_TRUE(f.board->focus.isEmpty()) << "back in the root space";
        undo->redo();
        ASSERT_TRUE(tool->getNoteFromId(id));
        EXPECT_EQ(tool->getNoteFromId(id)->notetitle(), c.kept);
        EXPECT_FALSE(undo->canRedo());
    }
}

TEST(PaneSpaces, RenameTrimsAndDeleteAsksAndEscapeKeepsTheMap)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    QlBookNote *draft = makeDraft(f, 40, QStringLiteral("Old"));
    f.addNote(42, QStringLiteral("Inside"), PaneFixture::nid(40));
    const quint32 tag = NoteSearchViewController::spaceTag(draft->noteid());
    EXPECT_FALSE(pane.renameSpace(tag, QStringLiteral("   ")));
    EXPECT_FALSE(pane.renameSpace(12345, QStringLiteral("x")));
    ASSERT_TRUE(pane.renameSpace(tag, QStringLiteral("  New\nname  ")));
    EXPECT_EQ(draft->notetitle(), QStringLiteral("New name"));
    ASSERT_TRUE(pane.renameSpace(tag, QString(300, QLatin1Char('a'))));
    EXPECT_EQ(draft->notetitle().size(), 250);

    QString asked;
    pane.setDeleteQuestion([&](const QString &message) {
        asked = message;
        return false; // Escape
    });
    f.board->focus = draft->noteid();
    pane.deleteTab(tag);
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.contains(QLatin1Char('1'))); // one note under the child map
    EXPECT_TRUE(f.note(40));
    EXPECT_EQ(f.board->focus, draft->noteid());
    pane.setDeleteQuestion([](const QString &) { return true; });
    pane.deleteTab(tag);
    EXPECT_FALSE(f.note(40));
    EXPECT_FALSE(f.note(42));
    EXPECT_TRUE(f.board->focus.isEmpty());
}

TEST(PaneSpaces, RevertLandsInTheEnclosingChildMap)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    makeDraft(f, 40, QStringLiteral("Outer"));
    QlBookNote *inner = f.addNote(41, QStringLiteral("Inner"), PaneFixture::nid(40));
    inner->setDraft(true);
    pane.revertTab(NoteSearchViewController::spaceTag(inner->noteid()));
    EXPECT_FALSE(inner->draft());
    EXPECT_EQ(f.board->focus, PaneFixture::nid(40));
    pane.revertTab(NoteSearchViewController::spaceTag(PaneFixture::nid(40)));
    EXPECT_TRUE(f.board->focus.isEmpty());
}

TEST(PaneFocus, FocusBarTitlesAndAncestors)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    struct Case
    {
        const char *focus;
        int study;
        const char *title;
    };
    makeDraft(f, 40, QStringLiteral("Ideas"));
    const Case cases[] = {
        {"00000000-0000-4000-8000-000000000002", 2, "Focus: First excerpt"},
        {"00000000-0000-4000-8000-000000000040", 2, "Idea Box: Ideas"},
        {"SEARCH:#OnlyDue# #ScoreHard#", 3, "Focus: <Due Today> <Hard>"},
        {"SEARCH:#OnlyDue# #ScoreHard#", 2, "Focus: #OnlyDue# #ScoreHard#"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.focus);
        f.board->focus = QString::fromLatin1(c.focus);
        f.board->study = c.study;
        pane.updateFocusNote();
        EXPECT_EQ(pane.focusButton()->title(), QString::fromUtf8(c.title));
        EXPECT_TRUE(pane.focusContainer()->isHidden());
        EXPECT_EQ(pane.focusAncestorButton(0)->title(), QStringLiteral("Notes"));
        EXPECT_EQ(pane.focusAncestorButton(0)->shownTitle(), QStringLiteral("Notes")) << "cut short";
        EXPECT_FALSE(pane.focusAncestorButton(0)->isHidden());
        EXPECT_TRUE(pane.focusAncestorButton(1)->isHidden());
    }
    // An ancestor beyond the chain, and a looping chain, end at the root.
    f.board->study = 2;
    f.board->focus = PaneFixture::nid(2);
    pane.focusAncestorClick(1);
    EXPECT_EQ(f.board->focus, PaneFixture::nid(1));
    f.board->focus = PaneFixture::nid(2);
    QlBookNote *two = f.note(2);
    two->setPrimitiveValue(QStringLiteral("mindlinks"), PaneFixture::nid(1)); // 1 -> 2 -> 1
    pane.focusAncestorClick(5);
    EXPECT_TRUE(f.board->focus.isEmpty());
}

// A focus whose title is a picture shows it inside the focus button in the screen's pixels
// (notebookpane_ratio_tests runs this at a ratio of 2): scaled to points it was blown up, blurred.
TEST(PaneFocus, APictureFocusKeepsTheScreensPixels)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    const QString hash =
        testpictures::storeMedia(*QlModelTool::globalInstance(), testpictures::filled({900, 60}, Qt::darkRed));
    QlBookNote *pictured = f.addNote(45, QString());
    pictured->setValueForKey(QStringLiteral("highlight_pic"), QVariantMap{{QStringLiteral("paint"), hash}});
    f.board->study = 2;
    f.board->focus = PaneFixture::nid(45);
    pane.updateFocusNote();
    Button *button = pane.focusButton();
    const QImage shown = button->image();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.devicePixelRatio(), button->devicePixelRatioF());
    // Fitted inside the button: as wide or as high as it, and no larger either way.
    const QSizeF points = shown.deviceIndependentSize(), room = button->size();
    EXPECT_LE(points.width(), room.width() + 1);
    EXPECT_LE(points.height(), room.height() + 1);
    EXPECT_LT(std::min(room.width() - points.width(), room.height() - points.height()), 1);
}

// Among the cards the focus button opens the card filter at itself, with the review's filter;
// elsewhere it lists the focus's siblings.
TEST(PaneFocus, TheFocusButtonReviewsCardsAmongTheCards)
{
    struct Filters : NotebookPaneServices
    {
        bool showCardFilterPanel(QWidget *, const QRect &anchor, const QString &topicid, const QString &filter,
                                 FilterChosen) override
        {
            shown << QStringList{topicid, filter};
            anchors << anchor;
            return true;
        }
        QList<QStringList> shown;
        QList<QRect> anchors;
    };
    auto filters = std::make_shared<Filters>();
    NotebookPaneServices::install(filters);
    struct Reset { ~Reset() { NotebookPaneServices::install(nullptr); } } reset;
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    pane.view()->show();
    f.board->study = 3;
    f.board->focus = QStringLiteral("SEARCH:#OnlyDue#");
    PostRecorder lists({QStringLiteral("FocusSiblingList")});
    pane.focusClick(pane.focusButton());
    ASSERT_EQ(filters->shown.size(), 1);
    EXPECT_EQ(filters->shown[0], (QStringList{pane.currTopic(), QStringLiteral("#OnlyDue#")}));
    EXPECT_FALSE(filters->anchors[0].isEmpty()) << "anchored at the focus button";
    EXPECT_TRUE(lists.names().isEmpty());
    f.board->study = 2;
    f.board->focus = PaneFixture::nid(2);
    pane.focusClick(pane.focusButton());
    EXPECT_EQ(filters->shown.size(), 1);
    EXPECT_EQ(lists.names(), QStringList{QStringLiteral("FocusSiblingList")});
}

TEST(PaneFocus, ChangesUnderATenthOfASecondAreDroppedAndToggledFocusPromptsInsert)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    PaneFixture::wait(150); // a time, not an event: past a tenth of a second after the start
    PostRecorder posts({QStringLiteral("RefreshInsertPrompt")});
    f.board->focus = PaneFixture::nid(2);
    QElapsedTimer sinceFirst; // started before the pane notes the change's time
    sinceFirst.start();
    pane.updateFromFocusChanged(nullptr);
    EXPECT_EQ(pane.lastFocusNoteId(), PaneFixture::nid(2));
    f.board->focus.clear();
    pane.updateFromFocusChanged(nullptr); // at once, under a tenth of a second: dropped
    EXPECT_BEFORE_DELAY(sinceFirst, 100, pane.lastFocusNoteId() == PaneFixture::nid(2));
    PaneFixture::wait(120); // a time, not an event: more than a tenth of a second later
    pane.updateFromFocusChanged(nullptr);
    EXPECT_TRUE(pane.lastFocusNoteId().isEmpty());
    ASSERT_EQ(posts.posts.size(), 2);
    EXPECT_EQ(posts.posts.at(0).userInfo.value(QStringLiteral("insert")).toInt(), 1);
    EXPECT_EQ(posts.posts.at(1).userInfo.value(QStringLiteral("insert")).toInt(), 0);
}

// Each focus change the pane takes ends with the board's own layout pass for the new focus;
// a change dropped for following another under a tenth of a second lays out nothing.
TEST(PaneFocus, TheBoardLaysOutAgainAfterEachFocusChangeTaken)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    pane.setCurrTopic(PaneFixture::kTopic);
    PaneFixture::wait(150); // a time, not an event: past a tenth of a second after the start
    f.board->focus = PaneFixture::nid(2);
    f.board->boardLayouts = 0;
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    pane.updateFromFocusChanged(nullptr);
    EXPECT_EQ(f.board->boardLayouts, 1);
    f.board->focus.clear();
    pane.updateFromFocusChanged(nullptr); // at once, under a tenth of a second: dropped
    EXPECT_BEFORE_DELAY(sinceFirst, 100, f.board->boardLayouts == 1);
    PaneFixture::wait(120); // a time, not an event: more than a tenth of a second later
    pane.updateFromFocusChanged(nullptr);
    EXPECT_EQ(f.board->boardLayouts, 2);
}

// A notebook opened with a search focus has no focused note: leaving the search for the whole
// notebook switches no note focus off, so no insert prompt follows.
TEST(PaneFocus, LeavingASearchFocusIsNoFocusSwitchedOff)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    f.board->focus = QStringLiteral("SEARCH:excerpt");
    pane.setCurrTopic(PaneFixture::kTopic);
    EXPECT_TRUE(pane.lastFocusNoteId().isEmpty());
    PaneFixture::wait(150); // a time, not an event: past a tenth of a second after the start
    PostRecorder posts({QStringLiteral("RefreshInsertPrompt")});
    f.board->focus.clear();
    pane.updateFromFocusChanged(nullptr);
    EXPECT_TRUE(posts.posts.isEmpty());
}

TEST(PaneIdeas, ThumbnailsRenderOncePerKeyAndStayFreshUntilAChange)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    makeDraft(f, 40, QStringLiteral("Ideas"));
    f.addNote(41, QStringLiteral("Inside"), PaneFixture::nid(40));
    std::vector<std::function<void()>> jobs;
    pane.setThumbRunner([&](std::function<void()> job) {
        jobs.push_back(std::move(job));
        return true;
    });
    EXPECT_EQ(NoteSearchViewController::draftThumbKey(QStringLiteral("N"), QSizeF(240, 240.5)),
              QStringLiteral("N_240_240.5"));
    const QString id = PaneFixture::nid(40);
    const QSizeF size(120, 80);
    const QString key = NoteSearchViewController::draftThumbKey(id, size);
    EXPECT_TRUE(pane.queryDraftImageOfNoteId(id, size, nullptr).isNull());
    EXPECT_TRUE(pane.queryDraftImageOfNoteId(id, size, nullptr).isNull());
    EXPECT_EQ(jobs.size(), 1u); // one render per key at a time
    pane.queryDraftImageOfNoteId(id, QSizeF(60, 40), nullptr);
    EXPECT_EQ(jobs.size(), 2u); // another size, another entry

    // Another pane's completion (a token this pane never gave out) changes nothing here.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("SaveMindMapThumbnail"), nullptr,
        {{QStringLiteral("tokenId"), QStringLiteral("elsewhere")}, {QStringLiteral("renderEnded"), true}});
    EXPECT_TRUE(pane.isWaitingForThumb(key));

    jobs.front()();
    PaneFixture::wait(0);
    EXPECT_FALSE(pane.isWaitingForThumb(key));
    const QImage first = pane.queryDraftImageOfNoteId(id, size, nullptr);
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(jobs.size(), 2u);

    // After a change the old picture shows while a new one renders.
    PaneFixture::wait(5);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"), nullptr,
                                                              {{QStringLiteral("topicid"), PaneFixture::kTopic}});
    EXPECT_FALSE(pane.queryDraftImageOfNoteId(id, size, nullptr).isNull());
    EXPECT_EQ(jobs.size(), 3u);
}

TEST(PaneIdeas, ARenderThatYieldsNothingLetsTheNextDrawAskAgain)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    std::vector<std::function<void()>> jobs;
    pane.setThumbRunner([&](std::function<void()> job) {
        jobs.push_back(std::move(job));
        return true;
    });
    const QString gone = QStringLiteral("00000000-0000-4000-8000-0000000009999");
    const QString key = NoteSearchViewController::draftThumbKey(gone, QSizeF(50, 50));
    pane.queryDraftImageOfNoteId(gone, QSizeF(50, 50), nullptr);
    ASSERT_EQ(jobs.size(), 1u);
    jobs.front()();
    PaneFixture::wait(0);
    EXPECT_FALSE(pane.isWaitingForThumb(key));
    pane.queryDraftImageOfNoteId(gone, QSizeF(50, 50), nullptr);
    EXPECT_EQ(jobs.size(), 2u);
}

TEST(PaneSelection, AMapSelectionSelectsTheOutlineRowsAndTheGuardStopsReentry)
{
    PaneFixture f;
    f.defaults().setBoolForKey(true, QStringLiteral("NoteViewMixMode"));
    NoteSearchViewController &pane = f.make();
    waitForMap(pane);
    waitForOutline(pane);
    MindMapScrollView *map = pane.noteMindMap();
    DigestTableView *outline = pane.noteTableView();
    ASSERT_TRUE(map && outline);
    std::vector<mindmap::MapSelEntry> sel;
    for (const auto &node : map->mindmapView()->notes())
        if (node->noteid() == PaneFixture::nid(2) || node->noteid() == PaneFixture::nid(3))
            sel.push_back({node});
    ASSERT_EQ(sel.size(), 2u);
    map->mindmapView()->setSelViewLst(sel);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("MindMapSelChanged"), map,
                                                              {{QStringLiteral("syncIndex"), 1}});
    EXPECT_FALSE(pane.inSelectionChange());
    QStringList rows;
    for (const TableIndex &i : outline->selectedRows())
        rows << outline->noteFromIndexPath(i)->noteid();
    EXPECT_TRUE(rows.contains(outline->noteFromIndexPath(outline->selIndexPath())->noteid()));
    EXPECT_EQ(outline->noteFromIndexPath(outline->selIndexPath())->noteid(), sel.back().note->noteid());
    EXPECT_EQ(pane.selectionNotes().size(), 3); // the outline's current row, then both nodes

    // A selection of notes the outline does not show clears its current row.
    map->mindmapView()->setSelViewLst({});
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("MindMapSelChanged"), map,
                                                              {{QStringLiteral("syncIndex"), 1}});
    EXPECT_LT(outline->selIndexPath().section, 0);
    EXPECT_EQ(pane.selallBtn()->title(), QStringLiteral("ALL"));

    // Edit mode switches both views and leaves them together.
    EXPECT_FALSE(pane.isEditing());
    pane.edit();
    EXPECT_TRUE(pane.isEditing());
    EXPECT_TRUE(map->mindmapView()->shiftMode());
    EXPECT_TRUE(outline->isEditing());
    pane.edit();
    EXPECT_FALSE(pane.isEditing());
    EXPECT_FALSE(outline->isEditing());

    // Entering edit mode ends the cloze masks, and the board hears of it (its cloze button
    // follows the outline).
    outline->setMaskMode(true);
    {
        PostRecorder heard({QStringLiteral("UpdateMaskModeChg")});
        pane.edit();
        EXPECT_FALSE(outline->maskMode);
        EXPECT_EQ(heard.names(), QStringList{QStringLiteral("UpdateMaskModeChg")});
    }
    pane.edit();

    // A Shift-click on a row switches the pane as a whole, map and edit bar with the list, and
    // the row is chosen.
    QWindow *window = outline->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_TRUE(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    const TableIndex second{0, 1};
    ASSERT_NE(outline->noteFromIndexPath(second), nullptr);
    outline->handleTap(QRectF(outline->frameForRow(second)).center());
    QTest::keyRelease(window, Qt::Key_Shift);
    EXPECT_TRUE(pane.isEditing());
    EXPECT_TRUE(map->mindmapView()->shiftMode());
    EXPECT_TRUE(outline->isEditing());
    QStringList chosen;
    for (const TableIndex &i : outline->selectedRows())
        chosen << outline->noteFromIndexPath(i)->noteid();
    EXPECT_TRUE(chosen.contains(outline->noteFromIndexPath(second)->noteid())) << chosen.join(',').toStdString();
    pane.edit();
    EXPECT_FALSE(outline->isEditing());
}

TEST(PanePositions, MapRecordsRoundTripAndOlderOutlineRecordsAreRead)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    waitForMap(pane);
    MindMapScrollView *map = pane.noteMindMap();
    // The map's own first fit of its content runs after the load; positions start after it.
    for (int i = 0; i < 300 && map->innerScrollView()->zoomScale() == 1.0; ++i)
        PaneFixture::wait(10);
    ASSERT_TRUE(f.settle()); // the restore the load scheduled
    EXPECT_EQ(pane.mapScrollKey(), PaneFixture::kTopic);
    f.board->focus = PaneFixture::nid(2);
    EXPECT_EQ(pane.mapScrollKey(), PaneFixture::kTopic + PaneFixture::nid(2));
    map->disableFocusMode = true;
    EXPECT_EQ(pane.mapScrollKey(), PaneFixture::kTopic);
    map->disableFocusMode = false;
    f.board->focus.clear();

    // Written once; then, unmoved and younger than ten seconds, not again. Moved: written.
    pane.saveScrollPos();
    EXPECT_TRUE(QlModelTool::getUiStatus().value(QStringLiteral("MindMapScrollPosEx")).toMap().contains(PaneFixture::kTopic));
    QlModelTool::setUiStatusValue(QStringLiteral("MindMapScrollPosEx"), QVariant());
    pane.saveScrollPos();
    EXPECT_FALSE(QlModelTool::getUiStatus().value(QStringLiteral("MindMapScrollPosEx")).toMap().contains(PaneFixture::kTopic));
    map->innerScrollView()->setContentOffset(map->innerScrollView()->contentOffset() + QPointF(12, 8));
    const QVariantMap record = pane.mapScrollRecord();
    ASSERT_TRUE(record.value(QStringLiteral("offset")).canConvert<QPointF>());
    EXPECT_EQ(record.value(QStringLiteral("scale")).typeId(), QMetaType::Float);
    pane.saveScrollPos();
    const QVariantMap stored = QlModelTool::getUiStatus().value(QStringLiteral("MindMapScrollPosEx")).toMap();
    EXPECT_EQ(stored.value(PaneFixture::kTopic).toMap(), record);
    // The record puts the map back where it was.
    const QPointF before = map->visibleCanvasRect().topLeft();
    map->innerScrollView()->setContentOffset(map->innerScrollView()->contentOffset() + QPointF(30, 20));
    pane.loadScrollPos();
    const auto back = [&] {
        const QPointF now = map->visibleCanvasRect().topLeft();
        return std::abs(now.x() - before.x()) <= 2 && std::abs(now.y() - before.y()) <= 2;
    };
    (void)testwait::waitUntil(back, 10000); // the check below says where it ended
    EXPECT_NEAR(map->visibleCanvasRect().left(), before.x(), 2);
    EXPECT_NEAR(map->visibleCanvasRect().top(), before.y(), 2);

    // Foreign records are ignored.
    QVariantMap status = QlModelTool::getUiStatus();
    status.insert(QStringLiteral("MindMapScrollPosEx"),
                  QVariantMap{{PaneFixture::kTopic, QStringLiteral("not a record")}});
    status.insert(QStringLiteral("DigestViewScrollPos"), QVariantMap{{PaneFixture::kTopic, 42}});
    QlModelTool::setUiStatus(status);
    pane.loadScrollPos();
}

// A map that has just gone to a note it was asked to show (the note a user came from when the
// focus moved up) stays there: the restore that follows each focus change put the remembered
// place back over it.
TEST(PanePositions, AMapThatJustWentToANoteKeepsItOverItsRememberedPlace)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    waitForMap(pane);
    MindMapScrollView *map = pane.noteMindMap();
    for (int i = 0; i < 300 && map->innerScrollView()->zoomScale() == 1.0; ++i)
        PaneFixture::wait(10);
    ASSERT_TRUE(f.settle());
    map->innerScrollView()->setContentOffset(map->innerScrollView()->contentOffset() + QPointF(400, 300));
    const QPointF remembered = map->visibleCanvasRect().topLeft();
    pane.saveScrollPos();
    ASSERT_TRUE(QlModelTool::getUiStatus().value(QStringLiteral("MindMapScrollPosEx")).toMap().contains(PaneFixture::kTopic));

    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("FocusNoteInDigestView"), pane.view(),
        {{QStringLiteral("note"), QVariant::fromValue(f.note(2))}});
    PaneFixture::wait(600); // the zoom onto the note animates
    const QPointF shown = map->visibleCanvasRect().topLeft();
    ASSERT_GT(std::abs(shown.x() - remembered.x()) + std::abs(shown.y() - remembered.y()), 20)
        << "the map did not go to the note";

    pane.loadScrollPos();
    PaneFixture::wait(600);
    EXPECT_NEAR(map->visibleCanvasRect().left(), shown.x(), 2);
    EXPECT_NEAR(map->visibleCanvasRect().top(), shown.y(), 2);
}

// The outline scrolled just before its view changes (a save follows at once) comes back where
// it was left; a save of an outline nobody moved writes nothing.
TEST(PanePositions, AnOutlineScrolledJustBeforeASaveComesBackThere)
{
    PaneFixture f;
    for (int n = 10; n < 90; ++n)
        f.addNote(n, QStringLiteral("Note %1").arg(n));
    f.defaults().setIntegerForKey(0, QStringLiteral("NoteViewMode"));
    NoteSearchViewController &pane = f.make(1200, 500);
    DigestTableView *outline = pane.noteTableView();
    ASSERT_TRUE(outline);
    ASSERT_TRUE(testwait::waitUntil([&] { return outline->totalRows() >= 80; }, 10000));
    ASSERT_TRUE(f.settle());
    const auto stored = [] {
        return QlModelTool::getUiStatus()
            .value(QStringLiteral("DigestViewScrollPos"))
            .toMap()
            .value(PaneFixture::kTopic)
            .toMap()
            .value(QStringLiteral("noteid"))
            .toString();
    };
    const auto firstShown = [&] {
        const QList<TableIndex> rows = outline->indexesForVisibleRows();
        return rows.isEmpty() ? QString() : outline->rowFromIndexPath(rows.first())->noteid;
    };
    pane.saveScrollPos();
    outline->scrollToRow({0, 50}, VirtualTableView::ScrollPosition::Top, false);
    const QString left = firstShown();
    ASSERT_FALSE(left.isEmpty());
    pane.saveScrollPos();
    EXPECT_EQ(stored(), left) << "a scroll within ten seconds of the last save is kept";

    QlModelTool::setUiStatusValue(QStringLiteral("DigestViewScrollPos"), QVariantMap{});
    pane.saveScrollPos();
    EXPECT_TRUE(stored().isEmpty()) << "unmoved, the outline is not written again";

    QlModelTool::setUiStatusValue(QStringLiteral("DigestViewScrollPos"),
                                  QVariantMap{{PaneFixture::kTopic, QVariantMap{{QStringLiteral("noteid"), left}}}});
    outline->scrollToRow({0, 0}, VirtualTableView::ScrollPosition::Top, false);
    pane.loadScrollPos();
    EXPECT_EQ(firstShown(), left);
}

// A map not filled yet has no place to remember: a save before its first fill (the pane's
// views laid out again as a notebook opens) wrote its centred full-size view, which the restore
// after the fill then put back over the fill's zoom onto the notes, so a new notebook's map
// showed none of them.
TEST(PanePositions, AMapNotFilledYetLeavesNoRecordToUndoItsFit)
{
    PaneFixture f;
    f.addNote(1, QStringLiteral("Far node"));
    f.note(1)->setPrimitiveValue(QStringLiteral("mindpos"), QStringLiteral("-9000,-7000"));
    NoteSearchViewController &pane = f.make();
    waitForMap(pane);
    ASSERT_TRUE(f.settle());
    // The notebook opens again: its views go and a new map is made, filled at the next turn.
    pane.closeMap();
    pane.clearCache();
    QlModelTool::setUiStatusValue(QStringLiteral("MindMapScrollPosEx"), QVariant());
    const int reloads = pane.mapReloads();
    pane.updateViewStatus();
    MindMapScrollView *map = pane.noteMindMap();
    ASSERT_NE(map, nullptr);
    ASSERT_FALSE(map->loadedOnce()) << "the map's first fill waits for the event loop";
    pane.saveScrollPos();
    EXPECT_FALSE(QlModelTool::getUiStatus()
                     .value(QStringLiteral("MindMapScrollPosEx"))
                     .toMap()
                     .contains(PaneFixture::kTopic));

    for (int i = 0; i < 500 && pane.mapReloads() == reloads; ++i)
        PaneFixture::wait(10);
    ASSERT_GT(pane.mapReloads(), reloads);
    ASSERT_TRUE(f.settle()); // the fit and the restore the fill scheduled
    PaneFixture::wait(600);  // a restored place scrolls there in an animation
    QRectF node;
    for (const auto &n : map->mindmapView()->notes())
        if (n->noteid() == PaneFixture::nid(1))
            node = n->frame();
    ASSERT_FALSE(node.isEmpty()) << "the note is on the map";
    EXPECT_TRUE(map->visibleCanvasRect().intersects(node))
        << "the node at " << node.x() << "," << node.y() << " lies outside the view at "
        << map->visibleCanvasRect().x() << "," << map->visibleCanvasRect().y();
}

// A notebook whose map was first filled while it held no notes (made from the library, its
// notes made afterwards by a script, another window or a sync): the notes that come show in its
// map at once, and again when the notebook opens once more. The empty map's place is no place of
// the notes: remembered, it hid them at every opening, also after a restart.
TEST(PanePositions, NotesMadeAfterAnEmptyMapShowInItNowAndAtTheNextOpening)
{
    PaneFixture f;
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    for (int n = 1; n <= 3; ++n)
        ctx->deleteObject(f.note(n));
    ASSERT_TRUE(ctx->save().ok());
    QlModelTool::setUiStatusValue(QStringLiteral("MindMapScrollPosEx"), QVariant());
    NoteSearchViewController &pane = f.make();
    waitForMap(pane);
    ASSERT_TRUE(f.settle());
    MindMapScrollView *map = pane.noteMindMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->mindmapView()->notes().empty());
    pane.saveScrollPos(); // as the pane does when its views are laid out again

    f.addNote(4, QStringLiteral("Made by a script"));
    ASSERT_TRUE(ctx->save().ok());
    const auto nodeShown = [&](MindMapScrollView *m) {
        for (const auto &n : m->mindmapView()->notes())
            if (n->noteid() == PaneFixture::nid(4))
                return m->visibleCanvasRect().intersects(n->frame());
        return false;
    };
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr,
        {{QStringLiteral("topicid"), PaneFixture::kTopic}});
    ASSERT_TRUE(f.settle());
    PaneFixture::wait(600); // a zoom onto the notes animates
    EXPECT_TRUE(nodeShown(map)) << "the note is not in view in the map it came to";

    pane.saveScrollPos();
    pane.closeMap();
    pane.clearCache();
    const int reloads = pane.mapReloads();
    pane.updateViewStatus();
    map = pane.noteMindMap();
    ASSERT_NE(map, nullptr);
    for (int i = 0; i < 500 && pane.mapReloads() == reloads; ++i)
        PaneFixture::wait(10);
    ASSERT_TRUE(f.settle());
    PaneFixture::wait(600);
    EXPECT_TRUE(nodeShown(map)) << "the note is not in view when the notebook opens again";
}

TEST(PaneTips, PositionLabels)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    const struct
    {
        const char *startpos;
        int page;
        const char *label; // nullptr: none
    } cases[] = {
        {"1,2,3,4", 5, "Page 5 <>"},
        {"", 7, "Page 7 <>"},
        {"12", 5, nullptr},
        {"DA3DAVIV|600|0.25", 0, "2:30 <>"},
        {"x|y|0.999", 3, "Chapter 3, 99% <>"},
    };
    QlBookNote *note = f.note(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.startpos);
        note->setStartpos(QString::fromLatin1(c.startpos));
        note->setStartpage(c.page);
        const QString label = pane.pageNoStringForNote(note);
        if (c.label) {
            EXPECT_EQ(label, QString::fromLatin1(c.label));
        } else {
            EXPECT_TRUE(label.isNull());
        }
    }
}

TEST(PaneTips, OneBubbleSlotAndItsDismissal)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make(1000, 800);
    const struct
    {
        QRectF rect;
        int direction;
    } cases[] = {{QRectF(100, 600, 50, 20), 2}, {QRectF(100, 100, 50, 20), 0}};
    QPointer<BubbleTooltipView> previous;
    for (const auto &c : cases) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ShowBookTips"), pane.view(),
            {{QStringLiteral("note"), PaneFixture::nid(2)}, {QStringLiteral("rect"), c.rect}});
        ASSERT_TRUE(pane.bookToolTip());
        EXPECT_EQ(pane.bookToolTip()->arrowDirection(), c.direction);
        EXPECT_EQ(pane.tooltipNote(), f.note(2));
        if (previous) {
            EXPECT_NE(previous.data(), pane.bookToolTip());
        }
        previous = pane.bookToolTip();
    }
    EXPECT_FALSE(pane.bookToolTipDismissDate().isValid());
    pane.dismissBookTips();
    EXPECT_FALSE(pane.bookToolTip());
    EXPECT_FALSE(pane.tooltipNote());
    EXPECT_TRUE(pane.bookToolTipDismissDate().isValid());
}

TEST(PaneFocus, TheSiblingListShowsTheParentsChildrenWithTheFocusChecked)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    f.addNote(20, QStringLiteral("Group head"));
    QlBookNote *inGroup = f.addNote(21, QString());
    inGroup->setGroupnoteid(PaneFixture::nid(20));
    struct Case
    {
        int focus;
        QStringList titles; // empty: no list
        int checked;
    };
    const Case cases[] = {
        {2, {QStringLiteral("First excerpt"), QStringLiteral("Second excerpt")}, 0},
        {3, {QStringLiteral("First excerpt"), QStringLiteral("Second excerpt")}, 1},
        {21, {}, -1}, // a root note inside a group: no list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.focus);
        f.board->focus = PaneFixture::nid(c.focus);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("FocusSiblingList"), pane.view(), {});
        QStringList titles;
        int checked = -1;
        for (const QVariant &row : pane.siblingRows()) {
            titles << row.toMap().value(QStringLiteral("title")).toString();
            if (row.toMap().value(QStringLiteral("checked")).toBool())
                checked = int(titles.size()) - 1;
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(checked, c.checked);
        EXPECT_EQ(pane.popover() != nullptr, !c.titles.isEmpty());
        pane.dismissPanePopover(false);
    }
    // Choosing the checked row changes nothing; another row focuses it.
    f.board->focus = PaneFixture::nid(2);
    pane.focusSiblingNote(f.note(2));
    EXPECT_EQ(f.board->focus, PaneFixture::nid(2));
    pane.focusSiblingNote(f.note(3));
    EXPECT_EQ(f.board->focus, PaneFixture::nid(3));
}

TEST(PaneFocus, TheShortcutFollowsTheFocusAfterASecond)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    PostRecorder posts({QStringLiteral("SetShortcutUserActivity")});
    f.board->focus = PaneFixture::nid(2);
    QElapsedTimer asked;
    asked.start();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SetFocusShortcut"), pane.view(), {});
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SetFocusShortcut"), pane.view(), {});
    PaneFixture::wait(500);
    EXPECT_BEFORE_DELAY(asked, 1000, posts.posts.isEmpty()) << "the shortcut waits a second";
    WAIT_FOR(!posts.posts.isEmpty(), 10000);
    PaneFixture::wait(200); // the wait is the check: the two asks make one post
    ASSERT_EQ(posts.posts.size(), 1);
    const QVariantMap info = posts.posts.first().userInfo;
    EXPECT_EQ(info.value(QStringLiteral("type")).toString(), QStringLiteral("Ambrel.Tamsel.FocusNote"));
    EXPECT_EQ(info.value(QStringLiteral("suggestedInvocationPhrase")).toString(), QStringLiteral("First excerpt"));
    EXPECT_EQ(info.value(QStringLiteral("userInfo")).toMap().value(QStringLiteral("noteid")).toString(), PaneFixture::nid(2));
    // A search focus has no note to offer.
    f.board->focus = QStringLiteral("SEARCH:x");
    pane.delaySetFocusShortcut();
    EXPECT_EQ(posts.posts.size(), 1);
}

TEST(PaneRefreshHooks, TitleLinksUndoButtonsAndTheSearchText)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    auto post = [](const QString &topic) {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"), nullptr,
                                                                  {{QStringLiteral("topicid"), topic}});
    };
    const struct
    {
        bool hot;
        int display;
        const char *topic;
        int documentRefreshes;
        int undoRefreshes;
    } cases[] = {
        {false, 0, "AAAAAAAA-0000-4000-8000-00000000000A", 0, 0},
        {true, 0, "AAAAAAAA-0000-4000-8000-00000000000A", 1, 0},
        {true, 2, "another", 1, 1},
        {false, 2, "another", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.topic);
        f.board->hot = c.hot;
        f.board->display = c.display;
        f.board->documentHotWordRefreshes = 0;
        f.board->undoRefreshes = 0;
        post(QString::fromLatin1(c.topic));
        EXPECT_EQ(f.board->documentHotWordRefreshes, c.documentRefreshes);
        EXPECT_EQ(f.board->undoRefreshes, c.undoRefreshes);
    }
    pane.refreshUserGroupDisplay();
    EXPECT_EQ(f.board->sideNotesRefreshes, 1);
    waitForMap(pane);
    QLineEdit bar(f.board->view());
    pane.setSearchBar(&bar);
    bar.setText(QStringLiteral("Second"));
    pane.loadNotes(bar.text());
    EXPECT_EQ(f.board->sideNotesFilter, QStringLiteral("Second"));
    // The map dims the nodes that do not match.
    QStringList dimmed;
    for (const auto &node : pane.noteMindMap()->mindmapView()->notes())
        if (node->flags().deactive)
            dimmed << node->noteid();
    dimmed.sort();
    EXPECT_EQ(dimmed, (QStringList{PaneFixture::nid(1), PaneFixture::nid(2)}));
    // Moving to another notebook drops a search left from the last one.
    pane.setCurrTopic(QStringLiteral("another"));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BookTopicSwitch"), pane.view(), {});
    EXPECT_TRUE(pane.searchText().isEmpty());
    EXPECT_TRUE(f.board->sideNotesFilter.isEmpty());
    EXPECT_TRUE(bar.text().isEmpty());
}

TEST(PaneSelection, AnOutlineSelectionSelectsTheMapNodesAndForeignOutlinesAreIgnored)
{
    PaneFixture f;
    f.defaults().setBoolForKey(true, QStringLiteral("NoteViewMixMode"));
    NoteSearchViewController &pane = f.make();
    waitForMap(pane);
    waitForOutline(pane);
    MindMapScrollView *map = pane.noteMindMap();
    DigestTableView *outline = pane.noteTableView();
    ASSERT_TRUE(map && outline);
    auto selectedIds = [&] {
        QStringList ids;
        for (const auto &e : map->mindmapView()->selViewLst())
            ids << e.note->noteid();
        return ids;
    };
    DigestTableView foreign;
    foreign.setSelIndexPathReloadShift({0, 0}, false, false);
    const int row = outline->indexOfNote(f.note(3));
    ASSERT_GE(row, 0);
    outline->setSelIndexPathReloadShift({0, row}, false, false);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("MindMapSelChanged"), &foreign,
                                                              {{QStringLiteral("syncIndex"), 0}});
    EXPECT_TRUE(selectedIds().isEmpty());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("MindMapSelChanged"), outline, {});
    EXPECT_EQ(selectedIds(), QStringList{PaneFixture::nid(3)});
    // syncIndex -1 moves nothing.
    outline->setSelIndexPathReloadShift({0, outline->indexOfNote(f.note(2))}, false, false);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("MindMapSelChanged"), outline,
                                                              {{QStringLiteral("syncIndex"), -1}});
    EXPECT_EQ(selectedIds(), QStringList{PaneFixture::nid(3)});
}

TEST(PaneSelection, TheDraftMapAndThePaneMapNeverBothHoldASelection)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    waitForMap(pane);
    auto *draft = new MindMapScrollView(f.board->view());
    draft->setGeometry(0, 0, 400, 300);
    draft->setDbTool(QlModelTool::globalInstance());
    draft->setCurrTopic(PaneFixture::kTopic);
    draft->show();
    draft->initTemplate();
    f.board->draftMap = draft;
    auto select = [](MindMapScrollView *map, const QString &id) {
        std::vector<mindmap::MapSelEntry> sel;
        for (const auto &node : map->mindmapView()->notes())
            if (node->noteid() == id)
                sel.push_back({node});
        map->mindmapView()->setSelViewLst(sel);
    };
    MindMapScrollView *map = pane.noteMindMap();
    select(map, PaneFixture::nid(2));
    select(draft, PaneFixture::nid(3));
    ASSERT_FALSE(map->mindmapView()->selViewLst().empty());
    // The draft map's canvas reports: the pane map lets go of its selection.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("MindMapSelChanged"),
                                                              draft->mindmapView(), {{QStringLiteral("syncIndex"), 1}});
    EXPECT_TRUE(map->mindmapView()->selViewLst().empty());
    EXPECT_EQ(pane.noteMindMapFromSelection(), draft);
    // And the other way round.
    select(map, PaneFixture::nid(2));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("MindMapSelChanged"),
                                                              map->mindmapView(), {{QStringLiteral("syncIndex"), 1}});
    EXPECT_TRUE(draft->mindmapView()->selViewLst().empty());
    EXPECT_EQ(pane.noteMindMapFromSelection(), map);

    // Edit mode toggles from a view inside either map, not from a view elsewhere.
    QWidget elsewhere(f.board->view());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ToggleEditMode"), &elsewhere, {});
    EXPECT_FALSE(pane.isEditing());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ToggleEditMode"), draft->mindmapView(), {});
    EXPECT_TRUE(pane.isEditing());
    EXPECT_TRUE(draft->mindmapView()->shiftMode());
    EXPECT_TRUE(map->mindmapView()->shiftMode());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ToggleEditMode"), map->mindmapView(), {});
    EXPECT_FALSE(pane.isEditing());
    f.board->draftMap = nullptr;
    delete draft;
}

// A row picked in an outline whose notes the focused map leaves out: with the outline's
// request to leave the focus, the map shows the whole notebook and selects the note; without
// it, the focus stays and nothing is selected.
TEST(PaneSelection, APickOutsideTheMapsFocusLeavesTheFocusOnlyWhenAsked)
{
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "leave the focus" : "keep the focus");
        PaneFixture f;
        f.addNote(4, QStringLiteral("Other chapter"));
        ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
        f.defaults().setBoolForKey(true, QStringLiteral("NoteViewMixMode"));
        NoteSearchViewController &pane = f.make();
        waitForMap(pane);
        waitForOutline(pane);
        MindMapScrollView *map = pane.noteMindMap();
        DigestTableView *outline = pane.noteTableView();
        ASSERT_TRUE(map && outline);
        const int row = outline->indexOfNote(f.note(4));
        ASSERT_GE(row, 0);
        map->setTopicFocusNoteId(PaneFixture::nid(1));
        map->refreshFromDB();
        WAIT_FOR(map->mindmapView()->nodeForNoteId(PaneFixture::nid(4)) == nullptr, 5000);
        ASSERT_EQ(map->topicFocusNoteId(), PaneFixture::nid(1));

        outline->setSelIndexPathReloadShift({0, row}, false, false);
        QVariantMap info{{QStringLiteral("syncIndex"), 0}};
        if (quit)
            info.insert(QStringLiteral("quitFocusIfNeeded"), true);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("MindMapSelChanged"), outline, info);
        const auto selected = [map] {
            QStringList ids;
            for (const auto &e : map->mindmapView()->selViewLst())
                ids << e.note->noteid();
            return ids;
        };
        if (quit) {
            WAIT_FOR(selected() == QStringList{PaneFixture::nid(4)}, 5000);
            EXPECT_TRUE(map->topicFocusNoteId().isEmpty());
            EXPECT_NE(map->mindmapView()->nodeForNoteId(PaneFixture::nid(4)), nullptr);
        } else {
            PaneFixture::wait(600);
            EXPECT_EQ(map->topicFocusNoteId(), PaneFixture::nid(1));
            EXPECT_TRUE(selected().isEmpty());
        }
    }
}
