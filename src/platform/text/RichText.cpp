// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RichText.h"

#include "AttributedString.h"
#include "TextAttributes.h"

#include <QAbstractTextDocumentLayout>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace {

// Our properties in QTextFormat's user range: attributes Qt has no property for, and the
// exact values of those it holds only approximately.
constexpr int kCustomAttributesProperty = QTextFormat::UserProperty + 0x0c70;
// Holds a map from attribute name to exact value. charFormat() writes it and attributes() consults
// it beside the visible Qt property.
constexpr int kExactAttributesProperty = QTextFormat::UserProperty + 0x0c71;

// Stands in for a missing font size when baseline offsets are turned into percentages and back, so
// both directions divide and multiply by the same number.
constexpr double kDefaultPointSize = 12.0;

// Looks at the pattern bits alone, so double, thick and by-word lines all come out as a plain
// single underline. charFormat() notices that loss and keeps the real style aside.
QTextCharFormat::UnderlineStyle qtUnderline(int style)
{
    switch (style & LineStyle::patternMask) {
    case LineStyle::PatternDot:
        return QTextCharFormat::DotLine;
    case LineStyle::PatternDash:
        return QTextCharFormat::DashUnderline;
    case LineStyle::PatternDashDot:
        return QTextCharFormat::DashDotLine;
    case LineStyle::PatternDashDotDot:
        return QTextCharFormat::DashDotDotLine;
    default:
        return QTextCharFormat::SingleUnderline;
    }
}

// Not a full inverse of qtUnderline(): Qt styles with no counterpart here, such as a wave, become
// a single line.
int fromQtUnderline(QTextCharFormat::UnderlineStyle style)
{
    switch (style) {
    case QTextCharFormat::NoUnderline:
        return LineStyle::None;
    case QTextCharFormat::DotLine:
        return LineStyle::Dotted;
    case QTextCharFormat::DashUnderline:
        return LineStyle::Single | LineStyle::PatternDash;
    case QTextCharFormat::DashDotLine:
        return LineStyle::Single | LineStyle::PatternDashDot;
    case QTextCharFormat::DashDotDotLine:
        return LineStyle::Single | LineStyle::PatternDashDotDot;
    default:
        return LineStyle::Single;
    }
}

// Builds the Qt format from one run's attributes. Keys that are not standard go into the custom
// map untouched; standard ones become Qt properties, and those Qt would round off are also kept in
// the exact map.
QTextCharFormat charFormat(const QVariantMap &a)
{
    using namespace TextAttribute;
    QTextCharFormat f;
    QVariantMap custom;
    QVariantMap exact;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        if (!isStandard(it.key()))
            custom.insert(it.key(), it.value());
    }
    if (a.contains(FontFamily))
        f.setFontFamilies(QStringList{a.value(FontFamily).toString()});
    // A zero or negative size is treated as not set, which leaves the document's default font size
    // in force.
    if (a.contains(FontSize) && a.value(FontSize).toDouble() > 0)
        f.setFontPointSize(a.value(FontSize).toDouble());
    if (a.value(Bold).toBool())
        f.setFontWeight(QFont::Bold);
    if (a.value(Italic).toBool())
        f.setFontItalic(true);
    if (const int ul = a.value(UnderlineStyle).toInt(); ul != LineStyle::None) {
        f.setUnderlineStyle(qtUnderline(ul));
        // Going to Qt and back shows whether the style survives. Double becomes SingleUnderline
        // and returns as Single, which differs, so Double is stored; Single returns as itself and
        // needs no entry.
        if (fromQtUnderline(qtUnderline(ul)) != ul)
            exact.insert(UnderlineStyle, ul);
        if (const QColor c = a.value(UnderlineColor).value<QColor>(); c.isValid())
            f.setUnderlineColor(c);
    }
    if (const int strike = a.value(Strikethrough).toInt(); strike != LineStyle::None) {
        f.setFontStrikeOut(true);
        if (strike != LineStyle::Single)
            exact.insert(Strikethrough, strike);
    }
    if (const QColor c = a.value(ForegroundColor).value<QColor>(); c.isValid())
        f.setForeground(QBrush(c));
    if (const QColor c = a.value(BackgroundColor).value<QColor>(); c.isValid())
        f.setBackground(QBrush(c));
    if (const QString link = a.value(Link).toString(); !link.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(link);
    }
    if (a.contains(BaselineOffset)) {
        // Qt raises text by a percentage of the font height; keep the points exactly aside.
        const double points = a.value(BaselineOffset).toDouble();
        // The percentage depends on the run's own size: 3 points at size 12 is stored as 25
        // percent, at size 24 as 12.5 percent.
        const double size =
            a.value(FontSize).toDouble() > 0 ? a.value(FontSize).toDouble() : kDefaultPointSize;
        f.setBaselineOffset(points / size * 100.0);
        exact.insert(BaselineOffset, points);
    }
    // Empty maps are not stored: Qt compares formats property by property, so an empty map would
    // make a plain format differ from one that lacks the property.
    if (!custom.isEmpty())
        f.setProperty(kCustomAttributesProperty, custom);
    if (!exact.isEmpty())
        f.setProperty(kExactAttributesProperty, exact);
    return f;
}

// The inverse of charFormat(). It starts from the custom map and adds what the visible Qt
// properties say, so changes made in an editor show up in the result.
QVariantMap attributes(const QTextCharFormat &f)
{
    using namespace TextAttribute;
    QVariantMap a = f.property(kCustomAttributesProperty).toMap();
    const QVariantMap exact = f.property(kExactAttributesProperty).toMap();

    // value(0) gives an empty string for an empty list; the older single-family property is tried
    // next.
    QString family = f.fontFamilies().toStringList().value(0);
    if (family.isEmpty())
        family = f.stringProperty(QTextFormat::FontFamily);
    if (!family.isEmpty())
        a.insert(FontFamily, family);
    if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
        a.insert(FontSize, f.fontPointSize());
    // Weights from DemiBold upwards count as bold. The attribute is a plain flag, so a DemiBold
    // text written out again through charFormat() becomes Bold.
    if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold)
        a.insert(Bold, true);
    if (f.fontItalic())
        a.insert(Italic, true);
    int ul = fromQtUnderline(f.underlineStyle());
    if (ul == LineStyle::None && f.fontUnderline())
        ul = LineStyle::Single;
    if (ul != LineStyle::None) {
        // The exact style counts only while an editor has not changed the visible one.
        if (exact.contains(UnderlineStyle) &&
            qtUnderline(exact.value(UnderlineStyle).toInt()) == qtUnderline(ul))
            ul = exact.value(UnderlineStyle).toInt();
        a.insert(UnderlineStyle, ul);
        if (f.hasProperty(QTextFormat::TextUnderlineColor) && f.underlineColor().isValid())
            a.insert(UnderlineColor, f.underlineColor());
    }
    // The exact style is looked up only while the text is still struck out, so an entry left
    // behind after an editor removed the line has no effect.
    if (f.fontStrikeOut())
        a.insert(Strikethrough, exact.value(Strikethrough, int(LineStyle::Single)).toInt());
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        a.insert(ForegroundColor, f.foreground().color());
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        a.insert(BackgroundColor, f.background().color());
    if (f.isAnchor() && !f.anchorHref().isEmpty())
        a.insert(Link, f.anchorHref());
    if (f.hasProperty(QTextFormat::TextBaselineOffset) && f.baselineOffset() != 0) {
        if (exact.contains(BaselineOffset)) {
            a.insert(BaselineOffset, exact.value(BaselineOffset).toDouble());
        } else {
            // Without exact points, as after reading HTML, the percentage is turned back: 25
            // percent at size 12 gives 3 points.
            const double size =
                f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : kDefaultPointSize;
            a.insert(BaselineOffset, f.baselineOffset() * size / 100.0);
        }
    }
    return a;
}

// A number that matches no enumerator passes through the switch and ends as left alignment.
Qt::Alignment qtAlignment(const QVariant &value)
{
    switch (TextAlignment(value.toInt())) {
    case TextAlignment::Center:
        return Qt::AlignHCenter;
    case TextAlignment::Right:
        return Qt::AlignRight;
    case TextAlignment::Justified:
        return Qt::AlignJustify;
    case TextAlignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

// Qt::Alignment is a set of flags that may also hold vertical bits, so single bits are tested
// instead of comparing the whole value. With no known horizontal bit the answer is left.
TextAlignment fromQtAlignment(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignHCenter)
        return TextAlignment::Center;
    if (alignment & Qt::AlignRight)
        return TextAlignment::Right;
    if (alignment & Qt::AlignJustify)
        return TextAlignment::Justified;
    return TextAlignment::Left;
}

// The alignment is set even when it is left, so a new block states its own value.
QTextBlockFormat blockFormat(const QVariant &alignment)
{
    QTextBlockFormat f;
    f.setAlignment(qtAlignment(alignment));
    return f;
}

} // namespace

void layOutInPagePoints(QTextDocument *document)
{
    // Read only for its resolution, from any thread that draws.
    static const QImage device = [] {
        // One pixel is enough, since the layout asks the image for its resolution and nothing is
        // painted on it. 72 / 0.0254 rounds to 2835 dots per metre.
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = int(std::lround(72 / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    // The layout keeps this pointer, so the image is static and outlives the documents. The cast
    // is there because setPaintDevice() takes a non-const device.
    document->documentLayout()->setPaintDevice(const_cast<QImage *>(&device));
}

// Runs and paragraphs do not line up, so each run is cut at its line feeds. One run "ab\ncd" gives
// insertText("ab"), insertBlock() and insertText("cd").
void toTextDocument(const AttributedString &text, QTextDocument *document)
{
    Q_ASSERT(document);
    if (!document)
        return;
    document->clear();
    QTextCursor cursor(document);
    // Groups the insertions into one edit, so the document reports a single change at the end.
    cursor.beginEditBlock();
    const QString &s = text.string();
    // clear() leaves one empty block, which becomes the first paragraph; insertBlock() is needed
    // only from the second on.
    cursor.setBlockFormat(blockFormat(text.attributeAt(TextAttribute::Alignment, 0)));
    for (const AttributeRun &run : text.runs()) {
        const QTextCharFormat format = charFormat(run.attributes);
        int pos = run.range.location;
        const int end = run.range.end();
        while (pos < end) {
            // The index is relative to pos, hence the addition below. Without a line feed the rest
            // of the run is inserted in one piece.
            const qsizetype nl = QStringView(s).mid(pos, end - pos).indexOf(u'\n');
            const int stop = nl >= 0 ? pos + int(nl) : end;
            if (stop > pos)
                cursor.insertText(s.mid(pos, stop - pos), format);
            if (stop < end) {
                // The next paragraph's alignment; a trailing empty paragraph takes the last one's.
                const int next = stop + 1 < text.length() ? stop + 1 : stop;
                // The line feed's own character format goes to the new block, where
                // fromTextDocument() finds it again through block.charFormat().
                cursor.insertBlock(blockFormat(text.attributeAt(TextAttribute::Alignment, next)),
                                   format);
                pos = stop + 1;
            } else {
                pos = stop;
            }
        }
    }
    cursor.endEditBlock();
}

// Walks blocks and their fragments and puts a line feed between blocks. Left alignment is not
// written as an attribute, so its absence means left.
AttributedString fromTextDocument(const QTextDocument &document)
{
    AttributedString out;
    TextAlignment previous = TextAlignment::Left;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const TextAlignment align = fromQtAlignment(block.blockFormat().alignment());
        const auto withAlignment = [](QVariantMap a, TextAlignment al) {
            if (al != TextAlignment::Left)
                a.insert(TextAttribute::Alignment, int(al));
            return a;
        };
        // This line feed ends the block before, so it takes that block's alignment; its character
        // format is the one toTextDocument() gave to insertBlock().
        if (block != document.begin())
            out.append(QStringLiteral("\n"),
                       withAlignment(attributes(block.charFormat()), previous));
        // An empty block has no fragments and adds nothing beyond its line feed.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                out.append(fragment.text(),
                           withAlignment(attributes(fragment.charFormat()), align));
        }
        previous = align;
    }
    return out;
}

QString toHtml(const AttributedString &text)
{
    QTextDocument document;
    toTextDocument(text, &document);
    return document.toHtml();
}

AttributedString fromHtml(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return fromTextDocument(document);
}

// Works on a copy of the characters. Where pictures are dropped the result is shorter, so
// positions in it do not match positions in the attributed string.
QString plainText(const AttributedString &text)
{
    QString s = text.string();
    s.replace(QChar::LineSeparator, u'\n');
    s.replace(QChar::ParagraphSeparator, u'\n');
    s.remove(QChar::ObjectReplacementCharacter);
    return s;
}
