// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The note-media image loader: a note's media image, by its hash, at a size. The mind map
// implements it (file cache, resized copies) and installs it at start-up; until then every
// request is refused with a null image.

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <memory>

class QlModelToolApi;

class NoteMediaImageLoader
{
public:
    virtual ~NoteMediaImageLoader() = default;

    // The media image of the hash scaled to width x height (a size that is not positive keeps
    // the image's own); with keepResized a resized copy may be kept and reused. A null image
    // when the media does not exist or is not an image.
    virtual QImage loadImageFromMediaEx(QlModelToolApi *tool, const QString &hash, bool keepResized,
                                        double width, double height) = 0;
    // A drawing made over an area of a document page ("pdf_rect", "pdf_page", "paint"): that
    // area of the document of the identity with the drawing on it, at the drawing's framed
    // size. A null image when it cannot be made.
    virtual QImage loadImageFromPaintNote(QlModelToolApi *tool, const QVariantMap &paint,
                                          const QString &docIdentity)
    {
        Q_UNUSED(tool);
        Q_UNUSED(paint);
        Q_UNUSED(docIdentity);
        return {};
    }

    // The ink drawing stored as the medium `hash` over a picture of `pictureSize` points, as an
    // image about `pixelWidth` wide to lay over the picture's rectangle; cloze: drawn for a
    // cloze test, marker ink hiding what it covers. A null image when it cannot be made;
    // `missing` (when given) tells that the drawing's bytes are not here.
    virtual QImage loadInkDrawing(QlModelToolApi *tool, const QString &hash, const QSizeF &pictureSize,
                                  int pixelWidth, bool cloze, bool *missing)
    {
        Q_UNUSED(tool);
        Q_UNUSED(hash);
        Q_UNUSED(pictureSize);
        Q_UNUSED(pixelWidth);
        Q_UNUSED(cloze);
        if (missing)
            *missing = false;
        return {};
    }

    // The installed loader (one that refuses everything until one is installed). Thread-safe.
    static NoteMediaImageLoader &instance();
    static void install(std::unique_ptr<NoteMediaImageLoader> loader);
};

// LoadImageFromMediaEx through the installed loader.
QImage LoadImageFromMediaEx(QlModelToolApi *tool, const QString &hash, bool keepResized,
                            double width, double height);
// loadImageFromPaintNote through the installed loader.
QImage LoadImageFromPaintNote(QlModelToolApi *tool, const QVariantMap &paint, const QString &docIdentity);
// loadInkDrawing through the installed loader.
QImage LoadInkDrawing(QlModelToolApi *tool, const QString &hash, const QSizeF &pictureSize, int pixelWidth,
                      bool cloze, bool *missing = nullptr);
