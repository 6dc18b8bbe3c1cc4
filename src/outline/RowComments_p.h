// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Sizes and readings of comment entries that row heights and comment parts share, so a part
// is always placed where its height was counted.

#include <app/QlTheme.h>
#include <model/QlNoteMarkup.h>
#include <platform/text/AttributedString.h>

#include <QSizeF>
#include <QVariantMap>

#include <optional>

struct RowMetrics;

// The theme rows draw in, read afresh at every use (the application's, "Default" without one).
namespace rowtheme {
QString themeName();
QColor color(QlTheme::Role role);
} // namespace rowtheme

namespace rowcomments {

// The framed size of a picture cut from a page area: (w + m·w/h, h + max(m, 50)), m = h/5.
QSizeF paintNoteImageSize(QSizeF size);
// A comment's "text" when it is a string (else empty), "<br/>" as line breaks.
QString commentText(const QVariantMap &comment);
// The comment's "rtf" read as rich text; nothing when absent or unreadable.
std::optional<AttributedString> readRtf(const QVariantMap &comment);
// A linked comment shows its note's picture rather than its text.
bool linkShowsPicture(const QVariantMap &comment, bool textFirst);
// The text a linked comment shows. A deck card that asks the title of the note it was made from
// shows that title as the other lists show titles, in capitals when they do.
QString linkedText(const QVariantMap &comment, const RowMetrics &m);
// An HTML comment's view size at the comment label width, and its render scale.
QSizeF htmlViewSize(const QVariantMap &comment, double labelWidth, float *scale);
// A picture comment's view size in a container; pictures that are not excerpts stop at 640.
QSizeF paintViewSize(const QVariantMap &picture, double containerWidth, bool isHighlight);

} // namespace rowcomments

// The excerpt markup of any text rendered in a font (see QlNoteMarkup).
inline AttributedString highlightTextAttributeOf(const QString &text, const QFont &font, int mask,
                                                 const AttributedString *rtf = nullptr)
{
    return QlNoteMarkup::highlightTextAttribute(text, font, mask, nullptr, QColor(), rtf);
}
