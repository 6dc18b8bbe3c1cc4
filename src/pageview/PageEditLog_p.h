// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The page-editing tools log under one category.
Q_DECLARE_LOGGING_CATEGORY(lcPageEdit)
