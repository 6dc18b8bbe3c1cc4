// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QString>

namespace store {

class Store;

// Values a store file keeps in its metadata beside its own, for work done once on that file
// (a repair of records an earlier build wrote wrong): they travel with the file into copies
// and backups, so a file restored from before the work gets it done again. The keys the store
// uses itself ("version", "identifier", the save stamp) are refused.
namespace metadata {

// Empty when the file holds no value under `key`.
Result<QString> value(const Store &store, const QString &key);
// Refused for a store open for reading only.
Result<void> setValue(Store &store, const QString &key, const QString &value);

} // namespace metadata
} // namespace store
