// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PdfApi.h"

#include "CPdfEngine.h"
#include "DisplayModel.h"
#include "LinkedViews.h"
#include "PdfModel.h"

#include <engine/core/Str.h>
#include <engine/runtime/QzOs.h>

#include <cstring>

namespace {

// Borrowed pages can borrow again; a cycle of views lending to each other must end.
constexpr int kMaxLinkDepth = 16;

PdfModel *viewOf(long view)
{
    return reinterpret_cast<PdfModel *>(view);
}

// A zero handle and a view whose document failed to load both come back as null here, so callers
// need one test for the two cases.
DisplayModel *modelOf(long view)
{
    return view ? viewOf(view)->model : nullptr;
}

int rotationOf(long view, int pageNo, int depth);

// Installed as the engine's query for the box of a page borrowed from another view. The signature
// has no depth parameter, so nesting is counted in a thread-local that each thread keeps for
// itself. On failure *out is left untouched.
bool linkedMediaRect(long view, int pageNo, QlRect<double> *out)
{
    // Views lending pages to each other in a ring would recurse forever.
    static thread_local int depth = 0;
    if (depth >= kMaxLinkDepth)
        return false;
    double x, y, w, h;
    ++depth;
    // Can lead back into this function when the lending view borrows the page in turn; the counter
    // must therefore be raised before this call and lowered straight after it.
    const int result = PDF_GetPageMediaRect(view, pageNo, &x, &y, &w, &h);
    --depth;
    if (result != 0)
        return false;
    *out = QlRect<double>{x, y, w, h};
    return true;
}

// Starts at depth 1 because the query itself is already one hop away from the view that was first
// asked.
int linkedRotation(long view, int pageNo)
{
    return rotationOf(view, pageNo, 1);
}

void registerLinkedViews()
{
    // A function-local static runs its initialiser once, even when several threads arrive
    // together, so both PDF_CreateAPI and PDF_CreateView can call this without coordinating.
    static const bool once = [] {
        fitz::LinkedViewQueries queries;
        queries.mediaRect = linkedMediaRect;
        queries.rotation = linkedRotation;
        fitz::setLinkedViewQueries(queries);
        return true;
    }();
    (void)once;
}

// Follows a page through the views that lend it until one holds it in its own document. With a
// 10-page view A whose page 12 is page 3 of view B, (A, 12, 0) asks the host, becomes (B, 3, 1)
// and returns the rotation from B's engine. Blank pages, views without a model and chains that are
// too deep give 0.
int rotationOf(long view, int pageNo, int depth)
{
    DisplayModel *model = modelOf(view);
    if (!model || depth > kMaxLinkDepth)
        return 0;
    if (pageNo >= 1 && pageNo <= model->PageCount()) {
        const int rotation = model->pdfEngine()->PageRotation(pageNo);
        return rotation == 360 ? 0 : rotation;
    }
    int linkPage = 0;
    // Reached only when the model exists, so the handle is known to be non-zero here.
    const long linked = viewOf(view)->GetLinkPdf(pageNo, &linkPage);
    return linked ? rotationOf(linked, linkPage, depth + 1) : 0;
}

} // namespace

// --- the view ---

PdfModel::PdfModel(long api_, const PDFViewNotifyCallback *callbacks) : api(api_)
{
    // The struct is read as a flat array of fourteen pointers: slot 0 is the user data and slots 1
    // to 13 follow the field order. Adding or moving a field means changing this loop, the size of
    // m_entries and the index in each forwarder below.
    void *const *src = reinterpret_cast<void *const *>(callbacks);
    for (int i = 0; i < 14; ++i)
        m_entries[i].store(callbacks ? src[i] : nullptr);
}

PdfModel::~PdfModel()
{
    // Runs before the members are destroyed, so a callback made while the model is torn down still
    // finds the table. Deleting null is fine for a view that never got a model.
    delete model;
}

void PdfModel::lockRef()
{
    SafeLockGuard guard(m_lock);
    ++m_refs;
}

bool PdfModel::unlockRef()
{
    // The guard ends with this function, so the caller deletes the view only after m_lock, a
    // member of that view, has been released.
    SafeLockGuard guard(m_lock);
    return --m_refs == 0;
}

// Empties the user data as well as the functions. Forwarders called afterwards take their null
// branch: notifications do nothing and queries return false, 0 or null.
void PdfModel::clearCallbacks()
{
    for (auto &e : m_entries)
        e.store(nullptr);
}

template <typename F>
F PdfModel::entry(int index) const
{
    // Nothing checks F against the slot; each caller must spell out the signature that the header
    // gives for that index.
    return reinterpret_cast<F>(m_entries[index].load());
}

void *PdfModel::user() const
{
    return m_entries[0].load();
}

qz_wchar *PdfModel::GetPassword(const qz_wchar *fileName, uint8_t *fileDigest,
                                uint8_t *decryptionKeyOut, bool *saveKey)
{
    auto fn = entry<char *(*)(const uint16_t *, uint8_t *, uint8_t *, bool *, void *)>(13);
    if (!fn)
        return nullptr;
    // The one callback that takes the user data last; the others take it first.
    char *utf8 = fn(reinterpret_cast<const uint16_t *>(fileName), fileDigest, decryptionKeyOut,
                    saveKey, user());
    if (!utf8)
        return nullptr;
    // The conversion has to come before the wipe, which destroys the only UTF-8 copy held here.
    // The wide string passes to the caller.
    qz_wchar *wide = Str::ToWideChar(utf8, 1);
    // A password: wiped before its memory goes back.
    std::memset(utf8, 0, std::strlen(utf8));
    qz_free(utf8);
    return wide;
}

void PdfModel::Repaint()
{
    if (auto fn = entry<void (*)(void *)>(1))
        fn(user());
}

void PdfModel::PageNoChanged(int pageNo)
{
    if (auto fn = entry<void (*)(void *, int)>(2))
        fn(user(), pageNo);
}

bool PdfModel::GetMediaRect(int pageNo, double *x, double *y, double *dx, double *dy)
{
    auto fn = entry<bool (*)(void *, int, double *, double *, double *, double *)>(3);
    return fn ? fn(user(), pageNo, x, y, dx, dy) : false;
}

bool PdfModel::GetCropRect(int pageNo, double *x, double *y, double *dx, double *dy)
{
    auto fn = entry<bool (*)(void *, int, double *, double *, double *, double *)>(4);
    return fn ? fn(user(), pageNo, x, y, dx, dy) : false;
}

long PdfModel::GetLinkPdf(int pageNo, int *linkPageNo)
{
    auto fn = entry<long (*)(void *, int, int *)>(5);
    return fn ? fn(user(), pageNo, linkPageNo) : 0;
}

int PdfModel::GetPageNoOfLinkPdf(long linkView, int linkPageNo, int nearPageNo)
{
    auto fn = entry<int (*)(void *, long, int, int)>(6);
    return fn ? fn(user(), linkView, linkPageNo, nearPageNo) : 0;
}

void PdfModel::GetLinkPdfArray(void **out)
{
    if (auto fn = entry<void (*)(void *, void **)>(7))
        fn(user(), out);
}

void PdfModel::UpdateScrollbars(QlSize<int> canvas)
{
    if (auto fn = entry<void (*)(void *, int, int)>(8))
        fn(user(), canvas.dx, canvas.dy);
}

void *PdfModel::CreateRenderImageI(int pageNo, float zoom, int rotation, int x, int y, int width,
                                   int height, void *data)
{
    auto fn = entry<void *(*)(void *, int, float, int, int, int, int, int, void *)>(9);
    return fn ? fn(user(), pageNo, zoom, rotation, x, y, width, height, data) : nullptr;
}

void *PdfModel::CreateRenderImage(void *pixels, int width, int height, void *data)
{
    auto fn = entry<void *(*)(void *, void *, int, int, void *)>(10);
    return fn ? fn(user(), pixels, width, height, data) : nullptr;
}

bool PdfModel::DestroyRenderImage(void *image)
{
    auto fn = entry<bool (*)(void *, void *)>(11);
    return fn ? fn(user(), image) : false;
}

bool PdfModel::StretchBlt(void *image, float a, float b, float c, float d, float e, float f,
                          float g, float h)
{
    auto fn = entry<bool (*)(void *, void *, float, float, float, float, float, float, float, float)>(12);
    return fn ? fn(user(), image, a, b, c, d, e, f, g, h) : false;
}

// --- the flat interface ---

extern "C" {

long PDF_CreateAPI(void)
{
    registerLinkedViews();
    // The API handle is only a unique non-zero address and holds no state. It must be freed as the
    // same type, as PDF_DestroyAPI does.
    return reinterpret_cast<long>(new char(0));
}

void PDF_DestroyAPI(long api)
{
    delete reinterpret_cast<char *>(api);
}

long PDF_CreateView(long api, const uint16_t *path, PDFViewNotifyCallback *callbacks,
                    PDFViewMode mode, int startPage, int viewportWidth, int viewportHeight)
{
    registerLinkedViews();
    auto *view = new PdfModel(api, callbacks);
    if (path) {
        // The view is passed twice because it serves as both callback interfaces. Its model field
        // stays null until this returns, so a callback made during loading that queries the handle
        // sees a view without a document. A null path skips loading and leaves the view in that
        // state.
        view->model = DisplayModel::CreateFromFileName(
            view, view, reinterpret_cast<const qz_wchar *>(path), DisplayMode(mode), startPage,
            QlSize<int>{viewportWidth, viewportHeight});
    }
    return reinterpret_cast<long>(view);
}

bool PDF_IsValid(long view)
{
    return modelOf(view) != nullptr;
}

void *PDF_GetInnerObject(long view)
{
    return modelOf(view);
}

void PDF_LockRefView(long view)
{
    if (view)
        viewOf(view)->lockRef();
}

void PDF_UnlockRefView(long view)
{
    // Only the caller that takes the count to zero gets true, so the view is deleted once. The
    // count starts at 1 for the creator, and each PDF_LockRefView needs its own release.
    if (view && viewOf(view)->unlockRef())
        delete viewOf(view);
}

// Gives up one reference; the view lives on while another holder still has one.
void PDF_DestroyView(long view)
{
    PDF_UnlockRefView(view);
}

void PDF_ClearCallback(long view)
{
    if (view)
        viewOf(view)->clearCallbacks();
}

int PDF_GetPageCount(long view, int *count)
{
    // Cleared first so that a caller ignoring the -1 reads zero pages. The pointer may be null.
    if (count)
        *count = 0;
    DisplayModel *model = modelOf(view);
    if (!model)
        return -1;
    if (count)
        *count = model->PageCount();
    return 0;
}

int PDF_GetPageMediaRect(long view, int pageNo, double *x, double *y, double *width, double *height)
{
    DisplayModel *model = modelOf(view);
    if (!model)
        return -1;
    // The page number is not range-checked, because the engine also answers for pages past the
    // count that the host describes. The outputs are written only when 0 is returned.
    const QlRect<double> box = model->pdfEngine()->PageMediabox(pageNo);
    *x = box.x;
    *y = box.y;
    *width = box.dx;
    *height = box.dy;
    return 0;
}

int PDF_GetPageMediaRectOrEstimate(long view, int pageNo, double *x, double *y, double *width,
                                   double *height, int *rotation)
{
    DisplayModel *model = modelOf(view);
    if (!model)
        return -1;
    // Pages outside the document have no box to estimate, so they take the exact route and return
    // 0, never 1.
    if (pageNo < 1 || pageNo > model->PageCount()) {
        *rotation = PDF_GetPageRotation(view, pageNo);
        return PDF_GetPageMediaRect(view, pageNo, x, y, width, height);
    }
    bool estimated = false;
    int rotate = 0;
    const QlRect<double> box = model->pdfEngine()->PageMediaboxOrEstimate(pageNo, &rotate, &estimated);
    *x = box.x;
    *y = box.y;
    *width = box.dx;
    *height = box.dy;
    *rotation = rotate == 360 ? 0 : rotate;
    return estimated ? 1 : 0;
}

int PDF_GetPageRotation(long view, int pageNo)
{
    return rotationOf(view, pageNo, 0);
}

int PDF_GotoPage(long view, int pageNo)
{
    DisplayModel *model = modelOf(view);
    if (!model)
        return -1;
    // The model moves only to pages of its own. In a 10-page document, page 12 leaves the model
    // alone and just tells the host, which shows that page itself.
    if (pageNo >= 1 && pageNo <= model->PageCount())
        model->goToPage(pageNo, 0, false, -1);
    else
        viewOf(view)->PageNoChanged(pageNo);
    return 0;
}

int PDF_RelayoutView(long view, float zoomVirtual, int rotation)
{
    DisplayModel *model = modelOf(view);
    if (!model)
        return -1;
    model->Relayout(zoomVirtual, rotation);
    return 0;
}

int PDF_ResizeViewport(long view, int width, int height)
{
    DisplayModel *model = modelOf(view);
    if (!model)
        return -1;
    model->ChangeViewPortSize(QlSize<int>{width, height});
    return 0;
}

// Returns 0 even without a document, as do the render switch, page freeing and garbage collection
// below; relayout and resizing return -1 in that case.
int PDF_SetCropRect(long view, double x, double y, double width, double height)
{
    if (DisplayModel *model = modelOf(view))
        model->SetCropRect(QlRect<double>{x, y, width, height});
    return 0;
}

int PDF_DisableRender(long view, bool disable)
{
    if (DisplayModel *model = modelOf(view))
        model->setDontRender(disable);
    return 0;
}

int PDF_FreePageNo(long view, int pageNo)
{
    DisplayModel *model = modelOf(view);
    if (model && pageNo >= 1 && pageNo <= model->PageCount())
        model->pdfEngine()->freePdfPage(pageNo);
    return 0;
}

int PDF_RunGC(long view)
{
    if (DisplayModel *model = modelOf(view))
        model->pdfEngine()->RunGC();
    return 0;
}

int PDF_CleanUp(long view)
{
    DisplayModel *model = modelOf(view);
    if (!model)
        return -1;
    // PdfModel overrides this with an empty body, so the call has no effect beyond the check for a
    // document.
    viewOf(view)->CleanUp(model);
    return 0;
}

// Goes straight to the host's callback without needing a model, so it also works on a view whose
// document failed to load.
long PDF_GetLinkPdf(long view, int pageNo, int *linkPageNo)
{
    return view ? viewOf(view)->GetLinkPdf(pageNo, linkPageNo) : 0;
}

int PDF_GetPageNoOfLinkPdf(long view, long linkView, int linkPageNo, int nearPageNo)
{
    return view ? viewOf(view)->GetPageNoOfLinkPdf(linkView, linkPageNo, nearPageNo) : 0;
}

void PDF_GetLinkPdfArray(long view, void **out)
{
    if (view)
        viewOf(view)->GetLinkPdfArray(out);
}

} // extern "C"
