// SPDX-License-Identifier: AGPL-3.0-or-later
// Copying and pasting whole notes through the shared editor.
#include "NotePopoverEditor.h"

#include "NotePasteboard.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>

#include <QGuiApplication>

// Hands whole-note copy and paste to NotePasteboard with the global model tool and the
// application's clipboard; pasting first makes the note the editor's current one and returns the
// reasons for files left out.
void NotePopoverEditor::copyHighlight(QlBookNote *note)
{
    if (!note)
        return;
    NotePasteboard::copyHighlight(note, QlModelTool::globalInstance().get(),
                                  QGuiApplication::clipboard());
}

QString NotePopoverEditor::pasteHighlight(QlBookNote *note)
{
    if (!note)
        return {};
    setNote(note);
    setView(nullptr);
    QString refusal;
    NotePasteboard::pasteHighlight(note, QlModelTool::globalInstance().get(),
                                   QlUndoManager::sharedInstance(), QGuiApplication::clipboard(),
                                   &refusal);
    // An empty result only means that no file was refused, not that a comment was added.
    return refusal;
}
