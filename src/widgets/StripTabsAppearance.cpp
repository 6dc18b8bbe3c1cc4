// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StripTabsAppearance.h"

#include "FlatLook.h"
#include "WidgetImages.h"

namespace {
using FlatLook::grey;
} // namespace

// Fills in the stock look of a tab strip, overwriting every field. The constructor calls it, so a
// new appearance is complete and callers change just what differs; calling it again discards their
// changes.
void StripTabsAppearance::setDefaults()
{
    tabLabelColorDisabled = Qt::lightGray;
    tabLabelColorEnabled = Qt::darkGray;
    tabLabelColorHighlighted = Qt::white;
    tabLabelFontDisabled = FlatLook::systemFont(12);
    tabLabelFontEnabled = FlatLook::systemFont(12);
    tabLabelFontHighlighted = FlatLook::systemFont(14, true);
    tabLabelAlignment = 2;
    tabBackgroundColorEnabled = grey(0.8);
    tabBackgroundColorHighlighted = grey(0.6);
    tabBackgroundColorDisabled = grey(0.8, 0.7);
    tabCloseButtonImage = WidgetImages::named(QStringLiteral("StripTabViewCloseButton"));
    tabCloseButtonHighlightedImage =
        WidgetImages::named(QStringLiteral("StripTabViewCloseButtonHighlighted"));
    // A null image means there is no stock icon.
    tabDefaultIconImage = QImage();
    tabDefaultIconHighlightedImage = QImage();
    tabShadowWidthOffset = 0;
    tabShadowHeightOffset = 0;
    tabShadowBlur = 1.5;
    tabShadowColor = grey(0.2, 0.3);
    tabSideOffset = 0;
    tabTopOffset = 5;
    tabCurvature = 30;
    tabStrokeColorEnabled = grey(0.5);
    tabStrokeColorDisabled = grey(0.3);
    tabStrokeColorHighlighted = grey(0.6);
    tabBarBackgroundColor = grey(0.95);
    // The strip's highlight colours copy the tab's highlighted ones, so they have to be set after
    // those. They are copies: changing a tab colour later leaves them as they are.
    tabBarHighlightColor = tabBackgroundColorHighlighted;
    tabBarStrokeHighlightColor = tabStrokeColorHighlighted;
}
