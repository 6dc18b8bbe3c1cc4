// SPDX-License-Identifier: AGPL-3.0-or-later
// The undo recorder on its own (groups, names, the counted switch, the level limit, custom
// actions) and recording a context's changes into it.
#include "StoreTestSupport.h"

#include <platform/store/FetchRequest.h>
#include <platform/store/UndoManager.h>

#include <stdexcept>

using namespace store;

namespace {

// Closing an inner group adds its actions to the group around it, and only closing the outermost
// one makes a step. The three actions are registered as first, nested, last, so a single undo runs
// them as last, nested, first.
TEST(UndoManagerTest, NestedGroupsFormOneStepUndoneInReverse)
{
    UndoManager um;
    QStringList ran;
    um.beginUndoGrouping();
    um.setActionName(QStringLiteral("outer"));
    um.registerUndo([&] { ran << QStringLiteral("first"); });
    um.beginUndoGrouping();
    um.setActionName(QStringLiteral("deleteNote"));
    um.registerUndo([&] { ran << QStringLiteral("nested"); });
    um.endUndoGrouping();
    um.registerUndo([&] { ran << QStringLiteral("last"); });
    um.endUndoGrouping();

    EXPECT_EQ(um.undoActionName(), QStringLiteral("deleteNote"));   // the last opening names the step
    um.undo();
    EXPECT_EQ(ran, (QStringList{"last", "nested", "first"}));
    EXPECT_FALSE(um.canUndo());
    EXPECT_FALSE(um.canRedo());   // the actions registered no inverse
}

TEST(UndoManagerTest, CustomActionReRegistersItsInverse)
{
    UndoManager um;
    QVariantMap state{{QStringLiteral("subNotes"), QStringLiteral("before")}};
    // Writing and undoing share this one function. It registers a call to itself with the old
    // payload, so when undo runs that call, a new inverse is registered and becomes the redo, and
    // redoing registers the next undo in the same way.
    std::function<void(const QVariantMap &)> apply = [&](const QVariantMap &payload) {
        // The old state has to be copied before the assignment below. Read afterwards, it would be
        // the new payload, and undo would change nothing.
        const QVariantMap previous = state;
        state = payload;
        um.registerUndo([&apply, previous] { apply(previous); });
        // The name is set on every pass, including the one run by undo. That pass is what gives
        // the redo step its name, which is checked below.
        um.setActionName(QStringLiteral("bookPageSketch"));
    };
    um.beginUndoGrouping();
    apply({{QStringLiteral("subNotes"), QStringLiteral("after")}});
    um.endUndoGrouping();

    um.undo();
    EXPECT_EQ(state.value("subNotes").toString(), QStringLiteral("before"));
    ASSERT_TRUE(um.canRedo());
    EXPECT_EQ(um.redoActionName(), QStringLiteral("bookPageSketch"));
    um.redo();
    EXPECT_EQ(state.value("subNotes").toString(), QStringLiteral("after"));
    um.undo();
    EXPECT_EQ(state.value("subNotes").toString(), QStringLiteral("before"));
}

TEST(UndoManagerTest, RegistrationIsACountedSwitch)
{
    UndoManager um;
    int recorded = 0;
    // Two disables and one enable leave the count at one, so registration is still off when the
    // group opens. The action is dropped and the group, being empty, leaves no step.
    um.disableUndoRegistration();
    um.disableUndoRegistration();
    um.enableUndoRegistration();
    um.beginUndoGrouping();
    um.registerUndo([&] { ++recorded; });
    um.endUndoGrouping();
    EXPECT_FALSE(um.canUndo());

    um.removeAllActions();   // resets the switch to on
    EXPECT_TRUE(um.isUndoRegistrationEnabled());
    um.beginUndoGrouping();
    um.registerUndo([&] { ++recorded; });
    um.endUndoGrouping();
    // This runs the second action alone. A count of 1 shows that the first action was discarded,
    // not kept back until registration came on again.
    um.undo();
    EXPECT_EQ(recorded, 1);
}

TEST(UndoManagerTest, KeepsTheLast32Steps)
{
    UndoManager um;
    um.setLevelsOfUndo(32);
    int value = 0;
    std::function<void(int)> set = [&](int v) {
        const int old = value;
        value = v;
        // The old value is captured by copy because the local is gone when the action runs. The
        // function itself is captured by reference, so it must outlive every undo and redo, as it
        // does within this test.
        um.registerUndo([&set, old] { set(old); });
    };
    for (int i = 1; i <= 40; ++i) {
        um.beginUndoGrouping();
        set(i);
        um.endUndoGrouping();
    }
    // The loop ends because inverses registered during an undo go to the redo side. If they went
    // back among the undo steps, canUndo() would stay true.
    while (um.canUndo())
        um.undo();
    // Step i puts back i - 1. Of 40 steps the limit keeps 9 to 40, so the last undo is that of
    // step 9 and writes 8. The redo then repeats step 9 and writes 9.
    EXPECT_EQ(value, 8);   // steps 1..8 fell off
    um.redo();
    EXPECT_EQ(value, 9);
}

TEST(UndoManagerTest, ThrowingActionIsContained)
{
    UndoManager um;
    bool other = false;
    um.beginUndoGrouping();
    um.registerUndo([&] { other = true; });
    // Registered last, so it runs first. The other action can only run if the exception is caught
    // around the single action and the rest of the step goes on.
    um.registerUndo([] { throw std::runtime_error("broken recorder"); });
    um.endUndoGrouping();
    um.undo();
    EXPECT_TRUE(other);
}

TEST(UndoManagerTest, UndoNestedGroupInsideOpenGroup)
{
    UndoManager um;
    QStringList ran;
    um.beginUndoGrouping();
    um.registerUndo([&] { ran << QStringLiteral("outer"); });
    um.beginUndoGrouping();
    um.registerUndo([&] { ran << QStringLiteral("inner"); });
    um.endUndoGrouping();
    // The outer group is still open here. Only the closed inner group is undone, and it is taken
    // out of the outer one, so the later undo() runs the outer action without running the inner
    // one a second time.
    um.undoNestedGroup();
    EXPECT_EQ(ran, QStringList{"inner"});
    um.endUndoGrouping();
    um.undo();
    EXPECT_EQ(ran, (QStringList{"inner", "outer"}));
}

// Starts each test with two saved notes, A and C, and no undo steps. The gap between the ids lets
// a test insert B and see its place in the sorted list.
class ContextUndo : public storetest::StoreTest
{
protected:
    void SetUp() override
    {
        m_store = openStore();
        m_ctx = makeContext(m_store, ContextOptions{MergePolicy::ObjectWins, true});
        m_um = m_ctx->undoManager();
        m_a = addNote(*m_ctx, QStringLiteral("A"), QStringLiteral("T"));
        m_c = addNote(*m_ctx, QStringLiteral("C"), QStringLiteral("T"));
        // Saved here so that the tests start from committed rows. Registration is off at this
        // point, so the two inserts leave nothing to undo.
        ASSERT_TRUE(m_ctx->save().ok());
    }

    // As the window's undo manager does: registration is on only inside groups and undo.
    void group(const QString &name, const std::function<void()> &edit)
    {
        // Edits made before the group are processed while registration is still off, which keeps
        // them out of the step that is about to open.
        m_ctx->processPendingChanges();
        m_um->enableUndoRegistration();
        m_um->beginUndoGrouping();
        m_um->setActionName(name);
        edit();
        m_um->endUndoGrouping();
        // Matches the enable above. The switch is counted, so a missing disable would leave
        // registration on after the group, and later edits outside a group could be recorded.
        m_um->disableUndoRegistration();
        m_ctx->processPendingChanges();
    }
    void undo()
    {
        // Undoing writes to the records, and those writes must be registered to become the redo
        // step. With the switch off they would be dropped and redo() would have nothing to run.
        m_um->enableUndoRegistration();
        m_um->undo();
        m_um->disableUndoRegistration();
    }
    void redo()
    {
        m_um->enableUndoRegistration();
        m_um->redo();
        m_um->disableUndoRegistration();
    }
    // The fetch runs in the context under test, so unsaved inserts and deletes count. The
    // ascending sort makes the result comparable with a fixed list.
    QStringList noteIds()
    {
        FetchRequest request(QStringLiteral("Note"));
        request.setSortDescriptors({{QStringLiteral("noteid"), true}});
        QStringList ids;
        const QList<Record *> notes = m_ctx->fetch(request).value();
        for (Record *r : notes)
            ids << r->valueForKey(QStringLiteral("noteid")).toString();
        return ids;
    }

    std::shared_ptr<Store> m_store;
    std::unique_ptr<Context> m_ctx;
    // Borrowed from m_ctx, so it must not be used once the context is gone.
    UndoManager *m_um = nullptr;
    Record *m_a = nullptr;
    Record *m_c = nullptr;
};

TEST_F(ContextUndo, GroupRecordsChangesInsertsAndDeletes)
{
    m_a->setValueForKey(QStringLiteral("title"), QStringLiteral("outside"));   // not recorded
    Record *b = nullptr;
    group(QStringLiteral("edit"), [&] {
        m_a->setValueForKey(QStringLiteral("title"), QStringLiteral("inside"));
        b = addNote(*m_ctx, QStringLiteral("B"), QStringLiteral("T"));
        m_ctx->deleteObject(m_c);
    });
    EXPECT_EQ(noteIds(), (QStringList{"A", "B"}));

    // The title goes back to the value it had when the group opened, not to the last saved one.
    // The record b stays readable after its insert is undone and reports itself deleted.
    undo();
    EXPECT_EQ(m_a->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("outside"));
    EXPECT_TRUE(b->isDeleted());
    EXPECT_FALSE(m_c->isDeleted());
    EXPECT_EQ(noteIds(), (QStringList{"A", "C"}));
    EXPECT_FALSE(m_um->canUndo());   // the edit outside the group left no step

    redo();
    EXPECT_EQ(m_a->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("inside"));
    EXPECT_EQ(noteIds(), (QStringList{"A", "B"}));
}

// A write made inside a group while registration is switched off (a repair that is no step
// of the user's) stays when the group is undone; the group's own writes go.
TEST_F(ContextUndo, WritesWithRegistrationOffInsideAGroupAreNoStep)
{
    group(QStringLiteral("edit"), [&] {
        m_a->setValueForKey(QStringLiteral("title"), QStringLiteral("inside"));
        // The switch is looked at when the write is made, not when the group closes: by then it is
        // on again. The enable after the write restores the count that group() relies on.
        m_um->disableUndoRegistration();
        m_c->setValueForKey(QStringLiteral("title"), QStringLiteral("repaired"));
        m_um->enableUndoRegistration();
    });
    undo();
    // The note was added without a title, so undoing the first write gives back an invalid
    // QVariant, not an empty string.
    EXPECT_FALSE(m_a->valueForKey(QStringLiteral("title")).isValid());
    EXPECT_EQ(m_c->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("repaired"));
}

// The deletion has already reached the store when it is undone, so the undo has to bring the
// record back under its old id with its saved values, and the next save has to write the row
// again.
TEST_F(ContextUndo, UndoAfterSaveBringsDeletedRecordBackWithItsId)
{
    const ObjectId id = m_c->objectId();
    m_c->setValueForKey(QStringLiteral("title"), QStringLiteral("kept"));
    ASSERT_TRUE(m_ctx->save().ok());
    group(QStringLiteral("deleteNote"), [&] { m_ctx->deleteObject(m_c); });
    ASSERT_TRUE(m_ctx->save().ok());

    undo();
    ASSERT_TRUE(m_ctx->save().ok());
    // A new context holds none of the first one's records, so what it finds under the id comes
    // from the store.
    auto other = makeContext(m_store);
    Record *back = other->existingObjectWithId(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(back->valueForKey(QStringLiteral("noteid")).toString(), QStringLiteral("C"));

    redo();
    ASSERT_TRUE(m_ctx->save().ok());
    EXPECT_EQ(makeContext(m_store)->existingObjectWithId(id), nullptr);
}

// A write of the same values into many records: the store and every context see it, one
// step undoes it (as unsaved changes a save writes) and redoes it; a record with changes,
// an inserted one or an unknown attribute refuses the whole write.
TEST_F(ContextUndo, ABulkWriteIsSeenEverywhereAndIsOneUndoStep)
{
    auto other = makeContext(m_store);
    // Loaded and read before the bulk write, so this context holds the old topic and shows the new
    // one only if the merge below reaches it.
    Record *seen = other->existingObjectWithId(m_a->objectId());
    ASSERT_NE(seen, nullptr);
    ASSERT_EQ(seen->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("T"));
    QObject::connect(m_ctx.get(), &Context::didSave, other.get(),
                     [&](const SaveNotification &n) { other->mergeChangesFromContextDidSave(n); });
    QList<ObjectId> announced;
    // Each save replaces this list, so it has to be compared before the next save further down.
    QObject::connect(m_ctx.get(), &Context::didSave, [&](const SaveNotification &n) { announced = n.updated; });

    group(QStringLiteral("rebind"), [&] {
        // m_a is passed twice but announced once, and the order of first mention is kept. The
        // write emits didSave without a call to save(). A failing ASSERT returns from the lambda
        // only, so group() still closes its group.
        ASSERT_TRUE(m_ctx->updateSavedRecords({m_a, m_c, m_a}, {{QStringLiteral("topicid"), QStringLiteral("U")},
                                                                {QStringLiteral("zindex"), 7}})
                        .ok());
    });
    EXPECT_EQ(announced, (QList<ObjectId>{m_a->objectId(), m_c->objectId()}));
    // The values went to the store directly, so they count as committed and leave nothing to save.
    // Undoing them does make unsaved changes, which is why a save follows the undo.
    EXPECT_FALSE(m_ctx->hasChanges());
    for (Record *r : {m_a, m_c}) {
        EXPECT_EQ(r->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("U"));
        EXPECT_EQ(r->committedValues().value(QStringLiteral("zindex")).toInt(), 7);
    }
    EXPECT_EQ(seen->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("U"));
    {
        auto fresh = makeContext(m_store);
        FetchRequest request(QStringLiteral("Note"));
        request.setPredicateFormat(QStringLiteral("topicid = %@ and zindex = 7"), {QStringLiteral("U")});
        EXPECT_EQ(fresh->count(request).value(), 2);
    }

    undo();
    EXPECT_EQ(m_a->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("T"));
    // The note was added without a zindex, and toInt() gives 0 both for a stored 0 and for nil.
    EXPECT_EQ(m_c->valueForKey(QStringLiteral("zindex")).toInt(), 0);
    ASSERT_TRUE(m_ctx->save().ok());
    // The temporary context lives until the end of the full expression, so the record is still
    // valid while its value is read.
    EXPECT_EQ(makeContext(m_store)->existingObjectWithId(m_c->objectId())->valueForKey(QStringLiteral("topicid")).toString(),
              QStringLiteral("T"));
    redo();
    ASSERT_TRUE(m_ctx->save().ok());
    EXPECT_EQ(makeContext(m_store)->existingObjectWithId(m_c->objectId())->valueForKey(QStringLiteral("topicid")).toString(),
              QStringLiteral("U"));

    // Refusals leave the store and memory as they were.
    m_c->setValueForKey(QStringLiteral("title"), QStringLiteral("unsaved"));
    Record *added = addNote(*m_ctx, QStringLiteral("D"), QStringLiteral("U"));
    struct Refused
    {
        QList<Record *> records;
        const char *attribute;
    };
    // The first two cases put the clean m_a ahead of the record that causes the refusal: m_c has
    // an unsaved title and the added note is not yet saved. A write that stopped halfway would
    // show as "V" in m_a or in the count below.
    const Refused refused[] = {{{m_a, m_c}, "topicid"}, {{m_a, added}, "topicid"}, {{m_a}, "nosuchkey"}};
    for (const Refused &r : refused) {
        EXPECT_FALSE(m_ctx->updateSavedRecords(r.records, {{QLatin1String(r.attribute), QStringLiteral("V")}}).ok())
            << r.attribute;
        EXPECT_EQ(m_a->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("U"));
    }
    auto fresh = makeContext(m_store);
    FetchRequest request(QStringLiteral("Note"));
    request.setPredicateFormat(QStringLiteral("topicid = %@"), {QStringLiteral("V")});
    EXPECT_EQ(fresh->count(request).value(), 0);
}

// Writes into a record inserted in the same step are undone with the insert; a record
// inserted in an earlier step, still unsaved, has its later writes undone on their own.
TEST_F(ContextUndo, WritesAfterTheStepOfAnInsertAreUndoneOnTheirOwn)
{
    Record *b = nullptr;
    group(QStringLiteral("add"), [&] {
        b = addNote(*m_ctx, QStringLiteral("B"), QStringLiteral("T"));
        b->setValueForKey(QStringLiteral("title"), QStringLiteral("first"));
    });
    group(QStringLiteral("retitle"), [&] { b->setValueForKey(QStringLiteral("title"), QStringLiteral("second")); });
    undo();
    EXPECT_EQ(b->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("first"));
    undo();
    EXPECT_TRUE(b->isDeleted());
    // One redo repeats the first step only. The note comes back with the title it had at the end
    // of that step, "first", and "second" would need another redo.
    redo();
    EXPECT_EQ(noteIds(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(b->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("first"));
}

// Several attributes written at once against the same writes one by one, each way in a store
// of its own: whatever the case, the values, the lookups over unsaved changes, the undo step,
// the save and its notification must come out the same, and as the case expects.
class SeveralAttributesAtOnce : public storetest::StoreTest
{
protected:
    // The flags up to changedBefore set up the case, and the last two are what it must lead to.
    // The table of cases fills them by position, so their order matters.
    struct Case
    {
        const char *what;
        bool inGroup;           // an undo group, registration on
        bool registrationOff;   // switched off inside the group for the write
        bool sameValues;        // the values the record holds already
        bool deleted;           // the record deleted (in the group) before the write
        bool changedBefore;     // another attribute written (unsaved) before the group
        bool undoStep;          // the group leaves a step to undo
        bool updatedOnSave;     // the save writes the row and names the record
    };

    // What the writes leave behind, one line per observation.
    QStringList run(const Case &c, const QString &file, bool atOnce)
    {
        auto opened = Store::open(path(file), storetest::noteModel());
        EXPECT_TRUE(opened.ok());
        std::shared_ptr<Store> store = opened.value();
        std::unique_ptr<Context> ctx = makeContext(store, ContextOptions{MergePolicy::ObjectWins, true});
        UndoManager *um = ctx->undoManager();
        // These values, 3, "old" and 1.5, are the ones written again when a case asks for the same
        // values, so they must be kept in step with the choices below.
        Record *r = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"), 3);
        r->setValueForKey(QStringLiteral("title"), QStringLiteral("old"));
        r->setValueForKey(QStringLiteral("score"), 1.5);
        addNote(*ctx, QStringLiteral("B"), QStringLiteral("T"));
        EXPECT_TRUE(ctx->save().ok());
        const EntityDescription &e = r->entity();
        const int title = e.indexOf(QStringLiteral("title")), zindex = e.indexOf(QStringLiteral("zindex")),
                  score = e.indexOf(QStringLiteral("score"));
        // Counts in the writing context, so unsaved values are matched as well as stored ones.
        auto byTitle = [&](const QString &t) {
            FetchRequest request(QStringLiteral("Note"));
            request.setPredicateFormat(QStringLiteral("title = %@"), {t});
            return ctx->count(request).value();
        };
        QStringList seen;
        auto look = [&](const char *when) {
            seen << QStringLiteral("%1: %2 %3 %4 updated=%5 changes=%6 old=%7 new=%8")
                        .arg(QLatin1String(when), r->valueForKey(QStringLiteral("title")).toString(),
                             r->valueForKey(QStringLiteral("zindex")).toString(),
                             r->valueForKey(QStringLiteral("score")).toString())
                        .arg(r->isUpdated())
                        .arg(ctx->hasChanges())
                        .arg(byTitle(QStringLiteral("old")))
                        .arg(byTitle(QStringLiteral("new")));
        };
        // Built before the writes so that they have to keep an existing index up to date. An index
        // first built afterwards would be right even if a write forgot to update it.
        byTitle(QStringLiteral("old"));   // the lookup's index of unsaved values is built now
        if (c.changedBefore)
            r->setValueForKey(QStringLiteral("topicid"), QStringLiteral("U"));
        const QString first = c.sameValues ? QStringLiteral("old") : QStringLiteral("first");
        const QString last = c.sameValues ? QStringLiteral("old") : QStringLiteral("new");
        const int order = c.sameValues ? 3 : 7;
        const double weight = c.sameValues ? 1.5 : 2.5;
        // The deletion comes before the switch goes off, so it would be recorded even in a case
        // that asked for both.
        auto write = [&] {
            if (c.deleted)
                ctx->deleteObject(r);
            if (c.registrationOff)
                um->disableUndoRegistration();
            // The title twice: undo goes back to the value before the first; an index out of
            // range is skipped.
            if (atOnce) {
                r->setPrimitiveValues({{zindex, order}, {title, first}, {-1, 9}, {title, last}, {score, weight}});
            } else {
                r->setPrimitiveValue(zindex, order);
                r->setPrimitiveValue(title, first);
                r->setPrimitiveValue(-1, 9);
                r->setPrimitiveValue(title, last);
                r->setPrimitiveValue(score, weight);
            }
            if (c.registrationOff)
                um->enableUndoRegistration();
        };
        // Follows the same order as ContextUndo::group(). The other branch never turns
        // registration on, so its writes leave no step.
        if (c.inGroup) {
            ctx->processPendingChanges();
            um->enableUndoRegistration();
            um->beginUndoGrouping();
            um->setActionName(QStringLiteral("edit"));
            write();
            um->endUndoGrouping();
            um->disableUndoRegistration();
            ctx->processPendingChanges();
        } else {
            write();
            ctx->processPendingChanges();
        }
        look("written");
        seen << QStringLiteral("undo step: %1").arg(um->canUndo());
        EXPECT_EQ(um->canUndo(), c.undoStep) << c.what;
        if (um->canUndo()) {
            um->enableUndoRegistration();
            um->undo();
            look("undone");
            // Redone so that the save below works on the written state again. Registration stays
            // on through both calls, since the redo step is recorded while undo() runs.
            um->redo();
            um->disableUndoRegistration();
            look("redone");
        }
        QList<ObjectId> updated;
        // Connected after the first save, so the inserts are not seen here. If the save announces
        // nothing, the list stays empty and the record counts as not updated.
        QObject::connect(ctx.get(), &Context::didSave, [&](const SaveNotification &n) { updated = n.updated; });
        // Copied before the save, because in one case the save removes the record. The record
        // itself is not read after this.
        const ObjectId id = r->objectId();
        EXPECT_TRUE(ctx->save().ok());
        EXPECT_EQ(updated.contains(id), c.updatedOnSave) << c.what;
        seen << QStringLiteral("announced: %1").arg(updated.contains(id));
        std::unique_ptr<Context> reader = makeContext(store);
        Record *stored = reader->existingObjectWithId(id);
        seen << (stored ? QStringLiteral("stored: %1 %2 %3")
                              .arg(stored->valueForKey(QStringLiteral("title")).toString(),
                                   stored->valueForKey(QStringLiteral("zindex")).toString(),
                                   stored->valueForKey(QStringLiteral("score")).toString())
                        : QStringLiteral("stored: none"));
        return seen;
    }
};

TEST_F(SeveralAttributesAtOnce, WriteUndoAndSaveAsTheWritesOneByOne)
{
    // Writing values already held leaves no step and no row to save. With registration off there
    // is no step, but the row is still saved. For the deleted record the step comes from the
    // deletion, and the save does not name it as updated.
    const Case cases[] = {
        {"outside a group", false, false, false, false, false, false, true},
        {"inside a group", true, false, false, false, false, true, true},
        {"after unsaved changes", true, false, false, false, true, true, true},
        {"registration off inside a group", true, true, false, false, false, false, true},
        {"the values it holds", true, false, true, false, false, false, false},
        {"a deleted record", true, false, false, true, false, true, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        ++n;
        // The counter gives each run its own file, such as single1.sqlite and once1.sqlite, so no
        // run finds rows left by another.
        const QStringList single = run(c, QStringLiteral("single%1.sqlite").arg(n), false);
        const QStringList atOnce = run(c, QStringLiteral("once%1.sqlite").arg(n), true);
        EXPECT_EQ(atOnce, single) << c.what;
        // Equal results could both be wrong, so the first line is also checked against fixed text.
        // The two kinds of case left out do not end with a live record holding the new values.
        if (!c.sameValues && !c.deleted) {
            EXPECT_EQ(single.constFirst(), QStringLiteral("written: new 7 2.5 updated=1 changes=1 old=0 new=1")) << c.what;
        }
    }
}

TEST_F(ContextUndo, RollbackForgetsSteps)
{
    group(QStringLiteral("edit"), [&] { m_a->setValueForKey(QStringLiteral("title"), QStringLiteral("x")); });
    ASSERT_TRUE(m_um->canUndo());
    // Rollback discards the edits that the step would reverse, so the step has to go with them.
    // Unlike removeAllActions(), it does not turn registration back on: group() left it off, and
    // off it stays.
    m_ctx->rollback();
    EXPECT_FALSE(m_um->canUndo());
    EXPECT_FALSE(m_um->isUndoRegistrationEnabled());   // the switch is left as it was
}

} // namespace
