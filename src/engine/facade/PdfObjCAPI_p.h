// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Keys of the value maps the facade's parts hand out; callers read them by these names.

#include <QString>

namespace facadekeys {

inline const QString kPageNo = QStringLiteral("pageNo");
inline const QString kRect = QStringLiteral("rect");

} // namespace facadekeys
