// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notes of a notebook as one outline, as the outline exporters write them: every note at
// its place in the mind-map tree, siblings in the order of their parent's child links, roots
// in the order of the notebook's own links (roots it does not name first, by the reading order
// of their trees' first notes), each note directly followed by its whole subtree.

#include <QList>
#include <QString>
#include <QStringView>

class QlBookNote;
class QlModelTool;

struct ExportEntry
{
    QlBookNote *note = nullptr;
    int parent = -1;      // index (in the same list) of the entry whose child links claim it
    int parentIndex = -1; // place of its id in the parent's stored child links, from 0
    int level = 0;        // 0 for a root
};

namespace ExportOrder {

// The notes an exporter gathers: the notes of one document in reading order when `focusBook`
// is set, else the notebook's notes (its focused branch only with `onlyFocus`). Reference
// notes present the notes they refer to.
QList<QlBookNote *> gather(QlModelTool &tool, const QString &topicid, bool onlyFocus,
                           const QString &focusBook = {});

// The outline of `notes` (in gathering order) below the notebook links `rootLinks`. A child
// link naming a note another parent claimed earlier, the root of its own tree or the note
// itself is dropped from that note's stored links (unsaved, in the notes' context);
// `repaired` counts the notes rewritten.
QList<ExportEntry> arrange(QlModelTool &tool, const QList<QlBookNote *> &notes,
                           const QString &rootLinks, int *repaired = nullptr);

// The direct children of entry `index` of an arranged list: the following entries one level
// deeper, up to the first entry not deeper than it.
QList<int> children(const QList<ExportEntry> &entries, int index);

// The hash ids and links are looked up by (tests make ids that hash alike with it).
size_t idHash(QStringView id);

} // namespace ExportOrder
