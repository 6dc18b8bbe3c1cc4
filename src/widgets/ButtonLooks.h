// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class Button;

// Themed looks for buttons. Icons are monochrome images; a look paints the button's state
// images in the theme's colours, adds pressed or selected backgrounds and a hover background.
// A look captures the theme colours and the button's size when it is applied, so panes apply
// it after layout and again after a theme change. A null image clears the four state images
// and leaves everything else as it was.
namespace ButtonLooks {

// A named image of the widgets' resources (null when there is none).
QImage imageNamed(const QString &name);
QImage tintImage(const QImage &image);
QImage tintImageForSelected(const QImage &image);

void setSimpleImage(Button *button, const QImage &image, double scale = 1.0);
void setVideoPlayerImage(Button *button, const QImage &image);
void setSimpleImageForEditBar(Button *button, const QImage &image);
void setSimpleImageForDarkBackground(Button *button, const QImage &image);
void setSimpleImageForDarkBackgroundSelect(Button *button, const QImage &image);
void setSimpleImageInverse(Button *button, const QImage &image);
void setSimpleImageForCircleSelect(Button *button, const QString &resourceName);
void setSimpleImageForSelect(Button *button, const QImage &image);
void setSimpleImageForUnderlineSelect(Button *button, const QImage &image);
// phoneIdiom: a bottom selection bar; otherwise a left bar.
void setSimpleImageForHomeNaviSelect(Button *button, const QImage &image, bool full = false,
                                     bool phoneIdiom = false);

void setHoverEffect(Button *button);
void setHoverEffectForGray(Button *button);
void setHoverEffectWithRect(Button *button, const QRectF &rect);

// A small chip centred at (30, 30) of the button: a 5-point square or a circle of radius 3,
// its colour the given one (un-premultiplied when translucent) times the paper colour.
// A second call replaces the first chip.
void setColorShape(Button *button, const QColor &color, bool square);
// The chip's fill for a colour, as setColorShape paints it.
QColor colorShapeFill(const QColor &color);

// Stacks the image above the title (or below it), separated by `spacing`.
void alignVerticalWithSpacing(Button *button, double spacing, bool imageTop);

} // namespace ButtonLooks
