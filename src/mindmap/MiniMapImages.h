// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// The mini-map window's button pictures, drawn in code: "close", "link", "back", "mindmap",
// "full", "chevron", "resize50" and the drag-mode pictures "arrowoneway", "arrowtwoway",
// "copy", "cut", "reference". Each is a template tinted with the given colour; an unknown name
// gives a null image. Main thread (fonts).
namespace mindmap {
QImage miniMapImage(const QString &name, const QColor &color);
// The picture of a node drag mode 0-4; an empty name outside that range.
QString dragModeImageName(qint64 mode);
} // namespace mindmap
