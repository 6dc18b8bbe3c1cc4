// SPDX-License-Identifier: AGPL-3.0-or-later
// Note focus across panes and windows: what the board posts for each focus notification, by
// display mode, locks and window following.
#include "BoardFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QTest>
#include <TestWait.h>

namespace {

// Plays both sides of the focus chain: a test posts a notification by hand, as a pane would, and
// recorders collect what the board posts in reply. An activated note leads to OpenBookDigestView,
// that one leads to FocusNoteInDigestView, and a second window that follows repeats the activation
// and focus for itself. Recorders are created after the board's state is set and before the post,
// so they hold only its consequences. Notes are saved first wherever the board has to find one by
// id.
const QString kTopic = QStringLiteral("0F1A2B3C-4D5E-4F60-8172-839405A6B7C8");
const QString kNoteId = QStringLiteral("11111111-2222-4333-8444-555555555555");

// Observers run before this returns: tests read their recorders on the next line, except for
// replies the board delays.
void post(const char *name, QObject *object, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(QString::fromLatin1(name), object,
                                                              info);
}

// A missing "note" entry converts to a null pointer and gives an empty id, so the comparison in
// the test fails instead of crashing.
QString noteIdOf(const QVariantMap &info)
{
    auto *note = info.value(QStringLiteral("note")).value<QlBookNote *>();
    return note ? note->noteid() : QString();
}

// A second window with its own board, beside the fixture's.
struct SecondWindow
{
    SecondWindow()
    {
        library = new QWidget;
        window.setCentralWidget(library);
        library->setFixedSize(1200, 800);
        board.view()->setParent(library);
        board.view()->setGeometry(library->rect());
        window.show();
        board.setViewHidden(false);
    }
    QlWindow window;
    // Owned by the window once it is the central widget.
    QWidget *library = nullptr;
    // Declared last so that it is destroyed first, while the window and the library holding its
    // view still exist. It has no document pane.
    QlUIZizidozevuController board{nullptr};
};

} // namespace

TEST(BoardFocus, ActivatedNoteOpensItsPlaceInTheDocumentByDisplayMode)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    struct Case
    {
        const char *what;
        // 0 is the notebook alone, 1 both side by side, 2 the document alone.
        int display;
        // 2 is organize mode, the one in which the active-note lock holds.
        int study;
        bool lockActive;
        bool editor;
        bool editorHasNoteLine;
        bool posted;
        bool cleared;
    } cases[] = {
        {"notebook alone, no editor: document not on screen", 0, 0, false, false, false, false,
         false},
        {"notebook alone, card open", 0, 0, false, true, false, true, false},
        {"document alone", 2, 0, false, false, false, true, false},
        {"side by side", 1, 0, false, false, false, true, false},
        {"active-note lock in organize mode", 1, 2, true, false, false, false, true},
        {"lock, card of the column", 1, 2, true, true, true, false, true},
        {"lock, card elsewhere still moves", 1, 2, true, true, false, true, false},
        {"lock holds only in organize mode", 1, 0, true, false, false, true, false},
    };
    for (const Case &c : cases) {
        // One board serves all the cases, so each sets every input again and nothing carries over
        // from the row before.
        board.setStudyMode(c.study);
        board.setDisplayMode(c.display);
        board.setLockActiveNote(c.lockActive);
        f.pane->editorOpen = c.editor;
        f.pane->editorHasNoteLine = c.editorHasNoteLine;
        // Cleared after the setters, so a clearViewsFocus seen below comes from the post.
        f.pane->calls.clear();
        NotificationRecorder opened(QStringLiteral("OpenBookDigestView"));
        post("ActiveDigestNote", board.view(),
             {{QStringLiteral("noteid"), kNoteId}, {QStringLiteral("topicid"), kTopic}});
        // Stops the test on a mismatch, because first() below needs an entry. For example, with
        // the lock on in organize mode and a card open, hasNoteLine true gives 0 posts and clears
        // the focus, while false gives 1 post and leaves it.
        ASSERT_EQ(opened.infos.size(), c.posted ? 1 : 0) << c.what;
        EXPECT_EQ(f.pane->calls.contains(QStringLiteral("clearViewsFocus")), c.cleared) << c.what;
        if (!c.posted)
            continue;
        const QVariantMap d = opened.infos.first();
        EXPECT_EQ(d.value(QStringLiteral("noteid")).toString(), kNoteId) << c.what;
        // A missing key also reads as false, so this accepts an absent "noselect".
        EXPECT_FALSE(d.value(QStringLiteral("noselect")).toBool()) << c.what;
        EXPECT_TRUE(d.value(QStringLiteral("nomenu")).toBool()) << c.what;
        EXPECT_TRUE(d.value(QStringLiteral("lockDigestPos")).toBool()) << c.what;
        EXPECT_TRUE(d.value(QStringLiteral("disableforward")).toBool()) << c.what;
        // Follows whether a card is open, not where it is: the "card open" row expects NoteClick
        // true with hasNoteLine false.
        EXPECT_EQ(d.value(QStringLiteral("NoteClick")).toBool(), c.editor) << c.what;
        EXPECT_EQ(d.value(QStringLiteral("hasNoteLine")).toBool(), c.editorHasNoteLine) << c.what;
    }
    // "noaction": nothing at all.
    board.setLockActiveNote(false);
    // The document alone, unlocked, did post in the table above, so the silence here is the work
    // of "noaction".
    board.setDisplayMode(2);
    NotificationRecorder opened(QStringLiteral("OpenBookDigestView"));
    post("ActiveDigestNote", board.view(),
         {{QStringLiteral("noteid"), kNoteId}, {QStringLiteral("noaction"), true}});
    EXPECT_TRUE(opened.infos.isEmpty());
}

TEST(BoardFocus, OpeningTheDocumentPlaceSchedulesTheNotebookFocus)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    f.addNote(kNoteId, kTopic);
    // The focus post carries the note object itself, which the board has to look up from the id.
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    struct Case
    {
        const char *what;
        int display;
        QVariantMap info;
        // 0 means the post must come but its earliest moment isn't checked.
        int earliestMs; // -1: never
        bool alert;
    } cases[] = {
        {"document alone without focus: nothing", 2, {}, -1, false},
        {"document alone with focus", 2, {{QStringLiteral("focus"), true}}, 0, false},
        {"side by side, focus alert", 1,
         {{QStringLiteral("focus"), true}, {QStringLiteral("focusAlert"), true}}, 0, true},
        {"notebook alone: at least one second", 0, {{QStringLiteral("delay"), 0.2}}, 1000,
         false},
    };
    for (const Case &c : cases) {
        board.setDisplayMode(c.display);
        NotificationRecorder focus(QStringLiteral("FocusNoteInDigestView"));
        QVariantMap info = c.info;
        info.insert(QStringLiteral("noteid"), kNoteId);
        QElapsedTimer sincePosted;
        // Started before the post, so the measured time is never shorter than the time the board
        // has had.
        sincePosted.start();
        post("OpenBookDigestView", board.view(), info);
        if (c.earliestMs < 0) {
            QTest::qWait(300);
            EXPECT_TRUE(focus.infos.isEmpty()) << c.what;
            continue;
        }
        if (c.earliestMs > 0) {
            // For the 1000 ms case this looks at 700 ms, when the requested delay of 0.2 s is long
            // over but the one-second minimum is not.
            QTest::qWait(c.earliestMs - 300);
            EXPECT_BEFORE_DELAY(sincePosted, c.earliestMs, focus.infos.isEmpty()) << c.what;
        }
        WAIT_FOR_EQ(focus.infos.size(), 1, 20000);
        EXPECT_EQ(noteIdOf(focus.infos.first()), kNoteId) << c.what;
        EXPECT_EQ(focus.infos.first().value(QStringLiteral("alert")).toBool(), c.alert) << c.what;
        // Only the alert case asks for quitFocusIfNeeded, so both flags are checked against the
        // same column.
        EXPECT_EQ(focus.infos.first().value(QStringLiteral("quitFocusIfNeeded")).toBool(), c.alert)
            << c.what;
    }
    // The notebook pane already shows that note: nothing is scheduled.
    board.setDisplayMode(0);
    board.setTopicFocusNoteId(kNoteId);
    NotificationRecorder focus(QStringLiteral("FocusNoteInDigestView"));
    post("OpenBookDigestView", board.view(), {{QStringLiteral("noteid"), kNoteId}});
    // Longer than the one-second minimum for the notebook alone, so a scheduled focus would have
    // shown up by now.
    QTest::qWait(1200);
    EXPECT_TRUE(focus.infos.isEmpty());
}

TEST(BoardFocus, TheFocusLockGivesWayOnlyToForceLocate)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    f.addNote(kNoteId, kTopic);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.setStudyMode(2);
    board.setLockFocusNote(true);
    // What the outline and the mind map read while the focus is posted.
    QList<bool> lockDuringPost;
    QObject observer;
    // The lock has to be sampled inside the handler: it is lifted only for the duration of the
    // post and is back on when the call returns.
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("FocusNoteInDigestView"), nullptr,
        [&](const Notification &) { lockDuringPost << board.lockFocusNote(); });
    board.delayFocusInDigestView({{QStringLiteral("noteid"), kNoteId}});
    board.delayFocusInDigestView(
        {{QStringLiteral("noteid"), kNoteId}, {QStringLiteral("forceLocate"), true}});
    // The plain request still posts, but with the lock on; forceLocate posts with it off. Both
    // arrive before the calls return, despite the method's name.
    EXPECT_EQ(lockDuringPost, QList<bool>({true, false}));
    EXPECT_TRUE(board.lockFocusNote());
    // A note that does not exist posts nothing.
    board.delayFocusInDigestView({{QStringLiteral("noteid"), QStringLiteral("missing")}});
    // Still the two samples from before, so the handler didn't run for the unknown id.
    EXPECT_EQ(lockDuringPost.size(), 2);
    // The handler refers to locals of this test, so it is removed before they go.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST(BoardFocus, AFollowingWindowTakesTheNoteAndDoesNotCarryItBack)
{
    BoardFixture f;
    QlUIZizidozevuController &a = f.make();
    f.addNote(kNoteId, kTopic);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    // Declared after the fixture and so destroyed before it, while the shell is still running.
    SecondWindow second;
    QlUIZizidozevuController &b = second.board;
    // Both boards are on the same notebook, so following needs no change of notebook.
    a.fSearchViewController()->setCurrTopic(kTopic);
    b.fSearchViewController()->setCurrTopic(kTopic);
    a.setSyncWindowPos(true);

    // B does not follow: nothing arrives in B.
    b.setSyncWindowPos(false);
    NotificationRecorder active(QStringLiteral("ActiveDigestNote"));
    NotificationRecorder focus(QStringLiteral("FocusNoteInDigestView"));
    post("ActiveDigestNote", a.view(), {{QStringLiteral("noteid"), kNoteId}});
    QTest::qWait(400);
    // The single entry is the test's own post; the wait was twice the 0.2 s a follower takes.
    EXPECT_EQ(active.infos.size(), 1);
    EXPECT_TRUE(focus.infos.isEmpty());

    // B follows: 0.2 s later it activates and focuses the note in its own window, marked
    // "forward"; A (following too) does not carry B's posts back.
    b.setSyncWindowPos(true);
    active.infos.clear();
    // Cleared together with the infos, as the two lists are read by the same index: 0 is the
    // test's post, 1 is B's.
    active.objects.clear();
    post("ActiveDigestNote", a.view(), {{QStringLiteral("noteid"), kNoteId}});
    WAIT_FOR_EQ(active.infos.size(), 2, 20000);
    WAIT_FOR_EQ(focus.infos.size(), 1, 20000);
    QTest::qWait(400); // a post carried back would come 0.2 s after B's
    // Counted again after the wait, since a third entry would mean that A had answered B.
    ASSERT_EQ(active.infos.size(), 2);
    // B posts with itself as the object, while the test posted with A's view, which tells the two
    // apart.
    EXPECT_EQ(active.objects.at(1), &b);
    EXPECT_TRUE(active.infos.at(1).value(QStringLiteral("forward")).toBool());
    ASSERT_EQ(focus.infos.size(), 1);
    EXPECT_EQ(focus.objects.first(), &b);
    EXPECT_TRUE(focus.infos.first().value(QStringLiteral("forward")).toBool());
    EXPECT_FALSE(focus.infos.first().value(QStringLiteral("quitFocusIfNeeded")).toBool());

    // "disableforward" on the document place keeps it in its window.
    active.infos.clear();
    post("OpenBookDigestView", a.view(),
         {{QStringLiteral("noteid"), kNoteId}, {QStringLiteral("disableforward"), true}});
    QTest::qWait(400);
    EXPECT_TRUE(active.infos.isEmpty());
}

TEST(BoardFocus, AFollowingWindowSwapsNotesForTheModeAndOpensTheirNotebook)
{
    BoardFixture f;
    QlUIZizidozevuController &a = f.make();
    const QString deck = QStringLiteral("DECK0000-0000-4000-8000-000000000001");
    const QString cardId = QStringLiteral("CARD0000-0000-4000-8000-000000000001");
    const QString lonely = QStringLiteral("LONE0000-0000-4000-8000-000000000001");
    f.addNote(kNoteId, kTopic);
    f.addNote(lonely, kTopic);
    // The card points to the plain note through "evernoteid" and lies in the deck, which is how
    // the note can be swapped for it. The lonely note has no such card.
    QlBookNote *card = f.addNote(cardId, deck, {{QStringLiteral("evernoteid"), kNoteId}});
    card->setFlashcard(true);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    SecondWindow second;
    QlUIZizidozevuController &b = second.board;
    b.setSyncWindowPos(true);
    b.fSearchViewController()->setCurrTopic(deck);
    // Exercise mode, with the deck as B's current notebook.
    b.setStudyMode(3);

    NotificationRecorder focus(QStringLiteral("FocusNoteInDigestView"));
    NotificationRecorder change(QStringLiteral("ChangeCurrentTopic"));
    // Exercise mode: the plain note becomes its flashcard of the deck.
    post("ActiveDigestNote", a.view(), {{QStringLiteral("noteid"), kNoteId}});
    WAIT_FOR_EQ(focus.infos.size(), 1, 20000);
    EXPECT_EQ(noteIdOf(focus.infos.first()), cardId);
    // The card is in the deck B already shows, so no notebook has to be opened.
    EXPECT_TRUE(change.infos.isEmpty());
    // A note without a flashcard in the deck: nothing happens.
    focus.infos.clear();
    post("ActiveDigestNote", a.view(), {{QStringLiteral("noteid"), lonely}});
    QTest::qWait(400);
    EXPECT_TRUE(focus.infos.isEmpty());

    // A hidden board opens the note's notebook in the note's context: notebooks for a plain
    // note, card decks for a flashcard.
    b.setStudyMode(0);
    b.setViewHidden(true);
    post("ActiveDigestNote", a.view(), {{QStringLiteral("noteid"), lonely}});
    // Checked without waiting: a hidden board asks for the notebook during the post, not 0.2 s
    // later.
    ASSERT_EQ(change.infos.size(), 1);
    EXPECT_EQ(change.infos.first().value(QStringLiteral("topicid")).toString(), kTopic);
    EXPECT_TRUE(change.infos.first().value(QStringLiteral("sync")).toBool());
    // 1 is the context of notebooks, 2 below that of card decks.
    EXPECT_EQ(b.contextIndex(), 1);
    b.setStudyMode(3);
    post("ActiveDigestNote", a.view(), {{QStringLiteral("noteid"), cardId}});
    EXPECT_EQ(b.contextIndex(), 2);
    // Outlasts the 0.2 s follow delay, so a delayed step still runs while both boards exist.
    QTest::qWait(300);
}
