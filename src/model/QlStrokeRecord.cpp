// SPDX-License-Identifier: AGPL-3.0-or-later
#include "model/QlStrokeRecord.h"
#include "QlModelKeys_p.h"

#include "model/QlJsonCompat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

using modelkeys::kType;
// Reads, writes and transforms stroke records, which are variant maps holding a point list and a
// weight list, either packed or as plain arrays. Packed data passes through plainText, decodeList
// and unpack, and one bad entry rejects the whole list. pointList and weightList report such a
// failure as no value, which moved, offset and reencoded rely on so as not to write a damaged
// stroke back; points and weights turn it into an empty list. Whatever is written again is stored
// in the packed form, with the plain arrays removed.
const QString kSubType = QStringLiteral("subType");
const QString kPointsZipped = QStringLiteral("points_zipped");
const QString kWeightsZipped = QStringLiteral("weights_zipped");
const QString kPoints = QStringLiteral("points");
const QString kWeights = QStringLiteral("weights");
const QString kColor = QStringLiteral("color");
const QString kRect = QStringLiteral("rect");
const QString kMaxWeight = QStringLiteral("max_weight");

// Selects the element width, the expected type tag and the output list in unpack and decodeList.
// Only the output pointer belonging to the kind is used, so the other one may be null.
enum class ListKind { Points, Numbers };

std::optional<QByteArray> plainText(const QByteArray &data)
{
    // Data opening with the gzip signature is unzipped; anything else is taken as text already.
    // MaxTextBytes applies on both ways, which bounds the memory a small zipped value can ask for.
    if (data.size() >= 2 && quint8(data[0]) == 0x1F && quint8(data[1]) == 0x8B)
        return QlJsonCompat::gunzip(data, QlStrokeRecord::MaxTextBytes);
    if (data.size() > QlStrokeRecord::MaxTextBytes)
        return std::nullopt;
    return data;
}

using modelkeys::readFloat;

// Packed floats from Base64 text; false when the text is not Base64, too long or holds a value
// that is not finite.
bool unpack(QByteArrayView base64, ListKind kind, QVector<QPointF> *points,
            QVector<double> *numbers)
{
    // A point is two 4-byte floats, x then y; a weight is one.
    const qsizetype stride = kind == ListKind::Points ? 8 : 4;
    // Estimates the entry count before decoding, so that an oversized list is refused without
    // allocating it. Four Base64 characters carry three bytes: 32 characters are 24 bytes, which
    // makes three points or six weights.
    if (base64.size() / 4 * 3 / stride > QlStrokeRecord::MaxEntries)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray &bytes = decoded.decoded;
    const qsizetype count = bytes.size() / stride; // a trailing partial group is ignored
    const char *p = bytes.constData();
    if (kind == ListKind::Points) {
        // The list gets its full size before the values are checked. After a false return it holds
        // a partly filled result, which the caller must discard.
        points->resize(count);
        for (qsizetype i = 0; i < count; ++i, p += 8) {
            const float x = readFloat(p);
            const float y = readFloat(p + 4);
            if (!std::isfinite(x) || !std::isfinite(y))
                return false;
            (*points)[i] = QPointF(x, y);
        }
    } else {
        numbers->resize(count);
        for (qsizetype i = 0; i < count; ++i, p += 4) {
            const float w = readFloat(p);
            if (!std::isfinite(w))
                return false;
            (*numbers)[i] = w;
        }
    }
    return true;
}

// A number too large for a double can arrive as infinity, hence the second test. In that case
// `out` has already been written, so it is only meaningful after a true return.
bool finiteNumber(const QJsonValue &v, double &out)
{
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    return std::isfinite(out);
}

// Accepts two layouts: an object with a type tag and Base64 text, or an array of plain numbers or
// tagged point objects. The object is tried first by comparing bytes, then through the JSON parser
// when its layout differs, for example in key order or spacing.
bool decodeList(const QByteArray &data, ListKind kind, QVector<QPointF> *points,
                QVector<double> *numbers)
{
    const std::optional<QByteArray> text = plainText(data);
    if (!text)
        return false;
    // The packed form as every writer of the system lays it out is read without a JSON parse.
    static const QByteArray pointHead = QByteArrayLiteral(
        R"({"_jsonvalueType":"PointData","base64":")");
    static const QByteArray numberHead = QByteArrayLiteral(
        R"({"_jsonvalueType":"NumberData","base64":")");
    const QByteArray &head = kind == ListKind::Points ? pointHead : numberHead;
    if (text->startsWith(head) && text->endsWith("\"}")) {
        const QByteArrayView body =
            QByteArrayView(*text).sliced(head.size(), text->size() - head.size() - 2);
        // A quote means that more keys follow, and a backslash means an escape such as "\/" for a
        // slash, which is a Base64 character. Both need the real parser.
        if (!body.contains('"') && !body.contains('\\'))
            return unpack(body, kind, points, numbers);
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*text, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        const QString type = o.value(QLatin1String("_jsonvalueType")).toString();
        const QLatin1String wanted(kind == ListKind::Points ? "PointData" : "NumberData");
        const QJsonValue base64 = o.value(QLatin1String("base64"));
        if (type != wanted || !base64.isString())
            return false;
        return unpack(base64.toString().toLatin1(), kind, points, numbers);
    }
    if (!doc.isArray())
        return false;
    const QJsonArray array = doc.array();
    if (array.size() > QlStrokeRecord::MaxEntries)
        return false;
    if (kind == ListKind::Points)
        points->reserve(array.size());
    else
        numbers->reserve(array.size());
    for (const QJsonValue &e : array) {
        if (kind == ListKind::Numbers) {
            double w = 0;
            // One bad entry fails the list instead of being skipped, since skipping would shift
            // the later weights against their points.
            if (!finiteNumber(e, w))
                return false;
            numbers->append(w);
            continue;
        }
        // An entry that is no object converts to an empty one, which then fails the type test
        // below.
        const QJsonObject o = e.toObject();
        double x = 0;
        double y = 0;
        if (o.value(QLatin1String("_jsonvalueType")).toString() != QLatin1String("CGPoint") ||
            !finiteNumber(o.value(QLatin1String("x")), x) ||
            !finiteNumber(o.value(QLatin1String("y")), y))
            return false;
        points->append(QPointF(x, y));
    }
    return true;
}

// Plain arrays of older records, as the comment list holds them after reading.
std::optional<QVector<QPointF>> plainPoints(const QVariant &value)
{
    // A missing key ends here too, as an invalid variant is no list. A record with neither form
    // therefore counts as unreadable, while an empty list is a valid result with no points.
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    if (list.size() > QlStrokeRecord::MaxEntries)
        return std::nullopt;
    QVector<QPointF> out;
    out.reserve(list.size());
    for (const QVariant &e : list) {
        // toPointF would turn any unsuitable type into (0, 0) without notice, so the type is
        // tested first.
        if (e.typeId() != QMetaType::QPointF && e.typeId() != QMetaType::QPoint)
            return std::nullopt;
        const QPointF p = e.toPointF();
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return std::nullopt;
        out.append(p);
    }
    return out;
}

std::optional<QVector<double>> plainNumbers(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    if (list.size() > QlStrokeRecord::MaxEntries)
        return std::nullopt;
    QVector<double> out;
    out.reserve(list.size());
    for (const QVariant &e : list) {
        bool ok = false;
        const double w = e.toDouble(&ok);
        // A text such as "1.5" converts to a number without an error, so strings have to be
        // refused by type.
        if (!ok || !std::isfinite(w) || e.typeId() == QMetaType::QString)
            return std::nullopt;
        out.append(w);
    }
    return out;
}

// Colour channels carry 16 bits at most: four decimals read back as the same colour.
QString number(double v)
{
    // For example 0.123456 becomes 0.1235, and 1.0 is written as "1".
    return QString::number(std::round(v * 10000) / 10000, 'g', QLocale::FloatingPointShortest);
}

} // namespace

bool QlStrokeRecord::isStroke(const QVariantMap &comment)
{
    return comment.value(kType).toString() == QLatin1String("SketchNote") &&
           comment.value(kSubType).toString() == QLatin1String("Stroke");
}

std::optional<QVector<QPointF>> QlStrokeRecord::decodePoints(const QByteArray &data)
{
    QVector<QPointF> points;
    if (!decodeList(data, ListKind::Points, &points, nullptr))
        return std::nullopt;
    return points;
}

std::optional<QVector<double>> QlStrokeRecord::decodeWeights(const QByteArray &data)
{
    QVector<double> weights;
    if (!decodeList(data, ListKind::Numbers, nullptr, &weights))
        return std::nullopt;
    return weights;
}

QByteArray QlStrokeRecord::encodePoints(const QVector<QPointF> &points, bool compatible)
{
    return QlJsonCompat::zippedPoints(points, compatible);
}

QByteArray QlStrokeRecord::encodeWeights(const QVector<double> &weights, bool compatible)
{
    return QlJsonCompat::zippedNumbers(weights, compatible);
}

std::optional<QVector<QPointF>> QlStrokeRecord::pointList(const QVariantMap &record)
{
    // The packed key decides by its presence. If its data cannot be read, the result is no value,
    // even when a plain list stands beside it.
    if (record.contains(kPointsZipped))
        return decodePoints(record.value(kPointsZipped).toByteArray());
    return plainPoints(record.value(kPoints));
}

std::optional<QVector<double>> QlStrokeRecord::weightList(const QVariantMap &record)
{
    if (record.contains(kWeightsZipped))
        return decodeWeights(record.value(kWeightsZipped).toByteArray());
    return plainNumbers(record.value(kWeights));
}

QVector<QPointF> QlStrokeRecord::points(const QVariantMap &record)
{
    // Unreadable and empty look the same from here on; code that writes a record back has to use
    // pointList to tell them apart.
    return pointList(record).value_or(QVector<QPointF>());
}

QVector<double> QlStrokeRecord::weights(const QVariantMap &record)
{
    return weightList(record).value_or(QVector<double>());
}

// The lenient counterpart of points for plain arrays: entries may be point values, pairs or maps
// with "x" and "y". Each entry yields exactly one point, with 0 for what cannot be read, so
// indexes still match the weights. Packed lists are read as strictly as in points.
QVector<QPointF> QlStrokeRecord::drawnPoints(const QVariantMap &record)
{
    if (record.contains(kPointsZipped))
        return points(record);
    QVector<QPointF> out;
    for (const QVariant &v : record.value(kPoints).toList()) {
        if (v.typeId() == QMetaType::QPointF || v.typeId() == QMetaType::QPoint) {
            out.append(v.toPointF());
        } else if (const QVariantList pair = v.toList(); pair.size() >= 2) {
            // A list [3, 4] becomes the point (3, 4); further elements are ignored.
            out.append({pair.at(0).toDouble(), pair.at(1).toDouble()});
        } else {
            const QVariantMap m = v.toMap();
            out.append({m.value(QStringLiteral("x")).toDouble(),
                        m.value(QStringLiteral("y")).toDouble()});
        }
    }
    return out;
}

QVector<double> QlStrokeRecord::drawnWeights(const QVariantMap &record)
{
    if (record.contains(kWeightsZipped))
        return weights(record);
    QVector<double> out;
    // A value that is no number becomes 0 and keeps its place, so the weights after it stay with
    // their points.
    for (const QVariant &w : record.value(kWeights).toList())
        out.append(w.toDouble());
    return out;
}

// The stored maximum wins. Otherwise only the plain weights are searched: a record with packed
// weights and no "max_weight" gives 0, as does a plain list that plainNumbers refuses.
double QlStrokeRecord::drawingMaxWeight(const QVariantMap &record)
{
    if (record.contains(kMaxWeight))
        return record.value(kMaxWeight).toDouble();
    return largest(plainNumbers(record.value(kWeights)).value_or(QVector<double>()));
}

// Differs from drawingMaxWeight in the fallback, which takes the first plain weight and not the
// largest: for 2, 5, 3 this gives 2 and the other gives 5.
double QlStrokeRecord::tapMaxWeight(const QVariantMap &record)
{
    if (record.contains(kMaxWeight))
        return record.value(kMaxWeight).toDouble();
    const QVector<double> plain =
        plainNumbers(record.value(kWeights)).value_or(QVector<double>());
    return plain.isEmpty() ? 0.0 : plain.first();
}

// Tests the type held, because toRectF on anything else yields an empty rectangle that looks like
// a stored one.
bool QlStrokeRecord::hasRect(const QVariantMap &record)
{
    const int id = record.value(kRect).typeId();
    return id == QMetaType::QRectF || id == QMetaType::QRect;
}

QRectF QlStrokeRecord::rect(const QVariantMap &record)
{
    if (!hasRect(record))
        return QRectF(0, 0, 0, 0);
    return record.value(kRect).toRectF();
}

// Reads "r g b" or "r g b a", where the channels are premultiplied and a missing alpha means 1.
// Text that does not parse gives opaque black. For example "0.25 0 0 0.5" gives red 0.5 at alpha
// 0.5.
QColor QlStrokeRecord::colorFromString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    double c[4] = {0, 0, 0, 1};
    // This check also keeps the loop below inside the four elements of c.
    if (parts.size() != 3 && parts.size() != 4)
        return QColor(0, 0, 0);
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        c[i] = parts.at(i).toDouble(&ok);
        if (!ok || !std::isfinite(c[i]))
            return QColor(0, 0, 0);
    }
    const double alpha = std::clamp(c[3], 0.0, 1.0);
    // Premultiplied channels over alpha; with alpha 0 there is no colour to recover.
    if (alpha <= 0)
        return QColor::fromRgbF(0, 0, 0, 0);
    // A channel larger than alpha would come out above 1 and is cut back to 1.
    auto straight = [alpha](double v) { return float(std::clamp(v / alpha, 0.0, 1.0)); };
    return QColor::fromRgbF(straight(c[0]), straight(c[1]), straight(c[2]), float(alpha));
}

QColor QlStrokeRecord::color(const QVariantMap &record)
{
    return colorFromString(record.value(kColor).toString());
}

// The inverse of colorFromString: channels are multiplied by alpha before writing, so pure red at
// alpha 0.5 becomes "0.5 0 0 0.5". At alpha 0 the colour is lost, since each channel becomes 0.
QString QlStrokeRecord::colorString(const QColor &straight)
{
    const double a = straight.alphaF();
    return QStringList{number(straight.redF() * a), number(straight.greenF() * a),
                       number(straight.blueF() * a), number(a)}
        .join(QLatin1Char(' '));
}

// Each point covers a square with its weight as the side, centred on the point. Points (0, 0) and
// (10, 0) of weight 2 give x from -1 to 11 and y from -1 to 1.
QRectF QlStrokeRecord::bounds(const QVector<QPointF> &points, const QVector<double> &weights)
{
    QRectF box(0, 0, 0, 0);
    // Points without a weight, or weights without a point, do not count; if either list is empty
    // the result is the zero rectangle.
    const qsizetype n = qMin(points.size(), weights.size());
    for (qsizetype i = 0; i < n; ++i) {
        const double w = weights.at(i);
        const QRectF square(points.at(i).x() - w / 2, points.at(i).y() - w / 2, w, w);
        // QRectF::united skips empty rectangles; a zero-width point still counts.
        if (i == 0) {
            // The first square replaces the initial box; joining the two would pull the origin
            // into the bounds of every stroke.
            box = square;
        } else {
            const double left = qMin(box.left(), square.left());
            const double top = qMin(box.top(), square.top());
            const double right = qMax(box.right(), square.right());
            const double bottom = qMax(box.bottom(), square.bottom());
            box = QRectF(left, top, right - left, bottom - top);
        }
    }
    return box;
}

double QlStrokeRecord::largest(const QVector<double> &weights)
{
    // Starting from 0 makes the result 0 for an empty list, and never negative.
    double most = 0;
    for (double w : weights)
        most = qMax(most, w);
    return most;
}

// The rectangle and the maximum weight are derived here from the same lists that are packed, so
// they agree with them. The colour text is stored as given and is expected in the form colorString
// writes.
QVariantMap QlStrokeRecord::make(const QVector<QPointF> &points, const QVector<double> &weights,
                                 const QString &color)
{
    return {{kType, QStringLiteral("SketchNote")},
            {kSubType, QStringLiteral("Stroke")},
            {kPointsZipped, encodePoints(points)},
            {kWeightsZipped, encodeWeights(weights)},
            {kColor, color},
            {kRect, bounds(points, weights)},
            {kMaxWeight, largest(weights)}};
}

// Maps the stroke from one rectangle onto another. With `from` at (0, 0) sized 10 x 10 and `to` at
// (100, 0) sized 20 x 10, the scales are 2 and 1: point (5, 5) moves to (110, 5) and weight 3
// becomes 6.
std::optional<QVariantMap> QlStrokeRecord::moved(const QVariantMap &record, const QRectF &from,
                                                 const QRectF &to)
{
    std::optional<QVector<QPointF>> points = pointList(record);
    std::optional<QVector<double>> weights = weightList(record);
    // Both sides of `from` are divisors below, so a rectangle without width or height cannot be
    // mapped.
    if (!points || !weights || from.width() == 0 || from.height() == 0)
        return std::nullopt;
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    auto map = [&](QPointF p) {
        return QPointF(to.x() + (p.x() - from.x()) * sx, to.y() + (p.y() - from.y()) * sy);
    };
    for (QPointF &p : *points)
        p = map(p);
    for (double &w : *weights)
        w *= sx;
    QVariantMap out = record;
    // The stored rectangle is mapped like the points and not measured again with bounds. A record
    // without one does not gain one.
    if (hasRect(record)) {
        const QRectF r = rect(record);
        out.insert(kRect, QRectF(map(r.topLeft()), QSizeF(r.width() * sx, r.height() * sy)));
    }
    // Readers prefer the packed lists, so plain ones left here would stay behind with the old
    // positions.
    out.remove(kPoints);
    out.remove(kWeights);
    out.insert(kPointsZipped, encodePoints(*points));
    out.insert(kWeightsZipped, encodeWeights(*weights));
    // Written even when the record had no maximum before, because the scaled weights make an
    // earlier one wrong.
    out.insert(kMaxWeight, largest(*weights));
    return out;
}

// Only the points have to be readable. The weights and their maximum do not depend on position and
// stay as stored, in whichever form they have.
std::optional<QVariantMap> QlStrokeRecord::offset(const QVariantMap &record, QPointF by)
{
    std::optional<QVector<QPointF>> points = pointList(record);
    if (!points)
        return std::nullopt;
    for (QPointF &p : *points)
        p += by;
    QVariantMap out = record;
    // An empty rectangle is left where it is, so a zero rectangle standing for no bounds does not
    // turn into a position.
    if (hasRect(record) && !rect(record).isEmpty())
        out.insert(kRect, rect(record).translated(by));
    out.remove(kPoints);
    out.insert(kPointsZipped, encodePoints(*points));
    return out;
}

// Packs both lists again in the requested form. No value means either that a list cannot be read
// or that the record already has this form; in both cases the caller keeps the record it has.
std::optional<QVariantMap> QlStrokeRecord::reencoded(const QVariantMap &record, bool compatible)
{
    const std::optional<QVector<QPointF>> points = pointList(record);
    const std::optional<QVector<double>> weights = weightList(record);
    // An unreadable list is left as stored: writing it again would store an empty stroke.
    if (!points || !weights)
        return std::nullopt;
    const QByteArray zp = encodePoints(*points, compatible);
    const QByteArray zw = encodeWeights(*weights, compatible);
    // The comparison is on the packed bytes, and a plain list still present counts as a difference
    // even when the packed data is the same, so that it gets removed.
    if (zp == record.value(kPointsZipped).toByteArray() &&
        zw == record.value(kWeightsZipped).toByteArray() && !record.contains(kPoints) &&
        !record.contains(kWeights))
        return std::nullopt;
    QVariantMap out = record;
    out.remove(kPoints);
    out.remove(kWeights);
    out.insert(kPointsZipped, zp);
    out.insert(kWeightsZipped, zw);
    return out;
}
