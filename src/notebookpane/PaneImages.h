// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

// The pane's template pictures (black on clear, tinted by the button looks): the edit bar's
// "color", "tag", "choose", "merge", "regroup", "link", "cut", "copy", "review", "trash",
// "more", "mapsummary", "indent_left", "indent_right", "stack" and "chevron", the drag modes'
// "arrowoneway", "arrowtwoway" and "reference", "searchfilter", and the import list's
// "mindmanager64", "evernote64", "contents" and "pdfexport", and the child maps' bar's "plus",
// "SF_rectangle_on_rectangle_angled" and "SF_rectangle_on_rectangle_angled_fill". Drawn once at the screen's
// scale; an unknown name gives a null image.
namespace PaneImages {
QImage named(const QString &name);
} // namespace PaneImages
