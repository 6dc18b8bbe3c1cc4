// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The note-media image loader: a note's media image, by its hash, at a size. The mind map
// implements it (file cache, resized copies) and installs it at start-up; until then every
// request is refused with a null image.

#include <QImage>
#include <QString>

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

    // The installed loader (one that refuses everything until one is installed). Thread-safe.
    static NoteMediaImageLoader &instance();
    static void install(std::unique_ptr<NoteMediaImageLoader> loader);
};

// LoadImageFromMediaEx through the installed loader.
QImage LoadImageFromMediaEx(QlModelToolApi *tool, const QString &hash, bool keepResized,
                            double width, double height);
