// SPDX-License-Identifier: AGPL-3.0-or-later
// Notebook files, notebook packages, document backups and history archives: written on a
// background task manager, then offered in a save panel that opens in Downloads.
#include "QlUIDetailViewController.h"

#include "NotebookPackage.h"
#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/SaveNotice.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <widgets/QlUIPopoverController.h>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>

// Saves the notebook, starts a wait display, writes the files through a task manager and returns
// to the main thread to report. appShareTopic and backupDocuments meet in
// writePackageInBackground, whose outcome goes to finishPackage and from there to a save panel.
// saveHistoryArchive has its own job, because its result is a list of notebook copies inside the
// database and not a file. The save has to come before the job, since the worker reads from the
// store, and both finishing methods end the wait that startWait began.
Q_DECLARE_LOGGING_CATEGORY(lcDocumentPane)

namespace {

AppPrompts *prompts()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->prompts() : nullptr;
}

// Work on a task manager's thread sees what the main thread saved just before.
void resetWorkerContext(QlModelTool &tool)
{
    // Resetting drops the loaded objects, so the next read comes from the store. A context with
    // unsaved changes is left alone, because the reset would throw them away.
    if (store::Context *context = tool.managedObjectContext(); context && !context->hasChanges())
        context->reset();
}

QString exportFolder()
{
    return QlStorePaths::processTempFolder(QStringLiteral("exports"));
}

} // namespace

void QlUIDetailViewController::observePackageNotifications()
{
    observeOwnWindow("AppShareTopic", [this](const QVariantMap &info) { appShareTopic(info); });
    observeOwnWindow("SaveHistoryArchive", [this](const QVariantMap &info) { saveHistoryArchive(info); });
    observeOwnWindow("BackupDocuments", [this](const QVariantMap &info) { backupDocuments(info); });
}

// Once this has been posted, an early exit must still go through finishPackage or
// finishHistoryArchive, which post StopWaitHUD with the unlock.
void QlUIDetailViewController::startWait()
{
    post(QStringLiteral("WaitHUD"),
         {{QStringLiteral("view"),
           QVariant::fromValue<QObject *>(m_root ? m_root->window() : nullptr)},
          {QStringLiteral("lock"), true}});
}

void QlUIDetailViewController::dismissTopicSwitch()
{
    if (m_popoverTopicSwitch) {
        QlUIPopoverController *popover = m_popoverTopicSwitch;
        // Cleared before the dismissal, so a call that comes back here while the popover closes
        // finds nothing left to dismiss.
        m_popoverTopicSwitch = nullptr;
        QlUIPopoverController::dismissAndRelease(popover, false);
    }
}

void QlUIDetailViewController::appShareTopic(const QVariantMap &info)
{
    dismissTopicSwitch();
    auto tool = QlModelTool::globalInstance();
    // Leaves before startWait, as no finishing method would run to end the wait.
    if (!tool)
        return;
    tool->savedb();
    startWait();
    delayAppShareTopic(info);
}

void QlUIDetailViewController::delayAppShareTopic(const QVariantMap &info)
{
    auto tool = QlModelTool::globalInstance();
    const QString topicid = info.value(QStringLiteral("topic")).toString();
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    if (!topic) {
        // The wait is already on, so the missing notebook is reported as an outcome with an empty
        // result instead of by a plain return.
        finishPackage({QString(), tr("The notebook no longer exists."), {}});
        return;
    }
    const bool package = info.value(QStringLiteral("package")).toBool();
    bool linked = false;
    if (topic->isFlashcardDeck()) {
        AppPrompts *ask = prompts();
        // Asked for card decks only. Yes is button 0; without a prompt service the answer is 1,
        // and the source notebooks stay out.
        const int answer =
            ask ? ask->runAlert({QString(),
                                 tr("Include the notebooks that the cards of \"%1\" come from?")
                                     .arg(topic->title()),
                                 QString(),
                                 {tr("Yes"), tr("No")}})
                : 1;
        linked = answer == 0;
        tool->savedb();
    }
    const QString name = QlTopic::exportName(topic->topicTitleWithFocus(false),
                                                   now().toLocalTime());
    // The title is read here and the block carries only strings and flags. The QlTopic belongs to
    // this thread's database tool, so the worker looks the notebook up again by its id.
    writePackageInBackground([topicid, name, package, linked](QlModelTool &worker, const QString &folder) {
        return NotebookPackage::writeNotebook(worker, topicid, name, package, linked, folder);
    });
}

void QlUIDetailViewController::backupDocuments(const QVariantMap &info)
{
    const QStringList md5s = info.value(QStringLiteral("bookMd5Arr")).toStringList();
    auto tool = QlModelTool::globalInstance();
    if (md5s.isEmpty() || !tool)
        return;
    startWait();
    tool->savedb();
    // Taken once, so all documents of one backup get the same time.
    const QDateTime stamp = now().toLocalTime();
    writePackageInBackground([md5s, stamp](QlModelTool &worker, const QString &folder) {
        return NotebookPackage::backupDocuments(worker, md5s, folder, stamp);
    });
}

void QlUIDetailViewController::writePackageInBackground(
    std::function<NotebookPackage::Outcome(QlModelTool &, const QString &)> write)
{
    const QString folder = exportFolder();
    AppDelegate *app = AppDelegate::sharedInstance();
    AsyncTaskManager *manager = app ? app->asyncTaskManagerFast() : nullptr;
    QPointer<QlUIDetailViewController> self(this);
    auto job = [self, folder, write = std::move(write)] {
        auto worker = QlModelTool::globalInstance();
        NotebookPackage::Outcome out;
        // exportFolder may return an empty string; the job then reports an error and never calls
        // write.
        if (folder.isEmpty()) {
            out.error = QObject::tr("No temporary folder could be made.");
        } else {
            resetWorkerContext(*worker);
            out = write(*worker, folder);
        }
        // Hands the outcome to the main thread, where the prompts and the save panel have to run,
        // and drops it if the pane has gone in the meantime.
        AsyncTaskManager::performBlockOnMain([self, out] {
            if (self)
                self->finishPackage(out);
        });
    };
    // Without a task manager the job runs at once on the calling thread and still reports through
    // the same block.
    if (manager)
        manager->performBlockDbTool(job, QlModelTool::globalInstance());
    else
        job();
}

void QlUIDetailViewController::finishPackage(const NotebookPackage::Outcome &out)
{
    post(QStringLiteral("StopWaitHUD"), {{QStringLiteral("unlock"), true}});
    AppPrompts *ask = prompts();
    if (!ask)
        return;
    if (out.result.isEmpty()) {
        // Nothing to save: no panel, and the user learns why.
        qCWarning(lcDocumentPane) << "export failed:" << out.error;
        ask->runAlert({QString(), tr("Nothing was exported."), out.error, {tr("OK")}});
        return;
    }
    // Documents left out do not stop the export: the user sees the list first and can then save
    // what was written.
    if (!out.leftOut.isEmpty()) {
        ask->runAlert({QString(), tr("Some documents could not be included."),
                       out.leftOut.join(QLatin1Char('\n')), {tr("OK")}});
    }
    // The name is split at its last dot, so "Plan.v2.zip" is offered as "Plan.v2" with the suffix
    // "zip".
    const QFileInfo result(out.result);
    const QString target = ask->runSavePanel(
        {result.completeBaseName(), result.suffix(),
         QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)});
    // An empty target means that no place was chosen; the method ends without a message.
    if (target.isEmpty())
        return;
    QString why;
    if (!savenotice::placeAndTell(ask, out.result, target, savenotice::Saved::Backup, &why))
        qCWarning(lcDocumentPane) << "backup not saved:" << why;
}

void QlUIDetailViewController::saveHistoryArchive(const QVariantMap &info)
{
    dismissTopicSwitch();
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    tool->savedb();
    startWait();
    const QString topicid = info.value(QStringLiteral("topic")).toString();
    // Local time to the second, fixed before the job starts, so a wait in the queue does not
    // change the key.
    const QString key = now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
    AppDelegate *app = AppDelegate::sharedInstance();
    AsyncTaskManager *manager = app ? app->asyncTaskManager() : nullptr;
    QPointer<QlUIDetailViewController> self(this);
    auto job = [self, topicid, key] {
        auto worker = QlModelTool::globalInstance();
        resetWorkerContext(*worker);
        const QStringList ids = worker->saveHistoryArchiveKey(topicid, key);
        AsyncTaskManager::performBlockOnMain([self, ids] {
            if (self)
                self->finishHistoryArchive(ids);
        });
    };
    if (manager)
        manager->performBlockDbTool(job, tool);
    else
        job();
}

void QlUIDetailViewController::finishHistoryArchive(const QStringList &ids)
{
    auto tool = QlModelTool::globalInstance();
    bool changed = false;
    for (const QString &id : ids) {
        QlTopic *copy = tool ? tool->getTopicFromId(id) : nullptr;
        // Only copies without a valid history date are stamped. With three ids, of which one is
        // not found and one is already dated, one copy is stamped and the database is saved once.
        if (copy && !copy->historydate().isValid()) {
            copy->setHistorydate(now());
            changed = true;
        }
    }
    if (changed)
        tool->savedb();
    post(QStringLiteral("StopWaitHUD"), {{QStringLiteral("unlock"), true}});
    if (ids.isEmpty()) {
        // A notebook without notes makes no copy; saying it was saved would mislead.
        showHud(tr("Nothing was archived: the notebook has no notes."), 2);
        return;
    }
    // Only the wording depends on this: study mode 3 says card deck, and other modes, or no board,
    // say notebook.
    const bool deck = m_board && m_board->studyMode() == 3;
    showHud(tr("The current version of the %1 has been saved to the history archive. "
               "(document not included)")
                .arg(deck ? tr("card deck") : tr("notebook")),
            2);
}
