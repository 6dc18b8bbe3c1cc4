// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader view's layout hook (centring a zoomed-out continuous PDF, keeping the handwriting
// layer over the reader, telling add-ons), the spare render view of the open PDF, and whether
// an EPUB chapter view may show its menu at a point.
#include "reader/BookViewController.h"

#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderServices.h"

#include <app/AddonLoader.h>
#include <app/AppDelegate.h>
#include <app/PasswordMap.h>
#include <db/AsyncTaskManager.h>
#include <engine/fitz/PdfApi.h>
#include <engine/runtime/QzString.h>
#include <pageview/PDFPageScrollView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/ThreadPool.h>

#include <QPointer>

#include <cmath>
#include <cstring>

namespace {

// These names identify the two delayed calls per controller. Cancelling and then scheduling under
// the same name leaves one pending call, so bursts of requests collapse into a single run.
const QString kDelayResetInset = QStringLiteral("delayResetInset");
const QString kDelayResetRender = QStringLiteral("delayResetRender");

// A view counts as being inside itself. A null on either side gives false, so callers can pass a
// popup or page that is not there without testing first.
bool insideOf(const QWidget *outer, const QWidget *view)
{
    return outer && view && (outer == view || outer->isAncestorOf(view));
}

// The password handed to the engine while it opens a spare view on this thread; the engine asks
// for it only inside PDF_CreateView.
thread_local const QByteArray *tSparePassword = nullptr;

// Returns a duplicate, not the caller's buffer. A null result tells the engine there is no
// password.
char *sparePassword(const uint16_t *, uint8_t *, uint8_t *, bool *, void *)
{
    if (!tSparePassword || tSparePassword->isNull())
        return nullptr;
    return qz_strdup(tSparePassword->constData());
}

// A view of the file for drawing, unlocked with `password` when one is given; 0 when it does
// not open (a locked or damaged file is no use as a spare).
long openSpareRenderView(const QString &path, QByteArray password, PDFViewNotifyCallback table)
{
    if (path.isEmpty())
        return 0;
    // The table came in by value, so replacing its password callback leaves the caller's table as
    // it was.
    table.GetPassword = sparePassword;
    const std::u16string wide = path.toStdU16String();
    // The callback's own arguments are ignored here, so the password travels through this
    // thread-local pointer. An opening on a worker thread and one on the main thread therefore
    // never see each other's password. It is reset right after the call because it points at a
    // local.
    tSparePassword = &password;
    const long view = PDF_CreateView(BookViewController::pdfAPIHandle(),
                                     reinterpret_cast<const uint16_t *>(wide.c_str()), &table, 1, 0, 768, 1024);
    tSparePassword = nullptr;
    std::memset(password.data(), 0, size_t(password.size()));
    int count = 0;
    // A handle alone is not enough: the page count must be read without an error and be above
    // zero. Otherwise the view is destroyed and callers get 0, which they treat as "no spare".
    if (PDF_IsValid(view) && PDF_GetPageCount(view, &count) == 0 && count > 0)
        return view;
    PDF_ClearCallback(view);
    PDF_DestroyView(view);
    return 0;
}

void releaseView(long view)
{
    if (!view)
        return;
    PDF_ClearCallback(view);
    PDF_DestroyView(view);
}

} // namespace

// ---- Layout hook and centring ----

void BookViewController::viewWillLayoutSubviews()
{
    // While the board is hidden the whole pass is skipped, add-ons included.
    if (QWidget *board = ReaderHosts::board(this)->boardWidget(); board && board->isHidden())
        return;
    if (m_pdfViewHandle) {
        if (m_pageLayout == 0) {
            DelayedCall::cancel(this, kDelayResetInset);
            // Centring runs 500 ms after the last layout pass. Passes at 0, 100 and 300 ms give
            // one run at about 800 ms.
            DelayedCall::perform(this, kDelayResetInset, 500, [this] { delayResetInset(); });
        }
        if (m_inkLayer && view()) {
            QWidget *root = view()->window() && AppDelegate::sharedInstance()
                                ? AppDelegate::sharedInstance()->rootView(view()->window())
                                : nullptr;
            // The app's root view is preferred and the window is the fallback. Either must be an
            // ancestor of the reader's view, because mapTo requires it.
            if (!root)
                root = view()->window();
            if (QWidget *layer = m_inkLayer->layerView(); layer && root && root != view())
                layer->setGeometry(QRect(view()->mapTo(root, QPoint(0, 0)), view()->size()));
        }
    }
    // Add-ons are told on each pass that gets here, with or without an open PDF.
    for (AddonInstance *addon : AddonLoader::extensionsOf(view() ? view()->window() : nullptr))
        addon->controllerWillLayoutSubviews(this);
}

void BookViewController::delayResetInset()
{
    // Checked again because the document or layout may have changed during the delay.
    if (!m_pdfViewHandle || m_pageLayout != 0 || !m_pagingScrollView)
        return;
    ZoomingScrollView *s = m_pagingScrollView;
    if (s->zoomScale() < 1.0) {
        // Half of the spare width goes on each side: a 1000 wide view with 600 wide content gets
        // insets of 200 left and right.
        const double c = (s->width() - s->contentSize().width()) * 0.5;
        const QMarginsF centred(c, 0, c, 0);
        if (s->contentInset() != centred)
            s->setContentInset(centred);
        if (s->contentOffset().x() != 0)
            s->setContentOffset(QPointF(0, s->contentOffset().y()), false);
    } else if (s->contentInset() != QMarginsF()) {
        // At a scale of 1 or more the centring margins are taken away again.
        s->setContentInset(QMarginsF());
    }
}

// ---- Render views ----

void BookViewController::resetRender()
{
    // Replaces the drawing view with the spare. With A drawing and B spare, B draws, A is
    // destroyed, and a new spare C is opened in the background a little later.
    if (!m_pdfViewHandle)
        return;
    // With no spare ready, one is opened here and now, and the caller waits for it.
    if (!m_pdfDocumentForRenderBack)
        delayResetRender(true);
    if (!m_pdfDocumentForRenderBack)
        return; // the file does not open again: the current view keeps drawing
    std::swap(m_pdfDocumentForRender, m_pdfDocumentForRenderBack);
    releaseView(m_pdfDocumentForRenderBack);
    // The swap left the old view in the spare slot. The slot must be zero after the release, or
    // delayResetRender would return early and no new spare would be opened.
    m_pdfDocumentForRenderBack = 0;
    DelayedCall::cancel(this, kDelayResetRender);
    DelayedCall::perform(this, kDelayResetRender, 200, [this] { delayResetRender(false); });
}

void BookViewController::delayResetRender(bool sync)
{
    // Does nothing when a spare already exists, so repeated calls do not open a second one over
    // it.
    if (m_pdfDocumentForRenderBack || !m_pdfViewHandle || m_pdfPath.isEmpty())
        return;
    const QString path = m_pdfPath;
    const QString password = PasswordMap::shared().password(path);
    const QByteArray secret = password.isNull() ? QByteArray() : password.toUtf8();
    const PDFViewNotifyCallback table = m_host ? m_host->lenderTable() : PDFViewNotifyCallback{};
    if (sync) {
        m_pdfDocumentForRenderBack = openSpareRenderView(path, secret, table);
        return;
    }
    // Raised here and lowered in the block that runs on the main thread, so the worker never
    // touches the counter.
    ++m_renderSparesPending;
    // The controller may be destroyed while the file opens. The worker uses just the captured
    // copies, and the pointer is tested back on the main thread.
    QPointer<BookViewController> self(this);
    auto job = [self, path, secret, table] {
        const long view = openSpareRenderView(path, secret, table);
        AsyncTaskManager::performBlockOnMain([self, path, view] {
            if (self)
                --self->m_renderSparesPending;
            // Installed only while the same document is open and no other spare came first.
            if (self && view && !self->m_pdfDocumentForRenderBack && self->m_pdfViewHandle
                && self->m_pdfPath == path) {
                self->m_pdfDocumentForRenderBack = view;
                return;
            }
            // A view that was not installed has no owner, so it is closed here, also when the
            // controller is gone. A 0 is ignored.
            releaseView(view);
        });
    };
    AppDelegate *app = AppDelegate::sharedInstance();
    if (AsyncTaskManager *manager = app ? app->asyncTaskManager() : nullptr)
        manager->performBlock(job);
    else
        ThreadPool::shared().start(job);
}

void BookViewController::releaseRenderViews()
{
    // Cancelled first so that a waiting call does not open a new spare after the release. A job
    // already running is not stopped; its result goes through the checks in delayResetRender.
    DelayedCall::cancel(this, kDelayResetRender);
    releaseView(m_pdfDocumentForRender);
    releaseView(m_pdfDocumentForRenderBack);
    m_pdfDocumentForRender = m_pdfDocumentForRenderBack = 0;
}

// ---- EPUB menu check ----

bool BookViewController::webViewMayShowMenu(const WebMenuState &s)
{
    if (!s.epub)
        return false;
    // Inside the link popup the menu is allowed at once with no note editor open and a display
    // mode other than 0. Otherwise the page rules below decide, so an open editor does not refuse
    // the menu by itself.
    if (s.linkPopupOpen && s.inLinkPopup) {
        if (s.browserHasPoint)
            return false;
        if (!s.noteEditorOpen && s.displayMode != 0)
            return true;
    }
    if (!s.inCurrentPage || s.browserHasPoint)
        return false;
    if (!s.noteEditorOpen && !s.linkPopupOpen && s.displayMode != 0)
        return true;
    // What remains is allowed just through an open note editor that has a note line and is not
    // modal; the display mode no longer matters. A popup open without an editor, with the point on
    // the page, ends here with false.
    if (!s.noteEditorOpen || !s.noteEditorHasNoteLine)
        return false;
    return !s.noteEditorModal;
}

bool BookViewController::checkWebViewIsVisiblePos(QWidget *webView, QPointF pos) const
{
    WebMenuState s;
    s.epub = isEpubOpen();
    if (!s.epub || !webView)
        return false;
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    QWidget *popup = pane->sideLinkPopupView();
    QWidget *editor = pane->sideNoteEditView();
    s.linkPopupOpen = popup != nullptr;
    s.inLinkPopup = insideOf(popup, webView);
    s.noteEditorOpen = editor != nullptr;
    s.noteEditorHasNoteLine = editor && pane->sideNoteEditViewHasNoteLine();
    s.noteEditorModal = editor && pane->sideNoteEditViewModal();
    s.displayMode = ReaderHosts::board(this)->displayMode();
    QWidget *page = currPageView();
    // Falls back to the chapter page's widget when there is no current page view.
    if (!page && epubPage())
        page = epubPage()->widget();
    s.inCurrentPage = insideOf(page, webView);
    const auto &browserView = ReaderHosts::shared().researchBrowserView;
    if (QWidget *browser = browserView ? browserView(this) : nullptr; browser && browser->isVisible()) {
        // The point is taken in the coordinates of the web view's window and goes through global
        // ones, since the browser may lie elsewhere. A hidden browser does not block the menu.
        const QPoint global = webView->window()->mapToGlobal(pos.toPoint());
        s.browserHasPoint = browser->rect().contains(browser->mapFromGlobal(global));
    }
    return webViewMayShowMenu(s);
}
