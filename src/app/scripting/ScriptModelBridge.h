// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

class QlBook;
class QlBookNote;
class QlModelTool;
class QlTopic;

// What scripting needs of the note model and the model tool beyond their lookups: element lists,
// note links, tree edits and the title rule. Each function works in the process-wide tool's main
// context on the main thread, where script requests arrive. Element lists are the tool's cached
// scripting lists, valid until clearCaches().
namespace scriptmodel {

// The live notebooks, most recently visited first.
QList<QlTopic *> notebooks(QlModelTool &tool);
// Every document, most recently visited first.
QList<QlBook *> documents(QlModelTool &tool);
// The notes a notebook offers to scripts (no annotations or map sketches), references resolved.
QList<QlBookNote *> notesOfNotebook(QlModelTool &tool, const QString &topicid);
// Drops lists built for earlier requests.
void clearCaches(QlModelTool &tool);
// The notes of a notebook that match a search text in the notes-search grammar (words bound as
// values, "|" alternatives, "#OnlyTitle#" and the other filter words).
QList<QlBookNote *> focusNotes(QlModelTool &tool, const QString &topicid, const QString &text);

// The note's link entries {"noteid", "linktext", "summary"} from its text comments, in order,
// each once.
QVariantList linkNotes(QlBookNote *note);
// The note's parent in the mind map, or nullptr for a root or detached note.
QlBookNote *parentNote(QlModelTool &tool, QlBookNote *note);
// The parents of a notebook's notes at once: the note id of each note's parent by the note's id
// in lower case (ids are matched regardless of case, as the single look-up matches them), for
// a listing of the whole notebook, which would otherwise read the notebook once for each note.
// nullopt while changes wait unsaved, which the one read does not see.
std::optional<QHash<QString, QString>> parentsInNotebook(QlModelTool &tool, const QString &topicid);
// Makes `child` the last child of `parent` (detached from its old parent first).
void addChild(QlModelTool &tool, QlBookNote *parent, QlBookNote *child);
// Merges `note` into `target`.
void addNoteLink(QlBookNote *target, QlBookNote *note);
// A title from free text: line ends removed, trimmed, at most 250 UTF-16 units.
QString makeTitle(const QString &text);

} // namespace scriptmodel
