// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Notebook files and notebook packages (".corvanellepkg": a zip of one notebook file and the
// documents its notebooks need, stored under their places in the documents folder) as the
// document pane writes them for the user.
// The writers run on a background task manager's thread with the model tool of that thread;
// they hand back only paths and texts.

#include <platform/foundation/Result.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

class QlModelTool;
class QlTopic;

namespace NotebookPackage {

// The documents a package of the notebook carries, each once, in order: the notebook's list,
// its own document, then documents that lend it pages and that fill its blank pages.
QStringList includedDocuments(QlTopic *topic);

// Where a document record's file goes inside a package: "path/file", or "file" without a
// folder. Empty when the record's fields do not make a plain relative name (absolute, "..",
// "." or an empty component): such a document is left out.
QString entryName(const QString &path, const QString &file);

struct Outcome
{
    QString result;      // the file written (empty on failure)
    QString error;       // why nothing was written
    QStringList leftOut; // documents that could not go in, by title or identity, with the reason
};

// A notebook file (package false, in `tempFolder`) or a package of it (in `tempFolder`, the
// notebook file built in a fresh working folder beside it). `linked`: a card deck takes the
// notebooks its cards come from along.
Outcome writeNotebook(QlModelTool &tool, const QString &topicid, const QString &name,
                      bool package, bool linked, const QString &tempFolder);

// A package of documents with every notebook that has notes in them (or, when none has, the
// last notebook that uses them) in one notebook file. Named after the first document's title.
Outcome backupDocuments(QlModelTool &tool, const QStringList &md5s, const QString &tempFolder,
                        const QDateTime &now);

} // namespace NotebookPackage
