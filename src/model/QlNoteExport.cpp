// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlNoteExport.h"

#include "QlDocIdentity.h"
#include "QlModelToolApi.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeData>
#include <QRegularExpression>
#include <QSaveFile>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xmlwriter.h>

#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcNoteExport, "model.export")

// The ENML 2 document type text, generated from enml2.dtd at configure time.
extern const char *const qlEnml2Dtd;

namespace QlNoteExport {

namespace {

// The result borrows the array's storage, so it is valid only while the array lives. For a
// temporary argument that is the end of the full expression, long enough for one libxml2 call.
const xmlChar *xml(const QByteArray &bytes)
{
    return reinterpret_cast<const xmlChar *>(bytes.constData());
}

// Parsed once for the process and never changed afterwards, so lookups may run on any thread.
xmlDtdPtr enmlDtd()
{
    static xmlDtdPtr dtd = nullptr;
    static std::once_flag once;
    // A failed parse is final too: the pointer stays null, nothing retries it, and writers then
    // accept names unchecked.
    std::call_once(once, [] {
        const QByteArray text(qlEnml2Dtd);
        xmlParserInputBufferPtr input =
            xmlParserInputBufferCreateMem(text.constData(), text.size(), XML_CHAR_ENCODING_UTF8);
        if (input)
            dtd = xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_UTF8); // takes the buffer
        if (!dtd)
            qCWarning(lcNoteExport) << "the ENML document type does not parse";
    });
    return dtd;
}

struct BufferFree
{
    void operator()(xmlBufferPtr b) const { xmlBufferFree(b); }
};
struct DocFree
{
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

// Searches the node, its following siblings and everything below them in document order, ignoring
// case. A node is tested before its children, so the outermost match wins. A null start, as from a
// document without a root, finds nothing.
xmlNodePtr findElement(xmlNodePtr node, const char *name)
{
    for (xmlNodePtr n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, BAD_CAST name) == 0)
            return n;
        if (xmlNodePtr inner = findElement(n->children, name))
            return inner;
    }
    return nullptr;
}

QString fileSubtype(const QString &mediaType)
{
    // Takes everything after the first slash: "IMAGE/PNG" gives "png", while "image/a/b" gives
    // "a/b", which processMediaLst() then rejects by its shape.
    const QString sub = mediaType.section(QLatin1Char('/'), 1).toLower();
    return sub == QLatin1String("jpeg") ? QStringLiteral("jpg") : sub;
}

} // namespace

QString noteLink(LinkForm form, const QString &noteid)
{
    switch (form) {
    case LinkForm::Copy:
        return QStringLiteral("corvanelle3app://notecopy/%1").arg(noteid);
    case LinkForm::Cut:
        return QStringLiteral("corvanelle3app://notecut/%1").arg(noteid);
    case LinkForm::Reference:
        return QStringLiteral("corvanelle3app://noteref/%1").arg(noteid);
    // Link shares the return after the switch, which also covers a value outside the enumeration.
    case LinkForm::Link:
        break;
    }
    return QStringLiteral("corvanelle3app://note/%1").arg(noteid);
}

QMimeData *mimeData(const QVariantMap &item)
{
    auto *data = new QMimeData;
    for (auto it = item.cbegin(); it != item.cend(); ++it)
        data->setData(it.key(), it.value().toByteArray());
    return data;
}

QString pictureElement(const QSizeF &size, const QString &fileName)
{
    // The cast drops the fraction before the integer division: 101.9 becomes 101, then 50.
    const int width = int(size.width()) / 2;
    const int height = int(size.height()) / 2;
    return QStringLiteral("<img width = %1 height = %2 src='%3' />")
        .arg(width)
        .arg(height)
        .arg(fileName);
}

std::optional<QString> bodyOfHtml(const QString &html)
{
    const QByteArray bytes = html.toUtf8();
    // The explicit encoding matches toUtf8() above. The parser repairs faulty markup where it can,
    // reports nothing, and fetches nothing from the network.
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(bytes.constData(), bytes.size(), nullptr, "UTF-8",
                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    if (!doc)
        return std::nullopt;
    xmlNodePtr body = findElement(xmlDocGetRootElement(doc.get()), "body");
    if (!body)
        return std::nullopt;
    std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    if (!buffer)
        return std::nullopt;
    // Dumping the children one by one leaves out the body tag and its attributes. A body without
    // children gives an empty string, not nullopt.
    for (xmlNodePtr child = body->children; child; child = child->next)
        htmlNodeDump(buffer.get(), doc.get(), child);
    return QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buffer.get())),
                             xmlBufferLength(buffer.get()));
}

void processMediaLst(const QVariantList &mediaList, QString &html, const QString &folder,
                     QlModelToolApi *tool)
{
    // Dots, plus signs and hyphens are let through for subtypes such as "svg+xml". A slash is not,
    // so the subtype cannot add a directory to the path built below.
    static const QRegularExpression subtypeShape(QStringLiteral("^[a-z0-9.+-]{1,16}$"));
    for (const QVariant &value : mediaList) {
        const QVariantMap entry = value.toMap();
        const QString type = entry.value(QStringLiteral("type")).toString();
        const QString hash = entry.value(QStringLiteral("hash")).toString();
        const QString subtype = fileSubtype(type);
        // The hash and type come from the note's data: only names of a known shape make files.
        if (!type.contains(QLatin1Char('/')) || !QlDocIdentity::isByteHash(hash) ||
            !subtypeShape.match(subtype).hasMatch())
            continue;
        const QString fileName = QStringLiteral("hmedia_%1.%2").arg(hash, subtype);
        const QString path = QDir(folder).filePath(fileName);
        // A file already present is kept and the tool is not asked for its bytes. The HTML below
        // is rewritten in either case.
        if (!QFile::exists(path) && tool) {
            const QByteArray bytes = tool->getMediaFromHash(hash);
            // QSaveFile writes to a temporary file and puts it in place only on commit(). After a
            // short write it is discarded, so no partial file satisfies the exists() test on the
            // next export.
            QSaveFile file(path);
            if (!bytes.isEmpty() && file.open(QIODevice::WriteOnly) &&
                file.write(bytes) == bytes.size())
                file.commit();
        }
        const QString mainType = type.section(QLatin1Char('/'), 0, 0).toLower();
        if (mainType == QLatin1String("image")) {
            // The replacement covers the whole text, closing tags included, so the first image
            // entry renames every "en-media" and later ones find none left. The hash attribute
            // below is what ties a tag to its entry.
            static const QRegularExpression mediaTag(QStringLiteral("\\ben-media\\b"));
            html.replace(mediaTag, QStringLiteral("img"));
            // The captured quote must also close the value, so both quoting styles match but mixed
            // ones do not.
            const QRegularExpression hashAttribute(
                QStringLiteral("\\bhash\\s*=\\s*([\"'])%1\\1").arg(hash));
            html.replace(hashAttribute, QStringLiteral("src=\"%1\"").arg(fileName));
        } else if (mainType == QLatin1String("audio")) {
            // A missing duration counts as 0 and shows "00:00". Minutes are not carried into
            // hours: 125 gives "02:05" and 3725 gives "62:05".
            const int seconds = entry.value(QStringLiteral("duration")).toInt();
            html +=
                QStringLiteral("<div class=\"audio\" data-hash=\"%1\"><audio controls=\"controls\" "
                               "src=\"%2\"></audio> %3</div>")
                    .arg(hash, fileName,
                         QString::asprintf("%02d:%02d", seconds / 60, seconds % 60));
        }
    }
}

// --- ENML writer ---

struct EnmlWriter::Private
{
    // The writer's output goes into this buffer, so the buffer must outlive the writer.
    xmlBufferPtr buffer = nullptr;
    xmlTextWriterPtr writer = nullptr;
    // Borrowed from enmlDtd() and shared by all writers, so the destructor leaves it alone.
    xmlDtdPtr dtd = nullptr;
    // Each startElement() pushes an entry, even when it writes nothing, so that every endElement()
    // pairs with its own start and knows whether an end tag is due.
    std::vector<QByteArray> open; // element names; empty for skipped ones
    bool finished = false;
};

EnmlWriter::EnmlWriter()
    : d(std::make_unique<Private>())
{
    d->dtd = enmlDtd();
    d->buffer = xmlBufferCreate();
    if (d->buffer)
        d->writer = xmlNewTextWriterMemory(d->buffer, 0);
    // Without a writer the object stays usable: the write calls do nothing and finish() answers a
    // null string.
    if (!d->writer)
        return;
    xmlTextWriterStartDocument(d->writer, "1.0", "UTF-8", "no");
    xmlTextWriterWriteDTD(d->writer, BAD_CAST "en-note", nullptr,
                          BAD_CAST "http://xml.evernote.com/pub/enml2.dtd", nullptr);
    xmlTextWriterWriteRaw(d->writer, BAD_CAST "\n");
}

EnmlWriter::~EnmlWriter()
{
    // Freeing the writer flushes its pending output into the buffer, so it has to go first.
    if (d->writer)
        xmlFreeTextWriter(d->writer);
    if (d->buffer)
        xmlBufferFree(d->buffer);
}

bool EnmlWriter::hasDocumentType() const
{
    return d->dtd != nullptr;
}

bool EnmlWriter::startElement(const QString &name)
{
    const QByteArray n = name.toUtf8();
    const bool declared = !d->dtd || xmlGetDtdElementDesc(d->dtd, xml(n));
    if (!declared || !d->writer || d->finished) {
        if (!declared)
            qCDebug(lcNoteExport) << "ENML has no element" << name;
        d->open.push_back(QByteArray());
        return false;
    }
    xmlTextWriterStartElement(d->writer, xml(n));
    d->open.push_back(n);
    return true;
}

bool EnmlWriter::writeAttribute(const QString &name, const QString &value)
{
    // Inside a skipped element attributes are refused; otherwise they would land on the enclosing
    // element if its start tag is still open.
    if (d->open.empty() || d->open.back().isEmpty() || !d->writer)
        return false;
    const QByteArray n = name.toUtf8();
    if (d->dtd && !xmlGetDtdAttrDesc(d->dtd, xml(d->open.back()), xml(n)))
        return false;
    const QByteArray v = value.toUtf8();
    // libxml2 takes attributes only while the start tag is open. They must come before any text,
    // raw string or child element; later ones fail and answer false.
    return xmlTextWriterWriteAttribute(d->writer, xml(n), xml(v)) >= 0;
}

void EnmlWriter::writeText(const QString &text)
{
    if (d->writer && !d->finished && !text.isEmpty())
        xmlTextWriterWriteString(d->writer, xml(text.toUtf8()));
}

void EnmlWriter::writeRaw(const QString &raw)
{
    if (d->writer && !d->finished && !raw.isEmpty())
        xmlTextWriterWriteRaw(d->writer, xml(raw.toUtf8()));
}

void EnmlWriter::endElement()
{
    // A surplus call is ignored.
    if (d->open.empty())
        return;
    const bool written = !d->open.back().isEmpty();
    d->open.pop_back();
    if (written && d->writer && !d->finished)
        xmlTextWriterEndElement(d->writer);
}

QString EnmlWriter::finish()
{
    if (!d->writer)
        return QString();
    // The flag is set last because endElement() writes no end tag once it is true. Further calls
    // skip this block and answer the same text.
    if (!d->finished) {
        while (!d->open.empty())
            endElement();
        xmlTextWriterEndDocument(d->writer);
        // The writer holds output back, so the buffer is complete only after this flush.
        xmlTextWriterFlush(d->writer);
        d->finished = true;
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(d->buffer)),
                             xmlBufferLength(d->buffer));
}

} // namespace QlNoteExport
