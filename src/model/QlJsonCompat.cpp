// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlJsonCompat.h"
#include "QlModelKeys_p.h"

#include <platform/foundation/ValueDescription.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QLoggingCategory>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QTimeZone>
#include <QTransform>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Converts variant trees to and from a form that plain JSON can hold, and packs lists with gzip.
// Values JSON has no type for become small maps tagged with their type. Writing runs the
// conversion, a check for finite numbers, the compact writer and, for zipped lists, gzip; reading
// goes the other way and recognises gzip by its first two bytes. Nested containers recurse through
// the public conversion functions, which share one loop that drops entries it cannot convert. The
// readable-string conversions go one way only.
Q_LOGGING_CATEGORY(lcJsonCompat, "model.json")

namespace {

// Reserved key: a source map that carries it with one of the known type names is read back as that
// value, not as a map.
const QString kJsonValueType = QStringLiteral("_jsonvalueType");
const QString kBase64 = QStringLiteral("base64");

// The conversions switch on these groups instead of metatype ids, so the integer and floating
// forms of one shape are treated alike.
enum class Kind {
    Null,
    Number,
    String,
    Map,
    List,
    Data,
    Date,
    Point,
    Size,
    Rect,
    Transform,
    Unrepresentable,
};

Kind kindOf(const QVariant &v)
{
    if (!v.isValid())
        return Kind::Null;
    switch (v.metaType().id()) {
    case QMetaType::Nullptr:
        return Kind::Null;
    // Booleans count as numbers, so inside a packed list true and false become 1 and 0.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Kind::Number;
    case QMetaType::QString:
        return Kind::String;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Map;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::List;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QDateTime:
        // An invalid date has no point in time to write, so the entry is dropped like any unknown
        // type.
        return v.toDateTime().isValid() ? Kind::Date : Kind::Unrepresentable;
    case QMetaType::QPointF:
    case QMetaType::QPoint:
        return Kind::Point;
    case QMetaType::QSizeF:
    case QMetaType::QSize:
        return Kind::Size;
    case QMetaType::QRectF:
    case QMetaType::QRect:
        return Kind::Rect;
    case QMetaType::QTransform:
        // The marker has room for six affine coefficients; a perspective transform would lose its
        // third column.
        return v.value<QTransform>().isAffine() ? Kind::Transform : Kind::Unrepresentable;
    default:
        return Kind::Unrepresentable;
    }
}

bool isNumber(const QVariant &v)
{
    return kindOf(v) == Kind::Number;
}

bool isPoint(const QVariant &v)
{
    return kindOf(v) == Kind::Point;
}

QPointF jsonPointOf(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QPoint ? QPointF(v.toPoint()) : v.toPointF();
}

QSizeF sizeOf(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QSize ? QSizeF(v.toSize()) : v.toSizeF();
}

QRectF rectOf(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QRect ? QRectF(v.toRect()) : v.toRectF();
}

// Copies a hash into a sorted map, so later steps walk the keys in the same order each time.
QVariantMap mapOf(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QVariantHash) {
        const QVariantHash hash = v.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return v.toMap();
}

// Dates are seconds since the reference date 2001-01-01 00:00:00 UTC.
qint64 referenceMSecs()
{
    static const qint64 ms =
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    return ms;
}

// Keeps milliseconds as a fraction and goes negative before the reference date: 1.5 seconds after
// it gives 1.5, one second before it gives -1.
double timeOf(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - referenceMSecs()) / 1000.0;
}

std::optional<QDateTime> dateFromTime(double seconds)
{
    // Far beyond any date a record can carry (about 300,000 years); also keeps the
    // conversion to milliseconds inside qint64.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
        return std::nullopt;
    // Rounds instead of truncating, because seconds * 1000 can land just below the millisecond
    // that was written.
    const qint64 ms = std::llround(seconds * 1000.0) + referenceMSecs();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

QVariantMap marker(const char *type)
{
    QVariantMap m;
    m.insert(kJsonValueType, QString::fromLatin1(type));
    return m;
}

QVariantMap pointMarker(const QPointF &p)
{
    QVariantMap m = marker("CGPoint");
    m.insert(QStringLiteral("x"), p.x());
    m.insert(QStringLiteral("y"), p.y());
    return m;
}

QVariantMap sizeMarker(const QSizeF &s)
{
    QVariantMap m = marker("CGSize");
    m.insert(QStringLiteral("w"), s.width());
    m.insert(QStringLiteral("h"), s.height());
    return m;
}

QVariantMap rectMarker(const QRectF &r)
{
    QVariantMap m = marker("CGRect");
    // One infinite origin coordinate is enough to count as the null rectangle; both coordinates
    // and both sizes are then replaced, so nothing else of such a rectangle is kept.
    const bool null = QlJsonCompat::isNullRect(r);
    m.insert(QStringLiteral("x"), null ? QlJsonCompat::NullRectCoordinate : r.x());
    m.insert(QStringLiteral("y"), null ? QlJsonCompat::NullRectCoordinate : r.y());
    m.insert(QStringLiteral("w"), null ? 0.0 : r.width());
    m.insert(QStringLiteral("h"), null ? 0.0 : r.height());
    return m;
}

// untransValue() hands these six keys in the same order to the QTransform constructor, so the
// names and the matrix cells must stay paired.
QVariantMap transformMarker(const QTransform &t)
{
    QVariantMap m = marker("CGAffineTransform");
    m.insert(QStringLiteral("a"), t.m11());
    m.insert(QStringLiteral("b"), t.m12());
    m.insert(QStringLiteral("c"), t.m21());
    m.insert(QStringLiteral("d"), t.m22());
    m.insert(QStringLiteral("tx"), t.dx());
    m.insert(QStringLiteral("ty"), t.dy());
    return m;
}

// Serves plain bytes and packed lists alike; only the type name tells the reader how to take the
// bytes.
QVariantMap dataMarker(const QByteArray &bytes, const char *type)
{
    QVariantMap m = marker(type);
    m.insert(kBase64, QString::fromLatin1(bytes.toBase64()));
    return m;
}

QVariantMap dateMarker(const QDateTime &date)
{
    QVariantMap m = marker("NSDate");
    m.insert(QStringLiteral("time"), timeOf(date));
    return m;
}

float floatOf(const QVariant &v)
{
    if (kindOf(v) == Kind::Number)
        return v.toFloat();
    if (kindOf(v) == Kind::String) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? float(d) : 0.0f;
    }
    return 0.0f;
}

// Writes in place: the caller sizes the buffer beforehand and `at` moves on by 4. Copying the bits
// avoids reading a float through an integer pointer, and the fixed byte order makes 1.0 the bytes
// 00 00 80 3F on any machine.
void appendFloat(QByteArray &buffer, qsizetype &at, float f)
{
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    qToLittleEndian(bits, buffer.data() + at);
    at += 4;
}

using modelkeys::readFloat;

// What both conversions do alike: a container goes through the conversion given for it, a plain
// value stays as it is, an unrepresentable one is dropped (false).
template <class MapConversion, class ListConversion>
bool containerOrPlain(const QVariant &value, QVariant &out, MapConversion map, ListConversion list)
{
    switch (kindOf(value)) {
    case Kind::Map:
        out = map(mapOf(value));
        return true;
    case Kind::List:
        out = list(value.toList());
        return true;
    case Kind::Null:
    case Kind::Number:
    case Kind::String:
        out = value;
        return true;
    default:
        return false;
    }
}

// Converts one value in place for the JSON-compatible form; false when the value is dropped.
bool transValue(const QVariant &value, bool compatibility, QVariant &out)
{
    // Only kinds that need a marker are handled here; containers, plain values and the decision to
    // drop fall through to containerOrPlain().
    switch (kindOf(value)) {
    case Kind::Point:
        out = pointMarker(jsonPointOf(value));
        return true;
    case Kind::Size:
        out = sizeMarker(sizeOf(value));
        return true;
    case Kind::Rect:
        out = rectMarker(rectOf(value));
        return true;
    case Kind::Transform:
        out = transformMarker(value.value<QTransform>());
        return true;
    case Kind::Data:
        out = dataMarker(value.toByteArray(), "NSData");
        return true;
    case Kind::Date:
        out = dateMarker(value.toDateTime());
        return true;
    default:
        break;
    }
    return containerOrPlain(
        value, out,
        [compatibility](const QVariantMap &m) {
            return QlJsonCompat::transDictionaryToJSONCompatible(m, compatibility);
        },
        [compatibility](const QVariantList &l) {
            return QlJsonCompat::transArrayToJSONCompatible(l, compatibility);
        });
}

// The shortest text that still reads back as the same double, so 0.1 stays "0.1".
QString numberText(double d)
{
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

bool readableValue(const QVariant &value, QVariant &out)
{
    switch (kindOf(value)) {
    case Kind::Point: {
        const QPointF p = jsonPointOf(value);
        out = QStringLiteral("{%1, %2}").arg(numberText(p.x()), numberText(p.y()));
        return true;
    }
    case Kind::Size: {
        const QSizeF s = sizeOf(value);
        out = QStringLiteral("{%1, %2}").arg(numberText(s.width()), numberText(s.height()));
        return true;
    }
    case Kind::Rect: {
        // A rectangle at (1, 2) of size 3.5 by 4 reads "{{1, 2}, {3.5, 4}}". The null rectangle
        // gets no special treatment here, unlike in rectMarker().
        const QRectF r = rectOf(value);
        out = QStringLiteral("{{%1, %2}, {%3, %4}}")
                  .arg(numberText(r.x()), numberText(r.y()), numberText(r.width()),
                       numberText(r.height()));
        return true;
    }
    case Kind::Transform: {
        const QTransform t = value.value<QTransform>();
        out = QStringLiteral("[%1, %2, %3, %4, %5, %6]")
                  .arg(numberText(t.m11()), numberText(t.m12()), numberText(t.m21()),
                       numberText(t.m22()), numberText(t.dx()), numberText(t.dy()));
        return true;
    }
    case Kind::Data:
        out = QString::fromLatin1(value.toByteArray().toBase64());
        return true;
    case Kind::Date: {
        // Uses the local time zone and the default locale, so the text differs between
        // installations and is meant for people, not for reading back.
        const QDateTime local = value.toDateTime().toLocalTime();
        const QLocale locale;
        out = locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
              locale.toString(local.time(), QLocale::LongFormat);
        return true;
    }
    default:
        break;
    }
    return containerOrPlain(
        value, out,
        [](const QVariantMap &m) { return QlJsonCompat::transDictionaryToJSONCompatibleString(m); },
        [](const QVariantList &l) { return QlJsonCompat::transArrayToJSONCompatibleString(l); });
}

// A missing key or a value that is no number gives 0, so an incomplete marker still yields a
// point, size or rectangle.
double field(const QVariantMap &m, const char *key)
{
    return m.value(QString::fromLatin1(key)).toDouble();
}

QByteArray decodeBase64(const QVariant &text, bool *ok)
{
    const QByteArray::FromBase64Result r = QByteArray::fromBase64Encoding(
        text.toString().toLatin1(),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    *ok = bool(r) && kindOf(text) == Kind::String;
    return r.decoded;
}

// Back from the JSON-compatible form; false when the value is left out.
bool untransValue(const QVariant &value, QVariant &out)
{
    const Kind kind = kindOf(value);
    if (kind == Kind::List) {
        out = QlJsonCompat::untransArrayFromJSONCompatible(value.toList());
        return true;
    }
    // Scalars need no change: a date or byte array can only arrive as a tagged map.
    if (kind != Kind::Map) {
        out = value;
        return true;
    }
    const QVariantMap m = mapOf(value);
    const QString type = m.value(kJsonValueType).toString();
    if (type == QLatin1String("CGPoint")) {
        out = QPointF(field(m, "x"), field(m, "y"));
    } else if (type == QLatin1String("CGSize")) {
        out = QSizeF(field(m, "w"), field(m, "h"));
    } else if (type == QLatin1String("CGRect")) {
        out = QRectF(field(m, "x"), field(m, "y"), field(m, "w"), field(m, "h"));
    } else if (type == QLatin1String("CGAffineTransform")) {
        out = QVariant::fromValue(QTransform(field(m, "a"), field(m, "b"), field(m, "c"),
                                             field(m, "d"), field(m, "tx"), field(m, "ty")));
    } else if (type == QLatin1String("NSData")) {
        bool ok = false;
        const QByteArray bytes = decodeBase64(m.value(kBase64), &ok);
        // Undecodable bytes make the caller leave the entry out, so the key is absent instead of
        // holding an empty array.
        if (!ok)
            return false;
        out = bytes;
    } else if (type == QLatin1String("NSDate")) {
        // A time that is not finite or lies out of range also drops the entry.
        const std::optional<QDateTime> date = dateFromTime(field(m, "time"));
        if (!date)
            return false;
        out = *date;
    } else {
        // Reached by packed lists, which come back as a list, and by maps with no tag or an
        // unknown one, which stay maps and keep the tag.
        out = QlJsonCompat::untransObjectFromJSONCompatible(m);
    }
    return true;
}

// JSON holds no infinities or NaN: a tree with one cannot be written.
bool allFinite(const QVariant &v)
{
    switch (kindOf(v)) {
    case Kind::Number: {
        const int id = v.metaType().id();
        // Integer types cannot hold infinity or NaN, so only the two floating types are tested.
        // Numbers already packed as Base64 are text by now and are not looked into.
        return (id != QMetaType::Double && id != QMetaType::Float) || std::isfinite(v.toDouble());
    }
    case Kind::Map: {
        const QVariantMap m = mapOf(v);
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            if (!allFinite(it.value()))
                return false;
        }
        return true;
    }
    case Kind::List: {
        const QVariantList l = v.toList();
        return std::all_of(l.cbegin(), l.cend(), allFinite);
    }
    default:
        return true;
    }
}

// The shared compact writer sorts keys and formats numbers the same on every installation.
std::optional<QByteArray> writeJson(const QVariant &tree)
{
    if (!allFinite(tree))
        return std::nullopt;
    return compactJson(tree);
}

std::optional<QVariant> parseJson(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // Syntax errors and empty documents both end as nothing, leaving callers one failure to test.
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return std::nullopt;
    return doc.toVariant();
}

// Runs all of `data` through a zlib stream (`advance` is one inflate or deflate call), an output
// chunk at a time, until the stream ends. Nothing on any other zlib code, past `maxSize` (when
// not negative), or when the input is used up before the stream's end (a stream cut short).
template <class Advance>
std::optional<QByteArray> runStream(z_stream &s, const QByteArray &data, qint64 maxSize, Advance advance)
{
    // zlib declares its input pointer without const but only reads through it. All input is handed
    // over at once, so its size must fit zlib's unsigned counter.
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    QByteArray out;
    char chunk[16384];
    int rc = Z_OK;
    do {
        s.next_out = reinterpret_cast<Bytef *>(chunk);
        s.avail_out = sizeof chunk;
        rc = advance(s);
        if (rc != Z_OK && rc != Z_STREAM_END)
            return std::nullopt;
        // What zlib did not leave free in the chunk is what it produced in this round.
        out.append(chunk, qsizetype(sizeof chunk - s.avail_out));
        // Tested after each chunk, so the output passes the limit by at most one chunk of 16,384
        // bytes before the run stops.
        if (maxSize >= 0 && out.size() > maxSize)
            return std::nullopt;
        // Free room in the chunk with no input left means zlib has nothing more to give. A
        // completely full chunk may still have output waiting, so that case goes round again.
        if (rc == Z_OK && s.avail_in == 0 && s.avail_out != 0)
            return std::nullopt;
    } while (rc != Z_STREAM_END);
    return out;
}

} // namespace

std::optional<QByteArray> QlJsonCompat::gunzip(const QByteArray &data, qint64 maxSize)
{
    z_stream s{};
    // The added 16 makes zlib expect the gzip wrapper and nothing else. When opening fails there
    // is no stream to close.
    if (inflateInit2(&s, 15 + 16) != Z_OK)
        return std::nullopt;
    // The run stops at the end of the first gzip stream; bytes after it are ignored.
    std::optional<QByteArray> out =
        runStream(s, data, maxSize, [](z_stream &z) { return inflate(&z, Z_NO_FLUSH); });
    // runStream() hands failures back as a value, so this line releases the stream on success and
    // failure alike.
    inflateEnd(&s);
    return out;
}

namespace {

// One compression stream per thread, reset between uses: opening a stream allocates and clears
// a quarter of a megabyte, far more than packing one stroke's list costs.
struct GzipStream
{
    z_stream s{};
    // Records whether opening succeeded; gzip() and the destructor touch the stream only when it
    // is set.
    bool ok = false;
    GzipStream()
    {
        // 15 + 16: zlib window with the gzip wrapper. zlib writes a fixed header (no name,
        // time 0), so equal input gives equal bytes.
        ok = deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~GzipStream()
    {
        if (ok)
            deflateEnd(&s);
    }
    // A copy would share zlib's internal state, and both destructors would then release it.
    GzipStream(const GzipStream &) = delete;
    GzipStream &operator=(const GzipStream &) = delete;
};

QByteArray gzip(const QByteArray &data)
{
    thread_local GzipStream stream;
    // Resetting before every use clears whatever the previous run left, including a run that
    // stopped early. Failure is reported as empty bytes.
    if (!stream.ok || deflateReset(&stream.s) != Z_OK)
        return {};
    // The whole input is present from the start, so every call can ask to finish; zlib answers
    // Z_OK until the last output has been fetched. The -1 switches the size limit off.
    return runStream(stream.s, data, -1, [](z_stream &z) { return deflate(&z, Z_FINISH); })
        .value_or(QByteArray());
}

} // namespace

QRectF QlJsonCompat::nullRect()
{
    const double inf = std::numeric_limits<double>::infinity();
    return QRectF(inf, inf, 0, 0);
}

bool QlJsonCompat::isNullRect(const QRectF &rect)
{
    // Tests both coordinates with either sign of infinity, so it accepts more than the exact value
    // nullRect() builds.
    return std::isinf(rect.x()) || std::isinf(rect.y());
}

QVariant QlJsonCompat::null()
{
    // A valid variant that holds a null pointer, unlike an invalid one, so a caller can tell it
    // from "no value". kindOf() treats the two the same.
    return QVariant::fromValue(nullptr);
}

namespace {

// Every entry through `convert` (the value, and where to put it converted); an entry it
// answers false for is left out.
template <class Convert>
QVariantMap convertedEach(const QVariantMap &dictionary, Convert convert)
{
    QVariantMap out;
    // The converted value starts out invalid for each entry, so nothing carries over from the one
    // before.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        QVariant converted;
        if (convert(it.value(), converted))
            out.insert(it.key(), converted);
    }
    return out;
}

template <class Convert>
QVariantList convertedEach(const QVariantList &array, Convert convert)
{
    QVariantList out;
    out.reserve(array.size());
    for (const QVariant &e : array) {
        QVariant converted;
        if (convert(e, converted))
            out.append(converted);
    }
    return out;
}

} // namespace

QVariantMap QlJsonCompat::transDictionaryToJSONCompatible(const QVariantMap &dictionary,
                                                          bool compatibility)
{
    return convertedEach(dictionary, [compatibility](const QVariant &v, QVariant &converted) {
        return transValue(v, compatibility, converted);
    });
}

QVariant QlJsonCompat::transArrayToJSONCompatible(const QVariantList &array, bool compatibility)
{
    const qsizetype n = array.size();
    // Six elements is the threshold for packing; shorter lists and all lists in compatibility mode
    // are converted one by one. Six numbers take 24 bytes, or 32 characters of Base64.
    if (!compatibility && n >= 6) {
        // Only the ends are tested, so a mixed list can be packed too; floatOf() settles what the
        // elements in between become. Packing keeps single precision: 0.1 returns as about
        // 0.100000001.
        if (isNumber(array.first()) && isNumber(array.last())) {
            QByteArray buffer(n * 4, Qt::Uninitialized);
            qsizetype at = 0;
            for (const QVariant &e : array)
                appendFloat(buffer, at, floatOf(e));
            return dataMarker(buffer, "NumberData");
        }
        if (isPoint(array.first()) && isPoint(array.last())) {
            // Eight bytes a point, x before y, the layout untransObjectFromJSONCompatible() reads.
            QByteArray buffer(n * 8, Qt::Uninitialized);
            qsizetype at = 0;
            for (const QVariant &e : array) {
                // Only the ends were checked; anything else in between packs as the origin.
                const QPointF p = isPoint(e) ? jsonPointOf(e) : QPointF();
                appendFloat(buffer, at, float(p.x()));
                appendFloat(buffer, at, float(p.y()));
            }
            return dataMarker(buffer, "PointData");
        }
    }
    // A dropped element closes the gap, so later elements move down by one; packed lists keep
    // every position.
    return convertedEach(array, [compatibility](const QVariant &v, QVariant &converted) {
        return transValue(v, compatibility, converted);
    });
}

QVariantMap QlJsonCompat::untransDictionaryFromJSONCompatible(const QVariantMap &dictionary)
{
    return convertedEach(dictionary, untransValue);
}

QVariantList QlJsonCompat::untransArrayFromJSONCompatible(const QVariantList &array)
{
    return convertedEach(array, untransValue);
}

QVariant QlJsonCompat::untransObjectFromJSONCompatible(const QVariant &value)
{
    const Kind kind = kindOf(value);
    // Accepts containers only; a scalar gives an invalid variant, while inside a container
    // untransValue() passes the same scalar through.
    if (kind == Kind::List)
        return untransArrayFromJSONCompatible(value.toList());
    if (kind != Kind::Map)
        return {};
    const QVariantMap m = mapOf(value);
    const QString type = m.value(kJsonValueType).toString();
    if (type == QLatin1String("NumberData") || type == QLatin1String("PointData")) {
        // Unreadable Base64 gives no bytes and so an empty array.
        bool ok = false;
        QByteArray bytes = decodeBase64(m.value(kBase64), &ok);
        if (!ok)
            bytes.clear();
        const bool points = type == QLatin1String("PointData");
        // Four bytes for a number, eight for a point. Twenty bytes make five numbers, or two
        // points with four bytes left over.
        const qsizetype stride = points ? 8 : 4;
        const qsizetype count = bytes.size() / stride; // a trailing partial group is ignored
        QVariantList out;
        out.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            const char *p = bytes.constData() + i * stride;
            if (points)
                out.append(QPointF(readFloat(p), readFloat(p + 4)));
            else
                out.append(readFloat(p));
        }
        return out;
    }
    return untransDictionaryFromJSONCompatible(m);
}

// One-way form for display: points, dates and bytes become bare strings without a type tag, so the
// reverse conversion cannot restore them.
QVariantMap QlJsonCompat::transDictionaryToJSONCompatibleString(const QVariantMap &dictionary)
{
    return convertedEach(dictionary, readableValue);
}

QVariantList QlJsonCompat::transArrayToJSONCompatibleString(const QVariantList &array)
{
    return convertedEach(array, readableValue);
}

std::optional<QByteArray> QlJsonCompat::jsonData(const QVariantMap &dictionary, bool compatibility)
{
    std::optional<QByteArray> json =
        writeJson(transDictionaryToJSONCompatible(dictionary, compatibility));
    // A number that is not finite is the one reason writeJson() refuses a tree. The list overload
    // below reports the same failure without logging it.
    if (!json)
        qCWarning(lcJsonCompat, "error:%s", "a number in the dictionary is not finite");
    return json;
}

std::optional<QByteArray> QlJsonCompat::jsonData(const QVariantList &array, bool compatibility)
{
    return writeJson(transArrayToJSONCompatible(array, compatibility));
}

std::optional<QVariantMap> QlJsonCompat::dictionaryFromJSONData(const QByteArray &data)
{
    const std::optional<QVariant> parsed = parseJson(data);
    // The top level must be an object. It goes straight to the dictionary conversion, so a
    // packed-list tag there is not unpacked and the result stays a map.
    if (!parsed || kindOf(*parsed) != Kind::Map)
        return std::nullopt;
    return untransDictionaryFromJSONCompatible(parsed->toMap());
}

QVariant QlJsonCompat::arrayFromJSONData(const QByteArray &data)
{
    const std::optional<QVariant> parsed = parseJson(data);
    if (!parsed)
        return {};
    // A packed list is a JSON object at the top level, so both objects and arrays are accepted
    // here. An object without a packed-list tag comes back as a map.
    return untransObjectFromJSONCompatible(*parsed);
}

QByteArray QlJsonCompat::zippedData(const QVariantList &array, bool compatibility)
{
    const std::optional<QByteArray> json = jsonData(array, compatibility);
    // Empty bytes mean failure and cannot be mistaken for an empty list, because gzip output has a
    // header even for "[]".
    if (!json)
        return {};
    return gzip(*json);
}

namespace {

// The JSON texts transArrayToJSONCompatible and the compact writer make of lists of numbers or
// points, written straight from the values. A packed list: the marker's two keys in sorted
// order around the Base64 of the little-endian floats.
QByteArray packedJson(const QByteArray &floats, const char *type)
{
    const QByteArray base64 = floats.toBase64();
    QByteArray json;
    // The fixed text comes to 43 bytes with "NumberData", so the reserve covers it without growing
    // again.
    json.reserve(base64.size() + 48);
    // The underscore sorts before "b", which puts the type key first as the sorted writer does.
    // Neither the type names nor Base64 need escaping.
    json += "{\"_jsonvalueType\":\"";
    json += type;
    json += "\",\"base64\":\"";
    json += base64;
    json += "\"}";
    return json;
}

// The compact writer's text of one number, so the unpacked lists read as the general codec
// writes them.
void appendNumber(QByteArray &json, double d)
{
    json += compactJson(QVariant(d));
}

} // namespace

QByteArray QlJsonCompat::zippedNumbers(const QVector<double> &numbers, bool compatibility)
{
    // Same threshold as transArrayToJSONCompatible(). The two must change together, or equal lists
    // would be stored as different bytes depending on the function that wrote them.
    const bool packed = !compatibility && numbers.size() >= 6;
    QByteArray json;
    if (!packed) {
        json += '[';
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            if (!std::isfinite(numbers.at(i)))
                return {}; // JSON holds no infinities or NaN
            if (i)
                json += ',';
            appendNumber(json, numbers.at(i));
        }
        json += ']';
    } else {
        // No finite check on this branch: floats are stored as raw bits, which can hold infinities
        // and NaN where JSON number text cannot.
        QByteArray floats(numbers.size() * 4, Qt::Uninitialized);
        qsizetype at = 0;
        for (double d : numbers)
            appendFloat(floats, at, float(d));
        json = packedJson(floats, "NumberData");
    }
    return gzip(json);
}

QByteArray QlJsonCompat::zippedPoints(const QVector<QPointF> &points, bool compatibility)
{
    const bool packed = !compatibility && points.size() >= 6;
    QByteArray json;
    if (!packed) {
        json += '[';
        for (qsizetype i = 0; i < points.size(); ++i) {
            const QPointF p = points.at(i);
            // A single coordinate that is not finite voids the whole list, in line with
            // writeJson() refusing the tree.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                return {};
            if (i)
                json += ',';
            // Must match pointMarker(): the same type name, and the keys in the writer's sorted
            // order.
            json += "{\"_jsonvalueType\":\"CGPoint\",\"x\":";
            appendNumber(json, p.x());
            json += ",\"y\":";
            appendNumber(json, p.y());
            json += '}';
        }
        json += ']';
    } else {
        QByteArray floats(points.size() * 8, Qt::Uninitialized);
        qsizetype at = 0;
        for (const QPointF &p : points) {
            // x goes first; the reader takes it at offset 0 of each eight-byte group and y at
            // offset 4.
            appendFloat(floats, at, float(p.x()));
            appendFloat(floats, at, float(p.y()));
        }
        json = packedJson(floats, "PointData");
    }
    return gzip(json);
}

QVariant QlJsonCompat::unzippedArray(const QByteArray &data)
{
    // No JSON text can begin with the two gzip signature bytes, so lists stored without
    // compression go directly to the parser. The size test comes first, so short data is not
    // indexed past its end.
    if (data.size() >= 2 && quint8(data[0]) == 0x1F && quint8(data[1]) == 0x8B) {
        // The limit matters because a small gzip stream can expand enormously. Passing it gives an
        // invalid variant, the same as damaged data.
        const std::optional<QByteArray> plain = gunzip(data, MaxInflatedBytes);
        if (!plain)
            return {};
        return arrayFromJSONData(*plain);
    }
    return arrayFromJSONData(data);
}
