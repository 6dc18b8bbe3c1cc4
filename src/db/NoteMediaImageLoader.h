// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The note-media image loader: a note's media image, by its hash, at a size. The mind map's
// renderer owns the real loader (its resized-copy cache, media queries) and installs it at
// start-up; until then the least loader stands in: the media bytes from the model tool,
// decoded and scaled with QImage, no cache.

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

    // The installed loader (the stand-in until one is installed). Thread-safe.
    static NoteMediaImageLoader &instance();
    static void install(std::unique_ptr<NoteMediaImageLoader> loader);
};

// LoadImageFromMediaEx through the installed loader.
QImage LoadImageFromMediaEx(QlModelToolApi *tool, const QString &hash, bool keepResized,
                            double width, double height);
