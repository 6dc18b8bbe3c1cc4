// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

// Highlight style strings and colours of excerpts.
//
// A note keeps its highlight colour and fill in one string, which is also the CSS class name
// of its excerpt span in generated HTML:
//   "quills-annotation<fill digit><colour hex digit>"  e.g. "quills-annotation1c"
//   "quills-annotation<colour hex digit>"              when the fill type is negative
//   "quills-annotation" or no style                    no colour, no fill (both read as -1)
// Colour indexes run 0-15, fill types -1 to 2.
//
// Display colours are the base colours multiplied by the paper colour of the interface theme
// ("Green", "Sepia", "Gray"; any other name is white paper), so the functions that give them
// take the theme name; callers pass the theme of their thread. Pure functions otherwise.
class QlHighlightStyle final
{
public:
    QlHighlightStyle() = delete;

    static QString prefix() { return QStringLiteral("quills-annotation"); }
    static QString defaultNoteStyle() { return QStringLiteral("quills-annotation1c"); }

    // -1 when the style is absent, empty or the bare prefix; else its last character as a hex
    // digit (0 when it is not one).
    static int highStyleColorTypeForStyle(const QString &style);
    // -1 when the style is shorter than 19 characters; else its second-to-last character as a
    // decimal digit (0 when it is not one).
    static int highStyleFillTypeForStyle(const QString &style);
    // The style string for a colour index and fill type. A colour index outside 0-15 has no
    // one-digit form and gives the bare prefix (no colour); a fill type above 9 likewise has no
    // one-digit form and is written as "no fill".
    static QString getHighlightStyleFromColorTypeFillType(int colorType, int fillType);
    // The style with one part changed; the other part is read from `style`.
    static QString styleWithColorType(const QString &style, int colorType);
    static QString styleWithFillType(const QString &style, int fillType);

    // The paper colour highlights are multiplied by under a theme.
    static QColor themeBlendColor(const QString &theme);

    // Base colour of an index; the clear colour (all components 0) outside 0-15.
    static QColor colorFromIndexInternal(int index);
    // Display colour: the base colour multiplied by the theme's paper colour.
    static QColor colorFromIndex(int index, const QString &theme);

    // Colours of a note's style; `defaultColor` when its colour index is outside 0-15.
    static QColor highlightColor(const QString &style, const QColor &defaultColor,
                                 const QString &theme);
    static QColor highlightColorForExport(const QString &style, const QColor &defaultColor);
    // highlightColor with its HSB brightness replaced by the square root of it.
    static QColor highlightColorForDark(const QString &style, const QColor &defaultColor,
                                        const QString &theme);
    // CSS text "rgb(%d,%d,%d)": highlightColor (white by default) blended half with white.
    static QString highlightColorOfNote(const QString &style, const QString &theme);

    // Style sheets giving the class names their colours, one rule (or rule group) per index.
    static QString cssStylePrint1(const QString &theme);
    static QString cssStylePrint2(const QString &theme);
    static QString cssStylePrint3(const QString &theme);
};
