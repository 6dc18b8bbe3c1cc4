// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The flashcard review filter kept in the board's notebook focus ("SEARCH:" and a filter
// text): the tokens "#OnlyFlag#", "#OnlyDue#" and one score word of "#ScoreHard#",
// "#ScoreGood#", "#ScoreEasy#" joined by "|". Toggling one token keeps every other word.

#include <QString>

namespace reviewtoggle {

// The filter text of a focus: what follows "SEARCH:", else empty (a note identity).
QString filterText(const QString &focus);
// The token occurs anywhere in the focus's filter text.
bool has(const QString &focus, const QString &token);
// The focus after toggling `token`: empty when no word is left, else "SEARCH:" and the words.
// An unknown token changes nothing but the order of the filter's own words.
QString toggled(const QString &focus, const QString &token);

} // namespace reviewtoggle
