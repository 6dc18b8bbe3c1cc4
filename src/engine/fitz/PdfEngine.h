// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The PDF engine of one open document: page count, properties, permissions, page boxes and
// rotation, page-to-device transforms, and page rendering into host image objects.
//
// Page numbers are 1-based. Page space is the page's PDF space (points, y upward); a
// QlRect is one corner plus extent. Numbers past the page count are pages the host describes
// (blank or borrowed from another view) through the DisplayModelCallback given at load.
//
// Threads: any thread may call any operation. The engine serialises MuPDF work with its pages
// lock (taken first) and its document lock; each calling thread uses its own MuPDF context.
// This header is free of MuPDF and Qt.

#include <engine/core/EngineCallbacks.h>
#include <engine/core/QlGeometry.h>
#include <engine/runtime/QzTypes.h>

#include "Vec.h"

#include <cstddef>

class PageElement;
class QPainter;

typedef struct pdf_obj pdf_obj;

// What a rendering is for; MuPDF draws optional content for that usage.
enum RenderTarget { Target_View = 0, Target_Print = 1, Target_Export = 2 };

// Which device draws page bitmaps: the engine's own painter device (the default) or MuPDF's
// raster device.
enum class PageRenderer { Painter, Stock };

// Lets another thread stop a rendering. The rendering then ends early and yields nothing.
class RenderCookie
{
public:
    RenderCookie();
    ~RenderCookie();
    RenderCookie(const RenderCookie &) = delete;
    RenderCookie &operator=(const RenderCookie &) = delete;
    void cancel();
    bool cancelled() const;
    void *raw() const { return m_cookie; }   // the engine's own use

private:
    void *m_cookie;
};

// A rendered page area held as the host's image object; released through the callback that
// made it when this object is deleted.
class RenderedFitzBitmap
{
public:
    RenderedFitzBitmap(RenderImageCallback *callback, void *image, int width, int height);
    ~RenderedFitzBitmap();
    RenderedFitzBitmap(const RenderedFitzBitmap &) = delete;
    RenderedFitzBitmap &operator=(const RenderedFitzBitmap &) = delete;

    bool flag = false;          // for the holder's use; the engine never sets it
    void *image() const { return m_image; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    void *m_image;
    int m_width;
    int m_height;
    RenderImageCallback *m_callback;
};

// Receives the bytes of an embedded file.
class LinkSaverUI
{
public:
    virtual bool SaveEmbedded(const unsigned char *data, int length) = 0;

protected:
    ~LinkSaverUI() = default;
};

// Told when a file cannot be opened (the shell posts "PdfLoadError" {"fileName"}). The name is
// the path exactly as given to the engine. One process-wide reporter; null removes it.
using PdfLoadErrorReporter = void (*)(const qz_wchar *fileName);
void setPdfLoadErrorReporter(PdfLoadErrorReporter reporter);

class BaseEngine
{
public:
    virtual ~BaseEngine() = default;

    // A second, independent engine over the same document bytes (and password); null on failure.
    virtual BaseEngine *Clone() = 0;
    virtual const qz_wchar *FileName() const = 0;
    virtual int PageCount() const = 0;
    virtual int PageRotation(int pageNo) = 0;
    virtual QlRect<double> PageMediabox(int pageNo) = 0;
    virtual QlRect<double> PageMediabox(int pageNo, QlRect<double> crop) = 0;
    virtual QlRect<int> PageContentBox(int pageNo, RenderTarget target = Target_View) = 0;
    // The caller owns the result; null when the page cannot be rendered (or is too large).
    virtual RenderedFitzBitmap *RenderBitmap(RenderImageCallback *callback, int pageNo,
                                             double zoom, int rotation, int interpolate,
                                             void *data, QlRect<double> *pageRect = nullptr,
                                             RenderTarget target = Target_View,
                                             bool unused = false) = 0;
    // As RenderBitmap; null also when the cookie was cancelled before the page was finished.
    virtual RenderedFitzBitmap *RenderBitmapCancellable(RenderImageCallback *callback, int pageNo,
                                                        double zoom, int rotation,
                                                        QlRect<double> *pageRect,
                                                        RenderTarget target,
                                                        RenderCookie *cookie) = 0;
    // The size in pixels of a rendering of the page (or of pageRect of it) at zoom and extra
    // rotation; false when the page cannot be rendered or the rendering would be too large.
    virtual bool RenderSize(int pageNo, double zoom, int rotation, const QlRect<double> *pageRect,
                            int *width, int *height)
    {
        (void)pageNo, (void)zoom, (void)rotation, (void)pageRect, (void)width, (void)height;
        return false;
    }
    // Renders into pixels the caller owns, so that a caller rendering page after page reuses
    // one buffer: width × height as RenderSize gives them, `stride` bytes a row, RGBA with
    // premultiplied alpha, or with argb32 native 32-bit ARGB words (the order images are
    // painted in, so a caller painting the result needs no byte swap). They are cleared first
    // (white; transparent while one annotation is rendered). False when the page cannot be
    // rendered or the cookie was cancelled; the pixels are then unspecified.
    virtual bool RenderInto(unsigned char *pixels, int width, int height, int stride, int pageNo,
                            double zoom, int rotation, const QlRect<double> *pageRect = nullptr,
                            RenderTarget target = Target_View, RenderCookie *cookie = nullptr,
                            bool argb32 = false)
    {
        (void)pixels, (void)width, (void)height, (void)stride, (void)pageNo, (void)zoom;
        (void)rotation, (void)pageRect, (void)target, (void)cookie, (void)argb32;
        return false;
    }
    // Draws the page (the part the crop leaves) into `target` of a painter as vectors where
    // the painter's device keeps them (a PDF writer), stretched to fill it. False when the page
    // cannot be run; the painter's state is left as it was.
    virtual bool RenderIntoPainter(QPainter *painter, int pageNo, double x, double y,
                                   double width, double height, RenderTarget target = Target_Export)
    {
        (void)painter, (void)pageNo, (void)x, (void)y, (void)width, (void)height, (void)target;
        return false;
    }
    virtual QlPoint<double> Transform(QlPoint<double> pt, int pageNo, float zoom, int rotation,
                                      bool inverse = false) = 0;
    virtual QlRect<double> Transform(QlRect<double> rect, int pageNo, float zoom, int rotation,
                                     bool inverse = false) = 0;
    // A qz_malloc copy of the whole file; the caller frees it with qz_free.
    virtual unsigned char *GetFileData(size_t *length) = 0;
    virtual bool HasTextContent() { return true; }
    virtual bool IsImagePage(int pageNo) = 0;
    // 0 single, 1 facing, 2 facing with the first page alone; plus 16 for right to left.
    virtual int PreferredLayout() = 0;
    // A qz_malloc'ed UTF-16 copy of a document property ("PdfVersion", "Title" …), or null.
    virtual qz_wchar *GetProperty(const char *name) = 0;
    virtual bool IsPrintingAllowed() = 0;
    virtual bool IsCopyingTextAllowed() = 0;
    virtual float GetFileDPI() const { return 72.0f; }
    virtual const char *GetDefaultFileExt() const { return ".pdf"; }
    virtual bool BenchLoadPage(int pageNo) = 0;
    virtual void RunGC() = 0;
    virtual void freePdfPage(int pageNo) = 0;
    virtual bool SaveEmbedded(int objectNumber, LinkSaverUI &saver) = 0;
    // A qz_malloc copy of the 96-digit key (file MD5 then crypt key), or null.
    virtual char *GetDecryptionKey() = 0;
    virtual void SetCropRect(QlRect<double> crop) = 0;
    virtual QlRect<double> GetCropRect() = 0;
    // While set (an annotation handle from GetAnnots), renderings draw only that annotation,
    // on a transparent background. Null renders pages again.
    virtual void SetRenderAnnot(void *annot) = 0;
    // Handles of the page's annotations in page order, as a new list the caller deletes. They
    // stay valid as long as the engine, and asking for them changes nothing about which pages
    // stay loaded.
    virtual Vec<void *> *GetAnnots(int pageNo) = 0;

    // The page's text with lineSep after each line, as a new qz_malloc'ed UTF-16 string, or
    // null when the page cannot be run. With coords, *coords becomes a new[] array with one
    // rectangle per UTF-16 unit (page space, rounded outward; zero for separators) that the
    // caller deletes with delete[]. Codes below 32 read as spaces.
    virtual qz_wchar *ExtractPageText(int pageNo, const qz_wchar *lineSep,
                                      QlRect<int> **coords = nullptr,
                                      RenderTarget target = Target_View, int textFlags = 0) = 0;
    // True once the page's links were read.
    virtual bool HasElements(int pageNo) = 0;
    // The page's links (the document's, then web addresses found in its text), then its text
    // comments. The caller deletes the elements.
    // A new list (the caller deletes it and its elements); empty when the page cannot load.
    virtual Vec<PageElement *> *GetElements(int pageNo) = 0;
    // The first link, else the first text comment, under a page-space point; or null.
    virtual PageElement *GetElementAtPos(int pageNo, QlPoint<double> pt) = 0;
};

class PdfEngine : public BaseEngine
{
public:
    // Opens a document; null when the path is null or the document cannot be loaded.
    // A path may end in ":num:gen" pairs naming PDF streams embedded in it, innermost last.
    static PdfEngine *CreateFromFileName(const qz_wchar *fileName, PasswordUI *passwordUI);

    virtual bool hasPermission(int permission) = 0;
    virtual void SetPageRenderer(PageRenderer renderer) = 0;
    // Pages kept loaded beyond those in use; older ones are freed and reload on demand.
    virtual void SetMaxLoadedPages(int count) = 0;
    virtual int LoadedPageCount() = 0;
};
