// SPDX-License-Identifier: AGPL-3.0-or-later
// When the board saves the notebook database, on an injected clock, and what a failing store
// does to the user's edits.
#include "BoardFixture.h"

#include <TestWait.h>

#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {


bool hasChanges(BoardFixture &f)
{
    return f.shell.app->managedObjectContext()->hasChanges();
}

void execOnStore(BoardFixture &f, const char *sql)
{
    sqlite3 *db = nullptr;
    const QByteArray path = (f.shell.dbFolder() + QStringLiteral("/Corvanelles.sqlite")).toUtf8();
    ASSERT_EQ(sqlite3_open(path.constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

struct SaveRuleCase
{
    const char *name;
    double since; // seconds since the last save
    double idle;  // seconds since the last touch
    bool saves;
};

class BoardSaveRule : public testing::TestWithParam<SaveRuleCase>
{
};

TEST_P(BoardSaveRule, PeriodicCheck)
{
    const SaveRuleCase &c = GetParam();
    BoardFixture f;
    f.make();
    f.addTopic("T0", "first", false);
    f.board->delaySave(); // the last save, at the fixture's clock
    ASSERT_FALSE(hasChanges(f));
    const QDateTime saved = f.shell.clock;
    f.shell.clock = saved.addMSecs(qint64(c.since * 1000));
    f.window->setLastTouchDate(f.shell.clock.addMSecs(-qint64(c.idle * 1000)));
    f.addTopic("T1", "second", false);
    f.board->checkSave();
    EXPECT_EQ(!hasChanges(f), c.saves);
}

INSTANTIATE_TEST_SUITE_P(
    Board, BoardSaveRule,
    testing::Values(SaveRuleCase{"pausedLongEnough", 20, 15, true},
                    SaveRuleCase{"pauseTooShort", 20, 14, false},
                    SaveRuleCase{"bothAtFifteen", 15, 15, true},
                    SaveRuleCase{"recentSaveLongIdle", 14, 100, false},
                    SaveRuleCase{"minuteWithASecondOfRest", 60, 1, true},
                    SaveRuleCase{"minuteWithoutRest", 60, 0.5, false},
                    SaveRuleCase{"justUnderTwoMinutes", 119, 0.5, false},
                    SaveRuleCase{"twoMinutes", 120, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BoardSaving, OutsideAnyWindowTheBoardCountsAsIdle)
{
    BoardFixture f;
    QlUIZizidozevuController board(nullptr);
    f.addTopic("T0", "first", false);
    board.delaySave();
    f.shell.clock = f.shell.clock.addSecs(15);
    f.addTopic("T1", "second", false);
    board.checkSave();
    EXPECT_FALSE(hasChanges(f));
}

TEST(BoardSaving, TimersRunWhileTheBoardShows)
{
    BoardFixture f;
    f.make();
    EXPECT_TRUE(f.board->saveTimerActive());
    f.board->setViewHidden(true);
    EXPECT_FALSE(f.board->saveTimerActive());
}

TEST(BoardSaving, BurstOfDirtyNotebooksSavesOnceAfterTheLast)
{
    BoardFixture f;
    f.make();
    f.addTopic("T0", "first", false);
    QElapsedTimer sinceLast;
    for (int i = 0; i < 10; ++i) {
        sinceLast.start();
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("TopicSetDirty"));
        QTest::qWait(100);
    }
    QTest::qWait(2400);
    EXPECT_BEFORE_DELAY(sinceLast, 3000, hasChanges(f)) << "saved within 3 s of the last change";
    WAIT_FOR(!hasChanges(f), 20000);
}

TEST(BoardSaving, AFailingStoreKeepsTheEditsAndTellsOncePerRunOfFailures)
{
    BoardFixture f;
    f.make();
    execOnStore(f, "CREATE TRIGGER refuse_topics BEFORE INSERT ON \"Topic\" "
                   "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    f.addTopic("T-keep", "unsaved thought", false);
    f.shell.prompts->asked.clear();
    f.board->delaySave();
    f.board->delaySave();
    f.shell.clock = f.shell.clock.addSecs(200);
    f.board->checkSave();
    EXPECT_EQ(f.shell.prompts->asked.size(), 1);
    // The edit is still there (as a new record object: look it up by its id).
    store::FetchRequest request(QlTopic::entityName());
    request.setPredicateFormat(QStringLiteral("topicid = %@"), {QStringLiteral("T-keep")});
    Result<QList<store::Record *>> found = f.shell.app->managedObjectContext()->fetch(request);
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(dynamic_cast<QlTopic *>(found->first())->title(), QStringLiteral("unsaved thought"));
    // Once the store takes it again the next tick saves; a later failure is told again.
    execOnStore(f, "DROP TRIGGER refuse_topics;");
    f.shell.clock = f.shell.clock.addSecs(200);
    f.board->checkSave();
    EXPECT_FALSE(hasChanges(f));
    execOnStore(f, "CREATE TRIGGER refuse_topics BEFORE INSERT ON \"Topic\" "
                   "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    f.addTopic("T-next", "another", false);
    f.board->delaySave();
    EXPECT_EQ(f.shell.prompts->asked.size(), 2);
}

// After an undo the note it changed shows where the user looks: opened in the document when
// the document shows (its menu left closed), focused in the notebook pane when the notebook
// shows.
struct UndoFollowCase
{
    const char *name;
    int displayMode;
    bool opensInDocument;
    bool focusesInNotebook;
};

class BoardUndoFollow : public testing::TestWithParam<UndoFollowCase>
{
};

TEST_P(BoardUndoFollow, TheChangedNoteShowsInThePanesOnScreen)
{
    const UndoFollowCase &c = GetParam();
    BoardFixture f;
    f.make();
    f.addTopic("T1", "Notes", false);
    f.addNote("N1", "T1");
    f.board->loadTopic("T1", "D1");
    f.board->setDisplayMode(c.displayMode);
    NotificationRecorder opened(QStringLiteral("OpenBookDigestView"));
    NotificationRecorder focused(QStringLiteral("FocusNoteInDigestView"));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterUndoRedo"), f.board->view(),
        {{QStringLiteral("noteid"), QStringLiteral("N1")}, {QStringLiteral("topicid"), QStringLiteral("T1")}});
    QTest::qWait(700);
    EXPECT_EQ(!opened.infos.isEmpty(), c.opensInDocument);
    EXPECT_EQ(!focused.infos.isEmpty(), c.focusesInNotebook);
    // The page turns to the note without its menu opening over the page.
    for (const QVariantMap &info : opened.infos)
        EXPECT_TRUE(info.value(QStringLiteral("nomenu")).toBool());
}

INSTANTIATE_TEST_SUITE_P(
    Board, BoardUndoFollow,
    testing::Values(UndoFollowCase{"documentAlone", 2, true, false},
                    UndoFollowCase{"sideBySide", 1, true, true},
                    UndoFollowCase{"notebookAlone", 0, false, true}),
    [](const auto &info) { return std::string(info.param.name); });
