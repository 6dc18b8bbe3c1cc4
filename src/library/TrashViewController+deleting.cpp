// SPDX-License-Identifier: AGPL-3.0-or-later
// Deleting for good: the ticked records, a whole section, or the whole Trash on the fast
// worker. Exactly the chosen records go; each notebook is deleted and saved as a whole, and
// the shared undo history is cleared afterwards so that no undo reaches a deleted record.
#include "TrashViewController.h"
#include "QlUIHomeNotesController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <db/TrashedNotes.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QSet>

namespace {

// Commands here ask through an alert, then pass record ids to helpers that take the QlModelTool as
// an argument, so the same code serves the main thread and a worker block. The helpers leave
// saving to their caller, except emptyAllWork, which saves as it goes. deleteForever and empty
// work inline and reload their screen; emptying everything closes the screen first and goes on in
// emptyAll, which holds no pointer to it. Undo is cleared only after the last save.
const QString kDeletedPrefix = QStringLiteral("DELETED_");

int runTrashAlert(const AlertRequest &request)
{
    return TrashViewController::prompts()->runAlert(request);
}

void clearUndoHistory()
{
    if (QlUndoManager *undo = QlUndoManager::sharedInstance())
        undo->clearAll();
}

} // namespace

// A note qualifies when its own id and its topic id carry the prefix and its topic is in the first
// list or missing from the second. A topic in both lists or in neither therefore counts, and one
// found only in the second does not.
QStringList TrashViewController::trashedNoteIds(QlModelTool &tool)
{
    // The notes the Trash's notes section lists.
    const auto [live, trashed] = TrashedNotes::topicsOf(tool);
    store::FetchRequest notes(QStringLiteral("BookNote"));
    notes.setPredicateFormat(QStringLiteral("noteid beginswith \"DELETED_\" and topicid beginswith \"DELETED_\" "
                                            "and (topicid in %@ or not (topicid in %@))"),
                             {QVariant(live), QVariant(trashed)});
    notes.setPropertiesToFetch({QStringLiteral("noteid")});
    QStringList ids;
    for (const QVariantMap &row : tool.fetchRows(notes))
        ids << row.value(QStringLiteral("noteid")).toString();
    return ids;
}

// Returns how many were deleted, which may be fewer than the ids given, since unknown ids and ids
// without the prefix are skipped. Nothing is saved here.
int TrashViewController::deleteTrashedNotes(QlModelTool &tool, const QStringList &noteids)
{
    int deleted = 0;
    for (const QString &id : noteids) {
        // Only trash copies: a live note never goes from here.
        if (!id.startsWith(kDeletedPrefix) || !tool.getNoteFromId(id))
            continue;
        tool.deleteBookNote(id);
        ++deleted;
    }
    return deleted;
}

void TrashViewController::deleteTopicForGood(QlModelTool &tool, const QString &topicid, bool archiveMode)
{
    // Only records of the Trash or the Archive.
    if (!topicid.startsWith(kDeletedPrefix) && !topicid.startsWith(QStringLiteral("BACKUP$")))
        return;
    tool.deleteTopicNotesDisableTrash(topicid, archiveMode);
    // An emptied trashed notebook has nothing left to recover: its record goes too.
    if (topicid.startsWith(kDeletedPrefix)) {
        // Asked only after the notes are deleted: a trashed notebook that still has notes keeps
        // its record. A BACKUP$ record does not get this step.
        if (QlTopic *topic = tool.getTopicFromId(topicid); topic && !tool.hasNotesInTopic(topicid))
            tool.deleteFromContext(topic);
    }
}

void TrashViewController::deleteForever()
{
    // Cancel is button 0 and Delete button 1, so any other answer leaves the records alone.
    if (runTrashAlert({QString(), tr("DeleteForeverAlertMsg"), QString(), {tr("CancelButton"), tr("DeleteButton")}}) != 1)
        return;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    if (!m_archiveMode && currentSection() == Section::CardsNotes) {
        if (m_notes) {
            deleteTrashedNotes(*tool, m_notes->tableView()->selNotes().values());
            tool->savedb();
            clearUndoHistory();
            m_notes->loadNotes(m_notes->searchText());
        }
        refreshCommands();
        return;
    }
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
    const QStringList ticked = m_selTopics.values();
    for (const QString &topicid : ticked) {
        deleteTopicForGood(*tool, topicid, m_archiveMode);
        tool->savedb();
    }
    // Comes after the deletions, since a deleted note's media counts as unused only once the note
    // is gone; the save below keeps the result.
    tool->clearUnusedMedias();
    tool->savedb();
    clearUndoHistory();
    trashViewModeChanged();
    post(QStringLiteral("StopWaitHUD"));
}

void TrashViewController::empty()
{
    if (m_archiveMode)
        return;
    const int choice = runTrashAlert({QString(), tr("Empty all or current section of Trash"), QString(),
                                      {tr("ALL"), tr("Current"), tr("CancelButton")}});
    // 0 is ALL, 1 is Current and 2 is Cancel; a negative answer also counts as no choice.
    if (choice == 2 || choice < 0)
        return;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    if (choice == 0) {
        dismissModalViewController();
        // Tied to the notification center and not to this screen, whose destructor cancels its own
        // delayed calls; the block holds only the tool. emptyAll asks for confirmation itself, so
        // none is asked on this path.
        DelayedCall::perform(NotificationCenter::defaultCenter(), QStringLiteral("emptyTrash"), 200,
                             [tool] { emptyAll(false, tool); });
        return;
    }
    if (runTrashAlert({QString(), tr("DeleteForeverAlertMsg"), QString(), {tr("CancelButton"), tr("DeleteButton")}}) != 1)
        return;
    if (currentSection() == Section::CardsNotes) {
        // Takes the ids from the store and not from the table, so a search text that narrows the
        // list does not narrow what is deleted.
        deleteTrashedNotes(*tool, trashedNoteIds(*tool));
        tool->clearUnusedMedias();
        tool->savedb();
        clearUndoHistory();
        if (m_notes)
            m_notes->loadNotes(m_notes->searchText());
        refreshCommands();
        return;
    }
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
    for (const QVariantMap &item : std::as_const(m_deletedTopics)) {
        deleteTopicForGood(*tool, item.value(QStringLiteral("topicid")).toString(), m_archiveMode);
        tool->savedb();
    }
    tool->clearUnusedMedias();
    tool->savedb();
    clearUndoHistory();
    trashViewModeChanged();
    post(QStringLiteral("StopWaitHUD"));
}

QPair<int, int> TrashViewController::emptyAllWork(QlModelTool &tool, bool archiveMode)
{
    int notebooks = 0, notes = 0;
    const QList<QVariantMap> items = archiveMode ? tool.getTopicsInArchivesAsRows() : tool.getTopicsInTrashAsRows();
    // Whole notebooks go in portions of about this many notes, each portion one save: a stop
    // between two saves leaves every notebook either whole or gone.
    constexpr int kPortionNotes = 5000;
    // Which notebooks go is read first, while nothing is pending: one notebook's deletion
    // touches no other notebook's notes.
    QList<std::pair<QString, int>> going;
    for (const QVariantMap &item : items) {
        const QString topicid = item.value(QStringLiteral("topicid")).toString();
        // The same two tests as in sectionOf: a record that fails both is shown in no section, and
        // is neither deleted nor counted here. The count is read now because the notes are gone
        // later.
        if (tool.hasNotesNotHidden(topicid) || tool.hasNotesExcludeTOC(topicid, true))
            going.append({topicid, int(tool.getNoteCount(topicid))});
    }
    int unsaved = 0;
    for (const auto &[topicid, count] : std::as_const(going)) {
        ++notebooks;
        notes += count;
        deleteTopicForGood(tool, topicid, archiveMode);
        // Counts of 3000, 1500 and 800 add up to 5300, so the save comes after the third notebook
        // and the sum starts again at 0. A notebook with count 0 still adds 1, so a long run of
        // them also reaches a save.
        unsaved += std::max(count, 1);
        if (unsaved >= kPortionNotes) {
            tool.savedb();
            unsaved = 0;
        }
    }
    tool.savedb();
    if (!archiveMode) {
        notes += deleteTrashedNotes(tool, trashedNoteIds(tool));
        tool.savedb();
    }
    tool.clearUnusedMedias();
    tool.savedb();
    return {notebooks, notes};
}

void TrashViewController::emptyAll(bool archiveMode, std::shared_ptr<QlModelTool> tool,
                                   std::function<void(int, int)> reported)
{
    if (!tool || runTrashAlert({tr("Trash Empty"), tr("DeleteForeverAlertMsg"), QString(),
                                {tr("CancelButton"), tr("DeleteButton")}}) != 1)
        return;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    AppDelegate *app = AppDelegate::sharedInstance();
    QObject *rootView = app ? app->rootView(app->window()) : nullptr;
    center->postNotificationName(QStringLiteral("WaitHUD"), nullptr,
                                 {{QStringLiteral("view"), QVariant::fromValue<QObject *>(rootView)}});
    // Runs on the main thread after a worker run and on the caller's thread otherwise, and takes
    // the wait display down before the result alert opens. reported is called last, and not at all
    // when the user declines.
    auto finish = [reported](QPair<int, int> counts) {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), nullptr);
        clearUndoHistory();
        runTrashAlert({QString(),
                       tr("%1 and %2 were deleted.")
                           .arg(tr("%n notebook(s)", nullptr, counts.first), tr("%n note(s)", nullptr, counts.second)),
                       QString(), {tr("OKButton")}});
        if (reported)
            reported(counts.first, counts.second);
    };
    // Pending edits must reach the store now: the worker block resets the tool's context before it
    // starts.
    tool->savedb();
    AsyncTaskManager *fast = app ? app->asyncTaskManagerFast() : nullptr;
    if (!fast) {
        finish(emptyAllWork(*tool, archiveMode));
        return;
    }
    fast->performBlockDbTool(
        [tool, archiveMode, finish] {
            if (store::Context *context = tool->managedObjectContext())
                context->reset();
            const QPair<int, int> counts = emptyAllWork(*tool, archiveMode);
            AsyncTaskManager::performBlockOnMain([finish, counts] { finish(counts); });
        },
        tool);
}
