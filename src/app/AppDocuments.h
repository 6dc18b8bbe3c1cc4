// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class AppDelegate;
class QObject;
class UIKitBridgeAppDelegate;

// Documents, imports, scenes and reminders of the shell: the process-wide hooks to
// subsystems that do not exist yet, and the installation of the handlers at launch.
// Main thread only.
namespace AppDocuments {

// Registers the process-wide observers ("OpenMultipleFiles", "UpdateUserNotifications") and
// builds each window's start-up work as the window enters the registry. Called once per
// application delegate, before launching finishes.
void install(AppDelegate *app);

// Continues a window activity {"type", "title", "keywords", "info"} in a window; answers
// whether it was taken. The activity-continuation subsystem installs the real one; until
// then the library home takes it: a notebook activity opens its notebook, any other shows
// the library.
using ActivityHandler = std::function<bool(UIKitBridgeAppDelegate *, const QVariantMap &)>;
void setActivityHandler(ActivityHandler handler); // empty: the stand-in
bool continueUserActivity(UIKitBridgeAppDelegate *window, const QVariantMap &activity);

// Imports a single-notebook store file into the notebook database; answers the identities of
// the notebooks imported (empty on failure or when the user cancels). The notebook-file import
// of the database serves unless another importer is set (tests). `refusal`, when given, gets
// why the file was refused (a damaged or foreign file), empty otherwise.
using NotebookImporter = std::function<QStringList(const QString &storePath)>;
void setNotebookImporter(NotebookImporter importer);
bool hasNotebookImporter();
QStringList importNotebookFromStorePath(const QString &storePath, QString *refusal = nullptr);

// Uploads a document file (relative to the documents folder) again when the cloud drive holds
// it with another size (CloudDocuments).
void forceUpdateFileInCloud(const QString &relativePath);

// Posts a window notification.
void post(const QString &name, QObject *object, const QVariantMap &info = {});

} // namespace AppDocuments
