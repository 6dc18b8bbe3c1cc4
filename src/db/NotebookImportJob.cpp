// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookImportJob.h"

#include "AsyncTaskManager.h"
#include "QlModelTool.h"

#include <platform/store/Context.h>

#include <QPointer>

#include <atomic>

// What the worker and the job share: the job may go (its window closed) while the worker runs.
struct NotebookImportJob::Shared
{
    // Set on cancel or when the job is destroyed, and never cleared, so a cancelled job stays
    // cancelled.
    std::atomic<bool> cancelled{false};
    // Progress in thousandths, cut to a whole number: a share of 0.4567 is stored as 456 and read
    // back as 0.456.
    std::atomic<int> permille{0};
};

NotebookImportJob::NotebookImportJob(QString path, AsyncTaskManager *worker, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_worker(worker),
      m_shared(std::make_shared<Shared>())
{}

NotebookImportJob::~NotebookImportJob()
{
    // The worker's block owns a reference to the shared state, so this flag outlives the job and
    // stops a running import at its next progress call.
    m_shared->cancelled = true;
}

void NotebookImportJob::start()
{
    // The worker only carries this pointer along; it is tested on the main thread, where the job
    // may be gone by then. The path is copied for the same reason.
    QPointer<NotebookImportJob> self = this;
    const QString path = m_path;
    m_worker->performBlock([self, path] {
        Result<NotebookImportPlan> plan =
            NotebookFileImport::prepare(path, QlModelTool::globalInstance().get());
        AsyncTaskManager::performBlockOnMain([self, plan] {
            if (self)
                self->planned(plan);
        });
    });
}

void NotebookImportJob::cancel()
{
    m_shared->cancelled = true;
}

double NotebookImportJob::progress() const
{
    return m_shared->permille.load() / 1000.0;
}

// Runs on the main thread, so the question can be asked here. It ends the job on a refusal or a
// cancel, otherwise hands the plan to the database worker.
void NotebookImportJob::planned(const Result<NotebookImportPlan> &plan)
{
    if (!plan) {
        finish({QString(), plan.error().message, false});
        return;
    }
    bool merge = false;
    if (plan->someExist()) {
        NotebookImportAsker *asker = NotebookImportAsker::instance();
        emit asking();
        const ImportChoice choice =
            asker ? asker->askReplaceMergeOrCancel(plan->existingTitles) : ImportChoice::Cancel;
        emit answered();
        if (choice == ImportChoice::Cancel) {
            finish({QString(), QString(), true});
            return;
        }
        merge = choice == ImportChoice::Merge;
    }
    // Preparing the file does not look at the flag, so a cancel made meanwhile or during the
    // question takes effect here, before any import is queued.
    if (m_shared->cancelled) {
        finish({QString(), QString(), true});
        return;
    }
    QPointer<NotebookImportJob> self = this;
    std::shared_ptr<Shared> shared = m_shared;
    // The copy shares ownership of the plan's temporary folder, which keeps the private copy of
    // the file on disk while the worker reads it.
    const NotebookImportPlan taken = *plan;
    m_worker->performBlockDbTool(
        [self, shared, taken, merge] {
            std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
            Result<QString> main = NotebookFileImport::run(
                taken, merge, tool.get(), nullptr, [shared](double share) {
                    shared->permille = int(share * 1000);
                    return !shared->cancelled;
                });
            Outcome outcome;
            store::Context *context = tool->managedObjectContext();
            if (!main) {
                // Nothing of a stopped import is kept (the run took back what it wrote); a
                // Cancel that comes after the run's save is too late and the import stands.
                if (context)
                    context->rollback();
                outcome.cancelled = main.error().code == NotebookFileImport::kImportStopped;
                // A stopped import leaves the refusal empty, so listeners can tell it from a
                // failure.
                if (!outcome.cancelled)
                    outcome.refusal = main.error().message;
            } else if ((context && context->hasChanges() && !tool->savedb())
                       || (!main->isEmpty() && !tool->getTopicFromId(*main))) {
                // A failed save on a worker drops what it held: nothing was imported.
                outcome.refusal = QStringLiteral("The imported notebook could not be saved.");
            } else {
                // An empty id also gets here, since the lookup above is skipped for it.
                outcome.mainTopicId = *main;
            }
            shared->permille = 1000;
            AsyncTaskManager::performBlockOnMain([self, outcome] {
                if (self)
                    self->finish(outcome);
            });
        },
        QlModelTool::globalInstance());
}

void NotebookImportJob::finish(const Outcome &outcome)
{
    // The first outcome wins. The flag is set before the signal, so a slot that calls back into
    // the job cannot cause a second one.
    if (m_finished)
        return;
    m_finished = true;
    emit finished(outcome);
}
