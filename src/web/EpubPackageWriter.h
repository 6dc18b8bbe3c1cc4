// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The one EPUB package writer: an EPUB 3 book (with an NCX table for older readers) from
// metadata and content files. "mimetype" is the first entry and stored uncompressed, the rest
// deflated; the package document, the navigation document and the NCX are written with the
// streaming XML writer, so every value is escaped. The package is laid out in a work folder,
// then zipped beside the target and renamed onto it. Any thread; one writer per book.

#include <platform/foundation/Result.h>

#include <QByteArray>
#include <QList>
#include <QString>

class EpubPackageWriter
{
public:
    struct Metadata
    {
        QString identifier; // "urn:uuid:…"; empty: a new one
        QString title;
        QString language = QStringLiteral("en");
        QString creator;
        QString publisher; // the engine takes `source` only when this holds our marker
        QString source;
        QString date;      // "yyyy-MM-dd"
        QString modified;  // "yyyy-MM-ddTHH:mm:ssZ"; empty: now
    };

    struct Item
    {
        QString path;       // inside "OEBPS/", "/" separated ("text/content.html")
        QByteArray data;
        QString mediaType;  // "application/xhtml+xml", "image/png" …
        bool inSpine = false;
        QString tocTitle;   // non-empty: listed in the table of contents
    };

    void setMetadata(const Metadata &metadata) { m_metadata = metadata; }
    const Metadata &metadata() const { return m_metadata; }
    // Spine items are read in the order added.
    void addItem(const Item &item) { m_items << item; }
    const QList<Item> &items() const { return m_items; }

    // Lays the package out in `workFolder` (made when missing; left behind for the caller) and
    // zips it into `epubPath`. A path that is not a plain relative name inside "OEBPS/" is
    // refused before anything is written.
    Result<void> write(const QString &workFolder, const QString &epubPath) const;

    QByteArray containerXml() const;
    QByteArray packageDocument() const;
    QByteArray navigationDocument() const;
    QByteArray ncx() const;

    // The media type for a file name's extension (xhtml, html, css, png, jpeg, gif, svg);
    // empty for others.
    static QString mediaTypeForName(const QString &fileName);

private:
    QString identifier() const;

    Metadata m_metadata;
    QList<Item> m_items;
    mutable QString m_identifier;
};
