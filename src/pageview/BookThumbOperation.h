// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A notebook's cover picture: the thumbnail of one of its documents fitted into a size.

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class QlModelToolApi;
class ThreadPool;

class BookThumbOperation
{
public:
    using ThumbBlock = std::function<void(const QImage &image, const QString &topicid)>;

    BookThumbOperation(const QString &topicid, QSizeF size, ThumbBlock thumbBlock);

    // The cover, made with the given model tool (the calling thread's).
    QImage drawToImage(QlModelToolApi *tool) const;
    // Resets the worker's context, draws and calls the block on the main thread.
    void main();
    static void start(ThreadPool *pool, std::shared_ptr<BookThumbOperation> op);

    // At most five pictures in order: the local document's thumbnail (else the notebook's first
    // stored cover), then the listed documents' thumbnails.
    static QList<QImage> candidates(const QImage &localThumb, const QList<QImage> &stored,
                                    const QStringList &booklist,
                                    const std::function<QImage(const QString &md5)> &bookThumb);
    // The first candidate fitted into size (wide pictures to the width, others to the height),
    // centred; a transparent image without a candidate.
    static QImage compose(const QList<QImage> &candidates, QSizeF size);

private:
    QString m_topicid;
    QSizeF m_size;
    ThumbBlock m_thumbBlock;
};
