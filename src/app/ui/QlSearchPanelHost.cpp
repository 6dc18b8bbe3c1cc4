// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlSearchPanelHost.h"

#include <app/AppDelegate.h>
#include <app/QlPanes.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookConfig.h>

#include <QPointer>
#include <QWidget>

namespace {

// Answers through the registry. Document views and the study board's display modes come from
// the panes that implement them; until then a window has no document view to open.
class ApplicationSearchHost final : public QlSearchPanelHost
{
public:
    explicit ApplicationSearchHost(QWidget *view)
        : m_view(view)
    {}

    int studyMode() override { return board() ? board()->studyMode() : 0; }
    int displayMode() override { return board() ? board()->displayMode() : 0; }
    bool rightMapMode() override { return board() && board()->rightMapMode(); }
    void dismissPopover() override
    {
        if (board())
            board()->dismissPopover();
    }
    std::shared_ptr<QlModelTool> modelTool() override
    {
        return app() ? app()->dbTool(window()) : nullptr;
    }
    QString bookTitle(const QString &md5) override
    {
        // The document's display title, else its file's name: never its identity, which
        // means nothing to a reader.
        std::shared_ptr<QlModelTool> tool = modelTool();
        return tool ? tool->getBookMd5Title(md5) : QString();
    }
    QObject *bestBookViewControllerForMd5(const QString &) override
    {
        return currentBookViewController();
    }
    QObject *currentBookViewController() override
    {
        return app() ? app()->bookViewController(window()) : nullptr;
    }
    // The document views are the document pane's: what a view shows and where it goes is
    // asked of the pane that holds it.
    QString md5Of(QObject *view) override
    {
        QlDocumentPane *pane = paneOf(view);
        return pane ? pane->currentDocumentMd5() : QString();
    }
    QString topicIdOf(QObject *view) override
    {
        QlDocumentPane *pane = paneOf(view);
        return pane ? pane->currentDocumentTopicId() : QString();
    }
    bool hasPdf(QObject *) override { return false; }
    void openPdfPage(QObject *view, int page, const QRectF &rect) override
    {
        if (QlDocumentPane *pane = paneOf(view))
            pane->openPdfPage(page, rect);
    }
    void openEpubPage(QObject *view, int page, double percent, const QString &hitText, int hitRank) override
    {
        if (QlDocumentPane *pane = paneOf(view))
            pane->openEpubSearchHit(page, percent, hitText, hitRank);
    }
    int noteCount(const QString &, const QString &, int) override { return 0; }
    void performInBackground(std::function<void()> block) override
    {
        if (app() && app()->asyncTaskManager())
            app()->asyncTaskManager()->performBlock(std::move(block));
    }

private:
    static AppDelegate *app() { return AppDelegate::sharedInstance(); }
    QObject *window() const { return m_view ? m_view->window() : nullptr; }
    QlStudyBoard *board() const { return app() ? app()->zizidozevuController(window()) : nullptr; }
    // The window's document pane while `view` is its front document view.
    QlDocumentPane *paneOf(QObject *view) const
    {
        QlDocumentPane *pane = app() ? app()->readerViewController(window()) : nullptr;
        return pane && view && pane->currentBookViewController() == view ? pane : nullptr;
    }
    QPointer<QWidget> m_view;
};

} // namespace

QlSearchPanelHost::~QlSearchPanelHost() = default;

std::unique_ptr<QlSearchPanelHost> QlSearchPanelHost::application(QWidget *anyViewInWindow)
{
    return std::make_unique<ApplicationSearchHost>(anyViewInWindow);
}
