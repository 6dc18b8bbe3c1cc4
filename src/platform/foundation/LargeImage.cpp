// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/foundation/LargeImage.h"

#include <QThreadPool>

#include <sys/mman.h>

namespace {

struct Mapping
{
    void *data;
    size_t size;
};

void unmap(void *info)
{
    auto *m = static_cast<Mapping *>(info);
    munmap(m->data, m->size);
    delete m;
}

} // namespace

QImage LargeImage::make(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const qsizetype stride = qsizetype(width) * 4;
    const qsizetype bytes = stride * height;
    if (QImage::toPixelFormat(format).bitsPerPixel() != 32 || bytes <= kThreshold
        || bytes / height != stride)
        return QImage(width, height, format);
    void *data = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
    if (data == MAP_FAILED)
        return QImage(width, height, format);
    auto *mapping = new Mapping{data, size_t(bytes)};
    QImage image(static_cast<uchar *>(data), width, height, stride, format, unmap, mapping);
    if (image.isNull()) {
        unmap(mapping);
        return QImage(width, height, format);
    }
    return image;
}

void LargeImage::releaseOnWorker(QImage image)
{
    // A shared image only loses a reference here; a small one costs nothing to free.
    if (image.isNull() || !image.isDetached() || image.sizeInBytes() < 256 * 1024)
        return;
    // A thread of its own: behind the shared pool's page renders an image would stay mapped
    // for several pages, and freeing one takes a millisecond or two, never longer.
    static QThreadPool releaser;
    static const bool once = [] {
        releaser.setMaxThreadCount(1);
        releaser.setObjectName(QStringLiteral("LargeImage release"));
        return true;
    }();
    Q_UNUSED(once)
    releaser.start([image = std::move(image)]() mutable { image = QImage(); });
}
