// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A card row's picture: the media picture, its mask multiplied over it and its strokes drawn
// on top through the ink renderer, at a pixel width. Pure QImage and QPainter work: any thread.
// Drawings from the platform ink of other devices stay undrawn (kept as bytes).

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVariantList>

class QlModelToolApi;

namespace CardPicture {

struct Request
{
    QString paintHash;
    QString maskHash;
    QSizeF size; // the picture's size in points; strokes are in this space
    QVariantList strokes;
    int maskMode = 0;
    int pixelWidth = 0;
    // MD5 of the inputs' compact JSON.
    QString key() const;
};

// The composed picture (null when the size is empty). `background` overrides the media
// picture (tests, benchmarks).
QImage compose(const Request &request, QlModelToolApi *tool, const QImage *background = nullptr,
               const QImage *mask = nullptr);

} // namespace CardPicture
