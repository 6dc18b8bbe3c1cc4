// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Shared by the files of FootNoteView: theme colours and fonts of the entries, text
// measurement that both passes use, and the colour mix of the badges.

#include <platform/text/AttributedString.h>

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class HotwordLabel;

namespace footnote {

enum class Colour { Notebook, Text, Background, Tint, TintForSelected, HighlightBlend, Shadow };
QColor themeColor(Colour role);
QFont titleFont(double size);
QFont commentFont(double size);
QFont systemFont(double size);
bool uppercaseTitle();

// a % of x with (100 − a) % of y, alpha included.
QColor mix(const QColor &x, const QColor &y, double a);

// The title font shrunk (down to 10 points, and to no less than 0.714 of its size) until the
// longest word of the text fits the width, the way a label that adjusts its font to fit does.
QFont fittedFont(const QFont &font, const QString &text, double width);
// The height a tail-truncated text needs in `font` within (width, 200); 0 for an empty text.
double boundedTextHeight(const QFont &font, const QString &text, double width);
// A comment or footnote label in its font and colour, showing the plain or attributed text
// (an empty attributed text: nothing); hot words take the label's font.
void configureTextRow(HotwordLabel *label, const QFont &font, const QColor &colour,
                      const QString &text, const std::optional<AttributedString> &rich);
// The height such a label needs for its whole text at `width`, laid out as the label lays it
// out (both passes use it, so they agree with what is drawn).
double textRowHeight(const QFont &font, const QString &text,
                     const std::optional<AttributedString> &rich, double width);
// Every font size multiplied by the scale and cut to its integer part; runs without a size get
// `defaultSize` times the scale.
AttributedString withFontScale(const AttributedString &text, double scale, double defaultSize);

} // namespace footnote
