// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlTheme.h"

#include <widgets/FlatLook.h>

#include <cmath>

#include <QHash>

#include <algorithm>

namespace QlTheme {

namespace {

// Turns a theme name and a role into a colour, and derives readable palettes from a background. A
// name is first reduced to one of five themes; color() then computes the derived roles from a
// small set of base colours and passes the remaining roles straight to base(), so a change to one
// base colour also moves the roles built on it. The palette functions are separate from the roles:
// they take plain colours and choose lettering by contrast ratio. Nothing here keeps state between
// calls apart from constant tables.
enum Theme { Default, Green, White, Sepia, Gray };

// The match is exact and case-sensitive, so "Green" gives Green while "green" falls through to
// Default.
Theme themeOf(const QString &name)
{
    if (name == QLatin1String("Green"))
        return Green;
    if (name == QLatin1String("White"))
        return White;
    if (name == QLatin1String("Sepia"))
        return Sepia;
    if (name == QLatin1String("Gray"))
        return Gray;
    return Default;
}

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}
// A grey from a level of 0 to 1, where w() takes 0 to 255: white(0.9) is about w(230).
QColor white(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}
QColor w(int n)
{
    return QColor(n, n, n);
}

// The colours come in the order of the Theme enum: Default, Green, White, Sepia, Gray. All five
// share one type, so the compiler does not notice a swapped pair. The caller builds all five
// before one is chosen.
QColor pick(Theme t, QColor d, QColor g, QColor wh, QColor s, QColor gr)
{
    switch (t) {
    case Green:
        return g;
    case White:
        return wh;
    case Sepia:
        return s;
    case Gray:
        return gr;
    case Default:
        break;
    }
    return d;
}

// Component-wise product with a clamp; the result is opaque.
QColor multiply(const QColor &c, const QColor &m)
{
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(float(clamp(c.redF() * m.redF())),
                            float(clamp(c.greenF() * m.greenF())),
                            float(clamp(c.blueF() * m.blueF())), 1.0f);
}

// Replaces the HSV value and keeps hue, saturation and alpha. The new value must lie in 0 to 1, or
// Qt returns an invalid colour.
QColor withBrightness(const QColor &c, double v)
{
    return QColor::fromHsvF(c.hsvHueF(), c.hsvSaturationF(), float(v), c.alphaF());
}

// Multiplies each component, alpha included, without the clamp that multiply() has. Factors of 0
// to 1 keep an ordinary colour in range.
QColor scaled(const QColor &c, double r, double g, double b, double a)
{
    return QColor::fromRgbF(float(c.redF() * r), float(c.greenF() * g), float(c.blueF() * b),
                            float(c.alphaF() * a));
}

QColor base(Role role, Theme t)
{
    switch (role) {
    case Role::Background:
        return pick(t, rgb(249, 249, 249), rgb(223, 241, 189), rgb(255, 255, 255),
                    rgb(234, 228, 210), w(50));
    case Role::BookPage:
        return pick(t, rgb(255, 255, 255), rgb(233, 251, 199), rgb(255, 255, 255),
                    rgb(245, 239, 220), w(65));
    case Role::Notebook:
        return pick(t, white(0.99), rgb(237, 255, 203), white(0.99), rgb(255, 245, 230), w(60));
    case Role::HighlightBlend:
        return pick(t, rgb(255, 255, 255), rgb(233, 251, 199), rgb(255, 255, 255),
                    rgb(245, 239, 220), w(210));
    case Role::Margin:
        return pick(t, rgb(241, 241, 241), rgb(213, 231, 179), white(0.97), rgb(224, 217, 196),
                    w(26));
    case Role::OutlineSeparator:
        return pick(t, white(0.9), rgb(213, 231, 179), white(0.9), rgb(231, 228, 216),
                    rgb(53, 53, 53));
    case Role::Tint:
        return pick(t, QColor::fromRgbF(0.35f, 0.534292f, 0.82f), rgb(95, 170, 112),
                    rgb(0, 122, 255), rgb(146, 130, 110), w(200));
    case Role::TabBarTint:
        return pick(t, rgb(105, 122, 180), rgb(95, 170, 112), rgb(0, 122, 255), rgb(146, 130, 110),
                    w(180));
    case Role::Text:
        return pick(t, FlatLook::mix(rgb(79, 96, 113), Qt::black, 0.5), rgb(86, 110, 117), white(0.1),
                    FlatLook::mix(rgb(63, 42, 24), Qt::black, 0.5), w(210));
    case Role::TabBar: {
        // Three of the five tab bar colours are mixed with the same theme's notebook colour, so
        // editing Notebook shifts them too.
        const QColor notebook = base(Role::Notebook, t);
        return pick(t, FlatLook::mix(rgb(105, 122, 140), notebook, 0.1), rgb(223, 241, 189),
                    rgb(255, 255, 255), FlatLook::mix(rgb(194, 180, 160), notebook, 0.5),
                    FlatLook::mix(w(33), notebook, 0.15));
    }
    case Role::Disable:
        return t == Gray ? w(100) : white(0.8);
    case Role::Shadow:
        return t == Gray ? w(0) : white(0.5);
    // Derived roles end here and would yield an invalid QColor; color() handles them before it
    // falls back to this function. A new Role therefore needs a case in one of the two switches.
    default:
        break;
    }
    return {};
}

} // namespace

QString normalizedName(const QString &theme)
{
    // Indexed by the Theme value, so the order must match the enum and a new theme needs an entry
    // in both.
    static const char *names[] = {"Default", "Green", "White", "Sepia", "Gray"};
    return QString::fromLatin1(names[themeOf(theme)]);
}

// The order of the arguments does not matter, since the lighter colour always goes on top. Adding
// 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21, and equal colours give
// 1. Alpha is ignored.
double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {
const QColor kLightText(240, 240, 240);
const QColor kDarkText(28, 28, 30);
} // namespace

// Compares the two fixed lettering colours instead of testing a brightness threshold. For a
// background of (50, 50, 50) the light text reaches about 11.3 and the dark text about 1.3, so it
// counts as dark. A tie counts as not dark.
bool isDark(const QColor &background)
{
    return contrastRatio(kLightText, background) > contrastRatio(kDarkText, background);
}

QPalette windowPalette(const QPalette &base, const QColor &background)
{
    return windowPalette(base, background, isDark(background) ? kLightText : kDarkText);
}

QPalette windowPalette(const QPalette &base, const QColor &background, const QColor &text)
{
    const QColor light = kLightText;
    const QColor dark = kDarkText;
    const QColor bright = isDark(background) ? dark : light;
    QPalette palette = base;
    // Each colour group is set explicitly, because a palette stores them separately. Disabled
    // lettering and the placeholder use the same mix of text and background; roles not set here
    // keep their value from the base palette.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor shown = group == QPalette::Disabled ? FlatLook::mix(text, background, 0.6) : text;
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::Button, background);
        palette.setColor(group, QPalette::WindowText, shown);
        palette.setColor(group, QPalette::ButtonText, shown);
        palette.setColor(group, QPalette::BrightText, bright);
        palette.setColor(group, QPalette::PlaceholderText, FlatLook::mix(text, background, 0.6));
    }
    return palette;
}

QColor color(Role role, const QString &theme)
{
    const Theme t = themeOf(theme);
    // Cases here are computed from base colours; a role without a case is itself a base colour and
    // goes to base() unchanged.
    switch (role) {
    case Role::Sidebar:
    case Role::BookHeader:
    case Role::BookShelf:
    case Role::Zizidozevu:
        return base(Role::Background, t);
    case Role::DarkBookHeader:
        return FlatLook::mix(Qt::black, base(Role::Background, t), 0.7);
    case Role::Flashcard:
        return FlatLook::mix(Qt::black, base(Role::Background, t), 0.75);
    case Role::OutlineColor1:
        return FlatLook::mix(base(Role::Background, t), base(Role::BookPage, t), 0.3);
    case Role::OutlineColor2:
        return base(Role::BookPage, t);
    case Role::TitleText:
        return FlatLook::mix(base(Role::Text, t), base(Role::Notebook, t), 0.8);
    case Role::MindMap:
        return FlatLook::mix(base(Role::Background, t), base(Role::Text, t), t == Gray ? 0.7 : 0.97);
    case Role::TintForDarkBackground:
        return t == Gray ? FlatLook::mix(base(Role::Notebook, t), Qt::white, 0.3) : base(Role::Notebook, t);
    case Role::URLLink:
    case Role::TitleLink0:
        // The factors are a target colour divided by 255, applied to the theme's blend colour.
        // Default's white gives (0, 122, 255), while Gray's 210 gives about (0, 100, 210), so
        // links dim with the theme.
        return scaled(base(Role::HighlightBlend, t), 0, 122.0 / 255, 1, 1);
    case Role::TitleLink1:
        return scaled(base(Role::HighlightBlend, t), 0, 150.0 / 255, 0, 1);
    case Role::TitleLink2:
        return scaled(base(Role::HighlightBlend, t), 1, 0, 0, 1);
    case Role::TitleLink3:
        return scaled(base(Role::HighlightBlend, t), 128.0 / 255, 0, 128.0 / 255, 1);
    case Role::MaskStroke:
        return t == Gray ? scaled(base(Role::HighlightBlend, t), 1, 0.5, 0, 1)
                         : scaled(base(Role::HighlightBlend, t), 0, 0, 1, 1);
    case Role::MaskFill:
        return QColor(0, 0, 0, 0);
    case Role::MaskFillForCloze: {
        // A local copy, so the lowered alpha affects this role alone and MaskFillForTest stays
        // opaque.
        QColor c = base(Role::Notebook, t);
        c.setAlphaF(0.7f);
        return c;
    }
    case Role::MaskFillForTest:
        return base(Role::Notebook, t);
    case Role::TintForSelected: {
        // The hue of a light sky blue at full saturation and brightness.
        const QColor q = QColor::fromHsvF(QColor(77, 192, 255).hsvHueF(), 1.0f, 1.0f);
        // Multiplying by the pure hue removes red and lowers green, which can leave a dark result.
        // Green and Sepia are therefore raised to a brightness of 0.8: Green's product of about
        // (0, 110, 112) becomes about (0, 200, 204). White and Gray keep the plain product, and
        // Default is a fixed colour.
        switch (t) {
        case Green:
            return withBrightness(multiply(rgb(95, 170, 112), q), 0.8);
        case Sepia:
            return withBrightness(multiply(rgb(146, 130, 110), q), 0.8);
        case White:
            return multiply(rgb(0, 122, 255), q);
        case Gray:
            return multiply(w(200), q);
        case Default:
            return rgb(29, 148, 255);
        }
        return {};
    }
    default:
        return base(role, t);
    }
}

QString installedFamily(const QString &fontName)
{
    // The faces the themes and preferences name, mapped to families installed with the
    // application's font packages (DejaVu and Noto are present on every Debian desktop).
    static const QHash<QString, QString> table = {
        {QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("HelveticaNeue"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("AvenirNext-Regular"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("Georgia"), QStringLiteral("DejaVu Serif")},
        {QStringLiteral("TimesNewRomanPSMT"), QStringLiteral("DejaVu Serif")},
        {QStringLiteral("Menlo-Regular"), QStringLiteral("DejaVu Sans Mono")},
        {QStringLiteral("Courier"), QStringLiteral("DejaVu Sans Mono")},
        {QStringLiteral("Noteworthy-Light"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("MarkerFelt-Thin"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("PingFangSC-Regular"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("STSongti-SC-Regular"), QStringLiteral("Noto Serif CJK SC")},
    };
    // The lookup is case-sensitive, and the second argument is the fallback, so an unlisted name
    // comes back unchanged.
    return table.value(fontName, fontName);
}

QColor blend(const QColor &a, const QColor &b, double p)
{
    p = std::clamp(p, 0.0, 1.0);
    // Both colours are brought to RGB first, so inputs given in HSV or another model mix by the
    // same components. With p = 0.25, white over black gives a grey of about 64.
    const QColor ra = a.toRgb();
    const QColor rb = b.toRgb();
    auto mix = [p](float x, float y) { return float(p * x + (1 - p) * y); };
    return QColor::fromRgbF(mix(ra.redF(), rb.redF()), mix(ra.greenF(), rb.greenF()),
                            mix(ra.blueF(), rb.blueF()), mix(ra.alphaF(), rb.alphaF()));
}

} // namespace QlTheme
