// SPDX-License-Identifier: AGPL-3.0-or-later
// Pages of the PDF engine: loading with a bound on pages kept, boxes and rotation (also of
// pages only the host knows), view matrices, the three-slot cache of recorded page runs, and
// rendering page areas into host images.
#include "CPdfEngine.h"

#include "CPdfEngine_p.h"

#include "FitzContext.h"
#include "LinkedViews.h"
#include "PainterDevice.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace {

// --- MuPDF operations: C values only in these frames ---

// The page's box per the PDF rules: MediaBox (612 × 792 when degenerate) cut by a CropBox.
// Returns 0 on success; fails for a box under one unit wide or high.
int readPageBox(fz_context *ctx, pdf_document *doc, int pageNo, fz_rect *out, int *rotate) noexcept
{
    int failed = 0;
    // fz_try works by setjmp and longjmp, so a local changed inside it and read afterwards must be
    // marked with fz_var, or its value after an error is undefined. The other wrappers here follow
    // the same pattern.
    fz_var(failed);
    fz_try(ctx)
    {
        pdf_obj *page = pdf_lookup_page_obj(ctx, doc, pageNo - 1);
        // The rotation is written before anything below can fail on the box, so pageBox can still
        // hand on the rotation of a page whose box is invalid. Rotate, MediaBox and CropBox may
        // all stand on a parent node of the page tree, hence the inheritable lookup.
        if (rotate)
            *rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate)));
        fz_rect media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
        if (media.x0 == media.x1) {
            fz_warn(ctx, "cannot find page bounds, guessing page bounds.");
            media = fz_make_rect(0, 0, 612, 792);
        }
        pdf_obj *cropObj = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
        fz_rect box = media;
        // Without a CropBox the media box stands as it is. A CropBox of zero width or height does
        // not fall back to the media box: it leaves an empty box, which is refused below.
        if (pdf_is_array(ctx, cropObj)) {
            const fz_rect crop = pdf_to_rect(ctx, cropObj);
            if (crop.x0 == crop.x1 || crop.y0 == crop.y1)
                box = fz_empty_rect;
            else
                box = fz_intersect_rect(media, crop);
        }
        // A crop from x 700 to 800 on a page 612 wide has no overlap and ends here. The throw is
        // caught by this function's own fz_catch, so the caller sees a return of 1 and an
        // untouched out.
        if (fz_is_empty_rect(box) || box.x1 - box.x0 < 1 || box.y1 - box.y0 < 1)
            fz_throw(ctx, FZ_ERROR_GENERIC, "invalid page size");
        *out = box;
    }
    fz_catch(ctx) { failed = 1; }
    return failed;
}

// Takes a 1-based page number where MuPDF counts from 0. The reference returned belongs to the
// caller; null stands for any error.
fz_page *loadPage(fz_context *ctx, pdf_document *doc, int pageNo) noexcept
{
    fz_page *page = nullptr;
    fz_var(page);
    fz_try(ctx) { page = fz_load_page(ctx, &doc->super, pageNo - 1); }
    fz_catch(ctx) { page = nullptr; }
    return page;
}

// The usage name decides which optional content and annotations MuPDF shows. Any target other than
// print and export counts as viewing.
const char *usageFor(RenderTarget target)
{
    return target == Target_Print ? "Print" : target == Target_Export ? "Export" : "View";
}

// Returns 0 on success. A caught error whose code reads as 0 is turned into FZ_ERROR_GENERIC, so
// that a failure can never pass for success; runAnnot and replayList do the same.
int runPageDirect(fz_context *ctx, fz_page *page, fz_device *dev, fz_matrix ctm,
                  const char *usage, fz_cookie *cookie) noexcept
{
    int code = 0;
    fz_var(code);
    fz_try(ctx) { pdf_run_page_with_usage(ctx, pdf_page_from_fz_page(ctx, page), dev, ctm, usage, cookie); }
    fz_catch(ctx) { code = fz_caught(ctx) ? fz_caught(ctx) : FZ_ERROR_GENERIC; }
    return code;
}

int runAnnot(fz_context *ctx, pdf_annot *annot, fz_device *dev, fz_matrix ctm,
             fz_cookie *cookie) noexcept
{
    int code = 0;
    fz_var(code);
    fz_try(ctx) { pdf_run_annot(ctx, annot, dev, ctm, cookie); }
    fz_catch(ctx) { code = fz_caught(ctx) ? fz_caught(ctx) : FZ_ERROR_GENERIC; }
    return code;
}

int replayList(fz_context *ctx, fz_display_list *list, fz_device *dev, fz_matrix ctm,
               fz_cookie *cookie) noexcept
{
    int code = 0;
    fz_var(code);
    // The infinite rectangle means no recorded item is skipped for lying outside an area; clipping
    // is left to the device.
    fz_try(ctx) { fz_run_display_list(ctx, list, dev, ctm, fz_infinite_rect, cookie); }
    fz_catch(ctx) { code = fz_caught(ctx) ? fz_caught(ctx) : FZ_ERROR_GENERIC; }
    return code;
}

// Recorded with the identity matrix, so the list stays in MuPDF's page space and one recording
// serves every zoom and rotation: the real matrix is given on replay.
fz_display_list *recordPage(fz_context *ctx, fz_page *page) noexcept
{
    fz_display_list *list = nullptr;
    fz_device *dev = nullptr;
    fz_var(list);
    fz_var(dev);
    fz_try(ctx)
    {
        list = fz_new_display_list(ctx, fz_bound_page(ctx, page));
        // No cookie is passed to the run that follows, so a cancelled rendering cannot leave a
        // half-recorded list in the cache.
        dev = fz_new_list_device(ctx, list);
        pdf_run_page_with_usage(ctx, pdf_page_from_fz_page(ctx, page), dev, fz_identity, "View",
                                nullptr);
        // Closing finishes the recording and may itself raise, so it belongs inside the try;
        // dropping in fz_always then happens on both paths.
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx)
    {
        fz_drop_display_list(ctx, list);
        list = nullptr;
    }
    return list;
}

// Paints through the engine's device onto painter (device space = the page's device pixels).
fz_device *newPainterDeviceSafe(fz_context *ctx, QPainter *painter, const QRect *bounds,
                                PainterGlyphCache *glyphs) noexcept
{
    fz_device *dev = nullptr;
    fz_var(dev);
    // An error raised by MuPDF jumps past C++ destructors, so it has to be stopped here, before it
    // reaches callers that hold a QPainter and lock guards.
    fz_try(ctx) { dev = newPainterDevice(ctx, painter, *bounds, glyphs); }
    fz_catch(ctx) { dev = nullptr; }
    return dev;
}

// Wraps the caller's samples without copying, so drawing lands straight in that memory, which must
// outlive the device. On success the caller drops both the device and the pixmap in pixOut; on
// failure both are null.
fz_device *newStockDevice(fz_context *ctx, unsigned char *samples, fz_irect bbox, int stride,
                          fz_pixmap **pixOut, bool bgra = false) noexcept
{
    fz_pixmap *pix = nullptr;
    fz_device *dev = nullptr;
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx)
    {
        // BGRA bytes are ARGB words on a little-endian machine.
        pix = fz_new_pixmap_with_data(ctx, bgra ? fz_device_bgr(ctx) : fz_device_rgb(ctx),
                                      bbox.x1 - bbox.x0,
                                      bbox.y1 - bbox.y0, nullptr, 1, stride, samples);
        // The pixmap takes the box's origin: with a box starting at (100, 50), what is drawn at
        // device pixel (100, 50) goes to the first sample.
        pix->x = bbox.x0;
        pix->y = bbox.y0;
        dev = fz_new_draw_device(ctx, fz_identity, pix);
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, pix);
        pix = nullptr;
        dev = nullptr;
    }
    *pixOut = pix;
    return dev;
}

// The device keeps the pointer and gathers the bounds of what is drawn there, so result must
// outlive it.
fz_device *newBboxDevice(fz_context *ctx, fz_rect *result) noexcept
{
    fz_device *dev = nullptr;
    fz_var(dev);
    fz_try(ctx) { dev = fz_new_bbox_device(ctx, result); }
    fz_catch(ctx) { dev = nullptr; }
    return dev;
}

// Counts what a page run draws: images and everything else.
struct CountingDevice
{
    // Has to stay the first member: MuPDF hands the callbacks a plain fz_device pointer, which
    // they cast back to CountingDevice.
    fz_device super;
    int images;
    int others;
};

void countImage(fz_context *, fz_device *dev, fz_image *, fz_matrix, float, fz_color_params)
{
    reinterpret_cast<CountingDevice *>(dev)->images++;
}
void countPath(fz_context *, fz_device *dev, const fz_path *, int, fz_matrix, fz_colorspace *,
               const float *, float, fz_color_params)
{
    reinterpret_cast<CountingDevice *>(dev)->others++;
}
void countStroke(fz_context *, fz_device *dev, const fz_path *, const fz_stroke_state *, fz_matrix,
                 fz_colorspace *, const float *, float, fz_color_params)
{
    reinterpret_cast<CountingDevice *>(dev)->others++;
}
void countText(fz_context *, fz_device *dev, const fz_text *, fz_matrix, fz_colorspace *,
               const float *, float, fz_color_params)
{
    reinterpret_cast<CountingDevice *>(dev)->others++;
}
void countShade(fz_context *, fz_device *dev, fz_shade *, fz_matrix, float, fz_color_params)
{
    reinterpret_cast<CountingDevice *>(dev)->others++;
}
// A mask is a shape painted in a colour, not a picture, so a page holding one image mask does not
// count as a single image.
void countMask(fz_context *, fz_device *dev, fz_image *, fz_matrix, fz_colorspace *,
               const float *, float, fz_color_params)
{
    reinterpret_cast<CountingDevice *>(dev)->others++;
}

// Replays the list into a device that draws nothing and only counts. Any error gives 0, so a page
// that cannot be examined is treated as an ordinary one.
int listIsSingleImage(fz_context *ctx, fz_display_list *list) noexcept
{
    CountingDevice *dev = nullptr;
    int single = 0;
    fz_var(dev);
    fz_var(single);
    fz_try(ctx)
    {
        dev = fz_new_derived_device(ctx, CountingDevice);
        // Callbacks left unset are skipped by MuPDF, so clips and groups are not counted: a page
        // that clips to a rectangle and then draws one image still has images 1 and others 0, and
        // passes.
        dev->super.fill_image = countImage;
        dev->super.fill_path = countPath;
        dev->super.stroke_path = countStroke;
        dev->super.fill_text = countText;
        dev->super.fill_shade = countShade;
        dev->super.fill_image_mask = countMask;
        fz_run_display_list(ctx, list, &dev->super, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, &dev->super);
        single = dev->images == 1 && dev->others == 0;
    }
    // dev is still null when creating it failed, so the member's address is taken only when there
    // is a device.
    fz_always(ctx) { fz_drop_device(ctx, dev ? &dev->super : nullptr); }
    fz_catch(ctx) { single = 0; }
    return single;
}

// Length of the page's content streams in bytes, -1 when it has none or cannot be read.
int64_t contentLength(fz_context *ctx, pdf_document *doc, int pageNo) noexcept
{
    int64_t length = -1;
    fz_buffer *buf = nullptr;
    fz_var(length);
    fz_var(buf);
    fz_try(ctx)
    {
        pdf_obj *page = pdf_lookup_page_obj(ctx, doc, pageNo - 1);
        pdf_obj *contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
        if (pdf_is_array(ctx, contents)) {
            // An empty array gives 0 while a missing entry leaves -1; IsImagePage refuses both.
            length = 0;
            for (int i = 0; i < pdf_array_len(ctx, contents); ++i) {
                // Streams are loaded decoded, so the sum measures the drawing instructions
                // themselves and not their compressed size in the file.
                buf = pdf_load_stream(ctx, pdf_array_get(ctx, contents, i));
                length += int64_t(fz_buffer_storage(ctx, buf, nullptr));
                fz_drop_buffer(ctx, buf);
                // Cleared after each drop, as fz_always drops buf once more when the loop ends or
                // a later stream raises.
                buf = nullptr;
            }
        } else if (pdf_is_stream(ctx, contents)) {
            buf = pdf_load_stream(ctx, contents);
            length = int64_t(fz_buffer_storage(ctx, buf, nullptr));
        }
    }
    fz_always(ctx) { fz_drop_buffer(ctx, buf); }
    fz_catch(ctx) { length = -1; }
    return length;
}

} // namespace

namespace fitz {

// The matrix from PDF page space (y upward) to MuPDF's page space (y downward, rotated).
int pageTransform(fz_context *ctx, fz_page *page, fz_matrix *out) noexcept
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        // MuPDF insists on returning the page box along with the matrix; only the matrix is passed
        // on.
        fz_rect box;
        pdf_page_transform(ctx, pdf_page_from_fz_page(ctx, page), &box, out);
        ok = 1;
    }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

} // namespace fitz

using fitz::closeDevice;
using fitz::pageTransform;
using fitz::toFz;

// Removing before adding keeps a page in the list at most once, with the latest used at the front.
// Called with the pages lock held.
void CPdfEngine::touchPage(int pageNo)
{
    m_recentPages.remove(pageNo);
    m_recentPages.push_front(pageNo);
}

// At least one page is kept, so that keepPage cannot evict the very page it is about to return. A
// lower limit frees nothing at once; the next successful keepPage brings the number down.
void CPdfEngine::SetMaxLoadedPages(int count)
{
    SafeLockGuard pages(m_pagesLock);
    m_maxLoadedPages = std::max(1, count);
}

// Counts the pages the engine itself keeps. A page already evicted but still held by some caller
// is not included.
int CPdfEngine::LoadedPageCount()
{
    SafeLockGuard pages(m_pagesLock);
    return int(std::count_if(m_pages.begin(), m_pages.end(), [](fz_page *p) { return p; }));
}

// Returns the page with a reference of its own, which the caller must give back with fz_drop_page,
// or null when the number is out of range or loading fails. A failed load leaves the slot empty,
// so the next call tries again. The pages lock is taken first and the document lock inside it, an
// order that has to be the same everywhere.
fz_page *CPdfEngine::keepPage(fz_context *ctx, int pageNo)
{
    if (!ctx || pageNo < 1 || pageNo > m_pageCount)
        return nullptr;
    SafeLockGuard pages(m_pagesLock);
    fz_page *&slot = m_pages[size_t(pageNo - 1)];
    if (!slot) {
        SafeLockGuard doc(m_docLock);
        slot = loadPage(ctx, m_doc, pageNo);
        if (!slot)
            return nullptr;
    }
    touchPage(pageNo);
    // Pages not used lately are freed, so paging through a long document keeps memory bounded;
    // holders of a kept reference are not affected.
    while (int(m_recentPages.size()) > m_maxLoadedPages) {
        // With a limit of 2 and pages 1, 2 and 3 asked for in turn, the list reads 3, 2, 1 and
        // page 1 goes. The page just touched is at the front, so slot stays valid.
        const int old = m_recentPages.back();
        m_recentPages.pop_back();
        SafeLockGuard doc(m_docLock);
        fz_drop_page(ctx, m_pages[size_t(old - 1)]);
        m_pages[size_t(old - 1)] = nullptr;
    }
    // The caller's reference is taken while the pages lock is still held; otherwise another thread
    // could evict the page in between.
    return fz_keep_page(ctx, slot);
}

bool CPdfEngine::BenchLoadPage(int pageNo)
{
    fz_context *ctx = fitz::threadContext();
    fz_page *page = keepPage(ctx, pageNo);
    // Only the caller's reference goes; the page stays in the engine's cache. The pointer is
    // merely compared with null afterwards, never followed.
    fz_drop_page(ctx, page);
    return page != nullptr;
}

// Answers from the known boxes when it can, then by reading all boxes once enough have been asked
// for, then by reading this page alone. On failure box is left untouched, though rotate may have
// been written.
bool CPdfEngine::pageBox(fz_context *ctx, int pageNo, float box[4], int *rotate)
{
    if (!ctx || !m_doc || pageNo < 1 || pageNo > m_pageCount)
        return false;
    // Takes the boxes mutex itself, so it must be called without it: a std::mutex cannot be locked
    // twice by one thread.
    const auto known = [&] {
        std::lock_guard<std::mutex> boxes(m_boxesMutex);
        if (size_t(pageNo - 1) >= m_boxes.size() || !m_boxes[size_t(pageNo - 1)].known)
            return false;
        const KnownBox &k = m_boxes[size_t(pageNo - 1)];
        std::copy(k.box, k.box + 4, box);
        if (rotate)
            *rotate = k.rotate;
        return true;
    };
    if (known())
        return true;
    // A few pages (those shown) are read alone; past them the caller is taken to walk the
    // document, and the rest are read at once.
    constexpr int kAloneBeforeAll = 32;
    bool readAll = false;
    {
        std::lock_guard<std::mutex> boxes(m_boxesMutex);
        // Each miss counts, whether or not the read then succeeds. The first 32 leave this false,
        // the next one turns it true, and it stays true for later misses.
        readAll = ++m_boxesReadAlone > kAloneBeforeAll;
    }
    if (readAll) {
        readAllPageBoxes(ctx);
        // Still unknown when the page tree could not be held or this page's box is invalid. The
        // single read below then settles the result and supplies the rotation.
        if (known())
            return true;
    }
    fz_rect r;
    int rot = 0;
    {
        // The boxes mutex is not held while reading, so callers asking for known boxes need not
        // wait for the document.
        SafeLockGuard pages(m_pagesLock);
        SafeLockGuard doc(m_docLock);
        if (readPageBox(ctx, m_doc, pageNo, &r, &rot)) {
            if (rotate)
                *rotate = rot;
            // A failure is not stored, so the box is read again when next asked for.
            return false;
        }
    }
    box[0] = r.x0;
    box[1] = r.y0;
    box[2] = r.x1;
    box[3] = r.y1;
    if (rotate)
        *rotate = rot;
    // Another thread may have stored the same page meanwhile; both read the same document, so
    // overwriting its entry does no harm.
    std::lock_guard<std::mutex> boxes(m_boxesMutex);
    if (size_t(pageNo - 1) < m_boxes.size())
        m_boxes[size_t(pageNo - 1)] = KnownBox{{box[0], box[1], box[2], box[3]}, rot, true};
    return true;
}

// Works on a copy of the known boxes and merges the result at the end, so the boxes mutex is held
// only briefly, while the pages and document locks are held for the whole walk.
void CPdfEngine::readAllPageBoxes(fz_context *ctx)
{
    if (!ctx || !m_doc || m_pageCount <= 0)
        return;
    std::vector<KnownBox> read;
    {
        std::lock_guard<std::mutex> boxes(m_boxesMutex);
        read = m_boxes;
    }
    if (std::all_of(read.begin(), read.end(), [](const KnownBox &k) { return k.known; }))
        return;
    {
        SafeLockGuard pages(m_pagesLock);
        SafeLockGuard doc(m_docLock);
        if (!fitz::holdPageTree(ctx, m_doc))
            return; // boxes are then read page by page as asked
        for (int p = 1; p <= m_pageCount && size_t(p - 1) < read.size(); ++p) {
            fz_rect r;
            int rot = 0;
            // A page whose box cannot be read stays unknown and does not stop the walk.
            if (!read[size_t(p - 1)].known && readPageBox(ctx, m_doc, p, &r, &rot) == 0)
                read[size_t(p - 1)] = KnownBox{{r.x0, r.y0, r.x1, r.y1}, rot, true};
        }
        // Always reached once the hold succeeded: the loop has no early exit, and readPageBox
        // catches its own errors.
        fitz::releasePageTree(ctx, m_doc);
    }
    std::lock_guard<std::mutex> boxes(m_boxesMutex);
    for (size_t i = 0; i < read.size() && i < m_boxes.size(); ++i) {
        // Only gaps are filled, since pageBox may have stored entries while this walk was running.
        if (read[i].known && !m_boxes[i].known)
            m_boxes[i] = read[i];
    }
}

// Numbers outside the document belong to the host, which may map them to a page of a linked view;
// with no such view the answer is 0. For the document's own pages the value is returned as the
// file has it, so -90 is possible; viewctm is where it is brought into 0 to 359.
int CPdfEngine::PageRotation(int pageNo)
{
    if (pageNo < 1 || pageNo > m_pageCount) {
        int linkPage = 0;
        const long view = m_host ? m_host->GetLinkPdf(pageNo, &linkPage) : 0;
        return view ? fitz::linkedViewRotation(view, linkPage) : 0;
    }
    float box[4];
    int rotate = 0;
    pageBox(fitz::threadContext(), pageNo, box, &rotate);
    return rotate;
}

QlRect<double> CPdfEngine::PageMediabox(int pageNo)
{
    // Passing the engine's own crop makes the comparison in the other overload succeed, so the
    // host gets its say on the crop.
    return PageMediabox(pageNo, m_crop);
}

// The crop is given as fractions of the page box. A page of the document whose box cannot be read
// gives a rectangle of zeros, while a page only the host knows gets its box from a linked view,
// from the host, or from the default below, in that order.
QlRect<double> CPdfEngine::PageMediabox(int pageNo, QlRect<double> crop)
{
    // Only the engine's own crop fractions go to the host to be replaced per page.
    const bool askHost = crop.x == m_crop.x && crop.y == m_crop.y && crop.dx == m_crop.dx
                         && crop.dy == m_crop.dy;
    if (pageNo >= 1 && pageNo <= m_pageCount) {
        float box[4];
        if (!pageBox(fitz::threadContext(), pageNo, box, nullptr))
            return QlRect<double>{0, 0, 0, 0};
        return croppedBox(pageNo, box, crop, askHost);
    }
    // The default box is 768 wide and 1024 high with its top at y 0, so it reaches down to -1024.
    // It is what remains when there is no host.
    double x = 0, y = -1024, dx = 768, dy = 1024;
    int linkPage = 0;
    const long view = m_host ? m_host->GetLinkPdf(pageNo, &linkPage) : 0;
    if (view) {
        // Starts from the same default, which stands if the call writes nothing.
        QlRect<double> linked{0, -1024, 768, 1024};
        fitz::linkedViewMediaRect(view, linkPage, &linked);
        x = linked.x;
        y = linked.y;
        dx = linked.dx;
        dy = linked.dy;
    } else if (m_host) {
        m_host->GetMediaRect(pageNo, &x, &y, &dx, &dy);
    }
    // Width and height from outside may be negative, so the corners are put in order: y 0 with dy
    // -1024 becomes -1024 to 0.
    const float box[4] = {float(std::min(x, x + dx)), float(std::min(y, y + dy)),
                          float(std::max(x, x + dx)), float(std::max(y, y + dy))};
    return croppedBox(pageNo, box, crop, askHost);
}

// Turns crop fractions into page units, measured from the box's lower left corner. A box of 0, 0,
// 612, 792 with crop 0.1, 0.1, 0.8, 0.8 gives x 61.2, y 79.2, width 489.6 and height 633.6.
QlRect<double> CPdfEngine::croppedBox(int pageNo, const float box[4], QlRect<double> crop,
                                      bool askHost)
{
    double fx = crop.x, fy = crop.y, fw = crop.dx, fh = crop.dy;
    // The host receives the current fractions and may replace them; those it leaves alone keep
    // their value.
    if (m_host && askHost)
        m_host->GetCropRect(pageNo, &fx, &fy, &fw, &fh);
    const double x0 = box[0], y0 = box[1];
    const double w = double(box[2]) - x0, h = double(box[3]) - y0;
    return QlRect<double>{fx * w + x0, fy * h + y0, fw * w, fh * h};
}

// Lets a long document be laid out without reading each page: a page whose box is not known yet is
// answered with the first page's box and rotation, and flagged as estimated. Nothing is stored for
// the page asked about, so its true box replaces the estimate once it has been read.
QlRect<double> CPdfEngine::PageMediaboxOrEstimate(int pageNo, int *rotation, bool *estimated)
{
    if (estimated)
        *estimated = false;
    if (pageNo >= 1 && pageNo <= m_pageCount) {
        bool read = false;
        KnownBox k{{0, 0, 0, 0}, 0, false};
        {
            std::lock_guard<std::mutex> boxes(m_boxesMutex);
            if (size_t(pageNo - 1) < m_boxes.size()) {
                read = m_boxes[size_t(pageNo - 1)].known;
                k = m_boxes[size_t(pageNo - 1)];
            }
        }
        if (!read) {
            float first[4];
            int rotate = 0;
            if (!pageBox(fitz::threadContext(), 1, first, &rotate))
                return QlRect<double>{0, 0, 0, 0};
            if (estimated)
                *estimated = true;
            if (rotation)
                *rotation = rotate;
            // Cropped as the first page is: the host's crop follows a page's rotation, and
            // asking for this page's would read it.
            return croppedBox(1, first, m_crop, true);
        }
    }
    // Reached for pages with a known box and for pages outside the document, so the values are
    // exact and cause no read of a page box.
    if (rotation)
        *rotation = PageRotation(pageNo);
    return PageMediabox(pageNo);
}

// Builds the matrix from PDF page space to device pixels: move one corner of the cropped box to
// the origin, scale with y turned over, then rotate. At zoom 2 on an uncropped, unrotated 612 by
// 792 page, (0, 792) goes to (0, 0) and (612, 0) to (1224, 1584). When the box cannot be read the
// result is the identity.
void CPdfEngine::viewctm(int pageNo, double zoom, int rotation, float out[6])
{
    fz_matrix m = fz_identity;
    float box[4];
    int rotate = 0;
    if (pageBox(fitz::threadContext(), pageNo, box, &rotate)) {
        // The engine's crop fractions, never the host's.
        const double w = box[2] - box[0], h = box[3] - box[1];
        const double cx0 = box[0] + m_crop.x * w, cy0 = box[1] + m_crop.y * h;
        const double cx1 = cx0 + m_crop.dx * w, cy1 = cy0 + m_crop.dy * h;
        fz_rect r = fz_make_rect(float(std::min(cx0, cx1)), float(std::min(cy0, cy1)),
                                 float(std::max(cx0, cx1)), float(std::max(cy0, cy1)));
        // The view's rotation adds to the page's own, and the second remainder makes negative sums
        // positive: -90 becomes 270, and 270 on a page rotated by 180 becomes 90.
        rotation = ((rotation + rotate) % 360 + 360) % 360;
        fz_matrix t;
        switch (rotation) {
        // Each rotation needs another corner at the origin, so that the turned page ends up at
        // positive coordinates. At 90 it is the lower left one: a 612 by 792 page then covers 792
        // by 612 pixels from (0, 0).
        case 90: t = fz_translate(-r.x0, -r.y0); break;
        case 180: t = fz_translate(-r.x1, -r.y0); break;
        case 270: t = fz_translate(-r.x1, -r.y1); break;
        default: t = fz_translate(-r.x0, -r.y1); break;
        }
        m = fz_concat(fz_concat(t, fz_scale(float(zoom), float(-zoom))), fz_rotate(float(rotation)));
        // A matrix without area, as from zoom 0, cannot be inverted, and both Transform and
        // runPage may need an inverse.
        if (fz_matrix_expansion(m) == 0)
            m = fz_identity;
    }
    out[0] = m.a;
    out[1] = m.b;
    out[2] = m.c;
    out[3] = m.d;
    out[4] = m.e;
    out[5] = m.f;
}

QlPoint<double> CPdfEngine::Transform(QlPoint<double> pt, int pageNo, float zoom, int rotation,
                                      bool inverse)
{
    float m6[6];
    viewctm(pageNo, zoom, rotation, m6);
    fz_matrix m = toFz(m6);
    // The inverse takes device pixels back to page coordinates, for instance to find what lies
    // under the pointer. viewctm never returns a singular matrix, so there is always an inverse.
    if (inverse)
        m = fz_invert_matrix(m);
    const fz_point p = fz_transform_point(fz_make_point(float(pt.x), float(pt.y)), m);
    return QlPoint<double>{p.x, p.y};
}

QlRect<double> CPdfEngine::Transform(QlRect<double> rect, int pageNo, float zoom, int rotation,
                                     bool inverse)
{
    float m6[6];
    viewctm(pageNo, zoom, rotation, m6);
    fz_matrix m = toFz(m6);
    if (inverse)
        m = fz_invert_matrix(m);
    // The result is the upright rectangle around the four transformed corners, so turning y over
    // does not produce a negative height.
    const fz_rect r = fz_transform_rect(
        fz_make_rect(float(rect.x), float(rect.y), float(rect.x + rect.dx), float(rect.y + rect.dy)), m);
    return qlRectFromCorners<double>(r.x0, r.y0, r.x1, r.y1);
}

// Hands out the recorded run of a page with a reference for the caller, to be given back by
// dropPageRun without force. With tryOnly nothing is recorded, and a page not in the cache gives
// null. The pages lock is held throughout, recording included, so two threads cannot record the
// same page twice; keepPage and dropPageRun take it again, so it has to be recursive.
PdfPageRun *CPdfEngine::getPageRun(fz_context *ctx, int pageNo, bool tryOnly)
{
    SafeLockGuard pages(m_pagesLock);
    // Used slots stand at the front without gaps, an order that dropPageRun restores after each
    // removal.
    int filled = 0;
    while (filled < 3 && m_runs[filled])
        ++filled;
    for (int i = 0; i < filled; ++i) {
        if (m_runs[i]->pageNo != pageNo)
            continue;
        // Most recently used at the back of the filled part.
        for (int k = i; k + 1 < filled; ++k)
            std::swap(m_runs[k], m_runs[k + 1]);
        // The swaps carried the match to the end of the filled part: with pages 4, 7, 9 and a
        // request for 4, the slots now read 7, 9, 4.
        PdfPageRun *run = m_runs[filled - 1];
        run->refs++;
        return run;
    }
    if (tryOnly)
        return nullptr;
    fz_page *page = keepPage(ctx, pageNo);
    if (!page)
        return nullptr;
    fz_display_list *list = nullptr;
    {
        SafeLockGuard doc(m_docLock);
        list = recordPage(ctx, page);
    }
    // The list holds what it needs by itself, so the page may be evicted while its run stays
    // cached.
    fz_drop_page(ctx, page);
    if (!list)
        return nullptr;
    // Slot 0 holds the least recently used run. Forcing it out gives up the cache's reference
    // only; a thread still replaying it keeps the list alive with its own.
    if (filled == 3) {
        dropPageRun(ctx, m_runs[0], true);
        filled = 2;
    }
    auto *run = new PdfPageRun{pageNo, list, 2};   // the cache's reference and the caller's
    m_runs[filled] = run;
    return run;
}

// Gives up one reference. A run evicted while in use goes from 2 references to 1 and leaves the
// slots; when its user is done it goes to 0 and is freed here, the search then finding nothing.
void CPdfEngine::dropPageRun(fz_context *ctx, PdfPageRun *run, bool forceRemove)
{
    if (!run)
        return;
    SafeLockGuard pages(m_pagesLock);
    const int before = run->refs--;
    if (before == 1 || forceRemove) {
        for (int i = 0; i < 3; ++i) {
            if (m_runs[i] != run)
                continue;
            // Later runs move down one place, keeping their order of use and closing the gap.
            for (int k = i; k + 1 < 3; ++k)
                m_runs[k] = m_runs[k + 1];
            m_runs[2] = nullptr;
            break;
        }
    }
    if (run->refs <= 0) {
        fz_drop_display_list(ctx, run->list);
        delete run;
    }
}

// Draws a page by one of three routes: the chosen annotation alone, a recorded list for viewing,
// or the page directly. Returns 0 or a MuPDF error code. The device is neither closed nor dropped
// here, and a cancelled run also returns normally, so callers that pass a cookie must check it
// themselves.
int CPdfEngine::runPage(fz_context *ctx, int pageNo, void *device, const float ctm6[6],
                        RenderTarget target, bool cacheRun, void *cookiePtr)
{
    auto *cookie = static_cast<fz_cookie *>(cookiePtr);
    auto *dev = static_cast<fz_device *>(device);
    // Page runs draw in MuPDF's page space (y downward, rotated); the caller's matrix starts
    // from PDF page space.
    fz_page *page = keepPage(ctx, pageNo);
    if (!page)
        return FZ_ERROR_GENERIC;
    fz_matrix toMupdf = fz_identity;
    {
        SafeLockGuard doc(m_docLock);
        if (!pageTransform(ctx, page, &toMupdf)) {
            fz_drop_page(ctx, page);
            return FZ_ERROR_GENERIC;
        }
    }
    // Undoes MuPDF's page transform, then applies the caller's matrix. On an unrotated page 792
    // high, MuPDF's y 0 goes back to PDF y 792, which viewctm's matrix puts at the top of the
    // picture.
    const fz_matrix ctm = fz_concat(fz_invert_matrix(toMupdf), toFz(ctm6));
    // Read once, so a change made by another thread during this run does not mix the two modes. A
    // handle that no longer resolves gives an error, not the whole page.
    if (void *handle = m_renderAnnot.load()) {
        fz_page *annotPage = nullptr;
        auto *annot = static_cast<pdf_annot *>(resolveAnnot(ctx, handle, &annotPage));
        int code = FZ_ERROR_GENERIC;
        if (annot) {
            SafeLockGuard doc(m_docLock);
            code = runAnnot(ctx, annot, dev, ctm, cookie);
        }
        // This reference kept the annotation's page loaded while it was drawn, so it may go only
        // now. It is null when the handle did not resolve, which fz_drop_page accepts.
        fz_drop_page(ctx, annotPage);
        fz_drop_page(ctx, page);
        return code;
    }
    // Lists are recorded with the viewing usage, so printing and exporting must not replay them:
    // they may show other content.
    if (target == Target_View) {
        // A page drawn once (paging through a document) is run directly; one drawn again soon
        // (tiles, zooming) is recorded and replayed from then on.
        PdfPageRun *run = getPageRun(ctx, pageNo, true);
        if (!run && cacheRun) {
            bool again;
            {
                // Holds the last three pages noted. Drawing page 5 twice in a row notes it and
                // runs it directly the first time, then records it the second time; pages 1, 2, 3,
                // 4 and then 1 record nothing, as 1 has dropped out by then.
                SafeLockGuard pages(m_pagesLock);
                again = std::find(m_recentRuns.begin(), m_recentRuns.end(), pageNo)
                        != m_recentRuns.end();
                if (!again) {
                    m_recentRuns.push_front(pageNo);
                    if (m_recentRuns.size() > 3)
                        m_recentRuns.pop_back();
                }
            }
            if (again)
                run = getPageRun(ctx, pageNo, false);
        }
        // If recording failed, run is null and the page is drawn directly below.
        if (run) {
            // A recorded list is immutable: replaying it needs no document lock.
            const int code = replayList(ctx, run->list, dev, ctm, cookie);
            dropPageRun(ctx, run, false);
            fz_drop_page(ctx, page);
            return code;
        }
    }
    int code;
    {
        SafeLockGuard doc(m_docLock);
        code = runPageDirect(ctx, page, dev, ctm, usageFor(target), cookie);
    }
    fz_drop_page(ctx, page);
    collectIfPending();
    return code;
}

// The unnamed int and bool parameters have no effect here.
RenderedFitzBitmap *CPdfEngine::RenderBitmap(RenderImageCallback *callback, int pageNo,
                                             double zoom, int rotation, int, void *data,
                                             QlRect<double> *pageRect, RenderTarget target, bool)
{
    return renderBitmap(callback, pageNo, zoom, rotation, data, pageRect, target, nullptr);
}

RenderedFitzBitmap *CPdfEngine::RenderBitmapCancellable(RenderImageCallback *callback, int pageNo,
                                                        double zoom, int rotation,
                                                        QlRect<double> *pageRect,
                                                        RenderTarget target, RenderCookie *cookie)
{
    return renderBitmap(callback, pageNo, zoom, rotation, nullptr, pageRect, target, cookie);
}

// The largest rendering buffer a thread keeps between renderings (a letter page at 200 dpi).
constexpr size_t kKeptRenderBytes = size_t(16) << 20;

// Works out the view matrix and the device box that the renderers share. The box is x, y, width
// and height, not two corners, and may be empty: callers check that.
bool CPdfEngine::renderBox(fz_context *ctx, int pageNo, double zoom, int rotation,
                           const QlRect<double> *pageRect, float m6[6], int box[4])
{
    if (!ctx || pageNo < 1 || pageNo > m_pageCount)
        return false;
    // Loaded only to find out early whether the page can be drawn. It stays in the page cache, so
    // runPage normally finds it there.
    fz_page *page = keepPage(ctx, pageNo);
    if (!page)
        return false;
    fz_drop_page(ctx, page);
    // The area may follow the host's crop while viewctm uses the engine's, so the box need not
    // start at (0, 0).
    const QlRect<double> area = pageRect ? *pageRect : PageMediabox(pageNo, m_crop);
    viewctm(pageNo, zoom, rotation, m6);
    // Rounds outward to whole pixels: a page 595.28 units wide takes 596 pixels at zoom 1.
    const fz_irect bbox = fz_round_rect(fz_transform_rect(
        fz_make_rect(float(area.x), float(area.y), float(area.x + area.dx), float(area.y + area.dy)),
        toFz(m6)));
    box[0] = bbox.x0;
    box[1] = bbox.y0;
    box[2] = bbox.x1 - bbox.x0;
    box[3] = bbox.y1 - bbox.y0;
    return true;
}

// Tells the caller how large a buffer RenderInto will accept for the same page, zoom, rotation and
// area. On failure width and height are not written.
bool CPdfEngine::RenderSize(int pageNo, double zoom, int rotation, const QlRect<double> *pageRect,
                            int *width, int *height)
{
    float m6[6];
    int box[4];
    if (!renderBox(fitz::threadContext(), pageNo, zoom, rotation, pageRect, m6, box))
        return false;
    if (box[2] <= 0 || box[3] <= 0 || !fitz::pixmapWithinLimit(box[2], box[3], 4))
        return false;
    *width = box[2];
    *height = box[3];
    return true;
}

// Computes the box afresh, so the arguments must match those given to RenderSize. The stride is in
// bytes and may exceed width times 4 for padded rows. After a false return the pixels may be
// partly drawn.
bool CPdfEngine::RenderInto(unsigned char *pixels, int width, int height, int stride, int pageNo,
                            double zoom, int rotation, const QlRect<double> *pageRect,
                            RenderTarget target, RenderCookie *cookie, bool argb32)
{
    fz_context *ctx = fitz::threadContext();
    float m6[6];
    int box[4];
    if (!pixels || !renderBox(ctx, pageNo, zoom, rotation, pageRect, m6, box))
        return false;
    // The caller's buffer must be exactly the page's size: anything else would be drawn off.
    if (box[2] != width || box[3] != height || width <= 0 || height <= 0 || stride < width * 4)
        return false;
    return renderPixels(ctx, pixels, stride, m6, box, pageNo, target, cookie, argb32);
}

// Draws the page into pixels covering device box (x, y, w, h), cleared first: no page-sized
// allocation here, so a caller's reused buffer costs nothing per page.
bool CPdfEngine::renderPixels(fz_context *ctx, unsigned char *pixels, int stride,
                              const float m6[6], const int box[4], int pageNo,
                              RenderTarget target, RenderCookie *cookieHolder, bool argb32)
{
    const int w = box[2], h = box[3];
    void *cookie = cookieHolder ? cookieHolder->raw() : nullptr;
    // The image wraps the caller's memory without copying, so the clearing below serves both
    // renderers, and the painter draws straight into the caller's buffer.
    QImage image(pixels, w, h, stride,
                 argb32 ? QImage::Format_ARGB32_Premultiplied
                        : QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return false;
    // One annotation alone is drawn on a transparent background, a page on white.
    image.fill(m_renderAnnot.load() ? Qt::transparent : Qt::white);
    const fz_irect bbox = {box[0], box[1], box[0] + w, box[1] + h};

    int code = 0;
    if (m_renderer == PageRenderer::Stock) {
        fz_pixmap *pix = nullptr;
        fz_device *dev = newStockDevice(ctx, pixels, bbox, stride, &pix,
                                        argb32 && Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
        if (!dev)
            return false;
        code = runPage(ctx, pageNo, dev, m6, target, true, cookie);
        // Closing flushes what the device still holds back, and can fail like the run itself.
        // After a failed run it is left out, and the device is only dropped.
        if (!code)
            code = closeDevice(ctx, dev);
        fz_drop_device(ctx, dev);
        // Frees the wrapper only; the samples remain the caller's.
        fz_drop_pixmap(ctx, pix);
        if (argb32 && Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
            // RGBA bytes read as words there: rotate each into ARGB.
            for (int y = 0; y < h; ++y) {
                auto *row = reinterpret_cast<quint32 *>(pixels + qsizetype(y) * stride);
                for (int x = 0; x < w; ++x)
                    row[x] = (row[x] >> 8) | (row[x] << 24);
            }
        }
    } else {
        {
            // Made on first use and kept by the engine for all threads, hence the lock around its
            // creation and the root context in place of this thread's own.
            SafeLockGuard pages(m_pagesLock);
            if (!m_glyphs)
                m_glyphs = std::make_unique<PainterGlyphCache>(fitz::rootContext());
        }
        QPainter painter(&image);
        // Device pixel (x0, y0) of the box becomes the image's top left corner.
        painter.translate(-bbox.x0, -bbox.y0);
        const QRect bounds(bbox.x0, bbox.y0, w, h);
        fz_device *dev = newPainterDeviceSafe(ctx, &painter, &bounds, m_glyphs.get());
        if (!dev)
            return false;
        code = runPage(ctx, pageNo, dev, m6, target, true, cookie);
        if (!code)
            code = closeDevice(ctx, dev);
        fz_drop_device(ctx, dev);
    }
    // A cancelled run returns normally with a half-drawn page: it is thrown away.
    return !code && !(cookieHolder && cookieHolder->cancelled());
}

// Draws the page into a rectangle of a painter the caller owns. The view adds no rotation, though
// the page's own still applies. The negated comparisons also turn away NaN sizes.
bool CPdfEngine::RenderIntoPainter(QPainter *painter, int pageNo, double x, double y,
                                   double width, double height, RenderTarget target)
{
    fz_context *ctx = fitz::threadContext();
    float m6[6];
    int box[4];
    if (!painter || !(width > 0) || !(height > 0)
        || !renderBox(ctx, pageNo, 1.0, 0, nullptr, m6, box) || box[2] <= 0 || box[3] <= 0)
        return false;
    {
        SafeLockGuard pages(m_pagesLock);
        if (!m_glyphs)
            m_glyphs = std::make_unique<PainterGlyphCache>(fitz::rootContext());
    }
    // Device space is the page in points at zoom 1; the painter maps that box onto the target.
    painter->save();
    // Qt applies the last call first: the box's corner moves to the origin, the box is scaled,
    // then moved to x, y. A box 612 wide drawn into a width of 306 is scaled by 0.5.
    painter->translate(x, y);
    painter->scale(width / box[2], height / box[3]);
    painter->translate(-box[0], -box[1]);
    // Intersecting keeps any clip the caller had set; restore below brings back the painter's
    // earlier state on success and failure alike.
    painter->setClipRect(QRect(box[0], box[1], box[2], box[3]), Qt::IntersectClip);
    const QRect bounds(box[0], box[1], box[2], box[3]);
    // Stays at -1 when no device could be made, so that case is reported as a failure.
    int code = -1;
    if (fz_device *dev = newPainterDeviceSafe(ctx, painter, &bounds, m_glyphs.get())) {
        // Recording is switched off, so this drawing adds no run to the cache, though a run
        // already there is still replayed.
        code = runPage(ctx, pageNo, dev, m6, target, false, nullptr);
        if (!code)
            code = closeDevice(ctx, dev);
        fz_drop_device(ctx, dev);
    }
    painter->restore();
    return code == 0;
}

RenderedFitzBitmap *CPdfEngine::renderBitmap(RenderImageCallback *callback, int pageNo,
                                             double zoom, int rotation, void *data,
                                             QlRect<double> *pageRect, RenderTarget target,
                                             RenderCookie *cookieHolder)
{
    fz_context *ctx = fitz::threadContext();
    float m6[6];
    int box[4];
    if (!callback || !renderBox(ctx, pageNo, zoom, rotation, pageRect, m6, box))
        return nullptr;
    const int w = box[2], h = box[3];
    // The host is first offered the geometry alone and may supply an image on that basis; then
    // nothing is rendered here.
    if (void *image = callback->CreateRenderImageI(pageNo, float(zoom), rotation, box[0], box[1],
                                                   w, h, data))
        return new RenderedFitzBitmap(callback, image, w, h);
    callback->DestroyRenderImage(nullptr);

    // Has to come before the multiplication below, where a negative size would turn into a huge
    // unsigned one.
    if (w <= 0 || h <= 0 || !fitz::pixmapWithinLimit(w, h, 4))
        return nullptr;
    // The host copies the pixels into an image of its own, so the thread's buffer serves one
    // rendering after another instead of a fresh page image each time; a buffer grown for an
    // unusually large rendering is not kept.
    thread_local std::vector<unsigned char> scratch;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    try {
        // The buffer only grows, and old pixels in it do no harm because renderPixels clears the
        // area it draws. A 1700 by 2200 rendering needs 14,960,000 bytes, just under the limit for
        // keeping it.
        if (scratch.size() < bytes)
            scratch.resize(bytes);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    RenderedFitzBitmap *out = nullptr;
    if (renderPixels(ctx, scratch.data(), w * 4, m6, box, pageNo, target, cookieHolder)) {
        if (void *image = callback->CreateRenderImage(scratch.data(), w, h, data))
            out = new RenderedFitzBitmap(callback, image, w, h);
    }
    // Swapping with an empty vector really releases the memory; clear would keep the capacity.
    if (scratch.size() > kKeptRenderBytes)
        std::vector<unsigned char>().swap(scratch);
    return out;
}

// Finds the box around what the page draws, in whole PDF units within the cropped page. A blank
// page or a failed run gives the whole rounded page; a page that cannot be loaded, or whose
// content lies outside it, gives zeros. While an annotation is set by SetRenderAnnot, it is that
// annotation's box.
QlRect<int> CPdfEngine::PageContentBox(int pageNo, RenderTarget target)
{
    fz_context *ctx = fitz::threadContext();
    const QlRect<double> media = PageMediabox(pageNo, m_crop);
    // The small tolerance keeps float noise from adding a unit: a right edge at 612.0005 gives
    // 612, not 613.
    const int x0 = int(std::floor(media.x + 0.001)), y0 = int(std::floor(media.y + 0.001));
    const int x1 = int(std::ceil(media.x + media.dx - 0.001));
    const int y1 = int(std::ceil(media.y + media.dy - 0.001));
    const QlRect<int> rounded{x0, y0, x1 - x0, y1 - y0};
    fz_page *page = keepPage(ctx, pageNo);
    if (!page)
        return QlRect<int>{0, 0, 0, 0};
    fz_drop_page(ctx, page);
    fz_rect drawn = fz_empty_rect;
    fz_device *dev = newBboxDevice(ctx, &drawn);
    if (!dev)
        return rounded;
    // The identity from PDF page space: the box comes out in PDF coordinates.
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    int code = runPage(ctx, pageNo, dev, identity, target, false);
    if (!code)
        code = closeDevice(ctx, dev);
    fz_drop_device(ctx, dev);
    if (code || fz_is_empty_rect(drawn))
        return rounded;
    const fz_rect pdf = drawn;
    const fz_rect clipped = fz_intersect_rect(pdf, fz_make_rect(float(x0), float(y0), float(x1), float(y1)));
    if (clipped.x1 - clipped.x0 < 1 || clipped.y1 - clipped.y0 < 1)
        return QlRect<int>{0, 0, 0, 0};
    // Rounded outward so no content is cut: 10.4 to 20.2 gives x 10 and width 11.
    return QlRect<int>{int(std::floor(clipped.x0)), int(std::floor(clipped.y0)),
                       int(std::ceil(clipped.x1) - std::floor(clipped.x0)),
                       int(std::ceil(clipped.y1) - std::floor(clipped.y0))};
}

// Two tests, the cheap one first. Showing one image takes a few instructions, such as q 612 0 0
// 792 0 0 cm /Im0 Do Q, which is 30 bytes, so a longer content stream rules the page out without
// recording it.
bool CPdfEngine::IsImagePage(int pageNo)
{
    fz_context *ctx = fitz::threadContext();
    if (pageNo < 1 || pageNo > m_pageCount)
        return false;
    int64_t length;
    {
        SafeLockGuard doc(m_docLock);
        length = contentLength(ctx, m_doc, pageNo);
    }
    if (length <= 0 || length > 100)
        return false;
    // The recorded run stays in the cache, so drawing this page for viewing soon afterwards
    // replays it.
    PdfPageRun *run = getPageRun(ctx, pageNo, false);
    if (!run)
        return false;
    const bool single = listIsSingleImage(ctx, run->list);
    dropPageRun(ctx, run, false);
    return single;
}

// The braces zero the cookie, so its abort flag starts out unset. The cookie must outlive every
// rendering it is given to.
RenderCookie::RenderCookie() : m_cookie(new fz_cookie{}) {}

RenderCookie::~RenderCookie()
{
    // The cast is needed, as deleting through a void pointer is undefined.
    delete static_cast<fz_cookie *>(m_cookie);
}

void RenderCookie::cancel()
{
    // MuPDF polls this plain int while it draws; a racy write is how it is meant to be used.
    __atomic_store_n(&static_cast<fz_cookie *>(m_cookie)->abort, 1, __ATOMIC_RELAXED);
}

bool RenderCookie::cancelled() const
{
    // Relaxed order is enough: the flag stands alone and no other data is published through it.
    return __atomic_load_n(&static_cast<fz_cookie *>(m_cookie)->abort, __ATOMIC_RELAXED) != 0;
}

// Takes a handle from GetAnnots, or null to draw whole pages again. It applies to every rendering
// of this engine until changed, and the handle is checked only when a page is run.
void CPdfEngine::SetRenderAnnot(void *annot)
{
    m_renderAnnot.store(annot);
}

namespace {

// The page's annotations in page order (pdf_first_annot and pdf_next_annot never raise).
std::vector<pdf_annot *> pageAnnots(fz_context *ctx, fz_page *page) noexcept
{
    std::vector<pdf_annot *> out;
    pdf_page *pdf = pdf_page_from_fz_page(ctx, page);
    // A handle stores a position in this list, so GetAnnots and resolveAnnot both have to walk the
    // annotations in this order.
    for (pdf_annot *a = pdf ? pdf_first_annot(ctx, pdf) : nullptr; a; a = pdf_next_annot(ctx, a))
        out.push_back(a);
    return out;
}

} // namespace

// Handles rather than the annotations themselves: those live in their page, and pinning every
// page asked about would keep a whole document loaded.
Vec<void *> *CPdfEngine::GetAnnots(int pageNo)
{
    // The caller gets a list even when the page cannot be loaded, an empty one then. The handles
    // in it point into the engine's own map and are not the caller's to free.
    auto *out = new Vec<void *>();
    fz_context *ctx = fitz::threadContext();
    fz_page *page = keepPage(ctx, pageNo);
    if (!page)
        return out;
    size_t count;
    {
        SafeLockGuard doc(m_docLock);
        count = pageAnnots(ctx, page).size();
    }
    fz_drop_page(ctx, page);
    SafeLockGuard pages(m_pagesLock);
    for (size_t i = 0; i < count; ++i) {
        const std::pair<int, int> key(pageNo, int(i));
        // emplace leaves an existing entry alone, so asking twice gives the same handles. Their
        // addresses are what is handed out, so the container must not move its elements when it
        // grows.
        const auto it = m_annotHandles.emplace(key, key).first;
        m_annotHandleSet.insert(&it->second);
        out->Append(&it->second);
    }
    return out;
}

// Turns a handle back into an annotation, loading its page again if it was evicted meanwhile. On
// success page holds a reference the caller must drop once done with the annotation, which lives
// only as long as its page; on failure both are null.
void *CPdfEngine::resolveAnnot(fz_context *ctx, const void *handle, fz_page **page)
{
    *page = nullptr;
    std::pair<int, int> where;
    {
        SafeLockGuard pages(m_pagesLock);
        // The pointer is looked up by value before it is followed, so one that GetAnnots did not
        // hand out is never read through.
        if (!handle || !m_annotHandleSet.count(handle))
            return nullptr;
        where = *static_cast<const std::pair<int, int> *>(handle);
    }
    fz_page *kept = keepPage(ctx, where.first);
    if (!kept)
        return nullptr;
    pdf_annot *annot = nullptr;
    {
        SafeLockGuard doc(m_docLock);
        const std::vector<pdf_annot *> annots = pageAnnots(ctx, kept);
        // The position is checked again, since the page may now have fewer annotations than when
        // the handle was made.
        if (size_t(where.second) < annots.size())
            annot = annots[size_t(where.second)];
    }
    if (!annot) {
        fz_drop_page(ctx, kept);
        return nullptr;
    }
    *page = kept;
    return annot;
}

// The crop is kept as fractions of the page box. Known boxes and recorded runs are stored
// uncropped, so neither has to be discarded when it changes.
void CPdfEngine::SetCropRect(QlRect<double> crop)
{
    m_crop = crop;
}

QlRect<double> CPdfEngine::GetCropRect()
{
    return m_crop;
}
