// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ValueDescription.h"

#include "Archive.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// Turns a QVariant into deterministic text in two forms, a readable description and compact JSON.
// Each public text function starts an empty buffer and hands it to a recursive writer, which
// appends in place, testing for integers first and then switching on the metatype id. Both writers
// share the helpers for number text, integer text and key order, so a change to one of these
// alters both outputs and any digest computed from them. Nothing is remembered between calls.
QString number(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Negative zero compares equal to 0.0, so it is caught here too; the 'g' format would give
    // "-0", and two equal values would then differ in text.
    if (d == 0.0)
        return QStringLiteral("0");
    // QString::number ignores the user's locale, so the decimal sign is always a point.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}


QString integerText(const QVariant &v)
{
    // The two unsigned types that can be 64 bits wide need their own conversion:
    // 18446744073709551615 read as signed would come out as -1. Narrower unsigned values fit in
    // qlonglong.
    const int id = v.metaType().id();
    if (id == QMetaType::ULongLong || id == QMetaType::ULong)
        return QString::number(v.toULongLong());
    return QString::number(v.toLongLong());
}

// Keys of a map or hash in ascending order, with a lookup.
template<typename F>
void forSortedEntries(const QVariant &v, F &&f)
{
    // A hash iterates in no fixed order, so its keys are sorted first. QString's operator<
    // compares code units ("B" before "a"), the same order QVariantMap keeps, so a hash and a map
    // with equal entries give the same text.
    if (v.metaType().id() == QMetaType::QVariantHash) {
        const QVariantHash h = v.toHash();
        QStringList keys = h.keys();
        std::sort(keys.begin(), keys.end());
        for (const QString &k : keys)
            f(k, h.value(k));
        return;
    }
    const QVariantMap m = v.toMap();
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        f(it.key(), it.value());
}

// Copies stretches without special characters in one go. For a"b it appends a, then a backslash,
// and the final append brings "b with the quote still in it. Line breaks and other control
// characters pass through unchanged.
void appendQuoted(QString &out, const QString &s)
{
    out += u'"';
    const QChar *run = s.constData();
    const QChar *const end = run + s.size();
    for (const QChar *at = run; at != end; ++at) {
        if (*at != u'"' && *at != u'\\')
            continue;
        out.append(run, at - run);
        out += u'\\';
        run = at; // the character itself starts the next run
    }
    out.append(run, end - run);
    out += u'"';
}

// Appends the description of a value: one growing text rather than a text per part.
void describeInto(QString &out, const QVariant &v, bool nested)
{
    const int id = v.metaType().id();
    // Integers are settled before the switch, so its cases need not repeat the integer ids.
    if (isIntegerMetaType(id)) {
        out += integerText(v);
        return;
    }
    switch (id) {
    // Nil adds nothing even when nested, but the list still writes its separator: nil followed by
    // 1 reads "(, 1)".
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return;
    case QMetaType::Bool:
        out += v.toBool() ? u'1' : u'0';
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        // A float is widened first, so its text is the shortest for the double: 0.1f gives
        // 0.10000000149011612, not 0.1.
        out += number(v.toDouble());
        return;
    case QMetaType::QString:
        // Quotes keep item borders visible: one item "a, b" stays distinct from the two items "a"
        // and "b". The cast is valid because the id is exactly QString, and it spares a copy.
        if (nested)
            appendQuoted(out, *static_cast<const QString *>(v.constData()));
        else
            out += *static_cast<const QString *>(v.constData());
        return;
    case QMetaType::QChar:
        if (nested)
            appendQuoted(out, v.toString());
        else
            out += v.toString();
        return;
    case QMetaType::QByteArray: {
        const QByteArray data = v.toByteArray();
        static const char hex[] = "0123456789abcdef";
        // Two brackets, two digits per byte and a space per group: 5 bytes reserve 2 + 10 + 1 = 13
        // characters, exactly the length of "<0a1b2c3d 4e>". With a multiple of 4 bytes, one
        // reserved character stays unused.
        out.reserve(out.size() + 2 + data.size() * 2 + data.size() / 4);
        out += u'<';
        for (qsizetype i = 0; i < data.size(); ++i) {
            if (i > 0 && i % 4 == 0)
                out += u' ';
            // Without the unsigned cast, a byte from 0x80 up could be negative and index before
            // the start of the digit table.
            const auto c = static_cast<unsigned char>(data.at(i));
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
        out += u'>';
        return;
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            out += QStringLiteral("(invalid date)");
        else
            out += dt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        out += u'(';
        bool first = true;
        // toList() turns a QStringList into variants, so it reads the same as a QVariantList of
        // those strings.
        for (const QVariant &item : v.toList()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            describeInto(out, item, true);
        }
        out += u')';
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        out += u'{';
        bool first = true;
        forSortedEntries(v, [&out, &first](const QString &k, const QVariant &value) {
            if (!first)
                out += u' ';
            first = false;
            appendQuoted(out, k);
            out += QLatin1String(" = ");
            describeInto(out, value, true);
            // The semicolon closes every entry, including the last, while the space goes only
            // between entries: {"a" = 1; "b" = 2;}.
            out += u';';
        });
        out += u'}';
        return;
    }
    case QMetaType::QPointF:
    case QMetaType::QPoint: {
        // Integer points are widened to QPointF, so QPoint(3, 4) and QPointF(3, 4) both give "{3,
        // 4}". Sizes and rects below work the same way.
        const QPointF p = v.toPointF();
        out += QStringLiteral("{%1, %2}").arg(number(p.x()), number(p.y()));
        return;
    }
    case QMetaType::QSizeF:
    case QMetaType::QSize: {
        const QSizeF s = v.toSizeF();
        out += QStringLiteral("{%1, %2}").arg(number(s.width()), number(s.height()));
        return;
    }
    case QMetaType::QRectF:
    case QMetaType::QRect: {
        const QRectF r = v.toRectF();
        out += QStringLiteral("{{%1, %2}, {%3, %4}}")
                   .arg(number(r.x()), number(r.y()), number(r.width()), number(r.height()));
        return;
    }
    case QMetaType::QColor: {
        const QColor c = v.value<QColor>();
        out += c.isValid() ? c.name(QColor::HexArgb) : QStringLiteral("(invalid colour)");
        return;
    }
    case QMetaType::QImage: {
        const QImage img = v.value<QImage>();
        // Only the dimensions count: different pictures of equal size describe alike, whereas the
        // JSON form carries the pixels.
        out += QStringLiteral("<image %1x%2>").arg(img.width()).arg(img.height());
        return;
    }
    default:
        break;
    }
    if (v.canConvert<QString>())
        out += v.toString();
    else
        out += u'<' + QString::fromLatin1(v.metaType().name()) + u'>';
}

void jsonString(QByteArray &out, const QString &s)
{
    out += '"';
    const QByteArray utf8 = s.toUtf8();
    // Runs that need no escape are copied whole (long base64 texts are common).
    const char *run = utf8.constData();
    const char *const end = run + utf8.size();
    for (const char *at = run; at != end; ++at) {
        // Compared as unsigned, the bytes of multi-byte UTF-8 characters lie above 0x20 and stay
        // in the run; as negative chars they would be taken for control characters.
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, at - run);
        // The run resumes after this byte, unlike in appendQuoted, because the escape replaces the
        // byte instead of preceding it.
        run = at + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    out.append(run, end - run);
    out += '"';
}

void jsonNumber(QByteArray &out, double d)
{
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(d))
        out += "null";
    else
        out += number(d).toLatin1();
}

void json(QByteArray &out, const QVariant &v)
{
    const int id = v.metaType().id();
    if (isIntegerMetaType(id)) {
        out += integerText(v).toLatin1();
        return;
    }
    switch (id) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out += "null";
        return;
    case QMetaType::Bool:
        out += v.toBool() ? "true" : "false";
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        jsonNumber(out, v.toDouble());
        return;
    case QMetaType::QByteArray:
        // Base64 text holds no quote, backslash or control character, so it goes between quotes
        // without the escaping pass.
        out += '"' + v.toByteArray().toBase64() + '"';
        return;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            out += "null";
        else
            jsonString(out, dt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        out += '[';
        bool first = true;
        for (const QVariant &item : v.toList()) {
            if (!first)
                out += ',';
            first = false;
            json(out, item);
        }
        out += ']';
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        out += '{';
        bool first = true;
        forSortedEntries(v, [&out, &first](const QString &k, const QVariant &value) {
            if (!first)
                out += ',';
            first = false;
            jsonString(out, k);
            out += ':';
            json(out, value);
        });
        out += '}';
        return;
    }
    case QMetaType::QPointF:
    case QMetaType::QPoint: {
        const QPointF p = v.toPointF();
        out += "{\"x\":";
        jsonNumber(out, p.x());
        out += ",\"y\":";
        jsonNumber(out, p.y());
        out += '}';
        return;
    }
    case QMetaType::QSizeF:
    case QMetaType::QSize: {
        const QSizeF s = v.toSizeF();
        // These keys are written by hand in ascending order, as forSortedEntries would deliver
        // them, so a size matches a map holding the same height and width. Keep that order when
        // changing the geometry cases.
        out += "{\"height\":";
        jsonNumber(out, s.height());
        out += ",\"width\":";
        jsonNumber(out, s.width());
        out += '}';
        return;
    }
    case QMetaType::QRectF:
    case QMetaType::QRect: {
        const QRectF r = v.toRectF();
        out += "{\"height\":";
        jsonNumber(out, r.height());
        out += ",\"width\":";
        jsonNumber(out, r.width());
        out += ",\"x\":";
        jsonNumber(out, r.x());
        out += ",\"y\":";
        jsonNumber(out, r.y());
        out += '}';
        return;
    }
    case QMetaType::QImage:
        out += '"' + Archive::imagePng(v.value<QImage>()).toBase64() + '"';
        return;
    case QMetaType::QColor: {
        const QColor c = v.value<QColor>();
        if (c.isValid())
            jsonString(out, c.name(QColor::HexArgb));
        else
            out += "null";
        return;
    }
    default:
        break;
    }
    // QString, QChar and anything else with a text form.
    if (id == QMetaType::QString || id == QMetaType::QChar || v.canConvert<QString>())
        jsonString(out, v.toString());
    else
        out += "null";
}

} // namespace

bool isEmptyValue(const QVariant &v)
{
    // A variant can have a type and still be null; it counts as empty here whatever that type is.
    if (!v.isValid() || v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString().isEmpty();
    case QMetaType::QByteArray:
        return v.toByteArray().isEmpty();
    case QMetaType::QVariantList:
        return v.toList().isEmpty();
    case QMetaType::QVariantMap:
        return v.toMap().isEmpty();
    default:
        return false;
    }
}

// Both writers ask this before their switch. Bool is left out so that JSON can write true or false
// rather than a number.
bool isIntegerMetaType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}


QString describeValue(const QVariant &value)
{
    QString out;
    // Starting as not nested leaves a top-level string bare; the recursive calls pass true.
    describeInto(out, value, false);
    return out;
}

QByteArray compactJson(const QVariant &value)
{
    QByteArray out;
    // There is no nesting flag here, as JSON quotes strings at every level.
    json(out, value);
    return out;
}
