// SPDX-License-Identifier: AGPL-3.0-or-later
// Page renders through the facade beside the engine rendering into one reused buffer, and that
// beside MuPDF alone, pages 1–50 of gnuplot.pdf at 96 dpi, in the same run.
//   Render50_raw       MuPDF's draw device into a fresh pixmap per page, as `mutool draw` does
//   Render50_reused    the engine (stock device) into one buffer the caller reuses
//   Render50_facade    PdfObjCAPI::renderPage, an image per page handed to the caller
//   Render50_copied    RenderBitmap to a host that copies the pixels into an image of its own,
//                      the view's path (the facade's too until it rendered into its image)
// FacadeRatio renders them in alternating rounds and prints the ratios and the minor page
// faults of each. Goals: facade/reused ≤ 1.1, reused/raw ≤ 1.1.

#include "EngineBenchSupport.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/FitzContext.h>
#include <engine/fitz/PdfEngine.h>

#include <QImage>
#include <QString>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
}

namespace {

using benchengine::corpusPdf;
using benchengine::rawOpen;
using benchengine::rawRenderPage;

constexpr float kZoom = 96.0f / 72.0f;
constexpr int kPages = 50;

std::unique_ptr<PdfEngine> openEngine()
{
    std::unique_ptr<PdfEngine> engine = benchengine::openEngine(corpusPdf("gnuplot.pdf"));
    if (engine)
        engine->SetPageRenderer(PageRenderer::Stock);
    return engine;
}

struct Raw
{
    fz_context *ctx = fitz::threadContext();
    fz_document *doc = rawOpen(ctx, corpusPdf("gnuplot.pdf").c_str());
    unsigned sink = 0;
    ~Raw() { fz_drop_document(ctx, doc); }
    bool renderAll()
    {
        for (int i = 0; i < kPages; ++i)
            if (!doc || !rawRenderPage(ctx, doc, i, kZoom, &sink))
                return false;
        return true;
    }
};

// One buffer for every page, grown only when a page needs more.
struct Reused
{
    std::unique_ptr<PdfEngine> engine = openEngine();
    std::vector<unsigned char> buffer;
    unsigned sink = 0;
    bool renderAll()
    {
        for (int page = 1; page <= kPages; ++page) {
            int w = 0, h = 0;
            if (!engine || !engine->RenderSize(page, kZoom, 0, nullptr, &w, &h))
                return false;
            buffer.resize(std::max(buffer.size(), size_t(w) * size_t(h) * 4));
            if (!engine->RenderInto(buffer.data(), w, h, w * 4, page, kZoom, 0))
                return false;
            sink += buffer[0];
        }
        return true;
    }
};

struct Facade
{
    std::unique_ptr<PdfEngine> engine = openEngine();
    unsigned sink = 0;
    bool renderAll()
    {
        for (int page = 1; page <= kPages; ++page) {
            if (!engine)
                return false;
            const QImage image = PdfObjCAPI::renderPage(engine.get(), page, kZoom,
                                                        engine->PageMediabox(page), false);
            if (image.isNull())
                return false;
            sink += image.constBits()[0];
        }
        return true;
    }
};

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Copies the engine's pixels into an image of its own.
class CopyingHost final : public RenderImageCallback
{
public:
    void *CreateRenderImageI(int, float, int, int, int, int, int, void *) override { return nullptr; }
    void *CreateRenderImage(void *pixels, int width, int height, void *) override
    {
        return new QImage(QImage(static_cast<const uchar *>(pixels), width, height, width * 4,
                                 QImage::Format_RGBA8888_Premultiplied)
                              .copy());
    }
    bool DestroyRenderImage(void *image) override
    {
        delete static_cast<QImage *>(image);
        return true;
    }
    bool StretchBlt(void *, float, float, float, float, float, float, float, float) override
    {
        return true;
    }
};

struct Copied
{
    std::unique_ptr<PdfEngine> engine = openEngine();
    CopyingHost host;
    unsigned sink = 0;
    bool renderAll()
    {
        for (int page = 1; page <= kPages; ++page) {
            std::unique_ptr<RenderedFitzBitmap> bmp(
                engine ? engine->RenderBitmap(&host, page, kZoom, 0, 1, nullptr) : nullptr);
            if (!bmp)
                return false;
            sink += static_cast<const QImage *>(bmp->image())->constBits()[0];
        }
        return true;
    }
};

template <class Runner>
void renderLoop(benchmark::State &state)
{
    Runner runner;
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        if (!runner.renderAll()) {
            state.SkipWithError("cannot render");
            break;
        }
    }
    state.counters["faults/page"] =
        double(minorFaults() - faultsBefore) / double(kPages * std::max<long>(1, state.iterations()));
    benchmark::DoNotOptimize(runner.sink);
}

void Render50_raw(benchmark::State &state) { renderLoop<Raw>(state); }
void Render50_reused(benchmark::State &state) { renderLoop<Reused>(state); }
void Render50_facade(benchmark::State &state) { renderLoop<Facade>(state); }
void Render50_copied(benchmark::State &state) { renderLoop<Copied>(state); }

// Seconds and minor page faults of one round of 50 pages.
template <class Runner>
bool timeRound(Runner &runner, double *seconds, long *faults)
{
    const long faultsBefore = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = runner.renderAll();
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *faults = minorFaults() - faultsBefore;
    return ok;
}

// All four in alternating rounds, the fastest round of each kept, so that a slow moment of a
// shared machine weighs on all of them alike.
void FacadeRatio(benchmark::State &state)
{
    Raw raw;
    Reused reused;
    Facade facade;
    Copied copied;
    constexpr int kKinds = 4;
    double best[kKinds] = {1e9, 1e9, 1e9, 1e9};
    long faults[kKinds] = {0, 0, 0, 0};
    for (auto _ : state) {
        for (int round = 0; round < 15; ++round) {
            double s[kKinds];
            long f[kKinds];
            if (!timeRound(raw, &s[0], &f[0]) || !timeRound(reused, &s[1], &f[1])
                || !timeRound(facade, &s[2], &f[2]) || !timeRound(copied, &s[3], &f[3])) {
                state.SkipWithError("cannot render");
                return;
            }
            for (int i = 0; i < kKinds; ++i) {
                best[i] = std::min(best[i], s[i]);
                faults[i] = round == 0 ? f[i] : std::min(faults[i], f[i]);
            }
        }
    }
    const double facadeRatio = best[2] / best[1];
    const double reusedRatio = best[1] / best[0];
    const double copiedRatio = best[3] / best[1];
    state.counters["facade/reused"] = facadeRatio;
    state.counters["reused/raw"] = reusedRatio;
    state.counters["copied/reused"] = copiedRatio;
    std::printf("Render 50 pages at 96 dpi, fastest of 15 rounds (minor page faults):\n"
                "  raw MuPDF %.1f ms (%ld), engine into a reused buffer %.1f ms (%ld),\n"
                "  facade %.1f ms (%ld), RenderBitmap with a copying host %.1f ms (%ld)\n"
                "facade/reused = %.3f (goal <= 1.1), reused/raw = %.3f (goal <= 1.1), "
                "copied/reused = %.3f\n",
                best[0] * 1e3, faults[0], best[1] * 1e3, faults[1], best[2] * 1e3, faults[2],
                best[3] * 1e3, faults[3], facadeRatio, reusedRatio, copiedRatio);
    benchmark::DoNotOptimize(raw.sink + reused.sink + facade.sink + copied.sink);
}

} // namespace

BENCHMARK(Render50_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(Render50_reused)->Unit(benchmark::kMillisecond);
BENCHMARK(Render50_facade)->Unit(benchmark::kMillisecond);
BENCHMARK(Render50_copied)->Unit(benchmark::kMillisecond);
BENCHMARK(FacadeRatio)->Unit(benchmark::kMillisecond)->Iterations(1);
