// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The handwriting layer as a card sees it. The popup note editor lays the layer over its card
// and hands it to the card through its host; the card forwards pen input to it and turns its
// finished draw actions (card form: "pageIndex" [section, row] and "noteid", points in the
// row picture's coordinates) into stored strokes.

#include <platform/ui/GestureRouter.h>

#include <QString>
#include <QVariantList>

class QWidget;

class CardInkLayer
{
public:
    virtual ~CardInkLayer() = default;
    // The layer's view; pen positions handed over are in its coordinates.
    virtual QWidget *inkView() const = 0;
    virtual void inkBegan(const GesturePointerSet &touches, double timestamp) = 0;
    // The touch's coalesced samples in order.
    virtual void inkMoved(const GesturePointerSet &coalesced, double timestamp) = 0;
    virtual void inkEnded(const GesturePointerSet &coalesced, double timestamp) = 0;
    virtual void inkCancelled() = 0;
    virtual void drawTempAction() = 0;
    virtual void clearTempAction() = 0;
    virtual void cacheDrawActionList() = 0;
    virtual QVariantList drawActionList() const = 0;
    // "eraserMode", "brushMode" or "penMode".
    virtual QString drawMode() const = 0;
    virtual bool autoDeselectEraser() const = 0;
    // Forgets every handed-over action and empties the canvas.
    virtual void clear() = 0;
    virtual void setLineWidthScale(double scale) = 0;
};
