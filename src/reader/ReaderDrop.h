// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What a drop or paste onto a note or page carries, turned into the objects the reader
// applies: pictures (QImage), strings (QString), handwriting (ink::InkDrawing, map ink
// dragged as a picture item whose bytes are a drawing) and rich-text dictionaries ({"html",
// "medialst", "text"} for a web page with its stored pictures, {"html", "rtf", "text"} for
// styled text). Nothing here touches a note; the reader applies the objects.
//
// Everything from outside is read defensively: a dropped file is read only when it is a
// regular local file of bounded size, pictures decode under an allocation limit, and HTML is
// parsed without network access and kept only in a safe subset (see safeHtml). Main thread
// (Qt's text classes).

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QMimeData;

namespace ReaderDrop {

// A dropped file larger than this is not read at all; text is taken only up to kTextFileLimit.
constexpr qint64 kFileLimit = 64 * 1024 * 1024;
constexpr qint64 kTextFileLimit = 65536;
// Pictures decode within this many megabytes, whatever their header claims.
constexpr int kImageLimitMb = 256;

// The sources of a drop: the pasteboard's pictures and strings and its items (each a map of
// MIME type to bytes or values), or the "draggingItems" dictionary that replaces them.
struct Sources
{
    QList<QImage> images;
    QStringList strings;
    QList<QVariantMap> items;
    // Whether the drag or paste is this application's own (its item pasteboard, its in-process
    // item lists, a drag started inside a window). Only then do note addresses act.
    bool own = false;
};

// What the conversion found.
struct Converted
{
    QVariantList objects;
    // Why each file named that gave nothing was left out, in the user's words.
    QStringList refusedFiles;
    // Whether the drop or paste named files: their names then stand for nothing else.
    bool filesNamed = false;
    // Map ink of this application's drawing-bind items, as its bytes.
    QList<QByteArray> boundDrawings;
    // Whether any object is handwriting.
    bool drawingDropped = false;
    bool linkDropped = false;
    bool richTextDropped = false;
};

// The sources of a "DragToNote" user info or a drop-target info map.
Sources sourcesFromInfo(const QVariantMap &info);

// Stores picture bytes under their hash (the model tool's setMediaForHash).
using StoreMedia = std::function<void(const QByteArray &bytes, const QString &hash)>;

// Converts the items in order, then falls back to the pictures, then to the strings.
Converted convert(const Sources &sources, const StoreMedia &storeMedia);

// A picture decoded from bytes under the allocation limit, upright; null when not a picture.
QImage decodeImage(const QByteArray &bytes);
// The bytes of a dropped local file: empty unless it is a regular file of at most `limit`
// bytes. `tooLarge` is set when it was refused for its size.
QByteArray readDroppedFile(const QString &path, qint64 limit, bool *tooLarge = nullptr);

// A file a paste or drop names, as a note takes it: a picture, its text (an HTML page's
// words), or a reason it gives nothing. Only a regular file on this computer is read, within
// the size limits; a name whose type is neither a picture nor text is not read at all.
struct NamedFile
{
    enum class Verdict {
        Picture, Text, NotLocal, Missing, Folder, NotAFile, Empty, PictureTooLarge,
        TextTooLong, NotPictureOrText, NotAPicture, NotUtf8, Unreadable
    };
    Verdict verdict = Verdict::Missing;
    QString name; // the file's name, or the whole address when it is not on this computer
    QImage picture;
    QString text;
    // Why it adds nothing, in the user's words; empty for a picture or text.
    QString refusal() const;
};
NamedFile readNamedFile(const QUrl &url);

// The files a clipboard or drop item names: its "text/uri-list", else a file manager's
// "x-special/gnome-copied-files". Web addresses are not files (they paste as their text).
// Nothing is read.
QList<QUrl> namedFiles(const QMimeData *mime);
QList<QUrl> namedFiles(const QVariantMap &item);
// The web addresses (http, https) of a "text/uri-list".
QStringList webAddresses(const QMimeData *mime);
// One message for the files left out: the first reason, and how many more there were.
QString refusalSummary(const QStringList &refusals);

// HTML reduced to a safe subset for storing as a note: no scripts, styles, frames, objects,
// forms, event attributes, `javascript:` or other non-web link schemes, no style with
// `url(`/`expression(`, no remote or inline sources. Pictures survive only as
// <en-media type hash> elements: an <img> whose address `pictureHash` answers a hash for
// becomes one, every other <img> is left out.
QString safeHtml(const QString &html,
                 const std::function<QString(const QString &src)> &pictureHash = {});

// The number of attribute runs of HTML or RTF read as styled text (HTML without remote or
// local loads); -1 when it does not read.
struct Styled
{
    bool ok = false;
    int runs = 0;
    QString text;       // plain text
    QByteArray rtf;     // the styled text written as RTF
    QString html;       // the styled text written as HTML (safe subset)
};
Styled styledFromHtml(const QString &html);
Styled styledFromRtf(const QByteArray &rtf);

// Application note addresses in dropped text.
enum class AddressKind { Link, Cut, Copy, Reference };
// The id of the first address of that kind in the text (the older "corvanelleapp://" form is
// read as the current one); empty when none.
QString findNoteAddress(const QString &text, AddressKind kind);
// The text with the older scheme replaced by the current one.
QString currentScheme(const QString &text);

} // namespace ReaderDrop
