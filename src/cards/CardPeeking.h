// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Peeking at a flashcard's masked parts on the question side, as plain values: which part is
// revealed next (rows in order, text spans in text order, rectangles in list order), revealing
// a whole group of rectangles, and toggling the part under a tap. The card keeps the revealed
// indices per row until it reloads.

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace CardPeeking {

struct Row
{
    enum class Kind { None, Text, Image };
    Kind kind = Kind::None;
    // Text rows: masked spans as [start, start + length) of the shown text.
    QList<std::pair<int, int>> spans;
    // Image rows: mask rectangles in fractions of the picture, and each one's group (empty:
    // none).
    QList<QRectF> rects;
    QStringList groups;
    int count() const { return int(kind == Kind::Text ? spans.size() : rects.size()); }
};

// Revealed indices by row number.
using Revealed = QHash<int, QList<int>>;

// Reveals the next masked part (or, test-only, answers whether one remains). Rows of a kind
// whose masks are switched off are passed over. `changed` receives the rows to draw again.
bool peepNext(const QList<Row> &rows, Revealed &revealed, bool maskEmphasis, bool maskEmphasisRect,
              bool testOnly, QList<int> *changed = nullptr);
// Reveals every masked rectangle of the group on every image row; true when any was revealed.
bool peepGroup(const QList<Row> &rows, Revealed &revealed, const QString &group,
               QList<int> *changed = nullptr);
// Toggles the last rectangle (in list order) holding the point (fractions of the picture), then
// reveals the rest of its group.
bool tapImage(const QList<Row> &rows, Revealed &revealed, int row, QPointF unitPoint,
              QList<int> *changed = nullptr);
// Toggles the last span holding the character index.
bool tapText(const QList<Row> &rows, Revealed &revealed, int row, int charIndex,
             QList<int> *changed = nullptr);

} // namespace CardPeeking
