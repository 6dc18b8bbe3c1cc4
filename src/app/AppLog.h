// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// Logging category of the application shell ("app").
Q_DECLARE_LOGGING_CATEGORY(lcApp)
