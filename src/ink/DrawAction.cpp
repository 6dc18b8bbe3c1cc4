// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/DrawAction.h"

#include "model/QlJsonCompat.h"
#include "model/QlStrokeRecord.h"

#include <cmath>

namespace DrawAction {

namespace {

using namespace DrawActionKeys;

// Checks the stored type itself, because toPointF() turns a value it cannot convert into (0, 0),
// which would pass for a real point.
bool isPoint(const QVariant &v)
{
    return v.typeId() == QMetaType::QPointF || v.typeId() == QMetaType::QPoint;
}

// Covers the point only: timestamp, force and pen size may be missing or non-finite, so callers
// that need the width test it themselves.
bool validEntry(const QVariant &entry)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariant touch = entry.toMap().value(kTouch);
    if (!isPoint(touch))
        return false;
    const QPointF p = touch.toPointF();
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Rebuilds the entry from four keys, so anything else in it is dropped. Without a map function the
// point is kept as it is, but the pen size is still scaled: 2 at scale 1.5 becomes 3.
QVariantMap placedEntry(const QVariant &entry, const Placement &target)
{
    const QVariantMap m = entry.toMap();
    return {{kTouch, target.map ? target.map(m.value(kTouch).toPointF()) : m.value(kTouch)},
            {kTimestamp, m.value(kTimestamp, 0.0).toDouble()},
            {kForce, m.value(kForce, 0.0).toDouble()},
            {kPenSize, m.value(kPenSize, 0.0).toDouble() * target.scale}};
}

// Anything but a QColor passes through, so a colour that is already a string is unchanged.
QVariant colourString(const QVariant &v)
{
    if (v.typeId() == QMetaType::QColor)
        return QlStrokeRecord::colorString(v.value<QColor>());
    return v;
}

} // namespace

QVariantMap placed(const QVariantMap &capture, const Placement &target)
{
    QVariantMap out = capture;
    out.insert(kStart, placedEntry(capture.value(kStart), target));
    // An action still being drawn has no end point yet.
    if (capture.contains(kEnd))
        out.insert(kEnd, placedEntry(capture.value(kEnd), target));
    // An empty or missing list leaves no key behind, which isComplete() accepts for the moved
    // points.
    for (const QString &key : {kMoved, kPredicted}) {
        QVariantList points;
        for (const QVariant &e : capture.value(key).toList())
            points.append(placedEntry(e, target));
        if (points.isEmpty())
            out.remove(key);
        else
            out.insert(key, points);
    }
    // "invarWidth" is the fixed-width flag, not a width: it stays as it is.
    for (const char *key : {"lineWidth", "eraserWidth"}) {
        const QString k = QLatin1String(key);
        if (out.contains(k))
            out.insert(k, out.value(k).toDouble() * target.scale);
    }
    for (const char *key : {"brushColor", "backColor"}) {
        const QString k = QLatin1String(key);
        if (out.contains(k))
            out.insert(k, colourString(out.value(k)));
    }
    // Comes last so that the target's keys replace those of the same name from the capture.
    for (auto it = target.where.cbegin(); it != target.where.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Bad moved points are skipped, but a bad or missing start or end empties the result. It therefore
// holds either nothing or at least two samples: start, three moved points with one NaN among them,
// and end give four. Predicted points are not read.
QVector<Sample> samples(const QVariantMap &action)
{
    if (!validEntry(action.value(kStart)) || !validEntry(action.value(kEnd)))
        return {};
    QVector<Sample> out;
    auto add = [&out](const QVariant &entry) {
        const QVariantMap m = entry.toMap();
        out.append(Sample{m.value(kTouch).toPointF(), m.value(kPenSize).toDouble()});
    };
    add(action.value(kStart));
    for (const QVariant &e : action.value(kMoved).toList()) {
        if (validEntry(e))
            add(e);
    }
    add(action.value(kEnd));
    return out;
}

bool isEraser(const QVariantMap &action)
{
    return action.value(QStringLiteral("eraserMode")).toInt() != 0;
}

// Stricter than samples(): one bad moved point rejects the whole action. A missing moved list is
// fine, a value of another type is not.
bool isComplete(const QVariantMap &action)
{
    if (!validEntry(action.value(kStart)) || !validEntry(action.value(kEnd)))
        return false;
    const QVariant moved = action.value(kMoved);
    if (moved.isValid()) {
        if (moved.typeId() != QMetaType::QVariantList)
            return false;
        for (const QVariant &e : moved.toList()) {
            if (!validEntry(e))
                return false;
        }
    }
    return true;
}

// Actions still without an end point are left out here, and a failed conversion gives an empty
// array.
QByteArray storedData(const QVariantList &actions)
{
    QVariantList kept;
    for (const QVariant &a : actions) {
        if (isComplete(a.toMap()))
            kept.append(a);
    }
    // The list form keeps every point as a CGPoint object, whatever the list's length.
    return QlJsonCompat::jsonData(kept, true).value_or(QByteArray());
}

// Filters by the same test as storedData(), so one damaged action is dropped without losing the
// others. Data that does not parse to a list gives an empty list.
QVariantList actionsFromStoredData(const QByteArray &data)
{
    QVariantList out;
    const QVariant parsed = QlJsonCompat::arrayFromJSONData(data);
    if (parsed.typeId() != QMetaType::QVariantList)
        return out;
    for (const QVariant &a : parsed.toList()) {
        if (a.typeId() == QMetaType::QVariantMap && isComplete(a.toMap()))
            out.append(a);
    }
    return out;
}

// Erasers and actions without a valid start and end have no record.
std::optional<QVariantMap> strokeRecord(const QVariantMap &action)
{
    if (isEraser(action))
        return std::nullopt;
    const QVector<Sample> all = samples(action);
    if (all.isEmpty())
        return std::nullopt;
    QVector<QPointF> points;
    QVector<double> weights;
    for (const Sample &s : all) {
        // validEntry() does not look at the pen size, so an infinite or NaN width is caught here
        // and rejects the whole stroke, keeping points and weights equal in length.
        if (!std::isfinite(s.width))
            return std::nullopt;
        points.append(s.point);
        weights.append(s.width);
    }
    return QlStrokeRecord::make(points, weights,
                                action.value(QStringLiteral("brushColor")).toString());
}

} // namespace DrawAction
