// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlHighlightStyle.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Colours are worked in double precision and turned into QColor only at the end: QColor keeps
// 16 bits per channel, and the style sheets truncate channel * 255, which must not move.
struct Rgba
{
    double r = 0, g = 0, b = 0, a = 1;
};

// The row number is the colour digit of stored styles, so reordering rows would recolour existing
// notes. The final "c" of the default style selects row 12, white.
constexpr std::array<std::array<int, 3>, 16> kBase = {{
    {255, 255, 170},
    {190, 255, 190},
    {173, 210, 255},
    {255, 170, 190},
    {255, 255, 0},
    {0, 255, 0},
    {0, 190, 255},
    {255, 0, 0},
    {255, 128, 0},
    {0, 128, 64},
    {0, 62, 179},
    {207, 27, 17},
    {255, 255, 255},
    {218, 218, 218},
    {180, 180, 180},
    {195, 157, 224},
}};

// Must equal the length of prefix(), because the readers below recognise a bare prefix by its
// length alone.
constexpr int kPrefixLength = 17; // "quills-annotation"

bool inRange(int index)
{
    return index >= 0 && index < 16;
}

Rgba fromInts(int r, int g, int b)
{
    return {r / 255.0, g / 255.0, b / 255.0, 1.0};
}

// Outside 0-15 the alpha is 0 too, and displayColor() carries that alpha through unchanged.
Rgba baseColor(int index)
{
    if (!inRange(index))
        return {0, 0, 0, 0};
    const auto &c = kBase[size_t(index)];
    return fromInts(c[0], c[1], c[2]);
}

Rgba blendColor(const QString &theme)
{
    if (theme == QLatin1String("Green"))
        return fromInts(233, 251, 199);
    if (theme == QLatin1String("Sepia"))
        return fromInts(245, 239, 220);
    if (theme == QLatin1String("Gray"))
        return fromInts(210, 210, 210);
    return {1, 1, 1, 1};
}

// Multiplies channel by channel on the 0-1 scale. Index 4 (255, 255, 0) under "Sepia" (245, 239,
// 220) becomes (245, 239, 0).
Rgba displayColor(int index, const QString &theme)
{
    const Rgba base = baseColor(index);
    const Rgba paper = blendColor(theme);
    return {base.r * paper.r, base.g * paper.g, base.b * paper.b, base.a};
}

Rgba fromQColor(const QColor &c)
{
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

QColor toQColor(const Rgba &c)
{
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

// Foreground over background with fraction p of the foreground.
Rgba blend(const Rgba &f, const Rgba &b, double p)
{
    return {f.r * p + b.r * (1 - p), f.g * p + b.g * (1 - p), f.b * p + b.b * (1 - p),
            f.a * p + b.a * (1 - p)};
}

// Channel * 255, truncated. The small allowance keeps a channel that is exactly k/255 (such as
// grey 210 after a multiply by 1.0) from truncating to k - 1 through rounding error.
int channel255(double c)
{
    return int(std::floor(c * 255.0 + 1e-9));
}

// Expects channels within 0-1; only then is each one exactly two digits wide.
QString hexColor(const Rgba &c)
{
    return QString::asprintf("%02X%02X%02X", channel255(c.r), channel255(c.g), channel255(c.b));
}

// Fills a template by text replacement instead of printf, so one index can stand in several
// selectors of the same rule. The six-digit colour placeholder is matched as a whole, and indexes
// below 16 give the single lower-case digit used in the class names.
QString rule(const char *format, int index, const Rgba &c)
{
    QString text = QString::fromLatin1(format);
    text.replace(QLatin1String("%01x"), QString::number(index, 16));
    text.replace(QLatin1String("%02X%02X%02X"), hexColor(c));
    return text;
}

int hexDigit(QChar c)
{
    const int v = QStringView(&c, 1).toInt(nullptr, 16);
    return v; // 0 when not a hexadecimal digit
}

// Only palette colours are multiplied by the paper colour; the caller's default is returned
// without the theme applied.
Rgba noteColor(const QString &style, const QColor &defaultColor, const QString &theme)
{
    const int index = QlHighlightStyle::highStyleColorTypeForStyle(style);
    return inRange(index) ? displayColor(index, theme) : fromQColor(defaultColor);
}

} // namespace

int QlHighlightStyle::highStyleColorTypeForStyle(const QString &style)
{
    // A length of 17 means the bare prefix, whatever the text is. "quills-annotation1c" has 19
    // characters and its last one, "c", reads as 12.
    if (style.isEmpty() || style.size() == kPrefixLength)
        return -1;
    return hexDigit(style.back());
}

int QlHighlightStyle::highStyleFillTypeForStyle(const QString &style)
{
    // With 18 characters the single digit is the colour, and the second-to-last character would be
    // the "n" of the prefix, not a fill.
    if (style.size() < kPrefixLength + 2)
        return -1;
    const QChar c = style.at(style.size() - 2);
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : 0;
}

QString QlHighlightStyle::getHighlightStyleFromColorTypeFillType(int colorType, int fillType)
{
    // Only one-digit values read back as they were written; anything wider would be read as a
    // different colour or fill, so it is written as "none" instead.
    if (!inRange(colorType))
        return prefix();
    const QString colour = QString::number(colorType, 16);
    // Leaving the digit out gives 18 characters, which highStyleFillTypeForStyle() reads back as
    // -1.
    if (fillType < 0 || fillType > 9)
        return prefix() + colour;
    return prefix() + QString::number(fillType) + colour;
}

QString QlHighlightStyle::styleWithColorType(const QString &style, int colorType)
{
    // An unchanged colour returns the input text itself, so a null or unusual style is not
    // rewritten for nothing.
    if (colorType == highStyleColorTypeForStyle(style))
        return style;
    return getHighlightStyleFromColorTypeFillType(colorType, highStyleFillTypeForStyle(style));
}

// A fill needs a colour to sit beside: on a style whose colour reads as -1, a new fill gives the
// bare prefix and the fill is not kept.
QString QlHighlightStyle::styleWithFillType(const QString &style, int fillType)
{
    if (fillType == highStyleFillTypeForStyle(style))
        return style;
    return getHighlightStyleFromColorTypeFillType(highStyleColorTypeForStyle(style), fillType);
}

QColor QlHighlightStyle::themeBlendColor(const QString &theme)
{
    return toQColor(blendColor(theme));
}

QColor QlHighlightStyle::colorFromIndexInternal(int index)
{
    return toQColor(baseColor(index));
}

QColor QlHighlightStyle::colorFromIndex(int index, const QString &theme)
{
    return toQColor(displayColor(index, theme));
}

QColor QlHighlightStyle::highlightColor(const QString &style, const QColor &defaultColor,
                                        const QString &theme)
{
    return toQColor(noteColor(style, defaultColor, theme));
}

// Takes no theme: the base colour is used as it is, so an exported colour does not change with the
// paper.
QColor QlHighlightStyle::highlightColorForExport(const QString &style, const QColor &defaultColor)
{
    const int index = highStyleColorTypeForStyle(style);
    return inRange(index) ? colorFromIndexInternal(index) : defaultColor;
}

QColor QlHighlightStyle::highlightColorForDark(const QString &style, const QColor &defaultColor,
                                               const QString &theme)
{
    // Hue and saturation stay, so replacing the brightness v (the largest channel) by sqrt(v)
    // scales every channel by sqrt(v) / v.
    Rgba c = noteColor(style, defaultColor, theme);
    const double v = std::max({c.r, c.g, c.b});
    // Black has no brightness to scale and would divide by zero. Otherwise v = 0.25 gives k = 0.5
    // / 0.25 = 2, which lifts the largest channel to 0.5.
    if (v > 0) {
        const double k = std::sqrt(v) / v;
        c.r *= k;
        c.g *= k;
        c.b *= k;
    }
    return toQColor(c);
}

QString QlHighlightStyle::highlightColorOfNote(const QString &style, const QString &theme)
{
    // Index 7 (255, 0, 0) on white paper gives "rgb(255,127,127)": the halved channels are 127.5
    // and truncate.
    const Rgba c = blend(noteColor(style, QColor(Qt::white), theme), Rgba{1, 1, 1, 1}, 0.5);
    return QString::asprintf("rgb(%d,%d,%d)", channel255(c.r), channel255(c.g), channel255(c.b));
}

QString QlHighlightStyle::cssStylePrint1(const QString &theme)
{
    QString css;
    for (int i = 0; i < 16; ++i)
        css += rule("div.quills-annotation%01x {     border-width:2px;     "
                    "border-color: #%02X%02X%02X;        }\n",
                    i, displayColor(i, theme));
    return css;
}

QString QlHighlightStyle::cssStylePrint2(const QString &theme)
{
    const bool gray = theme == QLatin1String("Gray");
    // The 60% backgrounds below are mixed over black under "Gray", which darkens them, and over
    // white otherwise. Index 0 (255, 255, 170) on white paper becomes #FFFFCC, as 0.6 * 170 + 0.4
    // * 255 = 204.
    const Rgba under = gray ? Rgba{0, 0, 0, 1} : Rgba{1, 1, 1, 1};
    const Rgba black{0, 0, 0, 1};
    QString css;
    // Backgrounds cover styles without a fill digit and fills 0 and 1, with their focus forms.
    // Fill 2 is left out on purpose of the selector list, so it gets only the border colour set
    // further down.
    for (int i = 0; i < 16; ++i)
        css += rule("span.quills-annotation%01x,span.quills-annotation%01x_focus,"
                    "span.quills-annotation0%01x,span.quills-annotation1%01x,"
                    "span.quills-annotation0%01x_focus,span.quills-annotation1%01x_focus "
                    "{     background: #%02X%02X%02X;      }\n",
                    i, blend(displayColor(i, theme), under, 0.6));
    // The three border loops name separate classes, so their order does not matter. Fill 1 takes
    // the undiluted display colour, which stands out against its paler background.
    for (int i = 0; i < 16; ++i)
        css +=
            rule("span.quills-annotation1%01x {     border-bottom-color: #%02X%02X%02X;      }\n",
                 i, displayColor(i, theme));
    // No fill digit and fill 0 share a border mixed half with black.
    for (int i = 0; i < 16; ++i)
        css += rule("span.quills-annotation%01x,span.quills-annotation%01x_focus,"
                    "span.quills-annotation0%01x,span.quills-annotation0%01x_focus "
                    "{         border-bottom-color:#%02X%02X%02X;     }\n",
                    i, blend(displayColor(i, theme), black, 0.5));
    for (int i = 0; i < 16; ++i)
        css += rule("span.quills-annotation2%01x,span.quills-annotation2%01x_focus "
                    "{     border-bottom-color:#%02X%02X%02X;     }\n",
                    i, displayColor(i, theme));
    return css;
}

QString QlHighlightStyle::cssStylePrint3(const QString &theme)
{
    const Rgba black{0, 0, 0, 1};
    QString css;
    for (int i = 0; i < 16; ++i) {
        // Seven parts in a hundred of black: white, index 12 on white paper, becomes 237 per
        // channel, #EDEDED. Border and background use the same value.
        const Rgba c = blend(displayColor(i, theme), black, 0.93);
        css += rule(
            "div.quills-annotation-border%01x {     border-color: #%02X%02X%02X;        }\n", i, c);
        css += rule("div.quills-annotation-background%01x {     background: #%02X%02X%02X;        "
                    "}\n",
                    i, c);
    }
    return css;
}
