// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <optional>

// The keys of a recorded draw action and its points, for every reader and writer of them.
namespace DrawActionKeys {
inline const QString kStart = QStringLiteral("startPoint");
inline const QString kMoved = QStringLiteral("movedPoints");
inline const QString kPredicted = QStringLiteral("predictedPoints");
inline const QString kEnd = QStringLiteral("endPoint");
inline const QString kTouch = QStringLiteral("touchPoint");
inline const QString kTimestamp = QStringLiteral("timestamp");
inline const QString kForce = QStringLiteral("force");
inline const QString kPenSize = QStringLiteral("penSize");
} // namespace DrawActionKeys

// One captured pen, brush or eraser stroke: {"startPoint", "movedPoints", "predictedPoints",
// "endPoint", "lineWidth", "eraserWidth", "eraserMode", "invarWidth", "straightMode", "ballPen",
// "brushColor", "backColor"}; each point entry {"touchPoint", "timestamp", "force", "bounds",
// "penSize"}. The capture form holds canvas points and QColor values; the placed form page or
// note-image units and colour strings, plus where it belongs ("bookmd5" and "pageNo", or
// "pageIndex" and "noteid"); the stored form is a JSON array of page-placed actions.
namespace DrawAction {

struct Sample
{
    QPointF point;
    double width = 0;
};

// The target a capture-form action is placed on.
struct Placement
{
    std::function<QPointF(QPointF)> map; // canvas point to target coordinates
    double scale = 1;                    // target units per canvas point
    QVariantMap where;                   // {"bookmd5", "pageNo"} or {"pageIndex", "noteid"}
};

QVariantMap placed(const QVariantMap &capture, const Placement &target);

// Start, moves and end with their widths; empty when the action lacks a start or end point.
QVector<Sample> samples(const QVariantMap &action);
bool isEraser(const QVariantMap &action);

// The stored form; entries that lack a start or end point with its position are skipped.
QByteArray storedData(const QVariantList &actions);
QVariantList actionsFromStoredData(const QByteArray &data);
// Whether an action has the keys drawing and replay read.
bool isComplete(const QVariantMap &action);

// The stroke record of a page-placed drawing action (nullopt for eraser or incomplete ones).
std::optional<QVariantMap> strokeRecord(const QVariantMap &action);

} // namespace DrawAction
