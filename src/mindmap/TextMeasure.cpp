// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextMeasure.h"

#include <platform/text/TextAttributes.h>

#include <QFontMetricsF>
#include <QMutex>
#include <QTextCharFormat>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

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

// A run's format: its font, and for drawing its colours and lines.
QTextCharFormat formatOfRun(const QVariantMap &attrs, const QFont &base, bool forDrawing)
{
    QTextCharFormat format;
    format.setFont(fontOfRun(attrs, base));
    if (!forDrawing)
        return format;
    const QVariant fg = attrs.value(TextAttribute::ForegroundColor);
    if (fg.isValid())
        format.setForeground(fg.value<QColor>());
    const QVariant bg = attrs.value(TextAttribute::BackgroundColor);
    if (bg.isValid())
        format.setBackground(bg.value<QColor>());
    if (const int style = attrs.value(TextAttribute::UnderlineStyle).toInt(); style != 0) {
        format.setUnderlineStyle((style & LineStyle::PatternDot) ? QTextCharFormat::DotLine
                                                                 : QTextCharFormat::SingleUnderline);
        const QVariant uc = attrs.value(TextAttribute::UnderlineColor);
        if (uc.isValid())
            format.setUnderlineColor(uc.value<QColor>());
    }
    if (attrs.value(TextAttribute::Strikethrough).toInt() != 0)
        format.setFontStrikeOut(true);
    return format;
}

// Lays the text out in lines of the width, wrapping at words, the first line at y = top;
// the height of the lines.
double layOutLines(QTextLayout &layout, const QList<QTextLayout::FormatRange> &formats,
                   double width, double top = 0)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    double y = top;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y - top;
}

} // namespace

std::vector<std::unique_ptr<QTextLayout>> layoutParagraphs(double width,
                                                           const AttributedString &text,
                                                           const QFont &defaultFont, bool cutLong,
                                                           bool forDrawing, double maxHeight,
                                                           double *height)
{
    std::vector<std::unique_ptr<QTextLayout>> out;
    AttributedString cut = text;
    if (cutLong && cut.length() > kMaxMeasuredLength)
        cut = text.attributedSubstringFromRange({0, kMaxMeasuredLength});
    const QString &s = cut.string();
    double h = 0;
    const QList<AttributeRun> runs = cut.runs();
    int start = 0;
    while (!s.isEmpty() && start <= s.size() && h < maxHeight) {
        int end = start;
        while (end < s.size() && !isBreak(s.at(end)))
            ++end;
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
            // Measuring, a run in the paragraph's own font changes nothing: leaving it out
            // spares the layout splitting the text by format.
            if (!forDrawing && fontOfRun(run.attributes, defaultFont) == paraFont)
                continue;
            fr.format = formatOfRun(run.attributes, defaultFont, forDrawing);
            formats.push_back(fr);
        }
        auto layout = std::make_unique<QTextLayout>(s.mid(start, end - start), paraFont);
        // A layout kept for drawing keeps its shaped glyphs: without them every draw shapes
        // the text again.
        if (forDrawing)
            layout->setCacheEnabled(true);
        h += layOutLines(*layout, formats, width, h);
        out.push_back(std::move(layout));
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
    if (height)
        *height = h;
    return out;
}

QSizeF boundingHeightForWidth(double width, const AttributedString &text, const QFont &defaultFont,
                              bool cutLong)
{
    if (text.length() == 0)
        return {width, 20};
    double h = 0;
    layoutParagraphs(width, text, defaultFont, cutLong, false,
                     std::numeric_limits<double>::infinity(), &h);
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

QSizeF estimatedHeightForWidth(double width, const QString &text, const QFont &font)
{
    if (text.isEmpty())
        return {width, 20};
    // A font's metrics cost a font look-up: each thread keeps the few fonts a map uses. The
    // figures are the same on every thread, so they are worked out once for the process: a
    // thread that works them out itself makes font engines of its own, which keep the font
    // file mapped and its tables and caches (some 150 KB a thread) for the thread's life.
    struct Metrics
    {
        QFont font;
        double average;
        double line;
    };
    thread_local std::vector<Metrics> known;
    const Metrics *m = nullptr;
    for (const Metrics &k : known)
        if (k.font == font) {
            m = &k;
            break;
        }
    if (!m) {
        if (known.size() > 32)
            known.clear();
        static QMutex sharedLock;
        static std::vector<Metrics> shared;
        Metrics found{font, 1, 0};
        {
            QMutexLocker lock(&sharedLock);
            const auto it = std::find_if(shared.begin(), shared.end(),
                                         [&font](const Metrics &k) { return k.font == font; });
            if (it != shared.end()) {
                found = *it;
            } else {
                const QFontMetricsF fm(font);
                found = {font, std::max(1.0, fm.averageCharWidth()), fm.height()};
                if (shared.size() > 64)
                    shared.clear();
                shared.push_back(found);
            }
        }
        known.push_back(std::move(found));
        m = &known.back();
    }
    const double perLine = std::max(1.0, std::floor(std::max(1.0, width) / m->average));
    const qsizetype length = std::min<qsizetype>(text.size(), kMaxMeasuredLength);
    double lines = 0;
    double units = 0;
    for (qsizetype i = 0; i <= length; ++i) {
        if (i == length || isBreak(text.at(i))) {
            // A break at the end starts no line of its own.
            if (i == length && units == 0 && length > 0)
                break;
            lines += std::max(1.0, std::ceil(units / perLine));
            units = 0;
            // "\r\n" is one break.
            if (i + 1 < length && text.at(i) == QLatin1Char('\r') &&
                text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            continue;
        }
        const char16_t c = text.at(i).unicode();
        // CJK, Hangul and the full-width forms take about two average widths.
        units += (c >= 0x1100 &&
                  (c <= 0x115F || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                   (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60)))
                     ? 2
                     : 1;
    }
    return {width, 2 * std::ceil(lines * m->line / 2) + 20};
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
        // A run without a font takes the label's own, which is sized already.
        const bool sized = run.attributes.contains(TextAttribute::FontSize);
        if (!sized && !run.attributes.contains(TextAttribute::FontFamily))
            continue;
        const double size = run.attributes.value(TextAttribute::FontSize).toDouble();
        out.addAttribute(TextAttribute::FontSize,
                         std::trunc((size > 0 ? size : defaultSize) * scale), run.range);
    }
    return out;
}

} // namespace mindmap::TextMeasure
