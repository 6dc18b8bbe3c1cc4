// SPDX-License-Identifier: AGPL-3.0-or-later
#include "sidenotes/SideNotesPlacement.h"

#include <algorithm>
#include <cmath>

namespace SideNotesPlacement {

// Works in passes over one index list: filter, sort, sum the heights, squeeze, push down, push up,
// number. Input items stay untouched; each Placed refers back through its index, so the caller
// must keep the items in the same order while it applies the result.
Result place(const std::vector<Item> &items, const Column &column, bool videoDocument)
{
    Result out;
    std::vector<int> order;
    order.reserve(items.size());
    for (int i = 0; i < int(items.size()); ++i) {
        const Item &it = items[size_t(i)];
        if (!it.hidden && it.anchor >= column.visibleTop && it.anchor <= column.visibleBottom)
            order.push_back(i);
        else
            out.released.push_back(i);
    }
    // Entries that tie on the second key as well keep their input order, so equal cards don't swap
    // places between layouts.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Item &x = items[size_t(a)];
        const Item &y = items[size_t(b)];
        if (x.anchor != y.anchor)
            return x.anchor < y.anchor;
        if (videoDocument)
            return x.startpos < y.startpos;
        return x.dateMs < y.dateMs;
    });

    out.placed.resize(order.size());
    double total = 0, focusSum = 0, noteSum = 0, linkSum = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const Item &it = items[size_t(order[k])];
        Placed &p = out.placed[k];
        p.item = order[k];
        p.top = it.anchor - 10;
        p.height = it.height;
        total += it.height;
        // Focus wins over link when both flags are set; the squeeze below tests them in the same
        // order, so sums and factors match.
        if (it.focus)
            focusSum += it.height + kFocusBonus;
        else if (it.link)
            linkSum += it.height;
        else
            noteSum += it.height;
    }

    // A column shorter than the reserve has no room to give: clamping keeps the factors, and
    // with them every height, at zero instead of turning negative.
    const double available = std::max(0.0, column.frameHeight - kSqueezeReserve);
    // Each factor is weight * available / s, capped at 1 so no card grows. With 300 available, a
    // focus card of 280 (300 with its bonus) and a note of 200 give s = 3200 and factors 0.75 and
    // 0.375, so heights 210 and 75. The bonus is never handed out, which leaves the sum at 285.
    if (total > available) {
        const double s = kLinkWeight * linkSum + kNoteWeight * noteSum + kFocusWeight * focusSum;
        const double focusF = s > 0 ? std::min(1.0, kFocusWeight * available / s) : 0;
        const double noteF = s > 0 ? std::min(1.0, kNoteWeight * available / s) : 0;
        const double linkF = s > 0 ? std::min(1.0, kLinkWeight * available / s) : 0;
        for (Placed &p : out.placed) {
            const Item &it = items[size_t(p.item)];
            p.height *= it.focus ? focusF : (it.link ? linkF : noteF);
        }
    }

    // Push down so that no card starts above the end of the one before it.
    double bottom = 0;
    for (Placed &p : out.placed) {
        if (p.top < bottom)
            p.top = bottom;
        bottom = p.top + p.height;
    }
    // Push up from the foot; the first cards may end above the column's top.
    double limit = column.frameHeight - kBottomReserve;
    // Runs last to first, since each card's final top is the limit for the one above it.
    for (auto it = out.placed.rbegin(); it != out.placed.rend(); ++it) {
        if (it->top + it->height > limit)
            it->top = limit - it->height;
        limit = it->top;
    }

    int counter = 0;
    for (size_t k = 0; k < out.placed.size(); ++k) {
        Placed &p = out.placed[k];
        const Item &it = items[size_t(p.item)];
        const double d = p.top - it.anchor;
        p.yoff = std::floor(d);
        p.inRange = !(d < -kRangeAbove || d > column.boundsHeight + kRangeBelow);
        // Cards out of range don't use up a number, so the visible numbers stay consecutive.
        p.number = p.inRange ? ++counter : 0;
        if (it.focus)
            out.frontFocus = int(k);
    }
    return out;
}

bool noteShown(bool isFocusNote, bool forumMode, bool hasTitle, int commentCount, int linkCount,
               bool hideLinks)
{
    return isFocusNote || forumMode || hasTitle || commentCount > 0 ||
           (linkCount > 0 && !hideLinks);
}

} // namespace SideNotesPlacement
