// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/EditorUndoNames.h"

namespace EditorUndoNames {

// Defines the undo group names and tells by prefix which of them belong to card drawing.
const QString addSubNote = QStringLiteral("addSubNote");
const QString chgSubNote = QStringLiteral("chgSubNote");
const QString delSubNote = QStringLiteral("delSubNote");
const QString flagNote = QStringLiteral("flagNote");
const QString unmergeNote = QStringLiteral("unmergeNote");
const QString changeHighlightRange = QStringLiteral("changeHighlightRange");
const QString ideaAtNote = QStringLiteral("ideaAtNote");
const QString htmlEditNote = QStringLiteral("htmlEditNote");
const QString addNoteComment = QStringLiteral("addNoteComment");
const QString changeQuestionIndex = QStringLiteral("changeQuestionIndex");
const QString cardPaintPrefix = QStringLiteral("cardPaint_");
// This name and the next spell the prefix out, so a change of cardPaintPrefix must be made here
// too.
const QString cardPaintPaintSubNote = QStringLiteral("cardPaint_paintSubNote");
const QString cardPaintMoveAnnotation = QStringLiteral("cardPaint_moveAnnotation");

// Case matters: "cardPaint_moveAnnotation" passes, "flagNote" does not, and the bare prefix passes
// too.
bool isCardPaintGroup(const QString &name)
{
    return name.startsWith(cardPaintPrefix);
}

} // namespace EditorUndoNames
