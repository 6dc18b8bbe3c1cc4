// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// Declares the logging category shared by the sources of the queue and of the sync operations, so
// that their messages can be filtered under one name.
Q_DECLARE_LOGGING_CATEGORY(lcNoteSync)
