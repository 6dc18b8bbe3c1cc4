// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The excerpt settings panel: what happens to new excerpts and to the excerpts of the open
// document. The rows are built here from a snapshot of the board; ExcerptSettingCommands.cpp
// shows them (anchored in a popover, or as a sheet) and the one-time guide.

#include "BoardMenus.h"

namespace excerptsettings {

struct PanelState
{
    int studyMode = 1;
    int displayMode = 1;
    bool addToMapMode = false;
    bool emphasisMode = false;
    bool emphasisAsCloze = false;
    bool autoOCRMode = false;
    bool forceOCR = false;
    // A note of the notebook has the focus (not a search).
    bool focusNote = false;
    int highlightMode = 0;
    bool pdf = false;
    bool hasDocument = false;
    bool editable = true;
    // The notebook has notes on the open document.
    bool documentHasNotes = false;
    bool insertAfterFocus = false;
    bool disableAutoToc = false;
    // The bound review deck: found, and its title.
    bool deckBound = false;
    QString deckTitle;
};

struct Panel
{
    boardmenus::Menu menu;
    // The choice row: its choices and current index.
    QStringList insertChoices;
    int insertIndex = 0;
    // Section comments, by section index.
    QStringList comments;
};

// The insert choice: 2 "Selected Node", 1 "Document Node", 0 "Document TOC".
int insertIndex(const PanelState &s);
Panel build(const PanelState &s, bool phone = false);

} // namespace excerptsettings
