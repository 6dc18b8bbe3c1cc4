// SPDX-License-Identifier: AGPL-3.0-or-later
// Import of a PDF's own annotations as hidden picture excerpts of the notebook: the page area
// under each annotation with the annotation drawn over it, its text as a comment and a sound
// file attached at it as an audio comment. What was imported before is recognised by content
// and left alone, before anything of it is stored.
#include "reader/BookViewController.h"
#include "reader/ReaderServices.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlMediaCacheBatch.h>
#include <model/QlVideoExcerpt.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SharedSteps.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/store/Context.h>

#include <QBuffer>
#include <QHashFunctions>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

namespace {

// An attached file larger than this is never taken as a sound.
constexpr qsizetype kAnnotAudioLimit = 32 * 1024 * 1024;

QByteArray annotPng(const QImage &image, QString *hash)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    *hash = QlDocIdentity::dataMD5(png);
    return png;
}

// Bytes of an untrusted document are kept as a sound only when the media libraries read
// them as audio without pictures.
bool probesAsAudio(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kAnnotAudioLimit)
        return false;
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    const std::optional<double> seconds = QlVideoExcerpt::mediaDurationSeconds(file.fileName());
    return seconds && *seconds > 0 && !QlVideoExcerpt::hasPictureStream(file.fileName());
}

QRectF rectFromArray(const QVariant &v)
{
    const QVariantList a = v.toList();
    if (a.size() < 4)
        return {};
    const double x0 = a.at(0).toDouble(), y0 = a.at(1).toDouble();
    const double x1 = a.at(2).toDouble(), y1 = a.at(3).toDouble();
    return QRectF(x0, y0, x1 - x0, y1 - y0).normalized();
}

} // namespace

QVariantList BookViewController::findKeyInEntry(const QString &key, const QVariant &entry)
{
    if (entry.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = entry.toMap();
        if (map.contains(key))
            return {map.value(key)};
        QVariantList found;
        for (const QVariant &v : map)
            found += findKeyInEntry(key, v);
        return found;
    }
    if (entry.typeId() == QMetaType::QVariantList) {
        QVariantList found;
        for (const QVariant &v : entry.toList())
            found += findKeyInEntry(key, v);
        return found;
    }
    return {};
}

// One annotation rendered and encoded, before its note is made.
struct ReaderPreparedAnnot
{
    int pageNo = 0;
    QRectF rect;
    QVariantMap record; // let go on the encoding thread: a deep tree, slow to free
    QString contents;
    QByteArray attached;
    QString audioHash;
    QByteArray annotBytes, areaBytes, maskBytes;
    QString annotHash, areaHash, maskHash;
    QImage area, mask;
    QSizeF annotSize, areaSize;
    QVariantList highlights, newLst;
    bool ok = false;
};

namespace {

// Encodings of the annotation pictures met so far in one import, by their pixels: the same
// highlight drawn on many pages is encoded once (the bytes, and so the hash, are the same).
class AnnotPngCache
{
public:
    QByteArray encode(const QImage &image, QString *hash)
    {
        // Two 64-bit hashes of the pixels under the process's random seed: a key a document
        // cannot aim at, for the few hundred pictures of one import, at a fraction of a
        // digest's cost.
        const size_t seed = QHashSeed::globalSeed();
        const size_t bytes = size_t(image.sizeInBytes());
        const quint64 key[5] = {quint64(image.width()), quint64(image.height()), quint64(image.format()),
                                quint64(qHashBits(image.constBits(), bytes, seed)),
                                quint64(qHashBits(image.constBits(), bytes, ~seed ^ 0x9e3779b97f4a7c15ull))};
        const QByteArray k(reinterpret_cast<const char *>(key), sizeof key);
        if (const auto it = m_encoded.constFind(k); it != m_encoded.constEnd()) {
            *hash = it->second;
            return it->first;
        }
        const QByteArray png = annotPng(image, hash);
        if (m_encoded.size() >= 256)
            m_encoded.clear();
        m_encoded.insert(k, {png, *hash});
        return png;
    }

private:
    QHash<QByteArray, std::pair<QByteArray, QString>> m_encoded;
};

// 1-3 and the page area: what the engine gives for one annotation, on the main thread.
ReaderPreparedAnnot prepareAnnotation(PdfObjCAPI *api, int pageNo, const QVariantMap &record, const QString &md5,
                                const QString &topicid, QlModelTool *tool, AnnotPngCache &cache)
{
    ReaderPreparedAnnot p;
    p.pageNo = pageNo;
    p.record = record;
    p.contents = record.value(QStringLiteral("contents")).toString();
    p.rect = record.value(QStringLiteral("rect")).toRectF();
    // A file attached at the annotation: the last attachment of the page over it.
    {
        QVariantList pageAnnots;
        const QVariantList annots = BookViewController::findKeyInEntry(QStringLiteral("Annots"), record);
        // The page's array, held directly or as an indirect object.
        if (!annots.isEmpty() && annots.first().typeId() == QMetaType::QVariantMap)
            pageAnnots = annots.first().toMap().value(QStringLiteral("Indirect")).toList();
        else if (!annots.isEmpty())
            pageAnnots = annots.first().toList();
        // The annotation's own file: searched without its page, which would lend every
        // annotation of the page the first attachment found there.
        QVariantMap self = record;
        QVariantMap selfInfo = self.value(QStringLiteral("info")).toMap();
        selfInfo.remove(QStringLiteral("P"));
        self.insert(QStringLiteral("info"), selfInfo);
        const QVariantList own = BookViewController::findKeyInEntry(QStringLiteral("EF"), self);
        QVariant candidate = own.isEmpty() ? QVariant() : own.first();
        for (const QVariant &other : pageAnnots) {
            const QVariantList ef = BookViewController::findKeyInEntry(QStringLiteral("EF"), other);
            if (ef.isEmpty())
                continue;
            const QVariantList r = BookViewController::findKeyInEntry(QStringLiteral("Rect"), other);
            if (!r.isEmpty() && rectFromArray(r.first()).intersects(p.rect))
                candidate = ef.first();
        }
        if (candidate.isValid()) {
            const QVariantList f = BookViewController::findKeyInEntry(QStringLiteral("F"), candidate);
            const QVariantList numgen =
                f.isEmpty() ? QVariantList() : BookViewController::findKeyInEntry(QStringLiteral("Numgen"), f.first());
            const QVariantList ng = numgen.isEmpty() ? QVariantList() : numgen.first().toList();
            if (ng.size() >= 2)
                p.attached = api->loadStreamFromNumGen(ng.first().toInt(), ng.last().toInt());
        }
        if (!probesAsAudio(p.attached))
            p.attached.clear();
        if (!p.attached.isEmpty())
            p.audioHash = QlDocIdentity::dataMD5(p.attached);
    }
    // The annotation's own picture; none, or no area: skipped.
    QImage image = api->copyAnnotToBitmap(record);
    if (image.isNull() || p.rect.isEmpty())
        return p;
    if (record.value(QStringLiteral("subtype")).toString() == QLatin1String("Highlight")) {
        QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(0.3);
        painter.drawImage(0, 0, image);
        painter.end();
        image = faded;
    }
    p.annotBytes = cache.encode(image, &p.annotHash);
    p.annotSize = QSizeF(image.size());
    p.highlights = {QVariantMap{{QStringLiteral("size"), p.annotSize},
                                {QStringLiteral("paint"), p.annotHash},
                                {QStringLiteral("pdf_page"), pageNo},
                                {QStringLiteral("pdf_rect"), p.rect}}};
    // The page area with the annotation over it.
    const QVariantMap area = PDFPageView::copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
        {QVariantMap{{QStringLiteral("pageNo"), pageNo}, {QStringLiteral("rect"), p.rect}}}, p.highlights,
        &p.newLst, api, md5, topicid, tool);
    p.area = area.value(QStringLiteral("image")).value<QImage>();
    p.mask = area.value(QStringLiteral("mask")).value<QImage>();
    p.ok = !p.area.isNull();
    return p;
}

// One page area's pictures encoded; each encoding stands alone, so a page's run beside the
// engine work of the next page.
void encodeArea(ReaderPreparedAnnot &p)
{
    p.record = QVariantMap();
    if (!p.ok)
        return;
    p.areaBytes = annotPng(p.area, &p.areaHash);
    p.areaSize = QSizeF(p.area.size());
    if (!p.mask.isNull())
        p.maskBytes = annotPng(p.mask, &p.maskHash);
    p.area = QImage();
    p.mask = QImage();
}

} // namespace

int BookViewController::importPdfAnnots()
{
    auto t = QlModelTool::globalInstance();
    if (!m_pdfViewHandle || !m_book || !t || m_importingAnnots)
        return 0;
    std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (!api)
        return 0;
    m_importingAnnots = true;
    // Each excerpt's picture is cut here, so the excerpt path makes none to throw away.
    PDFPageView::OwnExcerptPicture ownPictures;
    // Each excerpt takes the focus in turn; the pages on screen redraw once, at the end.
    const bool lockedRefresh = m_lockRefreshUserLayer;
    m_lockRefreshUserLayer = true;
    const int pages = api->pageCount();
    QSet<QString> known;
    for (QlBookNote *note : t->getTopicNotesInBooks(m_currTopicId, {currentBookMd5()}))
        known.insert(note->contentHash());
    QSet<QString> written;
    AnnotPngCache cache;
    // The media cache copies of the import become durable with one sync at each save, not
    // one per picture.
    QlMediaCacheBatch cacheCopies;
    // Hidden excerpts leave the notebook's roots as they are; with new excerpts shown on the
    // map, every one may change them.
    std::optional<QlModelTool::RootsMemo> roots;
    if (!ReaderHosts::board(this)->addToMapMode())
        roots.emplace(t.get());
    AppDelegate *app = AppDelegate::sharedInstance();
    QElapsedTimer sincePause;
    sincePause.start();
    int count = 0;
    // A page's notes are made while the next page's pictures are encoded on the shared pool:
    // the page whose notes are pending stays loaded until they are made. Before they are made,
    // this thread encodes what no helper has taken (with no thread to be had, all of it).
    struct PageWork
    {
        int pageNo = 0;
        QList<ReaderPreparedAnnot> annots;
        std::function<void(int)> encode; // kept until the page's pictures are done
        std::shared_ptr<SharedSteps> encoded;
    };
    std::unique_ptr<PageWork> pending;
    const auto finishPage = [&] {
        if (!pending)
            return;
        pending->encoded->finish(pending->encode);
        for (ReaderPreparedAnnot &p : pending->annots)
            if (p.ok && importOneAnnot(p, known, written))
                ++count;
        api->freePage(pending->pageNo);
        if (!(app && app->safeMem()))
            api->freeCache();
        pending.reset();
    };
    for (int n = 1; n <= pages; ++n) {
        // The interface stays alive: one guarded pass of the event loop every 5 s; what was
        // imported so far is saved first.
        if (sincePause.elapsed() > 5000 && QThread::currentThread() == qApp->thread()) {
            t->savedb();
            cacheCopies.commit();
            const bool was = app ? app->inRunLoop() : false;
            if (app)
                app->setInRunLoop(true);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (app)
                app->setInRunLoop(was);
            if (roots)
                roots->forget(); // the loop's timers may have changed the notebook
            sincePause.restart();
        }
        QList<QVariantMap> records;
        api->getPdfAnnotsBlock(n, [&records](const QVariantMap &record) { records.append(record); });
        auto work = std::make_unique<PageWork>();
        work->pageNo = n;
        work->annots.reserve(records.size());
        for (const QVariantMap &record : records)
            work->annots.append(prepareAnnotation(api.get(), n, record, m_book->md5, m_currTopicId, t.get(), cache));
        records.clear();
        ReaderPreparedAnnot *annots = work->annots.data(); // encoded by several threads
        work->encode = [annots](int i) { encodeArea(annots[i]); };
        const int count = int(work->annots.size());
        work->encoded = std::make_shared<SharedSteps>(count);
        SharedSteps::startHelpers(ThreadPool::shared(), work->encoded,
                                  std::min(count, QThread::idealThreadCount()), work->encode);
        finishPage();
        pending = std::move(work);
    }
    finishPage();
    // One save for the whole import.
    t->savedb();
    cacheCopies.commit();
    m_importingAnnots = false;
    m_lockRefreshUserLayer = lockedRefresh;
    if (!lockedRefresh)
        for (PDFPageScrollView *page : visiblePages())
            if (page->imageView())
                page->imageView()->refreshUserLayer();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), m_currTopicId}});
    QPointer<BookViewController> self(this);
    QTimer::singleShot(100, this, [self] {
        if (self)
            self->RefreshHighlights(QVariant());
    });
    return count;
}

bool BookViewController::importOneAnnot(ReaderPreparedAnnot &p, QSet<QString> &known, QSet<QString> &written)
{
    auto t = QlModelTool::globalInstance();
    QVariantMap picture{{QStringLiteral("paint"), p.areaHash},
                        {QStringLiteral("size"), p.areaSize},
                        {QStringLiteral("selLst"), p.newLst}};
    if (!p.maskHash.isEmpty())
        picture.insert(QStringLiteral("mask"), p.maskHash);
    QVariantList comments;
    if (!p.contents.isEmpty())
        comments.append(QVariantMap{{QStringLiteral("text"), p.contents}, {QStringLiteral("type"), QStringLiteral("TextNote")}});
    if (!p.attached.isEmpty())
        comments.append(QVariantMap{{QStringLiteral("audio"), p.audioHash},
                                    {QStringLiteral("type"), QStringLiteral("AudioNote")},
                                    {QStringLiteral("mp3"), true}});
    // Media shared by several annotations (the same highlight picture) are written once.
    const auto storeMedia = [&](const QByteArray &bytes, const QString &hash) {
        if (hash.isEmpty() || written.contains(hash))
            return;
        written.insert(hash);
        t->setMediaForHash(bytes, hash);
    };

    // The note; its content is compared with what the notebook has before any media is
    // stored, so a repeated import leaves nothing behind.
    ReaderHosts::board(this)->disableAddMap();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    undo->beginUndoGroup(QStringLiteral("importPdfAnnotations"), {{QStringLiteral("topicid"), m_currTopicId}});
    QlBookNote *note = highlightWithRectPageNo(p.rect, p.pageNo);
    bool kept = false;
    if (note) {
        const QVariantMap excerptPicture = note->highlight_pic();
        note->setHidden(true);
        note->setHighlight_style(p.attached.isEmpty() ? QStringLiteral("quills-annotation1c")
                                                      : QStringLiteral("quills-annotation0"));
        note->setHighlights(p.highlights);
        note->setNote_date(QDateTime::currentDateTime());
        note->setValueForKey(QStringLiteral("mindpos"), QVariant());
        note->setNotes(comments);
        note->setHighlight_pic(picture);
        const QString hash = note->contentHash();
        if (known.contains(hash)) {
            t->deleteBookNote(note->noteid());
        } else {
            known.insert(hash);
            storeMedia(p.annotBytes, p.annotHash);
            storeMedia(p.areaBytes, p.areaHash);
            storeMedia(p.maskBytes, p.maskHash);
            storeMedia(p.attached, p.audioHash);
            note->updateMediaList();
            kept = true;
        }
        // A picture the area excerpt stored goes only when no note lists it.
        const QString old = excerptPicture.value(QStringLiteral("paint")).toString();
        if (!old.isEmpty() && old != p.areaHash)
            t->removeMedias({old});
        t->setTopicDirty(m_currTopicId);
    }
    undo->endUndoGroup(false);
    ReaderHosts::board(this)->updateAddMapMode();
    return kept;
}
