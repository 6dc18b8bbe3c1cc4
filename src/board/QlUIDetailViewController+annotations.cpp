// SPDX-License-Identifier: AGPL-3.0-or-later
// PDF edit mode, the refresh of excerpt pictures after annotations changed, and the engine
// access objects other panes ask for by document and notebook.
#include "QlUIDetailViewController.h"

#include "ExcerptRefresh.h"

#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageNoteHosts.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <reader/BookPdfDocumentLoader.h>
#include <reader/BookViewController.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace {

// Panes alive, newest last: the page views' class functions ask without a window at hand.
QList<QPointer<QlUIDetailViewController>> &livePanes()
{
    static QList<QPointer<QlUIDetailViewController>> panes;
    return panes;
}

} // namespace

void QlUIDetailViewController::registerAnnotationServices()
{
    livePanes().removeAll(nullptr);
    livePanes().append(this);
    // The page views ask their reader for its note state through this host.
    BookViewController::installPageNotesHost();
    PageNoteHosts::shared().pdfApiFromMd5Topicid =
        [](const QString &md5, const QString &topicid,
           bool load) -> std::shared_ptr<PdfObjCAPI> {
        livePanes().removeAll(nullptr);
        // A pane that shows the document, or still keeps an engine on it, answers without
        // opening anything; else, when asked to load, the newest pane opens it.
        for (const auto &pane : std::as_const(livePanes()))
            if (std::shared_ptr<PdfObjCAPI> api = pane->pdfApiFromMd5(md5, topicid, false))
                return api;
        return !load || livePanes().isEmpty()
                   ? nullptr
                   : livePanes().constLast()->pdfApiFromMd5(md5, topicid, true);
    };
    observeOwnWindow("UpdateAnnotationOfNotes",
                     [this](const QVariantMap &info) { updateAnnotationOfNotes(info); });
    // An excerpt text set by an add-on script brings its emphasis onto the page, as an edit in
    // the outline or on a card does. The page views live on the main thread only.
    QlBookNote::setExcerptTextCoordsUpdater([](QlBookNote *note, const QString &text) {
        return QThread::currentThread() == qApp->thread()
               && PDFPageView::updateTextCoordsOfNoteFromHighlightText(note, text);
    });
}

void QlUIDetailViewController::setPdfEditMode(bool on)
{
    m_pdfEditMode = on;
    post(QStringLiteral("ClearBookPages"));
    for (BookViewController *view : bookViewControllers())
        view->tilePages();
}

bool QlUIDetailViewController::updateAnnotationOfNotes(const QVariantMap &info)
{
    const QStringList ids = info.value(QStringLiteral("updateNoteIds")).toStringList();
    auto tool = QlModelTool::globalInstance();
    if (ids.isEmpty() || !tool)
        return false;
    // The worker reads what is stored: save first.
    tool->savedb();
    const QList<ExcerptRefresh::Request> requests = ExcerptRefresh::snapshot(*tool, ids);
    ExcerptRefresh::OpenDocuments open;
    for (BookViewController *view : bookViewControllers()) {
        if (!view->isOpen() || !view->pdfHandle())
            continue;
        if (auto copy = view->docCopy())
            open.insert(view->currBookMd5Real() + view->currTopicId(), copy);
    }
    ++m_annotationRefreshesPending;
    QPointer<QlUIDetailViewController> self(this);
    auto job = [self, requests, open] {
        auto worker = QlModelTool::globalInstance();
        if (store::Context *context = worker->managedObjectContext();
            context && !context->hasChanges())
            context->reset();
        const QList<ExcerptRefresh::Rendered> rendered =
            ExcerptRefresh::render(*worker, requests, open);
        AsyncTaskManager::performBlockOnMain([self, rendered] {
            if (self)
                self->finishAnnotationRefresh(rendered);
        });
    };
    AppDelegate *app = AppDelegate::sharedInstance();
    if (AsyncTaskManager *manager = app ? app->asyncTaskManager() : nullptr)
        manager->performBlockDbTool(job, tool);
    else
        job();
    return true;
}

void QlUIDetailViewController::finishAnnotationRefresh(
    const QList<ExcerptRefresh::Rendered> &rendered)
{
    --m_annotationRefreshesPending;
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    const ExcerptRefresh::Applied done = ExcerptRefresh::apply(*tool, rendered, now());
    if (done.noteIds.isEmpty())
        return;
    for (const QString &topic : done.topicIds)
        tool->setTopicDirty(topic);
    QVariantList ids;
    for (const QString &id : done.noteIds)
        ids << id;
    post(QStringLiteral("RefreshNoteAnnotation"), {{QStringLiteral("noteIdSet"), ids}});
}

std::shared_ptr<PdfObjCAPI> QlUIDetailViewController::pdfApiFromMd5(const QString &md5,
                                                                    const QString &topicid,
                                                                    bool load)
{
    const QString key = md5 + topicid;
    for (int i = 0; i < m_pdfApiCache.size(); ++i) {
        if (m_pdfApiCache.at(i).first == key) {
            m_pdfApiCache.move(i, m_pdfApiCache.size() - 1); // most recently used last
            return m_pdfApiCache.constLast().second;
        }
    }
    for (BookViewController *view : bookViewControllers()) {
        if (view->isOpen() && view->pdfHandle() && view->currTopicId() == topicid
            && QlDocIdentity::isEqualToMd5(view->currBookMd5Real(), md5))
            return std::shared_ptr<PdfObjCAPI>(PdfObjCAPI::initWithViewHandle(view->pdfHandle()));
    }
    if (!load)
        return nullptr;
    std::shared_ptr<BookPdfDocumentLoader> loader = BookPdfDocumentLoader::docForBookMd5(md5, topicid);
    if (!loader || !loader->pdfHandle())
        return nullptr;
    std::shared_ptr<PdfObjCAPI> api(
        PdfObjCAPI::initWithViewHandleContainer(loader->pdfHandle(), loader));
    if (!api)
        return nullptr;
    if (m_pdfApiCache.size() >= 3)
        m_pdfApiCache.removeFirst();
    m_pdfApiCache.append({key, api});
    return api;
}

void QlUIDetailViewController::clearPdfApiCache()
{
    m_pdfApiCache.clear();
    PageNoteHosts::forgetPageRotations();
}
