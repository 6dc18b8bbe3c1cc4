// SPDX-License-Identifier: AGPL-3.0-or-later
// The card review actions, the review filter tokens and the display-mode switches on an
// offscreen board with the study commands installed.
#include "../board/BoardFixture.h"
#include "PostedNotifications.h"

#include <model/QlBookNote.h>
#include <platform/ui/Button.h>
#include <studytools/NotesBrowser.h>
#include <studytools/ReviewFilterToggle.h>
#include <studytools/StudyCommands.h>

#include <QDialog>
#include <QLabel>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>
#include <TestWait.h>

namespace {

// Ties the study commands to the life of one test. The constructor body runs once f exists but
// before a test calls f.make, so the board is built with the commands installed. The maker is
// static, so the destructor clears it, and boards of later tests do not inherit it.
struct InstalledBoard
{
    InstalledBoard() { installStudyCommands(); }
    ~InstalledBoard() { BoardStudyCommands::setMaker({}); }
    BoardFixture f;
};

} // namespace

// The first rows form a chain, each result being the next row's focus. They show that word order
// does not follow click order: flag comes before due, due before the scores, and #ScoreHard# goes
// in front of a #ScoreGood# that was there first. Score tokens share one word joined by a bar, and
// taking one out leaves the others joined.
TEST(ReviewFilter, TogglingOneTokenKeepsEveryOtherWord)
{
    struct Case
    {
        const char *focus;
        const char *token;
        const char *result; // "" : no focus
    } cases[] = {
        // Built up one token at a time and taken down again.
        {"", "#OnlyDue#", "SEARCH:#OnlyDue#"},
        {"SEARCH:#OnlyDue#", "#ScoreGood#", "SEARCH:#OnlyDue# #ScoreGood#"},
        {"SEARCH:#OnlyDue# #ScoreGood#", "#ScoreHard#", "SEARCH:#OnlyDue# #ScoreHard#|#ScoreGood#"},
        {"SEARCH:#OnlyDue# #ScoreHard#|#ScoreGood#", "#OnlyFlag#",
         "SEARCH:#OnlyFlag# #OnlyDue# #ScoreHard#|#ScoreGood#"},
        {"SEARCH:#OnlyFlag# #OnlyDue# #ScoreHard#|#ScoreGood#", "#OnlyFlag#",
         "SEARCH:#OnlyDue# #ScoreHard#|#ScoreGood#"},
        {"SEARCH:#ScoreGood#", "#ScoreGood#", ""},
        // Other words stay, in front.
        {"SEARCH:history #ScoreHard#", "#ScoreEasy#", "SEARCH:history #ScoreHard#|#ScoreEasy#"},
        {"SEARCH:history #ScoreHard#|#ScoreEasy#", "#ScoreHard#", "SEARCH:history #ScoreEasy#"},
        {"SEARCH:#ScoreGood#|#ScoreEasy#", "#ScoreGood#", "SEARCH:#ScoreEasy#"},
        {"SEARCH:#OnlyDue#   cell  #tag#", "#OnlyDue#", "SEARCH:cell #tag#"},
        // A plain note focus is no filter: the token starts a new one.
        {"N-42", "#OnlyFlag#", "SEARCH:#OnlyFlag#"},
        {"SEARCH:   ", "#OnlyDue#", "SEARCH:#OnlyDue#"},
    };
    // Every row is checked even after a mismatch; the message names the focus and token, since the
    // results alone look much alike.
    for (const Case &c : cases)
        EXPECT_EQ(reviewtoggle::toggled(QString::fromLatin1(c.focus), QString::fromLatin1(c.token)),
                  QString::fromLatin1(c.result))
            << c.focus << " + " << c.token;

    // A token counts as set even when it is only one piece of a word joined by bars, but only
    // behind the SEARCH: prefix.
    EXPECT_TRUE(reviewtoggle::has(QStringLiteral("SEARCH:#ScoreHard#|#ScoreGood#"),
                                  QStringLiteral("#ScoreGood#")));
    EXPECT_FALSE(reviewtoggle::has(QStringLiteral("#ScoreGood#"), QStringLiteral("#ScoreGood#")))
        << "a note identity is no filter";
}

TEST(CardPlay, ToggleReviewFilterSetsTheFocusAndRefreshesTheNotebook)
{
    InstalledBoard t;
    QlUIZizidozevuController &b = t.f.make();
    // Recording starts after the board is made, so notifications from its construction stay out of
    // the exact list compared below.
    PostedNotifications posted;
    for (const char *token : {"#OnlyDue#", "#ScoreGood#"})
        b.studyCommands().performWithInfo(QStringLiteral("toggleReviewFilter:"),
                                          {{QStringLiteral("token"), QString::fromLatin1(token)}});
    EXPECT_EQ(b.topicFocusNoteId(), QStringLiteral("SEARCH:#OnlyDue# #ScoreGood#"));
    // Each toggle posts the focus change first and the refresh second, so two toggles give four
    // names in this order. The comparison is exact: a repeated or additional post fails it.
    EXPECT_EQ(posted.names(),
              (QStringList{QStringLiteral("UpdateFromFocusChanged"),
                           QStringLiteral("RefreshAfterDBChange"),
                           QStringLiteral("UpdateFromFocusChanged"),
                           QStringLiteral("RefreshAfterDBChange")}));
    // The same tokens sent again take themselves out. Once the last is gone the focus is empty,
    // not a bare SEARCH: prefix.
    for (const char *token : {"#OnlyDue#", "#ScoreGood#"})
        b.studyCommands().performWithInfo(QStringLiteral("toggleReviewFilter:"),
                                          {{QStringLiteral("token"), QString::fromLatin1(token)}});
    EXPECT_TRUE(b.topicFocusNoteId().isEmpty());
}

TEST(CardPlay, StopCardsKeepsTheDoneButtonOffForHalfASecond)
{
    InstalledBoard t;
    QlUIZizidozevuController &b = t.f.make();
    b.setStudyMode(3);
    ASSERT_TRUE(b.flashcardsDoneBtn->isEnabled()) << "the review's done button is no longer refused";
    PostedNotifications posted;
    // Started before the click, so it never reads less than the time the button has been off. That
    // makes it usable for telling whether the 500 ms can have run out on a slow machine.
    QElapsedTimer sinceStopped;
    sinceStopped.start();
    b.flashcardsDoneBtn->click();
    EXPECT_FALSE(b.flashcardsDoneBtn->isEnabled());
    EXPECT_EQ(countPosted(posted, "RefreshStatusView"), 1);
    EXPECT_EQ(countPosted(posted, "UpdateStatusBarHidden"), 1);
    QTest::qWait(300);
    EXPECT_BEFORE_DELAY(sinceStopped, 500, !b.flashcardsDoneBtn->isEnabled());
    // Only the eventual return of the button matters here, so the limit is far above the half
    // second.
    WAIT_FOR(b.flashcardsDoneBtn->isEnabled(), 20000);
}

TEST(CardPlay, TheCardListStepsTheSplitAndBack)
{
    InstalledBoard t;
    QlUIZizidozevuController &b = t.f.make(1200);
    b.setStudyMode(3);
    b.setBookSplitMode(2);
    ASSERT_EQ(b.displayMode(), 2);
    // The first call selects the list button and steps the display mode from 2 to 1; the second
    // undoes both. A null sender is enough for the command.
    b.runCommandIfAvailable(QStringLiteral("listCards:"), nullptr);
    EXPECT_TRUE(b.listBtn->isSelected());
    EXPECT_EQ(b.displayMode(), 1);
    b.runCommandIfAvailable(QStringLiteral("listCards:"), nullptr);
    EXPECT_FALSE(b.listBtn->isSelected());
    EXPECT_EQ(b.displayMode(), 2);
    // goList: acts only on the document shown alone.
    b.setBookSplitMode(1);
    b.runCommandIfAvailable(QStringLiteral("goList:"), nullptr);
    EXPECT_EQ(b.displayMode(), 1);
    b.setBookSplitMode(2);
    b.runCommandIfAvailable(QStringLiteral("goList:"), nullptr);
    EXPECT_EQ(b.displayMode(), 1);
}

TEST(CardPlay, TheReaderFocusIsFocusedInTheNotebookOnceAfterQuickSwitches)
{
    InstalledBoard t;
    QlUIZizidozevuController &b = t.f.make(1200);
    b.setStudyMode(2);
    b.setBookSplitMode(2);
    t.f.addTopic(QStringLiteral("T1"), QStringLiteral("Cells"), true);
    t.f.addNote(QStringLiteral("N7"), QStringLiteral("T1"));
    // The note was added to T1 beforehand, so the reader's focus names a note that can be found
    // and sent along in the notification.
    t.f.pane->readerFocus = QStringLiteral("N7");
    PostedNotifications posted;
    // Two switches from the document alone: the later request replaces the earlier one.
    b.booknotesViewMode();
    EXPECT_EQ(b.displayMode(), 1);
    // Going back to mode 2 makes the second switch start from the document alone as well; it then
    // ends in mode 0 where the first ended in 1.
    b.setBookSplitMode(2);
    b.notebookViewMode();
    EXPECT_EQ(b.displayMode(), 0);
    // The wait comes before the list is read. Reading at once could find one focus and pass while
    // a second was still on its way.
    QTest::qWait(1500); // time for the replaced request, were it still to come
    // Collects the ids of the notes carried by the focus notifications, in posting order. A
    // notification whose userInfo holds no note pointer is left out, so the result lists notes,
    // not posts.
    const auto focused = [&] {
        QStringList ids;
        for (const Notification &n : posted.list)
            if (n.name == QLatin1String("FocusNoteInDigestView"))
                if (auto *note = n.userInfo.value(QStringLiteral("note")).value<QlBookNote *>())
                    ids << note->noteid();
        return ids;
    };
    WAIT_FOR_EQ(focused(), QStringList{QStringLiteral("N7")}, 20000);
    EXPECT_EQ(countPosted(posted, "OpenBookDigestView"), 0) << "no notebook focus to open";
}

TEST(NotesBrowser, FilterBesideTheNotesListAtTheBoardsProportions)
{
    // As wide as the board's proportions allow once 100 points lower.
    EXPECT_EQ(notesbrowser::browserSize({1200, 800}), QSize(1050, 700));
    EXPECT_EQ(notesbrowser::browserSize({1000, 1000}), QSize(900, 900));
    EXPECT_EQ(notesbrowser::browserSize({0, 800}), QSize());

    InstalledBoard ib;
    QlUIZizidozevuController &b = ib.f.make(1200, 800);
    PostedNotifications posted;
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("browseNotes:"), nullptr));
    // Searched below the board's view, so the dialog must be a descendant of it.
    auto *dialog = b.view()->findChild<QDialog *>(QStringLiteral("notesBrowser"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->size(), QSize(1050, 700));
    auto *split = dialog->findChild<QSplitter *>(QStringLiteral("notesBrowserSplit"));
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->sizes().first(), 320);
    // No notes list is installed here: its place says so.
    EXPECT_NE(dialog->findChild<QLabel *>(QStringLiteral("notesListNotAvailable")), nullptr);
    // Asserted rather than expected, because the next line takes the last entry of the list, which
    // must not be empty. That line reads an absent searchText the same as an empty one.
    ASSERT_EQ(countPosted(posted, "ChangeSearchText"), 1);
    EXPECT_EQ(posted.list.last().userInfo.value(QStringLiteral("searchText")).toString(), QString());
    dialog->reject();

    // An installed list takes the deck of the board's notebook, and the board as the owner of
    // its controller.
    QString deck = QStringLiteral("unset");
    QlUIViewController *owner = nullptr;
    // The maker outlives this statement and holds references to deck and owner, so it is reset
    // right after the command, while both locals still exist.
    notesbrowser::setNotesListMaker([&deck, &owner](const QString &topic, QlUIViewController *board,
                                                    QWidget *parent) {
        deck = topic;
        owner = board;
        return new QWidget(parent);
    });
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("browseNotes:"), nullptr));
    notesbrowser::setNotesListMaker({});
    EXPECT_EQ(deck, b.currTopic());
    EXPECT_EQ(owner, &b);
}

TEST(CardPlay, AHomeButtonAfterAReviewLeadsBackToTheReviewedNotesNotebook)
{
    InstalledBoard t;
    QlUIZizidozevuController &b = t.f.make();
    t.f.addTopic(QStringLiteral("T1"), QStringLiteral("Cells"), true);
    t.f.addNote(QStringLiteral("N7"), QStringLiteral("T1"),
                {{QStringLiteral("bookmd5"), QStringLiteral("D1")}});
    ASSERT_FALSE(b.isViewHidden());
    // The button column decides whether the command gets rootReviewBtn or null as its sender. The
    // readMode: row does not consult it, since that command is sent by clicking the bar's own
    // button.
    struct Case
    {
        const char *what;
        const char *command;
        bool button;
        int studyMode;
        bool backToNotebook;
    } cases[] = {
        {"a home button", "goRootFromButton:", true, 0, true},
        {"a menu or key (no button)", "goRootFromButton:", false, 0, false},
        {"a home button while reviewing cards", "goRootFromButton:", true, 3, false},
        // Done in the note-taking bar leaves the notebook as the home button does.
        {"the note-taking bar's Done", "readMode:", true, 1, true},
    };
    for (const Case &c : cases) {
        // The rows share one board, so view, study mode and reviewed note are set anew each time;
        // the row before may have hidden the view and has cleared the reviewed note.
        b.setViewHidden(false);
        b.setStudyMode(c.studyMode);
        b.setReviewingNote(QStringLiteral("N7"));
        PostedNotifications posted;
        if (QLatin1String(c.command) == QLatin1String("readMode:"))
            b.notetakeReviewBtn->click();
        else
            b.runCommandIfAvailable(QString::fromLatin1(c.command), c.button ? b.rootReviewBtn : nullptr);
        // Gives work deferred to the event loop time to post before the counts are taken.
        QTest::qWait(50);
        EXPECT_FALSE(b.isReviewing()) << c.what << ": every way back forgets the reviewed note";
        // Rows that must not lead back expect 0 and end at the continue below. A wrong count stops
        // the test, as the payload checks would then say nothing useful.
        ASSERT_EQ(countPosted(posted, "ChangeCurrentTopic"), c.backToNotebook ? 1 : 0) << c.what;
        if (!c.backToNotebook)
            continue;
        // The notebook and document come from the reviewed note N7 itself: its topic T1 and its
        // bookmd5 D1.
        for (const Notification &n : posted.list) {
            if (n.name == QLatin1String("ChangeCurrentTopic")) {
                EXPECT_EQ(n.userInfo.value(QStringLiteral("topicid")).toString(), QStringLiteral("T1"));
                EXPECT_EQ(n.userInfo.value(QStringLiteral("bookmd5")).toString(), QStringLiteral("D1"));
                EXPECT_TRUE(n.userInfo.value(QStringLiteral("sync")).toBool());
            } else if (n.name == QLatin1String("OpenBookDigestView")) {
                EXPECT_EQ(n.userInfo.value(QStringLiteral("noteid")).toString(), QStringLiteral("N7"));
            }
        }
        // The loop checks a digest notification only if it meets one, so this count is what proves
        // that exactly one was posted.
        EXPECT_EQ(countPosted(posted, "OpenBookDigestView"), 1);
        EXPECT_EQ(b.contextIndex(), 2);
    }
}

TEST(CardPlay, TheSplitViewMenuWaitsForADocumentPane)
{
    // The test board's document pane is a stand-in with no readers to split: the command is
    // refused and its menu row does nothing.
    InstalledBoard t;
    QlUIZizidozevuController &b = t.f.make();
    EXPECT_FALSE(b.studyCommands().canPerform(QStringLiteral("multiView:")));
}
