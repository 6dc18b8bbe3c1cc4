// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

// The pane's template pictures (black on clear, tinted by the button looks): the edit bar's
// "color", "tag", "choose", "merge", "regroup", "link", "cut", "copy", "review", "trash",
// "more", "mapsummary", "indent_left", "indent_right", and "stack" and "chevron". Drawn once
// at the screen's scale; an unknown name gives a null image.
namespace PaneImages {
QImage named(const QString &name);
} // namespace PaneImages
