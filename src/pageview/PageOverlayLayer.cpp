// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PageOverlayLayer.h"

#include <QPainter>

#include <algorithm>

// Keeps an ordered list of owned items and paints them from first to last, so later ones lie on
// top. Changes to the list or to the layer's visibility go through itemsChanged(), which calls the
// owner's callback if there is one; a change made on an item itself is not noticed, so the owner
// must call it then.
PageOverlayLayer::PageOverlayLayer(std::function<void()> changed) : m_changed(std::move(changed))
{
}

void PageOverlayLayer::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    itemsChanged();
}

PageOverlayItem *PageOverlayLayer::addItem(std::unique_ptr<PageOverlayItem> item)
{
    // The pointer is taken before the move empties the unique_ptr; a null item is not stored and
    // comes back as null.
    PageOverlayItem *raw = item.get();
    if (raw) {
        m_items.push_back(std::move(item));
        itemsChanged();
    }
    return raw;
}

bool PageOverlayLayer::removeItem(PageOverlayItem *item)
{
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [item](const auto &owned) { return owned.get() == item; });
    if (it == m_items.end())
        return false;
    // Erasing the entry deletes the item, so the caller's pointer is dangling from here on.
    m_items.erase(it);
    itemsChanged();
    return true;
}

void PageOverlayLayer::removeAllItems()
{
    if (m_items.empty())
        return;
    m_items.clear();
    itemsChanged();
}

void PageOverlayLayer::itemsChanged()
{
    if (m_changed)
        m_changed();
}

void PageOverlayLayer::paint(QPainter &painter, const QRectF &exposed) const
{
    if (m_hidden)
        return;
    for (const auto &item : m_items) {
        // An empty frame intersects nothing, so an item without a size is skipped.
        if (item->isHidden() || !item->frame().intersects(exposed))
            continue;
        // Saving around each item keeps its pen, clip or transform from reaching the next one.
        painter.save();
        item->paint(painter);
        painter.restore();
    }
}
