// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StripTabsAppearance.h"

#include "FlatLook.h"
#include "WidgetImages.h"

namespace {
QColor white(double w, double a = 1.0) { return QColor::fromRgbF(w, w, w, a); }
} // namespace

void StripTabsAppearance::setDefaults()
{
    tabLabelColorDisabled = Qt::lightGray;
    tabLabelColorEnabled = Qt::darkGray;
    tabLabelColorHighlighted = Qt::white;
    tabLabelFontDisabled = FlatLook::systemFont(12);
    tabLabelFontEnabled = FlatLook::systemFont(12);
    tabLabelFontHighlighted = FlatLook::systemFont(14, true);
    tabLabelAlignment = 2;
    tabBackgroundColorEnabled = white(0.8);
    tabBackgroundColorHighlighted = white(0.6);
    tabBackgroundColorDisabled = white(0.8, 0.7);
    tabCloseButtonImage = WidgetImages::named(QStringLiteral("StripTabViewCloseButton"));
    tabCloseButtonHighlightedImage =
        WidgetImages::named(QStringLiteral("StripTabViewCloseButtonHighlighted"));
    tabDefaultIconImage = QImage();
    tabDefaultIconHighlightedImage = QImage();
    tabShadowWidthOffset = 0;
    tabShadowHeightOffset = 0;
    tabShadowBlur = 1.5;
    tabShadowColor = white(0.2, 0.3);
    tabSideOffset = 0;
    tabTopOffset = 5;
    tabCurvature = 30;
    tabStrokeColorEnabled = white(0.5);
    tabStrokeColorDisabled = white(0.3);
    tabStrokeColorHighlighted = white(0.6);
    tabBarBackgroundColor = white(0.95);
    tabBarHighlightColor = tabBackgroundColorHighlighted;
    tabBarStrokeHighlightColor = tabStrokeColorHighlighted;
}
