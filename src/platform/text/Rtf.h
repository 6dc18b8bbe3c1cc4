// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

class AttributedString;

// The subset of RTF that notes keep: paragraphs and alignment, fonts and sizes, bold,
// italic, underline (single, double, thick, dotted, dashed, by word) and its colour,
// strikethrough, foreground and background colours, baseline offset, hyperlinks, tabs and
// line breaks, PNG pictures, and any Unicode text. Everything else (other picture kinds,
// tables, style sheets, document info, unknown destinations) is skipped. Custom attributes
// are not written, and colours are written opaque.
//
// A picture is an object replacement character (U+FFFC) carrying PictureData and, for its
// shown size, PictureSize. It is written as a {\pict\pngblip ...} group; a picture without
// a size is shown at one point per pixel, and reading it back gives that size.
//
// A character gets a font family, size or colour only where the document selects one (\f,
// \fs, \cf); the document's defaults (\deff, 12 points, the automatic colour) are left to
// whoever shows the text. So a string written and read back compares equal to itself.
//
// Both functions are pure and may run on any thread.
namespace Rtf {

// QByteArray: the PNG bytes of a picture on its U+FFFC character.
inline const QString PictureData = QStringLiteral("pictureData");
// QSizeF, points: the size a picture is shown at.
inline const QString PictureSize = QStringLiteral("pictureSize");

enum class ReadError : int {
    NotRtf = 1,  // the data does not start with "{\rtf"
    TooDeep = 2, // groups nested deeper than maxGroupDepth
};

// Deeper nesting is refused: real documents stay far below it, and a bound keeps hostile
// input from growing the group stack without limit.
constexpr int maxGroupDepth = 256;

// What the reader had to mend. A repaired document still reads: the text is the best the
// reader could make of it (missing closing braces, values out of range, stray surrogates).
struct ReadReport
{
    bool repaired = false;
    QStringList problems; // one line per kind of damage, for logs
};

// Reads an RTF document. Unescaped 8-bit bytes are taken as UTF-8 when they form valid
// UTF-8, otherwise as Windows-1252; \'hh escapes are Windows-1252. Fails only when the data
// is not RTF or nests too deeply; damage below that is mended and reported.
Result<AttributedString> read(const QByteArray &data, ReadReport *report = nullptr);

// A quick test on raw bytes before reading: false only when no RTF document lying anywhere in
// 'bytes' (alone, or embedded whole among other bytes such as an archive of comments) can
// read to plain text containing 'needle' ignoring case, so a false answer needs no read(). True
// says only "read to know", and is the answer for any needle or bytes the test cannot judge
// (characters outside printable ASCII, \\ { } in the needle, escaped characters in the bytes).
bool mayContainText(QByteArrayView bytes, QStringView needle);

// Writes a complete RTF document: deterministic, 7-bit ASCII only (other characters as \uN
// with a "?" fallback), with a plain standard header that word processors read.
QByteArray write(const AttributedString &text);

} // namespace Rtf
