// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening a notebook on the board (on a store made here), closing it, and the window filter
// of the board's notifications.
#include "BoardFixture.h"

#include <board/BoardServices.h>
#include <PlayerStandIn.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechService.h>
#include <search/NoteQuickSearchController.h>
#include <outline/DigestTableView.h>

#include <app/ActivityContinuation.h>
#include <app/Reachability.h>
#include <app/ShellServices.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/ui/GestureRouter.h>

#include <memory>

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <TestWait.h>

namespace {



// Sixty-four characters, the 32-character block "0123456789abcdef0123456789abcdef" written twice,
// so left(32) yields a short id that is a true prefix of the long one.
const QString kLong = QStringLiteral("0123456789abcdef0123456789abcdef"
                                     "0123456789abcdef0123456789abcdef");

} // namespace

// The notebook is recognised as an archived copy without any flag being set on it here: the test
// gives it nothing but an id starting with BACKUP$, a title and the document to open.
TEST(BoardOpening, ArchivedCopyGainsAHistoryDateAndShowsTheBanner)
{
    BoardFixture f;
    f.make();
    f.addTopic("BACKUP$T1", "Old notes", true);
    // A recorder has to exist before the load, since the banner is posted while loadTopic runs and
    // the checks below read what was collected by then.
    NotificationRecorder huds(QStringLiteral("ShowHUD"));
    f.board->loadTopic("BACKUP$T1", "D1");
    QlTopic *topic = QlModelTool::globalInstance()->getTopicFromId("BACKUP$T1");
    // The date can be compared for equality because it comes from the fixture's injected clock,
    // which does not advance during the test.
    EXPECT_EQ(topic->historydate(), f.shell.clock);
    EXPECT_TRUE(f.board->notEditable());
    ASSERT_FALSE(huds.infos.isEmpty());
    const QVariantMap banner = huds.infos.last();
    EXPECT_TRUE(banner.value("message").toString().contains("archive state"));
    EXPECT_EQ(banner.value("duration").toDouble(), 5);
    EXPECT_EQ(banner.value("frame").toRectF().height(), 200);
    EXPECT_FALSE(f.board->loading());
}

TEST(BoardOpening, OwnDocumentLeavesTheDocumentList)
{
    BoardFixture f;
    f.make();
    QlTopic *topic = f.addTopic("T1", "Notes", true);
    // The notebook starts with the short form of the document's id as its own document, while the
    // full form stands in its list. Loading with the full id replaces the short form and drops the
    // matching list entry: "OTHERDOC|" plus 64 characters becomes "OTHERDOC", with no separator
    // left behind.
    topic->setLocalbookmd5(kLong.left(32));
    topic->setBooklist(QStringLiteral("OTHERDOC|") + kLong);
    f.board->loadTopic("T1", kLong);
    EXPECT_EQ(topic->localbookmd5(), kLong);
    EXPECT_EQ(topic->booklist(), QStringLiteral("OTHERDOC"));
}

// One opening of a notebook: the context it is opened in, the mode remembered for it and the mode
// the board must end up in.
struct ModeCase
{
    const char *name;
    int contextIndex;
    int storedMode; // -1: none stored
    int expected;
    // Defaults to false, so a row with four values describes an ordinary opening and a fifth value
    // is needed for a start.
    bool restoring = false; // the notebook left at the last quit, opened again at a start
};

class BoardOpeningMode : public testing::TestWithParam<ModeCase>
{
};

TEST_P(BoardOpeningMode, StudyModeByContext)
{
    const ModeCase &c = GetParam();
    BoardFixture f;
    // With -1 the key is not written at all, which differs from a stored mode 0. The map goes in
    // before make(), so the board meets it from its very beginning; it is keyed by notebook id, so
    // "T1" must match the notebook added below.
    if (c.storedMode >= 0)
        f.defaults().setObjectForKey(Archive::encode(QVariantMap{{"T1", c.storedMode}}),
                                     "quillon_studymodemap");
    f.make();
    f.addTopic("T1", "Notes", true);
    // The context has to be set before loadTopic, because the load is what settles the study mode
    // and the mode depends on the context.
    f.board->setContextIndex(c.contextIndex);
    f.board->loadTopic("T1", "D1", c.restoring);
    EXPECT_EQ(f.board->studyMode(), c.expected);
}

// In context 0 a stored 1 is kept, a stored 3 reads as 0, and a stored 2 reads as 0 except when
// restoring, where it stays 2. Context 1 gives 2 with nothing stored, and context 2 gives 3 even
// though 1 is stored.
INSTANTIATE_TEST_SUITE_P(
    Board, BoardOpeningMode,
    testing::Values(ModeCase{"documentNoneStored", 0, -1, 0},
                    ModeCase{"documentNotetake", 0, 1, 1},
                    ModeCase{"documentOrganizeReadsAsRead", 0, 2, 0},
                    ModeCase{"documentExerciseReadsAsRead", 0, 3, 0},
                    // Reading with the notebook beside the document organises: a start brings
                    // that layout back, not the document alone.
                    ModeCase{"documentOrganizeAtAStart", 0, 2, 2, true},
                    ModeCase{"documentNotetakeAtAStart", 0, 1, 1, true},
                    ModeCase{"documentNoneStoredAtAStart", 0, -1, 0, true},
                    ModeCase{"documentExerciseAtAStartReadsAsRead", 0, 3, 0, true},
                    ModeCase{"notebooks", 1, -1, 2},
                    ModeCase{"decks", 2, 1, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BoardOpening, SameNotebookOtherDocumentKeepsTheNotebookState)
{
    BoardFixture f;
    f.make();
    f.addTopic("T1", "Notes", true);
    f.board->loadTopic("T1", "D1");
    // Mode 1 differs from the 0 that a document opening yields with nothing stored, so finding 1
    // after the second load cannot be the default showing through.
    f.board->setStudyMode(1);
    // The first opening leaves its own calls in the pane's log; they are dropped so that the check
    // below speaks of the second load alone.
    f.pane->calls.clear();
    NotificationRecorder activities(QStringLiteral("SetShortcutUserActivity"));
    f.board->loadTopic("T1", "D2");
    EXPECT_EQ(f.board->studyMode(), 1);
    EXPECT_FALSE(f.pane->calls.contains("resetForNotebook"));
    EXPECT_EQ(f.board->fSearchViewController()->currBook(), QStringLiteral("D2"));
    // Another notebook starts again.
    f.addTopic("T2", "Other", true);
    // The document stays D2 and just the notebook changes, which ties the reset to the notebook
    // and not to the document.
    f.board->loadTopic("T2", "D2");
    EXPECT_TRUE(f.pane->calls.contains("resetForNotebook"));
}

// A notebook the cloud sync holds back for a conflict asks the user to settle it as it
// opens, over the board's own view; reopening it on another document does not ask again.
TEST(BoardOpening, ConflictedNotebookIsSettledAsItOpens)
{
    BoardFixture f;
    f.make();
    f.addTopic("T1", "Notes", true);
    f.addTopic("T2", "Other", true);
    QList<std::pair<QString, QWidget *>> asked;
    SyncServices::CloudForceSync &cloud = SyncServices::cloudForceSync();
    // cloudForceSync() hands out a reference to shared hooks, so the test keeps a copy to put
    // back. The replacement below captures the local list by reference and must not outlive this
    // function.
    const SyncServices::CloudForceSync saved = cloud;
    cloud.isConflicted = [](const QString &topicid) { return topicid == QStringLiteral("T1"); };
    cloud.solveConflict = [&asked](const QString &topicid, QWidget *view) { asked.append({topicid, view}); };
    // A notebook without a conflict goes first, to show that opening alone does not raise the
    // question.
    f.board->loadTopic("T2", "D1");
    EXPECT_TRUE(asked.isEmpty());
    f.board->loadTopic("T1", "D1");
    f.board->loadTopic("T1", "D2");
    // The hooks are restored before the ASSERT, which leaves the function at once when it fails
    // and would otherwise leave a hook pointing at a dead list.
    cloud = saved;
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().first, QStringLiteral("T1"));
    EXPECT_EQ(asked.first().second, f.board->view());
}

// No record with the id NOPE is added, so the load finds nothing to read. The board still takes
// the id as its current topic and posts one title update with an empty info, and both read-only
// flags stay false.
TEST(BoardOpening, MissingNotebookStillRecordsWhatWasAsked)
{
    BoardFixture f;
    f.make();
    NotificationRecorder titles(QStringLiteral("UpdateTopicTitle"));
    f.board->loadTopic("NOPE", "D1");
    EXPECT_EQ(f.board->currTopic(), QStringLiteral("NOPE"));
    ASSERT_EQ(titles.infos.size(), 1);
    EXPECT_TRUE(titles.infos.first().isEmpty());
    EXPECT_FALSE(f.board->notEditable());
    EXPECT_FALSE(f.board->topicReadOnly());
}

TEST(BoardOpening, SharedNotebookReadOnlyFlagAndParticipants)
{
    BoardFixture f;
    f.make();
    QlTopic *topic = f.addTopic("T1", "Shared", true);
    // The forum id is what makes the notebook a shared one, and it must be on the record before
    // loadTopic, which derives the read-only flag from it.
    topic->setForumid(QStringLiteral("zone:owner:1"));
    f.board->loadTopic("T1", "D1");
    EXPECT_TRUE(f.board->topicReadOnly());
    EXPECT_TRUE(f.board->userGroupMap().isEmpty());
    // Short names are built from initials: "North Wind" gives NW. "New  World" has two spaces,
    // which must not add an empty initial, and as NW is already taken it becomes NW(2). An empty
    // name falls back to NN.
    f.board->participantsArrived({QVariantMap{{"id", "a"}, {"name", "North Wind"}},
                                  QVariantMap{{"id", "b"}, {"name", "New  World"}},
                                  QVariantMap{{"id", "c"}, {"name", ""}}});
    const QVariantMap group = f.board->userGroupMap();
    EXPECT_EQ(group.value("a").toMap().value("shortName").toString(), "NW");
    EXPECT_EQ(group.value("b").toMap().value("shortName").toString(), "NW(2)");
    EXPECT_EQ(group.value("c").toMap().value("shortName").toString(), "NN");
    f.addTopic("T2", "Alone", true);
    f.board->loadTopic("T2", "D1");
    // T2 has no forum id, so the list that arrives is not taken in. The empty map also shows that
    // the group of T1 did not survive the change of notebook.
    f.board->participantsArrived({QVariantMap{{"id", "a"}, {"name", "North Wind"}}});
    EXPECT_TRUE(f.board->userGroupMap().isEmpty());
}

TEST(BoardClosing, FocusNoteIsWrittenOnlyWhenItChanged)
{
    BoardFixture f;
    f.make();
    f.addTopic("T1", "Notes", true);
    // Context 1 is chosen because closing returns the board to 0, both in memory and in the
    // defaults; starting from 0 would hide that step.
    f.board->setContextIndex(1);
    f.board->loadTopic("T1", "D1");
    f.board->goRoot();
    store::Context *main = f.shell.app->managedObjectContext();
    // The focus was not touched between opening and closing, so closing must leave the context
    // without pending changes.
    EXPECT_FALSE(main->hasChanges());
    EXPECT_EQ(f.board->contextIndex(), 0);
    EXPECT_EQ(f.defaults().integerForKey("quillon_contextindex"), 0);
    EXPECT_TRUE(f.pane->calls.contains("closeBook"));

    f.board->loadTopic("T1", "D1");
    // This changes the board's own value; the notebook record receives it when goRoot closes the
    // notebook.
    f.board->setTopicFocusNoteId("N7");
    f.board->goRoot();
    EXPECT_FALSE(main->hasChanges()); // marked dirty and saved at once
    EXPECT_EQ(QlModelTool::globalInstance()->getTopicFromId("T1")->focusNoteId(), "N7");
    // Closing empties the board's value, so the N7 found after the next load must have been read
    // back from the record.
    EXPECT_TRUE(f.board->topicFocusNoteId().isEmpty());
    f.board->loadTopic("T1", "D1");
    EXPECT_EQ(f.board->topicFocusNoteId(), "N7");
}

// Another notebook opened straight from a focused one (no close between: a document saved from
// the map opens beside its own notebook) is named and read without the old notebook's focus,
// and with its own.
TEST(BoardOpening, AnotherNotebookOpenedFromAFocusedOneTakesItsOwnFocus)
{
    BoardFixture f;
    f.make();
    // For a focus id starting with "SEARCH:" the button shows the rest as its title, so
    // "SEARCH:Provided" reads "Provided". Without a focus it shows the notebook's own title, as
    // "Plain" does for T2.
    f.addTopic("T1", "Focused", false)->setFocusNoteId("SEARCH:Provided");
    f.addTopic("T2", "Plain", false);
    f.addTopic("T3", "Own focus", true)->setFocusNoteId("SEARCH:Kept");
    // The order matters: each of T2 and T3 is opened directly after the focused T1. T2 proves that
    // an old focus is cleared where the new notebook has none, T3 that it is replaced where there
    // is one. T1 comes back in between to set the focus up again.
    const struct
    {
        const char *topic;
        const char *focus;
        const char *title;
    } opened[] = {{"T1", "SEARCH:Provided", "Provided"}, {"T2", "", "Plain"},
                  {"T1", "SEARCH:Provided", "Provided"}, {"T3", "SEARCH:Kept", "Kept"}};
    for (const auto &o : opened) {
        f.board->loadTopic(o.topic, "D1");
        EXPECT_EQ(f.board->topicFocusNoteId().toStdString(), o.focus) << o.topic;
        EXPECT_EQ(f.board->fSearchViewController()->ideaButton()->title().toStdString(), o.title) << o.topic;
    }
}

TEST(BoardClosing, ReopeningWithinHalfASecondKeepsTheNotebookCache)
{
    BoardFixture f;
    f.make();
    f.addTopic("T1", "Notes", true);
    f.board->loadTopic("T1", "D1");
    // Opening may clear the cache by itself, so the count after the first load is the baseline for
    // the comparisons below.
    const int opened = f.board->fSearchViewController()->clearCacheCount();
    f.board->goRoot();
    f.board->loadTopic("T1", "D1");
    // Closing schedules the clearing half a second ahead and reopening calls it off. Waiting 700
    // ms passes that moment, so an unchanged count means cancelled and not merely still pending.
    QTest::qWait(700);
    EXPECT_EQ(f.board->fSearchViewController()->clearCacheCount(), opened);
    f.board->goRoot();
    // The last close is not followed by an opening, so the clearing runs exactly once. The 20 s is
    // an upper limit for a slow machine, not the expected delay.
    WAIT_FOR_EQ(f.board->fSearchViewController()->clearCacheCount(), opened + 1, 20000);
}

namespace {

// A speech service that is reading until told to stop.
class ReadingSpeech final : public SpeechService
{
public:
    bool speaking() const override { return reading; }
    QString speakingTopicId() const override { return topic; }
    // Clearing the flag makes speaking() answer false afterwards, as a real service would, while
    // the counter still goes up on any further call. A needless second stop is therefore visible
    // to the test.
    void stopSpeech() override
    {
        reading = false;
        ++stops;
    }
    bool reading = true;
    int stops = 0;
    QString topic;
};

} // namespace

TEST(BoardClosing, ClosingTheNotebookEndsReadingAudioAndItsBoardsRecorder)
{
    BoardFixture f;
    f.make();
    f.addTopic("T1", "Notes", true);
    QList<QObject *> released;
    // The hook is shared by all boards and captures a local list by reference, so it is emptied
    // again at the end of the test.
    BoardRecorder::setRelease([&released](QObject *board) { released << board; });
    ReadingSpeech speech;
    SpeechService::install(&speech);
    auto owned = std::make_unique<RecordingPlayer>(QStringLiteral("a1"));
    // Ownership of the player moves to NotePlayer on the next line, so the counter is bound
    // beforehand. The reference holds just as long as that player stays installed.
    const int &audioStops = owned->stops;
    NotePlayer::install(std::move(owned));
    f.board->loadTopic("T1", "D1");
    f.board->goRoot();
    EXPECT_EQ(speech.stops, 1);
    EXPECT_EQ(audioStops, 1) << "a note's audio plays on after its notebook closed";
    EXPECT_EQ(released, QList<QObject *>{f.board.get()});
    // Nothing read or played: nothing stopped.
    f.board->loadTopic("T1", "D1");
    // After the first close the speech no longer reports that it is speaking, so both stop counts
    // remain 1. The recorder's release has no such condition and runs on each close, which makes
    // the list grow to 2.
    f.board->goRoot();
    EXPECT_EQ(speech.stops, 1);
    EXPECT_EQ(audioStops, 1);
    EXPECT_EQ(released.size(), 2);
    // The service lives on this function's stack, so it has to be uninstalled before the function
    // returns.
    SpeechService::install(nullptr);
    BoardRecorder::setRelease({});
}

TEST(BoardOpening, OpeningAnotherNotebookEndsReadingTheOldOneAloud)
{
    BoardFixture f;
    f.make();
    f.addTopic("T1", "Notes", true);
    f.addTopic("T2", "Other notes", true);
    ReadingSpeech speech;
    SpeechService::install(&speech);
    // The board compares this id with the notebook being opened. T1 against T1 leaves the reading
    // alone, T2 against T1 stops it.
    speech.topic = QStringLiteral("T1");
    f.board->loadTopic("T1", "D1");
    EXPECT_EQ(speech.stops, 0) << "the notebook read aloud opened again stops its reading";
    f.board->loadTopic("T2", "D2");
    EXPECT_EQ(speech.stops, 1) << "the notes of a notebook no longer open are still read";
    SpeechService::install(nullptr);
}

// The notes search left on screen lists the notebook that opened, whichever study mode it
// opens in.
TEST(BoardOpening, TheNotesSearchOnScreenReadsTheNotebookThatOpens)
{
    BoardFixture f;
    f.make();
    f.addTopic("T1", "Notes", true);
    f.addTopic("T2", "Other notes", true);
    f.addTopic("T3", "Third notes", true);
    NoteQuickSearchController *search = f.board->quickSearchController(true);
    // The search is shown before any notebook is open, and each load has to bring its list up to
    // date by itself; the test never reloads it.
    search->view()->show();
    f.board->loadTopic("T1", "D1");
    ASSERT_TRUE(f.board->quickSearchShown());
    EXPECT_EQ(search->tableView()->currTopic, QStringLiteral("T1"));
    f.board->loadTopic("T2", "D2");
    EXPECT_EQ(search->tableView()->currTopic, QStringLiteral("T2"));
    // Context 1 opens a notebook in mode 2, whereas the two loads before ran in context 0 with
    // nothing stored, mode 0. The list must follow in both.
    f.board->setContextIndex(1);
    f.board->loadTopic("T3", "D1");
    EXPECT_EQ(search->tableView()->currTopic, QStringLiteral("T3"));
    search->view()->hide();
}

TEST(BoardClosing, OrganizingInTheOutlineReopensTheNotebookBesideItsDocument)
{
    BoardFixture f;
    f.make();
    f.addTopic("T1", "Notes", true);
    f.board->loadTopic("T1", "D1");
    f.board->setBookSplitMode(2);
    NotificationRecorder reopen(QStringLiteral("ChangeCurrentTopic"));
    // Started before the call, so the measured time is never shorter than the time the board's own
    // one-second delay has been running.
    QElapsedTimer sinceOrganized;
    sinceOrganized.start();
    f.board->organizeInOutline(nullptr);
    EXPECT_TRUE(f.board->outlineOpen());
    EXPECT_TRUE(f.defaults().boolForKey("quillon_outline_edit"));
    EXPECT_EQ(f.board->contextIndex(), 1);
    ASSERT_EQ(reopen.infos.size(), 1);
    EXPECT_EQ(reopen.infos[0].value("topicid").toString(), "T1");
    EXPECT_TRUE(reopen.infos[0].value("sync").toBool());
    // The document alone gives way to the notebook beside it a second later.
    EXPECT_EQ(f.board->bookSplitMode(), 2);
    // At 700 ms the split must still be 2. The check is tied to the elapsed time because a loaded
    // machine can return from the wait after the second has already passed.
    QTest::qWait(700);
    EXPECT_BEFORE_DELAY(sinceOrganized, 1000, f.board->bookSplitMode() == 2);
    WAIT_FOR_EQ(f.board->bookSplitMode(), 1, 20000);
}

TEST(BoardWindows, OtherWindowsSettingsReloadAndOwnCommandsStayHome)
{
    BoardFixture one;
    one.make();
    // A second window with its own board.
    QlWindow other;
    auto *library = new QWidget;
    other.setCentralWidget(library);
    library->setFixedSize(1200, 800);
    // Declared after the window, so it is destroyed first, while the widget that parents its view
    // still exists.
    QlUIZizidozevuController second(nullptr);
    second.view()->setParent(library);
    second.setViewHidden(false);

    // The setting is written to the defaults both boards share, and the notification names the
    // first board's view as poster. The second board reloads and shows the map on the right; the
    // poster does not reload from its own notification, so its value stays false.
    one.defaults().setBoolForKey(false, "quillon_leftmindmap_mode"); // map on the right
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SyncRightMapMode"),
                                                              one.board->view());
    one.board->setStudyMode(2);
    second.setStudyMode(2);
    EXPECT_FALSE(one.board->rightMapMode());
    EXPECT_TRUE(second.rightMapMode());

    // A command of the first window changes nothing in the second.
    second.setStudyMode(0);
    // The poster is again the first board's view, so the second board must ignore the command and
    // keep the mode 0 it was just given.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("GoMindMap"),
                                                              one.board->view());
    EXPECT_EQ(second.studyMode(), 0);
    EXPECT_EQ(one.board->studyMode(), 2);
}

TEST(BoardOpening, EmptyDeckSaysSoAndWindowActivityFollows)
{
    BoardFixture f;
    f.make();
    f.addTopic("DECK", "Deck", true);
    f.board->setContextIndex(2);
    // Prompts from setting up are dropped, so the list holds nothing but what the deck's opening
    // asks.
    f.shell.prompts->asked.clear();
    f.board->loadTopic("DECK", "D1");
    EXPECT_TRUE(f.shell.prompts->asked.isEmpty()); // not before 0.2 s
    WAIT_FOR_EQ(f.shell.prompts->asked.size(), 1, 20000);
    EXPECT_TRUE(f.shell.prompts->asked.first().contains("no cards"));
    // The window's activity comes on a timer of its own, which a loaded machine may run after
    // the prompt's.
    WAIT_FOR_EQ(f.shell.app->userActivityForWindow(f.window).type, QlUserActivity::notebookViewType(), 20000);
    const QlUserActivity activity = f.shell.app->userActivityForWindow(f.window);
    EXPECT_EQ(activity.userInfo.value("topicid").toString(), "DECK");
    EXPECT_EQ(activity.userInfo.value("bookmd5").toString(), "D1");
    // Closing clears it.
    f.board->goRoot();
    // Unlike the opening, closing updates the activity at once, so there is no wait here.
    EXPECT_TRUE(f.shell.app->userActivityForWindow(f.window).type.isEmpty());
}

TEST(BoardWindows, AWindowMadeByTheShellHoldsTheBoardTheReaderAsks)
{
    // The shell creates its windows' boards through these makers, so they must be in place before
    // launch. The inner braces destroy the shell before the makers are forgotten.
    installStudyBoardMakers();
    {
        ShellFixture shell;
        ASSERT_TRUE(shell.launch(true));
        QTest::qWait(50);
        UIKitBridgeAppDelegate *scene = shell.app->uikitBridgeApp();
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(scene->window(), nullptr);
        auto *board =
            dynamic_cast<QlUIZizidozevuController *>(shell.app->zizidozevuController(scene->window()));
        ASSERT_NE(board, nullptr);
        // Hidden over the library until a notebook opens.
        EXPECT_TRUE(board->isViewHidden());
        EXPECT_EQ(board->view()->parentWidget(), shell.app->rootView(scene->window()));
        // Starting from a view, the reader gets the very same board object, so the mode set below
        // through one pointer is read through the other.
        EXPECT_EQ(ReaderHosts::board(board->view()), board);
        board->setStudyMode(2);
        EXPECT_EQ(ReaderHosts::board(board->view())->studyMode(), 2);
        shell.end();
    }
    forgetStudyBoardMakers();
}

namespace {

// Study commands that take every notification handler and remember what they were handed.
class RecordingCommands final : public BoardStudyCommands
{
public:
    // Keeps the pointer and not a copy, so the commands append straight to the list the test
    // inspects.
    explicit RecordingCommands(QStringList *log)
        : m_log(log)
    {
    }
    // Accepting everything leaves the decision about what gets through to the board, which is the
    // part under test.
    bool canPerform(const QString &) const override { return true; }
    void perform(const QString &command, QObject *) override { *m_log << command; }
    // An entry is the handler, a space and the note id, as in "openReference: N1". Without a note
    // id the space remains, as in "syncTextLinks: ", while perform() above logs the bare command.
    void performWithInfo(const QString &handler, const QVariantMap &info) override
    {
        *m_log << handler + QLatin1Char(' ') + info.value(QStringLiteral("noteid")).toString();
    }

private:
    QStringList *m_log;
};

} // namespace

TEST(BoardWindows, TheNetworkReturningResumesParkedRecognitionsOnce)
{
    BoardFixture f;
    auto fake = std::make_unique<Reachability>();
    // The raw pointer is taken before ownership goes to the app delegate and is used afterwards to
    // play the network's changes.
    Reachability *network = fake.get();
    AppDelegate::sharedInstance()->setReachability(std::move(fake));
    // The network is offline before the board is made, so the first true below is a real return
    // and not a repetition of the known state.
    network->reachabilityChanged(false);
    f.make();
    QStringList performed;
    BoardStudyCommands::setMaker([&performed](QlUIZizidozevuController &) {
        return std::make_unique<RecordingCommands>(&performed);
    });
    // A look already scheduled (the start-up one) gives way to the one the network brings.
    bool pendingRan = false;
    // It uses the same target and key as the board's own look, which is why scheduling the new one
    // replaces it. At 700 ms it would fall due after the 500 ms look and inside the waits below,
    // so it would be noticed if it survived.
    DelayedCall::perform(f.board.get(), QStringLiteral("clearDelayOCR"), 700,
                         [&pendingRan] { pendingRan = true; });

    QElapsedTimer sinceOnline;
    sinceOnline.start();
    network->reachabilityChanged(true);
    QTest::qWait(100);
    EXPECT_BEFORE_DELAY(sinceOnline, 500, performed.isEmpty()) << "half a second passes first";
    WAIT_FOR_EQ(performed, QStringList{QStringLiteral("clearDelayOCR")}, 20000);
    QTest::qWait(800);
    EXPECT_FALSE(pendingRan);
    // Staying online is no return; going offline and back is.
    network->reachabilityChanged(true);
    // 800 ms outlasts the half-second delay, so an unchanged count means that no look was
    // scheduled.
    QTest::qWait(800);
    EXPECT_EQ(performed.size(), 1);
    network->reachabilityChanged(false);
    network->reachabilityChanged(true);
    WAIT_FOR_EQ(performed.size(), 2, 20000);

    // Without the study commands the look is refused: nothing happens.
    BoardStudyCommands::setMaker({});
    network->reachabilityChanged(false);
    network->reachabilityChanged(true);
    QTest::qWait(800);
    EXPECT_EQ(performed.size(), 2);
    // A board that is gone is not touched.
    f.board.reset();
    network->reachabilityChanged(false);
    network->reachabilityChanged(true);
    QTest::qWait(800);
}

namespace {

struct WindowRuleCase
{
    const char *name;
    QVariantMap info;
    // The whole log entry is compared, including the space left at the end when the info carries
    // no note id.
    const char *handler;
    bool posterActs;
    bool otherActs;
};

} // namespace

TEST(BoardWindows, StudyNotificationsFollowTheirWindowRule)
{
    BoardFixture one;
    one.make();
    QlWindow other;
    auto *library = new QWidget;
    other.setCentralWidget(library);
    library->setFixedSize(1200, 800);
    QlUIZizidozevuController second(nullptr);
    second.view()->setParent(library);
    second.setViewHidden(false);
    QStringList performed;
    // Both boards write to the same list, so a row expects as many entries as it has true flags:
    // OpenReference 1, StopPlayVideo 2, the "onlyOthers" row 0.
    BoardStudyCommands::setMaker([&performed](QlUIZizidozevuController &) {
        return std::make_unique<RecordingCommands>(&performed);
    });

    const QVariantMap note{{QStringLiteral("noteid"), QStringLiteral("N1")}};
    const QVariantMap onlyOthers{{QStringLiteral("onlyOthers"), true}};
    const WindowRuleCase cases[] = {
        {"OpenReference", note, "openReference: N1", true, false},
        {"SyncTextLinks", {}, "syncTextLinks: ", false, true},
        {"StopPlayVideo", {}, "stopPlayVideo: ", true, true},
        {"RefreshAfterDBChange", {}, "refreshAfterDBChange: ", true, true},
        // "onlyOthers": not the poster, and not a window in the background (the second one has
        // no scene, so it is never the active one).
        {"RefreshAfterDBChange", onlyOthers, "refreshAfterDBChange: ", false, false},
        // Every window counts its open deck's due cards again.
        {"RecalcDueCount", {}, "recalcDueCount ", true, true},
    };
    for (const WindowRuleCase &c : cases) {
        performed.clear();
        NotificationCenter::defaultCenter()->postNotificationName(QString::fromLatin1(c.name),
                                                                  one.board->view(), c.info);
        EXPECT_EQ(performed.size(), int(c.posterActs) + int(c.otherActs)) << c.name;
        for (const QString &p : std::as_const(performed))
            EXPECT_EQ(p, QString::fromLatin1(c.handler)) << c.name;
    }
    // Handlers the board carries out itself never reach the study commands.
    performed.clear();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("highlightModeChanged"), one.board->view());
    EXPECT_TRUE(performed.isEmpty());
    EXPECT_EQ(one.board->lastHandledNotification(), QStringLiteral("updateFocus:"));
    // The second board did not handle the last post, so it still names the handler from the final
    // row of the table. Adding a row after RecalcDueCount, or moving it, changes what is expected
    // here.
    EXPECT_EQ(second.lastHandledNotification(), QStringLiteral("recalcDueCount"));

    // Without the study commands a handler is refused and nothing is recorded.
    BoardStudyCommands::setMaker({});
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("OpenReference"),
                                                              one.board->view(), note);
    EXPECT_TRUE(performed.isEmpty());
}

TEST(BoardGestures, SixRecognisersAndTheHandleDragsWaitForTheirArbitration)
{
    BoardFixture f;
    f.make();
    GestureRouter *router = GestureRouter::routerForView(f.board->rootView());
    QStringList names;
    for (GestureRecognizer *g : router->gestureRecognizers())
        names << g->objectName();
    // The list is compared in order, so both the set of recognisers and the sequence in which they
    // are attached are fixed.
    EXPECT_EQ(names, QStringList({"tapG", "dtapG", "panGDrag", "panG", "longG", "longG2"}));
    // A drag across the board begins none of the pans: the tab band is empty, the others wait
    // for the board's gesture arbitration.
    QList<GestureRecognizer::State> seen;
    for (GestureRecognizer *g : router->gestureRecognizers())
        QObject::connect(g, &GestureRecognizer::triggered, g,
                         [&seen](GestureRecognizer *r) { seen << r->state(); });
    GesturePointerSet set{GesturePointer{1, QPointF(600, 400), QPointF(600, 400)}};
    router->pointersBegan(set, 0);
    for (int i = 1; i <= 10; ++i) {
        // Both positions move together, from x = 620 to x = 800 in steps of 20 at a constant
        // height: a clear horizontal drag of 200 points from the start, with times passed in by
        // hand.
        set[0].pos = set[0].windowPos = QPointF(600 + 20 * i, 400);
        router->pointersMoved(set, 20 * i);
    }
    router->pointersEnded(set, 400);
    EXPECT_TRUE(seen.isEmpty());
}

// The cover laid over the board as a document opens takes the rest of the pointer press that
// opened it (the second click of a double click) and nothing else: a document opened by a key,
// from the command line or a link answers the first press on the board's bars.
struct CoverCase
{
    const char *name;
    // The kind of input sent before the opening. Pointer and Key use the same 100 ms in the table,
    // so they differ in nothing but the kind of press.
    enum { None, Pointer, Key } before;
    int msBefore; // how long before the opening the press was
    bool covered;
};

class BoardOpeningCover : public testing::TestWithParam<CoverCase>
{
};

TEST_P(BoardOpeningCover, OnlyARecentPointerPressIsTaken)
{
    const CoverCase &c = GetParam();
    BoardFixture f;
    f.make();
    if (c.before == CoverCase::Pointer)
        QTest::mouseClick(f.library, Qt::LeftButton, {}, QPoint(5, 5));
    else if (c.before == CoverCase::Key)
        QTest::keyClick(f.library, Qt::Key_Return);
    // The age of the press is made by moving the injected clock, not by waiting. A pointer press
    // 100 ms old brings the cover, one 3000 ms old does not.
    f.shell.clock = f.shell.clock.addMSecs(c.msBefore);
    f.board->lockUITemp();
    QWidget *cover = f.board->viewNamed("blockUIView");
    EXPECT_EQ(cover->isVisible(), c.covered);

    auto *button = qobject_cast<QAbstractButton *>(f.board->viewNamed("searchBookBtn"));
    // Were the button hidden or disabled, its click count would stay 0 and look like a press taken
    // by the cover, so this is ruled out first.
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled());
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // The click goes to the native window and not to the button, so Qt works out which widget lies
    // under the point. Sent to the button directly, it would reach it even beneath the cover.
    const auto pressButton = [&] {
        QTest::mouseClick(f.window->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(f.window, button->rect().center()));
    };
    pressButton();
    EXPECT_EQ(clicked.count(), c.covered ? 0 : 1);
    if (!c.covered)
        return;
    // Half a second on, the cover is gone and a press answers.
    WAIT_FOR(!cover->isVisible(), 3000);
    // The cover goes away in real time, but the injected clock stands still, so it is moved on by
    // hand before the second press.
    f.shell.clock = f.shell.clock.addSecs(2);
    pressButton();
    EXPECT_EQ(clicked.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardOpeningCover,
    testing::Values(CoverCase{"NoPressAtAll", CoverCase::None, 0, false},
                    CoverCase{"PointerPressAMomentBefore", CoverCase::Pointer, 100, true},
                    CoverCase{"PointerPressLongBefore", CoverCase::Pointer, 3000, false},
                    CoverCase{"KeyPressAMomentBefore", CoverCase::Key, 100, false}),
    [](const testing::TestParamInfo<CoverCase> &i) { return std::string(i.param.name); });
