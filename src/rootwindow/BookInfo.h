// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// What the library shows of a document beyond its file name, read from the file itself: the
// cover of every document, the author of a PDF, the title and author of an EPUB and the
// address of its cover page. Plain functions for the information thread: they read files and
// touch no records; what they find goes to the main thread as an information dictionary
// {"md5", "image", "title", "author", "cover"}.
namespace BookInfo {

// PDF covers are drawn this wide (points = pixels) and stored at half size.
inline constexpr int kCoverWidth = 464;
// The thumbnail fetch of an online-video link: time limit and largest answer.
inline constexpr int kThumbnailTimeoutMs = 15000;
inline constexpr qint64 kThumbnailMaxBytes = qint64(8) << 20;

// The full path of a scan entry {"file", "docdir"}: "docdir" joined with "file".
QString fullPath(const QVariantMap &entry);
// The unpacked copy of the EPUB document `md5` at `path` in the book cache, the one the reader
// and the document search open too; empty for a name that is not an identity.
QString epubUnpackFolder(const QString &md5, const QString &path);
// Removes the unpacked copies of the document `md5` from the book cache, whatever file name
// it had.
void removeEpubUnpacked(const QString &md5);

// The information of one document by its extension in any case: "pdf", "epub", anything
// else as a video. Empty when nothing could be read. `password` unlocks a PDF.
QVariantMap read(const QVariantMap &entry, const QString &tempPath, const QString &password);

// Page 1 of a PDF drawn 464 wide on white, turned as the page is turned; `author` receives
// the document's "Author" text. Null when the file cannot be opened or has no page.
QImage pdfCover(const QString &path, const QString &password, QString *author = nullptr);
// Title, author and cover-page address of the EPUB unpacked in `folder`.
QVariantMap epubInfo(const QString &folder);
// The picture at 1 s of a video, the cover or sound picture of a sound-only file, or the
// "thumbnail" picture an online-video link names.
QImage mediaCover(const QString &path);
// Fetches a picture over http or https only, within the time limit and size cap; null for
// any other address, a failure or bytes that are not a picture.
QImage fetchImage(const QUrl &url, int timeoutMs = kThumbnailTimeoutMs,
                  qint64 maxBytes = kThumbnailMaxBytes);

// The stored thumbnail: each side halved and rounded down to an even number.
QImage halfSize(const QImage &image);

} // namespace BookInfo
