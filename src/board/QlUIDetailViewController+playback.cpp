// SPDX-License-Identifier: AGPL-3.0-or-later
// The drawing recorded with an audio comment, drawn again over the document pages in step
// with the audio: a see-through overlay above the pane's views replays the action list on the
// active document view.
#include "QlUIDetailViewController.h"

#include <db/AsyncTaskManager.h>
#include <editor/HighlightViewController.h>
#include <model/QlDocIdentity.h>
#include <pageview/PDFPageScrollView.h>
#include <platform/ui/Autoresize.h>
#include <reader/BookViewController.h>

#include <QElapsedTimer>
#include <QPointer>

namespace {

// Where the pages of the active document view lie in the overlay.
class ReplaySurface final : public DrawSurface
{
public:
    explicit ReplaySurface(QlUIDetailViewController *pane)
        : m_pane(pane)
    {}
    std::optional<DrawTarget> targetAt(QPointF) override { return std::nullopt; }
    CCMetalView *annotationViewFor(const QVariantMap &) override { return nullptr; }
    std::optional<PageToPaint> pageToPaint(const QString &bookmd5, int pageNo) override
    {
        BookViewController *reader = m_pane ? m_pane->fBookViewController() : nullptr;
        if (!reader || !reader->isOpen()
            || !QlDocIdentity::isEqualToMd5(reader->currBookMd5Real(), bookmd5))
            return std::nullopt;
        QPointer<PDFPageScrollView> page = reader->pageViewOfPageNo(pageNo);
        QWidget *root = m_pane->view();
        if (!page || !root)
            return std::nullopt;
        PageToPaint out;
        out.scale = page->sketchRectToView(QRectF(0, 0, 1, 1)).width();
        out.map = [page, root](QPointF p) {
            if (!page)
                return QPointF();
            const QPointF inPage = page->sketchRectToView(QRectF(p, QSizeF())).topLeft();
            return QPointF(page->mapTo(root, QPoint())) + inPage;
        };
        return out;
    }
    bool isCurrentDocument(const QString &bookmd5) const override
    {
        BookViewController *reader = m_pane ? m_pane->fBookViewController() : nullptr;
        return reader && reader->isOpen()
               && QlDocIdentity::isEqualToMd5(reader->currBookMd5Real(), bookmd5);
    }
    QString currentTopicId() const override
    {
        BookViewController *reader = m_pane ? m_pane->fBookViewController() : nullptr;
        return reader ? reader->currTopicId() : QString();
    }
    // The replay turns to the page the pen is about to draw on.
    void openPage(int pageNo, const QRectF &rect) override
    {
        if (BookViewController *reader = m_pane ? m_pane->fBookViewController() : nullptr)
            reader->openLinkWithPdfPageNoRect(pageNo, rect);
    }
    void verifyBookVisible() override
    {
        if (m_pane)
            m_pane->keepPagesInSight();
    }

private:
    QPointer<QlUIDetailViewController> m_pane;
};

} // namespace

void QlUIDetailViewController::playActionList(const QVariantList &actions, double timestamp)
{
    QElapsedTimer since;
    since.start();
    if (m_actionsPlay) {
        m_actionsPlay->playDrawActionList(actions, timestamp);
        return;
    }
    auto *overlay = new HighlightViewController(this);
    overlay->setSurface(std::make_unique<ReplaySurface>(this));
    QWidget *view = overlay->view();
    view->setObjectName(QStringLiteral("actionsPlayView"));
    view->setParent(m_root);
    view->setGeometry(m_root->rect());
    // It covers the pane whatever the pane's size becomes while the audio plays.
    Autoresize::setMask(view, Autoresize::Flag::FlexibleWidth | Autoresize::Flag::FlexibleHeight);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->show();
    view->raise();
    m_actionsPlay = overlay;
    // The first replay waits until the overlay is in place and makes up for the wait.
    QPointer<HighlightViewController> guard(overlay);
    AsyncTaskManager::performBlockDelay(
        [guard, actions, timestamp, since] {
            if (guard)
                guard->playDrawActionList(actions, timestamp + since.elapsed() / 1000.0);
        },
        0.2);
}

void QlUIDetailViewController::pauseActionList()
{
    if (m_actionsPlay)
        m_actionsPlay->stopPlayDrawActionList();
}

void QlUIDetailViewController::stopActionList()
{
    if (!m_actionsPlay)
        return;
    HighlightViewController *overlay = m_actionsPlay;
    m_actionsPlay = nullptr;
    overlay->stopPlayDrawActionList();
    if (QWidget *view = overlay->view())
        view->setParent(nullptr);
    overlay->deleteLater();
}

void QlUIDetailViewController::keepPagesInSight()
{
    // Only a board that shows the document has pages to keep in sight; a card being reviewed
    // stays open.
    if (!m_board || m_board->displayMode() == 0)
        return;
    if (noteEditorOpen() && reviewMode() == 0)
        closeSideNoteEditor();
}

HighlightViewController *QlUIDetailViewController::actionsPlayController() const
{
    return m_actionsPlay;
}
