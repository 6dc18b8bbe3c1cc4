// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubPackageWriter.h"

#include <platform/foundation/ZipWriter.h>
#include <platform/text/XmlStreamWriter.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace {

// Builds an EPUB 3 package from metadata and a list of items, first as loose files in a work
// folder and then as a zip archive made from those files. write() checks the item paths, has the
// container, package, navigation and NCX documents made in memory, and saves them with the items
// before it starts the archive. The documents have to agree with each other: item ids come from
// list positions in both manifest and spine, and the book identifier is settled once and then
// reused. Paths in them are relative to OEBPS, where the package document lies.
const QString kNavPath = QStringLiteral("nav.xhtml");
const QString kNcxPath = QStringLiteral("toc.ncx");

QString itemId(int index)
{
    // Position 0 gives "item1". The prefix keeps these ids apart from "nav" and "ncx", which the
    // manifest uses for its own two entries.
    return QStringLiteral("item%1").arg(index + 1);
}

bool writeFileIn(const QString &folder, const QString &relative, const QByteArray &data)
{
    // The relative name may hold folders, as in META-INF/container.xml, so the parent folder is
    // made first; mkpath() also succeeds when it already exists.
    const QString path = folder + QLatin1Char('/') + relative;
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile out(path);
    // QSaveFile puts the file in place only at commit(). If opening or writing fails, commit() is
    // not reached and a file already at that path keeps its contents.
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit();
}

} // namespace

QString EpubPackageWriter::identifier() const
{
    // Settled at the first call and kept, because the package document and the NCX both write it
    // and must carry the same value. Without the stored copy, a book with no identifier of its own
    // would get a new random UUID at each call.
    if (m_identifier.isEmpty())
        m_identifier = m_metadata.identifier.isEmpty()
                           ? QStringLiteral("urn:uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                           : m_metadata.identifier;
    return m_identifier;
}

QString EpubPackageWriter::mediaTypeForName(const QString &fileName)
{
    // Only the part after the last dot counts, in any case: "cover.front.PNG" gives "png".
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("xhtml") || ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return QStringLiteral("application/xhtml+xml");
    if (ext == QLatin1String("css"))
        return QStringLiteral("text/css");
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (ext == QLatin1String("svg"))
        return QStringLiteral("image/svg+xml");
    // An empty string means that the extension is not known here; the caller has to deal with it.
    return {};
}

QByteArray EpubPackageWriter::containerXml() const
{
    XmlStreamWriter w;
    w.startDocument();
    w.startElement(QStringLiteral("container"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    w.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:container"));
    w.startElement(QStringLiteral("rootfiles"));
    w.startElement(QStringLiteral("rootfile"));
    // This path is counted from the root of the archive, so it has to match the name under which
    // write() stores the package document.
    w.writeAttribute(QStringLiteral("full-path"), QStringLiteral("OEBPS/content.opf"));
    w.writeAttribute(QStringLiteral("media-type"), QStringLiteral("application/oebps-package+xml"));
    // No endElement() is called for container, rootfiles and rootfile; closing them is left to
    // endDocument().
    w.endDocument();
    return w.data();
}

QByteArray EpubPackageWriter::packageDocument() const
{
    const Metadata &m = m_metadata;
    XmlStreamWriter w;
    w.startDocument();
    w.startElement(QStringLiteral("package"));
    w.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://www.idpf.org/2007/opf"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("3.0"));
    // Names the id of the dc:identifier element below, not the identifier itself; the two "bookid"
    // strings have to stay equal.
    w.writeAttribute(QStringLiteral("unique-identifier"), QStringLiteral("bookid"));
    w.writeAttribute(QStringLiteral("xml:lang"), m.language);

    w.startElement(QStringLiteral("metadata"));
    w.writeAttribute(QStringLiteral("xmlns:dc"), QStringLiteral("http://purl.org/dc/elements/1.1/"));
    w.startElement(QStringLiteral("dc:identifier"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("bookid"));
    w.writeText(identifier());
    w.endElement();
    // EPUB requires a title, an identifier and a language, so these three elements are written in
    // every case, while the ones after them are left out when empty.
    w.writeTextElement(QStringLiteral("dc:title"), m.title.isEmpty() ? QStringLiteral("Untitled") : m.title);
    w.writeTextElement(QStringLiteral("dc:language"), m.language);
    if (!m.creator.isEmpty())
        w.writeTextElement(QStringLiteral("dc:creator"), m.creator);
    if (!m.publisher.isEmpty())
        w.writeTextElement(QStringLiteral("dc:publisher"), m.publisher);
    if (!m.source.isEmpty())
        w.writeTextElement(QStringLiteral("dc:source"), m.source);
    if (!m.date.isEmpty())
        w.writeTextElement(QStringLiteral("dc:date"), m.date);
    w.startElement(QStringLiteral("meta"));
    w.writeAttribute(QStringLiteral("property"), QStringLiteral("dcterms:modified"));
    // EPUB 3 wants this time in UTC, in whole seconds and with a closing Z. A value given in the
    // metadata is written as it stands, so it has to have that form already.
    w.writeText(m.modified.isEmpty()
                    ? QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
                    : m.modified);
    w.endElement();
    w.endElement(); // metadata

    w.startElement(QStringLiteral("manifest"));
    // Writes one manifest entry; the properties attribute is left out when empty.
    auto manifestItem = [&w](const QString &id, const QString &href, const QString &type,
                             const QString &properties) {
        w.startElement(QStringLiteral("item"));
        w.writeAttribute(QStringLiteral("id"), id);
        w.writeAttribute(QStringLiteral("href"), href);
        w.writeAttribute(QStringLiteral("media-type"), type);
        if (!properties.isEmpty())
            w.writeAttribute(QStringLiteral("properties"), properties);
        w.endElement();
    };
    // The "nav" property is how an EPUB 3 reader finds the navigation document; its file name
    // plays no part in that.
    manifestItem(QStringLiteral("nav"), kNavPath, QStringLiteral("application/xhtml+xml"), QStringLiteral("nav"));
    manifestItem(QStringLiteral("ncx"), kNcxPath, QStringLiteral("application/x-dtbncx+xml"), {});
    // Every item is listed, including those outside the reading order, since the manifest has to
    // name the resources of the book.
    for (int i = 0; i < m_items.size(); ++i)
        manifestItem(itemId(i), m_items[i].path, m_items[i].mediaType, {});
    w.endElement();

    w.startElement(QStringLiteral("spine"));
    // Refers to the manifest id given to toc.ncx above, which is where EPUB 2 readers look for the
    // contents.
    w.writeAttribute(QStringLiteral("toc"), QStringLiteral("ncx"));
    for (int i = 0; i < m_items.size(); ++i) {
        // Skipped items still use up their number. If the second of three items is outside the
        // spine, the references are "item1" and "item3", matching the manifest.
        if (!m_items[i].inSpine)
            continue;
        w.startElement(QStringLiteral("itemref"));
        w.writeAttribute(QStringLiteral("idref"), itemId(i));
        w.endElement();
    }
    w.endDocument();
    return w.data();
}

QByteArray EpubPackageWriter::navigationDocument() const
{
    XmlStreamWriter w;
    w.startDocument();
    // Has to come after the XML declaration and before the root element, so it is written between
    // startDocument() and the first startElement().
    w.writeRaw(QStringLiteral("<!DOCTYPE html>\n"));
    w.startElement(QStringLiteral("html"));
    w.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://www.w3.org/1999/xhtml"));
    // Declares the prefix that the epub:type attribute on nav needs; that attribute marks the list
    // as the table of contents.
    w.writeAttribute(QStringLiteral("xmlns:epub"), QStringLiteral("http://www.idpf.org/2007/ops"));
    w.startElement(QStringLiteral("head"));
    w.writeTextElement(QStringLiteral("title"), m_metadata.title);
    w.endElement();
    w.startElement(QStringLiteral("body"));
    w.startElement(QStringLiteral("nav"));
    w.writeAttribute(QStringLiteral("epub:type"), QStringLiteral("toc"));
    w.writeTextElement(QStringLiteral("h1"), m_metadata.title);
    w.startElement(QStringLiteral("ol"));
    bool any = false;
    for (const Item &item : m_items) {
        // An empty contents title keeps an item out of the list; whether it is in the spine is not
        // looked at here.
        if (item.tocTitle.isEmpty())
            continue;
        any = true;
        w.startElement(QStringLiteral("li"));
        w.startElement(QStringLiteral("a"));
        w.writeAttribute(QStringLiteral("href"), item.path);
        w.writeText(item.tocTitle);
        w.endElement();
        w.endElement();
    }
    if (!any) { // a navigation list may not be empty
        w.startElement(QStringLiteral("li"));
        w.startElement(QStringLiteral("a"));
        w.writeAttribute(QStringLiteral("href"), m_items.isEmpty() ? kNavPath : m_items.first().path);
        w.writeText(m_metadata.title);
        w.endElement();
        w.endElement();
    }
    w.endDocument();
    return w.data();
}

QByteArray EpubPackageWriter::ncx() const
{
    XmlStreamWriter w;
    w.startDocument();
    w.startElement(QStringLiteral("ncx"));
    w.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://www.daisy.org/z3986/2005/ncx/"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("2005-1"));
    w.startElement(QStringLiteral("head"));
    w.startElement(QStringLiteral("meta"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("dtb:uid"));
    // Has to equal the identifier in the package document, which is why both ask identifier() for
    // it.
    w.writeAttribute(QStringLiteral("content"), identifier());
    w.endElement();
    w.endElement();
    w.startElement(QStringLiteral("docTitle"));
    w.writeTextElement(QStringLiteral("text"), m_metadata.title);
    w.endElement();
    if (!m_metadata.creator.isEmpty()) {
        w.startElement(QStringLiteral("docAuthor"));
        w.writeTextElement(QStringLiteral("text"), m_metadata.creator);
        w.endElement();
    }
    w.startElement(QStringLiteral("navMap"));
    // Collected before anything is written, so that the fallback can be chosen once it is known
    // that no item has a contents title.
    QList<std::pair<QString, QString>> points; // label, target
    for (const Item &item : m_items)
        if (!item.tocTitle.isEmpty())
            points.append({item.tocTitle, item.path});
    // Falls back to one entry with the book's title, pointing at the first item in the reading
    // order.
    if (points.isEmpty()) // a navigation map may not be empty
        for (const Item &item : m_items)
            if (item.inSpine) {
                points.append({m_metadata.title, item.path});
                break;
            }
    for (int i = 0; i < points.size(); ++i) {
        w.startElement(QStringLiteral("navPoint"));
        w.writeAttribute(QStringLiteral("id"), QStringLiteral("nav%1").arg(i + 1));
        // Counts from 1 without gaps, because it numbers the collected points and not the items:
        // titles on the first and fourth items give 1 and 2.
        w.writeAttribute(QStringLiteral("playOrder"), QString::number(i + 1));
        w.startElement(QStringLiteral("navLabel"));
        w.writeTextElement(QStringLiteral("text"), points[i].first);
        w.endElement();
        w.startElement(QStringLiteral("content"));
        w.writeAttribute(QStringLiteral("src"), points[i].second);
        w.endElement();
        w.endElement();
    }
    w.endDocument();
    return w.data();
}

Result<void> EpubPackageWriter::write(const QString &workFolder, const QString &epubPath) const
{
    // All paths are checked before anything is written, so a refused one leaves the work folder
    // untouched. The three reserved names belong to documents made here; an item with the same
    // path would overwrite one of them in OEBPS.
    for (const Item &item : m_items)
        if (!ZipWriter::isSafeEntryName(item.path) || item.path == kNavPath || item.path == kNcxPath
            || item.path == QLatin1String("content.opf"))
            return Error(QStringLiteral("unsafe or reserved package path %1").arg(item.path));
    if (!QDir().mkpath(workFolder))
        return Error(QStringLiteral("cannot make %1").arg(workFolder));
    struct Entry
    {
        QString name;
        QByteArray data;
    };
    // The order of this list is the order in the archive, and "mimetype" has to stay first.
    QList<Entry> entries{{QStringLiteral("mimetype"), QByteArrayLiteral("application/epub+zip")},
                         {QStringLiteral("META-INF/container.xml"), containerXml()},
                         {QStringLiteral("OEBPS/content.opf"), packageDocument()},
                         {QStringLiteral("OEBPS/") + kNavPath, navigationDocument()},
                         {QStringLiteral("OEBPS/") + kNcxPath, ncx()}};
    for (const Item &item : m_items)
        entries << Entry{QStringLiteral("OEBPS/") + item.path, item.data};
    // All files are on disk before the archive is begun, since addFile() below is given their
    // paths in the work folder.
    for (const Entry &e : std::as_const(entries))
        if (!writeFileIn(workFolder, e.name, e.data))
            return Error(QStringLiteral("cannot write %1 in %2").arg(e.name, workFolder));
    // Starts at level 0, without compression, for the sake of the first entry; the loop raises the
    // level from the second entry on.
    ZipWriter zip(epubPath, 0);
    for (int i = 0; i < entries.size(); ++i) {
        // Readers find the package kind in the first entry, stored as it is.
        if (i == 1)
            zip.setLevel(6);
        // A failure returns at once with the error from addFile(), and commit() is then not
        // called.
        if (Result<void> r = zip.addFile(workFolder + QLatin1Char('/') + entries[i].name, entries[i].name); !r)
            return r;
    }
    return zip.commit();
}
