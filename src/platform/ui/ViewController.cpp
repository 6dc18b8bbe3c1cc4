// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ViewController.h"

#include "NavigationController.h"
#include "PopoverWindow.h"
#include "ViewAnimation.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace {

// Dims the window behind a modal sheet and keeps covering it when the window resizes.
class ModalBackdrop final : public QWidget
{
public:
    explicit ModalBackdrop(QWidget *window) : QWidget(window)
    {
        // The backdrop is a plain child outside any layout, so it takes the window's whole area
        // here and again from the event filter at each resize.
        setGeometry(window->rect());
        window->installEventFilter(this);
    }

    QPointer<QWidget> sheet;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            placeSheet();
        }
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 90));
    }

public:
    void placeSheet()
    {
        if (!sheet)
            return;
        QSize size = sheet->size();
        // A sheet larger than the backdrop is cut to it, then centred: a 500 by 400 sheet over a
        // 400 by 600 window becomes 400 by 400 at (0, 100).
        size = size.boundedTo(this->size());
        sheet->setGeometry(QRect(QPoint((width() - size.width()) / 2,
                                        (height() - size.height()) / 2),
                                 size));
    }
};

} // namespace

ViewController::ViewController(QObject *parent) : QObject(parent) {}

ViewController::~ViewController()
{
    // The sheet shown in the backdrop is its child, so the presented controller's view is
    // destroyed with it. That controller's m_view is a QPointer and turns null, so its next view()
    // call loads a new one.
    if (m_modalBackdrop)
        delete m_modalBackdrop.data();
    if (m_view) {
        // The filter comes off first, so that no event sent while the view is torn down reaches
        // this partly destroyed controller.
        m_view->removeEventFilter(this);
        delete m_view.data();
    }
}

QWidget *ViewController::view()
{
    if (!m_view && !m_loading) {
        // A view deleted with the widget that held it (a popover going away with its
        // content) sends no hide: the new view has not appeared, whatever the old one did.
        m_appeared = false;
        m_transition = 0;
        // While this is set, a loadView() override that calls view() gets the current pointer,
        // possibly null, instead of starting a second load. It is cleared before viewDidLoad(),
        // which may use view() freely.
        m_loading = true;
        loadView();
        if (!m_view)
            setView(new QWidget);
        m_loading = false;
        viewDidLoad();
    }
    return m_view.data();
}

void ViewController::loadView() { setView(new QWidget); }

// The former view loses the event filter but is not deleted here. Without the filter on the new
// view, plain show and hide calls would run none of the appearance hooks.
void ViewController::setView(QWidget *view)
{
    if (m_view == view)
        return;
    if (m_view)
        m_view->removeEventFilter(this);
    m_view = view;
    if (m_view)
        m_view->installEventFilter(this);
}

// The signal comes from this setter alone: a title written through the reference navigationItem()
// returns changes silently.
void ViewController::setTitle(const QString &title)
{
    if (m_navigationItem.title == title)
        return;
    m_navigationItem.title = title;
    emit titleChanged(title);
}

void ViewController::setPreferredContentSize(QSize size)
{
    if (m_preferredContentSize == size)
        return;
    m_preferredContentSize = size;
    emit preferredContentSizeChanged(size);
}

ViewController *ViewController::parentViewController() const
{
    return qobject_cast<ViewController *>(parent());
}

QList<ViewController *> ViewController::childViewControllers() const
{
    QList<ViewController *> out;
    for (QObject *child : children())
        if (auto *vc = qobject_cast<ViewController *>(child))
            out.append(vc);
    return out;
}

void ViewController::addChildViewController(ViewController *child)
{
    if (!child || child == this || child->parent() == this)
        return;
    // Told before the parent changes, so parentViewController() still gives the old parent inside
    // the hook.
    child->willMoveToParentViewController(this);
    child->setParent(this);
}

void ViewController::removeFromParentViewController()
{
    if (!parentViewController())
        return;
    // With the QObject parent gone, this controller is no longer deleted with its former parent,
    // so whoever removes it must see to its lifetime. The hook runs after that and already sees no
    // parent.
    setParent(nullptr);
    didMoveToParentViewController(nullptr);
}

void ViewController::willMoveToParentViewController(ViewController *) {}
void ViewController::didMoveToParentViewController(ViewController *) {}

NavigationController *ViewController::navigationController() const
{
    // The walk starts at the parent, so a navigation controller asking for its own finds an outer
    // one, not itself. It passes through QObjects of any kind on the way up.
    for (QObject *p = parent(); p; p = p->parent())
        if (auto *nav = qobject_cast<NavigationController *>(p))
            return nav;
    return nullptr;
}

void ViewController::presentViewController(ViewController *controller, bool animated,
                                           std::function<void()> completion)
{
    // One sheet at a time: a second call while one is presented does nothing, and its completion
    // is not called.
    if (!controller || m_presented || controller == this)
        return;
    QWidget *anchor = view();
    QWidget *window = anchor ? anchor->window() : nullptr;
    if (!window)
        return;
    auto *backdrop = new ModalBackdrop(window);
    QWidget *sheet = controller->view();
    sheet->setParent(backdrop);
    QSize size = controller->preferredContentSize();
    if (size.isEmpty())
        size = sheet->sizeHint().expandedTo(QSize(320, 240));
    // With no preferred size the sheet gets its size hint, at least 320 by 240: a hint of 200 by
    // 300 gives 320 by 300.
    sheet->resize(size);
    backdrop->sheet = sheet;
    backdrop->placeSheet();
    // Outlined as every sheet, so that a white sheet stands apart from a white page.
    PopoverWindow::outlineSheet(sheet);
    m_presented = controller;
    controller->m_presenting = this;
    m_modalBackdrop = backdrop;
    // Begun before the widgets are shown: the Show event then finds a transition under way and
    // eventFilter() leaves the hooks to begin and end, so they do not run twice.
    controller->beginAppearanceTransition(true, animated);
    backdrop->show();
    backdrop->raise();
    sheet->show();
    auto finish = [controller = QPointer<ViewController>(controller), completion] {
        if (controller)
            controller->endAppearanceTransition();
        if (completion)
            completion();
    };
    if (animated) {
        ViewAnimation::setAlpha(backdrop, 0.0);
        ViewAnimation::animateAlpha(backdrop, 1.0, 200, finish);
    } else {
        finish();
    }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    if (!m_presented) {
        // Lets a controller inside a sheet dismiss itself: its presenter has m_presented set and
        // does the work. With neither a presented nor a presenting controller nothing happens.
        if (m_presenting)
            m_presenting->dismissViewController(animated, std::move(completion));
        return;
    }
    QPointer<ViewController> presented = m_presented;
    QPointer<QWidget> backdrop = m_modalBackdrop;
    // Cleared before any hook or completion runs, so those may present another controller at once.
    // The local pointers carry the old sheet through the fade.
    m_presented = nullptr;
    m_modalBackdrop = nullptr;
    presented->m_presenting = nullptr;
    presented->beginAppearanceTransition(false, animated);
    auto finish = [presented, backdrop, completion] {
        if (presented) {
            if (QWidget *sheet = presented->m_view.data()) {
                sheet->hide();
                // The view belongs to the presented controller, which is only borrowed. Left
                // inside the backdrop it would be deleted along with it.
                sheet->setParent(nullptr);
            }
            presented->endAppearanceTransition();
        }
        if (backdrop)
            backdrop->deleteLater();
        if (completion)
            completion();
    };
    if (animated && backdrop)
        ViewAnimation::animateAlpha(backdrop, 0.0, 200, finish);
    else
        finish();
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    // A transition begun over one still under way (a slide turned back halfway) ends that one
    // first: a controller told it will disappear hears that it did before it hears it will
    // appear, and what it undid for going away it does again for coming back.
    if (m_transition != 0)
        endAppearanceTransition();
    // For a visible view, begin(false), begin(true), end() runs viewWillDisappear,
    // viewDidDisappear, viewWillAppear, viewDidAppear. A transition towards the state the
    // controller is already in runs no hooks.
    m_transition = appearing ? 1 : -1;
    if (appearing && !m_appeared)
        viewWillAppear(animated);
    else if (!appearing && m_appeared)
        viewWillDisappear(animated);
}

void ViewController::endAppearanceTransition()
{
    const int transition = m_transition;
    // Reset before the hooks, so that a hook may begin a new transition without ending this one
    // again.
    m_transition = 0;
    if (transition > 0 && !m_appeared) {
        m_appeared = true;
        viewDidAppear(false);
    } else if (transition < 0 && m_appeared) {
        m_appeared = false;
        viewDidDisappear(false);
    }
}

void ViewController::transitionFromViewController(ViewController *from, ViewController *to,
                                                  int durationMs,
                                                  std::function<void(bool)> completion)
{
    if (!from || !to) {
        if (completion)
            completion(false);
        return;
    }
    QWidget *fromView = from->view();
    QWidget *toView = to->view();
    QWidget *host = fromView->parentWidget();
    from->beginAppearanceTransition(false, durationMs > 0);
    to->beginAppearanceTransition(true, durationMs > 0);
    // Giving a widget a new parent hides it, so this comes before show(). Only the parent is
    // changed: the caller has to give toView its geometry.
    if (host && toView->parentWidget() != host)
        toView->setParent(host);
    toView->show();
    toView->raise();
    auto finish = [from = QPointer<ViewController>(from), to = QPointer<ViewController>(to),
                   fromView = QPointer<QWidget>(fromView), completion] {
        // The old view stays visible under the one fading in and is hidden at the end. Its
        // transition is still open at that moment, so the Hide event runs no hooks and
        // endAppearanceTransition() reports the disappearance.
        if (fromView)
            fromView->hide();
        if (from)
            from->endAppearanceTransition();
        if (to)
            to->endAppearanceTransition();
        if (completion)
            completion(true);
    };
    if (durationMs > 0) {
        ViewAnimation::setAlpha(toView, 0.0);
        ViewAnimation::animateAlpha(toView, 1.0, durationMs, finish);
    } else {
        finish();
    }
}

bool ViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view)
        return false;
    // Minimising and restoring the window hide and show its widgets spontaneously: the view
    // stays where it is, so it neither disappears nor appears again.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && event->spontaneous())
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // This path serves views shown without a container. While a container drives a transition
        // m_transition is not 0, and the event is left to it.
        if (m_transition == 0 && !m_appeared) {
            viewWillAppear(false);
            m_appeared = true;
            viewDidAppear(false);
        }
        break;
    case QEvent::Hide:
        if (m_transition == 0 && m_appeared) {
            viewWillDisappear(false);
            m_appeared = false;
            viewDidDisappear(false);
        }
        break;
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        // A filter sees the event before the view does, so both hooks run ahead of the view's own
        // handling of the resize or layout request.
        viewWillLayoutSubviews();
        viewDidLayoutSubviews();
        break;
    default:
        break;
    }
    return false;
}
