// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReaderCallbackHost.h"

#include <app/PasswordMap.h>
#include <engine/runtime/QzString.h>
#include <pageview/PageBitmap.h>

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <limits>

LentView::LentView(long view) : m_view(view)
{
    // A zero view is accepted and neither locked nor unlocked. Copying is deleted, so each lock
    // taken here is matched by exactly one unlock in the destructor.
    if (m_view)
        PDF_LockRefView(m_view);
}

LentView::~LentView()
{
    if (m_view)
        PDF_UnlockRefView(m_view);
}

// ---- snapshot answers ----

void ReaderSnapshot::finish()
{
    // Starting from an empty list lets this run again after a change. It needs pageMap and lenders
    // filled first, and must run before publishing, because a published snapshot is const.
    linkPdfArray.clear();
    QList<QString> seen;
    for (const PageMapEntry &e : pageMap) {
        // Entries naming A, B, A give a list of two views, A then B. An identity without a usable
        // lender is left out.
        if (e.linkBookmd5.isEmpty() || seen.contains(e.linkBookmd5))
            continue;
        seen << e.linkBookmd5;
        const auto lender = lenders.value(e.linkBookmd5);
        if (lender && lender->view())
            linkPdfArray << QVariant::fromValue<qint64>(lender->view());
    }
}

// Answers for blank pages only; for other pages it returns false and leaves the outputs untouched.
// The rectangle's y + h is always -blankOffset: height 1000 and offset 20 give y = -1020 and h =
// 1000.
bool ReaderSnapshot::mediaRect(int pageNo, double *x, double *y, double *w, double *h) const
{
    if (!pdfOpen)
        return false;
    for (const BlankEntry &b : blanks) {
        if (b.blankPageNo != pageNo)
            continue;
        *x = 0;
        *y = -(b.blankHeight + b.blankOffset);
        *w = 768;
        *h = b.blankHeight;
        return true;
    }
    return false;
}

bool ReaderSnapshot::cropRect(int pageNo, double *x, double *y, double *w, double *h) const
{
    if (!pdfOpen)
        return false;
    bool blank = false;
    for (const BlankEntry &b : blanks)
        blank = blank || b.blankPageNo == pageNo;
    // The page range is tested before the call, so rotation is never asked about a page outside 1
    // ... pageCount. It runs on whichever thread the engine called from.
    const int turn = pageNo >= 1 && pageNo <= pageCount && rotation ? rotation(pageNo) : 0;
    const QRectF r = BookPages::cropInCvt(crop, turn, blank);
    *x = r.x();
    *y = r.y();
    *w = r.width();
    *h = r.height();
    return true;
}

// The first map entry for the page decides the answer. linkPageNo may be null and is written only
// when a view is returned.
long ReaderSnapshot::linkPdf(int pageNo, int *linkPageNo) const
{
    for (const PageMapEntry &e : pageMap) {
        if (e.pageNo != pageNo)
            continue;
        if (e.linkBookmd5.isEmpty())
            return 0;
        const auto lender = lenders.value(e.linkBookmd5);
        if (!lender || !lender->view())
            return 0;
        if (linkPageNo)
            *linkPageNo = e.linkPageNo;
        return lender->view();
    }
    return 0;
}

// One lent page can appear at several places in the map, so the entry nearest to nearPageNo wins.
// If it sits at pages 2 and 9 and nearPageNo is 7, the distances are 5 and 2 and the answer is 9.
// On a tie the earlier entry stays, and 0 means no match.
int ReaderSnapshot::pageNoOfLinkPdf(long view, int linkPageNo, int nearPageNo) const
{
    int best = 0;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const PageMapEntry &e : pageMap) {
        if (e.linkPageNo != linkPageNo || e.linkBookmd5.isEmpty())
            continue;
        const auto lender = lenders.value(e.linkBookmd5);
        if (!lender || lender->view() != view)
            continue;
        // Widening before the subtraction keeps the difference of two ints from overflowing.
        const long long d = std::llabs((long long)nearPageNo - e.pageNo);
        if (d < bestDistance) {
            bestDistance = d;
            best = e.pageNo;
        }
    }
    return best;
}

const QVariantList *ReaderSnapshot::linkPdfList() const
{
    return linkPdfArray.isEmpty() ? nullptr : &linkPdfArray;
}

// ---- registry ----

namespace {

struct Registry
{
    QMutex mutex;
    // Weak pointers, so being registered does not keep a host alive.
    QHash<quintptr, std::weak_ptr<ReaderCallbackHost>> hosts;
    // Counting from 1 leaves 0, the value of an unset m_token, without a host.
    quintptr next = 1;
};

Registry &registry()
{
    static Registry r;
    return r;
}

bool onMainThread()
{
    // With no application object, every thread counts as not being the main one.
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::shared_ptr<ReaderCallbackHost> hostOf(void *user)
{
    return ReaderCallbackHost::lookup(reinterpret_cast<quintptr>(user));
}

// The returned pointer keeps the snapshot alive for the caller even if the host goes or publishes
// another one meanwhile.
std::shared_ptr<const ReaderSnapshot> snapshotOf(void *user)
{
    const auto host = hostOf(user);
    return host ? host->snapshot() : nullptr;
}

void cbRepaint(void *user)
{
    if (const auto host = hostOf(user))
        host->toClient([](ReaderCallbackClient *c) { c->engineRepaint(); });
}

void cbPageNoChanged(void *user, int pageNo)
{
    if (const auto host = hostOf(user))
        host->toClient([pageNo](ReaderCallbackClient *c) { c->enginePageNoChanged(pageNo); });
}

bool cbGetMediaRect(void *user, int pageNo, double *x, double *y, double *w, double *h)
{
    const auto s = snapshotOf(user);
    return s && s->mediaRect(pageNo, x, y, w, h);
}

bool cbGetCropRect(void *user, int pageNo, double *x, double *y, double *w, double *h)
{
    const auto s = snapshotOf(user);
    return s && s->cropRect(pageNo, x, y, w, h);
}

long cbGetLinkPdf(void *user, int pageNo, int *linkPageNo)
{
    const auto s = snapshotOf(user);
    return s ? s->linkPdf(pageNo, linkPageNo) : 0;
}

int cbGetPageNoOfLinkPdf(void *user, long view, int linkPageNo, int nearPageNo)
{
    const auto s = snapshotOf(user);
    return s ? s->pageNoOfLinkPdf(view, linkPageNo, nearPageNo) : 0;
}

void cbGetLinkPdfArray(void *user, void **out)
{
    const auto s = snapshotOf(user);
    // The list lives in the snapshot, which the host keeps for its own life.
    *out = s ? const_cast<QVariantList *>(s->linkPdfList()) : nullptr;
}

void cbUpdateScrollbars(void *, int, int) {}

void *cbCreateRenderImage(void *, void *pixels, int width, int height, void *)
{
    // The engine holds this as an untyped pointer; cbDestroyRenderImage casts it back to the same
    // type to delete it, so the two must change together.
    return new PageBitmap(pixels, width, height);
}

bool cbDestroyRenderImage(void *, void *image)
{
    delete static_cast<PageBitmap *>(image);
    return true;
}

bool cbStretchBlt(void *, void *, float, float, float, float, float, float, float, float)
{
    return true;
}

char *cbGetPassword(const uint16_t *fileName, uint8_t *, uint8_t *, bool *, void *user)
{
    const auto host = hostOf(user);
    if (!host || !fileName)
        return nullptr;
    // Counts 16-bit units up to the terminating zero, which is the length fromUtf16 expects; a
    // surrogate pair counts as two.
    qsizetype length = 0;
    while (fileName[length])
        ++length;
    return host->answerPassword(
        QString::fromUtf16(reinterpret_cast<const char16_t *>(fileName), length));
}

} // namespace

// ---- host ----

ReaderCallbackHost::ReaderCallbackHost(QObject *clientObject, ReaderCallbackClient *client)
    : m_clientObject(clientObject), m_client(client), m_snapshot(std::make_shared<ReaderSnapshot>())
{
}

ReaderCallbackHost::~ReaderCallbackHost()
{
    Registry &r = registry();
    // The mutex is not recursive, so the last reference to a host must never be dropped while the
    // registry is locked.
    QMutexLocker lock(&r.mutex);
    r.hosts.remove(m_token);
}

std::shared_ptr<ReaderCallbackHost> ReaderCallbackHost::create(QObject *clientObject,
                                                               ReaderCallbackClient *client)
{
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<ReaderCallbackHost> host(new ReaderCallbackHost(clientObject, client));
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    host->m_token = r.next++;
    r.hosts.insert(host->m_token, host);
    return host;
}

std::shared_ptr<ReaderCallbackHost> ReaderCallbackHost::lookup(quintptr token)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // An unknown token yields an empty weak pointer, so it gives null just like a host that is
    // being destroyed.
    return r.hosts.value(token).lock();
}

PDFViewNotifyCallback ReaderCallbackHost::table() const
{
    PDFViewNotifyCallback t{};
    // The token travels as a pointer value but is never dereferenced, only looked up.
    t.userData = reinterpret_cast<void *>(m_token);
    t.Repaint = cbRepaint;
    t.PageNoChanged = cbPageNoChanged;
    t.GetMediaRect = cbGetMediaRect;
    t.GetCropRect = cbGetCropRect;
    t.GetLinkPdf = cbGetLinkPdf;
    t.GetPageNoOfLinkPdf = cbGetPageNoOfLinkPdf;
    t.GetLinkPdfArray = cbGetLinkPdfArray;
    t.UpdateScrollbars = cbUpdateScrollbars;
    t.CreateRenderImageI = nullptr;
    t.CreateRenderImage = cbCreateRenderImage;
    t.DestroyRenderImage = cbDestroyRenderImage;
    t.StretchBlt = cbStretchBlt;
    t.GetPassword = cbGetPassword;
    return t;
}

PDFViewNotifyCallback ReaderCallbackHost::lenderTable() const
{
    PDFViewNotifyCallback t{};
    // Sharing this host's token means that a lender's password request on the main thread also
    // updates m_ask.
    t.userData = reinterpret_cast<void *>(m_token);
    t.CreateRenderImage = cbCreateRenderImage;
    t.DestroyRenderImage = cbDestroyRenderImage;
    t.GetPassword = cbGetPassword;
    return t;
}

void ReaderCallbackHost::publish(std::shared_ptr<const ReaderSnapshot> snapshot)
{
    QMutexLocker lock(&m_mutex);
    // Each retired snapshot also keeps its LentViews locked until the host is destroyed.
    if (m_snapshot)
        m_retired.push_back(std::move(m_snapshot));
    m_snapshot = std::move(snapshot);
}

std::shared_ptr<const ReaderSnapshot> ReaderCallbackHost::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_snapshot;
}

char *ReaderCallbackHost::answerPassword(const QString &path)
{
    const QString stored = PasswordMap::shared().password(path);
    // m_typed and m_ask have no lock, so other threads must leave before reaching them.
    if (!onMainThread())
        return stored.isNull() ? nullptr : qz_strdup(stored.toUtf8().constData());
    // The test is for null, not empty: a stored empty password still counts as an answer. A stored
    // password wins over a typed one.
    if (!stored.isNull()) {
        m_ask = PasswordAsk::TriedStored;
        return qz_strdup(stored.toUtf8().constData());
    }
    if (!m_typed.isNull()) {
        m_ask = PasswordAsk::TriedTyped;
        return qz_strdup(m_typed.toUtf8().constData());
    }
    // No nested prompt inside the engine's call: the reader asks once the open has returned.
    m_ask = PasswordAsk::NoneKnown;
    return nullptr;
}

void ReaderCallbackHost::detachClient()
{
    m_clientObject = nullptr;
    m_client = nullptr;
}

void ReaderCallbackHost::toClient(const std::function<void(ReaderCallbackClient *)> &fn)
{
    if (onMainThread()) {
        // The QPointer clears itself when the client object is destroyed, which guards the raw
        // m_client even if detachClient was never called.
        if (m_clientObject && m_client)
            fn(m_client);
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // A queued call must not prolong the host's life. fn is copied into the lambda and may run
    // after the caller has returned, so it must capture by value, as cbPageNoChanged does.
    std::weak_ptr<ReaderCallbackHost> weak = weak_from_this();
    QMetaObject::invokeMethod(
        app,
        [weak, fn] {
            if (const auto host = weak.lock()) {
                // Checked again on delivery, since the client may have detached while the call was
                // queued.
                if (host->m_clientObject && host->m_client)
                    fn(host->m_client);
            }
        },
        Qt::QueuedConnection);
}
