// SPDX-License-Identifier: AGPL-3.0-or-later
// The entry of the note service's module: the program loads it the first time the service is
// needed and starts it through this table.
#include "EverNoteSyncManager.h"
#include "NoteServiceModule.h"
#include "NoteSyncStartup.h"

#include <app/ShellServices.h>

namespace {

SyncServices *makeShell()
{
    return notesync::makeNoteServiceShell().release();
}

bool isAuthenticated()
{
    const EverNoteSyncManager *manager = EverNoteSyncManager::sharedInstance();
    return manager && manager->isAuthenticated();
}

bool isSyncing()
{
    const EverNoteSyncManager *manager = EverNoteSyncManager::sharedInstance();
    return manager && manager->isSyncing();
}

const notesync::NoteServiceTable table{notesync::NoteServiceTable::Version,
                                       &notesync::startNoteService,
                                       &notesync::stopNoteSync,
                                       &makeShell,
                                       &isAuthenticated,
                                       &isSyncing,
                                       &notesync::makeNoteServicePanel};

} // namespace

extern "C" Q_DECL_EXPORT const void *corvanelle_note_service()
{
    return &table;
}
