// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSyncService.h"

// Holds the interface's virtual destructor, defined once outside the header.
NoteService::Service::~Service() = default;
