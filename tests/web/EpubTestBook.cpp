// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubTestBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace epubtest {

namespace {

// Succeeds when the file opens and takes the bytes. Empty text writes 0 bytes and still counts as
// success, because only a negative result means failure.
bool write(const QString &path, const QString &text)
{
    // QFile creates no folders, so META-INF and OEBPS have to exist before the open below.
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) >= 0;
}

// Walks the tree depth first with one counter shared by every level, so ids and playOrder follow
// reading order and stay unique: A with child B, then C, get 1, 2 and 3. Titles and links go in
// unescaped, so callers pass text that is already valid XML.
QString navPoints(const QList<TocEntry> &entries, int &order)
{
    QString out;
    for (const TocEntry &e : entries) {
        ++order;
        out += QStringLiteral("<navPoint id=\"n%1\" playOrder=\"%1\"><navLabel><text>%2</text></navLabel>"
                              "<content src=\"%3\"/>")
                   .arg(order)
                   .arg(e.title, e.link);
        out += navPoints(e.children, order);
        // Closed only after the children are added, which nests them inside their parent.
        out += QStringLiteral("</navPoint>");
    }
    return out;
}

} // namespace

bool writeBook(const QString &folder, const QList<Chapter> &chapters, const QList<TocEntry> &toc)
{
    // Once a write fails, ok stays false and the later writes are skipped; files already written
    // remain in the folder.
    bool ok = write(folder + QStringLiteral("/mimetype"), QStringLiteral("application/epub+zip"));
    ok = ok && write(folder + QStringLiteral("/META-INF/container.xml"),
                     QStringLiteral("<?xml version=\"1.0\"?><container version=\"1.0\" "
                                    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                                    "<rootfile full-path=\"OEBPS/content.opf\" "
                                    "media-type=\"application/oebps-package+xml\"/></rootfiles></container>"));
    QString manifest, spine;
    for (int i = 0; i < chapters.size(); ++i) {
        // Ids come from the list position, so two entries naming the same file still get distinct
        // ids that match their spine references.
        manifest += QStringLiteral("<item id=\"c%1\" href=\"%2\" media-type=\"application/xhtml+xml\"/>")
                        .arg(i)
                        .arg(chapters.at(i).file);
        spine += QStringLiteral("<itemref idref=\"c%1\"/>").arg(i);
        // An empty body that is not null still gets a file, with nothing inside its body element.
        if (chapters.at(i).body.isNull())
            continue;
        ok = ok && write(folder + QStringLiteral("/OEBPS/") + chapters.at(i).file,
                         QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE html>"
                                        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c</title>"
                                        "</head><body>%1</body></html>")
                             .arg(chapters.at(i).body));
    }
    // Both strings are filled in by one arg call, so a "%2" inside a chapter's file name is not
    // taken for the spine's placeholder.
    ok = ok && write(folder + QStringLiteral("/OEBPS/content.opf"),
                     QStringLiteral("<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                                    "version=\"2.0\" unique-identifier=\"id\"><metadata "
                                    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Test book</dc:title>"
                                    "<dc:identifier id=\"id\">test</dc:identifier></metadata><manifest>"
                                    "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>%1"
                                    "</manifest><spine toc=\"ncx\">%2</spine></package>")
                         .arg(manifest, spine));
    int order = 0;
    ok = ok && write(folder + QStringLiteral("/OEBPS/toc.ncx"),
                     QStringLiteral("<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
                                    "version=\"2005-1\"><head/><docTitle><text>Test book</text></docTitle>"
                                    "<navMap>%1</navMap></ncx>")
                         .arg(navPoints(toc, order)));
    return ok;
}

} // namespace epubtest
