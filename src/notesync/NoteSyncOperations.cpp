// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSyncOperations.h"
#include "EverNoteSyncManager.h"
#include "FacadeNoteService.h"
#include "NoteServiceQueue.h"
#include "NoteSyncLog.h"

#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <notesync/enml/NoteSyncCheck.h>
#include <notesync/enml/NoteSyncPass.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QPointer>

namespace notesync {

namespace {

// The operation's thread context, reset, with every save merged into the main context (the
// operation waits for the merge, so what it reports afterwards is already there).
class WorkerContext
{
public:
    WorkerContext() : m_tool(QlModelTool::globalInstance())
    {
        m_context = m_tool ? m_tool->managedObjectContext() : nullptr;
        if (!m_context)
            return;
        // The context belongs to the thread and outlasts the operation, so records read earlier
        // are dropped and this operation starts from what the store holds now.
        m_context->reset();
        // The direct connection runs the merge inside the save itself, on the worker: save() does
        // not go on until the main context has the changes.
        m_merge = QObject::connect(
            m_context, &store::Context::didSave, m_context,
            [](const store::SaveNotification &saved) { SyncOperation::merge(saved); },
            Qt::DirectConnection);
    }
    // Without this the connection would stay on the thread's context, and by the third operation
    // one save would be merged three times.
    ~WorkerContext() { QObject::disconnect(m_merge); }
    // Null when either the tool or its context is missing, so the operations need only this one
    // test before they start.
    QlModelTool *tool() const { return m_context ? m_tool.get() : nullptr; }

    // NoteServiceOperation keeps its helpers protected: the operations below share them.
    class SyncOperation : public NoteServiceOperation
    {
    public:
        using NoteServiceOperation::NoteServiceOperation;
        // Unlike mergeChangesToMain, this waits for the main thread. The tool is looked up inside
        // the lambda because globalInstance() answers for the calling thread, and here it must be
        // the main one.
        static void merge(const store::SaveNotification &saved)
        {
            performOnMainAndWait([saved] {
                if (auto main = QlModelTool::globalInstance())
                    main->mergeChangesFromContextDidSave(saved);
            });
        }
        using NoteServiceOperation::performOnMain;
        using NoteServiceOperation::performOnMainAndWait;
    };

private:
    std::shared_ptr<QlModelTool> m_tool;
    store::Context *m_context = nullptr;
    QMetaObject::Connection m_merge;
};

using SyncOperation = WorkerContext::SyncOperation;

void post(const QString &name, const QVariantMap &info = {}, QObject *sender = nullptr)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, sender, info);
}

// The returned function is called on the worker and holds it until the manager has been told. The
// weak pointer is tested only on the main thread, so the manager may be gone by then and the call
// does nothing.
std::function<void(double)> rateLimitOf(QPointer<EverNoteSyncManager> manager)
{
    return [manager](double seconds) {
        SyncOperation::performOnMainAndWait([manager, seconds] {
            if (manager)
                manager->rateLimitReached(seconds);
        });
    };
}

class CheckOperation final : public SyncOperation
{
public:
    // What the check needs from the manager and the UI status is copied here, before the operation
    // is queued; main() then works on the copies. `manager` must not be null, as it is read at
    // once.
    CheckOperation(QVariantMap info, EverNoteSyncManager *manager)
        : SyncOperation(QStringLiteral("check")), m_info(std::move(info)), m_manager(manager),
          m_user(manager->userInfo())
    {
        // Replaces any "linkedmaps" the caller passed, so the check works from the stored value.
        m_info.insert(QStringLiteral("linkedmaps"),
                      QlModelTool::getUiStatus().value(QStringLiteral("linkedmaps")));
    }
    void main() override
    {
        WorkerContext context;
        if (!context.tool())
            return;
        FacadeNoteService service(m_user);
        QPointer<EverNoteSyncManager> manager = m_manager;
        SyncCheck::Callbacks cb;
        cb.rateLimitReached = rateLimitOf(manager);
        // Posted without waiting: the check goes on while the notebook's deletion is still to come
        // on the main thread.
        cb.deleteTopic = [](const QString &topicid) {
            performOnMain([topicid] { post(QStringLiteral("DeleteNotebook"), {{QStringLiteral("topicid"), topicid}}); });
        };
        // Waits, unlike deleteTopic, so the new maps are stored before the check takes its next
        // step.
        cb.setLinkedmaps = [](const QVariantMap &maps) {
            performOnMainAndWait([maps] { QlModelTool::setUiStatusValue(QStringLiteral("linkedmaps"), maps); });
        };
        const QVariantMap result = SyncCheck(&service, context.tool(), m_info, cb).run();
        NoteService::LinkedNotebookScope closed(&service);
        // The flag is looked at only after run() has returned: cancelling does not cut the check
        // short here, it keeps its result from the manager.
        if (isCancelled())
            return;
        performOnMain([manager, result] {
            if (manager)
                manager->checkSyncResult(result);
        });
    }

private:
    QVariantMap m_info;
    QPointer<EverNoteSyncManager> m_manager;
    QVariantMap m_user;
};

class BindingOperation final : public SyncOperation
{
public:
    BindingOperation(QStringList notebooks, QStringList linked, EverNoteSyncManager *manager)
        : SyncOperation(QStringLiteral("binding")), m_notebooks(std::move(notebooks)),
          m_linked(std::move(linked)), m_manager(manager), m_user(manager->userInfo())
    {
    }
    void main() override
    {
        QPointer<EverNoteSyncManager> manager = m_manager;
        // Used twice: as the binding's own callback, and below when there is no store to bind
        // against.
        auto syncEvernote = [manager] {
            performOnMain([manager] {
                if (manager)
                    manager->syncEvernote();
            });
        };
        WorkerContext context;
        if (!context.tool()) {
            // The sync that follows a binding is still asked for, so the chain does not end here
            // just because there was nothing to bind with.
            syncEvernote();
            return;
        }
        FacadeNoteService service(m_user);
        // Declared after the service, so it is destroyed first, while the service it points to
        // still exists.
        NoteService::LinkedNotebookScope closed(&service);
        NotebookBinding::Callbacks cb;
        cb.rateLimitReached = rateLimitOf(manager);
        // Here the id is the service's guid, not a topicid as in CheckOperation. It is looked up
        // on the main thread, in that thread's own context, and a guid without a topic posts
        // nothing.
        cb.deleteTopic = [](const QString &serviceGuid) {
            performOnMain([serviceGuid] {
                auto tool = QlModelTool::globalInstance();
                if (QlTopic *t = tool ? tool->getTopicFromEvernoteId(serviceGuid) : nullptr)
                    post(QStringLiteral("DeleteNotebook"), {{QStringLiteral("topicid"), t->topicid()}});
            });
        };
        cb.syncEvernote = syncEvernote;
        NotebookBinding(&service, context.tool(), m_notebooks, m_linked, cb).run();
    }

private:
    QStringList m_notebooks;
    QStringList m_linked;
    QPointer<EverNoteSyncManager> m_manager;
    QVariantMap m_user;
};

// One notebook's pass, or the import of chosen notes into it.
class PassOperation final : public SyncOperation
{
public:
    // The read marks are a snapshot from the time of queuing; marks written while the operation
    // waits its turn are not in the copy the pass receives.
    PassOperation(const QString &name, QVariantMap args, EverNoteSyncManager *manager)
        : SyncOperation(name), m_args(std::move(args)), m_manager(manager),
          m_user(manager->userInfo()),
          m_readMarks(QlModelTool::getUiStatus().value(QStringLiteral("actsyncinfo")).toMap())
    {
        QObject *requester = m_args.value(QStringLiteral("requester")).value<QObject *>();
        m_requester = requester;
        // Remembers that someone asked, since the weak pointer alone cannot tell "nobody asked"
        // from "the asker has been destroyed".
        m_hadRequester = requester != nullptr;
    }
    void main() override
    {
        WorkerContext context;
        if (!context.tool())
            return;
        FacadeNoteService service(m_user);
        NoteService::LinkedNotebookScope closed(&service);
        QPointer<EverNoteSyncManager> manager = m_manager;
        const QString topicid = m_args.value(QStringLiteral("topicid")).toString();
        NoteSyncPass::Report report;
        report.actsyncinfo = m_readMarks;
        // This and syncUsn wait for the manager, so its bookkeeping keeps step with the pass; the
        // refresh further down is only queued.
        report.beginSyncTopic = [manager](const QString &id) {
            performOnMainAndWait([manager, id] {
                if (manager)
                    manager->beginSyncTopic(id);
            });
        };
        report.syncUsn = [manager](const QVariantMap &result) {
            performOnMainAndWait([manager, result] {
                if (manager)
                    manager->syncUsn(result);
            });
        };
        report.rateLimitReached = rateLimitOf(manager);
        report.refreshAfterDBChange = [](const QString &id) {
            performOnMain([id] { post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), id}}); });
        };
        // Reads the map afresh on the main thread instead of using m_readMarks, so other keys
        // survive. With a snapshot of {a: 5} and b: 7 stored since, a new mark of 9 for a leaves
        // {a: 9, b: 7}.
        report.syncActUsn = [](const QString &key, qint64 usn) {
            performOnMain([key, usn] {
                QVariantMap marks = QlModelTool::getUiStatus().value(QStringLiteral("actsyncinfo")).toMap();
                marks.insert(key, usn);
                QlModelTool::setUiStatusValue(QStringLiteral("actsyncinfo"), marks);
            });
        };
        // Capturing `this` holds because the queue keeps its shared pointer to the operation until
        // main() has returned.
        report.importFinished = [this](bool ok) { importFinished(ok); };
        NoteSyncPass pass(&service, context.tool(), UserDefaults::standardUserDefaults(), topicid, report);
        // One class serves both kinds, told apart by the name given at registration. "notelist"
        // and "rootnote" are read only for an import; any other name runs the notebook's sync,
        // whose failure goes to the log.
        if (name() == QLatin1String("import"))
            pass.impoartMain(m_args.value(QStringLiteral("notelist")).toStringList(),
                             m_args.value(QStringLiteral("rootnote")).toString());
        else if (!pass.syncNotebookMain())
            qCInfo(lcNoteSync) << "note sync of" << topicid << "stopped:" << pass.failure();
    }

    // An import has someone waiting for its end, so one cancelled in the queue reports false; a
    // dropped sync ends without a word.
    void dropped() override
    {
        // Signing out or a rate limit ended the queue before the import's turn.
        if (name() == QLatin1String("import"))
            importFinished(false);
    }

private:
    // The import's end, told on the main thread to whoever asked for it.
    void importFinished(bool ok) const
    {
        // Captures copies rather than `this`, as the operation may be destroyed before the main
        // thread gets here. An asker that still exists is named in the notification, one that has
        // closed gets none, and an import nobody signed for is announced without a requester.
        performOnMain([asker = m_requester, hadAsker = m_hadRequester, ok] {
            if (hadAsker && !asker)
                return; // the pane that asked has closed
            QVariantMap info{{QStringLiteral("importOK"), ok}};
            if (asker)
                info.insert(QStringLiteral("requester"), QVariant::fromValue<QObject *>(asker.data()));
            post(QStringLiteral("EvernoteImportFinished"), info);
        });
    }

    QVariantMap m_args;
    QPointer<EverNoteSyncManager> m_manager;
    QVariantMap m_user;
    QVariantMap m_readMarks;
    QPointer<QObject> m_requester; // the pane that asked for an import
    bool m_hadRequester = false;
};

} // namespace

// Fills in the factories by which the manager makes operations from a kind and its arguments.
// Until this has run, importNotes in NoteServiceHooks.cpp finds no "import" and refuses.
void registerSyncOperations()
{
    EverNoteSyncManager::registerOperation(
        QStringLiteral("check"), [](const QVariantMap &args, EverNoteSyncManager *manager) {
            return std::make_shared<CheckOperation>(args, manager);
        });
    EverNoteSyncManager::registerOperation(
        QStringLiteral("binding"), [](const QVariantMap &args, EverNoteSyncManager *manager) {
            return std::make_shared<BindingOperation>(
                args.value(QStringLiteral("notebooks")).toStringList(),
                args.value(QStringLiteral("linknotebooks")).toStringList(), manager);
        });
    // `kind` points to a string literal, which lives as long as the code, so the factory may keep
    // the bare pointer after the loop ends.
    for (const char *kind : {"sync", "import"})
        EverNoteSyncManager::registerOperation(
            QString::fromLatin1(kind), [kind](const QVariantMap &args, EverNoteSyncManager *manager) {
                return std::make_shared<PassOperation>(QString::fromLatin1(kind), args, manager);
            });
}

void unregisterSyncOperations()
{
    // The list must name the same four kinds as registerSyncOperations; one left out would keep
    // its factory.
    for (const char *kind : {"check", "binding", "sync", "import"})
        EverNoteSyncManager::registerOperation(QString::fromLatin1(kind), nullptr);
}

} // namespace notesync
