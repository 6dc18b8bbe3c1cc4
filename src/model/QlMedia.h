// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/store/Record.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <memory>

class QPainter;
class QlModelToolApi;
namespace store {
class Store;
}

// One piece of content that notes refer to by hash: one record of the entity "Media", keyed by
// `md5` (32 lower-case hex characters of the MD5 of the bytes).
//
// Where the bytes live: large content of the main store (more than 256 KiB, or more than
// 32 KiB starting with the drawing marker 'w' 'r' 'd' 0xF0) is a file named by the hash in the
// folder beside the store, with an empty `data` attribute; everything else, and everything in
// any other store, stays in the attribute. A copy may be kept in the media cache folder
// (saveCache). The file of a deleted record stays where it is until the deletion is saved and
// nothing in this run can undo it (see removeFreedFiles). The hash names files only when it has
// the shape of a hash.
class QlMedia : public store::Record
{
public:
    explicit QlMedia(const store::EntityDescription &entity);

    static QString entityName() { return QStringLiteral("Media"); }
    static bool isLarge(const QByteArray &bytes);

    QVariant valueForKey(const QString &key) override;
    void setValueForKey(const QString &key, const QVariant &value) override;

    QString md5() { return primitiveValue(QStringLiteral("md5")).toString(); }
    void setMd5(const QString &hash) { store::Record::setValueForKey(QStringLiteral("md5"), hash); }

    // The content from wherever it lives; a null QByteArray when it is lost.
    QByteArray data();
    void setData(const QByteArray &bytes);
    QByteArray thumbnail() { return primitiveValue(QStringLiteral("thumbnail")).toByteArray(); }

    void upgrade();
    void deupgrade();
    // Makes sure the cache copy exists; its path (empty for a hash of the wrong shape).
    QString saveCache();
    // The same with the copy of `bytes` (the record's own, just stored) written by the cache
    // thread, for a caller the user waits on: the copy is only a copy, and until it is there a
    // reader finds the bytes in the record. The cache thread also removes the copies of
    // deleted media, in the order both were asked. Inside a cache batch it joins the batch.
    void saveCacheInBackground(const QByteArray &bytes);
    // Waits until every cache copy and removal handed to the cache thread so far has run.
    static void waitForCacheWrites();
    // For scripts: the path of the cache copy, and the content itself.
    QString allPathFile() { return saveCache(); }
    QByteArray rawData() { return data(); }

    // Renders a stored picture with mask rectangles ({"rect": unit rect, origin top left,
    // "isText": bool}) and ink strokes (an array of stroke maps, or the media hash of a stored
    // stroke list) into a PNG in `resPath`, once per distinct input and theme, and answers the
    // file's name. The name is the MD5 of the deterministic archive of the inputs, so two
    // installations name the same picture alike. Empty when nothing could be written.
    static QString pngFileNameFromHash(const QString &hash, const QSizeF &size,
                                       const QString &resPath, const QVariantList &maskRects,
                                       const QColor &strokeColor, const QColor &fillColor,
                                       const QVariant &strokes, QlModelToolApi *tool);
    static QPainterPath pathRoundRect(const QRectF &rect, qreal radius);
    // A picture with ink strokes drawn over it: `strokes` is an array of stroke maps or the
    // media hash of a stored stroke list, in the coordinates of `size`. Without a picture the
    // strokes are drawn on a clear canvas of `size` at screen scale; a null image when there is
    // neither picture nor size.
    static QImage pictureWithStrokes(const QImage &picture, const QSizeF &size,
                                     const QVariant &strokes, QlModelToolApi *tool);
    // Draws one stroke of those pictures through `painter`, whose transform maps the stroke's
    // coordinates to the canvas: one full width per point, a width change above
    // `maxWeightStep` between neighbours drawn as a ribbon of varying width, and a stroke of
    // more than 64 points first thinned at `tolerance`. The ink library installs its weighted
    // stroke at start-up (main thread, before any picture is made); until then a polyline of
    // the mean width stands in.
    using StrokeDrawer =
        std::function<void(QPainter *painter, const QVector<QPointF> &points,
                           const QVector<double> &weights, const QColor &color, double tolerance,
                           double maxWeightStep)>;
    static void setStrokeDrawer(StrokeDrawer drawer);

    // Removes the side files of the main store that deletions have freed: those named since the
    // last call whose hash no saved record holds any more. Call it only while no context of the
    // store has unsaved changes or undo steps: when the store is opened and when it is closed.
    // A process killed in between leaves at worst files that the next call removes.
    static void removeFreedFiles(const std::shared_ptr<store::Store> &store);

protected:
    void prepareForDeletion() override;

private:
    QString storePath(bool ownContextOnly);
    QString mediaFile(bool mainStoreOnly);
    static void noteFreedFile(const QString &storePath, const QString &hash);
};
