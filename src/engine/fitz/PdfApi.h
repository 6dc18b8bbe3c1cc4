/* SPDX-License-Identifier: AGPL-3.0-or-later */
#pragma once

/* The flat PDF interface. A document is opened as a view, handed out as an integer handle that
 * every later call takes. Views are shared between threads by reference counts; the last
 * release deletes the view on whichever thread releases it. Page numbers are 1-based; numbers
 * past the page count are pages the host describes through its callbacks (blank pages and
 * pages borrowed from other views). Results: 0 for success, -1 for a view without a document,
 * unless stated otherwise. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int PDFViewMode; /* a display mode: 1 single page … 6 continuous book view */

/* The host's callbacks: fourteen pointer-sized entries in this order. Each receives the user
 * data first, except GetPassword, which receives it last. Any entry may be null. */
typedef struct PDFViewNotifyCallback
{
    void *userData;
    void (*Repaint)(void *user);
    void (*PageNoChanged)(void *user, int pageNo);
    /* Outputs arrive filled with the defaults x 0, y -1024, width 768, height 1024. */
    bool (*GetMediaRect)(void *user, int pageNo, double *x, double *y, double *width, double *height);
    /* Outputs arrive filled with the view's crop fractions. */
    bool (*GetCropRect)(void *user, int pageNo, double *x, double *y, double *width, double *height);
    long (*GetLinkPdf)(void *user, int pageNo, int *linkPageNo);
    int (*GetPageNoOfLinkPdf)(void *user, long linkView, int linkPageNo, int nearPageNo);
    void (*GetLinkPdfArray)(void *user, void **out);
    void (*UpdateScrollbars)(void *user, int canvasWidth, int canvasHeight);
    void *(*CreateRenderImageI)(void *user, int pageNo, float zoom, int rotation, int x, int y,
                                int width, int height, void *data);
    /* RGBA pixels, four bytes each, top row first; owned by the engine: copy them. */
    void *(*CreateRenderImage)(void *user, void *pixels, int width, int height, void *data);
    bool (*DestroyRenderImage)(void *user, void *image);
    bool (*StretchBlt)(void *user, void *image, float a, float b, float c, float d, float e,
                       float f, float g, float h);
    /* A qz_malloc'ed UTF-8 password the view frees, or null. */
    char *(*GetPassword)(const uint16_t *fileName, uint8_t *fileDigest, uint8_t *decryptionKeyOut,
                         bool *saveKey, void *user);
} PDFViewNotifyCallback;

long PDF_CreateAPI(void);
void PDF_DestroyAPI(long api);
/* Never 0; a view whose document failed to load is still a view (PDF_IsValid is false) and is
 * released like any other. The callback table is copied. */
long PDF_CreateView(long api, const uint16_t *path, PDFViewNotifyCallback *callbacks,
                    PDFViewMode mode, int startPage, int viewportWidth, int viewportHeight);
bool PDF_IsValid(long view);
void *PDF_GetInnerObject(long view); /* the view's display model, or null */
void PDF_LockRefView(long view);
void PDF_UnlockRefView(long view);
void PDF_DestroyView(long view);
void PDF_ClearCallback(long view);
int PDF_GetPageCount(long view, int *count);
int PDF_GetPageMediaRect(long view, int pageNo, double *x, double *y, double *width, double *height);
int PDF_GetPageRotation(long view, int pageNo);
// As PDF_GetPageMediaRect with the rotation, for a layout of every page: a page whose box was
// not read yet gives the first page's box and rotation and 1 (read when shown); 0 for a read
// box, -1 without a view.
int PDF_GetPageMediaRectOrEstimate(long view, int pageNo, double *x, double *y, double *width,
                                   double *height, int *rotation);
int PDF_GotoPage(long view, int pageNo);
int PDF_RelayoutView(long view, float zoomVirtual, int rotation);
int PDF_ResizeViewport(long view, int width, int height);
int PDF_SetCropRect(long view, double x, double y, double width, double height);
int PDF_DisableRender(long view, bool disable);
int PDF_FreePageNo(long view, int pageNo);
int PDF_RunGC(long view);
int PDF_CleanUp(long view);
long PDF_GetLinkPdf(long view, int pageNo, int *linkPageNo);
int PDF_GetPageNoOfLinkPdf(long view, long linkView, int linkPageNo, int nearPageNo);
void PDF_GetLinkPdfArray(long view, void **out);

#ifdef __cplusplus
}
#endif
