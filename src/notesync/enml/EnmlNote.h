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

// Lower-case hexadecimal MD5 of a text's UTF-8 (of bytes: QlDocIdentity::dataMD5).
QString md5HexOfText(const QString &text);

// An HTML fragment reduced to what ENML allows, which is also all our web views may show of
// markup read from the service. The service refuses a whole note when one piece of its markup
// breaks its rules (an element or attribute it does not allow, a script, a class), so pieces
// that come as HTML (excerpt HTML, rich-text comments, linked notes) go through this before
// they are written, and rich comments read back go through it before they are stored:
// allowed elements (ENML's own media, to-do and encrypted elements among them) keep their
// allowed attributes, other elements give up their tags but keep their text, scripts,
// styles, forms and embedded objects go with their content, links and pictures keep only web,
// mail and our own addresses (no "javascript:" or "data:"). The answer is well-formed XML,
// ready for XmlStreamWriter::writeRaw; empty for an empty fragment.
QString reduceToNoteMarkup(const QString &html);

// Text without the characters XML 1.0 cannot carry (controls other than tab, line feed and
// carriage return, lone surrogates, U+FFFE/U+FFFF).
QString withoutXmlInvalidCharacters(const QString &text);

} // namespace Enml
