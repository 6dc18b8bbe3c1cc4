// SPDX-License-Identifier: AGPL-3.0-or-later
// Row pictures: the picture, its mask and its strokes composed away from the main thread with
// QImage and QPainter, keyed by the MD5 of the inputs' compact JSON, and installed only in the
// row whose latest request it answers.
#include "NoteCardView.h"

#include "CardPicture.h"
#include "NoteCardCell.h"

#include <db/NoteMediaImageLoader.h>
#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <model/QlBookNote.h>
#include <pageview/PageEditHosts.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/ValueDescription.h>

#include <QPointer>

void NoteCardView::requestPicture(NoteCardCell *cell, const QVariantMap &picture, int maskMode,
                                  const QVariantList &maskRects, const QVariantList &hotWordRanges)
{
    CardPicture::Request request;
    request.paintHash = picture.value(QStringLiteral("paint")).toString();
    request.maskHash = picture.value(QStringLiteral("mask")).toString();
    const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    request.size = QSizeF(std::abs(size.width()), std::abs(size.height()));
    // The live ink layer draws the strokes while the pen is out.
    if (!liveInk())
        request.strokes = transStrokes(picture.value(QStringLiteral("strokes")), *modelTool());
    // The strokes of a rectangle cut float over their row, apart from its picture.
    if (m_rectCut && cell->indexPath == m_rectCut->row)
        request.strokes = realStrokes(request.strokes);
    const QVariant drawing = picture.value(QStringLiteral("drawing"));
    if (drawing.typeId() == QMetaType::QString)
        request.drawingHash = drawing.toString();
    request.maskRects = maskRects;
    request.hotWordRanges = hotWordRanges;
    request.maskMode = maskMode;
    // Peeked masks of the question show uncovered until the card reloads.
    if (cell->indexPath.section == 0)
        request.peepIndexList = m_peep.value(cell->indexPath.row);
    request.options = m_maskOptions;
    request.colors = CardPicture::Colors::fromTheme();
    const double width = contentWidth() * devicePixelRatioF();
    request.pixelWidth = int(width);
    cell->strokesDic = {{QStringLiteral("hash"), request.paintHash},
                        {QStringLiteral("mask"), request.maskHash},
                        {QStringLiteral("size"), request.size},
                        {QStringLiteral("maskRects"), maskRects},
                        {QStringLiteral("strokes"), request.strokes},
                        {QStringLiteral("maskMode"), maskMode},
                        {QStringLiteral("hotWordRanges"), hotWordRanges}};
    if (!request.drawingHash.isEmpty())
        cell->strokesDic.insert(QStringLiteral("drawing"), request.drawingHash);
    const QString key = request.key();
    cell->pictureKey = key;
    if (const QImage *hit = m_pictureCache.object(key)) {
        cell->installPicture(cell->requestTag, *hit);
        return;
    }
    const quint64 tag = cell->requestTag;
    QPointer<NoteCardCell> target(cell);
    QPointer<NoteCardView> self(this);
    QlBookNote *owner = noteForSection(cell->indexPath.section);
    const QString noteid = owner ? owner->noteid() : QString();
    ThreadPool::shared().start([request, tag, target, self, key, noteid] {
        QStringList missing;
        const QImage image = CardPicture::compose(request, QlModelTool::globalInstance().get(), nullptr,
                                                  nullptr, &missing);
        QMetaObject::invokeMethod(
            qApp,
            [image, tag, target, self, key, noteid, missing] {
                // Media that did not come with the note are asked of cloud sync.
                for (const QString &hash : missing)
                    PageEditHosts::checkMediaHash(noteid, hash);
                if (self && !image.isNull())
                    self->m_pictureCache.insert(key, new QImage(image),
                                                int(qMin<qint64>(image.sizeInBytes(), INT_MAX)));
                // An older composition never replaces what a newer request installed.
                if (target)
                    target->installPicture(tag, image);
            },
            Qt::QueuedConnection);
    });
}

QImage NoteCardView::cachedPicture(const QString &key) const
{
    const QImage *hit = m_pictureCache.object(key);
    return hit ? *hit : QImage();
}
