// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

class AttributedString;
class QTextDocument;

// Conversions between AttributedString and Qt's rich text. Standard attributes map to
// QTextCharFormat and QTextBlockFormat properties. What Qt cannot hold rides along in user
// properties of the character format, so a string survives a trip through a document
// unchanged: custom attributes, and exact underline and strikethrough styles (double, thick,
// by word) and baseline offsets. HTML keeps only what Qt's HTML keeps.
//
// Qt's text classes need a QGuiApplication; use them on one thread at a time.

// Replaces the content of document (borrowed, not null) with text, one block per paragraph.
void toTextDocument(const AttributedString &text, QTextDocument *document);
AttributedString fromTextDocument(const QTextDocument &document);

// Lays document (borrowed, not null) out at 72 dots an inch, so a font size of n points takes n
// units of whatever the document is drawn on: the sizes of text kept on a page are page points,
// not points of the screen's resolution.
void layOutInPagePoints(QTextDocument *document);

QString toHtml(const AttributedString &text);
AttributedString fromHtml(const QString &html);

// The characters as a plain-text reader expects them: line separators become line feeds and
// object replacement characters (pictures) are dropped.
QString plainText(const AttributedString &text);
