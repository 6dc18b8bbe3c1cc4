// SPDX-License-Identifier: AGPL-3.0-or-later
// The RTF writer. Each run is one group holding all its formatting, so no state leaks from
// one run to the next and equal strings always give equal bytes.
#include "Rtf.h"

#include "AttributedString.h"
#include "TextAttributes.h"

#include <QColor>
#include <QHash>

#include <cmath>

namespace {

// Shown for runs that name no font; chosen by readers as \deff0.
const char kDefaultFont[] = "Helvetica";

class Writer
{
public:
    explicit Writer(const AttributedString &text)
        : m_text(text)
    {}
    QByteArray run();

private:
    int fontIndex(const QString &family);
    int colorIndex(const QColor &color);
    void collectTables();
    void writeRun(const QVariantMap &attributes, QStringView text);
    void writeFormatting(const QVariantMap &attributes);
    void writeText(QStringView text, QByteArray &out) const;

    const AttributedString &m_text;
    QStringList m_fonts;
    QHash<QString, int> m_fontIndex;
    QList<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
    QByteArray m_body;
};

int Writer::fontIndex(const QString &family)
{
    const auto it = m_fontIndex.constFind(family);
    if (it != m_fontIndex.cend())
        return *it;
    m_fonts.append(family);
    m_fontIndex.insert(family, int(m_fonts.size()) - 1);
    return int(m_fonts.size()) - 1;
}

int Writer::colorIndex(const QColor &color)
{
    // RTF colours are opaque RGB; entry 0 is the automatic colour.
    const QRgb rgb = color.rgb() | 0xff000000u;
    const auto it = m_colorIndex.constFind(rgb);
    if (it != m_colorIndex.cend())
        return *it;
    m_colors.append(rgb);
    m_colorIndex.insert(rgb, int(m_colors.size()));
    return int(m_colors.size());
}

void Writer::collectTables()
{
    fontIndex(QString::fromLatin1(kDefaultFont));
}

void Writer::writeText(QStringView text, QByteArray &out) const
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\par\n";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == 0x2028) {
            out += "\\line ";
        } else if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else {
            // Signed 16-bit as RTF wants it; astral characters go as their two surrogates.
            out += "\\u";
            out += QByteArray::number(int(qint16(u)));
            out += '?';
        }
    }
}

void Writer::writeFormatting(const QVariantMap &a)
{
    using namespace TextAttribute;
    QByteArray &o = m_body;
    if (a.contains(FontFamily)) {
        QString family = a.value(FontFamily).toString();
        family.remove(u';');
        if (!family.trimmed().isEmpty())
            o += "\\f" + QByteArray::number(fontIndex(family.trimmed()));
    }
    if (a.contains(FontSize)) {
        const double points = a.value(FontSize).toDouble();
        if (points > 0 && std::isfinite(points))
            o += "\\fs" + QByteArray::number(qBound(1, int(std::lround(points * 2)), 3276));
    }
    if (a.value(Bold).toBool())
        o += "\\b";
    if (a.value(Italic).toBool())
        o += "\\i";
    const int ul = a.value(UnderlineStyle).toInt();
    if (ul != LineStyle::None) {
        const int line = ul & LineStyle::lineMask;
        const int pattern = ul & LineStyle::patternMask;
        const bool thick = line == LineStyle::Thick;
        if (ul & LineStyle::ByWord)
            o += "\\ulw";
        else if (line == LineStyle::Double)
            o += "\\uldb";
        else if (pattern == LineStyle::PatternDot)
            o += thick ? "\\ulthd" : "\\uld";
        else if (pattern == LineStyle::PatternDash)
            o += thick ? "\\ulthdash" : "\\uldash";
        else if (pattern == LineStyle::PatternDashDot)
            o += thick ? "\\ulthdashd" : "\\uldashd";
        else if (pattern == LineStyle::PatternDashDotDot)
            o += thick ? "\\ulthdashdd" : "\\uldashdd";
        else
            o += thick ? "\\ulth" : "\\ul";
        const QColor c = a.value(UnderlineColor).value<QColor>();
        if (c.isValid())
            o += "\\ulc" + QByteArray::number(colorIndex(c));
    }
    const int strike = a.value(Strikethrough).toInt();
    if (strike != LineStyle::None)
        o += (strike & LineStyle::lineMask) == LineStyle::Double ? "\\striked1" : "\\strike";
    if (const QColor c = a.value(ForegroundColor).value<QColor>(); c.isValid())
        o += "\\cf" + QByteArray::number(colorIndex(c));
    if (const QColor c = a.value(BackgroundColor).value<QColor>(); c.isValid()) {
        // \cb for readers of the Apple kind, \highlight for word processors.
        const QByteArray n = QByteArray::number(colorIndex(c));
        o += "\\cb" + n + "\\highlight" + n;
    }
    if (a.contains(BaselineOffset)) {
        const double points = a.value(BaselineOffset).toDouble();
        const int half =
            std::isfinite(points) ? qBound(-3276, int(std::lround(points * 2)), 3276) : 0;
        if (half > 0)
            o += "\\up" + QByteArray::number(half);
        else if (half < 0)
            o += "\\dn" + QByteArray::number(-half);
    }
}

void Writer::writeRun(const QVariantMap &attributes, QStringView text)
{
    const QString link = attributes.value(TextAttribute::Link).toString();
    if (!link.isEmpty()) {
        // Field syntax escapes quotes and backslashes with a backslash, which RTF escapes again.
        QString escaped;
        for (QChar ch : link) {
            if (ch == u'"' || ch == u'\\')
                escaped += u'\\';
            escaped += ch;
        }
        m_body += "{\\field{\\*\\fldinst{HYPERLINK \"";
        writeText(escaped, m_body);
        m_body += "\"}}{\\fldrslt ";
    }
    const qsizetype mark = m_body.size();
    m_body += '{';
    writeFormatting(attributes);
    if (m_body.size() == mark + 1) {
        m_body.chop(1); // nothing to scope: plain text needs no group
        writeText(text, m_body);
    } else {
        m_body += ' ';
        writeText(text, m_body);
        m_body += '}';
    }
    if (!link.isEmpty())
        m_body += "}}";
}

QByteArray Writer::run()
{
    collectTables();
    const QString &s = m_text.string();
    TextAlignment current = TextAlignment::Left;
    bool paragraphStart = true;
    for (const AttributeRun &run : m_text.runs()) {
        int pos = run.range.location;
        const int end = run.range.end();
        while (pos < end) {
            if (paragraphStart) {
                // Paragraph formatting goes outside the run groups so that it lasts until
                // the next paragraph changes it.
                const auto align =
                    TextAlignment(m_text.attributeAt(TextAttribute::Alignment, pos).toInt());
                if (align != current) {
                    m_body += "\\pard";
                    if (align == TextAlignment::Center)
                        m_body += "\\qc";
                    else if (align == TextAlignment::Right)
                        m_body += "\\qr";
                    else if (align == TextAlignment::Justified)
                        m_body += "\\qj";
                    m_body += ' ';
                    current = align;
                }
                paragraphStart = false;
            }
            const qsizetype nl = QStringView(s).mid(pos, end - pos).indexOf(u'\n');
            const int stop = nl >= 0 ? pos + int(nl) + 1 : end;
            writeRun(run.attributes, QStringView(s).mid(pos, stop - pos));
            paragraphStart = s.at(stop - 1) == u'\n';
            pos = stop;
        }
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < m_fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + "\\fnil ";
        writeText(m_fonts[i], out);
        out += ";}";
    }
    out += "}\n{\\colortbl;";
    for (QRgb rgb : m_colors) {
        out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" +
               QByteArray::number(qGreen(rgb)) + "\\blue" + QByteArray::number(qBlue(rgb)) + ';';
    }
    out += "}\n";
    out += m_body;
    out += "}\n";
    return out;
}

} // namespace

namespace Rtf {

QByteArray write(const AttributedString &text)
{
    return Writer(text).run();
}

} // namespace Rtf
