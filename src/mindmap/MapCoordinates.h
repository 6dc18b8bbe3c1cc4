// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QSizeF>

namespace mindmap {

// Map coordinates. A note stores its node's top-left corner in stored coordinates, which do
// not depend on the canvas: (20000, 20000) is the canvas centre. Per axis,
// canvas = offset + stored + size / 2 − 20000.
inline constexpr double kStoredCentre = 20000;
// Where a note without a stored position starts, in stored coordinates.
inline constexpr double kDefaultStored = 10000;

inline QPointF oldPosToNewPos(const QPointF &stored, const QSizeF &size, const QPointF &offset)
{
    return {offset.x() + stored.x() + size.width() * 0.5 - kStoredCentre,
            offset.y() + stored.y() + size.height() * 0.5 - kStoredCentre};
}

inline QPointF newPosToOldPos(const QPointF &canvas, const QSizeF &size, const QPointF &offset)
{
    return {canvas.x() - (offset.x() + size.width() * 0.5 - kStoredCentre),
            canvas.y() - (offset.y() + size.height() * 0.5 - kStoredCentre)};
}

} // namespace mindmap
