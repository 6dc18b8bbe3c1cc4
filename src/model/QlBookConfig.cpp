// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlBookConfig.h"

// Builds the reading-state record and prefers its long identity to the short one.
QlBookConfig::QlBookConfig(const store::EntityDescription &entity)
    : store::Record(entity)
{}

QString QlBookConfig::md5real()
{
    const QString full = md5long();
    return full.isEmpty() ? md5() : full;
}
