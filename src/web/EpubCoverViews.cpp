// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubCoverViews.h"

#include "EPubWebView.h"

#include <platform/web/EpubCoverRenderer.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

namespace {

// The unpacked book's folder: the nearest folder above the page holding META-INF/container.xml
// (the page's own folder when there is none), so the cover's pictures elsewhere in the book load.
QString bookFolderOf(const QString &page)
{
    QDir dir = QFileInfo(page).absoluteDir();
    // Kept before the climb, because cdUp() changes dir itself.
    const QString own = dir.absolutePath();
    // Looks in at most eight folders: the page's own and up to seven above it.
    for (int depth = 0; depth < 8; ++depth) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("META-INF/container.xml"))))
            return dir.absolutePath();
        if (!dir.cdUp())
            break;
    }
    return own;
}

class ChapterCoverRenderer final : public EpubCoverRenderer
{
public:
    bool renderCover(const EpubCoverRequest &request, QObject *context, Done done) override
    {
        if (!request.page.isLocalFile())
            return false;
        const QString page = request.page.toLocalFile();
        auto *view = new EPubWebView();
        // Has to be set before show(): the view is then laid out and can be painted without a
        // window appearing.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(request.viewSize);
        view->setBookFolder(bookFolderOf(page));
        view->show();
        // The context can be destroyed while the page loads. guarded tells a context that was
        // never given, where done is still called, from one that has since gone, where it is not.
        QPointer<QObject> guard(context);
        const bool guarded = context != nullptr;
        const EpubCoverRequest req = request;
        // Connected before loadUrl(), so the signal cannot come too early. With the view as
        // receiver and timer context, neither lambda runs once the view is destroyed.
        QObject::connect(view, &EPubWebView::loadedWithSuccess, view, [view, guard, guarded, req, done] {
            QTimer::singleShot(std::max(0, req.settleMs), view, [view, guard, guarded, req, done] {
                QImage image = view->sysWebView()->grab().toImage();
                // The result has exactly imageSize, stretched if the proportions differ; a null
                // grab is handed on as it is.
                if (!image.isNull())
                    image = image.scaled(req.imageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                view->deleteLater();
                if (!guarded || guard)
                    done(image);
            });
        }, Qt::SingleShotConnection);
        view->loadUrl(page, 1);
        return true;
    }
};

} // namespace

void installEpubCoverRenderer()
{
    EpubCoverRenderer::setInstance(std::make_unique<ChapterCoverRenderer>());
}
