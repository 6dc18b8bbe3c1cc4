// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QString>

#include <memory>

namespace store {
class Store;
}

// The main store refuses two notes with one id: deletes, trash moves and lookups go by id, so
// a second record under it would take the first one's place. Notebook files are left without
// it: they come from elsewhere and import gives their colliding ids new ones.
namespace noteidindex {

// The name of the unique index over BookNote.noteid (empty ids are not covered).
QString indexName();

// Brings the main store under the unique index. Before that, notes sharing an id (left by
// earlier versions) are told apart: the oldest row keeps the id, each newer one gets a fresh
// one (a trash copy keeps its "DELETED_" prefix), and in its own notebook every reference
// follows it (child lists, groups, linked notes, note links in comments, the root list and
// options, activities, sync snapshots), saved in one transaction before the index is made.
// Does nothing when the index is already there. Returns how many notes got new ids.
Result<int> ensureUniqueNoteIds(const std::shared_ptr<store::Store> &store);

} // namespace noteidindex
