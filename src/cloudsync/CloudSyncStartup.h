// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class AppDelegate;
class QWidget;

namespace cloudsync {

class DriveDocuments;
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
// Stops the engine (before the application's store closes).
void stopCloudSync();

} // namespace cloudsync
