// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the outline formats read from a note alike: its export colour blended with white or
// black, colour texts, titles with their placeholders turned to spaces, identifiers as
// Base64 of the UUID bytes.

#include <platform/text/AttributedString.h>

#include <QColor>
#include <QString>

class QlBookNote;

namespace ExportNotes {

// The note's export colour (clear when it has none).
QColor exportColor(QlBookNote *note);
// Each component (alpha too) the mean of the two colours'.
QColor blend(const QColor &a, const QColor &b);
// "%02X%02X%02X" of red, green and blue × 255, truncated.
QString hexRgb(const QColor &color, bool lowerCase = false);
// U+0010 (a placeholder of the excerpt markup) as a space.
QString spaced(const QString &text);
// An excerpt's or title's text (spaced) as the formats write it: laid out for its emphasis in
// `styled`, or, where it holds none, in `styled` empty and `plain` the one run to write (trimmed,
// as reading its markup gives).
struct Emphasis
{
    QString plain;
    AttributedString styled;
};
Emphasis emphasisOf(const QString &spacedText);
// The 16 bytes of a UUID text in standard Base64; empty for a text that is not a UUID.
QString uuidBase64(const QString &uuid);

} // namespace ExportNotes
