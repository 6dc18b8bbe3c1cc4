// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Where the side notes of the visible pages stand in the column: each entry's card wants to
// sit at the height of its excerpt, cards must not overlap, and when they do not fit the
// column they are packed closer by weight (the focused note keeps most of its room, links
// give theirs up first). A pure function over small records, so the rules can be checked as
// tables and the controller only applies the answer to its views.

#include <QString>

#include <vector>

namespace SideNotesPlacement {

// One entry of the column as the layout sees it.
struct Item
{
    double anchor = 0;  // the excerpt's height in column coordinates
    double height = 0;  // the entry's natural height (card + 10)
    bool focus = false; // the entry shows the reader's focus note (or its group)
    bool link = false;  // a document link, not a note
    bool hidden = false;
    // Tie-break of entries at the same anchor: on a video document the position strings,
    // elsewhere the highlight dates (milliseconds since 1970; 0 when the note has none).
    QString startpos;
    qint64 dateMs = 0;
};

// The column the entries are placed in, in column coordinates.
struct Column
{
    double visibleTop = 0;    // the reader's visible area converted into the column
    double visibleBottom = 0; // (edges count as inside)
    double frameHeight = 0;   // the column view's frame height
    double boundsHeight = 0;  // the column view's bounds height
};

// One placed entry, in vertical order.
struct Placed
{
    int item = -1;      // index into the items
    double top = 0;     // the card's top (the box) in column coordinates
    double height = 0;  // the room it was given (squeezed, never grown)
    double yoff = 0;    // floor(top - anchor): where the card hangs from its anchor
    int number = 0;     // 1, 2, … for entries in range, 0 for the others
    bool inRange = false;
};

struct Result
{
    std::vector<Placed> placed; // the entries taking part, in placing order
    // Items whose content is released: hidden ones and shown ones outside the visible area.
    std::vector<int> released;
    // Index into `placed` of the last focus entry (brought to the very front), or -1.
    int frontFocus = -1;
};

// The weights of the squeeze and the bonus a focused entry enters it with.
constexpr double kFocusWeight = 8;
constexpr double kNoteWeight = 4;
constexpr double kLinkWeight = 1;
constexpr double kFocusBonus = 20;
// Space kept free at the column's foot when squeezing, and below the last card.
constexpr double kSqueezeReserve = 100;
constexpr double kBottomReserve = 50;
// How far a card may hang from its anchor and still get content and a number.
constexpr double kRangeAbove = 500;
constexpr double kRangeBelow = 100;

// `videoDocument`: the first item taking part shows a note of a video document, so entries
// at the same anchor are ordered by position string instead of date.
Result place(const std::vector<Item> &items, const Column &column, bool videoDocument = false);

// Whether a note entry shows in the column: the reader's focus note, anything in forum mode,
// and notes with a title, comments or (links shown) links do; a bare excerpt does not.
bool noteShown(bool isFocusNote, bool forumMode, bool hasTitle, int commentCount, int linkCount,
               bool hideLinks);

} // namespace SideNotesPlacement
