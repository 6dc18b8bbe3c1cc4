// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Text helpers the card's heights and rows share, so a row paints exactly what was measured.

#include <platform/text/AttributedString.h>

#include <app/QlTheme.h>

#include <QColor>
#include <QFont>
#include <QVariantMap>

#include <memory>

class QlBookNote;
class QTextDocument;

namespace cardtext {

inline const QString kType = QStringLiteral("type");

// A document of the text laid out at a width: no margin, runs in their own fonts, others in
// `base`, wrapped at words.
std::unique_ptr<QTextDocument> makeDocument(const AttributedString &text, const QFont &base,
                                            double width, const QColor &color = QColor());
// The laid-out height of the text (0 for an empty text).
double layoutHeight(const AttributedString &text, const QFont &base, double width);
// Every font size of the text times the factor (a run without a size is left to the base).
AttributedString scaled(const AttributedString &text, double factor);
// A comment's "text" (empty when not a string), "<br/>" as line ends.
QString commentText(const QVariantMap &comment);
// A clip excerpt: a "DA3DAVIV" start that differs from the end.
bool isVideoExcerpt(QlBookNote *note);

// The guidance counters the coach-mark tours read. A first title given to a note raises the
// title counter; every sixteenth sends "AddNoteTitle0x10" with the count in sixteens.
void countFirstTitle();
void countNewComment();
void countCommentWrite();

} // namespace cardtext
