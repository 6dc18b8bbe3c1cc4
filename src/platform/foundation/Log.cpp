// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Log.h"

Q_LOGGING_CATEGORY(lcFoundation, "foundation")
