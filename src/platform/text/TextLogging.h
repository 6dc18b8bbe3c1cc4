// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// Messages of the text library: damaged RTF that was repaired, clamped ranges.
Q_DECLARE_LOGGING_CATEGORY(lcText)
