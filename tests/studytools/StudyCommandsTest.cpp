// SPDX-License-Identifier: AGPL-3.0-or-later
// The study commands on offscreen boards: one commands object per board, dispatch by name,
// refusals, and the commands of each group.
#include "../board/BoardFixture.h"
#include "PostedNotifications.h"

#include <app/CheckNotify.h>
#include <studytools/BoardToolCommands.h>
#include <studytools/StudyCommands.h>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A group's state that counts the boards it lives for.
struct CountedState
{
    static inline int alive = 0;
    int calls = 0;
    CountedState() { ++alive; }
    ~CountedState() { --alive; }
};

// A table of its own for the dispatch tests: "count:" counts per board, "never:" is refused
// by its check, "info:" keeps what it was handed.
struct TestTable
{
    StudyCommandTable table;
    QList<StudyCommandCall> calls;
    TestTable()
    {
        table.beginGroup(QStringLiteral("one"));
        table.add(QStringLiteral("count:"), [this](StudyCommands &c, const StudyCommandCall &call) {
            ++c.state<CountedState>().calls;
            calls << call;
        });
        table.add(QStringLiteral("never:"), [this](StudyCommands &, const StudyCommandCall &call) {
            calls << call;
        }, [](const StudyCommands &) { return false; });
        table.beginGroup(QStringLiteral("two"));
        table.add(QStringLiteral("count:"), [](StudyCommands &, const StudyCommandCall &) {});
    }
    void install()
    {
        BoardStudyCommands::setMaker([this](QlUIZizidozevuController &board) {
            return std::make_unique<StudyCommands>(board, table);
        });
    }
};

struct MakerScope
{
    ~MakerScope() { BoardStudyCommands::setMaker({}); }
};

} // namespace

TEST(StudyCommands, EachBoardHasItsOwnCommandsFoundByName)
{
    MakerScope scope;
    TestTable t;
    EXPECT_EQ(t.table.clashes(), QStringList{QStringLiteral("count: (one, two)")})
        << "the first group keeps a name another group adds again";
    t.install();
    BoardFixture one;
    one.make();
    {
        BoardFixture other;
        other.make();
        BoardStudyCommands &first = one.board->studyCommands();
        BoardStudyCommands &second = other.board->studyCommands();
        EXPECT_NE(&first, &second);
        EXPECT_EQ(&first, &one.board->studyCommands()) << "made once";

        struct Case
        {
            const char *command;
            bool performs;
            bool carried; // known at all, its check aside
        } cases[] = {{"count:", true, true}, {"never:", false, true}, {"unknown:", false, false}};
        for (const Case &c : cases) {
            t.calls.clear();
            EXPECT_EQ(first.canPerform(QString::fromLatin1(c.command)), c.performs) << c.command;
            EXPECT_EQ(first.carriesOut(QString::fromLatin1(c.command)), c.carried) << c.command;
            first.perform(QString::fromLatin1(c.command), one.board->moreBtn);
            first.performWithInfo(QString::fromLatin1(c.command), {{QStringLiteral("k"), 1}});
            ASSERT_EQ(t.calls.size(), c.performs ? 2 : 0) << c.command;
            if (c.performs) {
                EXPECT_EQ(t.calls[0].sender, one.board->moreBtn);
                EXPECT_FALSE(t.calls[0].fromNotification);
                EXPECT_EQ(t.calls[1].info.value(QStringLiteral("k")).toInt(), 1);
                EXPECT_TRUE(t.calls[1].fromNotification);
            }
        }
        // The state is the board's own.
        second.perform(QStringLiteral("count:"), nullptr);
        EXPECT_EQ(static_cast<StudyCommands &>(first).state<CountedState>().calls, 2);
        EXPECT_EQ(static_cast<StudyCommands &>(second).state<CountedState>().calls, 1);
        EXPECT_EQ(CountedState::alive, 2);

        // A control of another window never drives this board.
        t.calls.clear();
        first.perform(QStringLiteral("count:"), other.board->moreBtn);
        EXPECT_TRUE(t.calls.isEmpty());
    }
    EXPECT_EQ(CountedState::alive, 1) << "the state went with its board";

    // Without a maker every command is refused; a board takes a new maker at its next use.
    BoardStudyCommands::setMaker({});
    EXPECT_FALSE(one.board->studyCommands().canPerform(QStringLiteral("count:")));
    EXPECT_EQ(CountedState::alive, 0);
    t.install();
    EXPECT_TRUE(one.board->studyCommands().canPerform(QStringLiteral("count:")));
}

TEST(StudyCommands, TheGroupsAddEveryNameOnce)
{
    EXPECT_TRUE(studyCommandTable().clashes().isEmpty()) << studyCommandTable().clashes().join(
        QStringLiteral("; ")).toStdString();
}

TEST(StudyCommands, BoardButtonsAndNotificationsReachTheInstalledCommands)
{
    MakerScope scope;
    installStudyCommands();
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    PostedNotifications posted;
    b.runCommandIfAvailable(QStringLiteral("goBack:"), nullptr);
    b.runCommandIfAvailable(QStringLiteral("goForward:"), nullptr);
    QStringList steps;
    for (const Notification &n : posted.list)
        if (n.name.endsWith(QLatin1String("AnchorHistory"))) {
            steps << n.name;
            EXPECT_EQ(CheckNotify::windowOfObject(n.object), f.window) << "posted for its window";
        }
    EXPECT_EQ(steps, (QStringList{QStringLiteral("goBackAnchorHistory"),
                                  QStringLiteral("goForwardAnchorHistory")}));
}

TEST(StudyCommands, ButtonsWhoseCommandWaitsForAStateAreEnabled)
{
    MakerScope scope;
    installStudyCommands();
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    // The review's flip needs the card editor, which opens only with the review: the button
    // made before it still takes presses, and a press without the editor does nothing.
    ASSERT_FALSE(b.studyCommands().canPerform(QStringLiteral("flipCards:")));
    EXPECT_TRUE(b.flashcardsFlipBtn->isEnabled());
    b.flashcardsFlipBtn->click();
}

TEST(StudyCommands, TheBoardToolsJoinOnceTheBoardIsBuiltAndGoWithReplacedCommands)
{
    MakerScope scope;
    installStudyCommands();
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    // Asked for while the board built its buttons; made on the pass after.
    EXPECT_TRUE(b.studyCommands().canPerform(QStringLiteral("twoPage:")));
    QCoreApplication::processEvents();
    EXPECT_EQ(b.findChildren<BoardToolCommands *>().size(), 1);
    b.studyCommands().perform(QStringLiteral("hiddenToolbar:"), nullptr);
    EXPECT_EQ(b.findChildren<BoardToolCommands *>().size(), 1);
    // New commands bring their own tools; the old ones go.
    installStudyCommands();
    EXPECT_TRUE(b.studyCommands().canPerform(QStringLiteral("twoPage:")));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(b.findChildren<BoardToolCommands *>().size(), 1);
}
