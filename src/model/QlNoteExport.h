// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the export forms of a note are made of: its link URLs, the MIME types of its
// clipboard items, the ENML writer of its card and the HTML helpers around it.
//
// Clipboard items are maps from MIME type to bytes. The application's own note-link type is
// "application/x-com.ambrex.quillon.highlightLink"; text and rich text use the standard types
// other desktop programs read ("text/plain;charset=utf-8", "text/rtf").
//
// libxml2 stays inside the .cpp. The writer and the parser are used by one thread at a time
// each; separate instances may run on separate threads.

#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QMimeData;
class QlModelToolApi;

namespace QlNoteExport {

inline const QString HighlightLinkType =
    QStringLiteral("application/x-com.ambrex.quillon.highlightLink");
inline const QString PlainTextType = QStringLiteral("text/plain;charset=utf-8");
inline const QString RichTextType = QStringLiteral("text/rtf");

// The four forms of a note's link, told apart by whoever receives a drop or paste.
enum class LinkForm { Link, Copy, Cut, Reference };
QString noteLink(LinkForm form, const QString &noteid);

// A new QMimeData holding the item's entries (the caller owns it).
QMimeData *mimeData(const QVariantMap &item);

// "<img width = W height = H src='file' />" with half the stored size (each side truncated,
// then halved rounding down).
QString pictureElement(const QSizeF &size, const QString &fileName);

// The content of an HTML document's body (its children, serialised); nullopt when the text
// does not parse as HTML or has no body.
std::optional<QString> bodyOfHtml(const QString &html);

// Makes a rich-text comment's HTML self-contained beside the card: each media entry
// {"type", "hash"} with a "main/sub" type is written as "hmedia_<hash>.<sub>" into the
// folder ("jpeg" as "jpg") unless present; image entries rename "en-media" to "img" and their
// "hash" attribute to a "src" naming the file; audio entries append a player block. Hashes
// that are not media hashes name no file.
void processMediaLst(const QVariantList &mediaList, QString &html, const QString &folder,
                     QlModelToolApi *tool);

// An XML writer for ENML 2: elements and attributes are checked against the ENML 2 document
// type (kept in the program) as they are written, and what it does not declare is left out
// (an element's content is still written); text is escaped, raw strings go in unchanged.
// The text begins with the XML declaration (standalone "no") and the document type.
class EnmlWriter
{
public:
    EnmlWriter();
    ~EnmlWriter();
    EnmlWriter(const EnmlWriter &) = delete;
    EnmlWriter &operator=(const EnmlWriter &) = delete;

    // Whether the document type could be read (false leaves every element unchecked).
    bool hasDocumentType() const;

    // Opens an element; false (and nothing written) when ENML has no such element.
    bool startElement(const QString &name);
    // Writes an attribute of the open element when ENML declares it for that element.
    bool writeAttribute(const QString &name, const QString &value);
    void writeText(const QString &text);
    void writeRaw(const QString &raw);
    // Closes the innermost element opened by startElement (skipped ones included).
    void endElement();
    // Closes every open element and answers the document text.
    QString finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace QlNoteExport
