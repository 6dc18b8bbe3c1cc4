// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The rules behind the board's reading toggles that are worth having on their own.

#include <QSizeF>
#include <QString>

#include <optional>

namespace readingtoggles {

// The page a typed page jump goes to: the text, trimmed, must be digits only and name a page
// from 1 to `pageCount`; anything else goes nowhere.
std::optional<int> pageJumpTarget(const QString &text, long long pageCount);

// The notebooks-of-the-document popover: 60 points a row plus 60, at most three quarters of
// the board's height, plus the 44-point bar; 440 wide.
QSizeF viewLayersSize(int topics, int refTopics, double boardHeight);

// Where a new excerpt goes in the mind map: position 0 by the document's table of contents,
// 1 under the document's node, 2 after the focused note (the table-of-contents switch kept);
// other positions keep both settings.
struct InsertPosition
{
    bool insertAfterFocus = false;
    bool disableAutoToc = false;
};
InsertPosition insertPosition(int position, bool insertAfterFocus, bool disableAutoToc);

} // namespace readingtoggles
