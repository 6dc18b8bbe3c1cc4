// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportXml.h"

#include <platform/text/XmlStreamWriter.h>

#include <QStringList>

#include <cstring>

// Feeds elements, text and attribute values to one streaming writer, passing text and values
// through clean() on the way, while raw() and rawUtf8() hand markup over untouched. Calls run in
// document order: an open() is matched by a close(), and finish() or finishUtf8() ends the
// document before the result is taken. The static appenders need no instance; they build escaped
// UTF-8 in the caller's buffer, which can then go in through rawUtf8(). fillTemplate() stands
// apart and uses no writer.
ExportXml::ExportXml() : m_writer(std::make_unique<XmlStreamWriter>(false)) {}

ExportXml::~ExportXml() = default;

void ExportXml::startDocument()
{
    // The flag makes a second call do nothing. Markup written raw before the first call, such as
    // an XML declaration, stays ahead of the line break.
    if (!m_started) {
        m_started = true;
        m_writer->writeRaw(QStringLiteral("\n"));
    }
}

void ExportXml::open(const QString &name, const XmlAttributes &attributes)
{
    m_writer->startElement(name);
    for (const auto &[key, value] : attributes) {
        // Without an ampersand there can be no "&#38;" to replace, so the copy is skipped.
        if (!value.contains(QLatin1Char('&'))) {
            m_writer->writeAttribute(key, clean(value));
            continue;
        }
        QString v = value;
        // Must come before the writer escapes: "a&#38;b" becomes "a&b" and its ampersand is
        // escaped once, not as "&amp;#38;".
        v.replace(QStringLiteral("&#38;"), QStringLiteral("&"));
        m_writer->writeAttribute(key, clean(v));
    }
}

void ExportXml::empty(const QString &name, const XmlAttributes &attributes)
{
    open(name, attributes);
    close();
}

void ExportXml::text(const QString &text)
{
    m_writer->writeText(clean(text));
}

void ExportXml::textElement(const QString &name, const QString &text, const XmlAttributes &attributes)
{
    open(name, attributes);
    // The parameter hides the method of the same name, hence the explicit this.
    this->text(text);
    close();
}

void ExportXml::raw(const QString &xml)
{
    m_writer->writeRaw(xml);
}

void ExportXml::rawUtf8(QByteArrayView utf8)
{
    m_writer->writeRaw(utf8);
}

void ExportXml::close()
{
    m_writer->endElement();
}

QString ExportXml::finish()
{
    m_writer->endDocument();
    return QString::fromUtf8(m_writer->data());
}

QByteArray ExportXml::finishUtf8()
{
    m_writer->endDocument();
    return m_writer->data();
}

bool ExportXml::ok() const
{
    return m_writer->ok();
}

QString ExportXml::clean(const QString &text)
{
    bool needed = false;
    for (QChar c : text) {
        const ushort u = c.unicode();
        // Valid surrogate pairs trip this test too; such text takes the slower loop below, which
        // keeps the pairs.
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF || c.isSurrogate()) {
            needed = true;
            break;
        }
    }
    if (!needed)
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const ushort u = c.unicode();
        // Pairs are taken before the filter below, which drops any surrogate it sees; the
        // increment consumes the low half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(text[++i]);
            continue;
        }
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF || c.isSurrogate())
            continue;
        out.append(c);
    }
    return out;
}

void ExportXml::appendText(QByteArray &out, QStringView text)
{
    // Written through a pointer into room made for the longest form (six bytes for "&quot;"),
    // then cut to what was written: a call to append a byte cost more than the byte.
    const qsizetype start = out.size();
    const qsizetype n = text.size();
    out.resize(start + 6 * n);
    // Taken after the resize, which may move the buffer; out must not be resized again until
    // writing ends.
    char *const begin = out.data() + start;
    char *o = begin;
    const auto put = [&o](const char *s, int len) {
        std::memcpy(o, s, size_t(len));
        o += len;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            switch (u) {
            case '&': put("&amp;", 5); break;
            case '<': put("&lt;", 4); break;
            case '>': put("&gt;", 4); break;
            case '"': put("&quot;", 6); break;
            // A parser turns a literal carriage return into a line feed, so it goes out as a
            // reference.
            case '\r': put("&#13;", 5); break;
            default:
                if (u >= 0x20 || u == 0x9 || u == 0xA)
                    *o++ = char(u);
            }
        } else if (u < 0x800) {
            *o++ = char(0xC0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u)) {
            // A high surrogate without its partner writes nothing. The pair D83D DE00 is U+1F600
            // and becomes the bytes F0 9F 98 80.
            if (i + 1 < n && text[i + 1].isLowSurrogate()) {
                const char32_t c = QChar::surrogateToUcs4(u, text[++i].unicode());
                *o++ = char(0xF0 | (c >> 18));
                *o++ = char(0x80 | ((c >> 12) & 0x3F));
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
                *o++ = char(0x80 | (c & 0x3F));
            }
        } else if (!QChar::isLowSurrogate(u) && u != 0xFFFE && u != 0xFFFF) {
            *o++ = char(0xE0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
            *o++ = char(0x80 | (u & 0x3F));
        }
    }
    // For "a<b" 18 bytes are reserved and 6 written, so 12 are cut off.
    out.resize(start + (o - begin));
}

void ExportXml::appendAttribute(QByteArray &out, const QString &value)
{
    QString v = value;
    if (v.contains(QLatin1Char('&')))
        v.replace(QStringLiteral("&#38;"), QStringLiteral("&"));
    // The writer escapes quotes, tabs and line ends in a value, and writes every character
    // beyond ASCII as a reference.
    const qsizetype n = v.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = v[i].unicode();
        if (u < 0x80) {
            switch (u) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // Attribute normalisation would turn a literal line feed or tab into a space;
            // references survive it.
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            case '\t': out += "&#9;"; break;
            default:
                if (u >= 0x20)
                    out += char(u);
            }
            continue;
        }
        char32_t c = u;
        if (QChar::isHighSurrogate(u)) {
            // Only the lone half is skipped; the unit after it is examined on the next pass.
            if (i + 1 >= n || !v[i + 1].isLowSurrogate())
                continue;
            c = QChar::surrogateToUcs4(u, v[++i].unicode());
        } else if (QChar::isLowSurrogate(u) || u == 0xFFFE || u == 0xFFFF) {
            continue;
        }
        // U+00E9 becomes "&#xE9;". Only the digits are upper-cased, since XML requires a
        // lower-case "x".
        out += "&#x";
        out += QByteArray::number(uint(c), 16).toUpper();
        out += ';';
    }
}

QString fillTemplate(const QString &format, const QStringList &values)
{
    QString out;
    out.reserve(format.size() + 64);
    int next = 0;
    // One pass over the format, so a "%@" inside an inserted value is not filled. "%@-%%-%@" with
    // the single value "a" gives "a-%-".
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar d = format[i + 1];
            if (d == QLatin1Char('%')) {
                out.append(QLatin1Char('%'));
                ++i;
                continue;
            }
            if (d == QLatin1Char('@')) {
                if (next < values.size())
                    out.append(values[next]);
                ++next;
                ++i;
                continue;
            }
        }
        // A percent sign at the end, or before any other character, is copied as it stands.
        out.append(c);
    }
    return out;
}
