// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/BookThumbOperation.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/store/Context.h>

#include <QPainter>

namespace {

// Makes a cover picture on a pool thread and hands it to a callback on the main thread. The worker
// resets its model context, looks up the topic, gathers pictures in order of preference and fits
// the first of them into the requested size. A missing tool, topic, book or picture does not stop
// the run: it ends in a transparent image, and the callback still gets its answer.
QImage imageOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QImage)
        return v.value<QImage>();
    QImage img;
    img.loadFromData(v.toByteArray());
    return img;
}

} // namespace

BookThumbOperation::BookThumbOperation(const QString &topicid, QSizeF size, ThumbBlock thumbBlock)
    : m_topicid(topicid), m_size(size), m_thumbBlock(std::move(thumbBlock))
{
}

QList<QImage> BookThumbOperation::candidates(const QImage &localThumb, const QList<QImage> &stored,
                                             const QStringList &booklist,
                                             const std::function<QImage(const QString &)> &bookThumb)
{
    QList<QImage> out;
    if (!localThumb.isNull())
        out.append(localThumb);
    else if (!stored.isEmpty() && !stored.first().isNull())
        out.append(stored.first());
    for (const QString &md5 : booklist) {
        // The cap counts the leading picture too, and null thumbnails do not count. Testing it
        // before the look-up spares fetching a thumbnail that would be dropped.
        if (out.size() >= 5)
            break;
        if (md5.isEmpty())
            continue;
        const QImage t = bookThumb(md5);
        if (!t.isNull())
            out.append(t);
    }
    return out;
}

QImage BookThumbOperation::compose(const QList<QImage> &candidates, QSizeF size)
{
    QImage out(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // A size that rounds to nothing in either direction gives a null image, which a painter cannot
    // draw on.
    if (candidates.isEmpty() || out.isNull())
        return out;
    const QImage &c = candidates.first();
    const double W = size.width(), H = size.height();
    const double iw = c.width(), ih = c.height();
    QRectF target;
    // Only the picture's own shape picks the branch. A 200 x 100 picture in a 100 x 100 size
    // becomes 100 x 50, placed at y 25.
    if (iw > ih) {
        const double h = ih * W / iw;
        target = QRectF(0, (H - h) / 2, W, h);
    } else {
        const double w = iw * H / ih;
        target = QRectF((W - w) / 2, 0, w, H);
    }
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, c);
    return out;
}

QImage BookThumbOperation::drawToImage(QlModelToolApi *tool) const
{
    QlTopic *topic = tool ? tool->getTopicFromId(m_topicid) : nullptr;
    if (!topic)
        return compose({}, m_size);
    QImage local;
    if (QlBook *book = tool->getBookFromMd5(topic->localbookmd5()))
        local = book->thumbnail();
    QList<QImage> stored;
    // The stored cover is decoded only when it can be used, since candidates prefers the local
    // thumbnail.
    if (local.isNull()) {
        const QVariantList covers = topic->thumbnails();
        if (!covers.isEmpty())
            stored.append(imageOf(covers.first()));
    }
    const QStringList list = topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    return compose(candidates(local, stored, list,
                              [tool](const QString &md5) {
                                  QlBook *b = tool->getBookFromMd5(md5);
                                  return b ? b->thumbnail() : QImage();
                              }),
                   m_size);
}

void BookThumbOperation::main()
{
    auto tool = QlModelTool::globalInstance();
    if (tool && tool->managedObjectContext())
        tool->managedObjectContext()->reset();
    const QImage image = drawToImage(tool.get());
    // The queued call takes copies of the block and the id, so it does not depend on this
    // operation still existing when it runs.
    auto block = m_thumbBlock;
    const QString topicid = m_topicid;
    if (block)
        runOnMainThread(nullptr, [block, image, topicid] { block(image, topicid); });
}

void BookThumbOperation::start(ThreadPool *pool, std::shared_ptr<BookThumbOperation> op)
{
    // The captured shared pointer keeps the operation alive until main returns. With a null pool
    // or operation nothing is queued and the block is not called.
    if (pool && op)
        pool->start([op] { op->main(); });
}
