// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// Logging category of the Foundation stand-ins ("foundation").
Q_DECLARE_LOGGING_CATEGORY(lcFoundation)
