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

QString number(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (d == 0.0)
        return QStringLiteral("0");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}


QString integerText(const QVariant &v)
{
    const int id = v.metaType().id();
    if (id == QMetaType::ULongLong || id == QMetaType::ULong)
        return QString::number(v.toULongLong());
    return QString::number(v.toLongLong());
}

// Keys of a map or hash in ascending order, with a lookup.
template<typename F>
void forSortedEntries(const QVariant &v, F &&f)
{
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

QString quoted(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

QString describe(const QVariant &v, bool nested)
{
    const int id = v.metaType().id();
    if (isIntegerMetaType(id))
        return integerText(v);
    switch (id) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return number(v.toDouble());
    case QMetaType::QString:
    case QMetaType::QChar:
        return nested ? quoted(v.toString()) : v.toString();
    case QMetaType::QByteArray: {
        const QByteArray data = v.toByteArray();
        QString out = QStringLiteral("<");
        const QByteArray hex = data.toHex();
        for (qsizetype i = 0; i < data.size(); ++i) {
            if (i > 0 && i % 4 == 0)
                out += u' ';
            out += QLatin1StringView(hex.constData() + 2 * i, 2);
        }
        return out + u'>';
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            return QStringLiteral("(invalid date)");
        return dt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
               QStringLiteral(" +0000");
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QVariant &item : v.toList())
            parts << describe(item, true);
        return u'(' + parts.join(QStringLiteral(", ")) + u')';
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QStringList parts;
        forSortedEntries(v, [&parts](const QString &k, const QVariant &value) {
            parts << quoted(k) + QStringLiteral(" = ") + describe(value, true) + u';';
        });
        return u'{' + parts.join(u' ') + u'}';
    }
    case QMetaType::QPointF:
    case QMetaType::QPoint: {
        const QPointF p = v.toPointF();
        return QStringLiteral("{%1, %2}").arg(number(p.x()), number(p.y()));
    }
    case QMetaType::QSizeF:
    case QMetaType::QSize: {
        const QSizeF s = v.toSizeF();
        return QStringLiteral("{%1, %2}").arg(number(s.width()), number(s.height()));
    }
    case QMetaType::QRectF:
    case QMetaType::QRect: {
        const QRectF r = v.toRectF();
        return QStringLiteral("{{%1, %2}, {%3, %4}}")
            .arg(number(r.x()), number(r.y()), number(r.width()), number(r.height()));
    }
    case QMetaType::QColor: {
        const QColor c = v.value<QColor>();
        return c.isValid() ? c.name(QColor::HexArgb) : QStringLiteral("(invalid colour)");
    }
    case QMetaType::QImage: {
        const QImage img = v.value<QImage>();
        return QStringLiteral("<image %1x%2>").arg(img.width()).arg(img.height());
    }
    default:
        break;
    }
    if (v.canConvert<QString>())
        return v.toString();
    return u'<' + QString::fromLatin1(v.metaType().name()) + u'>';
}

void jsonString(QByteArray &out, const QString &s)
{
    out += '"';
    const QByteArray utf8 = s.toUtf8();
    // Runs that need no escape are copied whole (long base64 texts are common).
    const char *run = utf8.constData();
    const char *const end = run + utf8.size();
    for (const char *at = run; at != end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, at - run);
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
    return describe(value, false);
}

QByteArray compactJson(const QVariant &value)
{
    QByteArray out;
    json(out, value);
    return out;
}
