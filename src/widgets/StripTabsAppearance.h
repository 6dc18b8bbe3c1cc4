// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

// The look of a tab strip's tabs: colours, fonts, images and shape measures. Panes build one
// from the current theme and hand it to the strip; each tab takes the strip's appearance when
// it is made. Fields only store; setDefaults() gives the stock look.
struct StripTabsAppearance
{
    StripTabsAppearance() { setDefaults(); }
    void setDefaults();

    QColor tabLabelColorDisabled;
    QColor tabLabelColorEnabled;
    QColor tabLabelColorHighlighted;
    QFont tabLabelFontDisabled;
    QFont tabLabelFontEnabled;
    QFont tabLabelFontHighlighted;
    int tabLabelAlignment = 2;
    QColor tabBackgroundColorEnabled;
    QColor tabBackgroundColorHighlighted;
    QColor tabBackgroundColorDisabled;
    QImage tabCloseButtonImage;
    QImage tabCloseButtonHighlightedImage;
    QImage tabDefaultIconImage;
    QImage tabDefaultIconHighlightedImage;
    double tabShadowWidthOffset = 0;
    double tabShadowHeightOffset = 0;
    double tabShadowBlur = 1.5;
    QColor tabShadowColor;
    double tabSideOffset = 0;
    double tabTopOffset = 5;
    double tabCurvature = 30;
    QColor tabStrokeColorEnabled;
    QColor tabStrokeColorDisabled;
    QColor tabStrokeColorHighlighted;
    QColor tabBarBackgroundColor;
    QColor tabBarHighlightColor;
    QColor tabBarStrokeHighlightColor;
};
