// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// Logging category of the object store ("store").
Q_DECLARE_LOGGING_CATEGORY(lcStore)
