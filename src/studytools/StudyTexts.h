// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The English texts of the study commands' string keys (menu rows, sections, prompts and
// messages looked up in the "StudyCommands" translation context). Keys that are English
// already are not listed and show as they are; a translation installed after this one wins.

#include <QString>

namespace studytexts {

// The English text of `key`, or an empty string when the key is its own text.
QString english(const QString &key);

} // namespace studytexts

// Installs the texts as a translator of the application (once; needs the application object).
void installStudyTexts();
