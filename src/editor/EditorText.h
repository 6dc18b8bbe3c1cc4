// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Text helpers of the note editor for comments that may be plain text or HTML. Pure
// functions: any thread.

#include <QString>

namespace EditorText {

// Whether the text carries no markup other than line-break and paragraph tags.
bool testHtmlPlain(const QString &text);
// HTML to plain text; self-closing line breaks and paragraphs, and the starts of lists,
// become line breaks first.
QString processPlainText(const QString &html);
// A comment's text escaped for the rich comment editors: in plain text line breaks become
// "<br/>" and markup characters entities; in formatted text every tag is escaped and line
// feeds are dropped. Backslashes are doubled. A null text gives the empty string.
QString getENMLText(const QString &text);
// The text of an HTML fragment: tags dropped, entities decoded, line and paragraph breaks as
// line feeds, runs of blanks as one space.
QString htmlToPlainText(const QString &html);

} // namespace EditorText
