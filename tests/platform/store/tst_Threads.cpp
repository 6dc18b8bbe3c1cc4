// SPDX-License-Identifier: AGPL-3.0-or-later
// Contexts of several threads: one per thread, purging of finished threads, and bringing one
// context's save into another under both merge policies.
#include "StoreTestSupport.h"

#include <platform/store/ContextRegistry.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/UndoManager.h>

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

using namespace store;

namespace {

using ThreadContexts = storetest::StoreTest;

// Runs a short-lived thread to its end and returns the context the registry handed it. By the time
// the caller has the pointer the thread is finished, which the purge test relies on. `second`,
// when given, receives the answer to a repeated request from that same thread.
Context *contextOnThread(ContextRegistry &registry, Context **second = nullptr)
{
    Context *first = nullptr;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        first = registry.contextForCurrentThread();
        if (second)
            *second = registry.contextForCurrentThread();
    }));
    thread->start();
    // The lambda writes to this function's locals by reference, so the thread must end before they
    // are read or go out of scope.
    thread->wait();
    return first;
}

// Follows the registry's worker count through three stages: two live workers, two finished ones,
// and the state after a third worker asks.
TEST_F(ThreadContexts, OnePerThreadAndFinishedThreadsArePurgedByWorkers)
{
    ContextRegistry registry(openStore());
    Context *main = registry.contextForCurrentThread();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(registry.mainContext(), main);
    EXPECT_EQ(registry.contextForCurrentThread(), main);
    ASSERT_NE(main->undoManager(), nullptr);   // made on the application's thread
    EXPECT_FALSE(main->undoManager()->isUndoRegistrationEnabled());
    EXPECT_EQ(main->mergePolicy(), MergePolicy::ObjectWins);

    // Two workers alive at once, each asking twice.
    QSemaphore asked, release;
    // Indexed by worker, then by request: `seen[1][0]` is the second worker's first answer.
    Context *seen[2][2] = {};
    std::unique_ptr<QThread> workers[2];
    for (int i = 0; i < 2; ++i) {
        // `i` is captured by value because the loop goes on changing it while the threads run;
        // everything else is shared by reference.
        workers[i].reset(QThread::create([&, i] {
            seen[i][0] = registry.contextForCurrentThread();
            seen[i][1] = registry.contextForCurrentThread();
            // Reports that both requests are done, then keeps the thread alive until the count has
            // been read. If the first worker could end early, the second one's request might purge
            // it and the count would be 1 instead of 2.
            asked.release();
            release.acquire();
        }));
        workers[i]->start();
    }
    asked.acquire(2);
    EXPECT_EQ(registry.workerContextCount(), 2);
    release.release(2);
    for (auto &w : workers)
        w->wait();
    // These contexts belong to ended threads but can still be dereferenced, since no worker has
    // asked since they finished. The checks must stay ahead of the later `contextOnThread()` call,
    // which drops them.
    ASSERT_NE(seen[0][0], nullptr);
    EXPECT_EQ(seen[0][0], seen[0][1]);
    EXPECT_EQ(seen[1][0], seen[1][1]);
    EXPECT_NE(seen[0][0], seen[1][0]);
    EXPECT_NE(seen[0][0], main);
    EXPECT_EQ(seen[0][0]->mergePolicy(), MergePolicy::StoreWins);
    EXPECT_EQ(seen[0][0]->undoManager(), nullptr);

    // The owner thread asking purges nothing; another worker asking drops both ended threads.
    registry.contextForCurrentThread();
    EXPECT_EQ(registry.workerContextCount(), 2);
    contextOnThread(registry);
    // The two ended workers are gone and the asking thread's own context was added: 2 - 2 + 1 = 1.
    // That thread has ended as well, but nobody has asked since.
    EXPECT_EQ(registry.workerContextCount(), 1);
}

// The two semaphores fix the order: the worker registers, the main context saves twice, and only
// then does the worker collect.
TEST_F(ThreadContexts, MainSavesAreBufferedForEachWorker)
{
    ContextRegistry registry(openStore());
    Context *main = registry.contextForCurrentThread();
    QSemaphore registered, posted;
    QList<SaveNotification> taken, takenAgain;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        registry.contextForCurrentThread();
        registered.release();
        posted.acquire();
        taken = registry.takeChangesForCurrentThread();
        takenAgain = registry.takeChangesForCurrentThread();
    }));
    worker->start();
    // The worker has to be known to the registry before the first save, or there would be no
    // worker to post the changes to.
    registered.acquire();
    QObject::connect(main, &Context::didSave, main, [&](const SaveNotification &n) { registry.postChangesToWorkers(n); });
    addNote(*main, QStringLiteral("A"), QStringLiteral("T"));
    ASSERT_TRUE(main->save().ok());
    addNote(*main, QStringLiteral("B"), QStringLiteral("T"));
    ASSERT_TRUE(main->save().ok());
    posted.release();
    worker->wait();
    ASSERT_EQ(taken.size(), 2);   // in save order
    // Each save inserted one note, so the second notification's first inserted id must resolve to
    // "B"; this checks order as well as number.
    EXPECT_EQ(main->existingObjectWithId(taken[1].inserted.value(0))->valueForKey(QStringLiteral("noteid")).toString(),
              QStringLiteral("B"));
    // Taking the changes empties the buffer, so the same save is not handed out twice.
    EXPECT_TRUE(takenAgain.isEmpty());
}

// The main role goes to the thread that asks first, whichever it is. The application's thread,
// asking second, gets a worker context with the StoreWins policy.
TEST_F(ThreadContexts, RegistryFirstUsedOnWorkerGivesItTheMainContextWithoutUndo)
{
    ContextRegistry registry(openStore());
    Context *workerMain = contextOnThread(registry);
    ASSERT_NE(workerMain, nullptr);
    EXPECT_EQ(workerMain->undoManager(), nullptr);
    EXPECT_EQ(workerMain->mergePolicy(), MergePolicy::ObjectWins);
    Context *here = registry.contextForCurrentThread();
    EXPECT_NE(here, workerMain);
    EXPECT_EQ(here->mergePolicy(), MergePolicy::StoreWins);
}

// Sets an unsaved edit in the main context against a worker's save, with the merge delivered
// across threads by a signal.
TEST_F(ThreadContexts, WorkerSaveIsMergedIntoMainContext)
{
    ContextRegistry registry(openStore());
    Context *main = registry.contextForCurrentThread();
    Record *note = addNote(*main, QStringLiteral("A"), QStringLiteral("T"));
    ASSERT_TRUE(main->save().ok());
    // Copied here so that the worker looks the row up by id in its own context and never touches
    // this thread's record.
    const ObjectId id = note->objectId();
    note->setValueForKey(QStringLiteral("title"), QStringLiteral("typing"));   // unsaved here

    int merges = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        Context *ctx = registry.contextForCurrentThread();
        // With `main` as the receiver, the signal emitted on the worker is queued to the thread
        // `main` lives in. The merge and the `merges` counter therefore run on the test's thread
        // and need no lock.
        QObject::connect(ctx, &Context::didSave, main, [&, main](const SaveNotification &n) {
            main->mergeChangesFromContextDidSave(n);
            ++merges;
        });
        Record *mine = ctx->existingObjectWithId(id);
        mine->setValueForKey(QStringLiteral("topicid"), QStringLiteral("moved"));
        mine->setValueForKey(QStringLiteral("title"), QStringLiteral("worker"));
        addNote(*ctx, QStringLiteral("B"), QStringLiteral("moved"));
        EXPECT_TRUE(ctx->save().ok());
    }));
    worker->start();
    worker->wait();
    // `wait()` blocks without processing events, so the queued merge is still pending here.
    // `qWaitFor` spins the event loop until it has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return merges == 1; }));

    // "topicid" had no local edit and takes the worker's value, while the pending "title" edit is
    // kept.
    EXPECT_EQ(note->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("moved"));
    EXPECT_EQ(note->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("typing"));   // object wins
    FetchRequest request(QStringLiteral("Note"));
    // The worker's inserted note "B" is counted together with "A".
    EXPECT_EQ(main->count(request).value(), 2);
}

struct MergeCase
{
    const char *name;
    MergePolicy policy;
    // True merges the other side's notification before saving; false leaves the save itself to
    // discover that the row has changed.
    bool mergeBeforeSave;
    const char *titleAfter;   // in the store after this context saves
};

class ConflictResolution : public storetest::StoreTest, public testing::WithParamInterface<MergeCase> {};

// Both sides change "title"; only the other side changes "topicid"; only this side "usn".
TEST_P(ConflictResolution, DecidesPerPropertyByPolicy)
{
    const MergeCase &c = GetParam();
    auto s = openStore();
    auto setup = makeContext(s);
    Record *seed = addNote(*setup, QStringLiteral("A"), QStringLiteral("T"));
    seed->setValueForKey(QStringLiteral("title"), QStringLiteral("orig"));
    ASSERT_TRUE(setup->save().ok());
    const ObjectId id = seed->objectId();

    auto mine = makeContext(s, ContextOptions{c.policy, false});
    // The row is read and edited before the other context saves, so this side holds outdated
    // values when it merges or saves.
    Record *r = mine->existingObjectWithId(id);
    r->setValueForKey(QStringLiteral("title"), QStringLiteral("mine"));
    r->setValueForKey(QStringLiteral("usn"), 5);

    auto theirs = makeContext(s);
    SaveNotification note;
    // Keeps a copy of the notification for the optional merge below. The handler runs directly
    // inside `save()`, so `note` is filled once that returns.
    QObject::connect(theirs.get(), &Context::didSave, [&note](const SaveNotification &n) { note = n; });
    Record *t = theirs->existingObjectWithId(id);
    t->setValueForKey(QStringLiteral("title"), QStringLiteral("theirs"));
    t->setValueForKey(QStringLiteral("topicid"), QStringLiteral("T2"));
    ASSERT_TRUE(theirs->save().ok());

    if (c.mergeBeforeSave) {
        mine->mergeChangesFromContextDidSave(note);
        EXPECT_EQ(r->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("T2"));
        // The merge already settles the title in memory: under StoreWins it reads "theirs" before
        // this side has saved anything.
        EXPECT_EQ(r->valueForKey(QStringLiteral("title")).toString(), QLatin1String(c.titleAfter));
    }
    // For storeWinsAtSave, the pending title "mine" and usn 5 meet a stored "theirs" and "T2"; the
    // row ends as "theirs", "T2", 5. Under ObjectWins only the title differs, ending as "mine".
    ASSERT_TRUE(mine->save().ok());
    EXPECT_EQ(r->valueForKey(QStringLiteral("title")).toString(), QLatin1String(c.titleAfter));
    EXPECT_EQ(r->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("T2"));

    // A new context has no records in memory from the earlier steps, so its values show what was
    // really stored.
    auto check = makeContext(s);
    Record *stored = check->existingObjectWithId(id);
    EXPECT_EQ(stored->valueForKey(QStringLiteral("title")).toString(), QLatin1String(c.titleAfter));
    EXPECT_EQ(stored->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("T2"));
    // The usn survives under StoreWins too: losing the title does not discard the rest of this
    // side's changes.
    EXPECT_EQ(stored->valueForKey(QStringLiteral("usn")).toLongLong(), 5);
}

// Each policy appears with both timings and expects the same title, so when the conflict is met
// must not alter the outcome. The names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(Merge, ConflictResolution, testing::Values(
    MergeCase{"objectWinsAtSave", MergePolicy::ObjectWins, false, "mine"},
    MergeCase{"storeWinsAtSave", MergePolicy::StoreWins, false, "theirs"},
    MergeCase{"objectWinsAtMerge", MergePolicy::ObjectWins, true, "mine"},
    MergeCase{"storeWinsAtMerge", MergePolicy::StoreWins, true, "theirs"}),
    [](const auto &info) { return std::string(info.param.name); });

// What another context did to a row between this context's read and its save, where it did
// not touch the attributes changed here: the save keeps the other side's values and adds its
// own, or writes nothing for a row that is gone.
struct UntouchedCase
{
    const char *name;
    MergePolicy policy;
    bool theirsDeletes;   // otherwise they change "topicid" only
    // Such a write emits no `didSave`, so the saving context can learn of it only from the
    // database.
    bool rawConnection;   // they write through SQLite directly, not through a context
};

class UntouchedByTheOtherSide : public storetest::StoreTest,
                                public testing::WithParamInterface<UntouchedCase> {};

TEST_P(UntouchedByTheOtherSide, SaveKeepsTheirRowAndAddsOnlyItsOwnChanges)
{
    const UntouchedCase &c = GetParam();
    auto s = openStore();
    auto setup = makeContext(s);
    Record *seed = addNote(*setup, QStringLiteral("A"), QStringLiteral("T"));
    seed->setValueForKey(QStringLiteral("title"), QStringLiteral("orig"));
    ASSERT_TRUE(setup->save().ok());
    const ObjectId id = seed->objectId();

    auto mine = makeContext(s, ContextOptions{c.policy, false});
    Record *r = mine->existingObjectWithId(id);
    // The only pending change. The other side never edits "title", so neither policy has a
    // conflict to decide.
    r->setValueForKey(QStringLiteral("title"), QStringLiteral("mine"));

    if (c.rawConnection) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        // Waits up to 5000 ms for a lock held by another connection instead of failing at once
        // with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        // No WHERE clause is needed, as the seeded note is the only row in the table.
        const QByteArray sql = c.theirsDeletes
                                   ? QByteArray("DELETE FROM \"Note\"")
                                   : QByteArray("UPDATE \"Note\" SET \"topicid\" = 'T2'");
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    } else {
        auto theirs = makeContext(s);
        Record *t = theirs->existingObjectWithId(id);
        if (c.theirsDeletes)
            theirs->deleteObject(t);
        else
            t->setValueForKey(QStringLiteral("topicid"), QStringLiteral("T2"));
        ASSERT_TRUE(theirs->save().ok());
    }

    // Saving over a deleted row still succeeds and leaves nothing pending: the title edit is
    // dropped, not kept for a later attempt.
    ASSERT_TRUE(mine->save().ok());
    EXPECT_FALSE(mine->hasChanges());
    auto check = makeContext(s);
    Record *stored = check->existingObjectWithId(id);
    // The row must not be inserted again, even under ObjectWins.
    if (c.theirsDeletes) {
        EXPECT_EQ(stored, nullptr);
        EXPECT_EQ(check->count(FetchRequest(QStringLiteral("Note"))).value(), 0);
        return;
    }
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("mine"));
    EXPECT_EQ(stored->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("T2"));
    // Memory follows the stored row, the other side's value included.
    EXPECT_EQ(r->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("mine"));
    EXPECT_EQ(r->valueForKey(QStringLiteral("topicid")).toString(), QStringLiteral("T2"));
    // The committed baseline has to move along with the current value, so that "topicid" does not
    // look like a local edit.
    EXPECT_EQ(r->committedValues().value(QStringLiteral("topicid")).toString(), QStringLiteral("T2"));
}

// Title "mine" is expected under both policies wherever the row survives, which is why these cases
// carry no expected value.
INSTANTIATE_TEST_SUITE_P(Merge, UntouchedByTheOtherSide, testing::Values(
    UntouchedCase{"objectWinsOtherColumn", MergePolicy::ObjectWins, false, false},
    UntouchedCase{"storeWinsOtherColumn", MergePolicy::StoreWins, false, false},
    UntouchedCase{"objectWinsDeleted", MergePolicy::ObjectWins, true, false},
    UntouchedCase{"storeWinsDeleted", MergePolicy::StoreWins, true, false},
    UntouchedCase{"rawWriterOtherColumn", MergePolicy::ObjectWins, false, true},
    UntouchedCase{"rawWriterDeleted", MergePolicy::ObjectWins, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Context `a` holds the record in memory while `b` deletes its row; merging b's notification must
// bring `a` into line.
TEST_F(ThreadContexts, MergedDeleteRemovesRecordFromTarget)
{
    auto s = openStore();
    auto a = makeContext(s);
    Record *note = addNote(*a, QStringLiteral("A"), QStringLiteral("T"));
    ASSERT_TRUE(a->save().ok());
    auto b = makeContext(s);
    SaveNotification saved;
    QObject::connect(b.get(), &Context::didSave, [&saved](const SaveNotification &n) { saved = n; });
    // The record is looked up again through `b`, because `note` belongs to `a`.
    b->deleteObject(b->existingObjectWithId(note->objectId()));
    ASSERT_TRUE(b->save().ok());

    a->mergeChangesFromContextDidSave(saved);
    // The record object outlives the merge and is flagged as deleted, so pointers held to it can
    // still be queried, as the next line does for its id.
    EXPECT_TRUE(note->isDeleted());
    EXPECT_EQ(a->existingObjectWithId(note->objectId()), nullptr);
    EXPECT_EQ(a->count(FetchRequest(QStringLiteral("Note"))).value(), 0);
    // A merged deletion is already stored, so it must not count as a change that `a` has yet to
    // save.
    EXPECT_FALSE(a->hasChanges());
}

} // namespace
