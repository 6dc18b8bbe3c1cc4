// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/foundation/LargeImage.h"

#include "platform/foundation/DedicatedPool.h"

#include <sys/mman.h>

namespace LargeImage {

struct Mapping
{
    void *data;
    size_t size;
    std::weak_ptr<Spares> home;
};

namespace {

void unmap(Mapping *m)
{
    munmap(m->data, m->size);
    delete m;
}

// A thread of its own: behind the shared pool's page renders an image would stay mapped for
// several pages, and freeing one takes a millisecond or two, never longer.
ThreadPool &releaser()
{
    static DedicatedPool pool(1, QStringLiteral("LargeImage release"));
    return pool;
}

void unmapOnWorker(std::vector<Mapping *> mappings)
{
    if (mappings.empty())
        return;
    releaser().start([mappings = std::move(mappings)] {
        for (Mapping *m : mappings)
            unmap(m);
    });
}

} // namespace

void unmapOrKeep(void *info)
{
    auto *m = static_cast<Mapping *>(info);
    if (const std::shared_ptr<Spares> spares = m->home.lock(); spares && spares->keep(m))
        return;
    unmap(m);
}

Spares::Spares(int most) : m_most(most)
{
    // The pool that frees the kept buffers is made first, so that it outlives a Spares kept
    // for the life of the program: statics end in the reverse order of their making, and the
    // last drop would otherwise queue work on a pool already gone.
    releaser();
}

Spares::~Spares()
{
    drop();
}

void Spares::drop()
{
    std::vector<Mapping *> kept;
    {
        std::lock_guard lock(m_mutex);
        kept.swap(m_kept);
    }
    unmapOnWorker(std::move(kept));
}

int Spares::kept() const
{
    std::lock_guard lock(m_mutex);
    return int(m_kept.size());
}

Mapping *Spares::take(size_t bytes)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if ((*it)->size == bytes) {
            Mapping *m = *it;
            m_kept.erase(it);
            return m;
        }
    }
    return nullptr;
}

bool Spares::keep(Mapping *m)
{
    std::lock_guard lock(m_mutex);
    if (int(m_kept.size()) >= m_most)
        return false;
    m_kept.push_back(m);
    return true;
}

QImage make(int width, int height, QImage::Format format, const std::shared_ptr<Spares> &spares)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const qsizetype stride = qsizetype(width) * 4;
    const qsizetype bytes = stride * height;
    if (QImage::toPixelFormat(format).bitsPerPixel() != 32 || bytes <= kThreshold
        || bytes / height != stride)
        return QImage(width, height, format);
    Mapping *mapping = spares ? spares->take(size_t(bytes)) : nullptr;
    if (!mapping) {
        void *data = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            return QImage(width, height, format);
        mapping = new Mapping{data, size_t(bytes), spares};
    }
    QImage image(static_cast<uchar *>(mapping->data), width, height, stride, format, unmapOrKeep,
                 mapping);
    if (image.isNull()) {
        unmapOrKeep(mapping);
        return QImage(width, height, format);
    }
    return image;
}

void releaseOnWorker(QImage image)
{
    // A shared image only loses a reference here; a small one costs nothing to free.
    if (image.isNull() || !image.isDetached() || image.sizeInBytes() < 256 * 1024)
        return;
    releaser().start([image = std::move(image)]() mutable { image = QImage(); });
}

} // namespace LargeImage
