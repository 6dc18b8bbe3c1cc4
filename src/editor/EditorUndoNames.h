// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Names of the undo groups the note editor opens. Card drawing undo and redo act only on
// groups whose name begins with cardPaintPrefix, so these names are matched, not just shown.

#include <QString>

namespace EditorUndoNames {

extern const QString addSubNote;
extern const QString chgSubNote;
extern const QString delSubNote;
extern const QString flagNote;
extern const QString unmergeNote;
extern const QString changeHighlightRange;
extern const QString ideaAtNote;
extern const QString htmlEditNote;
extern const QString addNoteComment;
extern const QString changeQuestionIndex;
extern const QString cardPaintPaintSubNote;
extern const QString cardPaintMoveAnnotation;

extern const QString cardPaintPrefix;

// Whether card drawing undo and redo may act on a group of this name.
bool isCardPaintGroup(const QString &name);

} // namespace EditorUndoNames
