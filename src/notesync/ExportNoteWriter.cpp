// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportNoteWriter.h"
#include <notesync/enml/EnmlNote.h>

#include <platform/text/XmlStreamWriter.h>

#include <QCryptographicHash>

const QString ExportNoteWriter::DocTypeSystemId =
    QStringLiteral("http://xml.evernote.com/pub/enml2.dtd");

ExportNoteWriter::ExportNoteWriter() : m_xml(std::make_unique<XmlStreamWriter>(false))
{
    m_xml->startDocument();
    m_xml->writeDocType(QStringLiteral("en-note"), QString(), DocTypeSystemId);
    m_xml->startElement(QStringLiteral("en-note"));
}

ExportNoteWriter::~ExportNoteWriter() = default;

void ExportNoteWriter::startElement(const QString &name) { m_xml->startElement(name); }

void ExportNoteWriter::writeAttribute(const QString &name, const QString &value)
{
    m_xml->writeAttribute(name, Enml::withoutXmlInvalidCharacters(value));
}

void ExportNoteWriter::writeText(const QString &text)
{
    m_xml->writeText(Enml::withoutXmlInvalidCharacters(text));
}

void ExportNoteWriter::endElement() { m_xml->endElement(); }

void ExportNoteWriter::writeHtml(const QString &html)
{
    const QString reduced = Enml::reduceToNoteMarkup(html);
    if (!reduced.isEmpty())
        m_xml->writeRaw(reduced);
}

bool ExportNoteWriter::addMedia(const QByteArray &bytes, const QString &mime, int width,
                                int height, const QString &fileName)
{
    if (bytes.isEmpty())
        return false;
    const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    // The same bytes again (a picture shown by two notes, or a note and a link to it) are
    // the same resource: its element is written again, the resource is not, so a peer
    // finds one resource for each hash the markup names.
    const auto known = m_resourceOfHash.constFind(md5);
    if (known != m_resourceOfHash.cend()) {
        writeMediaElement(edam::qs(m_resources[size_t(known.value())].mime), md5);
        return true;
    }
    edam::Resource r;
    edam::Data data;
    data.__set_bodyHash(edam::sb(md5));
    data.__set_size(int32_t(bytes.size()));
    data.__set_body(edam::sb(bytes));
    r.__set_data(data);
    r.__set_mime(edam::ss(mime));
    r.__set_width(int16_t(width));
    r.__set_height(int16_t(height));
    if (!fileName.isEmpty()) {
        edam::ResourceAttributes attributes;
        attributes.__set_fileName(edam::ss(Enml::withoutXmlInvalidCharacters(fileName)));
        r.__set_attributes(attributes);
    }
    m_resourceOfHash.insert(md5, int(m_resources.size()));
    m_resources.push_back(std::move(r));
    writeMediaElement(mime, md5);
    return true;
}

void ExportNoteWriter::writeMediaElement(const QString &mime, const QByteArray &md5)
{
    m_xml->startElement(QStringLiteral("en-media"));
    m_xml->writeAttribute(QStringLiteral("type"), mime);
    m_xml->writeAttribute(QStringLiteral("hash"), QString::fromLatin1(md5.toHex()));
    m_xml->endElement();
}

QString ExportNoteWriter::finish()
{
    m_xml->endDocument();
    // Every piece was cleaned on its way in; the last pass only makes sure of U+0001.
    QString text = QString::fromUtf8(m_xml->data());
    text.remove(QChar(0x0001));
    return text;
}

bool ExportNoteWriter::ok() const { return m_xml->ok(); }
