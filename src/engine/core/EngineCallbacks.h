// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The interfaces through which the engine, its display model and text search call back into
// their owner (the flat PDF interface implements them for the host). Strings are the engine's
// UTF-16 units; a returned string is allocated with qz_malloc and the engine frees it.

#include <engine/core/QlGeometry.h>
#include <engine/runtime/QzTypes.h>

class DisplayModel;

class PasswordUI
{
public:
    // Asked when a document needs a password. fileDigest identifies the file; when the owner
    // knows a saved key it writes it to decryptionKeyOut instead and returns null. *saveKey
    // tells the engine to remember the key. Returns a qz_malloc'ed password, or null to give up.
    virtual qz_wchar *GetPassword(const qz_wchar *fileName, uint8_t *fileDigest,
                                  uint8_t *decryptionKeyOut, bool *saveKey) = 0;

protected:
    ~PasswordUI() = default;
};

class TextSearchTracker
{
public:
    // Called as search moves through the document; return false to stop searching.
    virtual bool FindUpdateStatus(int pageNo, int pageCount) = 0;

protected:
    ~TextSearchTracker() = default;
};

class DisplayModelCallback : public PasswordUI, public TextSearchTracker
{
public:
    virtual void Repaint() = 0;
    virtual void PageNoChanged(int pageNo) = 0;
    // Boxes of pages the owner describes itself (pages beyond the document's own).
    virtual bool GetMediaRect(int pageNo, double *x, double *y, double *dx, double *dy) = 0;
    virtual bool GetCropRect(int pageNo, double *x, double *y, double *dx, double *dy) = 0;
    // The view lending a borrowed page, and that page's number in it.
    virtual long GetLinkPdf(int pageNo, int *linkPageNo) = 0;
    virtual void UpdateScrollbars(QlSize<int> canvas) = 0;
    virtual void RenderPage(int pageNo) = 0;
    virtual int GetScreenDPI() = 0;
    virtual void CleanUp(DisplayModel *model) = 0;
    virtual ~DisplayModelCallback() = default;
};

class RenderImageCallback
{
public:
    // A page image the owner makes itself, or null to let the engine render.
    virtual void *CreateRenderImageI(int pageNo, float zoom, int rotation, int x, int y,
                                     int width, int height, void *data) = 0;
    // Wraps rendered pixels into an owner image object.
    virtual void *CreateRenderImage(void *pixels, int width, int height, void *data) = 0;
    // Releases an object made by the two calls above; null is allowed.
    virtual bool DestroyRenderImage(void *image) = 0;
    virtual bool StretchBlt(void *image, float a, float b, float c, float d, float e, float f,
                            float g, float h) = 0;

protected:
    ~RenderImageCallback() = default;
};
