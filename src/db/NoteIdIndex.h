// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QString>

// The main store refuses two notes with one id: deletes, trash moves and lookups go by id, so
// a second record under it would take the first one's place. Notebook files are left without
// it: they come from elsewhere and import gives their colliding ids new ones.
namespace noteidindex {

// The name of the unique index over BookNote.noteid (empty ids are not covered).
QString indexName();

// Brings the main store file at 'path' under the unique index, in one transaction. Before
// that, notes sharing an id (left by earlier versions) are told apart: the oldest row keeps
// the id, each newer one gets a fresh one (a trash copy keeps its "DELETED_" prefix), and in
// its own notebook the child lists, groups, linked notes and the notebook's root list follow
// it. Does nothing when the index is already there. Returns how many notes got new ids.
Result<int> ensureUniqueNoteIds(const QString &path);

} // namespace noteidindex
