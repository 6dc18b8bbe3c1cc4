// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <optional>

// A pen stroke stored in a note's comment list: {"type": "SketchNote", "subType": "Stroke",
// "points_zipped", "weights_zipped", "color", "rect", "max_weight"}. Points and weights are in
// page space; a weight is the full stroke width at its point. Older records carry plain "points"
// and "weights" arrays and may lack "max_weight".
//
// The encoded lists are gzip of JSON: six or more entries pack into one {"_jsonvalueType":
// "PointData"/"NumberData", "base64"} object of little-endian single-precision floats, shorter
// lists (or any list when the compatible form is asked for) are arrays of {"_jsonvalueType":
// "CGPoint", "x", "y"} objects or plain numbers. The bytes are exactly QlJsonCompat::zippedData's.
//
// Records come from synced and shared notebooks, so reading is bounded: inflated text, Base64
// text and entry counts are capped, and a list holding anything that is not a finite number
// reads as no list at all (nothing drawn, never hit). Every reader of stroke records reads them
// here. Pure functions: any thread may call them.
class QlStrokeRecord final
{
public:
    QlStrokeRecord() = delete;

    // Bounds on what one encoded list may hold.
    static constexpr qsizetype MaxEntries = 1 << 21;
    static constexpr qsizetype MaxTextBytes = 32 * 1024 * 1024;

    static bool isStroke(const QVariantMap &comment);

    // One encoded list; nullopt when it cannot be read (see above), also when it is a list of
    // the other kind.
    static std::optional<QVector<QPointF>> decodePoints(const QByteArray &data);
    static std::optional<QVector<double>> decodeWeights(const QByteArray &data);
    static QByteArray encodePoints(const QVector<QPointF> &points, bool compatible = false);
    static QByteArray encodeWeights(const QVector<double> &weights, bool compatible = false);

    // The record's lists: the encoded one when its key is present (it wins over the plain one),
    // else the plain one; nullopt when the list is missing or unreadable.
    static std::optional<QVector<QPointF>> pointList(const QVariantMap &record);
    static std::optional<QVector<double>> weightList(const QVariantMap &record);
    // The same with "none" read as empty.
    static QVector<QPointF> points(const QVariantMap &record);
    static QVector<double> weights(const QVariantMap &record);
    // What a reader draws: the packed lists of strokes drawn on cards and pages, else the
    // plain ones, a point read from a point, an [x, y] pair or an {x, y} map (older records
    // and strokes written by scripts).
    static QVector<QPointF> drawnPoints(const QVariantMap &record);
    static QVector<double> drawnWeights(const QVariantMap &record);

    // "max_weight" when stored; otherwise the largest plain weight for drawing (0 without any)
    // and the first plain weight for tapping.
    static double drawingMaxWeight(const QVariantMap &record);
    static double tapMaxWeight(const QVariantMap &record);
    static bool hasRect(const QVariantMap &record);
    // "rect", or the zero rectangle when missing.
    static QRectF rect(const QVariantMap &record);

    // The straight colour of a colour string "r g b a" whose red, green and blue are
    // premultiplied by alpha. Alpha 0 gives a fully transparent colour (such a stroke draws
    // nothing); text that does not parse gives opaque black.
    static QColor colorFromString(const QString &text);
    static QColor color(const QVariantMap &record);
    // The colour string of a straight colour (premultiplied on the way out).
    static QString colorString(const QColor &straight);

    // The union of every point's square of side its weight; the zero rectangle without points.
    static QRectF bounds(const QVector<QPointF> &points, const QVector<double> &weights);
    static double largest(const QVector<double> &weights);

    // A new record with exactly the seven keys; rect and max_weight computed from the lists.
    static QVariantMap make(const QVector<QPointF> &points, const QVector<double> &weights,
                            const QString &color);

    // Moved and scaled from the rectangle `from` to `to` (a rectangle cut's move or resize);
    // nullopt when the record's lists cannot be read.
    static std::optional<QVariantMap> moved(const QVariantMap &record, const QRectF &from,
                                            const QRectF &to);
    // Translated by a page offset; weights, max_weight and colour stay.
    static std::optional<QVariantMap> offset(const QVariantMap &record, QPointF by);
    // Both lists written again (compatible form when asked); nullopt when unreadable or when
    // the stored encoded bytes are already these.
    static std::optional<QVariantMap> reencoded(const QVariantMap &record, bool compatible);
};
