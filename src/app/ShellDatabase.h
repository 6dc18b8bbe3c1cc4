// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

class QlModelTool;
namespace store {
class Context;
class Record;
} // namespace store

// The few database operations the shell runs itself (sync-mode reset, flag repair).
// Each works in the given tool's context of the calling thread and leaves saving to the caller
// unless it says otherwise. Lookups the database library does not offer yet are answered here
// in their plainest form.
namespace ShellDatabase {

// The single settings record ("Setting"), created when none exists.
store::Record *getSetting(store::Context *context);

// Clears the note-service bookkeeping of notes and notebooks and drops "BookNoteSync" records,
// so the next sync starts over. Does not save.
void resetSyncBookkeeping(store::Context *context);

// Clears the low 16 bits of the flag word of every note of the notebook, and saves.
void clearLowFlagBits(QlModelTool &tool, const QString &topicid);

// The study context a notebook or note opens in: a card deck in the decks (2), a notebook with
// a mind map in the notebooks (1), else the documents (0); the model tool decides.
int contextIndexFromTopicId(QlModelTool &tool, const QString &topicid);
int contextIndexFromNoteId(QlModelTool &tool, const QString &noteid);

} // namespace ShellDatabase
