// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Result.h"

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QVariant>

class QImage;

// One versioned binary encoding of QVariant trees. It serves transformable store attributes,
// state files and archived values kept in the user defaults.
//
// Layout: the magic "CVAR", a big-endian 32-bit version, then exactly one value. A value is a
// one-byte tag followed by its payload, all numbers big-endian:
//   Null      nothing                      (an invalid QVariant or nullptr)
//   Bool      one byte, 0 or 1             (kept apart from integers: digests depend on it)
//   Integer   int64                        (every signed and unsigned integer type)
//   Double    IEEE 754 binary64            (also float; -0.0 is written as 0.0, NaN canonical)
//   String    uint32 byte count + UTF-8    (QString, QChar)
//   Data      uint32 byte count + bytes    (QByteArray)
//   Date      byte 0 = invalid date; byte 1 + int64 ms since the epoch, UTC (QDateTime)
//   List      uint32 count + values        (QVariantList, QStringList)
//   Map       uint32 count + (key, value)  (QVariantMap, QVariantHash; keys strictly ascending)
//   Point/Size/Rect  2/2/4 doubles         (the integer forms are written as the F forms)
//   Image     uint32 byte count + PNG      (a null image has zero bytes)
//   Color     spec byte + float32 components (Invalid has none)
//
// Equal values of the same types encode to identical bytes. Unsigned values above INT64_MAX
// do not fit the Integer form; they are written as Double (nearest value) rather than wrap.
// Values decode as their canonical Qt types: qlonglong, double, QString, QByteArray, QDateTime
// in UTC, QVariantList, QVariantMap, QPointF, QSizeF, QRectF, QImage, QColor.
//
// Decoding checks everything (magic, version, tags against the allowed set, every length
// against the bytes left, nesting depth, trailing bytes) and returns an Error rather than a
// partial value. All functions are thread-safe.
namespace Archive {

enum class Type : quint32 {
    Null = 1,
    Bool = 2,
    Integer = 4,
    Double = 8,
    String = 16,
    Data = 32,
    Date = 64,
    List = 128,
    Map = 256,
    Point = 512,
    Size = 1024,
    Rect = 2048,
    Image = 4096,
    Color = 8192
};
Q_DECLARE_FLAGS(Types, Type)

// Error codes of Error::code.
enum ErrorCode : int {
    BadMagic = 1,       // not an archive at all
    UnsupportedVersion, // written by a newer program
    Malformed,          // truncated, bad lengths, bad payload, trailing bytes
    TypeNotAllowed,     // a value outside the allowed set (or the wrong root type)
    TooDeep,            // nesting beyond maxDepth
    UnsupportedValue,   // encoding a QVariant type the archive has no form for
    FileError,          // reading or writing a file failed
};

constexpr quint32 currentVersion = 1;
constexpr int maxDepth = 200; // lists and maps nested deeper than this are refused

Types allTypes();
QByteArray encode(const QVariant &value); // deterministic bytes
Result<QVariant> decode(const QByteArray &bytes, Types allowed = allTypes());
Result<void> writeFile(const QString &path, const QVariant &value); // atomic (QSaveFile)
Result<QVariant> readFile(const QString &path, Types allowed = allTypes());

// Like encode(), but a value with no archive form, or lists and maps nested deeper than
// maxDepth, anywhere in the tree, are an error instead of being written as Null with a warning.
Result<QByteArray> tryEncode(const QVariant &value);

// Decodes and also requires the root value to be of type 'root' (for example a Map), the way
// callers ask for "an archived dictionary": anything else is TypeNotAllowed.
Result<QVariant> decodeAs(const QByteArray &bytes, Type root, Types allowed = allTypes());

// The PNG bytes an image is archived as (empty for a null image): deterministic for equal
// images, also used where a text form needs the picture.
QByteArray imagePng(const QImage &image);

// The archive type a QVariant would be written as: Null for an invalid QVariant, Type{} (0)
// when the archive has no form for it.
Type typeOf(const QVariant &value);

} // namespace Archive

Q_DECLARE_OPERATORS_FOR_FLAGS(Archive::Types)
