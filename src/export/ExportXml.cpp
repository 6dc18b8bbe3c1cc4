// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportXml.h"

#include <platform/text/XmlStreamWriter.h>

#include <QStringList>

ExportXml::ExportXml() : m_writer(std::make_unique<XmlStreamWriter>(false)) {}

ExportXml::~ExportXml() = default;

void ExportXml::startDocument()
{
    if (!m_started) {
        m_started = true;
        m_writer->writeRaw(QStringLiteral("\n"));
    }
}

void ExportXml::open(const QString &name, const XmlAttributes &attributes)
{
    m_writer->startElement(name);
    for (const auto &[key, value] : attributes) {
        if (!value.contains(QLatin1Char('&'))) {
            m_writer->writeAttribute(key, clean(value));
            continue;
        }
        QString v = value;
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

QString fillTemplate(const QString &format, const QStringList &values)
{
    QString out;
    out.reserve(format.size() + 64);
    int next = 0;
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
        out.append(c);
    }
    return out;
}
