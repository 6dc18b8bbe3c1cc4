// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardPicture.h"

#include <db/NoteMediaImageLoader.h>
#include <ink/StrokePainter.h>
#include <model/QlStrokeRecord.h>
#include <platform/foundation/ValueDescription.h>

#include <QCryptographicHash>
#include <QPainter>

namespace CardPicture {

QString Request::key() const
{
    const QVariantMap inputs{{QStringLiteral("paint"), paintHash},
                             {QStringLiteral("mask"), maskHash},
                             {QStringLiteral("size"), size},
                             {QStringLiteral("strokes"), strokes},
                             {QStringLiteral("maskMode"), maskMode},
                             {QStringLiteral("width"), pixelWidth}};
    return QString::fromLatin1(
        QCryptographicHash::hash(compactJson(inputs), QCryptographicHash::Md5).toHex());
}

QImage compose(const Request &request, QlModelToolApi *tool, const QImage *background,
               const QImage *mask)
{
    if (request.size.width() <= 0 || request.size.height() <= 0 || request.pixelWidth <= 0)
        return {};
    const int w = request.pixelWidth;
    const int h = qMax(1, int(double(w) * request.size.height() / request.size.width()));
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QImage picture = background ? *background
                     : request.paintHash.isEmpty()
                         ? QImage()
                         : LoadImageFromMediaEx(tool, request.paintHash, true, w, h);
    if (!picture.isNull())
        p.drawImage(QRectF(0, 0, w, h), picture);
    QImage maskImage = mask ? *mask
                       : request.maskHash.isEmpty()
                           ? QImage()
                           : LoadImageFromMediaEx(tool, request.maskHash, true, w, h);
    if (!maskImage.isNull()) {
        // Highlights on the picture darken it like ink on paper.
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.drawImage(QRectF(0, 0, w, h), maskImage);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!request.strokes.isEmpty()) {
        p.setRenderHint(QPainter::Antialiasing);
        const double scale = double(w) / request.size.width();
        p.scale(scale, scale);
        ink::StrokePainter painter;
        ink::StrokeFrame frame;
        frame.pageZoom = scale;
        frame.clipRect = QRectF(QPointF(0, 0), request.size);
        for (const QVariant &v : request.strokes) {
            const QVariantMap record = v.toMap();
            const QVector<QPointF> points = QlStrokeRecord::points(record);
            if (points.isEmpty())
                continue;
            QVector<double> weights = QlStrokeRecord::weights(record);
            if (weights.size() != points.size())
                weights = QVector<double>(points.size(), weights.isEmpty() ? 2.0 : weights.first());
            const QString color = record.value(QStringLiteral("color")).toString();
            painter.drawStroke(&p, points, weights, frame.clipRect, color, points.size() == 1, 0, frame);
        }
    }
    p.end();
    return out;
}

} // namespace CardPicture
