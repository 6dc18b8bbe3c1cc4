// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/QlTheme.h>

#include <QColor>
#include <QImage>
#include <QString>

namespace ink {

// The 50-point tool images of the pad and the mask editor ("pen50", "chisel_tip_marker50",
// "horizontal50", "eraser50", "undo50", "redo50", "stoppencil", "colordropper50",
// "paint_palette50", "recthighlight50", "lasso50", "trash50"): the widgets' named image when
// there is one, else a monochrome drawing of our own. Null for an unknown name.
QImage toolImage(const QString &name);

} // namespace ink
