// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// String operations between HTML and plain text: the plain text kept beside rich comments,
// pasted HTML, imports, language guesses and card exports. Pure functions without state, so
// any thread may call them.

#include <QString>

namespace HtmlText {

// Tags and comments removed, white space collapsed to one blank (none right after a line
// feed the conversion wrote), the closing forms of br, p and li as line feeds, other closing tags (except inline ones) as one blank, character
// references decoded once at the end. Opening tags never break a line, so callers rewrite
// "<br/>" as "<br></br>" first when it must.
QString stringByConvertingHTMLToPlainText(const QString &html);

// Character references replaced: the 252 named references of HTML 4.01 plus "&apos;"
// (case-sensitive), and decimal or hexadecimal numeric references of 1 to 65534; a
// reference is 4 to 10 characters long with its "&" and ";". Everything else stays.
QString stringByDecodingHTMLEntities(const QString &text);

// Every line break as "<br />": a CR LF pair once, every other line-break character once.
// Nothing else is escaped.
QString stringWithNewLinesAsBRs(const QString &text);

// The character that a reference name ("amp", "eacute") stands for; a null QChar when the
// name is not in the table.
QChar characterOfEntityName(QStringView name);
// How many names the table holds.
int entityNameCount();

} // namespace HtmlText
