// SPDX-License-Identifier: AGPL-3.0-or-later
// Saving the notebook database while the board shows, and the undo state of its buttons.
#include "QlUIZizidozevuController.h"
#include "QlUIDetailViewController.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlWindow.h>
#include <app/Reachability.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/SpeechService.h>
#include <platform/ui/Button.h>
#include <reader/BookViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QTimer>

namespace {
constexpr int kSaveCheckMs = 5000;
constexpr int kUndoStateMs = 1000;
constexpr int kDirtyDebounceMs = 3000;
} // namespace

void QlUIZizidozevuController::viewDidAppear()
{
    delete m_saveTimer;
    m_saveTimer = new QTimer(this);
    connect(m_saveTimer, &QTimer::timeout, this, &QlUIZizidozevuController::checkSave);
    m_saveTimer->start(kSaveCheckMs);
    delete m_refreshUndoRedoTimer;
    m_refreshUndoRedoTimer = new QTimer(this);
    connect(m_refreshUndoRedoTimer, &QTimer::timeout, this,
            qOverload<>(&QlUIZizidozevuController::delayRefreshUndoRedo));
    m_refreshUndoRedoTimer->start(kUndoStateMs);
    refreshUndoButtons();
}

void QlUIZizidozevuController::viewDidDisappear()
{
    delete m_saveTimer;
    m_saveTimer = nullptr;
    delete m_refreshUndoRedoTimer;
    m_refreshUndoRedoTimer = nullptr;
}

namespace {

// Whether a window of the application has made its board; each board saves what changed itself.
bool anyBoardMade(const AppDelegate &app)
{
    for (UIKitBridgeAppDelegate *scene : app.delegateSet())
        if (scene && scene->existingZizidozevuController())
            return true;
    return false;
}

} // namespace

void installUnboardedSaves()
{
    static QObject *saver = nullptr;
    if (saver)
        return;
    // Made once for the process and never destroyed, as the notification centre's observers are.
    saver = new QObject;
    saver->setObjectName(QStringLiteral("unboardedSaves"));
    // A notebook changed while no board is made (a first start's sample notebook, a change made
    // from the library alone) is saved after the same pause a board waits, and a failure is told
    // once per run of failures, as a board tells it: the board is not made for it. A board made
    // meanwhile did not hear the change; saving again once it has saved finds nothing to save,
    // and the board tells its own failures.
    NotificationCenter::defaultCenter()->addObserver(
        saver, QStringLiteral("TopicSetDirty"), nullptr, [](const Notification &) {
            DelayedCall::perform(saver, QStringLiteral("delaySave"), kDirtyDebounceMs, [] {
                static bool failing = false;
                if (AppDelegate *app = AppDelegate::sharedInstance())
                    failing = !app->saveAction(!failing && !anyBoardMade(*app));
            });
        });
}

bool QlUIZizidozevuController::saveTimerActive() const
{
    return m_saveTimer && m_saveTimer->isActive();
}

void QlUIZizidozevuController::saveNow()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    // A failed save keeps the user's changes in the context and is told once per run of
    // failures; the next tick tries again.
    if (app->saveAction(!m_saveFailing)) {
        m_saveFailing = false;
        m_lastSave = app->now();
    } else {
        m_saveFailing = true;
    }
}

void QlUIZizidozevuController::delaySave()
{
    saveNow();
}

void QlUIZizidozevuController::checkSave()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    const QDateTime now = app->now();
    double idle = now.toMSecsSinceEpoch() / 1000.0;
    if (QlWindow *w = window(); w && w->lastTouchDate().isValid())
        idle = w->lastTouchDate().msecsTo(now) / 1000.0;
    // The last save is this board's or the model tool's, whichever is later.
    QDateTime last = m_lastSave;
    if (std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        tool && (!last.isValid() || tool->lastSaveDate() > last) && tool->lastSaveDate() <= now)
        last = tool->lastSaveDate();
    const double since = last.isValid() ? last.msecsTo(now) / 1000.0 : now.toSecsSinceEpoch();
    const bool save = std::min(idle, since) >= 15 || since >= 120 || (since >= 60 && idle >= 1);
    if (!save)
        return;
    saveNow();
    app->defaults()->synchronize();
}

void QlUIZizidozevuController::refreshUndoButtons()
{
    BoardDocumentPane *pane = documentPane();
    undoBtn->setEnabled(pane->canUndo());
    redoBtn->setEnabled(pane->canRedo());
    undoBtn2->setEnabled(undoBtn->isEnabled());
    redoBtn2->setEnabled(redoBtn->isEnabled());
}

void QlUIZizidozevuController::delayRefreshUndoRedo()
{
    refreshUndoButtons();
    // The excerpt settings panel marks the add-to-map buttons while it is open; a panel
    // closed without telling the board (by the board itself or by a command) leaves them
    // marked until this refresh sees no popover open.
    if (!m_popover || !m_popover->isPopoverVisible()) {
        for (Button *button : {addtomapBtn, epubAddtomapBtn})
            if (button && button->isSelected())
                button->setSelected(false);
    }
    if (!speechToolbar->isHidden()) {
        const SpeechService &speech = SpeechService::shared();
        prevBtn->setEnabled(!speech.paused() && speech.canPrev());
        nextBtn->setEnabled(!speech.paused() && speech.canNext());
    }
    refreshDisplayModeFocus();
}

void QlUIZizidozevuController::focusNoteSoon(const QString &noteid)
{
    auto tool = QlModelTool::globalInstance();
    if (noteid.isEmpty() || !tool || !tool->getNoteFromId(noteid))
        return;
    QPointer<QlUIZizidozevuController> self(this);
    DelayedCall::perform(this, QStringLiteral("delayFocusNote:"), 200, [self, noteid] {
        auto tool = QlModelTool::globalInstance();
        if (QlBookNote *note = self && tool ? tool->getNoteFromId(noteid) : nullptr)
            self->postFromBoard(QStringLiteral("FocusNoteInDigestView"),
                                {{QStringLiteral("note"), QVariant::fromValue(note)}});
    });
}

void QlUIZizidozevuController::observeNotifications()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    QPointer<QlUIZizidozevuController> self(this);
    // Every board schedules its save, whichever window changed the notebook; the change may
    // be posted from a worker thread.
    center->addObserver(this, QStringLiteral("TopicSetDirty"), nullptr,
                        [self](const Notification &) {
                            auto schedule = [self] {
                                if (self)
                                    DelayedCall::perform(self, QStringLiteral("delaySave"),
                                                         kDirtyDebounceMs,
                                                         [self] { self->delaySave(); });
                            };
                            if (onMainThread())
                                schedule();
                            else if (self)
                                runOnMainThread(self.data(), schedule);
                        });
    center->addObserver(this, QStringLiteral("RefreshAfterUndoRedo"), nullptr,
                        [this](const Notification &n) {
                            if (!ownWindow(n))
                                return;
                            m_lastUndoRefreshInfo = n.userInfo;
                            DelayedCall::perform(this, QStringLiteral("delayRefreshUndoRedo:"),
                                                 200, [this] {
                                                     const QString topic =
                                                         m_lastUndoRefreshInfo.value(
                                                             QStringLiteral("topicid")).toString();
                                                     if (auto tool = QlModelTool::globalInstance();
                                                         tool && !topic.isEmpty())
                                                         tool->setTopicDirty(topic);
                                                     if ((m_displayMode == 1 || m_displayMode == 2)
                                                         && topic == currTopic())
                                                         postFromBoard(
                                                             QStringLiteral("OpenBookDigestView"),
                                                             {{QStringLiteral("topicid"), topic},
                                                              {QStringLiteral("noteid"),
                                                               m_lastUndoRefreshInfo.value(
                                                                   QStringLiteral("noteid"))},
                                                              {QStringLiteral("noselect"), false},
                                                              // Shown where it is, not asked
                                                              // about: no menu over the page.
                                                              {QStringLiteral("nomenu"), true}});
                                                     // The notebook pane on screen focuses
                                                     // the note the undo changed.
                                                     if (m_displayMode == 0 || m_displayMode == 1)
                                                         focusNoteSoon(m_lastUndoRefreshInfo.value(
                                                             QStringLiteral("noteid")).toString());
                                                 });
                        });
    // Settings another window changed: this window reloads them from the defaults.
    center->addObserver(this, QStringLiteral("SyncRightMapMode"), nullptr,
                        [this](const Notification &n) {
                            if (ownWindow(n))
                                return;
                            m_rightMapMode = !AppDelegate::sharedInstance()->defaults()->boolForKey(
                                QStringLiteral("quillon_leftmindmap_mode"));
                            viewWillLayoutSubviews();
                        });
    center->addObserver(this, QStringLiteral("SyncLockStatus"), nullptr,
                        [this](const Notification &n) {
                            if (ownWindow(n))
                                return;
                            UserDefaults *d = AppDelegate::sharedInstance()->defaults();
                            m_lockFocusNote = d->boolForKey(QStringLiteral("quillon_lockfocusnote"));
                            m_lockActiveNote =
                                d->boolForKey(QStringLiteral("quillon_lockactivenote"));
                            m_syncWindowPos = d->boolForKey(QStringLiteral("quillon_syncwindowpos"));
                        });
    // "SyncDragDropMode" and "SyncTextImageMode" are the board's tool commands' to hear: they
    // reload the modes and bring the box tool and the notebook pane's drag button along.
    center->addObserver(this, QStringLiteral("SyncOCRPro"), nullptr,
                        [this](const Notification &n) {
                            if (ownWindow(n))
                                return;
                            m_proOCRMd5Map =
                                AppDelegate::sharedInstance()->defaults()->dictionaryForKey(
                                    QStringLiteral("quillon_ocrpromap"));
                        });
    center->addObserver(this, QStringLiteral("ChangeOCRSettings"), nullptr,
                        [this](const Notification &) {
                            UserDefaults *d = AppDelegate::sharedInstance()->defaults();
                            const QVariant v = d->objectForKey(QStringLiteral("quillon_ocronlongpress"));
                            m_ocrOnTurnPage = v.isValid() ? !v.toBool() : true;
                            // The pages on screen took the old rule when they were made.
                            if (auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data()))
                                for (BookViewController *view : pane->bookViewControllers())
                                    if (view && view->pdfHandle())
                                        view->refreshPages();
                        });
    center->addObserver(this, QStringLiteral("GoRoot"), nullptr, [this](const Notification &) {
        if (!isViewHidden())
            runCommand(QStringLiteral("goRootFromButton:"), nullptr);
    });
    center->addObserver(this, QStringLiteral("RefreshTheme"), nullptr,
                        [this](const Notification &) {
                            refreshTheme();
                            // Add-on pictures are drawn for the theme: new buttons.
                            refreshAddonCommands(true);
                        });
    center->addObserver(this, QStringLiteral("NoteEditPopup"), nullptr,
                        [this](const Notification &n) {
                            if (ownWindow(n))
                                resizeBarHandler->hide();
                        });
    center->addObserver(this, QStringLiteral("NoteEditCancelled"), nullptr,
                        [this](const Notification &n) {
                            if (ownWindow(n))
                                resizeBarHandler->show();
                        });
    center->addObserver(this, QStringLiteral("SpeechStarted"), nullptr,
                        [this](const Notification &n) {
                            if (!ownWindow(n))
                                return;
                            speechToolbar->show();
                            speechToolbar->raise();
                            refreshPlayButton();
                        });
    center->addObserver(this, QStringLiteral("SpeechStopped"), nullptr,
                        [this](const Notification &n) {
                            if (!ownWindow(n))
                                return;
                            speechToolbar->hide();
                            refreshPlayButton();
                        });
    center->addObserver(this, QStringLiteral("EscapeCommand"), nullptr,
                        [this](const Notification &n) {
                            if (ownWindow(n))
                                escapeCommand();
                        });
    // Requests to show notes in the notebook pane: organizing mode first, then the view.
    center->addObserver(this, QStringLiteral("GoMindMap"), nullptr, [this](const Notification &n) {
        if (!ownWindow(n))
            return;
        if (m_studyMode != 2)
            setStudyMode(2);
        m_notebookPane->showMindMap(m_notebookPane->notesFromValue(n.userInfo.value(QStringLiteral("notes"))));
    });
    center->addObserver(this, QStringLiteral("GoTableView"), nullptr,
                        [this](const Notification &n) {
                            if (!ownWindow(n))
                                return;
                            if (m_studyMode != 2)
                                setStudyMode(2);
                            m_notebookPane->showTableView(m_notebookPane->notesFromValue(
                                n.userInfo.value(QStringLiteral("notes"))));
                        });
    center->addObserver(this, QStringLiteral("GoNotebook"), nullptr, [this](const Notification &n) {
        if (!ownWindow(n))
            return;
        if (m_studyMode != 2)
            setStudyMode(2);
        m_notebookPane->showNotebook(m_notebookPane->notesFromValue(n.userInfo.value(QStringLiteral("notes"))));
    });
    observeStudyNotifications();
    installReachabilityHook();
}

void QlUIZizidozevuController::installReachabilityHook()
{
    // The notifier keeps one block: the board built last resumes the recognitions parked while
    // offline. The block may come from any thread and touches the board only on the main one.
    AppDelegate *app = AppDelegate::sharedInstance();
    Reachability *notifier = app ? app->reachability() : nullptr;
    if (!notifier)
        return;
    QPointer<QlUIZizidozevuController> board(this);
    notifier->setReachableBlock([board] {
        AsyncTaskManager::performBlockDelay(
            [board] {
                if (!board)
                    return;
                DelayedCall::cancel(board, QStringLiteral("clearDelayOCR"));
                board->clearDelayOCR();
            },
            0.5);
    });
}

bool QlUIZizidozevuController::ownWindow(const Notification &notification) const
{
    return CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this),
                                          &notification);
}
