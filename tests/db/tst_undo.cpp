// SPDX-License-Identifier: AGPL-3.0-or-later
// The undo manager: nested groups as one step, saving on the outermost close, the records
// that re-apply page-sketch comment lists and highlight ranges, notifications, and groups
// opened on worker threads.
#include "NotebookFixture.h"

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/UndoManager.h>

#include <QTest>

#include <stdexcept>

using namespace dbtest;

namespace {

class UndoTest : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        m_undo = std::make_unique<QlUndoManager>(tool());
        NotificationCenter::defaultCenter()->addObserver(&m_observer, {}, m_undo.get(),
                                                         [this](const Notification &n) {
                                                             m_posted.append({n.name, n.userInfo});
                                                         });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&m_observer);
        m_undo.reset();
        NotebookFixture::TearDown();
    }
    QStringList postedNames() const
    {
        QStringList names;
        for (const auto &p : m_posted)
            names << p.first;
        return names;
    }
    // The title as saved in the store, read past every context.
    QString savedTitle(int n)
    {
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("noteid = %@"), {nid(n)});
        request.setPropertiesToFetch({QStringLiteral("notetitle")});
        const QList<QVariantMap> rows = tool()->fetchRows(request);
        return rows.isEmpty() ? QString()
                              : rows.first().value(QStringLiteral("notetitle")).toString();
    }

    std::unique_ptr<QlUndoManager> m_undo;
    QObject m_observer;
    QList<QPair<QString, QVariantMap>> m_posted;
};

} // namespace

TEST_F(UndoTest, NestedGroupsAreOneStepAndOnlyTheOutermostCloseSaves)
{
    m_undo->beginUndoGroup(QStringLiteral("outer"), {});
    note(1)->setNotetitle(QStringLiteral("R1"));
    m_undo->beginUndoGroup(QStringLiteral("inner"), {});
    note(2)->setNotetitle(QStringLiteral("T2"));
    m_undo->endUndoGroup();
    EXPECT_EQ(savedTitle(2), QStringLiteral("Two")); // inner close: not saved yet
    m_undo->endUndoGroup();
    EXPECT_EQ(savedTitle(1), QStringLiteral("R1"));
    EXPECT_EQ(savedTitle(2), QStringLiteral("T2"));
    EXPECT_EQ(m_undo->refCount(), 0);

    ASSERT_TRUE(m_undo->canUndo());
    m_undo->undo();
    EXPECT_EQ(note(1)->notetitle(), QStringLiteral("Root"));
    EXPECT_EQ(note(2)->notetitle(), QStringLiteral("Two"));
    EXPECT_EQ(savedTitle(1), QStringLiteral("Root")); // undo saves
    EXPECT_EQ(m_undo->lastActionName(), QStringLiteral("outer"));
    EXPECT_FALSE(m_undo->canUndo());

    ASSERT_TRUE(m_undo->canRedo());
    m_undo->redo();
    EXPECT_EQ(note(1)->notetitle(), QStringLiteral("R1"));
    EXPECT_EQ(note(2)->notetitle(), QStringLiteral("T2"));
    // One "RefreshAfterUndoRedo" per opening, for undo and for redo.
    EXPECT_EQ(postedNames().count(QStringLiteral("RefreshAfterUndoRedo")), 4);
}

TEST_F(UndoTest, OutermostCloseWithoutSaveFlagSavesNothing)
{
    m_undo->beginUndoGroup(QStringLiteral("edit"), {});
    note(3)->setNotetitle(QStringLiteral("changed"));
    m_undo->endUndoGroup(false);
    EXPECT_EQ(savedTitle(3), QStringLiteral("Three"));
    EXPECT_TRUE(mainContext()->hasChanges());
    EXPECT_TRUE(m_undo->canUndo());
}

TEST_F(UndoTest, EditsOutsideGroupsLeaveNoStep)
{
    note(3)->setNotetitle(QStringLiteral("loose"));
    EXPECT_FALSE(m_undo->canUndo());
    m_undo->beginUndoGroup(QStringLiteral("edit"), {});
    note(4)->setNotetitle(QStringLiteral("grouped"));
    m_undo->endUndoGroup();
    m_undo->undo();
    EXPECT_EQ(note(4)->notetitle(), QStringLiteral("Four"));
    EXPECT_EQ(note(3)->notetitle(), QStringLiteral("loose"));
}

TEST_F(UndoTest, UndoWithNothingToUndoPostsAndSavesNothing)
{
    note(3)->setNotetitle(QStringLiteral("pending"));
    m_undo->undo();
    m_undo->redo();
    EXPECT_TRUE(m_posted.isEmpty());
    EXPECT_EQ(savedTitle(3), QStringLiteral("Three"));
}

TEST_F(UndoTest, AFailedUndoDisablesUndoUntilTheNextGroup)
{
    for (const QString &title : {QStringLiteral("first"), QStringLiteral("second")}) {
        m_undo->beginUndoGroup(QStringLiteral("edit"), {});
        note(4)->setNotetitle(title);
        if (title == QLatin1String("second"))
            mainContext()->undoManager()->registerUndo(
                [] { throw std::runtime_error("cannot take this back"); });
        m_undo->endUndoGroup();
    }
    ASSERT_TRUE(m_undo->canUndo());
    m_undo->undo();
    EXPECT_EQ(note(4)->notetitle(), QStringLiteral("first")); // the rest of the step ran
    EXPECT_TRUE(mainContext()->undoManager()->canUndo());     // steps are left
    EXPECT_FALSE(m_undo->canUndo());
    m_undo->undo();
    EXPECT_EQ(note(4)->notetitle(), QStringLiteral("first")); // refused while disabled

    m_undo->beginUndoGroup(QStringLiteral("nothing"), {});
    m_undo->endUndoGroup();
    EXPECT_TRUE(m_undo->canUndo());
}

TEST_F(UndoTest, PageSketchCommentListsFollowUndoAndRedo)
{
    QlBookNote *n = note(3);
    const QVariantList before{QVariantMap{{"type", "TextNote"}, {"text", "before"}}};
    const QVariantList after{QVariantMap{{"type", "TextNote"}, {"text", "after"}}};
    const QDateTime oldDate = n->note_date();
    const QDateTime newDate = oldDate.addSecs(60);
    n->setNotesAndUpdateMediaList(before);
    tool()->savedb();

    m_undo->beginUndoGroup(QStringLiteral("bookPageSketch"), {{"noteid", nid(3)},
                                                              {"oldSubNotes", before},
                                                              {"newSubNotes", after},
                                                              {"oldDate", oldDate},
                                                              {"newDate", newDate}});
    n->setNotesAndUpdateMediaList(after);
    n->setNote_date(newDate);
    m_undo->endUndoGroup();

    m_undo->undo();
    EXPECT_EQ(note(3)->notes(), before);
    EXPECT_EQ(note(3)->note_date(), oldDate);
    m_undo->redo();
    EXPECT_EQ(note(3)->notes(), after);
    EXPECT_EQ(note(3)->note_date(), newDate);
    m_undo->undo();
    EXPECT_EQ(note(3)->notes(), before);
    EXPECT_FALSE(mainContext()->hasChanges());
}

TEST_F(UndoTest, HighlightRangeRecordSetsTheNotesUserData)
{
    m_undo->beginUndoGroup(QStringLiteral("changeHighlightRange"),
                           {{"noteid", nid(6)},
                            {"oldTexMode", 1},
                            {"newTexMode", 2},
                            {"maskRects", QVariantList{}},
                            {"textMaskRects", QVariantList{}},
                            {"oldHighlightText", ""},
                            {"oldHighlightPic", QVariantMap{{"k", 1}}}});
    note(6)->setHighlight_text(QStringLiteral("new"));
    m_undo->endUndoGroup();

    m_undo->undo();
    QVariantMap data = note(6)->userData().toMap();
    EXPECT_EQ(data.value("texSelMode").toInt(), 1);
    EXPECT_FALSE(data.contains("replaceText")); // the old text was empty
    EXPECT_TRUE(data.contains("replacePic"));
    m_undo->redo();
    data = note(6)->userData().toMap();
    EXPECT_EQ(data.value("texSelMode").toInt(), 2);
    EXPECT_FALSE(data.contains("replaceText"));
    EXPECT_FALSE(data.contains("replacePic"));
}

TEST_F(UndoTest, SilentUndoStillRefreshesPagesLater)
{
    m_undo->beginUndoGroup(QStringLiteral("docSketch"), {});
    note(3)->setNotetitle(QStringLiteral("x"));
    m_undo->endUndoGroup();
    m_undo->setDisableActionNotify(true);
    m_undo->undo();
    m_undo->setDisableActionNotify(false);
    EXPECT_FALSE(postedNames().contains(QStringLiteral("RefreshPages"))); // 0.2 s later
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return postedNames().contains(QStringLiteral("RefreshPages")); }));
    EXPECT_FALSE(postedNames().contains(QStringLiteral("RefreshAfterUndoRedo")));
}

TEST_F(UndoTest, ScriptGroupWithANonStringNotebookHasAnEmptyInfo)
{
    m_undo->undoGroupingInNotebookBlock(QStringLiteral("script"), QVariant(42), [&] {
        note(3)->setNotetitle(QStringLiteral("by script"));
    });
    m_undo->undo();
    ASSERT_EQ(m_posted.size(), 1);
    EXPECT_EQ(m_posted.first().second, (QVariantMap{{"action", "script"}}));
    EXPECT_EQ(note(3)->notetitle(), QStringLiteral("Three"));
}

TEST_F(UndoTest, ClearAllForgetsStepsAndTheNextGroupRecordsAgain)
{
    m_undo->beginUndoGroup(QStringLiteral("one"), {});
    note(3)->setNotetitle(QStringLiteral("a"));
    m_undo->endUndoGroup();
    m_undo->clearAll();
    EXPECT_FALSE(m_undo->canUndo());
    EXPECT_FALSE(m_undo->canRedo());
    note(4)->setNotetitle(QStringLiteral("outside")); // registration is off again
    m_undo->beginUndoGroup(QStringLiteral("two"), {});
    note(3)->setNotetitle(QStringLiteral("b"));
    m_undo->endUndoGroup();
    m_undo->undo();
    EXPECT_EQ(note(3)->notetitle(), QStringLiteral("a"));
    EXPECT_EQ(note(4)->notetitle(), QStringLiteral("outside"));
    EXPECT_FALSE(m_undo->canUndo());
}

// A group opened on a worker saves the worker's context on its outermost close, records
// nothing, and leaves the main thread's depth alone, so a main-thread group open meanwhile
// still saves when it closes.
TEST_F(UndoTest, WorkerGroupsOnlySaveAndLeaveTheMainDepthAlone)
{
    m_undo->beginUndoGroup(QStringLiteral("main"), {});
    note(3)->setNotetitle(QStringLiteral("main edit"));
    AsyncTaskManager manager;
    int depthSeenOnWorker = -1;
    bool done = false;
    std::shared_ptr<QlModelTool> dbTool = tool();
    manager.performBlock([&, dbTool] {
        m_undo->beginUndoGroup(QStringLiteral("worker"), {});
        m_undo->beginUndoGroup(QStringLiteral("worker inner"), {});
        dbTool->getNoteFromId(nid(4))->setNotetitle(QStringLiteral("worker edit"));
        m_undo->endUndoGroup();
        depthSeenOnWorker = m_undo->refCount();
        m_undo->endUndoGroup();
        AsyncTaskManager::performBlockOnMain([&] { done = true; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(savedTitle(4), QStringLiteral("worker edit"));
    EXPECT_EQ(depthSeenOnWorker, 1); // only the main group counts
    EXPECT_EQ(m_undo->refCount(), 1);
    m_undo->endUndoGroup();
    EXPECT_EQ(savedTitle(3), QStringLiteral("main edit"));
    m_undo->undo();
    EXPECT_EQ(note(3)->notetitle(), QStringLiteral("Three"));
}

// A scoped group closes whichever way its scope is left, and only what it opened: the edit
// made after an early return is a step of its own, undone without the one before it; a group
// closed early or never opened leaves an outer group open.
TEST_F(UndoTest, ScopedGroupsCloseOnceAndOnlyWhatTheyOpened)
{
    auto edit = [&](bool leaveEarly) {
        QlUndoGroup group(m_undo.get(), QStringLiteral("first"));
        note(1)->setNotetitle(QStringLiteral("first edit"));
        if (leaveEarly)
            return;
        group.close();
    };
    for (const bool leaveEarly : {true, false}) {
        SCOPED_TRACE(leaveEarly ? "left early" : "closed");
        note(1)->setNotetitle(QStringLiteral("Root"));
        edit(leaveEarly);
        EXPECT_EQ(m_undo->refCount(), 0);
        EXPECT_EQ(savedTitle(1), QStringLiteral("first edit"));
        {
            QlUndoGroup group(m_undo.get(), QStringLiteral("second"));
            note(2)->setNotetitle(QStringLiteral("second edit"));
        }
        m_undo->undo();
        EXPECT_EQ(note(2)->notetitle(), QStringLiteral("Two"));
        EXPECT_EQ(note(1)->notetitle(), QStringLiteral("first edit"));
        m_undo->undo();
    }

    m_undo->beginUndoGroup(QStringLiteral("outer"), {});
    {
        QlUndoGroup early(m_undo.get(), QStringLiteral("inner"));
        early.close();
        early.close();
        QlUndoGroup none(nullptr, QStringLiteral("no manager"));
        QlUndoGroup unopened;
    }
    EXPECT_EQ(m_undo->refCount(), 1);
    note(3)->setNotetitle(QStringLiteral("unsaved"));
    {
        QlUndoGroup inner(m_undo.get(), QStringLiteral("inner"));
        inner.close(false);
    }
    m_undo->endUndoGroup(false);
    EXPECT_EQ(m_undo->refCount(), 0);
    EXPECT_EQ(savedTitle(3), QStringLiteral("Three"));
}

// A later edit goes on with the step of an earlier one (a new note and the title typed into it)
// only while that step is still the one Undo takes back next: one Undo then takes back both, and
// Redo brings both back. After anything else became the next step to undo, the later edit is a
// step of its own and the steps before it are left as they were.
TEST_F(UndoTest, AGroupJoinsTheEarlierStepOnlyWhileItIsTheNextToUndo)
{
    struct Case
    {
        const char *name;
        std::function<void(QlUndoManager &)> between; // after the first edit, before the second
        bool joins;
    };
    const std::vector<Case> cases = {
        {"right after", [](QlUndoManager &) {}, true},
        {"another step between",
         [this](QlUndoManager &undo) {
             QlUndoGroup group(&undo, QStringLiteral("other"));
             note(3)->setNotetitle(QStringLiteral("between"));
         },
         false},
        {"undone and redone since",
         [](QlUndoManager &undo) {
             undo.undo();
             undo.redo();
         },
         false},
        {"a group that changed nothing between: still a step",
         [](QlUndoManager &undo) { QlUndoGroup group(&undo, QStringLiteral("nothing")); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_undo->clearAll();
        for (int n : {1, 2, 3})
            note(n)->setNotetitle(QStringLiteral("old"));
        tool()->savedb();
        m_undo->beginUndoGroup(QStringLiteral("first"), {});
        note(1)->setNotetitle(QStringLiteral("made"));
        m_undo->endUndoGroup();
        const quint64 step = m_undo->lastStep();
        ASSERT_NE(step, 0u);
        c.between(*m_undo);
        m_undo->beginUndoGroupJoining(step, QStringLiteral("second"), {});
        note(2)->setNotetitle(QStringLiteral("named"));
        m_undo->endUndoGroup();
        EXPECT_EQ(m_undo->refCount(), 0);
        EXPECT_EQ(savedTitle(2), QStringLiteral("named")); // the close saves as any other

        EXPECT_EQ(m_undo->undoActionName(), QString::fromLatin1(c.joins ? "first" : "second"));
        m_undo->undo();
        EXPECT_EQ(note(2)->notetitle(), QStringLiteral("old"));
        EXPECT_EQ(note(1)->notetitle(), QString::fromLatin1(c.joins ? "old" : "made"));
        EXPECT_EQ(savedTitle(1), QString::fromLatin1(c.joins ? "old" : "made"));
        m_undo->redo();
        EXPECT_EQ(note(1)->notetitle(), QStringLiteral("made"));
        EXPECT_EQ(note(2)->notetitle(), QStringLiteral("named"));
        EXPECT_FALSE(m_undo->canRedo());
    }
}

// Inside an open group a joining group is part of that group, and a step that is gone (undone,
// or never made) is joined by nothing.
TEST_F(UndoTest, AJoiningGroupInsideAnotherOrAfterItsStepIsGoneStaysApart)
{
    m_undo->beginUndoGroup(QStringLiteral("first"), {});
    note(1)->setNotetitle(QStringLiteral("made"));
    m_undo->endUndoGroup();
    const quint64 step = m_undo->lastStep();

    m_undo->beginUndoGroup(QStringLiteral("outer"), {});
    m_undo->beginUndoGroupJoining(step, QStringLiteral("inner"), {});
    note(2)->setNotetitle(QStringLiteral("inner"));
    m_undo->endUndoGroup();
    note(3)->setNotetitle(QStringLiteral("outer"));
    m_undo->endUndoGroup();
    m_undo->undo();
    EXPECT_EQ(note(2)->notetitle(), QStringLiteral("Two"));
    EXPECT_EQ(note(3)->notetitle(), QStringLiteral("Three"));
    EXPECT_EQ(note(1)->notetitle(), QStringLiteral("made"));

    // The first step undone: a group joining it is a step of its own, and Redo is gone.
    EXPECT_EQ(m_undo->lastStep(), step);
    m_undo->undo();
    EXPECT_EQ(m_undo->lastStep(), 0u);
    m_undo->beginUndoGroupJoining(step, QStringLiteral("late"), {});
    note(4)->setNotetitle(QStringLiteral("late"));
    m_undo->endUndoGroup();
    EXPECT_FALSE(m_undo->canRedo());
    m_undo->undo();
    EXPECT_EQ(note(4)->notetitle(), QStringLiteral("Four"));
    EXPECT_EQ(note(1)->notetitle(), QStringLiteral("Root"));
    EXPECT_FALSE(m_undo->canUndo());

    m_undo->beginUndoGroupJoining(0, QStringLiteral("alone"), {});
    note(4)->setNotetitle(QStringLiteral("alone"));
    m_undo->endUndoGroup();
    EXPECT_EQ(m_undo->undoActionName(), QStringLiteral("alone"));
}
