// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QRectF>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The one reversible mapping between value trees and JSON. Trees are QVariantMap (dictionary),
// QVariantList (array), QString, numbers (booleans stay booleans), null (an invalid QVariant or
// QVariant::fromValue(nullptr)), QByteArray (data), QDateTime (date), and the geometry kinds
// QPointF/QPoint, QSizeF/QSize, QRectF/QRect and affine QTransform. In the JSON-compatible form
// every value JSON lacks becomes a marker dictionary keyed "_jsonvalueType":
//   "NSData" {"base64"}             "NSDate" {"time": seconds since 2001-01-01 00:00:00 UTC}
//   "CGPoint" {"x","y"}             "CGSize" {"w","h"}
//   "CGRect" {"x","y","w","h"}      "CGAffineTransform" {"a","b","c","d","tx","ty"}
//   "NumberData" {"base64"}         4-byte little-endian floats of a packed number array
//   "PointData" {"base64"}          pairs of 4-byte little-endian floats of a packed point array
// Any other value kind cannot be represented and is dropped (key left out, element skipped).
//
// Packing: unless the compatibility flag is set, an array of 6 or more elements whose first and
// last elements are both numbers (or both points) is written as one packed marker in single
// precision; only those two elements are looked at, so the test is free for long stroke arrays.
//
// JSON text is written with sorted keys, no white space and fixed number formatting, so equal
// trees give equal bytes on every installation (content digests rely on it).
// Pure functions: any thread may call them.
class QlJsonCompat final
{
public:
    QlJsonCompat() = delete;

    // The null rectangle (no rectangle at all, unlike an empty one at the origin): infinite origin.
    static QRectF nullRect();
    static bool isNullRect(const QRectF &rect);
    // The coordinate the null rectangle is written with (x and y; width and height 0). It reads
    // back as an ordinary empty rectangle at that place, not as the null rectangle.
    static constexpr double NullRectCoordinate = -2147483647.0;

    // The JSON null value as these trees hold it.
    static QVariant null();

    static QVariantMap transDictionaryToJSONCompatible(const QVariantMap &dictionary,
                                                       bool compatibility = false);
    // A QVariantList, or a packed marker dictionary (QVariantMap).
    static QVariant transArrayToJSONCompatible(const QVariantList &array,
                                               bool compatibility = false);

    static QVariantMap untransDictionaryFromJSONCompatible(const QVariantMap &dictionary);
    static QVariantList untransArrayFromJSONCompatible(const QVariantList &array);
    // An array for an array or a packed marker, a dictionary for any other dictionary (its own
    // marker is not looked at), an invalid QVariant for anything else.
    static QVariant untransObjectFromJSONCompatible(const QVariant &value);

    // One-way readable form for exports and scripts: data as Base64 text, dates as locale text
    // (short date, full time), geometry as "{x, y}", "{w, h}", "{{x, y}, {w, h}}",
    // "[a, b, c, d, tx, ty]"; nothing packed.
    static QVariantMap transDictionaryToJSONCompatibleString(const QVariantMap &dictionary);
    static QVariantList transArrayToJSONCompatibleString(const QVariantList &array);

    // Compact JSON of the JSON-compatible form; nullopt when it cannot be written (a number
    // that is not finite). A failed dictionary is logged.
    static std::optional<QByteArray> jsonData(const QVariantMap &dictionary,
                                              bool compatibility = false);
    static std::optional<QByteArray> jsonData(const QVariantList &array,
                                              bool compatibility = false);

    // Parse and convert back. nullopt for data that is not JSON or not a JSON object.
    static std::optional<QVariantMap> dictionaryFromJSONData(const QByteArray &data);
    // untransObjectFromJSONCompatible of the parsed JSON: an array for an array or a packed
    // marker, a dictionary for any other object; an invalid QVariant when parsing fails.
    static QVariant arrayFromJSONData(const QByteArray &data);

    // Compressed array blobs of stroke lists: the array's JSON data in gzip form (zlib, default
    // level). A null QByteArray when the JSON cannot be written.
    static QByteArray zippedData(const QVariantList &array, bool compatibility = false);
    // zippedData of a list of numbers or of points, the same bytes, written without building a
    // list of values.
    static QByteArray zippedNumbers(const QVector<double> &numbers, bool compatibility = false);
    static QByteArray zippedPoints(const QVector<QPointF> &points, bool compatibility = false);
    // Data beginning with the gzip bytes 1F 8B is decompressed first, anything else is read as it
    // is; then arrayFromJSONData. An invalid QVariant when either step fails.
    // Output beyond MaxInflatedBytes is refused (stored blobs come from other devices).
    static QVariant unzippedArray(const QByteArray &data);
    static constexpr qint64 MaxInflatedBytes = 64 * 1024 * 1024;
    // The bytes of a gzip stream; nullopt when it is not whole gzip data or, with maxSize at
    // 0 or more, when it inflates to more than maxSize bytes.
    static std::optional<QByteArray> gunzip(const QByteArray &data, qint64 maxSize = -1);
};
