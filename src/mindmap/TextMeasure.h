// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/text/AttributedString.h>

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

class QTextLayout;

namespace mindmap {

// Text measurement of the mind map. Every height includes 20 points of margin and is even:
// a text whose lines need h points reports 2 × ceil(h / 2) + 20. Texts are measured on their
// first 10,240 characters only. Pure functions: any thread may call them.
namespace TextMeasure {

inline constexpr int kMaxMeasuredLength = 10240;

// Plain text in a font: an empty string is (width, 0); otherwise trimmed and measured.
QSizeF heightFromString(const QString &text, const QFont &font, double width);
// Rich text, runs with their own family, size, bold and italic over the default font;
// without cutLong the whole text is measured.
QSizeF boundingHeightForWidth(double width, const AttributedString &text,
                              const QFont &defaultFont, bool cutLong = true);
// An estimate of boundingHeightForWidth for the text in the font, from its length alone: each
// paragraph takes as many lines as its characters fill at the font's average width (wide
// scripts at twice it), nothing shaped. For a map too large to lay every text out before it
// is shown; the estimate is replaced by the measurement once the text comes into view.
QSizeF estimatedHeightForWidth(double width, const QString &text, const QFont &font);
// The text laid out as it is measured: one layout per paragraph (split at line breaks), lines
// stacked from y = 0, the height of all lines in `height`. For drawing, runs also carry their
// colours and lines; paragraphs that would start at or below maxHeight are left out.
std::vector<std::unique_ptr<QTextLayout>> layoutParagraphs(double width,
                                                           const AttributedString &text,
                                                           const QFont &defaultFont, bool cutLong,
                                                           bool forDrawing, double maxHeight,
                                                           double *height = nullptr);
// The character under a point of the text laid out at a width from (0, 0), wrapping at
// words: the index of the character there, plus one past its middle. Lines above or below the
// text count as the first or last line.
int characterIndexAt(const AttributedString &text, const QFont &defaultFont, double width,
                     const QPointF &point);
// The attributes of a run in the given font and colour, wrapping at words.
QVariantMap defaultAttributes(const QFont &font, const QColor &color);
// The text with every font size multiplied by the scale and cut to its integer part (13 × 2.5
// gives 32); a run with a font family but no size gets the default size times the scale, and
// a run without a font is left as it is. (The text keeps no paragraph metrics to scale.)
AttributedString withFontScale(const AttributedString &text, double scale,
                               double defaultSize = 12);

} // namespace TextMeasure
} // namespace mindmap
