// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <functional>

class AppDelegate;
class Reachability;
class UserDefaults;
class QByteArray;
class QWidget;
class ViewController;

namespace cloudsync {

class DriveDocuments;
class NotebookSharing;
class iCloudSyncManager;

// Starts the process's sync engine over the application's notebook store, with the real upload
// and fetch, and wires the notifications that mark work for it: "TopicSetDirty",
// "BookMetaDirty", "CloudSaveNotify" and the main context's saves. Once, after launch.
void startCloudSync(AppDelegate &app);
// The running engine, or null before the start (or when the store could not be opened).
iCloudSyncManager *cloudSyncEngine();
// The engine's document side over the cloud drive, or null before the start.
DriveDocuments *driveDocuments();
// Looks for newer versions of the installed add-ons once the main window's add-ons are loaded.
void queryAddonUpdates(AppDelegate &app);
// Presents the cloud window over the window of `anyView` (one per window, kept); false
// without an engine.
bool showCloudWindow(QWidget *anyView);
// The notebook cloud panel for `topicId` in a view controller of its own (for a popover; a new
// one each time), with the cloud drive's document switch and the note service's hooks below.
ViewController *makeCloudPanel(const QString &topicId);
// The note service's state and sign-in for the panel (set once by the shell).
struct NoteServiceHooks
{
    std::function<bool()> signedIn;
    std::function<bool()> syncing;
    std::function<void(std::function<void(bool)>)> signIn;
    std::function<void()> openSettings;
};
void setNoteServiceHooks(NoteServiceHooks hooks);
// The sharing of notebooks, or null before the start.
NotebookSharing *notebookSharing();
// The picture a share shows (PNG, 480 × 320), made by the shell's renderers.
void setShareThumbnail(std::function<QByteArray(const QString &topicId)> thumbnail);
// Stops the engine (before the application's store closes).
void stopCloudSync();
// Stops a started engine and starts it again, reading the settings afresh (after the sync
// server's preferences were saved). Nothing when none was started. Main thread.
void restartCloudSync();
// Whether a save of the sync thread may be merged into the main context now: not while a
// nested run loop runs and not while an undo group is open, where the merge would land inside
// the user's edit. Main thread.
bool canMergeIntoMainNow();
// Runs the engine's flow each time the notifier reports the network back, so work that failed
// offline starts again.
void followReachability(iCloudSyncManager &engine, Reachability &notifier);
// Answers the engine's "iCloudSignWarn" with the account warning, once per installation
// (remembered in `defaults`).
void observeSignWarning(iCloudSyncManager &engine, UserDefaults *defaults);
// A password the start has to ask for: sync on, an account set, and no keyring (nor this
// process) holds its password. The notebooks' account comes first, then the drive's.
struct UnknownPassword
{
    bool drive = false;   // the documents' drive, else the notebooks' sync server
    QString server, account;
    QString secretName;   // where the engines read it
};
QList<UnknownPassword> unknownSyncPasswords(UserDefaults *defaults);
// Asks for each without blocking, one after another (window-modal over `parent` when one is
// given); what is typed is kept in the keyring or in memory, never in a file. `answered` runs
// once the last was answered with either button. Main thread.
void askSyncPasswords(QList<UnknownPassword> asks, QWidget *parent, std::function<void()> answered);

} // namespace cloudsync
