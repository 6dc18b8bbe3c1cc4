// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

// The widgets' own pictures, drawn in code at the screen's scale: the tab close button
// ("StripTabViewCloseButton", "StripTabViewCloseButtonHighlighted") and the highlight style
// pictures ("fillborder50", "fill50", "border50"). Unknown names give a null image.
namespace WidgetImages {
QImage named(const QString &name);
} // namespace WidgetImages
