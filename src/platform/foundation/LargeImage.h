// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Images of a page's size (several megabytes, made on worker threads one after another) take
// their pixels straight from the operating system and give them back when the last copy of
// the image goes. From the allocator's per-thread heaps they would stay behind after use and
// raise the resident size page by page. Smaller images are allocated as usual.

#include <QImage>

namespace LargeImage {

// Above this many bytes of pixels, an image is mapped on its own: a page fitted to a
// 1280 x 800 window is just under two megabytes, and it is such pages that pile up. A 512-pixel
// tile (exactly this size) stays on the heap, whose freed block the next tile takes at once
// instead of faulting in fresh pages.
constexpr qsizetype kThreshold = 1024 * 1024;

// An uninitialised image of a 32-bit format; null when the size is not positive.
QImage make(int width, int height, QImage::Format format);

// Lets go of an image on a thread kept for this when this is its last copy: giving several
// megabytes back to the system (unmapping them, or trimming the heap) would cost the calling
// thread a millisecond or more, which a view being deleted on the main thread should not pay.
// Busy worker pools do not hold the release up.
void releaseOnWorker(QImage image);

} // namespace LargeImage
