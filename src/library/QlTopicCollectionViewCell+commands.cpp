// SPDX-License-Identifier: AGPL-3.0-or-later
// The more menu of a notebook's grid cell and the commands behind it: reminders, tags,
// backups, the history archive, cloud sync, cloning, the link, renaming and deleting; and the
// sync switch of a chooser row.
#include "QlTopicCollectionViewCell.h"

#include "QlUITopicSelectController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>

namespace {

// The two topics whose reminders count as off as long as they store no choice of their own; see
// cellRemindersOff().
const QString kSampleDeck1 = QStringLiteral("6B85936C-8141-4C37-ADEF-FA79076B1B5B");
const QString kSampleDeck2 = QStringLiteral("E4420563-333C-4A7A-94F8-23154EA5FDB9");

// A stored option wins, whichever way it is set. Without one the answer is off for the two sample
// decks and on for other topics.
bool cellRemindersOff(QlTopic *topic)
{
    const QVariant v = topic->options().value(QStringLiteral("noReviewNotification"));
    if (!v.isValid())
        return topic->topicid() == kSampleDeck1 || topic->topicid() == kSampleDeck2;
    return v.toBool();
}

// A command's argument may be the switch itself or a plain value: a button gives its checked
// state, anything else is read as a bool.
bool cellSwitchState(const QVariant &argument)
{
    if (auto *button = qobject_cast<QAbstractButton *>(argument.value<QObject *>()))
        return button->isChecked();
    return argument.toBool();
}

// May return null, so callers test it before use.
AppDelegate *cellApp()
{
    return AppDelegate::sharedInstance();
}

void cellPost(QObject *object, const QString &name, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Tells the user why cloud sync needs its account (the cloud's own warning where it runs).
void warnAboutCloudAccount(QObject *object)
{
    if (const auto &warn = SyncServices::cloudSharing().warnAboutAccount)
        warn();
    else
        cellPost(object, QStringLiteral("ShowHUD"),
                 {{QStringLiteral("message"), QObject::tr("Sign in to the cloud account first to sync this notebook.")},
                  {QStringLiteral("duration"), 2.0}});
}

// Stores a notebook's sync mode; moving to the note service asks first. False when the user
// declined (nothing changed).
bool changeSyncModeOfTopic(int stored, QlTopic *topic)
{
    // A missing topic is also reported as false, so a caller that puts its switch back on false
    // does so here too.
    if (!topic)
        return false;
    // Asked when the mode really moves to 2; storing 2 over 2 goes through without a question.
    if (stored == 2 && topic->syncmode().toInt() != 2) {
        AppDelegate *a = cellApp();
        AppPrompts *prompts = a ? a->prompts() : nullptr;
        // The alert returns the index of the pressed button, so 0 is yes. When there is no prompt
        // service the question cannot be put, and that counts as a no.
        if (!prompts || prompts->runAlert({QString(), QObject::tr("EvernoteSyncWarning"), QString(),
                                           {QObject::tr("YesButton"), QObject::tr("NoButton")}})
                            != 0)
            return false;
    }
    topic->changeSyncMode(stored);
    return true;
}

// The window's own rectangle, starting at (0, 0); empty when the view is null, as a guarded
// pointer is once its widget has gone.
QRect cellRootFrame(QWidget *view)
{
    QWidget *top = view ? view->window() : nullptr;
    return top ? top->rect() : QRect();
}

} // namespace

// Ties the selector strings that menuItems() puts in its rows to this cell's methods. The strings
// must match letter for letter, odd spelling included, so a new menu row needs an entry here as
// well.
void QlTopicCollectionViewCell::registerCommands()
{
    auto reg = [this](const char *selector, std::function<void(const QVariant &)> run) {
        QlMenuCommands::registerCommand(this, QString::fromLatin1(selector), std::move(run));
    };
    // Just this command and the cloud one use their argument, because their rows carry a switch.
    reg("editNotification:", [this](const QVariant &a) { editNotification(cellSwitchState(a)); });
    reg("editCategroy:", [this](const QVariant &) { editCategroy(); });
    reg("backupPackage:", [this](const QVariant &) { backupPackage(); });
    reg("backup:", [this](const QVariant &) { backup(); });
    reg("archive:", [this](const QVariant &) { archive(); });
    reg("cloudModeTopicChg:", [this](const QVariant &a) { cloudModeTopicChg(cellSwitchState(a)); });
    reg("forceSync:", [this](const QVariant &) { forceSync(); });
    reg("cloneNotebook:", [this](const QVariant &) { cloneNotebook(); });
    reg("copyUrl:", [this](const QVariant &) { copyUrl(); });
    reg("renameNotebookTitle:", [this](const QVariant &) { renameNotebookTitle(); });
    reg("delNotebook:", [this](const QVariant &) { delNotebook(); });
}

// Returns a display index, as the sync switch counts its segments, not the stored value: 0 is
// local. A missing topic gives 0 as well.
int QlTopicCollectionViewCell::cloudModeTopic() const
{
    QlTopic *t = topic();
    if (!t)
        return 0;
    // Stored 0 and 1 trade places for display. A notebook without a mode is read as stored 0 and
    // so becomes 1, which means it syncs unless told otherwise.
    const int d = syncDisplayIndex(t->syncmode().isValid() ? t->syncmode().toInt() : 0);
    AppDelegate *a = cellApp();
    UserDefaults *defaults = a ? a->defaults() : nullptr;
    // With this default set, 0 and 1 pass through and the note service's 2 reads as local. Without
    // it, 2 is the one mode reported, and then only while the note service is signed in.
    if (defaults && defaults->boolForKey(QStringLiteral("quillon_useicloudsync")))
        return d < 2 ? d : 0;
    return d == 2 && a && a->syncServices().isAuthenticated() ? 2 : 0;
}

// Builds the rows afresh for each opening, so switches and disabled states are those of that
// moment. The result is empty without a topic or a pane. A plain notebook with the cloud off gets
// eight rows; one that syncs with the cloud and is signed in gets two more, the switch and the
// force sync.
QVariantList QlTopicCollectionViewCell::menuItems() const
{
    QlTopic *t = topic();
    if (!t || !m_controller)
        return {};
    const bool decks = m_controller->exerciseMode();
    const bool forum = !t->forumid().isEmpty();
    const bool icloud = cellApp() && cellApp()->useiCloud();
    const bool signedIn = cellApp() && cellApp()->syncServices().isCloudAuthenticated();
    // The rows carry the cell as the object their command goes to; the const_cast is needed
    // because this method is const while the commands change things.
    const QVariant object = QlMenuCommands::object(const_cast<QlTopicCollectionViewCell *>(this));
    QVariantList rows;
    auto add = [&](const QString &title, const char *selector, const QVariantMap &extra = {}) {
        QVariantMap row{{QStringLiteral("title"), title},
                        {QStringLiteral("object"), object},
                        {QStringLiteral("selector"), QString::fromLatin1(selector)}};
        // Extras go in last, so one with the same key as a basic entry would replace it.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row.insert(it.key(), it.value());
        rows << row;
    };
    // The option stores "off" while the switch shows "on", hence the reversed values.
    if (decks)
        add(tr("Review Notification"), "editNotification:",
            {{QStringLiteral("checked"), cellRemindersOff(t) ? 0 : 1}, {QStringLiteral("switch"), true}});
    add(decks ? tr("Deck Tags") : tr("Notebook Tags"), "editCategroy:");
    add(tr("Back Up as Package"), "backupPackage:");
    add(tr("Back Up Notebook"), "backup:");
    add(tr("Save History Archive"), "archive:");
    // The switch shows on when the notebook syncs and the account is signed in; signed out, it
    // shows off whatever mode is stored.
    if (icloud && !forum)
        add(tr("Cloud Sync"), "cloudModeTopicChg:",
            {{QStringLiteral("checked"), cloudModeTopic() != 0 && signedIn ? 1 : 0}, {QStringLiteral("switch"), true}});
    // The force sync belongs to the cloud sync: its own account counts, not the note service's.
    const bool cloudSignedIn = cellApp() && cellApp()->syncServices().isCloudAuthenticated();
    if (icloud && cloudSignedIn && cloudModeTopic() != 0) {
        // A pair of hooks the cloud may or may not have filled in. Both must be there for a
        // working row; otherwise a disabled one says the command is not available.
        const SyncServices::CloudForceSync &force = SyncServices::cloudForceSync();
        if (force.syncTopic && force.canSyncTopic)
            // Disabled while this notebook uploads or another force sync runs.
            add(tr("Force Sync"), "forceSync:",
                force.canSyncTopic(t->topicid()) ? QVariantMap() : QVariantMap{{QStringLiteral("disabled"), 1}});
        else
            add(tr("Force Sync (not available)"), "forceSync:", {{QStringLiteral("disabled"), 1}});
    }
    if (!decks && !forum)
        add(tr("Clone Notebook"), "cloneNotebook:");
    add(tr("Copy Link"), "copyUrl:");
    add(tr("Rename"), "renameNotebookTitle:");
    if (!forum)
        add(tr("Delete"), "delNotebook:");
    return rows;
}

// Opens the menu at the given place in the pane view's coordinates, or at the more button when the
// rectangle is null, as it is for a click on that button.
void QlTopicCollectionViewCell::more(const QRect &anchorInPane)
{
    if (!m_controller)
        return;
    QlUITopicSelectController *pane = m_controller;
    QWidget *paneView = pane->view();
    QRect anchor = anchorInPane;
    if (anchor.isNull())
        anchor = QRect(m_moreButton->mapTo(paneView, QPoint(0, 0)), m_moreButton->size());
    // Kept in window coordinates for editCategroy(), which hands it on as the place its tag editor
    // was called from, after the menu has closed.
    m_popoverRect = QRect(paneView->mapTo(paneView->window(), anchor.topLeft()), anchor.size());
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(40);
    const QVariantList rows = menuItems();
    menu->setCommandTable(rows);
    menu->view()->setAccessibleName(tr("Notebook menu"));
    QlUIPopoverController *popover = pane->createPopover(menu);
    // The menu is created without a parent; from here the popover owns it and deletes it along
    // with itself.
    menu->setParent(popover);
    popover->configureFlatPopoverWithBackgroundColor(cellApp() ? cellApp()->color(QlTheme::Role::Background) : QColor(Qt::white), 9);
    // The height follows from the 40-point rows: eight rows make 320 and ten make 400. It must
    // change together with setRowHeight() above.
    popover->setPopoverPreferContentSize(QSize(280, 40 * int(rows.size())));
    popover->presentPopoverFromRect(anchor, paneView, PopoverArrow::Up | PopoverArrow::Down, true);
}

// Flips the stored state and leaves the switch's value unread. For a sample deck with no option
// yet, cellRemindersOff() is true, so the first use stores false and reminders are on from then
// on.
void QlTopicCollectionViewCell::editNotification(bool)
{
    QlTopic *t = topic();
    if (!t)
        return;
    QVariantMap options = t->options();
    options.insert(QStringLiteral("noReviewNotification"), !cellRemindersOff(t));
    t->setOptions(options);
    // Marks the topic as changed in the model tool before the notification tells others to look at
    // the reminders again.
    if (auto tool = QlModelTool::globalInstance())
        tool->setTopicDirty(t->topicid());
    cellPost(this, QStringLiteral("UpdateRepetitionNotifications"));
}

void QlTopicCollectionViewCell::editCategroy()
{
    if (m_controller)
        m_controller->removePopover();
    // The reference carries a flag for notebooks that have a forum id, besides the topic id.
    if (QlTopic *t = topic())
        cellPost(this, QStringLiteral("ShelfEditTags"),
             {{QStringLiteral("items"), QVariantList{QlUITopicSelectController::itemRef(t->topicid(), !t->forumid().isEmpty())}},
              {QStringLiteral("sender"), QRectF(m_popoverRect)}});
}

// Posts the same request as backup(), told apart by the "package" flag; the exporting is done by
// whoever listens.
void QlTopicCollectionViewCell::backupPackage()
{
    if (m_controller)
        m_controller->removePopover();
    cellPost(this, QStringLiteral("AppShareTopic"),
         {{QStringLiteral("sender"), QVariant::fromValue<QObject *>(this)},
          {QStringLiteral("topic"), m_topicid},
          {QStringLiteral("package"), true}});
}

void QlTopicCollectionViewCell::backup()
{
    if (m_controller)
        m_controller->removePopover();
    cellPost(this, QStringLiteral("AppShareTopic"),
         {{QStringLiteral("sender"), QVariant::fromValue<QObject *>(this)},
          {QStringLiteral("topic"), m_topicid},
          {QStringLiteral("package"), false}});
}

// Saves a dated copy of the notebook. The copying is handed to the task manager with a waiting
// sign up; finish then runs on the main thread, dates the copies, takes the sign down and reports
// the result.
void QlTopicCollectionViewCell::archive()
{
    if (m_controller)
        m_controller->removePopover();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    // Saved first, because the work below resets the tool's context before copying and the copy
    // should hold the latest edits.
    tool->savedb();
    // Read now and captured by value: by the time finish runs, the cell may have gone or show
    // another notebook. The same holds for the id below.
    const bool decks = m_controller && m_controller->exerciseMode();
    QWidget *root = window();
    cellPost(this, QStringLiteral("WaitHUD"),
         {{QStringLiteral("view"), QVariant::fromValue<QObject *>(root)}, {QStringLiteral("lock"), true}});
    const QString id = m_topicid;
    // Names this archive by local time down to the second.
    const QString key = QlUITopicSelectController::now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
    // Guarded pointers, since the copying may outlast the cell and even its window.
    QPointer<QlTopicCollectionViewCell> self(this);
    QPointer<QWidget> rootView(root);
    auto finish = [self, rootView, decks](const QStringList &ids) {
        std::shared_ptr<QlModelTool> main = QlModelTool::globalInstance();
        bool set = false;
        for (const QString &archiveId : ids) {
            QlTopic *copy = main ? main->getTopicFromId(archiveId) : nullptr;
            // A copy that already has a history date keeps it, and the database is saved again
            // only if some copy was given one.
            if (copy && !copy->historydate().isValid()) {
                copy->setHistorydate(QlUITopicSelectController::now());
                set = true;
            }
        }
        if (set && main)
            main->savedb();
        NotificationCenter *center = NotificationCenter::defaultCenter();
        // If the cell has gone, its window stands in as the sender; the waiting sign has to be
        // taken down either way.
        QObject *object = self ? static_cast<QObject *>(self.data()) : rootView.data();
        center->postNotificationName(QStringLiteral("StopWaitHUD"), object, {{QStringLiteral("unlock"), true}});
        // An empty notebook writes no copy: say so rather than confirm an archive.
        const QString kind = decks ? QObject::tr("card deck") : QObject::tr("notebook");
        const QString message =
            ids.isEmpty() ? QObject::tr("Nothing was saved to the history archive: the %1 has no notes.").arg(kind)
                          : QObject::tr("The current version of the %1 has been saved to the history archive. "
                                        "(document not included)")
                                .arg(kind);
        center->postNotificationName(QStringLiteral("ShowHUD"), object,
                                     {{QStringLiteral("message"), message},
                                      {QStringLiteral("duration"), 2.0},
                                      {QStringLiteral("frame"), QRectF(cellRootFrame(rootView))}});
    };
    // Holds the tool by shared pointer, so it lives until the work is done. The result goes back
    // to the main thread, where finish touches topics and the interface.
    auto work = [tool, id, key, finish] {
        if (store::Context *c = tool->managedObjectContext())
            c->reset();
        const QStringList ids = tool->backupNotebookKeyRestore(id, key, false);
        AsyncTaskManager::performBlockOnMain([finish, ids] { finish(ids); });
    };
    // Without a task manager the same work runs here at once and blocks until the copy is made;
    // finish is still passed on through the main-thread call.
    if (cellApp() && cellApp()->asyncTaskManager())
        cellApp()->asyncTaskManager()->performBlockDbTool(work, tool);
    else
        work();
}

// Turns the menu's switch into a stored mode: on stores 0, which displays as cloud, and off stores
// 1, which displays as local.
void QlTopicCollectionViewCell::cloudModeTopicChg(bool on)
{
    AppDelegate *a = cellApp();
    if (a && a->useiCloud() && on && !a->syncServices().isCloudAuthenticated()) {
        // Signed out: the menu closes (opened again it shows the switch off) and the cloud
        // says why.
        if (m_controller)
            m_controller->removePopover();
        warnAboutCloudAccount(this);
        return;
    }
    if (!on && a && a->defaults())
        a->defaults()->setObjectForKey(QDateTime::fromSecsSinceEpoch(0, Qt::UTC), QStringLiteral("quillon_notespotlight_date6"));
    changeSyncModeOfTopic(on ? 0 : 1, topic());
    if (QlUITopicSelectController *pane = m_controller) {
        // The grid is reloaded a second later, so that the cloud marks follow the new mode; the
        // pane may have been closed by then.
        QPointer<QlUITopicSelectController> guard(pane);
        DelayedCall::perform(pane, QStringLiteral("cloudReload"), 1000, [guard] {
            if (guard)
                guard->collectionView()->reloadData();
        });
    }
}

void QlTopicCollectionViewCell::forceSync()
{
    // The pane's view goes along with the request, and is null when the cell has no pane.
    QWidget *view = m_controller ? m_controller->view() : nullptr;
    if (m_controller)
        m_controller->removePopover();
    QlTopic *t = topic();
    const SyncServices::CloudForceSync &force = SyncServices::cloudForceSync();
    // The hook is tested again here because the command can be run without going through the
    // menu's disabled row.
    if (t && force.syncTopic) {
        force.syncTopic(t->topicid(), view);
        return;
    }
    cellPost(this, QStringLiteral("ShowHUD"),
         {{QStringLiteral("message"), tr("Forcing a sync is not available in this version.")}, {QStringLiteral("duration"), 2.0}});
}

void QlTopicCollectionViewCell::cloneNotebook()
{
    if (!m_controller)
        return;
    m_controller->removePopover();
    m_controller->cloneTopic(m_topicid);
}

void QlTopicCollectionViewCell::copyUrl()
{
    if (m_controller)
        m_controller->removePopover();
    if (m_topicid.isEmpty())
        return;
    // The link shown in the message is the very text put on the clipboard.
    const QString link = QStringLiteral("corvanelle3app://notebook/%1").arg(m_topicid);
    QGuiApplication::clipboard()->setText(link);
    cellPost(this, QStringLiteral("ShowHUD"),
         {{QStringLiteral("message"), link},
          {QStringLiteral("duration"), 2.0},
          {QStringLiteral("frame"), m_controller ? QRectF(m_controller->view()->rect()) : QRectF()}});
}

// Asks before deleting anything. A notebook can also be removed with its highlights kept; a card
// deck offers only cancel and delete.
void QlTopicCollectionViewCell::delNotebook()
{
    QlUITopicSelectController *pane = m_controller;
    if (pane)
        pane->removePopover();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlTopic *t = topic();
    AppDelegate *a = cellApp();
    AppPrompts *prompts = a ? a->prompts() : nullptr;
    if (!tool || !t || !prompts)
        return;
    const bool decks = pane && pane->exerciseMode();
    // The id is copied and the references looked up before the alert, so the steps after it do not
    // depend on what the cell shows by then.
    const QString id = m_topicid;
    const bool referenced = tool->hasDeckRefBookmd5(id, QString());
    QStringList buttons{tr("Cancel")};
    if (decks)
        buttons << tr("Delete");
    else
        buttons << tr("Remove and Keep Highlights") << tr("Delete");
    const int answer = prompts->runAlert({decks ? tr("Delete Card Deck") : tr("Delete Notebook"),
                                          tr("Delete \"%1\"? It goes to the Trash.").arg(t->title()), QString(), buttons});
    // The answer is the button's index and the two lists differ in length: for a deck 1 is Delete,
    // for a notebook 1 keeps the highlights and 2 is Delete. Adding or moving a button means
    // changing these numbers.
    const bool remove = answer == (decks ? 1 : 2);
    const bool keep = !decks && answer == 1;
    if (!remove && !keep)
        return;
    // A full delete still keeps the highlights at first if a deck refers to the notebook, and then
    // clears those that nothing refers to. Without such references they go in the one call.
    if (remove) {
        tool->deleteTopicNotesKeepHighlights(id, referenced);
        if (referenced)
            tool->clearAllNotReferenced(id);
    } else {
        tool->deleteTopicNotesKeepHighlights(id, true);
    }
    // The pane is preferred as the sender, with the cell in its place when there is none.
    QObject *object = pane ? static_cast<QObject *>(pane) : this;
    cellPost(object, QStringLiteral("saveDatabase"));
    cellPost(this, QStringLiteral("RefreshTopicFlagMap"), {{QStringLiteral("topicid"), id}});
    cellPost(object, QStringLiteral("RefreshHomeWebView"));
}

// ---- The chooser row's sync switch ----

void QlTopicSelectTableViewCell::cloudModeSwitch(int index)
{
    AppDelegate *a = cellApp();
    QlUITopicSelectController *pane = m_controller;
    // The control has already moved to the new segment when this method runs. Reloading fills the
    // row again from the stored mode, which sets the segment back with its signals blocked, so
    // this method is not called a second time.
    auto putBack = [pane] {
        if (pane) {
            pane->tableView()->reloadData();
            pane->collectionView()->reloadData();
        }
    };
    const bool icloud = a && a->useiCloud();
    // Index 1 is the cloud while the cloud is in use. Without it the same index is another service
    // and goes on to the steps below.
    if (icloud && index == 1 && !a->syncServices().isCloudAuthenticated()) {
        warnAboutCloudAccount(this);
        putBack();
        return;
    }
    // Indexes 0 and 1 trade places and 2 stays, so Local Only is stored as 1.
    const int stored = syncStoredValue(index);
    if (!icloud && stored == 2 && a && !a->syncServices().isAuthenticated()) {
        // The note service signs in first; the notebook changes only once that has worked.
        cellPost(this, QStringLiteral("ClearCloudSetting"));
        // The sign-in answers later, when this row may show another notebook or be gone, so the
        // callback keeps the id and a guarded pane and does not use the row.
        const QString id = m_topicid;
        QPointer<QlUITopicSelectController> guard(pane);
        a->syncServices().authenticateWithBlock([guard, id](bool ok) {
            // A failed sign-in leaves the tool null, which skips the change. That, a notebook no
            // longer found and a no to the question in changeSyncModeOfTopic() all end in the same
            // reload.
            std::shared_ptr<QlModelTool> tool = ok ? QlModelTool::globalInstance() : nullptr;
            if (!tool || !changeSyncModeOfTopic(2, tool->getTopicFromId(id))) {
                if (guard) {
                    guard->tableView()->reloadData();
                    guard->collectionView()->reloadData();
                }
            }
        });
        return;
    }
    // Reached for the other choices, including the note service when it is already signed in; a
    // declined question puts the segment back.
    if (!changeSyncModeOfTopic(stored, topic()))
        putBack();
}
