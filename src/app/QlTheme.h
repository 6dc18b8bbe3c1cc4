// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

// The colour themes every pane draws in. A pane asks for a role colour each time it draws;
// nothing is cached, so after "RefreshTheme" the next request answers in the new theme.
// Theme names: "Default", "Green", "White", "Sepia" and "Gray" (the dark theme); any other
// name reads as "Default". Pure functions: callable from any thread.
namespace QlTheme {

enum class Role {
    Background,
    BookPage,
    Notebook,
    HighlightBlend,
    Margin,
    OutlineSeparator,
    Tint,
    TabBarTint,
    Text,
    TabBar,
    Disable,
    Shadow,
    Sidebar,
    BookHeader,
    BookShelf,
    Zizidozevu,
    DarkBookHeader,
    Flashcard,
    OutlineColor1,
    OutlineColor2,
    TitleText,
    MindMap,
    TintForDarkBackground,
    URLLink,
    TitleLink0,
    TitleLink1,
    TitleLink2,
    TitleLink3,
    MaskStroke,
    MaskFill,
    MaskFillForCloze,
    MaskFillForTest,
    TintForSelected,
};

// One of the five names, "Default" for anything else (nil included).
QString normalizedName(const QString &theme);
QColor color(Role role, const QString &theme);

// `base` with its window colour set to `background` and every colour drawn over the window
// (window and button text, bright text, placeholder and disabled text) chosen to stay readable
// on it. Children inherit the palette as a whole, so the menu bar and any widget without a
// colour of its own read well after a theme change.
QPalette windowPalette(const QPalette &base, const QColor &background);
// The same with the words in `text`, a theme's own text colour for a pane on `background`.
QPalette windowPalette(const QPalette &base, const QColor &background, const QColor &text);
// True when light lettering reads better than dark on `background` (a dark colour).
bool isDark(const QColor &background);
// p × a + (1 − p) × b for each component, alpha included (p is clamped to 0 … 1).
QColor blend(const QColor &a, const QColor &b, double p);
// The contrast ratio of two opaque colours as accessibility guidelines define it (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);

// Font names as the themes give them map to installed families through one table; a name the
// table does not know is handed to Qt as it is (fontconfig substitutes).
QString installedFamily(const QString &fontName);

} // namespace QlTheme
