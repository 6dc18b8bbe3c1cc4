// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The pieces of the rich-text folder export: one RTF file per note (an RTFD folder when the
// note has pictures), named so the folder lists the notes in page order, tagged with the
// note's hashtags, black text on no background.

#include <platform/foundation/Result.h>
#include <platform/text/AttributedString.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace RichTextFolder {

// "P%04d_<title>_<id8>.rtf(d)", with the question text when there is no title, and
// "P%04d_<id8>.rtf(d)" without either. Titles and questions lose the characters
// / \ ? % * | " < > and control characters, leading dots, and are cut to 236 characters.
QString fileNameForNote(int page, const QString &title, const QString &questionText,
                        const QString &noteid, bool package);
// The note's hashtags as file tags: without the leading "#", "#" alone dropped.
QStringList fileTags(const QStringList &hashtags);
// Sets the tags as the file's "user.xdg.tags" attribute (comma-separated); false when the
// file system refuses (which the export ignores).
bool setFileTags(const QString &path, const QStringList &tags);
// The tags read back from that attribute.
QStringList fileTagsOf(const QString &path);

// A style sheet split once into its rules, so that each note's document carries only the
// rules that can apply to it: parsing and matching the whole sheet for every note cost more
// than the rest of the conversion. A rule is left out only when each of its selectors needs a
// class that no element of the markup has; at-rules and anything not understood stay.
class NoteStyleSheet
{
public:
    explicit NoteStyleSheet(const QString &css);
    // The rules for a document of this markup, in their order (the whole sheet when the markup's
    // classes cannot be read plainly).
    QString forMarkup(const QString &html) const;

private:
    struct Piece
    {
        QString text;
        QList<QStringList> needs; // per selector, the classes it needs (lower case)
        bool always = false;
    };
    QString m_whole;
    QList<Piece> m_pieces;
};

// The XHTML document of one note: the style sheet in the head, the note HTML as body.
QString noteDocument(const QString &styleSheet, const QString &noteHtml);
// How a note document is read: straight from its markup where NoteDocumentText follows it
// (the same text as QTextDocument makes, without building one), or always by QTextDocument.
enum class DocumentReading { Fast, QtDocument };
// The document as attributed text: pictures named relative to `workFolder` (and only files
// inside it) become picture characters; background colours go and all text turns black. A
// picture in `handed` (encoded bytes by clean absolute path) is read from there instead of
// its file.
AttributedString attributedTextOfDocument(const QString &document, const QString &workFolder,
                                          DocumentReading reading = DocumentReading::Fast,
                                          const QHash<QString, QByteArray> &handed = {});
// A note's file as bytes: its RTF data and, for an RTFD, the PNG of each picture in text order.
struct NoteFile
{
    QByteArray rtf;
    QList<QByteArray> pictures;
    bool package = false;
};
// Any thread.
NoteFile noteFileOf(const AttributedString &text, bool package);
// Writes the file as "<name>" into `folder`: the RTF data, or for a package an RTFD folder
// holding "TXT.rtf" and the pictures ("Picture 1.png", ...). Replaces what was there only once
// complete.
Result<void> writeNoteFile(const NoteFile &file, const QString &folder, const QString &name);
// Both steps: `text` as "<name>" into `folder`, with `package` as an RTFD.
Result<void> writeNoteFile(const AttributedString &text, const QString &folder, const QString &name,
                           bool package);

} // namespace RichTextFolder
