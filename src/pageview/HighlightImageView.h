// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "pageview/PageOverlayLayer.h"

#include <QImage>
#include <QString>

// One picture on a page: an image box of a note (with its note id) or a handwriting comment
// drawn over the page. An item of the page view's highlights layer, in page-view units; the
// image is scaled into the frame. Empty until its image arrives.
class HighlightImageView final : public PageOverlayItem
{
public:
    QString imghash;
    QString noteid;
    // Identifies a media load meant for this item; a result for a removed item is dropped.
    quint64 loadSerial = 0;

    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    void paint(QPainter &painter) const override;

private:
    QImage m_image;
};
