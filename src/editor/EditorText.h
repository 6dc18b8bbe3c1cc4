// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Escaping of comments for the rich comment editors. Telling plain text from HTML and turning
// HTML into plain text are the note model's (QlBookNote::testHtmlPlain, processPlainText).
// Pure functions: any thread.

#include <QString>

namespace EditorText {

// A comment's text escaped for the rich comment editors: in plain text line breaks become
// "<br/>" and markup characters entities; in formatted text every tag is escaped and line
// feeds are dropped. Backslashes are doubled. A null text gives the empty string.
QString getENMLText(const QString &text);

} // namespace EditorText
