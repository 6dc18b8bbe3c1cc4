// SPDX-License-Identifier: AGPL-3.0-or-later
// The RTF writer. Each run is one group holding all its formatting, so no state leaks from
// one run to the next and equal strings always give equal bytes.
#include "Rtf.h"

#include "AttributedString.h"
#include "TextAttributes.h"

#include <QColor>
#include <QHash>
#include <QSizeF>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Shown for runs that name no font; chosen by readers as \deff0.
const char kDefaultFont[] = "Helvetica";

// Appends a control word with its number, without temporaries: runs are many.
void appendWord(QByteArray &out, const char *word, int value)
{
    // Eleven characters are the longest an int can need ("-2147483648"), so the conversion cannot
    // run out of room and its error code goes unchecked. The digits carry no terminator, hence the
    // append by length.
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out += word;
    out.append(digits, end - digits);
}

// Width and height of PNG bytes from their header; false for anything else.
bool pngSize(const QByteArray &png, int &width, int &height)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of "IHDR", then
    // width at 16 and height at 20. This check is what makes the reads below stay in bounds.
    if (png.size() < 24 || !png.startsWith(QByteArrayView(signature, 8)) ||
        png.mid(12, 4) != "IHDR")
        return false;
    const auto be32 = [&png](int at) {
        const auto *b = reinterpret_cast<const unsigned char *>(png.constData() + at);
        // Read through unsigned char, since a plain char of 0x80 or above could be sign-extended
        // and spoil the higher bytes.
        return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
    };
    const quint32 w = be32(16);
    const quint32 h = be32(20);
    // The upper limit keeps the conversions to int below from changing the value.
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

// A picture group; nothing for bytes that are not PNG, which RTF readers could not show.
void writePicture(const QVariantMap &attributes, QByteArray &out)
{
    const QByteArray png = attributes.value(Rtf::PictureData).toByteArray();
    int width = 0;
    int height = 0;
    if (!pngSize(png, width, height))
        return;
    const QSizeF shown = attributes.value(Rtf::PictureSize).toSizeF();
    // RTF wants twips, 20 to the point. A missing PictureSize converts to an invalid size of -1 by
    // -1, so each side falls back to its pixel count taken as points: 100 pixels give 2000.
    const auto twips = [](double points, int pixels) {
        if (!(std::isfinite(points) && points > 0))
            points = pixels;
        return int(std::lround(std::min(points * 20, 2147483647.0)));
    };
    out += "{\\pict\\pngblip";
    appendWord(out, "\\picw", width);
    appendWord(out, "\\pich", height);
    appendWord(out, "\\picwgoal", twips(shown.width(), width));
    appendWord(out, "\\pichgoal", twips(shown.height(), height));
    const QByteArray hex = png.toHex();
    // 128 hex digits, or 64 bytes, to a line. The line end before the first row also ends
    // \pichgoal's number; without it the leading digits of the data would be read as part of that
    // number.
    for (qsizetype at = 0; at < hex.size(); at += 128) {
        out += '\n';
        out += QByteArrayView(hex).sliced(at, std::min<qsizetype>(128, hex.size() - at));
    }
    out += '}';
}

// Writes the body first, which fills the font and colour tables as numbers are asked for, and puts
// the header in front at the end. Meant for one call of run() per object.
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

    // Held by reference: the string must outlive the writer.
    const AttributedString &m_text;
    const QVariantMap *m_pictureRun = nullptr; // the run being written when it holds a picture
    // A name's position here is its \f number, so entries are appended and never reordered.
    QStringList m_fonts;
    // Also remembers names that come out empty, as -1.
    QHash<QString, int> m_fontIndex;
    // Entry i has colour number i + 1, because 0 is taken by the automatic colour.
    QList<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
    QByteArray m_body;
};

int Writer::fontIndex(const QString &family)
{
    // Cached by the name as given; a ";" would end the font table entry, so it goes.
    if (const auto it = m_fontIndex.constFind(family); it != m_fontIndex.cend())
        return *it;
    const QString name = QString(family).remove(u';').trimmed();
    // The search by cleaned name lets "Arial" and "Arial;" share one entry. A name with nothing
    // left gives -1, and the caller then writes no \f.
    int index = name.isEmpty() ? -1 : int(m_fonts.indexOf(name));
    if (index < 0 && !name.isEmpty()) {
        m_fonts.append(name);
        index = int(m_fonts.size()) - 1;
    }
    m_fontIndex.insert(family, index);
    return index;
}

int Writer::colorIndex(const QColor &color)
{
    // RTF colours are opaque RGB; entry 0 is the automatic colour.
    const QRgb rgb = color.rgb() | 0xff000000u;
    const auto it = m_colorIndex.constFind(rgb);
    if (it != m_colorIndex.cend())
        return *it;
    // Appending before taking the size gives the first colour number 1.
    m_colors.append(rgb);
    m_colorIndex.insert(rgb, int(m_colors.size()));
    return int(m_colors.size());
}

void Writer::collectTables()
{
    // Has to come before any run asks for a font, so that the default gets index 0, the one \deff0
    // refers to.
    fontIndex(QString::fromLatin1(kDefaultFont));
}

// The target is a parameter because run() also sends font names through here into the header.
void Writer::writeText(QStringView text, QByteArray &out) const
{
    // Plain ASCII goes out in chunks; only escapes are appended one by one.
    char chunk[256];
    int n = 0;
    const auto flush = [&] {
        out.append(chunk, n);
        n = 0;
    };
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u >= 0x20 && u < 0x7f && u != '\\' && u != '{' && u != '}') {
            chunk[n++] = char(u);
            // Emptying the chunk as soon as it is full keeps the next store within the array.
            if (n == int(sizeof chunk))
                flush();
            continue;
        }
        // Pending plain characters must go out before the escape, or the text would change order.
        flush();
        if (u == 0xfffc && m_pictureRun) {
            writePicture(*m_pictureRun, out);
        } else if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\par\n";
        } else if (u == '\t') {
            // The space ends the control word and is swallowed by the reader. Without it a tab
            // before "le" would read as \table.
            out += "\\tab ";
        } else if (u == 0x2028) {
            out += "\\line ";
        } else {
            // Signed 16-bit as RTF wants it; astral characters go as their two surrogates.
            appendWord(out, "\\u", int(qint16(u)));
            out += '?';
        }
    }
    flush();
}

void Writer::writeFormatting(const QVariantMap &a)
{
    using namespace TextAttribute;
    // One pass over the map: a run holds few attributes, and lookups by key cost more.
    const QVariant *family = nullptr, *size = nullptr, *bold = nullptr, *italic = nullptr,
                   *underline = nullptr, *underlineColor = nullptr, *strike = nullptr,
                   *fg = nullptr, *bg = nullptr, *baseline = nullptr;
    // The pointers refer into the map and stay valid while it is unchanged. The order of the
    // output comes from the tests below, not from the map.
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const QString &k = it.key();
        const QVariant *v = &it.value();
        if (k == FontFamily)
            family = v;
        else if (k == FontSize)
            size = v;
        else if (k == Bold)
            bold = v;
        else if (k == Italic)
            italic = v;
        else if (k == UnderlineStyle)
            underline = v;
        else if (k == UnderlineColor)
            underlineColor = v;
        else if (k == Strikethrough)
            strike = v;
        else if (k == ForegroundColor)
            fg = v;
        else if (k == BackgroundColor)
            bg = v;
        else if (k == BaselineOffset)
            baseline = v;
    }
    QByteArray &o = m_body;
    if (family) {
        if (const int index = fontIndex(family->toString()); index >= 0)
            appendWord(o, "\\f", index);
    }
    if (size) {
        const double points = size->toDouble();
        // \fs counts half-points: 12.5 points give \fs25. A tiny size that rounds to 0 is raised
        // to 1.
        if (points > 0 && std::isfinite(points))
            appendWord(o, "\\fs", qBound(1, int(std::lround(points * 2)), 3276));
    }
    if (bold && bold->toBool())
        o += "\\b";
    if (italic && italic->toBool())
        o += "\\i";
    if (const int ul = underline ? underline->toInt() : 0; ul != LineStyle::None) {
        const int line = ul & LineStyle::lineMask;
        const int pattern = ul & LineStyle::patternMask;
        const bool thick = line == LineStyle::Thick;
        // RTF has one word per underline kind, so the first match wins: by-word drops thickness
        // and pattern, and double drops the pattern.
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
        if (underlineColor) {
            if (const QColor c = underlineColor->value<QColor>(); c.isValid())
                appendWord(o, "\\ulc", colorIndex(c));
        }
    }
    if (const int st = strike ? strike->toInt() : 0; st != LineStyle::None)
        o += (st & LineStyle::lineMask) == LineStyle::Double ? "\\striked1" : "\\strike";
    if (fg) {
        if (const QColor c = fg->value<QColor>(); c.isValid())
            appendWord(o, "\\cf", colorIndex(c));
    }
    if (bg) {
        if (const QColor c = bg->value<QColor>(); c.isValid()) {
            // \cb for readers of the Apple kind, \highlight for word processors.
            const int n = colorIndex(c);
            appendWord(o, "\\cb", n);
            appendWord(o, "\\highlight", n);
        }
    }
    if (baseline) {
        const double points = baseline->toDouble();
        const int half =
            std::isfinite(points) ? qBound(-3276, int(std::lround(points * 2)), 3276) : 0;
        if (half > 0)
            appendWord(o, "\\up", half);
        else if (half < 0)
            appendWord(o, "\\dn", -half);
    }
}

// The text is a piece cut by run(), with at most one line end, as its last character. A link
// spanning several pieces therefore becomes one field for each.
void Writer::writeRun(const QVariantMap &attributes, QStringView text)
{
    const QString link = attributes.value(TextAttribute::Link).toString();
    if (!link.isEmpty()) {
        // Field syntax escapes quotes and backslashes with a backslash, which RTF escapes again.
        QString escaped;
        // A quote in the link would otherwise end the HYPERLINK argument. It becomes \" here, and
        // writeText then doubles the backslash to \\".
        for (QChar ch : link) {
            if (ch == u'"' || ch == u'\\')
                escaped += u'\\';
            escaped += ch;
        }
        m_body += "{\\field{\\*\\fldinst{HYPERLINK \"";
        writeText(escaped, m_body);
        m_body += "\"}}{\\fldrslt ";
    }
    // Set only after the link is written, so an object character in the address is not replaced by
    // the picture. Points at the caller's map, hence the reset at the end.
    m_pictureRun = attributes.contains(Rtf::PictureData) ? &attributes : nullptr;
    const qsizetype mark = m_body.size();
    m_body += '{';
    writeFormatting(attributes);
    // Only the brace was added, so no attribute produced a control word.
    if (m_body.size() == mark + 1) {
        m_body.chop(1); // nothing to scope: plain text needs no group
        writeText(text, m_body);
    } else {
        // Ends the last control word: without it \b followed by "old" would read as \bold.
        m_body += ' ';
        writeText(text, m_body);
        m_body += '}';
    }
    if (!link.isEmpty())
        m_body += "}}";
    m_pictureRun = nullptr;
}

QByteArray Writer::run()
{
    collectTables();
    const QString &s = m_text.string();
    m_body.reserve(s.size() * 2 + 64);
    // Left is what RTF starts with, so leading left-aligned paragraphs need no \pard.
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
                    // \pard clears the previous alignment, which is why going back to left needs
                    // no further word.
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
            // Cuts just after the line end, so a new paragraph always starts a new piece: "ab\ncd"
            // is written as "ab\n" and "cd". The piece is never empty, so the loop advances.
            const int stop = nl >= 0 ? pos + int(nl) + 1 : end;
            writeRun(run.attributes, QStringView(s).mid(pos, stop - pos));
            // Carries over to the next run, so a paragraph made of several runs has its alignment
            // looked up once, at its first character.
            paragraphStart = s.at(stop - 1) == u'\n';
            pos = stop;
        }
    }

    // The header can be built only now, when the body has registered its fonts and colours.
    QByteArray out;
    out.reserve(m_body.size() + 256 + 32 * (m_fonts.size() + m_colors.size()));
    out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < m_fonts.size(); ++i) {
        appendWord(out, "{\\f", int(i));
        out += "\\fnil ";
        writeText(m_fonts[i], out);
        out += ";}";
    }
    // The lone semicolon is the empty entry 0, which shifts the listed colours to start at 1.
    out += "}\n{\\colortbl;";
    for (QRgb rgb : m_colors) {
        appendWord(out, "\\red", qRed(rgb));
        appendWord(out, "\\green", qGreen(rgb));
        appendWord(out, "\\blue", qBlue(rgb));
        out += ';';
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
