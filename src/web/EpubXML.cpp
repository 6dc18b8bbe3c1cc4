// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubXML.h"

#include <platform/foundation/MainThread.h>
#include <platform/foundation/SerialQueue.h>

#include <QFile>
#include <QPointer>

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

namespace {

constexpr qsizetype kFootnoteTextLimit = 65536;

QString saxText(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

void saxStart(void *ctx, const xmlChar *name, const xmlChar **attrs)
{
    QString id;
    for (const xmlChar **a = attrs; a && a[0]; a += 2)
        if (xmlStrcasecmp(a[0], BAD_CAST "id") == 0)
            id = saxText(a[1]);
    static_cast<EpubXML *>(ctx)->startElement(saxText(name).toLower(), id);
}

void saxEnd(void *ctx, const xmlChar *)
{
    static_cast<EpubXML *>(ctx)->endElement();
}

void saxCharacters(void *ctx, const xmlChar *text, int length)
{
    static_cast<EpubXML *>(ctx)->characters(
        QString::fromUtf8(reinterpret_cast<const char *>(text), length));
}

void ignoreParserMessage(void *, const char *, ...) {}

} // namespace

EpubXML EpubXML::fromFile(const QString &path)
{
    EpubXML xml;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly))
        xml.parse(in.readAll());
    return xml;
}

EpubXML EpubXML::fromString(const QString &text)
{
    EpubXML xml;
    xml.parse(text.toUtf8());
    return xml;
}

void EpubXML::parse(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    htmlSAXHandler sax{};
    sax.startElement = saxStart;
    sax.endElement = saxEnd;
    sax.characters = saxCharacters;
    sax.cdataBlock = saxCharacters;
    sax.error = ignoreParserMessage;
    sax.warning = ignoreParserMessage;
    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(bytes.constData(), int(bytes.size()));
    if (!ctxt)
        return;
    // A chapter is UTF-8, as its page is read: a file without an XML declaration or a charset
    // was read as Latin-1, and an accented note came out as two strange letters each.
    xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    // Our handlers in place of the tree builder; nothing from the network, no noise.
    *ctxt->sax = sax;
    ctxt->userData = this;
    htmlCtxtUseOptions(ctxt, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                                 | HTML_PARSE_RECOVER | HTML_PARSE_NOIMPLIED);
    htmlParseDocument(ctxt);
    htmlFreeParserCtxt(ctxt);
    flushPiece();
    // Records still open when the file ended are dropped.
    m_open.clear();
}

void EpubXML::startElement(const QString &name, const QString &id)
{
    flushPiece();
    const bool br = name == QLatin1String("br");
    const bool div = name == QLatin1String("div");
    for (Open &o : m_open) {
        if (br || (div && !o.text.isEmpty()))
            o.text += QLatin1Char('\n');
        ++o.ref;
    }
    if (!id.isEmpty())
        m_open.append(Open{id, QStringLiteral(""), 1});
}

void EpubXML::characters(const QString &piece)
{
    // The parser hands a text in parts (at entities, at buffer ends): a piece is the whole text
    // between two tags.
    m_piece += piece;
}

void EpubXML::flushPiece()
{
    const QString trimmed = m_piece.trimmed();
    m_piece.clear();
    if (trimmed.isEmpty())
        return;
    for (Open &o : m_open)
        if (o.text.size() <= kFootnoteTextLimit)
            o.text += trimmed;
}

void EpubXML::endElement()
{
    flushPiece();
    for (qsizetype i = m_open.size() - 1; i >= 0; --i) {
        Open &o = m_open[i];
        if (o.ref == 1) {
            m_fragmentMap.insert(o.id, o.text);
            m_open.removeAt(i);
        } else {
            --o.ref;
        }
    }
}

EpubXMLRequest::EpubXMLRequest(const QString &file, SerialQueue *queue, QObject *parent)
    : QObject(parent)
    , m_file(file)
{
    if (!queue) {
        m_ownQueue = std::make_unique<SerialQueue>();
        queue = m_ownQueue.get();
    }
    QPointer<EpubXMLRequest> self(this);
    queue->async([self, file] {
        auto xml = std::make_shared<EpubXML>(EpubXML::fromFile(file));
        // Delivered on the main thread; a request gone meanwhile receives nothing.
        runOnMainThread(nullptr, [self, xml] {
            if (self)
                self->setXml(xml);
        });
    });
}

EpubXMLRequest::~EpubXMLRequest() = default;

void EpubXMLRequest::setXml(std::shared_ptr<EpubXML> xml)
{
    m_xml = std::move(xml);
    emit parsed();
    if (ready)
        ready();
}
