// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <QVariantMap>

#include <functional>

class QWidget;

class AppDelegate;
class SyncServices;

// The note service (its protocol client over Thrift, the OAuth sign-in, the sync manager and
// its screens) lives in a module of its own, loaded the first time it is needed: a sign-in, the
// chooser, an import or export, the panel, or, for an account already signed in, once the main
// window is on screen. A start with no account maps none of it.
namespace notesync {

// What the note service's module hands the program.
struct NoteServiceTable
{
    static constexpr int Version = 1;
    int version;
    // Makes the manager and installs the real hooks, panel and exporter.
    void (*start)(AppDelegate &app);
    void (*stop)();
    // The shell's view of the service (the caller owns it).
    SyncServices *(*makeShell)();
    bool (*isAuthenticated)();
    bool (*isSyncing)();
    // The root window's panel (see QlUIRootViewController::setNoteServicePanel).
    QWidget *(*panel)(const QVariantMap &info, bool importBook);
};

// How the module is had: the program loads it beside itself or from the build tree; a test that
// links the library gives its own table. Before startDeferredNoteSync.
void setNoteServiceLoader(std::function<const NoteServiceTable *()> load);

// Installs the stand-ins that load the service on first need (main thread, after launch), and
// loads it once the main window shows when an account is kept.
void startDeferredNoteSync(AppDelegate &app);
void stopDeferredNoteSync();

// The service, loaded and started on the first call (main thread); nullptr when it cannot be.
const NoteServiceTable *noteService();
// The service when already loaded, else nullptr (nothing is loaded).
const NoteServiceTable *loadedNoteService();
// Whether an account is signed in: false without loading when none is kept in the settings.
bool noteServiceSignedIn();

} // namespace notesync
