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
#include <model/QlVideoExcerpt.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QBuffer>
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

int BookViewController::importPdfAnnots()
{
    auto t = QlModelTool::globalInstance();
    if (!m_pdfViewHandle || !m_book || !t || m_importingAnnots)
        return 0;
    std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (!api)
        return 0;
    m_importingAnnots = true;
    const int pages = api->pageCount();
    QSet<QString> known;
    for (QlBookNote *note : t->getTopicNotesInBooks(m_currTopicId, {currentBookMd5()}))
        known.insert(note->contentHash());
    AppDelegate *app = AppDelegate::sharedInstance();
    QElapsedTimer sincePause;
    sincePause.start();
    int count = 0;
    for (int n = 1; n <= pages; ++n) {
        // The interface stays alive: one guarded pass of the event loop every 5 s.
        if (sincePause.elapsed() > 5000 && QThread::currentThread() == qApp->thread()) {
            const bool was = app ? app->inRunLoop() : false;
            if (app)
                app->setInRunLoop(true);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (app)
                app->setInRunLoop(was);
            sincePause.restart();
        }
        {
            QList<QVariantMap> records;
            api->getPdfAnnotsBlock(n, [&records](const QVariantMap &record) { records.append(record); });
            for (const QVariantMap &record : records)
                if (importOneAnnot(api.get(), n, record, known))
                    ++count;
            api->freePage(n);
            if (!(app && app->safeMem()))
                api->freeCache();
        }
    }
    m_importingAnnots = false;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), m_currTopicId}});
    QPointer<BookViewController> self(this);
    QTimer::singleShot(100, this, [self] {
        if (self)
            self->RefreshHighlights(QVariant());
    });
    return count;
}

bool BookViewController::importOneAnnot(PdfObjCAPI *api, int pageNo, const QVariantMap &record,
                                        QSet<QString> &known)
{
    auto t = QlModelTool::globalInstance();
    const QRectF rect = record.value(QStringLiteral("rect")).toRectF();
    // 1. A file attached at the annotation: the last attachment of the page over it.
    QByteArray attached;
    {
        QVariantList pageAnnots;
        const QVariantList annots = findKeyInEntry(QStringLiteral("Annots"), record);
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
        const QVariantList own = findKeyInEntry(QStringLiteral("EF"), self);
        QVariant candidate = own.isEmpty() ? QVariant() : own.first();
        for (const QVariant &other : pageAnnots) {
            const QVariantList ef = findKeyInEntry(QStringLiteral("EF"), other);
            if (ef.isEmpty())
                continue;
            const QVariantList r = findKeyInEntry(QStringLiteral("Rect"), other);
            if (!r.isEmpty() && rectFromArray(r.first()).intersects(rect))
                candidate = ef.first();
        }
        if (candidate.isValid()) {
            const QVariantList f = findKeyInEntry(QStringLiteral("F"), candidate);
            const QVariantList numgen = f.isEmpty() ? QVariantList()
                                                    : findKeyInEntry(QStringLiteral("Numgen"), f.first());
            const QVariantList ng = numgen.isEmpty() ? QVariantList() : numgen.first().toList();
            if (ng.size() >= 2)
                attached = api->loadStreamFromNumGen(ng.first().toInt(), ng.last().toInt());
        }
        if (!probesAsAudio(attached))
            attached.clear();
    }
    // 2-3. The annotation's own picture; none, or no area: skipped.
    QImage image = api->copyAnnotToBitmap(record);
    if (image.isNull() || rect.isEmpty())
        return false;
    if (record.value(QStringLiteral("subtype")).toString() == QLatin1String("Highlight")) {
        QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter p(&faded);
        p.setOpacity(0.3);
        p.drawImage(0, 0, image);
        p.end();
        image = faded;
    }
    QString annotHash;
    const QByteArray annotBytes = annotPng(image, &annotHash);
    const QVariantList highlights{QVariantMap{{QStringLiteral("size"), QSizeF(image.size())},
                                              {QStringLiteral("paint"), annotHash},
                                              {QStringLiteral("pdf_page"), pageNo},
                                              {QStringLiteral("pdf_rect"), rect}}};
    // The page area with the annotation over it.
    QVariantList newLst;
    const QVariantMap area = PDFPageView::copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
        {QVariantMap{{QStringLiteral("pageNo"), pageNo}, {QStringLiteral("rect"), rect}}}, highlights,
        &newLst, api, m_book->md5, m_currTopicId, t.get());
    const QImage areaImage = area.value(QStringLiteral("image")).value<QImage>();
    const QImage maskImage = area.value(QStringLiteral("mask")).value<QImage>();
    if (areaImage.isNull())
        return false;
    QString areaHash, maskHash;
    const QByteArray areaBytes = annotPng(areaImage, &areaHash);
    const QByteArray maskBytes = maskImage.isNull() ? QByteArray() : annotPng(maskImage, &maskHash);
    QVariantMap picture{{QStringLiteral("paint"), areaHash},
                        {QStringLiteral("size"), QSizeF(areaImage.size())},
                        {QStringLiteral("selLst"), newLst}};
    if (!maskHash.isEmpty())
        picture.insert(QStringLiteral("mask"), maskHash);
    QVariantList comments;
    const QString contents = record.value(QStringLiteral("contents")).toString();
    if (!contents.isEmpty())
        comments.append(QVariantMap{{QStringLiteral("text"), contents}, {QStringLiteral("type"), QStringLiteral("TextNote")}});
    QString audioHash;
    if (!attached.isEmpty()) {
        audioHash = QlDocIdentity::dataMD5(attached);
        comments.append(QVariantMap{{QStringLiteral("audio"), audioHash},
                                    {QStringLiteral("type"), QStringLiteral("AudioNote")},
                                    {QStringLiteral("mp3"), true}});
    }

    // 4-5. The note; its content is compared with what the notebook has before any media is
    // stored, so a repeated import leaves nothing behind.
    ReaderHosts::board(this)->disableAddMap();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    undo->beginUndoGroup(QStringLiteral("importPdfAnnotations"), {{QStringLiteral("topicid"), m_currTopicId}});
    QlBookNote *note = highlightWithRectPageNo(rect, pageNo);
    bool kept = false;
    if (note) {
        const QVariantMap excerptPicture = note->highlight_pic();
        note->setHidden(true);
        note->setHighlight_style(attached.isEmpty() ? QStringLiteral("quills-annotation1c")
                                                    : QStringLiteral("quills-annotation0"));
        note->setHighlights(highlights);
        note->setNote_date(QDateTime::currentDateTime());
        note->setValueForKey(QStringLiteral("mindpos"), QVariant());
        note->setNotes(comments);
        note->setHighlight_pic(picture);
        const QString hash = note->contentHash();
        if (known.contains(hash)) {
            t->deleteBookNote(note->noteid());
        } else {
            known.insert(hash);
            t->setMediaForHash(annotBytes, annotHash);
            t->setMediaForHash(areaBytes, areaHash);
            if (!maskHash.isEmpty())
                t->setMediaForHash(maskBytes, maskHash);
            if (!audioHash.isEmpty())
                t->setMediaForHash(attached, audioHash);
            note->updateMediaList();
            kept = true;
        }
        // The picture the area excerpt stored goes only when no note lists it.
        const QString old = excerptPicture.value(QStringLiteral("paint")).toString();
        if (!old.isEmpty() && old != areaHash)
            t->removeMedias({old});
        t->setTopicDirty(m_currTopicId);
    }
    undo->endUndoGroup(false);
    ReaderHosts::board(this)->updateAddMapMode();
    t->savedb();
    return kept;
}
