// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GeometryStrings.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// Writes points, sizes and rectangles as brace strings, parses such strings, and unboxes the same
// shapes from QVariants. The writers format through num(), and the parsers share numbers(), which
// hands back either the full count or an empty list. A rectangle is written by nesting the point
// and size strings.
QString num(double v)
{
    if (v == 0)
        v = 0; // no "-0"
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// The numbers of a string in braces, in order; empty when the text holds something else.
QList<double> numbers(const QString &text, int count)
{
    static const QRegularExpression number(
        QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    QList<double> out;
    auto it = number.globalMatch(text);
    // The search ends once enough numbers are found. "{1, 2}" asked for four numbers yields two,
    // so the list comes back empty and the caller answers its zero value.
    while (it.hasNext() && out.size() < count)
        out << it.next().captured(0).toDouble();
    if (out.size() != count)
        return {};
    return out;
}

} // namespace

QString NSStringFromCGPoint(const QPointF &p)
{
    return QStringLiteral("{%1, %2}").arg(num(p.x()), num(p.y()));
}

QString NSStringFromCGSize(const QSizeF &s)
{
    return QStringLiteral("{%1, %2}").arg(num(s.width()), num(s.height()));
}

QString NSStringFromCGRect(const QRectF &r)
{
    return QStringLiteral("{%1, %2}")
        .arg(NSStringFromCGPoint(r.topLeft()), NSStringFromCGSize(r.size()));
}

QPointF CGPointFromString(const QString &text)
{
    const QList<double> n = numbers(text, 2);
    return n.isEmpty() ? QPointF() : QPointF(n[0], n[1]);
}

QSizeF CGSizeFromString(const QString &text)
{
    const QList<double> n = numbers(text, 2);
    // QSizeF() would be (-1, -1), Qt's invalid size, so zero is spelled out.
    return n.isEmpty() ? QSizeF(0, 0) : QSizeF(n[0], n[1]);
}

QRectF CGRectFromString(const QString &text)
{
    const QList<double> n = numbers(text, 4);
    return n.isEmpty() ? QRectF() : QRectF(n[0], n[1], n[2], n[3]);
}

QPointF CGPointValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QPointF || value.typeId() == QMetaType::QPoint
               ? value.toPointF()
               : QPointF();
}

QSizeF CGSizeValue(const QVariant &value)
{
    // A whole-number QSize is accepted too and widened; other types never reach the conversion.
    return value.typeId() == QMetaType::QSizeF || value.typeId() == QMetaType::QSize
               ? value.toSizeF()
               : QSizeF(0, 0);
}

QRectF CGRectValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QRectF || value.typeId() == QMetaType::QRect
               ? value.toRectF()
               : QRectF();
}
