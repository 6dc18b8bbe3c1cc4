// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlReaderBarHost.h"

#include <app/AppDelegate.h>
#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QWidget>

namespace {

// Tries both controller base types in turn. qobject_cast passes null through, so a null
// controller, like one of another type, gives nullptr.
QWidget *viewOf(QObject *controller)
{
    if (auto *c = qobject_cast<QlUIViewController *>(controller))
        return c->view();
    if (auto *c = qobject_cast<ViewController *>(controller))
        return c->view();
    return nullptr;
}

// Answers through the registry. The document view and the study board's modes come from
// the panes that implement them; until those exist a window has no document view.
class ApplicationBarHost final : public QlReaderBarHost
{
public:
    explicit ApplicationBarHost(QWidget *view)
        : m_view(view)
    {}

    QWidget *rootView() override { return app() ? app()->rootView(window()) : nullptr; }
    QWidget *documentView() override
    {
        // The controller is looked up afresh on each call, so the answer follows the window's
        // current document.
        return app() ? viewOf(app()->bookViewController(window())) : nullptr;
    }
    QWidget *readerView() override
    {
        QlDocumentPane *pane = app() ? app()->readerViewController(window()) : nullptr;
        return pane ? pane->view() : nullptr;
    }
    QWidget *studyBoardView() override { return board() ? board()->view() : nullptr; }
    // Without a delegate or a board this answers 0, so callers cannot tell that case from a real
    // mode 0.
    int studyMode() override { return board() ? board()->studyMode() : 0; }
    int displayMode() override { return board() ? board()->displayMode() : 0; }
    int penButtonCount() override { return board() ? board()->penButtonCount() : 0; }
    int brushButtonCount() override { return board() ? board()->brushButtonCount() : 0; }
    bool documentHasPdf() override { return false; }
    bool documentIsEpub() override { return false; }
    void limitHighlightModesToText() override {}

private:
    static AppDelegate *app() { return AppDelegate::sharedInstance(); }
    // Resolved on each call, so the host follows a view that moves to another window. Once the
    // view is destroyed, the QPointer is null and the lookups receive a null window.
    QObject *window() const { return m_view ? m_view->window() : nullptr; }
    QlStudyBoard *board() const { return app() ? app()->zizidozevuController(window()) : nullptr; }
    QPointer<QWidget> m_view;
};

} // namespace

QlReaderBarHost::~QlReaderBarHost() = default;

std::unique_ptr<QlReaderBarHost> QlReaderBarHost::application(QWidget *anyViewInWindow)
{
    // The host only borrows the view and may outlive it.
    return std::make_unique<ApplicationBarHost>(anyViewInWindow);
}
