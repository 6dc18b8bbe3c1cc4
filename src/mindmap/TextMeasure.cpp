// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextMeasure.h"

#include <platform/text/TextAttributes.h>

#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace mindmap::TextMeasure {

namespace {

QFont fontOfRun(const QVariantMap &attrs, const QFont &base)
{
    QFont f = base;
    const QString family = attrs.value(TextAttribute::FontFamily).toString();
    if (!family.isEmpty())
        f.setFamily(family);
    const double size = attrs.value(TextAttribute::FontSize).toDouble();
    if (size > 0)
        f.setPointSizeF(size);
    if (attrs.contains(TextAttribute::Bold))
        f.setBold(attrs.value(TextAttribute::Bold).toBool());
    if (attrs.contains(TextAttribute::Italic))
        f.setItalic(attrs.value(TextAttribute::Italic).toBool());
    return f;
}

bool isBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
           c == QLatin1Char('\r');
}

// Lays the text out in lines of the width, wrapping at words; the height of the lines.
double layOutLines(QTextLayout &layout, const QList<QTextLayout::FormatRange> &formats,
                   double width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// Height of the laid-out lines of one paragraph.
double paragraphHeight(const QString &text, const QList<QTextLayout::FormatRange> &formats,
                       const QFont &font, double width)
{
    QTextLayout layout(text, font);
    return layOutLines(layout, formats, width);
}

} // namespace

QSizeF boundingHeightForWidth(double width, const AttributedString &text, const QFont &defaultFont,
                              bool cutLong)
{
    AttributedString cut = text;
    if (cutLong && cut.length() > kMaxMeasuredLength)
        cut = text.attributedSubstringFromRange({0, kMaxMeasuredLength});
    const QString &s = cut.string();
    if (s.isEmpty())
        return {width, 20};
    const QList<AttributeRun> runs = cut.runs();
    double h = 0;
    int start = 0;
    while (start <= s.size()) {
        int end = start;
        while (end < s.size() && !isBreak(s.at(end)))
            ++end;
        const QString para = s.mid(start, end - start);
        QList<QTextLayout::FormatRange> formats;
        QFont paraFont = defaultFont;
        for (const AttributeRun &run : runs) {
            const int a = std::max(run.range.location, start);
            const int b = std::min(run.range.end(), end);
            if (a == start && run.range.location <= start && run.range.end() > start)
                paraFont = fontOfRun(run.attributes, defaultFont);
            if (b <= a || run.attributes.isEmpty())
                continue;
            QTextLayout::FormatRange fr;
            fr.start = a - start;
            fr.length = b - a;
            fr.format.setFont(fontOfRun(run.attributes, defaultFont));
            formats.push_back(fr);
        }
        h += paragraphHeight(para, formats, paraFont, width);
        if (end >= s.size())
            break;
        // "\r\n" is one break.
        start = end + ((s.at(end) == QLatin1Char('\r') && end + 1 < s.size() &&
                        s.at(end + 1) == QLatin1Char('\n'))
                           ? 2
                           : 1);
        if (start == s.size())
            break;
    }
    return {width, 2 * std::ceil(h / 2) + 20};
}

int characterIndexAt(const AttributedString &text, const QFont &defaultFont, double width,
                     const QPointF &point)
{
    QString s = text.string();
    if (s.isEmpty())
        return 0;
    // Breaks become line separators in place so indexes stay those of the text; the second
    // half of "\r\n" takes no room.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('\n') && i > 0 && text.string().at(i - 1) == QLatin1Char('\r'))
            s[i] = QChar(0x200B);
        else if (isBreak(s.at(i)))
            s[i] = QChar::LineSeparator;
    }
    QList<QTextLayout::FormatRange> formats;
    for (const AttributeRun &run : text.runs()) {
        if (run.attributes.isEmpty())
            continue;
        QTextLayout::FormatRange fr;
        fr.start = run.range.location;
        fr.length = run.range.length;
        fr.format.setFont(fontOfRun(run.attributes, defaultFont));
        formats.push_back(fr);
    }
    QTextLayout layout(s, defaultFont);
    layOutLines(layout, formats, width);
    if (layout.lineCount() == 0)
        return 0;
    QTextLine hit = layout.lineAt(layout.lineCount() - 1);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (point.y() < line.y() + line.height()) {
            hit = line;
            break;
        }
    }
    int index = hit.xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
    // A point past the end of a line that ends in a break stays before the break.
    const int lineEnd = hit.textStart() + hit.textLength();
    if (index == lineEnd && lineEnd > hit.textStart() &&
        (s.at(lineEnd - 1) == QChar::LineSeparator || s.at(lineEnd - 1) == QChar(0x200B)))
        --index;
    return std::clamp(index, 0, int(s.size()));
}

QSizeF heightFromString(const QString &text, const QFont &font, double width)
{
    if (text.isEmpty())
        return {width, 0};
    return boundingHeightForWidth(width, AttributedString(text.trimmed()), font);
}

QVariantMap defaultAttributes(const QFont &font, const QColor &color)
{
    return {{TextAttribute::ForegroundColor, color},
            {TextAttribute::FontFamily, font.family()},
            {TextAttribute::FontSize, font.pointSizeF()}};
}

AttributedString withFontScale(const AttributedString &text, double scale, double defaultSize)
{
    AttributedString out = text;
    for (const AttributeRun &run : text.runs()) {
        const double size = run.attributes.value(TextAttribute::FontSize).toDouble();
        out.addAttribute(TextAttribute::FontSize,
                         std::trunc((size > 0 ? size : defaultSize) * scale), run.range);
    }
    return out;
}

} // namespace mindmap::TextMeasure
