// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The note service's note markup (ENML 2) as the two-way note sync writes and reads it: a
// plain value form of one service note (title, ENML content, resources) that the service
// client turns into its own records, and the text helpers both directions share.
//
// Values only; any thread. libxml2 stays inside the .cpp files.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace Enml {

// The largest resource body the sync stores or sends; larger bodies are left out.
constexpr qint64 MaxResourceBytes = 52428800;

// MIME type and file name of a linked note's archive ("LinkNote" comments) and of a
// notebook's archive (the cover note).
inline const QString LinkedNoteType = QStringLiteral("application/corvanelle");
inline const QString LinkedNoteFileName = QStringLiteral("Highlight.metadata");
inline const QString NotebookType = QStringLiteral("application/corvanelles");
inline const QString NotebookFileName = QStringLiteral("Zizidozevu.metadata");

struct Resource
{
    QByteArray body;
    QString mime;
    // Attributes travel only when one of these is set (the two archive types, or data given).
    QString fileName;
    QVariantMap applicationData;
    // The body's recognition index as the service sent it (reading only).
    QByteArray recognition;
    qint32 updateSequenceNum = 0;

    // The MD5 of the body, 32 lower-case hexadecimal characters.
    QString hashHex() const;
    bool hasAttributes() const { return !fileName.isEmpty() || !applicationData.isEmpty(); }
};

struct Note
{
    QString guid;
    QString title;
    QString content;
    QList<Resource> resources;
    QStringList tagNames;
    QString contentClass;
    QString notebookGuid;
    bool active = true;
    // Application data entries of the note (key to value), as far as they were asked for.
    QMap<QString, QString> applicationData;
    qint32 updateSequenceNum = 0;
    qint64 created = 0; // milliseconds since 1970; 0 when unknown
    qint64 updated = 0;
};

// "<?xml ...?>", the document type of en-note, "<en-note>".
QString header();
inline QString footer() { return QStringLiteral("</en-note>"); }
inline QString separator() { return QStringLiteral("<div><hr/></div>"); }

// Plain text as ENML text: "<br/>" to a line break, "&", "<", ">" and '"' escaped, carriage
// returns dropped, line breaks written "<br/>". A null string gives the empty one.
QString getENMLText(const QString &text);

// Lower-case hexadecimal MD5 of bytes, and of a text's UTF-8.
QString md5Hex(const QByteArray &bytes);
QString md5HexOfText(const QString &text);

// An HTML fragment reduced to what ENML allows and what our web views may show: the
// fragment is parsed as HTML (libxml2) and the content of its body written back as XML;
// scripts, styles, frames, objects, embeds, forms and their controls are dropped (their text
// kept where it is readable), as are event attributes, identifiers and classes and
// "javascript:" or "data:" addresses. Nullopt-like empty result with `ok` false when the
// text does not parse.
QString safeBodyXml(const QString &html, bool *ok = nullptr);

} // namespace Enml
