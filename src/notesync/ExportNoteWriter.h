// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <notesync/EdamTypes.h>

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class XmlStreamWriter;

// Writes the content of one exported note in the service's markup and gathers its
// attachments: every attachment is written at its place as an empty `en-media` (MIME type, MD5
// in lower-case hexadecimal) and appended to the resources in writing order, once for each
// distinct content (bytes added again are only referred to again). Text and
// attribute values are escaped and stripped of characters XML cannot carry; HTML pieces go
// through reduceToNoteMarkup first, so one bad piece cannot make the service refuse the note.
class ExportNoteWriter
{
public:
    // The public system identifier of the service's markup.
    static const QString DocTypeSystemId;

    ExportNoteWriter();
    ~ExportNoteWriter();
    ExportNoteWriter(const ExportNoteWriter &) = delete;
    ExportNoteWriter &operator=(const ExportNoteWriter &) = delete;

    void startElement(const QString &name);
    void writeAttribute(const QString &name, const QString &value);
    void writeText(const QString &text);
    void endElement();
    // An HTML piece, reduced to the allowed elements and attributes.
    void writeHtml(const QString &html);
    // An attachment; false (nothing written) for empty bytes.
    bool addMedia(const QByteArray &bytes, const QString &mime, int width = 0, int height = 0,
                  const QString &fileName = {});

    // The XML declaration, the document type and the document; every U+0001 (and any other
    // character XML cannot carry) removed. Call once, at the end.
    QString finish();
    bool ok() const;
    std::vector<edam::Resource> &resources() { return m_resources; }

private:
    void writeMediaElement(const QString &mime, const QByteArray &md5);

    std::unique_ptr<XmlStreamWriter> m_xml;
    std::vector<edam::Resource> m_resources;
    QHash<QByteArray, int> m_resourceOfHash; // MD5 → place in m_resources
};
