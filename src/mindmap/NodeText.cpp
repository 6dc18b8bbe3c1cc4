// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NodeText.h"

#include "TextMeasure.h"

#include <platform/text/TextAttributes.h>

#include <QColor>
#include <QTextCharFormat>
#include <QTextLayout>

#include <algorithm>

namespace mindmap {

namespace {

// Lays out attributed text as one QTextLayout per paragraph, wrapped to a width and stacked
// downwards. layoutNodeText splits the text at breaks found by isBreak, clips the attribute runs
// to each paragraph and turns them into Qt formats through formatOfRun and fontOfRun. Line
// positions count from the top of the whole text, so all layouts are to be drawn at the same
// origin.
bool isBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
           c == QLatin1Char('\r');
}

QFont fontOfRun(const QVariantMap &attrs, const QFont &base)
{
    QFont f = base;
    const QString family = attrs.value(TextAttribute::FontFamily).toString();
    if (!family.isEmpty())
        f.setFamily(family);
    const double size = attrs.value(TextAttribute::FontSize).toDouble();
    if (size > 0)
        f.setPointSizeF(size);
    // Tested by presence, not value: an explicit false removes bold from a bold base font, while a
    // missing attribute leaves the base as it is.
    if (attrs.contains(TextAttribute::Bold))
        f.setBold(attrs.value(TextAttribute::Bold).toBool());
    if (attrs.contains(TextAttribute::Italic))
        f.setItalic(attrs.value(TextAttribute::Italic).toBool());
    return f;
}

QTextCharFormat formatOfRun(const QVariantMap &attrs, const QFont &base)
{
    QTextCharFormat format;
    // Sets the complete font, so a run builds on the default font and not on the paragraph's,
    // which may come from another run.
    format.setFont(fontOfRun(attrs, base));
    const QVariant fg = attrs.value(TextAttribute::ForegroundColor);
    if (fg.isValid())
        format.setForeground(fg.value<QColor>());
    const QVariant bg = attrs.value(TextAttribute::BackgroundColor);
    if (bg.isValid())
        format.setBackground(bg.value<QColor>());
    // Styles without the dot bit all become a plain single underline.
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

} // namespace

std::vector<std::unique_ptr<QTextLayout>> layoutNodeText(double width, const AttributedString &text,
                                                         const QFont &defaultFont, double maxHeight)
{
    std::vector<std::unique_ptr<QTextLayout>> out;
    AttributedString cut = text;
    if (cut.length() > TextMeasure::kMaxMeasuredLength)
        cut = text.attributedSubstringFromRange({0, TextMeasure::kMaxMeasuredLength});
    const QString &s = cut.string();
    if (s.isEmpty())
        return out;
    // Taken from the shortened text, so the ranges match the string being split.
    const QList<AttributeRun> runs = cut.runs();
    double y = 0;
    int start = 0;
    while (start <= s.size() && y < maxHeight) {
        int end = start;
        while (end < s.size() && !isBreak(s.at(end)))
            ++end;
        QList<QTextLayout::FormatRange> formats;
        QFont paraFont = defaultFont;
        for (const AttributeRun &run : runs) {
            // The run's part inside this paragraph: run 2–9 in paragraph 5–12 gives 5–9, stored as
            // start 0, length 4.
            const int a = std::max(run.range.location, start);
            const int b = std::min(run.range.end(), end);
            // Must precede the skip below: in a blank paragraph the run covering its break has no
            // characters here, yet its font sets the blank line's height.
            if (a == start && run.range.location <= start && run.range.end() > start)
                paraFont = fontOfRun(run.attributes, defaultFont);
            if (b <= a || run.attributes.isEmpty())
                continue;
            QTextLayout::FormatRange fr;
            fr.start = a - start;
            fr.length = b - a;
            fr.format = formatOfRun(run.attributes, defaultFont);
            formats.push_back(fr);
        }
        auto layout = std::make_unique<QTextLayout>(s.mid(start, end - start), paraFont);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->setFormats(formats);
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            // A zero or negative width is laid out as 1.
            line.setLineWidth(std::max(1.0, width));
            line.setPosition(QPointF(0, y));
            y += line.height();
            // The line that crosses the limit is kept. With 20-unit lines and a limit of 50, three
            // lines result, the last ending at 60, and the outer loop stops too.
            if (y >= maxHeight)
                break;
        }
        layout->endLayout();
        out.push_back(std::move(layout));
        // Leaves before the break character is read, as there is none at the end of the text.
        if (end >= s.size())
            break;
        // "\r\n" is one break.
        start = end + ((s.at(end) == QLatin1Char('\r') && end + 1 < s.size() &&
                        s.at(end + 1) == QLatin1Char('\n'))
                           ? 2
                           : 1);
        // A final break adds no blank line: "a\n" gives one layout, "a\n\n" gives two.
        if (start == s.size())
            break;
    }
    return out;
}

} // namespace mindmap
