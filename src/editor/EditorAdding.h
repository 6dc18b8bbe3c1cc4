// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the popup note editor's adding commands decide before they reach the card: the button
// a picture, audio or note-service popover is anchored at, the document an idea box is filed
// under, and the idea box itself (a new draft note linked from the card's note). Main thread.

#include <QString>

class QObject;
class QWidget;
class QlBookNote;
class QlModelTool;
class QlUndoManager;

namespace EditorAdding {

// The sender when it is a button; else the button the more menu was opened from, when that is a
// button; else the more button.
QWidget *anchorButton(QObject *sender, QObject *moreSender, QWidget *moreButton);

// The document identity of a new idea box: the reader's document when the study board shows
// side notes (display mode 1) and that document has a real identity; else the notebook pane's
// current document; else the notebook's own document.
QString ideaBoxBookMd5(int displayMode, const QString &readerMd5Real, const QString &paneCurrBook,
                       const QString &notebookLocalBookMd5);

// A new draft note of the notebook of `first`, filed under `bookmd5`, linked from `first`, in
// the undo group "ideaAtNote"; the notebook is marked dirty and the database saved. Null when
// `first` or its notebook is missing.
QlBookNote *addIdeaBox(QlBookNote *first, const QString &bookmd5, QlModelTool *tool,
                       QlUndoManager *undo);

} // namespace EditorAdding
