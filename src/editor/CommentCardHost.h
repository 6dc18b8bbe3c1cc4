// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A card host whose picture and audio adds go through the shared comment editor: a picture
// from a file, a recording from the voice recorder (not available until the recorder exists).
// The panes that show cards (the popup note editor, the side-notes column) derive their card
// hosts from it.

#include <cards/NoteCardHost.h>

class CommentCardHost : public NoteCardHost
{
public:
    bool addPictureComment(QlBookNote *note, int index, QWidget *anchor) override;
    bool recordAudioComment(QlBookNote *note, int index, QWidget *anchor) override;
};
