// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A full-size layer of the page view that holds painted items: the hot-word underlines and the
// excerpt image views. It is not a widget: the page view paints it in its z order, beneath the
// multiplied excerpt layer, and it is not clipped to the page (items may reach past the edges
// as far as the excerpt layers do). It takes no pointer events.

#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

// One item of an overlay layer, painted in page-view units.
class PageOverlayItem
{
public:
    virtual ~PageOverlayItem() = default;
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame) { m_frame = frame; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    // Paints the item inside its frame; called only when shown and the frame meets the exposed
    // area.
    virtual void paint(QPainter &painter) const = 0;

private:
    QRectF m_frame;
    bool m_hidden = false;
};

class PageOverlayLayer
{
public:
    // Called whenever the layer's content changes (the page view repaints).
    explicit PageOverlayLayer(std::function<void()> changed = {});

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    // Adds an item on top and returns it, borrowed; the layer owns it.
    PageOverlayItem *addItem(std::unique_ptr<PageOverlayItem> item);
    // Removes and deletes the item; false when it is not in this layer.
    bool removeItem(PageOverlayItem *item);
    void removeAllItems();
    const std::vector<std::unique_ptr<PageOverlayItem>> &items() const { return m_items; }
    // The owner changed an item's frame or look.
    void itemsChanged();
    void paint(QPainter &painter, const QRectF &exposed) const;

private:
    std::function<void()> m_changed;
    std::vector<std::unique_ptr<PageOverlayItem>> m_items;
    bool m_hidden = false;
};
