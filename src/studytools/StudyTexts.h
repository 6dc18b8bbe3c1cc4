// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The English texts of the study commands' string keys (menu rows, sections, prompts and
// messages looked up in the "StudyCommands" translation context). Keys that are English
// already are not listed and show as they are; a translation installed after these wins.

// Adds the texts to the application's English texts (see app/EnglishTexts.h).
void installStudyTexts();
