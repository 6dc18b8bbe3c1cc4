// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardPeeking.h"

namespace CardPeeking {

namespace {

// Tracks which masked parts of a card are uncovered, as index lists per row that the caller owns
// and passes in. peepNext() scans for the first covered part, tapImage() and tapText() find the
// part under a tap, and for image rows both routes end in peepGroup() to uncover related
// rectangles. Changed rows are appended at most once to an optional list, which is not cleared
// first.
void mark(QList<int> *changed, int row)
{
    if (changed && !changed->contains(row))
        changed->append(row);
}

void toggle(QList<int> &set, int index)
{
    if (set.contains(index))
        set.removeAll(index);
    else
        set.append(index);
}

} // namespace

bool peepNext(const QList<Row> &rows, Revealed &revealed, bool maskEmphasis, bool maskEmphasisRect,
              bool testOnly, QList<int> *changed)
{
    for (int r = 0; r < rows.size(); ++r) {
        const Row &row = rows.at(r);
        if (row.kind == Row::Kind::None)
            continue;
        if ((row.kind == Row::Kind::Text && !maskEmphasis) ||
            (row.kind == Row::Kind::Image && !maskEmphasisRect))
            continue;
        // value() returns a copy and adds no entry, so a test-only call leaves `revealed`
        // untouched.
        const QList<int> shown = revealed.value(r);
        int next = -1;
        // The lowest index not yet shown wins, whatever order parts were revealed in: with 0 and 2
        // shown out of four, next is 1.
        for (int i = 0; i < row.count(); ++i) {
            if (!shown.contains(i)) {
                next = i;
                break;
            }
        }
        if (next < 0)
            continue;
        if (testOnly)
            return true;
        revealed[r].append(next);
        mark(changed, r);
        // The chosen index is already stored here, so peepGroup() skips it and adds the others. A
        // rectangle without a group entry yields an empty name, which reveals nothing more.
        if (row.kind == Row::Kind::Image)
            peepGroup(rows, revealed, row.groups.value(next), changed);
        return true;
    }
    return false;
}

bool peepGroup(const QList<Row> &rows, Revealed &revealed, const QString &group, QList<int> *changed)
{
    if (group.isEmpty())
        return false;
    bool any = false;
    for (int r = 0; r < rows.size(); ++r) {
        const Row &row = rows.at(r);
        if (row.kind != Row::Kind::Image)
            continue;
        for (int i = 0; i < row.rects.size(); ++i) {
            if (row.groups.value(i) != group || revealed.value(r).contains(i))
                continue;
            revealed[r].append(i);
            mark(changed, r);
            any = true;
        }
    }
    return any;
}

bool tapImage(const QList<Row> &rows, Revealed &revealed, int row, QPointF unitPoint,
              QList<int> *changed)
{
    if (row < 0 || row >= rows.size() || rows.at(row).kind != Row::Kind::Image)
        return false;
    const Row &r = rows.at(row);
    int hit = -1;
    for (int i = 0; i < r.rects.size(); ++i) {
        // There is no break, so where rectangles overlap the later one in the list takes the tap.
        if (r.rects.at(i).contains(unitPoint))
            hit = i;
    }
    if (hit < 0)
        return false;
    toggle(revealed[row], hit);
    mark(changed, row);
    peepGroup(rows, revealed, r.groups.value(hit), changed);
    return true;
}

bool tapText(const QList<Row> &rows, Revealed &revealed, int row, int charIndex, QList<int> *changed)
{
    if (row < 0 || row >= rows.size() || rows.at(row).kind != Row::Kind::Text || charIndex < 0)
        return false;
    const Row &r = rows.at(row);
    int hit = -1;
    for (int i = 0; i < r.spans.size(); ++i) {
        const auto [start, end] = r.spans.at(i);
        // The end is exclusive: a span of 3 to 7 takes characters 3 to 6.
        if (start <= charIndex && charIndex < end)
            hit = i;
    }
    if (hit < 0)
        return false;
    toggle(revealed[row], hit);
    mark(changed, row);
    return true;
}

} // namespace CardPeeking
