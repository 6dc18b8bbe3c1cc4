// SPDX-License-Identifier: AGPL-3.0-or-later
// The Trash and the History Archive over a fixture store. Every destructive command is checked
// against the row sets before and after: exactly the chosen records go, nothing else.
#include "../db/NotebookFixture.h"

#include <app/AppPrompts.h>
#include <app/EnglishTexts.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <library/QlUIHomeNotesController.h>
#include <library/TrashViewController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationBar.h>

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <deque>

#include <gtest/gtest.h>
#include <TestWait.h>

using namespace dbtest;

namespace {

// Builds notebooks and notes in a fixture store, moves them to the Trash or copies them into the
// history, then runs TrashViewController and QlModelTool commands and compares the ids left in the
// store. The fixture installs Answers as the source of prompts, so a test scripts the replies in a
// queue and reads the messages back from a list. LoggingBoard and a notification observer write to
// one log, which makes the order of their calls testable. Expected ids are put together from the
// prefixes DELETED_ and BACKUP$, so the tests depend on those two forms.
class Answers final : public AppPrompts
{
public:
    int runAlert(const AlertRequest &request) override
    {
        // The message is noted before the queue is looked at, so a prompt without a scripted reply
        // still shows up in the list. Such a prompt gets 0, the value the tests use for
        // cancelling.
        asked << request.message;
        if (answers.empty())
            return 0;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void openUrl(const QUrl &) override {}
    std::deque<int> answers;
    QStringList asked;
};

// A study board that writes down what the screen asks of it, in one log with the notebook
// changes posted.
class LoggingBoard final : public QlStudyBoard
{
public:
    explicit LoggingBoard(QStringList &log) : m_log(log) {}
    // Writes the call down without passing it to the base class, unlike setContextIndex, which
    // lets the base class act first and then logs.
    void goRoot(const QVariant &argument) override { m_log << QStringLiteral("goRoot:%1").arg(argument.toInt()); }
    void setContextIndex(int index) override
    {
        QlStudyBoard::setContextIndex(index);
        m_log << QStringLiteral("context:%1").arg(index);
    }

private:
    // A reference to the test's own list, which must therefore outlive the board.
    QStringList &m_log;
};

// Collects one column of an entity as a set, so two results can be compared whatever their row
// order. Equality of two sets shows both a record missing and a record too many. Repeated values
// count once.
QSet<QString> rows(QlModelTool &tool, const QString &entity, const QString &key)
{
    store::FetchRequest request(entity);
    request.setPropertiesToFetch({key});
    QSet<QString> out;
    for (const QVariantMap &row : tool.fetchRows(request))
        out.insert(row.value(key).toString());
    return out;
}

class Trash : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        // The test and the controller share this object, so replies queued by a test are the ones
        // the controller receives.
        answers = std::make_shared<Answers>();
        TrashViewController::setPrompts(answers);
        // The program's translator picks the form of a counted text.
        englishtexts::addTable("TrashTest", {});
    }
    void TearDown() override
    {
        // The prompts are set on the class and not on one screen, so they would outlast this test
        // if they were not cleared.
        TrashViewController::setPrompts(nullptr);
        NotebookFixture::TearDown();
    }
    // Inserts a live notebook on the fixture's first document without saving. A deck carries its
    // mark in two places, the options and the forumowner value.
    QlTopic *notebook(const QString &id, const QString &title, bool deck = false)
    {
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(id);
        t->setTitle(title);
        t->setLocalbookmd5(docA());
        if (deck) {
            t->setOptions({{QStringLiteral("CV3_FlashcardsDeck009"), true}});
            t->setPrimitiveValue(QStringLiteral("forumowner"), QStringLiteral("CV3_FlashcardsDeck009"));
        }
        return t;
    }
    QlBookNote *note(const QString &id, const QString &topicid, const QString &title, bool hidden = false,
                     const QString &media = {})
    {
        QlBookNote *n = insertNote(mainContext(), {{"noteid", id}, {"topicid", topicid}, {"notetitle", title},
                                                   {"bookmd5", docA()}, {"startpage", 1}});
        if (!media.isEmpty())
            n->setPrimitiveValue(QStringLiteral("media_list"), media);
        if (hidden)
            n->setHidden(true);
        // A new note starts out 30 days old. A test that depends on when the work was changed sets
        // the date again.
        n->setNote_date(QDateTime::currentDateTimeUtc().addDays(-30));
        return n;
    }
    // Stores a one-byte media record. The hash is just a label such as "used1", which a note can
    // name in its media list.
    void media(const QString &hash)
    {
        store::Record *m = mainContext()->insertNewObject(QStringLiteral("Media"));
        m->setPrimitiveValue(QStringLiteral("md5"), hash);
        m->setPrimitiveValue(QStringLiteral("data"), QByteArray("x"));
    }
    // A notebook of n notes moved to the Trash: its id there.
    QString trashedNotebook(const QString &id, int n, bool hidden = false, bool deck = false)
    {
        notebook(id, QStringLiteral("Trashed %1").arg(id), deck);
        for (int i = 0; i < n; ++i)
            note(QStringLiteral("%1-n%2").arg(id).arg(i), id, QStringLiteral("note %1").arg(i), hidden);
        // The notebook and its notes are saved before they are trashed, and the result is saved
        // again afterwards.
        tool()->savedb();
        tool()->deleteTopicNotesDisableTrash(id, false);
        // Removes the live record if trashing has left one, so that just the trashed notebook
        // remains under the id returned below.
        if (QlTopic *live = tool()->getTopicFromId(id))
            tool()->deleteFromContext(live);
        tool()->savedb();
        // The id is put together here and not read back. Notes follow the same pattern: note 0 of
        // D1 becomes DELETED_D1-n0.
        return QStringLiteral("DELETED_") + id;
    }
    // A note of a live notebook moved to the Trash.
    QString trashedNote(const QString &id, const QString &topicid)
    {
        QlBookNote *n = note(id, topicid, QStringLiteral("single ") + id);
        tool()->savedb();
        tool()->moveNoteToTrash(n);
        // The move leaves the original in place as a live note, so it is deleted here and the
        // trashed copy remains alone.
        tool()->deleteFromContext(n);
        tool()->savedb();
        return QStringLiteral("DELETED_") + id;
    }
    std::shared_ptr<Answers> answers;
};

} // namespace

TEST_F(Trash, SectionsFollowVisibleRealAndDeckNotes)
{
    const QString visible = trashedNotebook("T-visible", 2);
    const QString hiddenOnly = trashedNotebook("T-hidden", 2, true);
    const QString deck = trashedNotebook("T-deck", 1, false, true);
    const QString hiddenDeck = trashedNotebook("T-hiddendeck", 1, true, true);
    notebook("T-empty", "Empty");
    tool()->savedb();
    // A notebook without any notes is trashed as well. It turns up in none of the four lists
    // checked below.
    tool()->moveTopicToTrash(tool()->getTopicFromId("T-empty"));
    tool()->savedb();
    using S = TrashViewController::Section;
    auto ids = [&](S section) {
        QStringList out;
        for (const QVariantMap &item : TrashViewController::listSection(*tool(), false, section))
            out << item.value("topicid").toString();
        // Sorting makes the comparison independent of the listing order. The id ending in "hidden"
        // is the beginning of the one ending in "hiddendeck" and so sorts before it.
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(ids(S::Notebook), QStringList{visible});
    // A notebook whose notes are all hidden is listed here whether or not it is a deck: being
    // hidden outweighs the deck mark.
    EXPECT_EQ(ids(S::DocNote), (QStringList{hiddenOnly, hiddenDeck}));
    EXPECT_EQ(ids(S::CardDeck), QStringList{deck});
    EXPECT_TRUE(ids(S::CardsNotes).isEmpty());

    // Two rows ticked: only deleting is offered; switching sections clears the ticks.
    TrashViewController screen(false);
    screen.setSectionIndex(1);
    EXPECT_EQ(screen.deletedTopics().size(), 2);
    screen.setTicked(hiddenOnly, true);
    screen.setTicked(hiddenDeck, true);
    EXPECT_FALSE(screen.action("Recover")->isEnabled());
    EXPECT_TRUE(screen.action("Delete Forever")->isEnabled());
    EXPECT_TRUE(screen.action("Empty")->isEnabled());
    // Moves from the two document-note rows to the single visible notebook.
    screen.setSectionIndex(2);
    EXPECT_TRUE(screen.selTopics().isEmpty());
    EXPECT_EQ(screen.tableView()->topLevelItemCount(), 1);
}

TEST_F(Trash, HistoryCopiesSortByTitleThenNewestFirst)
{
    notebook("H1", "Beta");
    notebook("H2", "Alpha");
    note("h1-a", "H1", "x");
    note("h2-a", "H2", "y");
    tool()->savedb();
    tool()->backupNotebookKeyRestore("H1", "2026-01-01-00-00-00", false);
    tool()->backupNotebookKeyRestore("H1", "2026-02-01-00-00-00", false);
    tool()->backupNotebookKeyRestore("H2", "2026-01-15-00-00-00", false);
    // The copies are made within moments of each other, so the January copy of H1 is dated three
    // days back to settle which one is newer.
    tool()->getTopicFromId("BACKUP$H1$2026-01-01-00-00-00")->setHistorydate(QDateTime::currentDateTime().addDays(-3));
    tool()->savedb();
    QStringList order;
    for (const QVariantMap &item :
         TrashViewController::listSection(*tool(), true, TrashViewController::Section::Notebook))
        order << item.value("topicid").toString();
    // Alpha comes before Beta by title. Of the two Beta copies, the one from February leads
    // because it is the newer.
    EXPECT_EQ(order, (QStringList{"BACKUP$H2$2026-01-15-00-00-00", "BACKUP$H1$2026-02-01-00-00-00",
                                  "BACKUP$H1$2026-01-01-00-00-00"}));
}

TEST_F(Trash, RecoveringANoteSendsItsLiveTwinToTheTrash)
{
    notebook("R", "Live");
    const QString copy = trashedNote("twin", "R");
    // The same id is live again (for example from another device), with other work in it.
    note("twin", "R", "newer work");
    tool()->savedb();
    // Recovery swaps the two: "twin" holds the old text again, and "DELETED_twin" now holds the
    // newer work, filed under DELETED_R.
    tool()->recoverNote(tool()->getNoteFromId(copy));
    tool()->savedb();
    EXPECT_EQ(tool()->getNoteFromId("twin")->notetitle(), "single twin");
    QlBookNote *kept = tool()->getNoteFromId(copy);
    ASSERT_NE(kept, nullptr) << "the live twin is in the Trash, not gone";
    EXPECT_EQ(kept->notetitle(), "newer work");
    EXPECT_EQ(kept->topicid(), "DELETED_R");
}

TEST_F(Trash, DeleteForeverRemovesExactlyTheTickedNotebooks)
{
    const QString gone = trashedNotebook("D1", 3);
    const QString kept = trashedNotebook("D2", 2);
    notebook("L", "Live");
    note("live-1", "L", "live");
    const QString single = trashedNote("s1", "L");
    tool()->savedb();
    // Taken after the setup is saved and before the command runs, so any difference found later
    // was made by deleteForever().
    const QSet<QString> notesBefore = rows(*tool(), "BookNote", "noteid");
    const QSet<QString> topicsBefore = rows(*tool(), "Topic", "topicid");

    TrashViewController screen(false);
    screen.setSectionIndex(2);
    screen.setTicked(gone, true);
    // One reply, which accepts the question. A further prompt would find the queue empty and get
    // 0.
    answers->answers = {1};
    screen.deleteForever();

    QSet<QString> expectedNotes = notesBefore;
    for (int i = 0; i < 3; ++i)
        expectedNotes.remove(QStringLiteral("DELETED_D1-n%1").arg(i));
    // The whole set is compared, so the test fails if one of the three notes survives and also if
    // any other note goes.
    EXPECT_EQ(rows(*tool(), "BookNote", "noteid"), expectedNotes);
    QSet<QString> expectedTopics = topicsBefore;
    expectedTopics.remove(gone);
    EXPECT_EQ(rows(*tool(), "Topic", "topicid"), expectedTopics) << "the emptied record goes too";
    EXPECT_TRUE(rows(*tool(), "Topic", "topicid").contains(kept));
    EXPECT_TRUE(rows(*tool(), "BookNote", "noteid").contains(single));

    // Cancelled: nothing goes.
    screen.setTicked(kept, true);
    // The same command with the question declined, this time on the second notebook.
    answers->answers = {0};
    screen.deleteForever();
    EXPECT_TRUE(rows(*tool(), "Topic", "topicid").contains(kept));
}

TEST_F(Trash, EmptyingAllReportsAndKeepsLiveNotesAndUsedMedia)
{
    trashedNotebook("E1", 3);
    trashedNotebook("E2", 4);
    notebook("L", "Live");
    note("live-1", "L", "live", false, "used1");
    notebook("Lonely", "No live notes");
    // Four single notes from a notebook with live work and one from a notebook without any, so
    // both kinds of origin are emptied.
    for (int i = 0; i < 4; ++i)
        trashedNote(QStringLiteral("e-s%1").arg(i), "L");
    trashedNote("lonely-s", "Lonely");
    notebook("T-none", "Without notes");
    tool()->savedb();
    tool()->moveTopicToTrash(tool()->getTopicFromId("T-none"));
    media("used1");
    // No note names this record, while "used1" belongs to a live note. Emptying has to tell the
    // two apart.
    media("orphan");
    tool()->savedb();
    const QSet<QString> notesBefore = rows(*tool(), "BookNote", "noteid");

    // Cancelling the question removes nothing.
    answers->answers = {0};
    TrashViewController::emptyAll(false, tool());
    EXPECT_EQ(rows(*tool(), "BookNote", "noteid"), notesBefore);

    // Starting at -1 tells a callback that never ran from one that reported zero.
    int notebooks = -1, notes = -1;
    // The first reply accepts the question and the second closes the report, which is why the
    // report is the last message in the list.
    answers->answers = {1, 0};
    TrashViewController::emptyAll(false, tool(), [&](int b, int n) {
        notebooks = b;
        notes = n;
    });
    // Two and not three, as T-none has no notes and is neither counted nor removed.
    EXPECT_EQ(notebooks, 2);
    EXPECT_EQ(notes, 12) << "3 + 4 notes of the notebooks and 5 single trashed notes";
    ASSERT_FALSE(answers->asked.isEmpty());
    EXPECT_EQ(answers->asked.last(), "2 notebooks and 12 notes were deleted.");
    QSet<QString> left = rows(*tool(), "BookNote", "noteid");
    for (const QString &id : notesBefore) {
        // The match is case-sensitive: "DELETED_E" covers the notes of E1 and E2, and
        // "DELETED_e-s" the four single notes.
        if (id.startsWith("DELETED_E") || id.startsWith("DELETED_e-s") || id == "DELETED_lonely-s") {
            EXPECT_FALSE(left.contains(id)) << id.toStdString();
        }
    }
    for (const QString &id : notesBefore) {
        if (!id.startsWith("DELETED_")) {
            EXPECT_TRUE(left.contains(id)) << id.toStdString();
        }
    }
    EXPECT_TRUE(rows(*tool(), "Topic", "topicid").contains("DELETED_T-none")) << "a notebook without notes stays";
    // Comparing the full set checks that the orphan is gone and that the file used by the live
    // note is still there.
    EXPECT_EQ(rows(*tool(), "Media", "md5"), QSet<QString>{"used1"});

    // Undo after emptying reaches no deleted record.
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(rows(*tool(), "BookNote", "noteid"), left);
}

TEST_F(Trash, TheReportCountsInTheRightNumber)
{
    trashedNotebook("One", 1);
    tool()->savedb();
    answers->answers = {1, 0};
    TrashViewController::emptyAll(false, tool());
    ASSERT_FALSE(answers->asked.isEmpty());
    // Both counts are 1 here, so both nouns have to appear in the singular.
    EXPECT_EQ(answers->asked.last(), "1 notebook and 1 note were deleted.");
}

TEST_F(Trash, TheNotesSectionListsEveryTrashedSingleNote)
{
    notebook("L", "Live");
    note("live-1", "L", "live");
    notebook("Lonely", "No live notes");
    const QString a = trashedNote("sa", "L");
    const QString b = trashedNote("sb", "Lonely");
    trashedNotebook("NB", 2);
    // A notebook trashed once and live again: a note deleted from it since is filed under the
    // same id as the older copy's notes, and is listed all the same, as are they.
    const QString old = trashedNotebook("Again", 1);
    notebook("Again", "Live again");
    const QString c = trashedNote("sc", "Again");
    TrashViewController screen(false);
    screen.setSectionIndex(0);
    ASSERT_NE(screen.notesController(), nullptr);
    QStringList listed = screen.notesController()->noteIds();
    std::sort(listed.begin(), listed.end());
    // Holds the three single notes and the one note of the older "Again" copy. The two notes of NB
    // are left out, because that notebook was not made live again.
    QStringList expected{a, b, c, old + QStringLiteral("-n0")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    QStringList ids = TrashViewController::trashedNoteIds(*tool());
    std::sort(ids.begin(), ids.end());
    // The list on the screen and the static lookup are two ways to the same ids, so they have to
    // agree.
    EXPECT_EQ(ids, listed);
    EXPECT_FALSE(screen.action("Recover")->isEnabled());
}

TEST_F(Trash, RestoringOverChangedWorkFirstKeepsASafetyCopy)
{
    const struct
    {
        int copyAgeDays;
        bool changedSince;
        // In the four cases this equals changedSince, for a copy 13 days old as well as for one 5
        // days old: the change decides, not the age.
        bool safetyCopy;
    } cases[] = {{13, false, false}, {13, true, true}, {5, false, false}, {5, true, true}};
    int n = 0;
    for (const auto &c : cases) {
        const QString id = QStringLiteral("S%1").arg(++n);
        notebook(id, "Restored");
        QlBookNote *work = note(id + "-a", id, "first");
        tool()->savedb();
        const QDateTime now = QDateTime::currentDateTime();
        const QString key = QStringLiteral("2026-01-0%1-00-00-00").arg(n);
        tool()->backupNotebookKeyRestore(id, key, false);
        // Gives the copy its age. Every time in a case is taken from one "now", so the comparisons
        // do not drift while the test runs.
        tool()->getTopicFromId(QStringLiteral("BACKUP$%1$%2").arg(id, key))->setHistorydate(now.addDays(-c.copyAgeDays));
        // Changed work is dated yesterday, after the copy. Unchanged work is dated one day before
        // the copy: 14 days ago for a copy of 13 days, 6 for one of 5.
        work->setNote_date(c.changedSince ? now.addDays(-1) : now.addDays(-c.copyAgeDays - 1));
        tool()->savedb();
        const int before = int(tool()->getTopicsInHistory(id).size());
        TrashViewController::restoreTopicWork(*tool(), id, key, now);
        // Compares with the number of copies before the restore, so the copy being restored does
        // not disturb the count. The safety copy adds exactly one.
        EXPECT_EQ(int(tool()->getTopicsInHistory(id).size()), before + (c.safetyCopy ? 1 : 0))
            << c.copyAgeDays << " days, changed " << c.changedSince;
        EXPECT_TRUE(tool()->hasNotesInTopic(id));
    }
}

// "Go To Check" and a finished restore first return the board to the library with 1, then open
// the notebook in its kind's context.
TEST_F(Trash, OpeningACopyOrARestoredNotebookReturnsToTheLibraryFirst)
{
    notebook("G", "Checked");
    note("g-a", "G", "work");
    tool()->savedb();
    tool()->backupNotebookKeyRestore("G", "2026-03-01-00-00-00", false);
    tool()->savedb();
    const QString copy = QStringLiteral("BACKUP$G$2026-03-01-00-00-00");
    QStringList log;
    QObject observer;
    // Adds to the same list the board writes to, so the position of "open:" among the board's
    // calls can be checked.
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("ChangeCurrentTopic"), nullptr,
                                                     [&](const Notification &n) {
                                                         log << "open:" + n.userInfo.value("topicid").toString();
                                                     });
    // The expected context is asked of the tool, so the test checks that the right notebook's
    // context was set without fixing a number here.
    const QString copyContext = QStringLiteral("context:%1").arg(tool()->contextIndexFromTopicId(copy));
    {
        LoggingBoard board(log);
        TrashViewController screen(true);
        screen.setStudyBoard(&board);
        screen.setSectionIndex(0);
        // Nothing ticked: nothing happens.
        screen.open();
        EXPECT_TRUE(log.isEmpty());
        screen.setTicked(copy, true);
        ASSERT_TRUE(screen.action("Go To Check")->isEnabled());
        screen.action("Go To Check")->trigger();
        EXPECT_EQ(log, (QStringList{"goRoot:1", copyContext, "open:" + copy}));
    }
    // The second half uses the same log with a new board and screen, so it has to start empty.
    log.clear();
    {
        LoggingBoard board(log);
        TrashViewController screen(true);
        screen.setStudyBoard(&board);
        bool done = false;
        screen.restoreTopic("G", "2026-03-01-00-00-00", [&] { done = true; });
        // The restore reports its end through the callback, so the log is read only after that, or
        // the test fails after 5 s.
        WAIT_FOR(done, 5000);
        EXPECT_EQ(log, (QStringList{"goRoot:1", QStringLiteral("context:%1").arg(tool()->contextIndexFromTopicId("G")),
                                    "open:G"}));
    }
    // The centre is shared by the whole program and the observer's lambda refers to the local log,
    // so it is removed before that log goes away.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

// Both screens name themselves in their own bar, and a section with nothing in it says so in
// words fitting it, gone as soon as something is listed there.
TEST_F(Trash, EachScreenShowsItsTitleAndSaysWhenASectionIsEmpty)
{
    auto bar = [](TrashViewController &screen) {
        NavigationBar *b = screen.view()->findChild<NavigationBar *>();
        // The view is never shown here, so isVisible() would be false for all its children. Asking
        // relative to the view tells whether the bar itself is hidden. A missing or hidden bar
        // gives an empty title.
        return b && b->isVisibleTo(screen.view()) ? b->title() : QString();
    };
    auto said = [](TrashViewController &screen) {
        QLabel *notice = screen.emptyNotice();
        // The same relative check for the notice. An empty result means that the section claims
        // nothing, which is what a filled section should give.
        return notice && notice->isVisibleTo(screen.view()) ? notice->accessibleName() : QString();
    };
    {
        TrashViewController archive(true);
        archive.setSectionIndex(1);
        EXPECT_EQ(bar(archive), "History Archive");
        EXPECT_EQ(said(archive), "No History Copies of Notebooks");
    }
    TrashViewController trash(false);
    EXPECT_EQ(bar(trash), "Trash");
    const struct
    {
        int section;
        const char *empty;
    } sections[] = {{0, "No Notes in the Trash"},
                    {1, "No Document Notes in the Trash"},
                    {2, "No Notebooks in the Trash"},
                    {3, "No Card Decks in the Trash"}};
    for (const auto &s : sections) {
        trash.setSectionIndex(s.section);
        EXPECT_EQ(said(trash), s.empty) << s.section;
    }

    notebook("E", "Live");
    note("e-1", "E", "live");
    // Fills section 0 with a single note, and the next line fills section 2 with a notebook. Those
    // are the two sections visited again below.
    trashedNote("gone", "E");
    trashedNotebook("EN", 1);
    notebook("EH", "History");
    note("eh-1", "EH", "kept");
    tool()->savedb();
    tool()->backupNotebookKeyRestore("EH", "2026-04-01-00-00-00", false);
    tool()->savedb();
    for (int section : {0, 2}) {
        trash.setSectionIndex(section);
        EXPECT_EQ(said(trash), QString()) << section;
    }
    // A search that finds nothing says so, and not that the Trash is empty.
    trash.setSectionIndex(0);
    trash.notesController()->searchTextDidChange(QStringLiteral("zebra"));
    trash.notesController()->search();
    // The trashed note is still there, but its title, "single gone", does not contain "zebra", so
    // the notice has to speak of the search.
    EXPECT_EQ(said(trash), "No Notes Found");
    // A new screen, made after the history copy of EH was saved, so its notebook section now has
    // something to list.
    TrashViewController archive(true);
    archive.setSectionIndex(1);
    EXPECT_EQ(said(archive), QString());
}
