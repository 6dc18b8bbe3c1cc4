// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

// The standard attribute keys of an AttributedString and the value each one holds. Any other
// string key is a custom attribute: it is kept by the string and by the Qt rich-text
// conversion, but the RTF codec cannot express it and drops it.
//
// An attribute that is absent means "the default": no family (the document's font), no size
// (the document's size), not bold, no underline, left alignment and so on. Readers never
// store a default explicitly, so equal-looking texts compare equal.
//
// The keys are inline variables, so they are ready before any static initialiser that
// includes this header uses them.
namespace TextAttribute {

// QString, e.g. "Helvetica"
inline const QString FontFamily = QStringLiteral("fontFamily");
// double, points
inline const QString FontSize = QStringLiteral("fontSize");
// bool
inline const QString Bold = QStringLiteral("bold");
// bool
inline const QString Italic = QStringLiteral("italic");
// int, a combination of LineStyle values
inline const QString UnderlineStyle = QStringLiteral("underlineStyle");
// QColor
inline const QString UnderlineColor = QStringLiteral("underlineColor");
// int, a combination of LineStyle values
inline const QString Strikethrough = QStringLiteral("strikethrough");
// QColor
inline const QString ForegroundColor = QStringLiteral("foregroundColor");
// QColor
inline const QString BackgroundColor = QStringLiteral("backgroundColor");
// QString, a URL
inline const QString Link = QStringLiteral("link");
// double, points, positive raises the text
inline const QString BaselineOffset = QStringLiteral("baselineOffset");
// int, a ::TextAlignment value; one per paragraph
inline const QString Alignment = QStringLiteral("alignment");

// True for the keys above; false for custom attributes.
bool isStandard(const QString &key);

} // namespace TextAttribute

// Line styles of underline and strikethrough: a line kind, optionally with a pattern and the
// by-word flag added. Single plus the dot pattern (257) is the dotted underline that marks
// emphasis in excerpts.
namespace LineStyle {
enum : int {
    None = 0x00,
    Single = 0x01,
    Thick = 0x02,
    Double = 0x09,
    PatternDot = 0x0100,
    PatternDash = 0x0200,
    PatternDashDot = 0x0300,
    PatternDashDotDot = 0x0400,
    ByWord = 0x8000,
    Dotted = Single | PatternDot,
};
constexpr int lineMask = 0x00ff;
constexpr int patternMask = 0x0700;
} // namespace LineStyle

// Paragraph alignment. Left is the default and is never stored.
enum class TextAlignment : int { Left = 0, Center = 1, Right = 2, Justified = 3 };
