// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The MuPDF implementation of PdfEngine. MuPDF types appear only as opaque pointers here.

#include "PdfEngine.h"

#include <engine/core/SafeLock.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct fz_context fz_context;
typedef struct fz_display_list fz_display_list;
typedef struct fz_page fz_page;
typedef struct fz_stream fz_stream;
typedef struct pdf_document pdf_document;

class CPdfTocItem;
class PainterGlyphCache;

// A recorded page: its display list and a count of holders (the cache is one of them).
struct PdfPageRun
{
    int pageNo = 0;
    fz_display_list *list = nullptr;
    int refs = 0;
};

class CPdfEngine final : public PdfEngine
{
public:
    CPdfEngine();
    ~CPdfEngine() override;

    bool load(const qz_wchar *fileName, PasswordUI *passwordUI);

    BaseEngine *Clone() override;
    const qz_wchar *FileName() const override { return m_fileName; }
    int PageCount() const override { return m_pageCount; }
    int PageRotation(int pageNo) override;
    QlRect<double> PageMediabox(int pageNo) override;
    QlRect<double> PageMediabox(int pageNo, QlRect<double> crop) override;
    // Boxes are read from the file when first asked, so that opening a long document reads
    // only the pages it shows. A layout of every page asks through this instead: the box of a
    // page read already, or else the first page's box (and rotation) in its place, with
    // *estimated set; the page itself is not read. Pages the host describes are never estimated.
    QlRect<double> PageMediaboxOrEstimate(int pageNo, int *rotation, bool *estimated);
    QlRect<int> PageContentBox(int pageNo, RenderTarget target = Target_View) override;
    RenderedFitzBitmap *RenderBitmap(RenderImageCallback *callback, int pageNo, double zoom,
                                     int rotation, int interpolate, void *data,
                                     QlRect<double> *pageRect = nullptr,
                                     RenderTarget target = Target_View,
                                     bool unused = false) override;
    RenderedFitzBitmap *RenderBitmapCancellable(RenderImageCallback *callback, int pageNo,
                                                double zoom, int rotation,
                                                QlRect<double> *pageRect, RenderTarget target,
                                                RenderCookie *cookie) override;
    bool RenderSize(int pageNo, double zoom, int rotation, const QlRect<double> *pageRect,
                    int *width, int *height) override;
    bool RenderInto(unsigned char *pixels, int width, int height, int stride, int pageNo,
                    double zoom, int rotation, const QlRect<double> *pageRect = nullptr,
                    RenderTarget target = Target_View, RenderCookie *cookie = nullptr,
                    bool argb32 = false) override;
    bool RenderIntoPainter(QPainter *painter, int pageNo, double x, double y, double width,
                           double height, RenderTarget target = Target_Export) override;
    QlPoint<double> Transform(QlPoint<double> pt, int pageNo, float zoom, int rotation,
                              bool inverse = false) override;
    QlRect<double> Transform(QlRect<double> rect, int pageNo, float zoom, int rotation,
                             bool inverse = false) override;
    unsigned char *GetFileData(size_t *length) override;
    bool IsImagePage(int pageNo) override;
    int PreferredLayout() override;
    qz_wchar *GetProperty(const char *name) override;
    bool IsPrintingAllowed() override;
    bool IsCopyingTextAllowed() override;
    bool BenchLoadPage(int pageNo) override;
    void RunGC() override;
    void freePdfPage(int pageNo) override;
    bool SaveEmbedded(int objectNumber, LinkSaverUI &saver) override;
    char *GetDecryptionKey() override;
    void SetCropRect(QlRect<double> crop) override;
    void SetRenderAnnot(void *annot) override;
    Vec<void *> *GetAnnots(int pageNo) override;
    QlRect<double> GetCropRect() override;

    qz_wchar *ExtractPageText(int pageNo, const qz_wchar *lineSep, QlRect<int> **coords = nullptr,
                              RenderTarget target = Target_View, int textFlags = 0) override;
    bool HasElements(int pageNo) override;
    Vec<PageElement *> *GetElements(int pageNo) override;
    PageElement *GetElementAtPos(int pageNo, QlPoint<double> pt) override;

    // The outline and embedded files as a new tree (the caller deletes it), or null.
    CPdfTocItem *GetToCTree();
    bool HasToCTree();
    void ReleaseToCTree();
    // Runs a collection asked for while the document was busy (see RunGC).
    void collectIfPending();
    // The 1-based page a named destination points to, 0 when none.
    int GetNamedDestPageNo(const qz_wchar *name);

    bool hasPermission(int permission) override;
    void SetPageRenderer(PageRenderer renderer) override { m_renderer = renderer; }
    void SetMaxLoadedPages(int count) override;
    int LoadedPageCount() override;
    // Fonts the painter's glyph cache keeps alive.
    int GlyphCacheFontCount();

    // Engine internals shared with the page text, outline and display-model code.
    pdf_document *document() const { return m_doc; }
    SafeLock &documentLock() { return m_docLock; }
    SafeLock &pagesLock() { return m_pagesLock; }
    // A kept reference to a page (the caller drops it with fz_drop_page), loading it when
    // needed; null when it cannot be loaded.
    fz_page *keepPage(fz_context *ctx, int pageNo);
    // The MuPDF annotation (a pdf_annot) that a handle from GetAnnots names, with a kept
    // reference to its page in *page that the caller drops after use; null for a handle that
    // is not this engine's or an annotation no longer there. Call without the document lock.
    void *resolveAnnot(fz_context *ctx, const void *handle, fz_page **page);
    // The page-to-device matrix (six values a … f) for zoom and extra rotation; identity when
    // the page has no readable box.
    void viewctm(int pageNo, double zoom, int rotation, float out[6]);
    PdfPageRun *getPageRun(fz_context *ctx, int pageNo, bool tryOnly);
    void dropPageRun(fz_context *ctx, PdfPageRun *run, bool forceRemove);
    // Runs (or replays) a page onto a MuPDF device with a page-to-device matrix. Returns 0 or
    // a MuPDF error code. Does not drop the device.
    int runPage(fz_context *ctx, int pageNo, void *device, const float ctm[6], RenderTarget target,
                bool cacheRun, void *cookie = nullptr);
    DisplayModelCallback *host() const { return m_host; }

    // A page's links and text comments, read once (page space, normalised rectangles).
    struct LinkRecord
    {
        int kind;               // LinkKind
        QlRect<double> rect;
        std::string target;
        int destPageNo;
    };
    struct CommentRecord
    {
        QlRect<double> rect;
        std::string contents;
    };
    struct PageElements
    {
        std::vector<LinkRecord> links;
        std::vector<CommentRecord> comments;
    };

    // One entry of the outline or of the embedded files, read once.
    struct TocEntry
    {
        std::string title;
        int count = 0;
        LinkRecord link{-1, {0, 0, 0, 0}, std::string(), 0};
        int embeddedObject = 0;
        std::vector<TocEntry> children;
    };

private:
    RenderedFitzBitmap *renderBitmap(RenderImageCallback *callback, int pageNo, double zoom,
                                     int rotation, void *data, QlRect<double> *pageRect,
                                     RenderTarget target, RenderCookie *cookie);
    // The device pixels a rendering covers; false when the page cannot be loaded.
    bool renderBox(fz_context *ctx, int pageNo, double zoom, int rotation,
                   const QlRect<double> *pageRect, float m6[6], int box[4]);
    bool renderPixels(fz_context *ctx, unsigned char *pixels, int stride, const float m6[6],
                      const int box[4], int pageNo, RenderTarget target, RenderCookie *cookie,
                      bool argb32 = false);
    const PageElements *elementsOf(int pageNo);
    void linkifyPageText(int pageNo, PageElements &elements);
    bool loadFromStream(fz_context *ctx, fz_stream *stream, PasswordUI *passwordUI);
    bool finishLoading(fz_context *ctx);
    bool pageBox(fz_context *ctx, int pageNo, float box[4], int *rotate);
    // Every box not read yet, in one pass over the page tree: a caller walking all pages would
    // otherwise have each lookup walk the tree past every page before it.
    void readAllPageBoxes(fz_context *ctx);
    // A read box of the crop fractions (the host's for the page when askHost).
    QlRect<double> croppedBox(int pageNo, const float box[4], QlRect<double> crop, bool askHost);
    void touchPage(int pageNo);

    qz_wchar *m_fileName = nullptr;
    char *m_decryptionKey = nullptr;
    // The accepted password, kept in memory only so that clones can open the document.
    std::string m_password;
    std::string m_presetPassword;          // a clone's: tried instead of asking
    bool m_hasPresetPassword = false;
    bool m_encrypted = false;

    SafeLock m_docLock;
    pdf_document *m_doc = nullptr;
    int m_pageCount = 0;

    SafeLock m_pagesLock;
    std::vector<fz_page *> m_pages;
    // Page boxes and rotations as read once: the document is never changed after loading, and
    // asking them again would wait on the document lock behind whole page renders.
    struct KnownBox
    {
        float box[4];
        int rotate;
        bool known;
    };
    std::mutex m_boxesMutex;
    std::vector<KnownBox> m_boxes;
    int m_boxesReadAlone = 0;               // pages read one by one so far
    std::list<int> m_recentPages;           // most recent first
    // Handles GetAnnots handed out: a page and an annotation's place on it, so that the page
    // may be freed and loaded again. Kept for the engine's life (map nodes do not move).
    std::map<std::pair<int, int>, std::pair<int, int>> m_annotHandles;
    std::set<const void *> m_annotHandleSet;
    std::atomic<void *> m_renderAnnot{nullptr};
    // A collection asked for while a page was being drawn: the drawing runs it as it lets go.
    std::atomic<bool> m_collectPending{false};
    int m_maxLoadedPages = 16;
    PdfPageRun *m_runs[3] = {nullptr, nullptr, nullptr};
    std::list<int> m_recentRuns;            // pages lately run directly, most recent first
    std::unique_ptr<PainterGlyphCache> m_glyphs;

    std::map<int, PageElements> m_elements;   // guarded by the pages lock
    std::unique_ptr<std::vector<TocEntry>> m_outline;       // guarded by the document lock
    std::unique_ptr<std::vector<TocEntry>> m_attachments;
    QlRect<double> m_crop{0, 0, 1, 1};
    PasswordUI *m_passwordUI = nullptr;
    DisplayModelCallback *m_host = nullptr;
    PageRenderer m_renderer = PageRenderer::Painter;
};
