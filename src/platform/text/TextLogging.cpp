// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextLogging.h"

// Defines the category the header declares; logging rules select it by "platform.text".
Q_LOGGING_CATEGORY(lcText, "platform.text")
