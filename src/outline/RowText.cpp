// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RowText.h"

#include <app/QlTheme.h>
#include <platform/text/TextAttributes.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <array>
#include <cmath>

namespace rowtext {

namespace {

// A run without a colour of its own takes the painter's pen, so the formats of a text do not
// depend on its colour: a measured layout serves the drawing in any colour.
QTextCharFormat formatOf(const QVariantMap &a, const QFont &base)
{
    QTextCharFormat f;
    // Only what the run sets over the base font: the layout is made in the base font, which
    // gives every other property, so the run's font is the same and its format far smaller.
    f.setFont(fontOfAttributes(a, base), QTextCharFormat::FontPropertiesSpecifiedOnly);
    const QVariant fg = a.value(TextAttribute::ForegroundColor);
    if (fg.isValid())
        f.setForeground(fg.value<QColor>());
    const QVariant bg = a.value(TextAttribute::BackgroundColor);
    if (bg.isValid())
        f.setBackground(bg.value<QColor>());
    const int underline = a.value(TextAttribute::UnderlineStyle).toInt();
    if (underline != LineStyle::None) {
        const int pattern = underline & LineStyle::patternMask;
        f.setUnderlineStyle(pattern == LineStyle::PatternDot    ? QTextCharFormat::DotLine
                            : pattern == LineStyle::PatternDash ? QTextCharFormat::DashUnderline
                                                                : QTextCharFormat::SingleUnderline);
        const QVariant uc = a.value(TextAttribute::UnderlineColor);
        if (uc.isValid())
            f.setUnderlineColor(uc.value<QColor>());
    }
    if (a.value(TextAttribute::Strikethrough).toInt() != LineStyle::None)
        f.setFontStrikeOut(true);
    return f;
}

QList<QTextLayout::FormatRange> formatsOf(const AttributedString &text, const QFont &base)
{
    QList<QTextLayout::FormatRange> formats;
    for (const AttributeRun &run : text.runs()) {
        if (run.attributes.isEmpty())
            continue;
        formats.append({run.range.location, run.range.length, formatOf(run.attributes, base)});
    }
    return formats;
}

// Lays the layout's lines out at the width; answers the total height, stopping once maxHeight
// is passed.
double layLines(QTextLayout &layout, double width, double maxHeight = -1)
{
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (maxHeight > 0 && y >= maxHeight)
            break;
    }
    layout.endLayout();
    return y;
}

QTextOption wrapOption(bool wrap)
{
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    return option;
}

// A row measures each of its texts and then lays the same texts out to draw them, which would
// shape every text twice. The last few wrapped layouts the measures made are kept, and a text
// laid out with the same string, font, formats and width takes its layout instead of shaping
// it again. Per thread, as Qt's text classes are.
struct KeptLayout
{
    QString text;
    QFont font;
    QList<QTextLayout::FormatRange> formats;
    double width = -1;
    double height = 0;
    std::unique_ptr<QTextLayout> layout;
};

constexpr int kKeptLayouts = 8;

struct KeptLayouts
{
    std::array<KeptLayout, kKeptLayouts> entries;
    int next = 0;
};

KeptLayouts &keptLayouts()
{
    thread_local KeptLayouts kept;
    return kept;
}

void keepLayout(std::unique_ptr<QTextLayout> layout, const QFont &font,
                const QList<QTextLayout::FormatRange> &formats, double width, double height)
{
    KeptLayouts &kept = keptLayouts();
    KeptLayout &slot = kept.entries[size_t(kept.next)];
    kept.next = (kept.next + 1) % kKeptLayouts;
    slot.text = layout->text();
    slot.font = font;
    slot.formats = formats;
    slot.width = width;
    slot.height = height;
    slot.layout = std::move(layout);
}

KeptLayout *findKeptLayout(const QString &text, const QFont &font, const QList<QTextLayout::FormatRange> &formats,
                           double width)
{
    for (KeptLayout &slot : keptLayouts().entries) {
        if (slot.layout && slot.width == width && slot.text == text && slot.font == font && slot.formats == formats)
            return &slot;
    }
    return nullptr;
}

std::unique_ptr<QTextLayout> takeKeptLayout(const QString &text, const QFont &font,
                                            const QList<QTextLayout::FormatRange> &formats, double width,
                                            double *height)
{
    KeptLayout *slot = findKeptLayout(text, font, formats, width);
    if (!slot)
        return nullptr;
    *height = slot->height;
    slot->text.clear();
    slot->formats.clear();
    slot->width = -1;
    return std::move(slot->layout);
}

// Lays a wrapped text out at the width and keeps the layout for a drawing that follows; answers
// the height. A layout cut off at maxHeight is not kept: it lacks the lines a drawing needs.
double measureAndKeep(const QString &text, const QFont &font, const QList<QTextLayout::FormatRange> &formats,
                      double width, double maxHeight = -1)
{
    // A row measuring the same text twice (a comment's height, then its part) shapes it once.
    if (const KeptLayout *slot = findKeptLayout(text, font, formats, width))
        return slot->height;
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setTextOption(wrapOption(true));
    // The glyphs stay with the lines, so the drawing does not shape the text again.
    layout->setCacheEnabled(true);
    if (!formats.isEmpty())
        layout->setFormats(formats);
    const double h = layLines(*layout, width, maxHeight);
    if (maxHeight <= 0 || h < maxHeight)
        keepLayout(std::move(layout), font, formats, width, h);
    return h;
}

} // namespace

QString withLineSeparators(QString text)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

QString validateTextForDisplay(const QString &text)
{
    return text.size() > kDisplayLimit ? text.left(kDisplayLimit) : text;
}

AttributedString validateTextForDisplay(const AttributedString &text)
{
    return text.length() > kDisplayLimit ? text.attributedSubstringFromRange({0, kDisplayLimit})
                                          : text;
}

QFont fontOfAttributes(const QVariantMap &a, const QFont &base)
{
    if (a.isEmpty())
        return base;
    QFont f = base;
    const QString family = a.value(TextAttribute::FontFamily).toString();
    if (!family.isEmpty())
        f.setFamily(QlTheme::installedFamily(family));
    const double size = a.value(TextAttribute::FontSize).toDouble();
    if (size > 0)
        f.setPointSizeF(size);
    if (a.contains(TextAttribute::Bold))
        f.setBold(a.value(TextAttribute::Bold).toBool());
    if (a.contains(TextAttribute::Italic))
        f.setItalic(a.value(TextAttribute::Italic).toBool());
    return f;
}

QVariantMap defaultAttributes(const QFont &font, const QColor &color)
{
    return {{TextAttribute::FontFamily, font.family()},
            {TextAttribute::FontSize, font.pointSizeF()},
            {TextAttribute::ForegroundColor, color}};
}

QSizeF heightFromString(const QString &text, const QFont &font, double width)
{
    if (text.isEmpty())
        return {width, 0};
    const double h =
        measureAndKeep(withLineSeparators(validateTextForDisplay(text.trimmed())), font, {}, width, kMaxPlainHeight);
    return {width, std::min(h, kMaxPlainHeight)};
}

QSizeF boundingHeightForWidth(double width, const AttributedString &text, const QFont &base)
{
    const AttributedString cut = validateTextForDisplay(text);
    const double h = measureAndKeep(withLineSeparators(cut.string()), base, formatsOf(cut, base), width);
    return {width, 2 * std::ceil(h / 2) + 4};
}

// ----- Text -----

Text::Text() = default;
Text::~Text() = default;

void Text::setPlain(const QString &text, const QFont &font, const QColor &color)
{
    m_text = AttributedString(validateTextForDisplay(text));
    m_font = font;
    m_color = color;
    m_attributed = false;
    m_laidOutWidth = -1;
}

void Text::setAttributed(const AttributedString &text, const QFont &font, const QColor &color)
{
    m_text = validateTextForDisplay(text);
    m_font = font;
    m_color = color;
    m_attributed = true;
    m_laidOutWidth = -1;
}

void Text::build(double width) const
{
    QString s = m_text.string();
    if (m_singleLine) {
        s.replace(QLatin1Char('\n'), QLatin1Char(' '));
        s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    } else {
        s = withLineSeparators(s);
    }
    QList<QTextLayout::FormatRange> formats = formatsOf(m_text, m_font);
    if (!m_singleLine) {
        double h = 0;
        if (auto kept = takeKeptLayout(s, m_font, formats, width, &h)) {
            m_layout = std::move(kept);
            m_height = h;
            return;
        }
    }
    m_layout = std::make_unique<QTextLayout>(s, m_font);
    m_layout->setTextOption(wrapOption(!m_singleLine));
    m_layout->setCacheEnabled(true);
    if (!formats.isEmpty())
        m_layout->setFormats(formats);
    m_height = -1;
}

double Text::layout(double width) const
{
    if (m_layout && m_laidOutWidth == width)
        return m_height;
    build(width);
    m_laidOutWidth = width;
    if (m_height >= 0)
        return m_height; // a measured layout, already laid out at this width
    m_height = m_singleLine ? std::min(layLines(*m_layout, 1e6), QFontMetricsF(m_font).height() * 1.5)
                            : layLines(*m_layout, width);
    return m_height;
}

void Text::draw(QPainter &p, const QPointF &topLeft, double width) const
{
    layout(width);
    if (!m_layout)
        return;
    p.save();
    p.setPen(m_color);
    if (m_singleLine) {
        const QTextLine line = m_layout->lineAt(0);
        if (line.isValid() && line.naturalTextWidth() > m_laidOutWidth) {
            // A line wider than the room: drawn clipped, with an ellipsis at the end.
            const QFontMetricsF fm(m_font);
            const double dots = fm.horizontalAdvance(QStringLiteral("…"));
            p.setClipRect(QRectF(topLeft, QSizeF(std::max(0.0, m_laidOutWidth - dots), m_height + 2)),
                          Qt::IntersectClip);
            m_layout->draw(&p, topLeft);
            p.setClipping(false);
            p.setFont(m_font);
            p.drawText(QPointF(topLeft.x() + m_laidOutWidth - dots, topLeft.y() + line.ascent()),
                       QStringLiteral("…"));
            p.restore();
            return;
        }
    }
    m_layout->draw(&p, topLeft);
    p.restore();
}

int Text::charIndexAt(const QPointF &point) const
{
    if (!m_layout || m_text.isEmpty())
        return -1;
    const int n = m_layout->lineCount();
    for (int i = 0; i < n; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (point.y() < line.y() + line.height() || i == n - 1)
            return line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
    }
    return -1;
}

QList<QRectF> Text::charRects() const
{
    QList<QRectF> rects;
    const int len = m_text.length();
    rects.reserve(len);
    if (!m_layout) {
        rects.fill(QRectF(), len);
        return rects;
    }
    for (int i = 0; i < len; ++i) {
        const QTextLine line = m_layout->lineForTextPosition(i);
        if (!line.isValid() || (m_singleLine && line.lineNumber() > 0)) {
            rects << QRectF();
            continue;
        }
        const double x0 = line.cursorToX(i);
        const double x1 = line.cursorToX(i + 1);
        rects << QRectF(std::min(x0, x1), line.y(), std::abs(x1 - x0), line.height());
    }
    return rects;
}

void Text::markRanges(const QList<TextRange> &ranges, const QColor &color)
{
    if (ranges.isEmpty())
        return;
    m_text.removeAttribute(TextAttribute::BackgroundColor, {0, m_text.length()});
    m_text.addAttribute(TextAttribute::BackgroundColor, QColor(Qt::transparent), {0, m_text.length()});
    for (const TextRange &r : ranges)
        m_text.addAttribute(TextAttribute::BackgroundColor, color, r);
    m_attributed = true;
    m_laidOutWidth = -1;
}

} // namespace rowtext
