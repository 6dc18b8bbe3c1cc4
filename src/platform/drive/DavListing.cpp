// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DavListing.h"

#include <QLocale>
#include <QTimeZone>
#include <QXmlStreamReader>

namespace drive::DavListing {

namespace {

// Turns a WebDAV multistatus XML text into a list of items in one forward pass of a stream reader.
// parse gathers each response in current and each of its propstat blocks in props, and merges the
// two only when the block closes without a status other than 200, so properties the server answers
// with 404 stay out of the result. httpDate turns the modification dates into UTC times.
QDateTime httpDate(const QString &text)
{
    // RFC 1123 dates, e.g. "Sat, 19 Dec 2026 18:12:27 GMT".
    QDateTime when = QLocale::c().toDateTime(text.trimmed(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        when = QDateTime::fromString(text.trimmed(), Qt::RFC2822Date);
    // The format matches GMT as plain text, so the parsed time carries the local zone. Relabelling
    // keeps the clock reading: 18:12:27 GMT becomes 18:12:27 UTC on any machine.
    if (when.isValid())
        when.setTimeZone(QTimeZone::utc());
    return when;
}

} // namespace

std::optional<QList<Item>> parse(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    const QString dav = QStringLiteral("DAV:");
    QList<Item> items;
    bool multistatus = false;
    Item current;
    bool inResponse = false;
    bool propOk = true;
    Item props;
    bool inPropstat = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.namespaceUri() != dav)
                continue;
            const QStringView name = reader.name();
            if (name == u"multistatus") {
                multistatus = true;
            } else if (name == u"response") {
                inResponse = true;
                current = Item();
            } else if (name == u"href" && inResponse && !inPropstat) {
                current.href = reader.readElementText().trimmed();
            } else if (name == u"propstat" && inResponse) {
                inPropstat = true;
                propOk = true;
                // Buffered apart from current, because the status that decides whether these
                // values count normally follows them.
                props = Item();
            } else if (name == u"status" && inPropstat) {
                const QString status = reader.readElementText();
                // Matches the code in a line such as HTTP/1.1 200 OK. A block without a status
                // keeps propOk true.
                propOk = status.contains(QLatin1String(" 200"));
            } else if (name == u"collection" && inPropstat) {
                props.collection = true;
            } else if (name == u"getcontentlength" && inPropstat) {
                props.size = qMax<qint64>(0, reader.readElementText().trimmed().toLongLong());
            } else if (name == u"getetag" && inPropstat) {
                props.etag = reader.readElementText().trimmed();
            } else if (name == u"getlastmodified" && inPropstat) {
                props.modified = httpDate(reader.readElementText());
            }
        } else if (reader.isEndElement() && reader.namespaceUri() == dav) {
            const QStringView name = reader.name();
            if (name == u"propstat" && inPropstat) {
                inPropstat = false;
                if (propOk) {
                    current.collection = current.collection || props.collection;
                    if (props.size)
                        current.size = props.size;
                    if (!props.etag.isEmpty())
                        current.etag = props.etag;
                    if (props.modified.isValid())
                        current.modified = props.modified;
                }
            } else if (name == u"response" && inResponse) {
                inResponse = false;
                if (!current.href.isEmpty())
                    items << current;
            }
        }
    }
    // A text cut off midway gives nullopt even when items were already read; a multistatus without
    // responses gives an empty list.
    if (reader.hasError() || !multistatus)
        return std::nullopt;
    return items;
}

} // namespace drive::DavListing
