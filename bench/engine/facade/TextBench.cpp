// SPDX-License-Identifier: AGPL-3.0-or-later
// Selection hit tests and search beside plain MuPDF work in the same run.
//   ClosestGlyph     the glyph closest to a pointer on a dense page (babel.pdf page 2), per
//                    call; raw walks MuPDF's structured text of the page for the nearest
//                    character centre. Goal: well under 100 µs per call, engine/raw ≤ 2.
//   SearchToEnd      a term absent from a 1,600-page document, searched to the end; raw is
//                    MuPDF in this process reading each page's text and searching it, over
//                    the document opened once. Goal: engine/raw ≤ 1.5.
//   SearchFirstHit   time to the first hit of a word of the same document (no baseline).

#include <engine/fitz/FitzContext.h>
#include <engine/fitz/PdfEngine.h>
#include <engine/fitz/TextSearch.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" {
#include <mupdf/fitz.h>
}

namespace {

std::string corpus(const char *name)
{
    return std::string(CORVANELLE_CORPUS_DIR) + "/pdf/" + name;
}

std::unique_ptr<PdfEngine> openEngine(const std::string &path)
{
    const std::u16string name = QString::fromStdString(path).toStdU16String();
    return std::unique_ptr<PdfEngine>(PdfEngine::CreateFromFileName(name.c_str(), nullptr));
}

// Pointer positions over a letter-size page, the same sequence in every run.
struct Pointer
{
    unsigned seed = 12345;
    double x() { return next() % 612; }
    double y() { return next() % 792; }
    unsigned next() { return seed = seed * 1103515245u + 12345u, (seed >> 8); }
};

void ClosestGlyph_raw(benchmark::State &state)
{
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    fz_document *doc = fz_open_document(ctx, corpus("babel.pdf").c_str());
    fz_stext_page *text = fz_new_stext_page_from_page_number(ctx, doc, 1, nullptr);
    const float height = text->mediabox.y1; // device y runs down
    Pointer p;
    for (auto _ : state) {
        const double x = p.x(), y = height - p.y();
        double best = 1e30;
        int index = 0, i = 0;
        for (fz_stext_block *b = text->first_block; b; b = b->next) {
            if (b->type != FZ_STEXT_BLOCK_TEXT)
                continue;
            for (fz_stext_line *l = b->u.t.first_line; l; l = l->next)
                for (fz_stext_char *c = l->first_char; c; c = c->next, ++i) {
                    const fz_rect r = fz_rect_from_quad(c->quad);
                    const double d = std::hypot(x - (r.x0 + r.x1) / 2, y - (r.y0 + r.y1) / 2);
                    if (d < best) {
                        best = d;
                        index = i;
                    }
                }
        }
        benchmark::DoNotOptimize(index);
    }
    fz_drop_stext_page(ctx, text);
    fz_drop_document(ctx, doc);
    fz_drop_context(ctx);
}

void ClosestGlyph_engine(benchmark::State &state)
{
    auto engine = openEngine(corpus("babel.pdf"));
    TextSelection sel(engine.get());
    if (!sel.VerifyText(2) || sel.pageLength(2) < 1000) {
        state.SkipWithError("page 2 is expected to be dense text");
        return;
    }
    Pointer p;
    for (auto _ : state)
        benchmark::DoNotOptimize(sel.FindClosestGlyph(2, p.x(), p.y()));
    state.counters["glyphs"] = sel.pageLength(2);
}

// A 1,600-page document made from the corpus with qpdf, once per run.
const std::string &bigDocument()
{
    static QTemporaryDir dir;
    static std::string path;
    if (path.empty()) {
        const QString out = dir.filePath("big.pdf");
        const QString src = QString::fromStdString(corpus("gnuplot.pdf"));
        QStringList args{"--empty", "--pages"};
        for (int i = 0; i < 5; ++i)
            args << src; // 5 × 311 pages
        args << src << "1-45"
             << "--" << out;
        if (QProcess::execute("qpdf", args) == 0)
            path = out.toStdString();
    }
    return path;
}

fz_document *openRaw(fz_context *ctx, const char *path) noexcept
{
    fz_document *doc = nullptr;
    fz_var(doc);
    fz_try(ctx) { doc = fz_open_document(ctx, path); }
    fz_catch(ctx) { doc = nullptr; }
    return doc;
}

// C values only in these frames. A page whose text MuPDF cannot read has no hits.
int searchPage(fz_context *ctx, fz_document *doc, int index, const char *term) noexcept
{
    int hits = 0;
    fz_stext_page *text = nullptr;
    fz_var(hits);
    fz_var(text);
    fz_try(ctx)
    {
        text = fz_new_stext_page_from_page_number(ctx, doc, index, nullptr);
        fz_quad quads[8];
        hits = fz_search_stext_page(ctx, text, term, nullptr, quads, 8);
    }
    fz_always(ctx) { fz_drop_stext_page(ctx, text); }
    fz_catch(ctx) { hits = 0; }
    return hits;
}

int pageCount(fz_context *ctx, fz_document *doc) noexcept
{
    int count = 0;
    fz_var(count);
    fz_try(ctx) { count = fz_count_pages(ctx, doc); }
    fz_catch(ctx) { count = 0; }
    return count;
}

int searchEveryPage(fz_context *ctx, fz_document *doc, const char *term)
{
    int hits = 0;
    for (int i = 0, n = pageCount(ctx, doc); i < n; ++i)
        hits += searchPage(ctx, doc, i, term);
    return hits;
}

void SearchToEnd_raw(benchmark::State &state)
{
    const std::string &path = bigDocument();
    if (path.empty()) {
        state.SkipWithError("qpdf could not build the document");
        return;
    }
    // MuPDF in this process over a document opened once, as the engine's is: each page's text
    // read and searched for the term.
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    fz_document *doc = openRaw(ctx, path.c_str());
    if (!doc) {
        fz_drop_context(ctx);
        state.SkipWithError("MuPDF cannot open the document");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(searchEveryPage(ctx, doc, "zqxjwvk"));
    fz_drop_document(ctx, doc);
    fz_drop_context(ctx);
}

void SearchToEnd_engine(benchmark::State &state)
{
    const std::string &path = bigDocument();
    if (path.empty()) {
        state.SkipWithError("qpdf could not build the document");
        return;
    }
    auto engine = openEngine(path);
    if (!engine || engine->PageCount() != 1600) {
        state.SkipWithError("expected 1,600 pages");
        return;
    }
    for (auto _ : state) {
        TextSearch search(engine.get(), nullptr);
        benchmark::DoNotOptimize(search.FindFirst(1, u"zqxjwvk"));
        if (search.findPage != 1601)
            state.SkipWithError("the search stopped early");
    }
}

void SearchFirstHit_engine(benchmark::State &state)
{
    const std::string &path = bigDocument();
    auto engine = path.empty() ? nullptr : openEngine(path);
    if (!engine) {
        state.SkipWithError("no document");
        return;
    }
    int page = 0;
    for (auto _ : state) {
        TextSearch search(engine.get(), nullptr);
        TextSearch *hit = search.FindFirst(1, u"splot ");
        page = hit ? hit->findPage : 0;
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hitPage"] = page;
}

} // namespace

BENCHMARK(ClosestGlyph_raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(ClosestGlyph_engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(SearchToEnd_raw)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SearchToEnd_engine)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SearchFirstHit_engine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
