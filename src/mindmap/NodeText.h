// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/text/AttributedString.h>

#include <QFont>

#include <limits>
#include <memory>
#include <vector>

class QTextLayout;

namespace mindmap {

// A node text laid out for drawing exactly as the node's measurement lays it out: paragraphs
// at line breaks, each wrapped at words into the width, lines stacked from y = 0; runs carry
// their fonts, colours and lines. Lines that would start at or below maxHeight are left out.
// Any thread.
std::vector<std::unique_ptr<QTextLayout>> layoutNodeText(
    double width, const AttributedString &text, const QFont &defaultFont,
    double maxHeight = std::numeric_limits<double>::infinity());

} // namespace mindmap
