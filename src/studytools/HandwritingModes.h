// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The rules behind the board's switches between the excerpt tool, handwriting and handwriting
// converted to text, worth having on their own.

namespace handwriting {

// Whether handwriting is in effect, from the stored flags (the read-only rule of the board's
// getters left out): reading and note-taking, or organizing beside the document alone, draw on
// an open PDF only; organizing the notebook alone draws on the map; otherwise either side
// counts while organizing and nothing while reviewing.
bool inEffect(int studyMode, int displayMode, bool pdfOpen, bool inDoc, bool inMap);

// The scribble button shows only while handwriting is in effect, its shortcut is on and the
// organize edit bar is hidden; even then not while the side-notes editor is modal.
bool scribbleButtonHidden(bool handwriting, bool shortcut, bool editBarHidden,
                          bool sideEditorModal);

// The three tools of the board, one selected at a time: the excerpt tool, handwriting, and
// handwriting converted to text (the handwriting button with the scribble button).
enum class Tool { Excerpt, Sketch, Scribble };

// What the switches keep per board (the study commands' state): the selected tool, whether
// handwriting is converted to text, which handwriting the combined command starts, the scribble
// shortcut setting and whether the scribble button is hidden. No engine turns handwriting into
// text on this platform: the conversion keeps its flags and buttons, and the pen writes ink.
struct Tools
{
    Tools();
    Tool tool = Tool::Excerpt;
    bool sketchWriteMode = false;
    bool preferScribble = false;
    bool scribbleShortcut = false;
    bool scribbleHidden = true;
};

} // namespace handwriting
