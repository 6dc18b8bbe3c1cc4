// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Strokes gathered while drawings are merged, by creation date. Two strokes are the same when
// they were made at the same moment and their painted areas agree within 2 points at both
// corners; the page views and the mind map merge drawings by this rule.

#include <ink/InkDrawing.h>

#include <QDateTime>
#include <QHash>
#include <QVector>

using StrokeSet = QHash<QDateTime, QVector<ink::InkStroke>>;

namespace StrokeSets {

// The stroke of the set that is the same as `stroke`, or null.
const ink::InkStroke *checkStrokeInStrokeSet(const ink::InkStroke &stroke, const StrokeSet &set);
// Adds the stroke unless the set has it already.
void writeStrokeToStrokeSet(const ink::InkStroke &stroke, StrokeSet &set);

} // namespace StrokeSets
