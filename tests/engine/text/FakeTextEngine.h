// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// An engine whose pages are texts with glyph rectangles the test chooses, so selection,
// region text and search can be checked against exact geometry.

#include <engine/fitz/PdfEngine.h>

#include <string>
#include <vector>

// Text and rectangles run in parallel: the unit at index i has its rectangle at index i. Both
// append methods push one entry to each, and code that fills the vectors directly must do the
// same. The methods return the page itself, so calls can be chained.
struct FakePage
{
    std::u16string text;
    std::vector<QlRect<int>> rects;
    QlRect<double> media{0, 0, 600, 800};
    // In degrees, as in 90 or 180. It is only reported through PageRotation and does not turn the
    // stored rectangles, so a test must supply them already turned.
    int rotation = 0;

    // Appends a line of glyphs 10 × 10 starting at (x, y), `advance` apart, then "\n".
    FakePage &line(const std::u16string &units, int x, int y, int advance = 10);
    // Appends one glyph with its own rectangle (no separator).
    FakePage &glyph(char16_t unit, QlRect<int> rect);
};

// Only the page count, rotation, media box and text come from the pages. The other overrides
// return fixed or empty answers that satisfy the abstract interface, so code under test must not
// depend on rendering, elements or annotations.
class FakeTextEngine final : public BaseEngine
{
public:
    explicit FakeTextEngine(std::vector<FakePage> pages)
        : pages(std::move(pages))
    {}

    std::vector<FakePage> pages;
    // Counts the calls of ExtractPageText, which lets a test prove that a cached page is not
    // extracted again.
    int extractions = 0;

    BaseEngine *Clone() override { return nullptr; }
    const qz_wchar *FileName() const override { return u"fake.pdf"; }
    int PageCount() const override { return int(pages.size()); }
    // Page numbers start at 1. The index is not checked here or in PageMediabox, so callers must
    // stay within 1 to PageCount().
    int PageRotation(int pageNo) override { return pages[size_t(pageNo - 1)].rotation; }
    QlRect<double> PageMediabox(int pageNo) override { return pages[size_t(pageNo - 1)].media; }
    // The rectangle passed in is ignored, and the stored media box is returned.
    QlRect<double> PageMediabox(int pageNo, QlRect<double>) override
    {
        return PageMediabox(pageNo);
    }
    QlRect<int> PageContentBox(int, RenderTarget) override { return {}; }
    RenderedFitzBitmap *RenderBitmap(RenderImageCallback *, int, double, int, int, void *,
                                     QlRect<double> *, RenderTarget, bool) override
    {
        return nullptr;
    }
    RenderedFitzBitmap *RenderBitmapCancellable(RenderImageCallback *, int, double, int,
                                                QlRect<double> *, RenderTarget,
                                                RenderCookie *) override
    {
        return nullptr;
    }
    // Points and rectangles come back unchanged at any zoom or rotation, so page and screen
    // coordinates are the same and expected values can be written directly.
    QlPoint<double> Transform(QlPoint<double> pt, int, float, int, bool) override { return pt; }
    QlRect<double> Transform(QlRect<double> r, int, float, int, bool) override { return r; }
    unsigned char *GetFileData(size_t *) override { return nullptr; }
    bool IsImagePage(int) override { return false; }
    int PreferredLayout() override { return 0; }
    qz_wchar *GetProperty(const char *) override { return nullptr; }
    bool IsPrintingAllowed() override { return true; }
    bool IsCopyingTextAllowed() override { return true; }
    bool BenchLoadPage(int) override { return true; }
    void RunGC() override {}
    void freePdfPage(int) override {}
    bool SaveEmbedded(int, LinkSaverUI &) override { return false; }
    char *GetDecryptionKey() override { return nullptr; }
    void SetCropRect(QlRect<double>) override {}
    QlRect<double> GetCropRect() override { return {}; }
    void SetRenderAnnot(void *) override {}
    Vec<void *> *GetAnnots(int) override { return nullptr; }
    qz_wchar *ExtractPageText(int pageNo, const qz_wchar *lineSep, QlRect<int> **coords,
                              RenderTarget target, int textFlags) override;
    bool HasElements(int) override { return false; }
    Vec<PageElement *> *GetElements(int) override { return nullptr; }
    PageElement *GetElementAtPos(int, QlPoint<double>) override { return nullptr; }
};
