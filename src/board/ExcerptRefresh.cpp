// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExcerptRefresh.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <reader/BookPdfDocumentLoader.h>

#include <QDateTime>
#include <QImage>
#include <QMutex>

namespace ExcerptRefresh {

namespace {

QVariantMap engineRender(QlBookNote *note, const QVariantList &highlights, QVariantList *newLst,
                         const OpenDocuments &open, QlModelTool *tool)
{
    std::shared_ptr<BookPdfDocumentLoader> doc =
        open.value(note->bookmd5() + note->topicid());
    if (!doc)
        doc = BookPdfDocumentLoader::docForBookMd5(note->bookmd5(), note->topicid());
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
                       const OpenDocuments &open)
{
    const Renderer renderer = currentRenderer();
    QList<Rendered> out;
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
        const QByteArray png = Archive::imagePng(image);
        QVariantMap picture;
        picture.insert(QStringLiteral("paint"), QlDocIdentity::dataMD5(png));
        picture.insert(QStringLiteral("size"), QSizeF(image.size()));
        picture.insert(QStringLiteral("selLst"), newLst);
        for (const char *key : {"maskRects", "strokes", "drawing"}) {
            const QString k = QString::fromLatin1(key);
            if (old.contains(k))
                picture.insert(k, old.value(k));
        }
        const QImage mask = images.value(QStringLiteral("mask")).value<QImage>();
        if (!mask.isNull()) {
            const QByteArray maskPng = Archive::imagePng(mask);
            const QString maskHash = QlDocIdentity::dataMD5(maskPng);
            tool.setMediaForHash(maskPng, maskHash);
            picture.insert(QStringLiteral("mask"), maskHash);
        }
        tool.setMediaForHash(png, picture.value(QStringLiteral("paint")).toString());
        out << Rendered{r, picture};
    }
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
