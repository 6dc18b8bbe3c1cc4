// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Notebooks and notes for benchmarks that fill a store through the model tool's context.

#include <QString>

class QlBookNote;
class QlTopic;
namespace store {
class Context;
}

namespace benchnotes {

// Opens "Corvanelles.sqlite" in `folder` (made when missing, WAL journal) as the model tool's
// main store; false when it cannot be opened.
bool openMainStore(const QString &folder);

// A notebook record with this id and title.
QlTopic *newTopic(store::Context *ctx, const QString &topicid, const QString &title);
// A note of the notebook numbered `n`: its id, the title "Note <n>", and creation and excerpt
// dates `n` seconds after one fixed time (so the order by date is the order by number).
QlBookNote *newNote(store::Context *ctx, const QString &topicid, const QString &noteid, int n);

} // namespace benchnotes
