// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Whether text edited on the map carries formatting worth storing as RTF. A run is plain when
// its size is the base size + 1, it has no strikethrough, no kerning, a normal colour (near
// the theme's text colour, or a grey), no paragraph indents and no background. Pure functions.

#include <QColor>

class AttributedString;

namespace mindmap {

struct RichRules
{
    double baseFontSize = 15;
    QColor textColor = Qt::black;
};

// Excerpts and linked-note text: bold and underline alone are emphasis ("**" markers), not
// formatting; italic without either, or a run that is not plain, is.
bool isRichExcerpt(const AttributedString &text, const RichRules &rules);
// Comments: any italic, bold or underline, or a run that is not plain.
bool isRichComment(const AttributedString &text, const RichRules &rules);

} // namespace mindmap
