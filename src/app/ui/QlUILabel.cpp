// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUILabel.h"

#include <widgets/QlWidgetHost.h>

#include <QPaintEngine>
#include <QPainter>
#include <QStyle>

#include <cmath>

QlUILabel::QlUILabel(QWidget *parent)
    : QLabel(parent)
{}

void QlUILabel::paintEvent(QPaintEvent *event)
{
    bool intoPdf = false;
    {
        QPainter probe(this);
        intoPdf = probe.paintEngine() && probe.paintEngine()->type() == QPaintEngine::Pdf;
    }
    if (!intoPdf || (!m_rasterize && QlWidgetHost::shared()->pdfRendering())) {
        // On screen, or into a PDF as text: the label's own drawing over its bounds.
        QLabel::paintEvent(event);
        return;
    }
    // Into a PDF as a picture: the standard layer drawing.
    const double scale = 2.0;
    QImage layer(QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
        if (wordWrap())
            flags |= Qt::TextWordWrap;
        lp.setFont(font());
        style()->drawItemText(&lp, contentsRect(), flags, palette(), isEnabled(), text(),
                              foregroundRole());
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), layer);
}
