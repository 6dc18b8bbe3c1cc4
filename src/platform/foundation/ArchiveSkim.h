// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArrayView>

#include <functional>

namespace Archive {

// Hands `visit` the payload of each Data value in the archive, in order, without making any
// value (a quick look inside before deciding to decode); stops once `visit` returns false.
// False when the bytes are not an archive it can walk: decode to know.
bool forEachData(QByteArrayView bytes, const std::function<bool(QByteArrayView)> &visit);

} // namespace Archive
