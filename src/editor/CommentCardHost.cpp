// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/CommentCardHost.h"

#include "editor/NotePopoverEditor.h"

#include <QWidget>

// Hands picture and audio adds for a card to the one shared NotePopoverEditor and answers true
// once the request is passed on, whatever comes of it there.
bool CommentCardHost::addPictureComment(QlBookNote *note, int index, QWidget *anchor)
{
    if (!note)
        return false;
    NotePopoverEditor::sharedInstance()->imageHighlightViewTargetPopoverRectIndexFromCamera(
        note, anchor, nullptr, anchor ? anchor->rect() : QRect(), index, false);
    return true;
}

bool CommentCardHost::recordAudioComment(QlBookNote *note, int index, QWidget *anchor)
{
    if (!note || !NotePopoverEditor::voiceRecorderAvailable())
        return false;
    // A null anchor gives an empty rectangle instead of being dereferenced.
    NotePopoverEditor::sharedInstance()->audioHighlightViewTargetPopoverRectIndex(
        note, anchor, nullptr, anchor ? anchor->rect() : QRect(), index);
    return true;
}
