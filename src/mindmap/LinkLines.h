// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The lines between linked notes (dashed, with an arrowhead and an optional label, straight or
// along a hand-drawn polyline) and the dashed curves of summaries. The map thread turns the
// link records into a snapshot of plain geometry (where each line runs, what it shows and the
// box it can reach); tiles then draw what meets their clip box. The snapshot is immutable and
// any thread may draw it.

#include "MindMapBuilder.h"
#include "NodeShapes.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class QPainter;

namespace mindmap {

struct MapPalette;

// Arrow wings 70 long at ±30° (the angle as the original constant gives it), dashes of 30,
// lines 8 wide, labels in a 60-point font in a box 400 wide and at most 1000 high.
inline constexpr double kLinkWing = 70;
inline constexpr double kLinkWingCos = 0.8660254082502548;
inline constexpr double kLinkWingSin = 0.49999999226497954;
inline constexpr double kLinkWidth = 8;
inline constexpr double kLinkLabelWidth = 400;
inline constexpr double kLinkLabelMaxHeight = 1000;
inline constexpr double kLinkLabelShift = 120;

struct LinkDrawItem
{
    QString key;            // source note id followed by destination note id
    bool summary = false;   // drawn as the source's summary curve to the destination
    std::vector<ShapeRecord> summaryShapes; // in the source's layer space
    QPointF summaryOrigin;
    QPointF S, D;
    bool curved = false;
    QVector<QPointF> path;  // curved: the polyline mapped onto S..D (before the move by S)
    bool hasArrow = false;
    QPointF tip, wing1, wing2;
    QColor color;
    QString label;          // with its direction marks; empty: none
    double labelHeight = 0;
    QPointF labelAt;        // straight: the middle of the label's edge on the line
    double labelAngle = 0;  // radians
    bool labelAbove = true;
    QRectF reach;           // everything the entry may paint
};

struct LinkSnapshot
{
    std::vector<LinkDrawItem> items;
};

// Map thread: the entries of these links as they are drawn now. notes: every node of the map
// (a straight label whose middle falls on a node moves back along the line).
std::shared_ptr<const LinkSnapshot> snapshotLinks(const std::vector<LinkPtr> &links,
                                                  const std::vector<MindMapNote *> &notes,
                                                  const MapPalette &palette);

// Draws the entries that meet the clip box (an empty clip box: all of them). Answers how many
// were drawn.
int drawLinks(QPainter &painter, const LinkSnapshot &links, const QRectF &clip,
              const MapPalette &palette);

// The parts of a straight entry, for tests: arrow tip and wings, label form and angle.
LinkDrawItem straightLinkGeometry(QPointF S, QPointF D, const QRectF &dstInner,
                                  const QString &linkText, double labelHeight);

} // namespace mindmap
