// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <db/NoteMediaImageLoader.h>

#include <QString>

namespace mindmap {

// The note-media image loader with its file cache in the application's cache folder
// ("MediaCacheFiles"): the media bytes as stored ("media_<hash>.xcache") and, for callers that
// keep resized copies, the image at a size ("media_<hash>_<w>_<h>.xcache", PNG). Files are
// named only from lower-case hexadecimal hashes of 32 characters; any other hash is loaded
// without the file cache. Files are written atomically. Any thread may call it.
class MediaImageLoader final : public NoteMediaImageLoader
{
public:
    QImage loadImageFromMediaEx(QlModelToolApi *tool, const QString &hash, bool keepResized,
                                double width, double height) override;
    QImage loadImageFromPaintNote(QlModelToolApi *tool, const QVariantMap &paint,
                                  const QString &docIdentity) override;
    QImage loadInkDrawing(QlModelToolApi *tool, const QString &hash, const QSizeF &pictureSize,
                          int pixelWidth, bool cloze, bool *missing) override;
    // Skips the file cache entirely when skipCache is set.
    QImage loadImageFromMediaEx2(QlModelToolApi *tool, const QString &hash, bool skipCache,
                                 bool keepResized, double width, double height);

    static QString cacheFolder();
    // Media bytes (a PNG) decoded at width x height as the loader gives them (0 x 0: their own
    // size), without the file cache; null for bytes that do not decode or a refused size. With
    // `png`, the bytes are decoded by it (it must give what Qt's reader gives).
    using PngDecoder = QImage (*)(const QByteArray &data);
    static QImage decodeMedia(const QByteArray &data, double width, double height, PngDecoder png = nullptr);
};

// The ink drawing stored as the medium `hash`, over a picture w x h in some unit of which z
// make 1024 device pixels: the image to lay over the picture's rectangle, marker ink opaque and
// laid on thickly in a cloze test. Null when it cannot be made; `missing` tells that its bytes
// are not here.
QImage inkDrawingOverlay(QlModelToolApi *tool, const QString &hash, double w, double h, double z,
                         bool cloze, bool *missing);

// Installs the loader at start-up.
void installMediaImageLoader();

} // namespace mindmap
