// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The sync engine's log ("cloudsync"). Nothing logged carries a password, cookie or header.
Q_DECLARE_LOGGING_CATEGORY(lcCloudSync)
