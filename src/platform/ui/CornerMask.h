// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class QRectF;
class QRegion;
class QWidget;

// A style sheet's rounded background does not clip a widget's children (a web page, a map,
// an opaque bar) nor what lies behind the widget's square bounds; a mask does.

// `rect` with its corners rounded by `radius`, as a mask takes it.
QRegion roundedRegion(const QRectF &rect, double radius);

// Rounds `widget`'s corners with a mask that follows its size from now on; asked again, it
// takes the new radius. A radius of 0 or less takes the mask away and stops following.
void roundCorners(QWidget *widget, double radius);
