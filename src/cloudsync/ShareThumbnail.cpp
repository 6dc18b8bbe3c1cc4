// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShareThumbnail.h"

#include <db/QlModelTool.h>
#include <mindmap/MapEnvironment.h>
#include <mindmap/MindMapThumbnail.h>
#include <pageview/BookThumbOperation.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace cloudsync {

// Draws the book cover and the mind map side by side into one image and encodes it in memory;
// without a model tool the result is empty.
QByteArray shareThumbnailPng(const QString &topicId, const std::shared_ptr<QlModelTool> &tool,
                             const mindmap::MapEnvironment &env)
{
    if (!tool)
        return {};
    QImage out(480, 320, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const QImage cover = BookThumbOperation(topicId, QSizeF(240, 320), {}).drawToImage(tool.get());
    // A missing cover or map leaves its half transparent, and the canvas keeps its size.
    if (!cover.isNull())
        p.drawImage(QRectF(0, 0, 240, 320), cover);
    mindmap::MindMapThumbnailRender map(topicId, QString(), QString(), QSizeF(240, 320), 0.15, tool, env);
    const QImage mind = map.drawToImage();
    if (!mind.isNull())
        p.drawImage(QRectF(240, 0, 240, 320), mind);
    // The painter must let go of the image before it is encoded.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    out.save(&buffer, "PNG");
    return png;
}

} // namespace cloudsync
