// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "MindMapBuilder.h"

#include <db/NoteFilter.h>

namespace mindmap {

struct MapFetchOptions
{
    bool deferLayers = false;
    bool questionMode = false;
    QSizeF canvasSize{2000000, 2000000};
    QPointF canvasOffset;
    // Show the subtree of focusNoteId only (or, for "SEARCH:" and a text, that search).
    bool focusMode = false;
    bool linksHidden = false;
    QString focusNoteId;
    // A filter text; when given, the focus is ignored.
    QString searchText;
    QHash<QString, NodePtr> reuse;
    bool parallel = true;
    // As the build's option: from this many nodes, text heights are estimated first.
    size_t estimateFrom = 0;
};

// The filter text as the map reads it: backslashes become blanks, blanks and tabs at the ends
// go. An empty result means the map may be edited.
QString cleanMapSearchText(const QString &text);

// The map search's reading of a cleaned filter text: the flag words "#OnlyTitle#", "#QA#",
// "#OnlyDue#" and "#OnlyQueue#"; every other word a condition of "|" alternatives, the
// "###BOOK" and "###COLOR" ones typed ("#HIDDEN#" is a plain word here).
notefilter::Filter mapSearchFilter(const QString &cleaned, bool hasNotebook);

// The ids of the notes of a notebook's map that match a search text (all words must hold;
// every word is a bound value), a reference note matching when the note it refers to does.
// Notes merged into another note never match.
QStringList mapSearchMatches(QlModelTool *tool, const QString &topicid, const QString &text);

// Loads a notebook's map straight from the database: the notes on the map (not hidden, not
// merged into another note, and every draft), narrowed to a focus subtree, a filter text or a
// review list; the contents of drafts stay out. Runs on the calling thread with that thread's
// context; only on the main thread is the database saved first.
MapLoadResult getMindMapNotesEx(const std::shared_ptr<QlModelTool> &tool, const QString &topicid,
                                const MapFetchOptions &options, const MapEnvironment &env);
// A focus map with no search and no reuse, for thumbnails.
std::vector<NodePtr> getMindMapNotes(const std::shared_ptr<QlModelTool> &tool,
                                     const QString &topicid, const QString &focusNoteId,
                                     bool deferLayers, const QSizeF &canvasSize,
                                     const QPointF &canvasOffset, const MapEnvironment &env);

} // namespace mindmap
