// SPDX-License-Identifier: AGPL-3.0-or-later
// The model tool's frame: contexts per thread, tool instances, caches on the main thread,
// dirty marks, the record cloner, and the store's shape on disk.
#include "NotebookFixture.h"

#include <db/DBContainer.h>
#include <db/ManagedObjectCloner.h>
#include <db/QlModelTool.h>
#include <db/QlObjectCache.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlMedia.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Store.h>
#include <platform/store/UndoManager.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <functional>
#include <optional>

using namespace dbtest;

namespace {

// Runs a function on a new thread and waits for the thread to end.
void runOnThread(const std::function<void()> &work)
{
    // wait() returns before the unique_ptr deletes the QThread, as destroying a running QThread
    // aborts the program. It also means the work may capture the caller's locals by reference and
    // the caller may read the results right after the call.
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    thread->wait();
}

} // namespace

// Adds nothing to the fixture but the suite's name. Each test gets a fresh object, so SetUp builds
// a new store with the same notebooks and notes, and one test's changes do not reach the next.
class ModelToolFrame : public NotebookFixture
{
};

// The main thread's context is the one its container hands out, and it differs from a worker's in
// two ways: unsaved object changes win a merge conflict, and it has an undo manager.
TEST_F(ModelToolFrame, MainThreadGetsTheMainContextWithUndo)
{
    store::Context *ctx = mainContext();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx, QlModelTool::mainContainer()->managedObjectContext());
    EXPECT_EQ(ctx->mergePolicy(), store::MergePolicy::ObjectWins);
    ASSERT_NE(ctx->undoManager(), nullptr);
    // The undo manager exists from the start but records nothing until registration is turned on.
    EXPECT_FALSE(ctx->undoManager()->isUndoRegistrationEnabled());
}

// Asks for contexts from two workers in turn. One thread gets the same context on each request,
// different from the main one, and a later worker's request clears out entries of threads that
// have ended.
TEST_F(ModelToolFrame, WorkerContextsAreKeyedByThread)
{
    store::Context *main = mainContext();
    store::Context *first = nullptr;
    store::Context *again = nullptr;
    store::Context *second = nullptr;
    bool workerSeesNote = false;
    // Read while the first worker's context lives: the second worker's request drops it.
    std::optional<store::MergePolicy> firstPolicy;
    // Starts as true so that the expectation of false below holds only if the worker ran and got a
    // context.
    bool firstHasUndo = true;
    // Written out instead of using runOnThread so that this QThread object lives to the end of the
    // test; the second worker's QThread therefore cannot be created at the same address.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        first = tool()->managedObjectContext();
        again = tool()->managedObjectContext();
        if (first) {
            firstPolicy = first->mergePolicy();
            firstHasUndo = first->undoManager() != nullptr;
        }
        // A worker reads through its own context, without the main thread's caches.
        QlBookNote *n = tool()->getNoteFromId(nid(3));
        // Note 3 was saved by SetUp, so a separate context can read it. Comparing n->context()
        // with first shows that the record belongs to this worker's context and not to the main
        // one.
        workerSeesNote = n && n->context() == first && n->notetitle() == QLatin1String("Three");
    }));
    worker->start();
    worker->wait();
    runOnThread([&] { second = tool()->managedObjectContext(); });

    ASSERT_NE(first, nullptr);
    // From here on the first pointer is compared by address only. It must not be dereferenced,
    // which is why the policy and the undo check were copied out on the worker.
    EXPECT_EQ(first, again);
    EXPECT_NE(first, main);
    EXPECT_EQ(firstPolicy, store::MergePolicy::StoreWins);
    EXPECT_FALSE(firstHasUndo);
    EXPECT_TRUE(workerSeesNote);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, main);
    // Both workers have finished: the second request dropped the first worker's entry, and the
    // main thread's requests drop nothing.
    EXPECT_EQ(QlModelTool::mainContainer()->workerContextCount(), 1);
    mainContext();
    EXPECT_EQ(QlModelTool::mainContainer()->workerContextCount(), 1);
    // A third worker drops the second one's entry and adds its own, so the count goes from 1 back
    // to 1 instead of growing with each finished thread.
    runOnThread([&] { tool()->managedObjectContext(); });
    EXPECT_EQ(QlModelTool::mainContainer()->workerContextCount(), 1);
}

// The order is the point here: the worker asks this container first, and the main thread only
// afterwards. The main thread must still get a different context of its own.
TEST_F(ModelToolFrame, ContainerFirstUsedOnAWorkerGivesItTheMainContext)
{
    // A private container over its own file, so the requests made by SetUp through the global tool
    // have no bearing on which thread comes first.
    DBContainer container(openNotebookStore(m_dir.filePath(QStringLiteral("project.sqlite"))));
    store::Context *workerMain = nullptr;
    runOnThread([&] { workerMain = container.managedObjectContextAsync(); });
    ASSERT_NE(workerMain, nullptr);
    // Read before the main thread's request below; after that the worker's context is compared by
    // address only.
    EXPECT_EQ(workerMain->undoManager(), nullptr);
    store::Context *mine = container.managedObjectContextAsync();
    EXPECT_NE(mine, workerMain);
    EXPECT_EQ(mine->mergePolicy(), store::MergePolicy::StoreWins);
}

// With a null store there is no context, and the calls made on the tool answer with their empty
// value: nullptr for a context or note, false for a check or a save.
TEST_F(ModelToolFrame, ContainerWithoutStoreGivesNothing)
{
    auto bare = std::make_shared<QlModelTool>();
    bare->setDbContainer(std::make_shared<DBContainer>(nullptr));
    EXPECT_EQ(bare->managedObjectContext(), nullptr);
    EXPECT_EQ(bare->getNoteFromId(nid(1)), nullptr);
    EXPECT_FALSE(bare->hasNote(nid(1)));
    EXPECT_FALSE(bare->savedb());
}

// A null context and the main context both lead to the global tool. A context of some other store
// leads to a new tool bound to that context.
TEST_F(ModelToolFrame, SharedInstanceWithPicksTheToolOfTheContext)
{
    EXPECT_EQ(QlModelTool::sharedInstanceWith(nullptr), tool());
    EXPECT_EQ(QlModelTool::sharedInstanceWith(mainContext()), tool());

    DBContainer file(openNotebookStore(m_dir.filePath(QStringLiteral("export.corvanelles"))));
    store::Context *fileContext = file.managedObjectContext();
    std::shared_ptr<QlModelTool> bound = QlModelTool::sharedInstanceWith(fileContext);
    ASSERT_NE(bound, tool());
    EXPECT_EQ(bound->managedObjectContext(), fileContext);
    // bound is still held here, so a differing address proves a second tool was made and is not a
    // freed one reused.
    EXPECT_NE(QlModelTool::sharedInstanceWith(fileContext), bound); // never remembered
    store::Context *seenOnWorker = nullptr;
    // A tool bound to a context gives that same context on every thread asked here, unlike the
    // global tool, which gives a worker its own.
    runOnThread([&] { seenOnWorker = bound->managedObjectContext(); });
    EXPECT_EQ(seenOnWorker, fileContext);
}

// A window working on a project package's own store: the package's records ask that window's
// tool, and its documents are the package's files. Deleting one removes the package's file,
// never the library's file of the same name.
TEST_F(ModelToolFrame, APackageStoreAnswersWithItsWindowsToolAndFolder)
{
    const QString package = m_dir.filePath(QStringLiteral("Project.cvstudy"));
    ASSERT_TRUE(QDir().mkpath(package));
    auto window = std::make_shared<QlModelTool>();
    window->setDbContainer(
        std::make_shared<DBContainer>(openNotebookStore(package + QStringLiteral("/store.sqlite"))));
    // The folder is set per tool, so the same file name can resolve to a different path depending
    // on which tool is asked.
    window->setDocumentFolder(package);
    store::Context *context = window->managedObjectContext();
    ASSERT_NE(context, nullptr);
    auto *book = dynamic_cast<QlBook *>(context->insertNewObject(QStringLiteral("Book")));
    book->setIdentity(docA());
    book->setFile(QStringLiteral("alpha.pdf"));
    book->setPath(QStringLiteral(""));
    ASSERT_TRUE(context->save().ok());
    const QString library = QlAppServices::instance().documentPath();
    ASSERT_TRUE(QDir().mkpath(library));
    // Puts a file of the same name in both folders, so the deletion below shows which folder was
    // used. Each QFile closes as it leaves the loop body, before anything tries to remove it.
    for (const QString &folder : {package, library}) {
        QFile f(folder + QStringLiteral("/alpha.pdf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
    }

    EXPECT_NE(QlModelTool::sharedInstanceWith(context), window); // not registered yet
    QlModelTool::registerStoreTool(window);
    EXPECT_EQ(QlModelTool::sharedInstanceWith(context), window);
    // One document id, two answers: the package's context leads to the window's tool and the
    // package folder, while the global tool finds the book SetUp stored under the same id and
    // resolves it in the library folder.
    EXPECT_EQ(QlModelTool::sharedInstanceWith(context)->getBookURLFromMd5(docA()),
              package + QStringLiteral("/alpha.pdf"));
    EXPECT_EQ(tool()->getBookURLFromMd5(docA()), QDir::cleanPath(library + "/alpha.pdf"));

    window->deleteBookByMd5(docA());
    EXPECT_FALSE(QFile::exists(package + QStringLiteral("/alpha.pdf")));
    EXPECT_TRUE(QFile::exists(library + QStringLiteral("/alpha.pdf")));

    // Registration is made through static calls and outlasts them, so the window is taken out
    // again while it still exists. Afterwards its context is answered by a different tool, as
    // before registration.
    QlModelTool::unregisterStoreTool(window.get());
    EXPECT_NE(QlModelTool::sharedInstanceWith(context), window);
}

// Repeated lookups on the main thread return the same pointer, so callers may compare records by
// address between cache clears and context resets.
TEST_F(ModelToolFrame, MainThreadLookupsHandOutTheSameRecord)
{
    QlTopic *first = tool()->getTopicFromId(topicA);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tool()->getTopicFromId(topicA), first);
    EXPECT_EQ(tool()->getNoteFromId(nid(3)), tool()->getNoteFromId(nid(3)));

    tool()->clearCaches();
    // Only the title is compared after the caches are cleared, so the test does not demand the
    // earlier pointer back.
    QlTopic *again = tool()->getTopicFromId(topicA);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->title(), QStringLiteral("Alpha"));

    // A reset context invalidates every record it held: the cache must not hand one out.
    mainContext()->reset();
    // first and again belong to the context as it was before the reset and are not touched from
    // here on; the record has to be looked up anew.
    QlTopic *afterReset = tool()->getTopicFromId(topicA);
    ASSERT_NE(afterReset, nullptr);
    EXPECT_EQ(afterReset->title(), QStringLiteral("Alpha"));
}

// Two ways for a cached note to go away: an unsaved deletion in the main context, and a deletion
// saved by a worker that reaches the main thread through a merge.
TEST_F(ModelToolFrame, CachesForgetDeletedAndMergedAwayRecords)
{
    QlBookNote *three = note(3);
    ASSERT_NE(three, nullptr);
    mainContext()->deleteObject(three);
    // The lookup at the start put note 3 within the cache's reach, so this nullptr shows that a
    // pending deletion is respected before any save.
    EXPECT_EQ(tool()->getNoteFromId(nid(3)), nullptr);
    // Brings the note back, so the second half starts with it present on the main thread again.
    mainContext()->rollback();
    ASSERT_NE(note(3), nullptr);

    // A worker deletes the note and saves; merging its save drops the note on the main thread.
    store::SaveNotification saved;
    runOnThread([&] {
        store::Context *ctx = tool()->managedObjectContext();
        ctx->deleteObject(tool()->getNoteFromId(nid(3)));
        // Connected before save() because the signal comes during it. With no receiver object the
        // lambda runs directly on the worker, and saved is read only after that thread has ended.
        QObject::connect(ctx, &store::Context::didSave,
                         [&](const store::SaveNotification &n) { saved = n; });
        ASSERT_TRUE(ctx->save().ok());
    });
    // A failed ASSERT inside the lambda leaves only the lambda. This check is what stops the test
    // itself when the worker's save did not deliver its one deleted id.
    ASSERT_EQ(saved.deleted.size(), 1);
    tool()->mergeChangesFromContextDidSave(saved);
    EXPECT_EQ(tool()->getNoteFromId(nid(3)), nullptr);
    // Asks the cache itself by record id, since the lookup by note id above could answer nullptr
    // while the cache still held an entry.
    EXPECT_EQ(tool()->notesCache()->object(mainContext(), saved.deleted.first(), "noteid"),
              nullptr);
}

// A notebook the cache holds is answered by its id without a fetch: the answer is always the
// one a fetch gives (the caches cleared), whatever happened to the held record since.
TEST_F(ModelToolFrame, AHeldNotebookAnswersByItsIdAsAFetchWould)
{
    // change is applied to a record the cache already holds, askedId is then looked up, and found
    // tells whether that lookup should give a record.
    struct Case
    {
        const char *name;
        std::function<void(QlTopic *)> change;
        QString askedId;
        bool found;
    } cases[] = {
        {"unchanged", [](QlTopic *) {}, topicA, true},
        {"its id changed, unsaved: not under the old id", [](QlTopic *t) { t->setTopicid(QStringLiteral("renamed")); },
         topicA, false},
        {"its id changed, unsaved: under the new id", [](QlTopic *t) { t->setTopicid(QStringLiteral("renamed")); },
         QStringLiteral("renamed"), true},
        {"deleted, unsaved", [this](QlTopic *t) { mainContext()->deleteObject(t); }, topicA, false},
        {"the context reset", [this](QlTopic *) { mainContext()->reset(); }, topicA, true},
        // Last: it takes the notebook away for good. The main context has not taken the save in.
        {"deleted and saved by another context",
         [this](QlTopic *) {
             // The deletion is saved through the worker's context and deliberately not merged, so
             // the main context still has the old record while the store no longer does.
             runOnThread([this] {
                 QlTopic *there = tool()->getTopicFromId(topicA);
                 ASSERT_NE(there, nullptr);
                 tool()->managedObjectContext()->deleteObject(there);
                 ASSERT_TRUE(tool()->savedb());
             });
         },
         topicA, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case's unsaved rename or deletion. Clearing the caches as well makes
        // the next lookup put a fresh record in.
        mainContext()->rollback();
        tool()->clearCaches();
        QlTopic *held = tool()->getTopicFromId(topicA);
        ASSERT_NE(held, nullptr);
        c.change(held);
        QlTopic *answered = tool()->getTopicFromId(c.askedId);
        // Clears the caches but leaves the context alone, so the unsaved change still counts for
        // the fetch. Example: after the rename, asking for topicA gives nullptr both times, and
        // asking for "renamed" gives the held record both times.
        tool()->clearCaches();
        QlTopic *fetched = tool()->getTopicFromId(c.askedId);
        EXPECT_EQ(answered, fetched);
        EXPECT_EQ(answered != nullptr, c.found);
        if (answered) {
            EXPECT_EQ(answered->topicid(), c.askedId);
        }
    }
    mainContext()->rollback();
}

TEST_F(ModelToolFrame, ObjectCacheKeepsItsCountLimit)
{
    // With a limit of 2, inserting notes 1, 2 and 3 leaves two entries: note 1, the oldest, is
    // gone and note 3, the newest, is still there.
    QlObjectCache cache(2);
    QList<store::ObjectId> ids;
    for (int n : {1, 2, 3}) {
        QlBookNote *rec = note(n);
        ids << rec->objectId();
        cache.insert(rec->objectId(), rec);
    }
    EXPECT_EQ(cache.count(), 2);
    EXPECT_EQ(cache.object(mainContext(), ids.at(0), QStringLiteral("noteid")), nullptr);
    EXPECT_NE(cache.object(mainContext(), ids.at(2), QStringLiteral("noteid")), nullptr);
}

// Three inputs, three outcomes: an empty id posts nothing, an unknown id posts without any record
// to mark, and a stored notebook is both posted and marked.
TEST_F(ModelToolFrame, SetTopicDirtyMarksAndPosts)
{
    QObject observer;
    QStringList posted;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("TopicSetDirty"), nullptr, [&](const Notification &n) {
            posted << n.userInfo.value(QStringLiteral("topicid")).toString();
        });

    tool()->setTopicDirty(QString());
    EXPECT_TRUE(posted.isEmpty());
    tool()->setTopicDirty(QStringLiteral("no-such-notebook"));
    EXPECT_EQ(posted, QStringList{QStringLiteral("no-such-notebook")});
    tool()->setTopicDirty(topicB);
    EXPECT_EQ(posted.last(), topicB);
    EXPECT_EQ(tool()->getTopicFromId(topicB)->syncdirty(), QVariant(true));
}

TEST_F(ModelToolFrame, GetObjectByIdAnswersNilForDeletedRecords)
{
    QlBookNote *three = note(3);
    // Taken before the deletion, so the last lookup does not have to read the id from a deleted
    // record.
    const store::ObjectId id = three->objectId();
    EXPECT_EQ(tool()->getObjectByID(id), three);
    mainContext()->deleteObject(three);
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(tool()->getObjectByID(id), nullptr);
}

TEST_F(ModelToolFrame, ClonerCopiesEveryAttributeAndHidesTheHalfBuiltCopy)
{
    QlBookNote *source = note(14);
    ASSERT_NE(source, nullptr);
    // A cloned note keeps the source's id until the caller changes it; lookups by id on the
    // main thread must keep answering the source meanwhile.
    store::Record *copy =
        ManagedObjectCloner::cloneInContextTool(source, mainContext(), tool().get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    // Walks the entity's own attribute list, so a newly added attribute is checked without
    // touching this test. The id is among them, which leaves two records with the same noteid.
    for (const QString &key : copy->entity().attributeNames())
        EXPECT_EQ(copy->valueForKey(key), source->valueForKey(key)) << key.toStdString();
    // The cloner was given the tool, and must leave no temporary note set on it when it returns.
    EXPECT_TRUE(tool()->tempNote().isNull());

    // Marks the copy as the one to hide. Source and copy both carry nid(14), and the lookup must
    // pass over the copy and return the source.
    tool()->setTempNote(copy->objectId());
    EXPECT_EQ(tool()->getNoteFromId(nid(14)), source);
    // Ends the hiding; while the id is set, lookups keep passing over that record.
    tool()->setTempNote({});
}

TEST_F(ModelToolFrame, ClonedMediaFollowsTheStoreRule)
{
    const QByteArray large(300000, 'x');
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    tool()->setMediaForHash(large, hash);
    QlMedia *media = tool()->getMediaObjectFromHash(hash);
    ASSERT_NE(media, nullptr);
    // For these 300000 bytes the record's own data attribute stays null in the main store, so code
    // reading the attribute directly would find nothing.
    EXPECT_TRUE(media->primitiveValue(QStringLiteral("data")).isNull());

    DBContainer file(openNotebookStore(m_dir.filePath(QStringLiteral("export.corvanelles"))));
    auto *copy = dynamic_cast<QlMedia *>(
        ManagedObjectCloner::cloneInContext(media, file.managedObjectContext()));
    ASSERT_NE(copy, nullptr);
    // The copy in the other store holds all the bytes in its attribute, so it does not depend on
    // the main store for them.
    EXPECT_EQ(copy->primitiveValue(QStringLiteral("data")).toByteArray(), large);
}

TEST_F(ModelToolFrame, StoreOpensInSqliteWithEntityTables)
{
    // Reads the file from a separate process while the fixture still has the store open. The
    // sqlite3 command-line program must be on the path; otherwise waitForFinished returns false
    // and the test stops.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {storePath(),
                  QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"
                                 "SELECT count(*) FROM BookNote WHERE zindex < 0;")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    const QString out = QString::fromUtf8(sqlite.readAllStandardOutput());
    // Splitting into lines compares whole names, so "Book" is not satisfied by "BookNote".
    for (const char *table : {"Activity", "Book", "BookComment", "BookConfig", "BookNote",
                              "BookNoteSync", "BookTag", "Media", "Setting", "Topic", "User"})
        EXPECT_TRUE(out.split(QLatin1Char('\n')).contains(QLatin1String(table))) << table;
    // The count is the last line printed. The leading newline in the comparison makes a count such
    // as 11 fail, since only a line of exactly "1" matches.
    EXPECT_TRUE(out.trimmed().endsWith(QLatin1String("\n1"))) << out.toStdString(); // n19 is hidden
}
