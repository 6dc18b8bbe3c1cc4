// SPDX-License-Identifier: AGPL-3.0-or-later
// The manager's side of the sync pass: what a sync check result marks and binds, a notebook
// changed while it syncs, the pass's end, and the local side of a notebook gone on the
// service (saved at once; a linked notebook's notes go to the Trash).
#include "NoteSyncFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notesync/EverNoteSyncManager.h>
#include <notesync/NoteServiceQueue.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

using namespace notesynctest;

namespace {

// Does nothing when its turn comes, so a test sees which operations the manager asks for without
// any call to the service.
class NoOperation final : public NoteServiceOperation
{
public:
    using NoteServiceOperation::NoteServiceOperation;
    void main() override {}
};

// Replaces the binding and sync operations with recorders and then plays the service's part by
// calling the manager directly. Each test hands in results and reads the notebooks' marks, the
// operations made and the notifications posted.
class SyncPassTest : public NoteSyncFixture
{
protected:
    void SetUp() override
    {
        NoteSyncFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Each recorder writes the kind, a space, the topic id and the joined notebook list. A
        // binding without a topic id therefore reads "binding nb-new".
        for (const char *kind : {"binding", "sync"})
            EverNoteSyncManager::registerOperation(
                QString::fromLatin1(kind), [this, kind](const QVariantMap &args, EverNoteSyncManager *) {
                    made << QString::fromLatin1(kind) + QLatin1Char(' ')
                                + args.value(QStringLiteral("topicid")).toString()
                                + args.value(QStringLiteral("notebooks")).toStringList().join(QLatin1Char(','));
                    return std::make_shared<NoOperation>(QString::fromLatin1(kind));
                });
        EverNoteSyncManager::Environment env;
        env.prompts = prompts;
        // Keeps the manager's own timers short, so a pass ends well within a test's wait.
        env.timeScale = 0.01;
        manager = std::make_unique<EverNoteSyncManager>(env);
        // The fetch's reports come first, before what a test posts and checks.
        ASSERT_TRUE(waitForStartUpFetch(*manager));
        NotificationCenter::defaultCenter()->addObserver(&observer, QString(), nullptr,
                                                         [this](const Notification &n) { posted << n.name; });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        // The registry is static and outlives the fixture, while the recorders capture it, so they
        // are taken out before the fixture goes.
        EverNoteSyncManager::registerOperation(QStringLiteral("binding"), nullptr);
        EverNoteSyncManager::registerOperation(QStringLiteral("sync"), nullptr);
        manager.reset();
        NoteSyncFixture::TearDown();
    }
    // Uses the id as the title too. A null guid leaves the topic without a notebook on the
    // service, as the export test needs; the link mark is written only for a linked notebook.
    QlTopic *bound(const char *id, const char *guid, bool linked = false)
    {
        QVariantMap v{{QStringLiteral("localbookmd5"), QString(32, QLatin1Char('a'))}};
        if (guid)
            v.insert(QStringLiteral("evernoteid"), QString::fromLatin1(guid));
        if (linked)
            v.insert(QStringLiteral("islink"), true);
        return addTopic(QString::fromLatin1(id), QString::fromLatin1(id), v);
    }
    std::unique_ptr<EverNoteSyncManager> manager;
    QObject observer;
    QStringList made, posted;
};

TEST_F(SyncPassTest, CheckResultsMarkBindAndSync)
{
    QlTopic *a = bound("A", "nb-a");
    QlTopic *b = bound("B", "nb-b");
    // The count kept from the last finished pass. A check result is compared with it to tell
    // whether the service has changed.
    tool()->getSetting()->setValueForKey(QStringLiteral("lastsyncusn"), 5);

    // The same update count: nothing to bind, the pass starts at once.
    manager->checkSyncResult({{QStringLiteral("usn"), 5}});
    EXPECT_EQ(made, QStringList()) << "no notebook is dirty yet";
    EXPECT_TRUE(manager->passTimerActive());
    // The pass timer stopping is the sign that the pass is over. The notification is looked for
    // only then, as it could still have come before.
    ASSERT_TRUE(waitFor([&] { return !manager->passTimerActive(); }));
    EXPECT_FALSE(posted.contains(QStringLiteral("EvernoteSyncFinish"))) << "nothing came down";

    // A changed count with a list: the listed bound notebook is dirty, the unknown one bound.
    made.clear();
    // 9 differs from the stored 5, so the list is gone through: nb-a belongs to A, which is
    // marked, and nb-new belongs to no topic, which calls for a binding. B is not listed and stays
    // unmarked.
    manager->checkSyncResult({{QStringLiteral("usn"), 9},
                              {QStringLiteral("notebooks"), QStringList{"nb-a", "nb-new"}}});
    EXPECT_TRUE(a->evernotedirty().toBool());
    EXPECT_FALSE(b->evernotedirty().toBool());
    EXPECT_EQ(made, QStringList{"binding nb-new"});
    EXPECT_EQ(manager->currentSyncUsn(), 9);

    // Without a list every notebook is dirty; the pass syncs them, and the count is stored.
    made.clear();
    // Adds B to the notebook already marked, so two operations are made, and they are counted
    // before the event loop runs again. The count 10 is read from the settings only after the pass
    // has ended, since that is when it is kept.
    manager->checkSyncResult({{QStringLiteral("usn"), 10}});
    EXPECT_TRUE(b->evernotedirty().toBool());
    EXPECT_EQ(made.size(), 2);
    ASSERT_TRUE(waitFor([&] { return !manager->passTimerActive(); }));
    EXPECT_EQ(tool()->getSetting()->valueForKey(QStringLiteral("lastsyncusn")).toLongLong(), 10);

    // A notebook changed while it syncs stays dirty; the cloud's own mark is not the note
    // service's.
    manager->beginSyncTopic(QStringLiteral("A"));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("TopicSetDirty"), nullptr, {{QStringLiteral("topicid"), QStringLiteral("A")}});
    manager->syncUsn({{QStringLiteral("topicid"), QStringLiteral("A")}, {QStringLiteral("usn"), 11},
                      {QStringLiteral("download"), 2}});
    EXPECT_TRUE(a->evernotedirty().toBool());
    manager->beginSyncTopic(QStringLiteral("B"));
    // Set during B's sync, like the change to A, but without the notification. It neither keeps
    // the note service's mark nor is cleared along with it.
    b->setValueForKey(QStringLiteral("syncdirty"), true);
    manager->syncUsn({{QStringLiteral("topicid"), QStringLiteral("B")}, {QStringLiteral("usn"), 12}});
    EXPECT_FALSE(b->evernotedirty().toBool());
    EXPECT_TRUE(b->syncdirty().toBool()) << "the cloud engine's pending upload stays";
}

TEST_F(SyncPassTest, ANotebookGoneOnTheServiceKeepsOrTrashesItsNotes)
{
    bound("OWN", "nb-own");
    bound("LINK", "ln-1", true);
    for (const char *topic : {"OWN", "LINK"}) {
        auto *n = dynamic_cast<QlBookNote *>(tool()->managedObjectContext()->insertNewObject(QStringLiteral("BookNote")));
        n->setPrimitiveValue(QStringLiteral("noteid"), QStringLiteral("note-") + QString::fromLatin1(topic));
        n->setPrimitiveValue(QStringLiteral("topicid"), QString::fromLatin1(topic));
    }
    // Saved here so that any unsaved change found later can only come from handling the deletion.
    save();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("DeleteNotebook"), nullptr, {{QStringLiteral("topicid"), QStringLiteral("OWN")}});
    // The notebook's own topic survives, and its note keeps its id: losing the copy on the service
    // does not touch what was written here.
    ASSERT_TRUE(tool()->getTopicFromId(QStringLiteral("OWN")));
    EXPECT_TRUE(tool()->getNoteFromId(QStringLiteral("note-OWN")));

    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("DeleteNotebook"), nullptr, {{QStringLiteral("topicid"), QStringLiteral("LINK")}});
    // Checked before anything else could save. The handler has to store its deletion itself, as
    // nothing in the test does so after the notification.
    EXPECT_FALSE(tool()->managedObjectContext()->hasChanges()) << "saved at once";
    EXPECT_FALSE(tool()->getTopicFromId(QStringLiteral("LINK")));
    EXPECT_FALSE(tool()->getNoteFromId(QStringLiteral("note-LINK")));
    // Moving to the Trash renames the note: the old id gets DELETED_ in front, so a search for the
    // old id finds nothing while the note itself remains.
    EXPECT_TRUE(tool()->getNoteFromId(QStringLiteral("DELETED_note-LINK"))) << "in the Trash";
}

TEST_F(SyncPassTest, ExportDialogueKeepsTheFirstRequestAndPassesTheAnswers)
{
    // Filled when the export operation is made, so a config that is no longer empty means all
    // questions have been answered and the export has begun.
    QVariantMap config;
    EverNoteSyncManager::registerOperation(
        QStringLiteral("export"), [&config](const QVariantMap &args, EverNoteSyncManager *) {
            config = args.value(QStringLiteral("config")).toMap();
            return std::make_shared<NoOperation>(QStringLiteral("export"));
        });
    QlTopic *fresh = bound("FRESH", nullptr);
    QlTopic *again = bound("AGAIN", nullptr);
    // The identity of an earlier export is what brings up the overwrite question.
    again->setExportevernoteid(QStringLiteral("note-earlier"));
    save();
    Q_UNUSED(fresh)

    // Never exported: no overwrite question; Yes to the documents, No to the map.
    prompts->answers = {0, 1};
    manager->exportNotebook({{QStringLiteral("topicid"), QStringLiteral("FRESH")},
                             {QStringLiteral("notebookGuid"), QStringLiteral("nb-x")}});
    ASSERT_TRUE(waitFor([&] { return !config.isEmpty(); }));
    EXPECT_EQ(prompts->asked.size(), 2);
    EXPECT_TRUE(config.value(QStringLiteral("exportingPdf")).toBool());
    EXPECT_FALSE(config.contains(QStringLiteral("mindmapPdf")));
    EXPECT_FALSE(config.value(QStringLiteral("alwaysCreateNew")).toBool());
    EXPECT_EQ(config.value(QStringLiteral("notebookGuid")).toString(), QStringLiteral("nb-x"));

    // Exported before: a second request while the question is open is refused, and said so;
    // "Create New" reaches the export.
    config.clear();
    prompts->asked.clear();
    // The first answer goes to the notice about the waiting export, the second picks "Create New",
    // and the last two say No to the documents and the map.
    prompts->answers = {0, 1, 1, 1};
    manager->exportNotebook({{QStringLiteral("topicid"), QStringLiteral("AGAIN")}});
    // Sent with no wait after the first request. The notice is recorded before the overwrite
    // question, so the first call had only been held and had not asked yet.
    manager->exportNotebook({{QStringLiteral("topicid"), QStringLiteral("AGAIN")},
                             {QStringLiteral("notebookGuid"), QStringLiteral("second")}});
    ASSERT_TRUE(waitFor([&] { return !config.isEmpty(); }));
    ASSERT_GE(prompts->asked.size(), 2);
    EXPECT_TRUE(prompts->asked.first().contains(QStringLiteral("Another export is waiting")));
    EXPECT_TRUE(prompts->asked.at(1).contains(QStringLiteral("exported before")));
    EXPECT_TRUE(config.value(QStringLiteral("alwaysCreateNew")).toBool());
    EXPECT_FALSE(config.contains(QStringLiteral("notebookGuid"))) << "the first request is kept";
    // The held request has to be let go once its export starts, or every later export would be
    // refused.
    EXPECT_FALSE(manager->hasHeldExport());
    // The factory refers to the local config, so it must not stay registered after this function
    // ends.
    EverNoteSyncManager::registerOperation(QStringLiteral("export"), nullptr);
}

} // namespace
