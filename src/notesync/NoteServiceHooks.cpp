// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteServiceHooks.h"
#include "EverNoteSyncManager.h"
#include "EvernoteSession.h"
#include "EvernoteSettingsController.h"
#include "NoteSyncTexts.h"

#include <editor/NoteEditView.h>
#include <notebookpane/NotebookPaneServices.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationController.h>
#include <widgets/QlUIPopoverController.h>

#include <QTimer>

namespace notesync {

namespace {

// Lets the popover go once it is closed, by the user or after the picker handed its notes over.
class ChooserPopoverRelease final : public QlUIPopoverControllerDelegate
{
public:
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override
    {
        // Deferred, because the popover is still in the middle of calling this method.
        popover->deleteLater();
        // The delegate is made with new and handed over in presentNoteChooser with no other owner,
        // so it ends itself here; no member may be touched after this.
        delete this;
    }
};

bool importNotes(const QStringList &guids, const QString &topicid, const QString &rootNoteId,
                 QObject *requester)
{
    auto *manager = EverNoteSyncManager::sharedInstance();
    // False means that nothing was started, so the requester should expect no finishing
    // notification. "import" has a factory only between registerSyncOperations and
    // unregisterSyncOperations.
    if (!manager || guids.isEmpty() || topicid.isEmpty()
        || !EverNoteSyncManager::hasOperation(QStringLiteral("import")))
        return false;
    manager->importNoteListToTopicWithRootNote(guids, topicid, rootNoteId, requester);
    return true;
}

} // namespace

bool presentNoteChooser(QWidget *view)
{
    if (!view || !EverNoteSyncManager::sharedInstance())
        return false;
    auto *settings = new EvernoteSettingsController;
    settings->setNotesMode(true);
    auto *nav = new NavigationController(settings);
    QlUIPopoverController *popover = QlUIPopoverController::initWithContentViewController(nav, view);
    nav->setParent(popover); // the controllers go with the popover
    popover->setDelegate(new ChooserPopoverRelease);
    popover->setPopoverContentSize(QSize(500, 600));
    // Becomes null when the popover is destroyed, so the notification and the timer below can both
    // find out that it has already gone.
    QPointer<QlUIPopoverController> open(popover);
    NotificationCenter::defaultCenter()->addObserver(
        popover, QStringLiteral("ImportNotesFromEvernote"), nullptr, [open](const Notification &) {
            // The asker imports on the same notification; the chooser closes after it.
            QTimer::singleShot(0, open, [open] {
                // Checked again because the user may have closed the popover between the
                // notification and this turn of the event loop.
                if (open)
                    open->dismissPopoverAnimated(true);
            });
        });
    popover->presentPopoverFromRect(QRect(view->width() / 2, 0, 1, 1), view, PopoverArrow::Any, true);
    // Signed out, the chooser still opens but no notes are loaded into it. With `settings` as the
    // timer's context, closing the popover within the 200 ms drops the call instead of reaching a
    // deleted controller.
    if (EvernoteSession::shared().isAuthenticated())
        QTimer::singleShot(200, settings, [settings] { settings->loadChooser(); });
    return true;
}

void installNoteServiceHooks()
{
    NotebookPaneServices::noteServiceChooser() = [](QWidget *view, const QString &) {
        return presentNoteChooser(view);
    };
    NotebookPaneServices::noteServiceImport() = [](const QStringList &ids, const QString &topicid,
                                                   QObject *requester) {
        // The notebook pane's hook carries no root note, so an empty one is passed; the editor's
        // hook below has all four parameters and takes importNotes as it is.
        return importNotes(ids, topicid, QString(), requester);
    };
    NoteEditView::noteServiceChooser() = [](QWidget *over) { return presentNoteChooser(over); };
    NoteEditView::noteServiceImport() = importNotes;
}

void removeNoteServiceHooks()
{
    NotebookPaneServices::noteServiceChooser() = nullptr;
    NotebookPaneServices::noteServiceImport() = nullptr;
    NoteEditView::noteServiceChooser() = nullptr;
    NoteEditView::noteServiceImport() = nullptr;
}

} // namespace notesync
