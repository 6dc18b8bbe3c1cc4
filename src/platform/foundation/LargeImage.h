// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Images of a page's size (several megabytes, made on worker threads one after another) take
// their pixels straight from the operating system and give them back when the last copy of
// the image goes. From the allocator's per-thread heaps they would stay behind after use and
// raise the resident size page by page. Smaller images are allocated as usual.

#include <QImage>

#include <memory>
#include <mutex>
#include <vector>

namespace LargeImage {

struct Mapping;

// Keeps the pixel buffers of images made from it, once their last copy goes, for the next
// image of the same byte size made from it: a reader showing one page after another of the
// same size draws each into the buffer a page that left gave up, instead of mapping fresh
// pages (each faulted in and cleared by the system as the page is first drawn) and giving
// the old ones back. At most `most` buffers are kept; drop() gives them back. Thread-safe;
// images made from it stay valid after it is gone.
class Spares
{
public:
    explicit Spares(int most = 1);
    ~Spares();
    Spares(const Spares &) = delete;
    Spares &operator=(const Spares &) = delete;

    // Gives the kept buffers back to the system, on the release thread.
    void drop();
    int kept() const;

private:
    friend QImage make(int, int, QImage::Format, const std::shared_ptr<Spares> &);
    friend void unmapOrKeep(void *);
    Mapping *take(size_t bytes);
    bool keep(Mapping *m);

    const int m_most;
    mutable std::mutex m_mutex;
    std::vector<Mapping *> m_kept;
};

// Above this many bytes of pixels, an image is mapped on its own: a page fitted to a
// 1280 x 800 window is just under two megabytes, and it is such pages that pile up. A 512-pixel
// tile (exactly this size) stays on the heap, whose freed block the next tile takes at once
// instead of faulting in fresh pages.
constexpr qsizetype kThreshold = 1024 * 1024;

// An uninitialised image of a 32-bit format; null when the size is not positive. With
// `spares`, over a buffer it kept of the same size when it has one; the image's buffer goes back
// to `spares` when its last copy goes (while `spares` lives and has room), and its pixels are
// whatever the last image left there.
QImage make(int width, int height, QImage::Format format, const std::shared_ptr<Spares> &spares = nullptr);

// Lets go of an image on a thread kept for this when this is its last copy: giving several
// megabytes back to the system (unmapping them, or trimming the heap) would cost the calling
// thread a millisecond or more, which a view being deleted on the main thread should not pay.
// Busy worker pools do not hold the release up.
void releaseOnWorker(QImage image);

} // namespace LargeImage
