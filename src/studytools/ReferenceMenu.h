// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The menu a note's reference badge opens: the note's connections gathered from the store and
// laid out in titled sections — its draft, the notes it refers to or that refer to it, its own
// place in a document and those of its link comments, and the notes it links to. Rows name
// their notes by identity (the records may be gone by the time a row is chosen). Main thread.

#include <QList>
#include <QSize>
#include <QString>
#include <QVariantList>

#include <functional>

class QlBookNote;
class QlModelTool;
class QObject;

namespace referencemenu {

struct Connections
{
    // The note the tapped reference refers to (nullptr unless the tapped note is a reference).
    QlBookNote *source = nullptr;
    // The other notes that refer to the same source (flashcards left out).
    QList<QlBookNote *> referencing;
    // Linked notes that exist, summary links left out, in the note's order.
    QList<QlBookNote *> links;
    // The note has a place in its document.
    bool ownLocation = false;
    // Notes of the note's link comments that exist, in comment order.
    QList<QlBookNote *> linkComments;
    bool empty() const
    {
        return !source && referencing.isEmpty() && links.isEmpty() && !ownLocation
               && linkComments.isEmpty();
    }
};

Connections gather(QlBookNote *note, QlModelTool &tool);

struct Menu
{
    QVariantList rows;
    QVariantList sections;
    // 300 wide; 60 a row and 24 a section header.
    QSize size() const { return QSize(300, int(rows.size()) * 60 + int(sections.size()) * 24); }
};

// The rows and sections for `note`; a row sends its selector to `target` with the note's
// identity. `pageLabel` is the notebook pane's label of a note's place in its document.
Menu build(QlBookNote *note, const Connections &connections, QlModelTool &tool, QObject *target,
           const std::function<QString(QlBookNote *)> &pageLabel);

// A row's text for a note M shown from a note of notebook `fromTopic`: M's first text, and
// M's notebook title in angle brackets when M is in another notebook or has no text.
QString noteText(QlBookNote *m, const QString &fromTopic, QlModelTool &tool);

} // namespace referencemenu
