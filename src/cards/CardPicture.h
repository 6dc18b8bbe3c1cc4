// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A card row's picture: the media picture, in a flashcard test its mask picture multiplied over
// it, the ink strokes (translucent ones over a picture with a blurred shadow), hot words
// underlined and colour-dodged, and the cloze masks dashed and filled, at a pixel width. Pure
// QImage and QPainter work: any thread. Drawings from the platform ink of other devices stay
// undrawn (kept as bytes); their hash still keys the picture.

#include <QColor>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QlModelToolApi;

namespace CardPicture {

// The four mask options of the card note's notebook.
struct MaskOptions
{
    bool maskHighlighting = false;     // test: the mask picture is drawn over the picture
    bool maskHighlightingCard = false; // test: ink strokes drawn opaque
    bool maskEmphasis = false;         // text builders get the row's mask mode
    bool maskEmphasisRect = false;     // test: masks filled with the test fill colour
};

// Theme colours the composition draws with, read on the main thread.
struct Colors
{
    QColor maskStroke{0x3c, 0x78, 0xd8};
    QColor maskFill{0x3c, 0x78, 0xd8, 0x40};
    QColor maskFillForCloze{0x3c, 0x78, 0xd8, 0xe0};
    QColor maskFillForTest{0xe8, 0xb0, 0x30, 0xff};
    QColor shadow{0x30, 0x30, 0x30};
    QColor titleLink[4] = {QColor(0x29, 0x80, 0xb9), QColor(0x27, 0xae, 0x60),
                           QColor(0xd3, 0x54, 0x00), QColor(0x8e, 0x44, 0xad)};
    // The current theme's colours (main thread).
    static Colors fromTheme();
};

struct Request
{
    QString paintHash;
    QString maskHash;
    QSizeF size; // the picture's size in points; strokes are in this space
    QVariantList strokes;
    QString drawingHash;
    // {"rect": fractions of the picture, "isText": bool}; numbered from 0 in order.
    QVariantList maskRects;
    // {"rectList": rectangles in fractions of the picture, "colorIndex": 0…3}.
    QVariantList hotWordRanges;
    // Mask numbers shown uncovered (drawn as plain masks).
    QList<int> peepIndexList;
    int maskMode = 0; // 0 plain, 1 cloze, 2 flashcard test
    MaskOptions options;
    Colors colors;
    int pixelWidth = 0;
    // MD5 of the inputs' compact JSON (the strokes by the MD5 of their own JSON).
    QString key() const;
};

// The composed picture; null when the size is empty or the media picture named does not
// decode (a missing medium shows nothing rather than bare ink). `background` and `mask`
// override the media pictures (tests, benchmarks). The media hashes named but not decoded
// (the picture, the mask) are added to `missing`, for cloud sync to fetch.
QImage compose(const Request &request, QlModelToolApi *tool, const QImage *background = nullptr,
               const QImage *mask = nullptr, QStringList *missing = nullptr);

// The width a row shows a picture at, in a content width: the whole width, except that a
// picture comment ("PaintNote" with a picture) narrower than it keeps its own width, since
// stretching a small pasted picture only blurs it. Drawn comments and excerpts fill the width.
double shownWidth(const QVariantMap &picture, double contentWidth);

} // namespace CardPicture
