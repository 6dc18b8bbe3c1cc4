// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A note document (RichTextFolder::noteDocument) read straight into attributed text, as
// QTextDocument reads it, for the markup the note HTML writes: blocks of nested divs, bold,
// italic, underline and struck text from tags, the sheet's class rules and inline styles,
// links, line breaks, pictures, entities and any characters. Building a QTextDocument for every
// note cost several times writing its RTF. A document holding anything else (another tag, a
// selector or property whose effect this reading does not follow, control characters) is not
// read: the caller takes QTextDocument for it.
//
// Colours are not read: the rich-text folder removes backgrounds and turns all text black.

#include <platform/text/AttributedString.h>

#include <QList>
#include <QString>

#include <optional>

namespace NoteDocumentText {

// A picture character of the text, in order: the "src" of its <img>, as QTextImageFormat
// names it, and the size it asks for (0 when none).
struct Picture
{
    QString name;
    double width = 0;
    double height = 0;
};

struct Read
{
    AttributedString text; // colours not set
    QList<Picture> pictures;
};

// The note document of a style sheet and note HTML, as read().
QString document(const QString &styleSheet, const QString &noteHtml);

std::optional<Read> read(const QString &document);

} // namespace NoteDocumentText
