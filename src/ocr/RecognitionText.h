// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVariantList>

// What the study board makes of pictures and answers: the picture as it is sent, the answer
// turned into text with one character entry per UTF-16 unit, and the likeness of two texts.
namespace RecognitionText {

// The picture as sent: at most 1024 pixels on either side, flattened onto white, sharpened
// when accurate recognition is asked for, as JPEG of quality 0.5.
struct PreparedPicture
{
    QImage image;     // the flattened (and sharpened) picture
    QByteArray jpeg;  // what goes to the recogniser
    QSizeF pixelSize; // the flattened picture's pixel size
};
PreparedPicture prepare(const QImage &picture, bool accurate);

// Unsharp mask: the picture plus intensity × (picture − its Gaussian blur of the radius).
QImage unsharpMask(const QImage &picture, double intensity, double radius);

// The answer's lines joined into one text: a line break after a line ending in a full stop, a
// space after one ending in Latin or full-width text, nothing otherwise (and nothing at all when
// lines are shorter than 5 units on average). With character locations, "charList" holds one
// entry per UTF-16 unit of the text, in order: {"char": unit, "rect": QRectF in pixels of the
// picture sent} for located characters, {"char": unit} for the rest (separators included).
struct Joined
{
    QString string;
    QVariantList charList;
};
Joined joinWordsResult(const QByteArray &answerJson);

// A likeness of two texts from 0 to 1 (1 when equal), forgiving case and spacing: one minus the
// edit distance over the longer length.
double fuzzyScore(const QString &a, const QString &b);

} // namespace RecognitionText
