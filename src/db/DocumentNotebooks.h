// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notebooks a document may open with: its own notebooks and the notebooks that list it
// among theirs, each kept only when it is not archived, is not a flashcard deck and holds
// notes of the document. The library's documents pane and the study switchers choose from
// these. Runs on the calling thread's context of the tool.

#include <QStringList>

class QlModelTool;

struct DocumentNotebooks
{
    QStringList topics;    // the document's own notebooks, in fetch order
    QStringList refTopics; // notebooks listing it, in fetch order (none of the own ones)
    QStringList candidates() const { return topics + refTopics; }
};

DocumentNotebooks documentNotebooks(QlModelTool &tool, const QString &md5);

// The document's group note in each notebook that holds it is named as the library names the
// document: after its title changed from `formerTitle` (its own title read from the package, a
// rename), the group notes still reading the former title (or nothing) take the new one and
// their notebooks are marked dirty; one the user named otherwise keeps its name. Answers the
// ids of the notebooks changed. Saves nothing.
QStringList retitleDocumentNodes(QlModelTool &tool, const QString &md5, const QString &formerTitle);
