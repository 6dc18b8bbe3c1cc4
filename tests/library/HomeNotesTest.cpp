// SPDX-License-Identifier: AGPL-3.0-or-later
// The home notes pane over the fixture store: one search per burst of typing, review tokens,
// "ALL" / "NONE", copying ticked notes into a deck, and the search shortcut.
#include "../db/NotebookFixture.h"
#include "../support/RecordingShell.h"

#include <db/AsyncTaskManager.h>
#include <db/NoteTextIndex.h>
#include <db/QlModelTool.h>
#include <library/QlUIHomeNotesController.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/FetchRequest.h>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <TestWait.h>

using namespace dbtest;

namespace {

class HomeNotes : public NotebookFixture
{
protected:
    std::unique_ptr<QlUIHomeNotesController> pane()
    {
        auto p = std::make_unique<QlUIHomeNotesController>();
        p->tableView()->disableAsyncLoad = true;
        p->setSearchContextIndex(0);
        return p;
    }
};

} // namespace

TEST_F(HomeNotes, TypingRunsOneSearchAfterTheLastKeystroke)
{
    auto p = pane();
    EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey("quillon_currentnotesort"), 2);
    EXPECT_FALSE(p->selectAllItem()->isEnabled());
    QString typed;
    QElapsedTimer sinceLast; // from each keystroke: a stall past the delay may search early
    bool stalled = false;
    for (QChar c : QStringLiteral("trash")) {
        typed += c;
        if (sinceLast.isValid() && !testwait::beforeDelay(sinceLast, QlUIHomeNotesController::kSearchDelayMs))
            stalled = true;
        sinceLast.start();
        p->searchTextDidChange(typed);
        QTest::qWait(50);
    }
    EXPECT_TRUE(p->selectAllItem()->isEnabled());
    if (!stalled) {
        EXPECT_BEFORE_DELAY(sinceLast, QlUIHomeNotesController::kSearchDelayMs, p->searchCount() == 0);
    }
    WAIT_FOR_EQ(p->tableView()->focusSearchText, QStringLiteral("trash"), 20000);
    if (!stalled) {
        EXPECT_EQ(p->searchCount(), 1);
    }
    p->searchTextDidChange(QString());
    EXPECT_FALSE(p->selectAllItem()->isEnabled());
}

TEST_F(HomeNotes, ReviewModeAsksForDueOrQueuedCardsUntilShown)
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    d->setBoolForKey(true, "quillon_duenotesmode");
    d->setIntegerForKey(0, "quillon_currentreviewsort");
    auto p = pane();
    EXPECT_TRUE(p->reviewMode());
    p->loadNotes("x");
    EXPECT_EQ(p->tableView()->focusSearchText, "x #OnlyDue# #QA#");
    d->setIntegerForKey(1, "quillon_currentreviewsort");
    p->loadNotes("x");
    EXPECT_EQ(p->tableView()->focusSearchText, "x #OnlyQueue# #QA#");
    p->willAppear();
    EXPECT_FALSE(p->reviewMode());
    EXPECT_FALSE(d->boolForKey("quillon_duenotesmode"));
    EXPECT_EQ(p->tableView()->sortType, 1);
    // Hosts show the pane by showing its view, and that is its appearing.
    d->setBoolForKey(true, "quillon_duenotesmode");
    auto shown = pane();
    ASSERT_TRUE(shown->reviewMode());
    shown->view()->show();
    EXPECT_FALSE(shown->reviewMode());
    EXPECT_FALSE(d->boolForKey("quillon_duenotesmode"));
}

TEST_F(HomeNotes, AllOrAClickTicksResultsAndCopyWaitsForATick)
{
    auto p = pane();
    p->setDeckTopic(topicC);
    EXPECT_TRUE(p->tableView()->isEditing());
    p->loadNotes(QString());
    ASSERT_FALSE(p->noteIds().isEmpty());
    EXPECT_FALSE(p->copyToDeckItem()->isEnabled()) << "nothing ticked: nothing to copy";
    p->selectAll();
    EXPECT_TRUE(p->selectedAll());
    EXPECT_EQ(p->selectAllItem()->text(), "NONE  ");
    EXPECT_TRUE(p->copyToDeckItem()->isEnabled());
    p->selectAll();
    EXPECT_FALSE(p->selectedAll());
    EXPECT_EQ(p->selectAllItem()->text(), "ALL  ");
    EXPECT_FALSE(p->copyToDeckItem()->isEnabled());

    // Copying with nothing ticked changes nothing.
    const qint64 before = tool()->getNoteCount(topicC);
    p->importToDeck();
    EXPECT_EQ(tool()->getNoteCount(topicC), before);

    // A click on one result ticks it, and Copy follows at once.
    p->view()->resize(468, 600);
    p->view()->show();
    QApplication::processEvents();
    DigestTableView *list = p->tableView();
    TableIndex noteRow{-1, -1};
    for (int r = 0; r < list->numberOfRows(0) && noteRow.row < 0; ++r)
        if (const OutlineRow *row = list->rowFromIndexPath({0, r}); row && row->note)
            noteRow = {0, r};
    ASSERT_GE(noteRow.row, 0);
    list->handleTap(list->rectForRow(noteRow).center());
    EXPECT_FALSE(list->selNotes().isEmpty());
    EXPECT_TRUE(p->copyToDeckItem()->isEnabled()) << "a ticked note can be copied";
}

// CopyToDeck makes a card of every ticked note in the deck, in one undo step, counts the copy
// for usage, tells the panes the deck changed, and a moment later asks the board to open the
// first new card.
TEST_F(HomeNotes, CopyToDeckMakesCardsOfTheTickedNotesAndOpensTheFirst)
{
    RecordingShell shell;
    auto p = pane();
    p->setDeckTopic(topicC);
    p->loadNotes(QString());
    p->selectAll();
    const QSet<QString> ticked = p->tableView()->selNotes();
    ASSERT_FALSE(ticked.isEmpty());
    const qint64 before = tool()->getNoteCount(topicC);
    QStringList refreshed;
    QVariantMap opened;
    QObject observer;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(&observer, QStringLiteral("RefreshAfterDBChange"), nullptr,
                        [&](const Notification &n) { refreshed << n.userInfo.value("topicid").toString(); });
    center->addObserver(&observer, QStringLiteral("OpenBookDigestView"), nullptr,
                        [&](const Notification &n) { opened = n.userInfo; });
    p->importToDeck();
    EXPECT_GT(tool()->getNoteCount(topicC), before);
    EXPECT_TRUE(refreshed.contains(topicC));
    ASSERT_EQ(shell.analytics->names.count(QStringLiteral("CopyNotesToDeck")), 1);
    EXPECT_EQ(shell.analytics->last.value("count").toInt(), int(ticked.size()));
    EXPECT_TRUE(opened.isEmpty()) << "the card opens once the browser has gone";
    WAIT_FOR_EQ(opened.value("topicid").toString(), topicC, 5000);
    QlBookNote *card = tool()->getNoteFromId(opened.value("noteid").toString());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->topicid(), topicC);
    EXPECT_TRUE(opened.value("focus").toBool());

    // Typing before the card opens calls the opening off: the search asked for comes first.
    opened.clear();
    if (p->tableView()->selNotes().isEmpty())
        p->selectAll();
    ASSERT_FALSE(p->tableView()->selNotes().isEmpty());
    p->importToDeck();
    p->searchTextDidChange(QStringLiteral("tr"));
    QTest::qWait(400);
    EXPECT_TRUE(opened.isEmpty()) << "opened " << qPrintable(opened.value("noteid").toString());
    center->removeObserver(&observer);
}

// Shown again, the pane brings the focused row to the middle of the list once; the next time
// it is shown the list stays where the user left it.
TEST_F(HomeNotes, TheFocusedRowIsBroughtIntoViewOnce)
{
    for (int i = 0; i < 40; ++i)
        insertNote(mainContext(), {{"noteid", QStringLiteral("row-%1").arg(i)}, {"topicid", topicA},
                                   {"notetitle", QStringLiteral("rowing note %1").arg(i)}});
    tool()->savedb();
    auto p = pane();
    p->view()->resize(468, 400);
    p->view()->show();
    p->loadNotes(QStringLiteral("rowing"));
    DigestTableView *list = p->tableView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->noteIds().size() == 40; }, 5000));
    const TableIndex last{list->numberOfSections() - 1,
                          list->numberOfRows(list->numberOfSections() - 1) - 1};
    list->setSelIndexPathReloadShift(last, false, false);
    ASSERT_EQ(list->selIndexPath().row, last.row);
    p->view()->hide();
    p->view()->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->contentOffset() > 0; }, 2000)) << "not brought into view";
    // The user goes back to the top; hidden and shown again, the list stays there.
    list->verticalScrollBar()->setValue(0);
    ASSERT_EQ(list->contentOffset(), 0);
    p->view()->hide();
    p->view()->show();
    QTest::qWait(500);
    EXPECT_EQ(list->contentOffset(), 0);
}

// Ticks belong to notes, not to places in the list: when the list fills itself anew (its
// search settling while the user ticks), the rows of the ticked notes show ticked wherever they
// now stand, a note unticked again stays unticked though the cursor was left on it, and a
// click on a ticked row still unticks it.
TEST_F(HomeNotes, TicksFollowTheirNotesWhenTheListFillsAnew)
{
    for (int i = 0; i < 4; ++i)
        insertNote(mainContext(), {{"noteid", QStringLiteral("tick-%1").arg(i)}, {"topicid", topicA},
                                   {"notetitle", QStringLiteral("tickle note %1").arg(i)}});
    // Found by the first search only, so the second moves the others up the list.
    for (int i = 0; i < 3; ++i)
        insertNote(mainContext(), {{"noteid", QStringLiteral("other-%1").arg(i)}, {"topicid", topicA},
                                   {"notetitle", QStringLiteral("ticket %1").arg(i)}});
    tool()->savedb();
    std::unique_ptr<AsyncTaskManager> fast = AsyncTaskManager::initFast();
    DigestTableView::setFastTaskManager(fast.get());
    auto p = std::make_unique<QlUIHomeNotesController>();
    p->setSearchContextIndex(0);
    p->setDeckTopic(topicC);
    p->view()->resize(468, 900);
    p->view()->show();
    DigestTableView *list = p->tableView();
    auto loaded = [&](const QString &text, int count) {
        p->loadNotes(text);
        return QTest::qWaitFor([&] { return p->noteIds().size() == count; }, 5000);
    };
    auto rowOf = [&](const QString &id) {
        for (int s = 0; s < list->numberOfSections(); ++s)
            for (int r = 0; r < list->numberOfRows(s); ++r)
                if (const OutlineRow *row = list->rowFromIndexPath({s, r}); row && row->noteid == id)
                    return TableIndex{s, r};
        return TableIndex{-1, -1};
    };
    auto click = [&](const QString &id) {
        const TableIndex at = rowOf(id);
        ASSERT_GE(at.row, 0) << qPrintable(id);
        list->scrollToRow(at, VirtualTableView::ScrollPosition::Middle, false);
        QApplication::processEvents();
        const QPoint centre = list->frameForRow(at).center();
        QWidget *target = list->viewport()->childAt(centre);
        ASSERT_TRUE(target) << qPrintable(id);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(list->viewport(), centre));
        QApplication::processEvents();
    };
    auto shownTicked = [&] {
        QSet<QString> ids;
        for (const TableIndex &i : list->selectedRows())
            if (const OutlineRow *row = list->rowFromIndexPath(i))
                ids.insert(row->noteid);
        return ids;
    };

    ASSERT_TRUE(loaded("tick", 7));
    click("tick-0");
    click("tick-2");
    click("tick-3");
    click("tick-3"); // unticked again: the cursor stays on it
    const QSet<QString> ticked{"tick-0", "tick-2"};
    ASSERT_EQ(list->selNotes(), ticked);
    ASSERT_EQ(shownTicked(), ticked);

    ASSERT_TRUE(loaded("tickle", 4));
    EXPECT_EQ(list->selNotes(), ticked);
    EXPECT_EQ(shownTicked(), ticked) << "the rows shown ticked are those of the ticked notes";
    EXPECT_TRUE(p->copyToDeckItem()->isEnabled());

    click("tick-2");
    EXPECT_EQ(list->selNotes(), QSet<QString>{"tick-0"}) << "a ticked row unticks with a click";
    EXPECT_EQ(shownTicked(), QSet<QString>{"tick-0"});
    p.reset();
    DigestTableView::setFastTaskManager(nullptr);
}

TEST_F(HomeNotes, TheShortcutCarriesTheTextAndTheContext)
{
    auto p = pane();
    QVariantMap posted;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, "SetShortcutUserActivity", nullptr,
                                                     [&](const Notification &n) { posted = n.userInfo; });
    p->delaySetShortcut();
    EXPECT_TRUE(posted.isEmpty()) << "no shortcut without a search text";
    p->setSearchContextIndex(2);
    p->searchBar()->setText("verb");
    p->delaySetShortcut();
    EXPECT_EQ(posted.value("type"), "Ambrel.Tamsel.HomeSearch");
    EXPECT_EQ(posted.value("title").toString(), "Searching verb from Card Decks(H)");
    EXPECT_EQ(posted.value("userInfo").toMap(), (QVariantMap{{"keywords", "verb"}, {"mode", 2}}));
}

TEST_F(HomeNotes, AllLoadsEveryResultOnTheWorkerThenTicks)
{
    for (int i = 0; i < 70; ++i)
        insertNote(mainContext(), {{"noteid", QStringLiteral("bulk-%1").arg(i)}, {"topicid", topicA},
                                   {"notetitle", QStringLiteral("bulk note %1").arg(i)}});
    tool()->savedb();
    std::unique_ptr<AsyncTaskManager> fast = AsyncTaskManager::initFast();
    DigestTableView::setFastTaskManager(fast.get());
    auto p = std::make_unique<QlUIHomeNotesController>();
    p->setSearchContextIndex(0);
    p->setDeckTopic(topicC);
    p->view()->resize(468, 600);
    p->view()->show();
    int waits = 0, stops = 0, prompts = 0;
    QObject guard;
    auto *center = NotificationCenter::defaultCenter();
    center->addObserver(&guard, "WaitHUD", nullptr, [&](const Notification &) { ++waits; });
    center->addObserver(&guard, "StopWaitHUD", nullptr, [&](const Notification &) { ++stops; });
    center->addObserver(&guard, "ShowHUD", nullptr, [&](const Notification &n) {
        if (n.userInfo.value("prompt_name").toString().startsWith("OutlinePinchPrompt"))
            ++prompts;
    });
    p->loadNotes("bulk");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->noteIds().size() == 50; }, 5000));
    EXPECT_TRUE(p->tableView()->hasMore());
    // A search with results tells how to fold the list.
    EXPECT_EQ(prompts, 1);

    // "ALL": the complete load runs behind the wait display, and only then ticks.
    waits = stops = 0;
    p->selectAll();
    EXPECT_TRUE(p->selectAllPending());
    EXPECT_FALSE(p->selectedAll());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->selectAllPending(); }, 5000));
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(p->noteIds().size(), 70);
    EXPECT_TRUE(p->selectedAll());
    EXPECT_EQ(p->tableView()->selNotes().size(), 70);
    EXPECT_EQ(p->selectAllItem()->text(), "NONE  ");
    EXPECT_EQ(prompts, 1) << "ticking is no new search";

    // A search that finds nothing prompts nothing.
    p->loadNotes("nothing-like-this");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->noteIds().isEmpty(); }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(prompts, 1);
    p.reset();
    DigestTableView::setFastTaskManager(nullptr);
}

// The pinch prompt points at the list: a pane on screen gives it after a search with results,
// a pane not shown (its host showing another pane) gives none, as a search that finds nothing.
TEST_F(HomeNotes, OnlyAListOnScreenIsPromptedToBePinched)
{
    for (int i = 0; i < 3; ++i)
        insertNote(mainContext(), {{"noteid", QStringLiteral("pinch-%1").arg(i)}, {"topicid", topicA},
                                   {"notetitle", QStringLiteral("pinch note %1").arg(i)}});
    tool()->savedb();
    struct Case
    {
        const char *name;
        bool shown;
        QString text;
        int found;
        int prompts;
    };
    const Case cases[] = {{"shown", true, QStringLiteral("pinch"), 3, 1},
                          {"never shown", false, QStringLiteral("pinch"), 3, 0},
                          {"shown, nothing found", true, QStringLiteral("nothing-like-this"), 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = pane();
        p->setSearchContextIndex(0);
        p->view()->resize(468, 600);
        if (c.shown)
            p->view()->show();
        int prompts = 0;
        bool pictured = true;
        QObject guard;
        NotificationCenter::defaultCenter()->addObserver(&guard, "ShowHUD", nullptr, [&](const Notification &n) {
            if (n.userInfo.value("prompt_name").toString().startsWith("OutlinePinchPrompt")) {
                ++prompts;
                // The display draws a picture it is handed, not a picture's name.
                pictured = pictured && !n.userInfo.value("image").value<QImage>().isNull();
            }
        });
        p->loadNotes(c.text);
        EXPECT_EQ(p->noteIds().size(), c.found);
        EXPECT_EQ(prompts, c.prompts);
        EXPECT_TRUE(pictured) << "the prompt shows no picture";
    }
}

// Across every notebook the words narrow through the note text index once it is built; the
// list, page by page, holds what the scan finds.
TEST_F(HomeNotes, TheIndexNarrowedListFindsWhatTheScanFinds)
{
    for (int i = 0; i < 80; ++i) {
        QString title = QStringLiteral("bulk note %1").arg(i);
        if (i % 20 == 3)
            title += QStringLiteral(" zebrafish");
        if (i < 60)
            title += QStringLiteral(" kelp");
        insertNote(mainContext(), {{"noteid", QStringLiteral("narrow-%1").arg(i)},
                                   {"topicid", i % 2 ? topicA : topicB},
                                   {"notetitle", title}});
    }
    // The documents section shows in search a hidden note without the hiding flags (its sign
    // alone), and not one hidden by them.
    insertNote(mainContext(), {{"noteid", QStringLiteral("narrow-signed")},
                               {"topicid", topicA},
                               {"notetitle", QStringLiteral("signed zebrafish kelp")},
                               {"zindex", qint64(-2147483647) - 1}});
    insertNote(mainContext(), {{"noteid", QStringLiteral("hidden-zebrafish")},
                               {"topicid", topicA},
                               {"notetitle", QStringLiteral("hidden zebrafish kelp")},
                               {"zindex", qint64(-8192)}});
    tool()->savedb();
    std::shared_ptr<NoteTextIndex> index = NoteTextIndex::forStore(mainContext()->store());
    ASSERT_TRUE(index);
    index->rebuild();
    ASSERT_TRUE(index->waitUntilBuilt());

    // Every word (alternatives split by "|") somewhere in the title, ignoring case.
    const auto scan = [this](const QString &text) {
        QSet<QString> ids;
        for (store::Record *record : tool()->fetchRecords(store::FetchRequest(QStringLiteral("BookNote")))) {
            auto *note = dynamic_cast<QlBookNote *>(record);
            if (!note || !note->noteid().startsWith(QLatin1String("narrow-")))
                continue;
            const QString title = note->notetitle();
            bool all = true;
            for (const QString &word : text.split(QLatin1Char(' '))) {
                bool any = false;
                for (const QString &alt : word.split(QLatin1Char('|')))
                    any = any || title.contains(alt, Qt::CaseInsensitive);
                all = all && any;
            }
            if (all)
                ids.insert(note->noteid());
        }
        return ids;
    };
    auto p = pane();
    for (const QString &text : {QStringLiteral("zebrafish"), QStringLiteral("zebrafish kelp"),
                               QStringLiteral("zebrafish|kelp bulk"), QStringLiteral("kelp")}) {
        SCOPED_TRACE(text.toStdString());
        p->loadNotes(text);
        while (p->tableView()->hasMore())
            p->tableView()->loadMore();
        const QStringList shown = p->noteIds();
        EXPECT_EQ(QSet<QString>(shown.cbegin(), shown.cend()), scan(text));
        EXPECT_EQ(QSet<QString>(shown.cbegin(), shown.cend()).size(), shown.size()) << "no row twice";
    }
}

TEST_F(HomeNotes, TheSectionsNotebooksFollowEverySaveBetweenSearches)
{
    insertNote(mainContext(), {{"noteid", QStringLiteral("scope-1")}, {"topicid", topicB},
                               {"notetitle", QStringLiteral("quokka habits")}});
    tool()->savedb();
    auto p = pane();
    p->setSearchContextIndex(1);
    const auto found = [&p] {
        p->loadNotes(QStringLiteral("quokka"));
        return p->noteIds();
    };
    ASSERT_EQ(found(), QStringList{QStringLiteral("scope-1")});
    // Saved by another store object over the file, as another process would: the notebook
    // turns into a history copy and back, and a new notebook comes with a note of its own.
    const SecondStore other = openStoreAgain();
    ASSERT_TRUE(other.context);
    const auto setHistory = [&other](const QVariant &date) {
        store::FetchRequest request(QStringLiteral("Topic"));
        request.setPredicateFormat(QStringLiteral("topicid = %@"), {topicB});
        Result<QList<store::Record *>> topics = other.context->fetch(request);
        ASSERT_TRUE(topics.ok() && topics->size() == 1);
        topics->first()->setPrimitiveValue(QStringLiteral("historydate"), date);
        ASSERT_TRUE(other.context->save().ok());
    };
    setHistory(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(found().isEmpty()) << "a history copy is not in the section";
    setHistory(QVariant());
    EXPECT_EQ(found(), QStringList{QStringLiteral("scope-1")});
    store::Record *topic = other.context->insertNewObject(QStringLiteral("Topic"));
    topic->setPrimitiveValue(QStringLiteral("topicid"), QStringLiteral("DDDDDDDD-0000-4000-8000-00000000000D"));
    topic->setPrimitiveValue(QStringLiteral("localbookmd5"), docA());
    insertNote(other.context.get(), {{"noteid", QStringLiteral("scope-2")},
                                     {"topicid", QStringLiteral("DDDDDDDD-0000-4000-8000-00000000000D")},
                                     {"notetitle", QStringLiteral("quokka diet")}});
    ASSERT_TRUE(other.context->save().ok());
    QStringList shown = found();
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("scope-1"), QStringLiteral("scope-2")}));
}

// A section's list paged while the note text index answers goes on by the store's statement
// once the index is behind the file (another process saved): each next page holds the
// filter's conditions and the section's scope whichever answers it.
TEST_F(HomeNotes, PagesTheIndexCannotAnswerHoldWhatTheScanFinds)
{
    QSet<QString> walruses;
    for (int i = 0; i < 130; ++i) {
        const QString id = QStringLiteral("paged-%1").arg(i);
        if (i % 3)
            walruses.insert(id);
        insertNote(mainContext(), {{"noteid", id},
                                   {"topicid", i % 2 ? topicA : topicB},
                                   {"notetitle", QStringLiteral("%1 note %2").arg(i % 3 ? "walrus" : "otter").arg(i)}});
    }
    tool()->savedb();
    std::shared_ptr<NoteTextIndex> index = NoteTextIndex::forStore(mainContext()->store());
    ASSERT_TRUE(index);
    index->rebuild();
    ASSERT_TRUE(index->waitUntilBuilt());

    for (const bool behindFirst : {false, true}) {
        SCOPED_TRACE(behindFirst ? "behind from the first page" : "behind after the first page");
        auto p = pane();
        p->setSearchContextIndex(1);
        const auto saveElsewhere = [this] {
            const SecondStore other = openStoreAgain();
            ASSERT_TRUE(other.context);
            insertNote(other.context.get(), {{"noteid", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                             {"topicid", topicA},
                                             {"notetitle", QStringLiteral("nothing to find")}});
            ASSERT_TRUE(other.context->save().ok());
        };
        if (behindFirst)
            saveElsewhere();
        p->loadNotes(QStringLiteral("walrus"));
        ASSERT_EQ(p->noteIds().size(), 50);
        ASSERT_TRUE(p->tableView()->hasMore());
        if (!behindFirst)
            saveElsewhere();
        while (p->tableView()->hasMore())
            p->tableView()->loadMore();
        const QStringList shown = p->noteIds();
        EXPECT_EQ(QSet<QString>(shown.cbegin(), shown.cend()), walruses);
        EXPECT_EQ(shown.size(), walruses.size()) << "no row twice";
        ASSERT_TRUE(index->waitUntilBuilt());
    }
}

// A reference a section's search finds shows its target, as it does in its notebook: the
// search reads of each row what tells a reference, whether the index or the store answers.
TEST_F(HomeNotes, AReferenceASectionFindsShowsItsTarget)
{
    // A pair of notes for each case: a note once shown goes on showing its target, so a case
    // finding the note an earlier case showed could not tell whether its own search made it so.
    struct Case
    {
        bool built;
        int section;
        QString word;
    };
    const Case cases[] = {{false, 0, QStringLiteral("capybara")},
                          {false, 1, QStringLiteral("axolotl")},
                          {true, 0, QStringLiteral("quokka")},
                          {true, 1, QStringLiteral("pangolin")}};
    for (const Case &c : cases) {
        insertNote(mainContext(), {{"noteid", c.word + QStringLiteral("-target")},
                                   {"topicid", topicB},
                                   {"highlight_text", QStringLiteral("the target's excerpt")},
                                   {"zindex", qint64(QlNoteFlags::HasReferenceMask)}});
        insertNote(mainContext(), {{"noteid", c.word + QStringLiteral("-shown")},
                                   {"topicid", topicA},
                                   {"notetitle", c.word},
                                   {"evernoteid", c.word + QStringLiteral("-target")}});
    }
    tool()->savedb();
    std::shared_ptr<NoteTextIndex> index = NoteTextIndex::forStore(mainContext()->store());
    ASSERT_TRUE(index);
    bool rebuilt = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("section %1, index %2").arg(c.section).arg(c.built ? "built" : "not built").toStdString());
        if (c.built && !rebuilt) {
            index->rebuild();
            ASSERT_TRUE(index->waitUntilBuilt());
            rebuilt = true;
        }
        auto p = pane();
        p->setSearchContextIndex(c.section);
        p->loadNotes(c.word);
        ASSERT_EQ(p->noteIds(), QStringList{c.word + QStringLiteral("-shown")});
        QlBookNote *shown = p->tableView()->infoLst().constFirst()->note;
        ASSERT_TRUE(shown->refNote());
        EXPECT_EQ(shown->refNote()->noteid(), c.word + QStringLiteral("-target"));
        EXPECT_EQ(shown->highlight_text(), QStringLiteral("the target's excerpt"));
    }
}

// A section's groups take each note's notebook from what the search read of its row: whichever
// answers (the note text index or the store's statement), over later pages (whose earlier rows
// were read before) and when a filter after the fetch leaves notes out, each group holds the
// notes of its notebook, in the list's order.
TEST_F(HomeNotes, ASectionsGroupsHoldTheNotesOfTheirNotebooks)
{
    // The first 40 are okapis too: a page of them holds them all.
    int flaggedOkapis = 0;
    for (int i = 0; i < 70; ++i) {
        const QString id = QStringLiteral("group-%1").arg(i);
        // Runs of one notebook of different lengths, so groups start within pages and across them.
        const QString topic = (i / 4) % 3 ? topicA : topicB;
        const qint64 flags = i % 5 == 1 ? qint64(QlNoteFlags::FlaggedMask) : 0;
        flaggedOkapis += flags && i < 40;
        insertNote(mainContext(), {{"noteid", id},
                                   {"topicid", topic},
                                   {"notetitle", QString::fromLatin1(i < 40 ? "quagga okapi %1" : "quagga %1").arg(i)},
                                   {"note_date", QDateTime::fromSecsSinceEpoch(1767225600 - i)},
                                   {"zindex", flags}});
    }
    tool()->savedb();
    std::shared_ptr<NoteTextIndex> index = NoteTextIndex::forStore(mainContext()->store());
    ASSERT_TRUE(index);
    struct Case
    {
        const char *name;
        bool built;
        QString text;
        int found;
    };
    const Case cases[] = {{"scanned", false, QStringLiteral("quagga"), 70},
                          {"indexed", true, QStringLiteral("quagga"), 70},
                          {"indexed, flagged only", true, QStringLiteral("okapi #OnlyFlag#"), flaggedOkapis}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.built) {
            index->rebuild();
            ASSERT_TRUE(index->waitUntilBuilt());
        }
        auto p = pane();
        p->setSearchContextIndex(1);
        p->loadNotes(c.text);
        while (p->tableView()->hasMore())
            p->tableView()->loadMore();
        DigestTableView *table = p->tableView();
        const QList<OutlineRow *> &rows = table->infoLst();
        ASSERT_EQ(rows.size(), c.found);
        QString previous;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const int s = table->findSection(int(i));
            ASSERT_GE(s, 0);
            const OutlineSection &section = table->sectionLst().at(s);
            EXPECT_EQ(section.topicid, rows.at(i)->note->topicid()) << "row " << i;
            // A new group starts exactly where the notebook changes.
            EXPECT_EQ(section.offset == i, i == 0 || rows.at(i)->note->topicid() != previous) << "row " << i;
            previous = rows.at(i)->note->topicid();
        }
    }
}

// A filter after the fetch (flags, questions) thins each page of a many-notebooks search; the
// list still pages on while a page's fetch came back full, so that every match shows. Only the
// first page was listed before: its thinned rows read as the last page.
TEST_F(HomeNotes, PagesThinnedByAFlagFilterGoOnToEveryMatch)
{
    QStringList flagged;
    for (int i = 0; i < 130; ++i) {
        const QString id = QStringLiteral("thinned-%1").arg(i);
        const bool flag = i % 5 == 1;
        if (flag)
            flagged << id;
        insertNote(mainContext(), {{"noteid", id},
                                   {"topicid", i % 2 ? topicA : topicB},
                                   {"notetitle", QStringLiteral("tapir %1").arg(i)},
                                   {"zindex", flag ? qint64(QlNoteFlags::FlaggedMask) : qint64(0)}});
    }
    tool()->savedb();
    std::shared_ptr<NoteTextIndex> index = NoteTextIndex::forStore(mainContext()->store());
    ASSERT_TRUE(index);
    for (const bool built : {false, true}) {
        SCOPED_TRACE(built ? "indexed" : "scanned");
        if (built) {
            index->rebuild();
            ASSERT_TRUE(index->waitUntilBuilt());
        }
        for (const int section : {0, 1}) {
            SCOPED_TRACE(section);
            auto p = pane();
            p->setSearchContextIndex(section);
            p->loadNotes(QStringLiteral("tapir #OnlyFlag#"));
            for (int pages = 0; p->tableView()->hasMore() && pages < 10; ++pages)
                p->tableView()->loadMore();
            QStringList shown = p->noteIds();
            shown.sort();
            QStringList expected = flagged;
            expected.sort();
            EXPECT_EQ(shown.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
        }
    }
}

TEST_F(HomeNotes, RowsAndHeadersTakenAgainShowWhatNewOnesShow)
{
    // Notes of two notebooks with titles, excerpts and comments of different lengths, so rows
    // taken again for other notes change height, parts and group.
    for (int i = 0; i < 24; ++i) {
        QVariantMap values{{"noteid", QStringLiteral("reuse-%1").arg(i)},
                           {"topicid", i % 3 ? topicA : topicB},
                           {"notetitle", QStringLiteral("gecko %1 ").arg(i) + QString(QStringLiteral("word ")).repeated(i % 7)},
                           {"note_date", QDateTime::fromSecsSinceEpoch(1767225600 - i)}};
        if (i % 2)
            values.insert("highlight_text", QStringLiteral("an excerpt ") + QString(QStringLiteral("line ")).repeated(3 * (i % 5)));
        if (i % 4 == 1)
            values.insert("notes_text", QStringLiteral("a comment about gecko %1").arg(i));
        if (i < 8)
            values.insert("notetitle", values.value("notetitle").toString() + QStringLiteral(" newt"));
        insertNote(mainContext(), values);
    }
    tool()->savedb();
    const auto shownPane = [this] {
        auto p = pane();
        p->setSearchContextIndex(1);
        p->view()->resize(468, 700);
        p->view()->show();
        return p;
    };
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    const auto search = [&settle](QlUIHomeNotesController &p, const QString &text, int selectedRow) {
        p.loadNotes(text);
        if (selectedRow >= 0)
            p.tableView()->selectRow({selectedRow, 0});
        settle();
    };
    const auto table = [](QlUIHomeNotesController &p) { return p.tableView()->grab().toImage(); };

    auto used = shownPane();
    search(*used, QString(), -1);
    struct Step
    {
        QString text;
        int selectedRow;
        bool rename; // the first notebook renamed, unsaved, before the step (saved after it)
    };
    const Step steps[] = {{"gecko", 2, false}, {"nothing-like-this", -1, false}, {"newt", 0, true},
                          {"gecko", 4, false}, {"word", 1, true}, {QString(), 3, false}};
    int renames = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        if (step.rename)
            tool()->getTopicFromId(topicA)->setTitle(QStringLiteral("Renamed %1").arg(++renames));
        const QList<QWidget *> before = used->tableView()->visibleRowWidgets();
        search(*used, step.text, step.selectedRow);
        auto fresh = shownPane();
        search(*fresh, step.text, step.selectedRow);
        ASSERT_EQ(used->noteIds(), fresh->noteIds());
        const QList<QWidget *> after = used->tableView()->visibleRowWidgets();
        EXPECT_EQ(after.size(), fresh->tableView()->visibleRowWidgets().size());
        if (!after.isEmpty() && !before.isEmpty()) {
            EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](QWidget *w) { return before.contains(w); }))
                << "rows are taken again";
        }
        // Compared once both lists have settled: on a busy machine a row's slide or a late
        // repaint of one of them may still be under way at the first look.
        EXPECT_TRUE(QTest::qWaitFor([&] { return table(*used) == table(*fresh); }, 5000))
            << "the reused list looks as a new one";
        if (step.rename)
            tool()->savedb();
    }
}
