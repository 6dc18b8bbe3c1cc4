// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF engine beside direct MuPDF calls doing the same work in the same run.
//   OpenRender        open gnuplot.pdf, render page 1 at 96 dpi
//   RenderLists50     pages 1–50 replayed from display lists at 96 dpi (device cost)
//   RenderPages50     pages 1–50 rendered from the document at 96 dpi (engine overhead)
//   TextAllPages      text of every page of babel.pdf
// Goals: painter/raw ≤ 1.5 on the lists, engine/raw ≤ 1.1 with the stock device, text ≤ 1.3.
// PagingMemory prints the peak resident memory after paging through all of gnuplot.pdf.

#include "EngineBenchSupport.h"

#include <engine/fitz/FitzContext.h>
#include <engine/fitz/PainterDevice.h>
#include <engine/fitz/PdfEngine.h>
#include <engine/runtime/QzOs.h>

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
}

namespace {

using namespace benchengine;

// PDF lengths are in points, 72 to the inch, so this factor gives pixels at 96 dpi: a page of 612
// by 792 points becomes 816 by 1056 pixels.
constexpr float kZoom = 96.0f / 72.0f;

// Keeps the rendered pixels' first byte so the work cannot be optimised away.
class NullHost final : public RenderImageCallback
{
public:
    void *CreateRenderImageI(int, float, int, int, int, int, int, void *) override { return nullptr; }
    void *CreateRenderImage(void *pixels, int, int, void *) override
    {
        sink += *static_cast<unsigned char *>(pixels);
        // The handle only has to be non-null, so the host hands out itself and allocates nothing.
        // The cost of an image copy therefore stays out of the engine's times.
        return this;
    }
    // Nothing may be freed here, because the handle is the host itself, a local variable of the
    // running benchmark.
    bool DestroyRenderImage(void *) override { return true; }
    bool StretchBlt(void *, float, float, float, float, float, float, float, float) override
    {
        return true;
    }
    unsigned sink = 0;
};

// --- raw MuPDF (C values only in fz_try frames) ---

fz_display_list *rawList(fz_context *ctx, fz_document *doc, int index, fz_rect *bounds) noexcept
{
    fz_display_list *list = nullptr;
    // MuPDF reports errors with longjmp. Without fz_var a local assigned inside fz_try could hold
    // a stale value once the jump lands.
    fz_var(list);
    fz_try(ctx)
    {
        // A failed load jumps straight to the outer catch. The inner fz_try starts only once there
        // is a page to drop, so the page needs no fz_var.
        fz_page *page = fz_load_page(ctx, doc, index);
        *bounds = fz_bound_page(ctx, page);
        fz_try(ctx) { list = fz_new_display_list_from_page(ctx, page); }
        fz_always(ctx) { fz_drop_page(ctx, page); }
        // Passes the error on after the page is dropped, so that the outer catch turns every
        // failure into a null list.
        fz_catch(ctx) { fz_rethrow(ctx); }
    }
    fz_catch(ctx) { list = nullptr; }
    return list;
}

// Returns 1 only if the whole replay succeeded. The pixmap is created and dropped per call, as the
// painter variant creates an image per page.
int rawReplay(fz_context *ctx, fz_display_list *list, fz_rect bounds, unsigned *sink) noexcept
{
    fz_pixmap *pix = nullptr;
    fz_device *dev = nullptr;
    int ok = 0;
    fz_var(pix);
    fz_var(dev);
    fz_var(ok);
    fz_try(ctx)
    {
        const fz_matrix ctm = fz_scale(kZoom, kZoom);
        // Scale first, then round outwards to whole pixels: 595 by 842 points scale to 793.33 by
        // 1122.67 and give a box of 794 by 1123.
        const fz_irect box = fz_round_rect(fz_transform_rect(bounds, ctm));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
        // The pixmap has an alpha channel and 0xff fills that too, so the page starts as opaque
        // white.
        fz_clear_pixmap_with_value(ctx, pix, 0xff);
        // The device gets the identity because the zoom is passed to fz_run_display_list. Giving
        // it to both would scale the page twice.
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_display_list(ctx, list, dev, ctm, fz_infinite_rect, nullptr);
        // Closing completes the drawing still pending in the device, so it has to come before the
        // samples are read.
        fz_close_device(ctx, dev);
        *sink += fz_pixmap_samples(ctx, pix)[0];
        ok = 1;
    }
    fz_always(ctx)
    {
        // Both drop functions accept null, so this also serves a failure before the pixmap or the
        // device existed.
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

// The painter and the glyph cache belong to the caller. A longjmp out of this frame would skip C++
// destructors, so objects that need one must not be created here.
int painterReplay(fz_context *ctx, fz_display_list *list, QPainter *painter, const QRect *bounds,
                  PainterGlyphCache *glyphs) noexcept
{
    fz_device *dev = nullptr;
    int ok = 0;
    fz_var(dev);
    fz_var(ok);
    fz_try(ctx)
    {
        dev = newPainterDevice(ctx, painter, *bounds, glyphs);
        fz_run_display_list(ctx, list, dev, fz_scale(kZoom, kZoom), fz_infinite_rect, nullptr);
        fz_close_device(ctx, dev);
        ok = 1;
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

// Adds the page's characters to *chars without resetting it, so the caller's total runs across
// pages and iterations.
int rawText(fz_context *ctx, fz_document *doc, int index, size_t *chars) noexcept
{
    fz_page *page = nullptr;
    fz_stext_page *text = nullptr;
    int ok = 0;
    fz_var(page);
    fz_var(text);
    fz_var(ok);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, index);
        text = fz_new_stext_page_from_page(ctx, page, nullptr);
        // The type check must come before u.t is read: u is a union, and its t member is valid
        // only for text blocks.
        for (fz_stext_block *b = text->first_block; b; b = b->next)
            if (b->type == FZ_STEXT_BLOCK_TEXT)
                for (fz_stext_line *l = b->u.t.first_line; l; l = l->next)
                    for (fz_stext_char *c = l->first_char; c; c = c->next)
                        ++*chars;
        ok = 1;
    }
    fz_always(ctx)
    {
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

// Owns the document and the display lists, but only borrows the context. lists[i] and bounds[i]
// describe the same page, so the two vectors must grow together.
struct Lists
{
    fz_context *ctx = fitz::threadContext();
    fz_document *doc = nullptr;
    std::vector<fz_display_list *> lists;
    std::vector<fz_rect> bounds;
    explicit Lists(int count)
    {
        doc = rawOpen(ctx, corpusPdf("gnuplot.pdf").c_str());
        for (int i = 0; doc && i < count; ++i) {
            fz_rect b;
            fz_display_list *l = rawList(ctx, doc, i, &b);
            // Stops at the first page that fails. b may be unset then, so nothing is stored, and
            // the vectors can be shorter than count.
            if (!l)
                break;
            lists.push_back(l);
            bounds.push_back(b);
        }
    }
    ~Lists()
    {
        for (fz_display_list *l : lists)
            fz_drop_display_list(ctx, l);
        fz_drop_document(ctx, doc);
    }
};

// The document is opened and dropped inside the timed loop, so each iteration pays for opening the
// file as well as for page index 0.
void OpenRender_raw(benchmark::State &state)
{
    fz_context *ctx = fitz::threadContext();
    unsigned sink = 0;
    for (auto _ : state) {
        fz_document *doc = rawOpen(ctx, corpusPdf("gnuplot.pdf").c_str());
        if (!doc || !rawRenderPage(ctx, doc, 0, kZoom, &sink)) {
            state.SkipWithError("cannot render");
            // Dropping a null document does nothing, so one branch handles both a failed open and
            // a failed render.
            fz_drop_document(ctx, doc);
            break;
        }
        fz_drop_document(ctx, doc);
    }
    benchmark::DoNotOptimize(sink);
}

void openRenderEngine(benchmark::State &state, PageRenderer renderer)
{
    NullHost host;
    for (auto _ : state) {
        auto engine = openEngine(corpusPdf("gnuplot.pdf"));
        if (!engine) {
            state.SkipWithError("cannot open");
            break;
        }
        engine->SetPageRenderer(renderer);
        // The caller owns the returned bitmap. Page 1 here is index 0 in the raw calls.
        delete engine->RenderBitmap(&host, 1, kZoom, 0, 1, nullptr);
    }
    benchmark::DoNotOptimize(host.sink);
}

void OpenRender_engine(benchmark::State &state) { openRenderEngine(state, PageRenderer::Stock); }
void OpenRender_painter(benchmark::State &state) { openRenderEngine(state, PageRenderer::Painter); }

void RenderLists50_raw(benchmark::State &state)
{
    // The lists are built before timing starts, so the loop measures replay and pixel work, not
    // the reading of page contents.
    Lists lists(50);
    unsigned sink = 0;
    for (auto _ : state)
        for (size_t i = 0; i < lists.lists.size(); ++i)
            rawReplay(lists.ctx, lists.lists[i], lists.bounds[i], &sink);
    benchmark::DoNotOptimize(sink);
}

void RenderLists50_painter(benchmark::State &state)
{
    Lists lists(50);
    // One cache serves all pages and iterations, so what it keeps from one replay is there for the
    // next.
    PainterGlyphCache glyphs(fitz::rootContext());
    for (auto _ : state) {
        for (size_t i = 0; i < lists.lists.size(); ++i) {
            // The same box as in rawReplay, so both variants cover the same pixels.
            const fz_irect box = fz_round_rect(
                fz_transform_rect(lists.bounds[i], fz_scale(kZoom, kZoom)));
            QImage img(box.x1 - box.x0, box.y1 - box.y0, QImage::Format_RGBA8888_Premultiplied);
            // A new QImage has undefined contents. White matches the cleared pixmap of the raw
            // variant.
            img.fill(Qt::white);
            QPainter painter(&img);
            // Moves the box's corner to the image's origin: with a box starting at (10, 20),
            // device pixel (10, 20) lands on image pixel (0, 0).
            painter.translate(-box.x0, -box.y0);
            // These bounds stay in device coordinates, before the painter's translation.
            const QRect bounds(box.x0, box.y0, img.width(), img.height());
            painterReplay(lists.ctx, lists.lists[i], &painter, &bounds, &glyphs);
            painter.end();
            benchmark::DoNotOptimize(img.constBits()[0]);
        }
    }
}

void RenderPages50_raw(benchmark::State &state)
{
    fz_context *ctx = fitz::threadContext();
    fz_document *doc = rawOpen(ctx, corpusPdf("gnuplot.pdf").c_str());
    unsigned sink = 0;
    for (auto _ : state)
        for (int i = 0; i < 50; ++i)
            rawRenderPage(ctx, doc, i, kZoom, &sink);
    fz_drop_document(ctx, doc);
    benchmark::DoNotOptimize(sink);
}

void RenderPages50_engine(benchmark::State &state)
{
    auto engine = openEngine(corpusPdf("gnuplot.pdf"));
    // With the stock device on the engine's side, the ratio to the raw run shows the engine's
    // overhead rather than a difference between devices.
    engine->SetPageRenderer(PageRenderer::Stock);
    NullHost host;
    for (auto _ : state)
        for (int page = 1; page <= 50; ++page)
            delete engine->RenderBitmap(&host, page, kZoom, 0, 1, nullptr);
    benchmark::DoNotOptimize(host.sink);
}

void RenderPages50_painter(benchmark::State &state)
{
    // No renderer is chosen here, so this measures the one openEngine leaves in place. A change of
    // that default changes what the result means.
    auto engine = openEngine(corpusPdf("gnuplot.pdf"));
    NullHost host;
    for (auto _ : state)
        for (int page = 1; page <= 50; ++page)
            delete engine->RenderBitmap(&host, page, kZoom, 0, 1, nullptr);
    benchmark::DoNotOptimize(host.sink);
}

void TextAllPages_raw(benchmark::State &state)
{
    fz_context *ctx = fitz::threadContext();
    fz_document *doc = rawOpen(ctx, corpusPdf("babel.pdf").c_str());
    const int pages = doc ? fz_count_pages(ctx, doc) : 0;
    size_t chars = 0;
    for (auto _ : state)
        for (int i = 0; i < pages; ++i)
            rawText(ctx, doc, i, &chars);
    fz_drop_document(ctx, doc);
    benchmark::DoNotOptimize(chars);
}

void TextAllPages_engine(benchmark::State &state)
{
    auto engine = openEngine(corpusPdf("babel.pdf"));
    // A zero-terminated separator string holding one newline.
    static const qz_wchar sep[] = {'\n', 0};
    size_t chars = 0;
    for (auto _ : state) {
        for (int page = 1; page <= engine->PageCount(); ++page) {
            QlRect<int> *coords = nullptr;
            qz_wchar *text = engine->ExtractPageText(page, sep, &coords);
            // Counts up to the terminating zero. A null text counts as empty.
            for (qz_wchar *p = text; p && *p; ++p)
                ++chars;
            // The two results need different deallocators: qz_free for the text, delete[] for the
            // rectangles.
            qz_free(text);
            delete[] coords;
        }
    }
    benchmark::DoNotOptimize(chars);
}

// Reads the process's peak resident size in kB, or -1 if the file or its line is missing. For
// "VmHWM:   204800 kB", atol skips the blanks, stops after the digits and yields 204800, which is
// 200 MB. The peak never falls when memory is freed.
long peakRssKb()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

void PagingMemory(benchmark::State &state)
{
    NullHost host;
    long before = peakRssKb();
    int loaded = 0;
    for (auto _ : state) {
        auto engine = openEngine(corpusPdf("gnuplot.pdf"));
        for (int page = 1; page <= engine->PageCount(); ++page) {
            // Half scale keeps the bitmaps small: 612 by 792 points become 306 by 396 pixels.
            // Bitmap and text are released page by page, so they do not pile up in the peak.
            delete engine->RenderBitmap(&host, page, 0.5, 0, 1, nullptr);
            static const qz_wchar sep[] = {'\n', 0};
            qz_free(engine->ExtractPageText(page, sep));
        }
        // Must be read while the engine is alive, as it goes away at the end of the iteration.
        loaded = engine->LoadedPageCount();
    }
    state.counters["peakRssMB"] = double(peakRssKb()) / 1024.0;
    state.counters["peakBeforeMB"] = double(before) / 1024.0;
    state.counters["pagesKept"] = loaded;
    std::printf("Paging through gnuplot.pdf: peak resident %.1f MB (%.1f MB before), %d pages "
                "kept loaded\n",
                double(peakRssKb()) / 1024.0, double(before) / 1024.0, loaded);
}

} // namespace

// First, so that its peak is not another benchmark's.
BENCHMARK(PagingMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
// These benchmarks set no iteration count, so the library repeats each loop until its timing is
// steady enough. Loop bodies must therefore be repeatable.
BENCHMARK(OpenRender_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenRender_engine)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenRender_painter)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderLists50_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderLists50_painter)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderPages50_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderPages50_engine)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderPages50_painter)->Unit(benchmark::kMillisecond);
BENCHMARK(TextAllPages_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(TextAllPages_engine)->Unit(benchmark::kMillisecond);
