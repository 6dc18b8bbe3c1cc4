// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExcerptRefresh.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlMediaCacheBatch.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <reader/BookPdfDocumentLoader.h>
#include <reader/ReaderPng.h>

#include <QDateTime>
#include <QImage>
#include <QMutex>
#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <future>

namespace ExcerptRefresh {

namespace {

// Pictures are stored as PNG written here straight through zlib (level 1, run-length
// matching) with no row filters: several times faster than the image writer's adaptive filtering, and the picture
// is the same. Its hash names whatever bytes were stored. The file around the stream is the
// reader's own PNG writer's.
QByteArray fastPng(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    const int w = image.width(), h = image.height();
    z_stream z{};
    // Run-length matching only: page pictures are mostly long runs of one colour.
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
        return {};
    QByteArray idat;
    idat.resize(qsizetype(deflateBound(&z, uLong(h) * (uLong(w) * 4 + 1))));
    z.next_out = reinterpret_cast<Bytef *>(idat.data());
    z.avail_out = uInt(idat.size());
    const Bytef none = 0;
    for (int y = 0; y < h; ++y) {
        z.next_in = const_cast<Bytef *>(&none);
        z.avail_in = 1;
        deflate(&z, Z_NO_FLUSH);
        z.next_in = const_cast<Bytef *>(image.constScanLine(y));
        z.avail_in = uInt(w) * 4;
        deflate(&z, Z_NO_FLUSH);
    }
    const int end = deflate(&z, Z_FINISH);
    idat.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    if (end != Z_STREAM_END)
        return {};
    return ReaderPng::file(w, h, true, idat);
}

QVariantMap engineRender(QlBookNote *note, const QVariantList &highlights, QVariantList *newLst,
                         OpenDocuments &open, QlModelTool *tool)
{
    const QString key = note->bookmd5() + note->topicid();
    std::shared_ptr<BookPdfDocumentLoader> doc = open.value(key);
    if (!doc) {
        doc = BookPdfDocumentLoader::docForBookMd5(note->bookmd5(), note->topicid());
        if (doc)
            open.insert(key, doc);
    }
    if (!doc || !doc->pdfHandle())
        return {};
    std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandleContainer(doc->pdfHandle(), doc);
    if (!api)
        return {};
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    if (!note->userData().isValid()
        || (defaults && defaults->boolForKey(QStringLiteral("quillon_usecvpdfengine"))))
        PDFPageView::calcUserDataOfNoteApiRequireTextCoords(note, api.get(), false);
    const QVariantList entries =
        note->userData().toMap().value(QStringLiteral("selLst")).toList();
    return PDFPageView::copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
        entries, highlights, newLst, api.get(), note->bookmd5(), note->topicid(), tool);
}

QMutex &rendererLock()
{
    static QMutex lock;
    return lock;
}

Renderer &installed()
{
    static Renderer renderer;
    return renderer;
}

Renderer currentRenderer()
{
    QMutexLocker locker(&rendererLock());
    return installed() ? installed() : Renderer(engineRender);
}

} // namespace

void setRenderer(Renderer renderer)
{
    QMutexLocker locker(&rendererLock());
    installed() = std::move(renderer);
}

QList<Request> snapshot(QlModelTool &tool, const QStringList &noteids)
{
    QList<Request> out;
    for (const QString &id : noteids) {
        QlBookNote *note = tool.getNoteFromId(id);
        if (!note || note->highlight_pic().isEmpty())
            continue;
        Request r;
        r.noteid = id;
        r.userData = note->userData();
        r.hasUserData = r.userData.isValid();
        r.highlights = note->highlights();
        out << r;
    }
    return out;
}

QList<Rendered> render(QlModelTool &tool, const QList<Request> &requests,
                       const OpenDocuments &openViews)
{
    const Renderer renderer = currentRenderer();
    OpenDocuments open = openViews;
    QList<Rendered> out;
    // Rendering stays on this thread (the engine objects and records are its own); the PNG
    // encoding of finished pictures, as costly as the rendering, runs beside it on a few
    // threads. A short window of pictures in flight keeps memory flat.
    struct Encoded
    {
        QByteArray png, maskPng;
    };
    struct Pending
    {
        Request request;
        QVariantMap picture;
        std::future<Encoded> encoded;
    };
    // The foundation's pool: with threads refused it encodes on this thread, where a refused
    // thread of Qt's pool would leave the wait for the oldest picture without end.
    ThreadPool pool(std::clamp(QThread::idealThreadCount() / 2, 1, 4), "excerpt png");
    std::deque<Pending> pending;
    // The cache copies of the whole refresh become durable with one sync.
    QlMediaCacheBatch cacheCopies;
    auto finishOldest = [&] {
        Pending p = std::move(pending.front());
        pending.pop_front();
        const Encoded e = p.encoded.get();
        const QString hash = QlDocIdentity::dataMD5(e.png);
        p.picture.insert(QStringLiteral("paint"), hash);
        if (!e.maskPng.isEmpty()) {
            const QString maskHash = QlDocIdentity::dataMD5(e.maskPng);
            tool.setMediaForHash(e.maskPng, maskHash);
            p.picture.insert(QStringLiteral("mask"), maskHash);
        }
        tool.setMediaForHash(e.png, hash);
        out << Rendered{p.request, p.picture};
    };
    for (const Request &r : requests) {
        QlBookNote *note = tool.getNoteFromId(r.noteid);
        if (!note || !tool.getBookFromMd5(note->bookmd5()))
            continue;
        note->setUserData(r.hasUserData ? r.userData : QVariant());
        QVariantList highlights = tool.getAnnotationHighlightsOfNote(note);
        highlights << r.highlights;
        QVariantList newLst;
        const QVariantMap images = renderer(note, highlights, &newLst, open, &tool);
        const QImage image = images.value(QStringLiteral("image")).value<QImage>();
        if (image.isNull())
            continue;
        const QVariantMap old = note->highlight_pic();
        QVariantMap picture;
        picture.insert(QStringLiteral("size"), QSizeF(image.size()));
        picture.insert(QStringLiteral("selLst"), newLst);
        for (const char *key : {"maskRects", "strokes", "drawing"}) {
            const QString k = QString::fromLatin1(key);
            if (old.contains(k))
                picture.insert(k, old.value(k));
        }
        const QImage mask = images.value(QStringLiteral("mask")).value<QImage>();
        pending.push_back(Pending{r, picture, pool.startForResult([image, mask] {
                                      return Encoded{fastPng(image), mask.isNull() ? QByteArray() : fastPng(mask)};
                                  })});
        if (pending.size() > 8)
            finishOldest();
    }
    while (!pending.empty())
        finishOldest();
    cacheCopies.commit();
    // The worker's context only ever gained media: nothing of the notes is written here.
    if (!out.isEmpty())
        tool.savedb();
    return out;
}

Applied apply(QlModelTool &tool, const QList<Rendered> &rendered, const QDateTime &now)
{
    Applied done;
    for (const Rendered &r : rendered) {
        QlBookNote *note = tool.getNoteFromId(r.snapshot.noteid);
        if (!note)
            continue;
        if (note->userData() != (r.snapshot.hasUserData ? r.snapshot.userData : QVariant())
            || note->highlights() != r.snapshot.highlights) {
            ++done.dropped;
            continue;
        }
        note->setHighlight_pic(r.picture);
        note->setNote_date(now);
        note->updateMediaList();
        const QString group = note->groupnoteid();
        QlBookNote *groupNote = group.isEmpty() ? nullptr : tool.getNoteFromId(group);
        if (groupNote) {
            QVariantList comments = groupNote->notes();
            for (QVariant &c : comments) {
                QVariantMap m = c.toMap();
                if (m.value(QStringLiteral("type")).toString() == QLatin1String("LinkNote")
                    && m.value(QStringLiteral("noteid")).toString() == r.snapshot.noteid
                    && m.contains(QStringLiteral("q_hpic"))) {
                    m.insert(QStringLiteral("q_hpic"), r.picture);
                    c = m;
                }
            }
            groupNote->setNote_date(now);
            groupNote->setNotesAndUpdateMediaList(comments);
        }
        done.noteIds.insert(group.isEmpty() ? r.snapshot.noteid : group);
        done.topicIds.insert(note->topicid());
    }
    return done;
}

} // namespace ExcerptRefresh
