// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudSyncLog.h"

// Defines the sync log category; messages below info level are off by default.
Q_LOGGING_CATEGORY(lcCloudSync, "cloudsync", QtInfoMsg)
