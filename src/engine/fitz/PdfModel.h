// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A view of the flat PDF interface: owns the display model and forwards the engine's callbacks
// to the host's table. Its address is the view handle.

#include "PdfApi.h"

#include <engine/core/EngineCallbacks.h>
#include <engine/core/SafeLock.h>

#include <atomic>

class DisplayModel;

class PdfModel final : public DisplayModelCallback, public RenderImageCallback
{
public:
    PdfModel(long api, const PDFViewNotifyCallback *callbacks);
    ~PdfModel() override;

    DisplayModel *model = nullptr;   // owned; null when the document failed to load
    long api;

    void lockRef();
    // Drops a reference; true when it was the last (the caller deletes the view).
    bool unlockRef();
    void clearCallbacks();

    // DisplayModelCallback
    qz_wchar *GetPassword(const qz_wchar *fileName, uint8_t *fileDigest,
                          uint8_t *decryptionKeyOut, bool *saveKey) override;
    bool FindUpdateStatus(int, int) override { return true; }
    void Repaint() override;
    void PageNoChanged(int pageNo) override;
    bool GetMediaRect(int pageNo, double *x, double *y, double *dx, double *dy) override;
    bool GetCropRect(int pageNo, double *x, double *y, double *dx, double *dy) override;
    long GetLinkPdf(int pageNo, int *linkPageNo) override;
    void UpdateScrollbars(QlSize<int> canvas) override;
    void RenderPage(int) override {}
    int GetScreenDPI() override { return 96; }
    void CleanUp(DisplayModel *) override {}

    int GetPageNoOfLinkPdf(long linkView, int linkPageNo, int nearPageNo);
    void GetLinkPdfArray(void **out);

    // RenderImageCallback
    void *CreateRenderImageI(int pageNo, float zoom, int rotation, int x, int y, int width,
                             int height, void *data) override;
    void *CreateRenderImage(void *pixels, int width, int height, void *data) override;
    bool DestroyRenderImage(void *image) override;
    bool StretchBlt(void *image, float a, float b, float c, float d, float e, float f, float g,
                    float h) override;

private:
    // The host's table; cleared without a lock, so each entry is read once, atomically.
    std::atomic<void *> m_entries[14];
    template <typename F> F entry(int index) const;
    void *user() const;
    int m_refs = 1;
    SafeLock m_lock;
};
