// SPDX-License-Identifier: AGPL-3.0-or-later
#include "XmlStreamWriter.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlwriter.h>

#include <QStringEncoder>

#include <algorithm>
#include <vector>

namespace {

// Streams an XML document through a libxml2 text writer into a memory buffer. Each write method
// turns its strings into null-terminated UTF-8, makes one libxml2 call and hands the result to
// State::check(), which keeps the first error and clears ok for good. A failure does not stop
// later calls, so callers may write everything and ask ok() once at the end. endDocument() closes
// and flushes the writer and takes the copy that data() then returns. If the constructor gets no
// writer, the write methods do nothing and ok() is false from the start.
const xmlChar *xmlText(const QByteArray &utf8)
{
    return reinterpret_cast<const xmlChar *>(utf8.constData());
}

// Texts handed to libxml2 as UTF-8 in buffers the writer keeps: a document of many small
// elements made and freed a byte array for every name, attribute and text.
class Utf8Scratch
{
public:
    // The pointer holds until the next call on the same object, which reuses the buffer. Two texts
    // needed by one libxml2 call therefore need two objects.
    const xmlChar *operator()(QStringView text)
    {
        // Surrogates go the way of toUtf8(), which writes a lone one as "?" (the encoder would
        // write U+FFFD).
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); })) {
            const QByteArray utf8 = text.toUtf8();
            // The one extra byte copies the null that ends a QByteArray's data.
            m_bytes.assign(utf8.constData(), utf8.constData() + utf8.size() + 1);
        } else {
            // requiredSpace() is an upper bound, so the vector may be longer than the text. The
            // null written where the encoder stopped marks the real end.
            m_bytes.resize(size_t(m_encoder.requiredSpace(text.size())) + 1);
            *m_encoder.appendToBuffer(m_bytes.data(), text) = '\0';
        }
        return reinterpret_cast<const xmlChar *>(m_bytes.data());
    }

private:
    // Stateless, so nothing is carried over from one text to the next.
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    std::vector<char> m_bytes;
};

} // namespace

struct XmlStreamWriter::State
{
    xmlBufferPtr buffer = nullptr;
    xmlTextWriterPtr writer = nullptr;
    bool ok = true;
    bool ended = false;
    QByteArray data;
    QString error;
    // Separate buffers because writeAttribute() passes a name and a value to the same call; with
    // one, converting the second would overwrite the first.
    Utf8Scratch first, second;

    // libxml2's writer calls return a negative number on failure; zero and above count as success.
    // Only the first failure fills error, since later ones are often just its consequences.
    void check(const char *call, int rc)
    {
        if (rc >= 0)
            return;
        if (ok) {
            const xmlError *last = xmlGetLastError();
            error = QStringLiteral("%1 failed (%2): %3")
                        .arg(QLatin1String(call))
                        .arg(rc)
                        .arg(last && last->message ? QString::fromUtf8(last->message).trimmed()
                                                   : QStringLiteral("no message"));
        }
        ok = false;
    }
};

XmlStreamWriter::XmlStreamWriter(bool indent) : d(std::make_unique<State>())
{
    d->buffer = xmlBufferCreate();
    d->writer = d->buffer ? xmlNewTextWriterMemory(d->buffer, 0) : nullptr;
    if (!d->writer) {
        d->ok = false;
        d->error = QStringLiteral("xmlNewTextWriterMemory failed");
        return;
    }
    if (indent) {
        xmlTextWriterSetIndent(d->writer, 1);
        xmlTextWriterSetIndentString(d->writer, reinterpret_cast<const xmlChar *>("  "));
    }
}

XmlStreamWriter::~XmlStreamWriter()
{
    // The writer goes first: freeing it may still push pending output into the buffer, which must
    // exist until then.
    if (d->writer)
        xmlFreeTextWriter(d->writer);
    if (d->buffer)
        xmlBufferFree(d->buffer);
}

void XmlStreamWriter::startDocument()
{
    if (d->writer)
        d->check("xmlTextWriterStartDocument", xmlTextWriterStartDocument(d->writer, "1.0", "UTF-8", nullptr));
}

void XmlStreamWriter::writeDocType(const QString &name, const QString &publicId, const QString &systemId)
{
    if (!d->writer)
        return;
    // Named arrays, because xmlText() only points into them and they must live through the call
    // below. An empty id is passed as null, which means "absent" to libxml2.
    const QByteArray n = name.toUtf8(), p = publicId.toUtf8(), s = systemId.toUtf8();
    d->check("xmlTextWriterWriteDTD", xmlTextWriterWriteDTD(d->writer, xmlText(n), p.isEmpty() ? nullptr : xmlText(p),
                                   s.isEmpty() ? nullptr : xmlText(s), nullptr));
}

void XmlStreamWriter::startElement(const QString &name)
{
    if (d->writer)
        d->check("xmlTextWriterStartElement", xmlTextWriterStartElement(d->writer, d->first(name)));
}

void XmlStreamWriter::writeAttribute(const QString &name, const QString &value)
{
    if (d->writer)
        d->check("xmlTextWriterWriteAttribute",
                 xmlTextWriterWriteAttribute(d->writer, d->first(name), d->second(value)));
}

void XmlStreamWriter::writeText(const QString &text)
{
    if (d->writer)
        d->check("xmlTextWriterWriteString", xmlTextWriterWriteString(d->writer, d->first(text)));
}

void XmlStreamWriter::writeRaw(const QString &xml)
{
    if (d->writer)
        d->check("xmlTextWriterWriteRaw", xmlTextWriterWriteRaw(d->writer, d->first(xml)));
}

void XmlStreamWriter::writeRaw(QByteArrayView utf8)
{
    // The length is passed along because a view need not end in a null.
    if (d->writer)
        d->check("xmlTextWriterWriteRawLen",
                 xmlTextWriterWriteRawLen(d->writer, reinterpret_cast<const xmlChar *>(utf8.data()), int(utf8.size())));
}

void XmlStreamWriter::writeTextElement(const QString &name, const QString &text)
{
    startElement(name);
    writeText(text);
    endElement();
}

void XmlStreamWriter::endElement()
{
    if (d->writer)
        d->check("xmlTextWriterEndElement", xmlTextWriterEndElement(d->writer));
}

void XmlStreamWriter::endDocument()
{
    if (!d->writer || d->ended)
        return;
    // Set before the calls, so a second endDocument() returns early and leaves the stored data
    // alone.
    d->ended = true;
    d->check("xmlTextWriterEndDocument", xmlTextWriterEndDocument(d->writer));
    // Output still held by the writer has to reach the buffer before the buffer is copied.
    d->check("xmlTextWriterFlush", xmlTextWriterFlush(d->writer));
    d->data = QByteArray(reinterpret_cast<const char *>(xmlBufferContent(d->buffer)),
                         xmlBufferLength(d->buffer));
}

bool XmlStreamWriter::ok() const
{
    return d->ok;
}

QString XmlStreamWriter::errorText() const
{
    return d->error;
}

QByteArray XmlStreamWriter::data() const
{
    // Before endDocument() this is a copy of what has reached the buffer so far; the writer is not
    // flushed here, so the newest output may be absent.
    if (!d->ended && d->buffer)
        return QByteArray(reinterpret_cast<const char *>(xmlBufferContent(d->buffer)),
                          xmlBufferLength(d->buffer));
    return d->data;
}

QString XmlStreamWriter::escaped(const QString &text)
{
    QString out = text.toHtmlEscaped(); // &, <, >, "
    // toHtmlEscaped() leaves the apostrophe alone. Replacing it afterwards keeps the "&" of
    // "&#39;" from being escaped again: "R&D's" becomes "R&amp;D&#39;s".
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}
