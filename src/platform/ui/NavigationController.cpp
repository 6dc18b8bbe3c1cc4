// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NavigationController.h"

#include "NavigationBar.h"

#include <QAction>
#include <QPointer>
#include <QStackedLayout>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

// Keeps a stack of controllers and shows the view of the last living one between the bar and the
// toolbar. The widgets are built in loadView, so the stack can change before they exist;
// viewDidLoad then shows whatever is on top. Once the view is loaded, push and pop change the
// stack first and then call showTop, which switches the content, refills the bar and announces the
// new top.
NavigationController::NavigationController(ViewController *root, QObject *parent)
    : ViewController(parent)
{
    if (root) {
        addChildViewController(root);
        m_stack.append(root);
        followTitle(root);
        root->didMoveToParentViewController(this);
    }
}

void NavigationController::followTitle(ViewController *controller)
{
    QPointer<ViewController> guard(controller);
    connect(controller, &ViewController::titleChanged, this, [this, guard] {
        // A title changed while its controller is covered is not lost: refreshNavigationBar reads
        // it when the controller comes on top again.
        if (guard && guard == topViewController() && m_bar)
            m_bar->setTitle(guard->navigationItem().title);
    });
}

void NavigationController::loadView()
{
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new NavigationBar(root);
    m_content = new QWidget(root);
    m_content->setLayout(new QStackedLayout);
    m_toolbar = new QToolBar(root);
    // Applies a choice made through setToolbarHidden before the toolbar existed.
    m_toolbar->setVisible(!m_toolbarHidden);
    layout->addWidget(m_bar);
    layout->addWidget(m_content, 1);
    layout->addWidget(m_toolbar);
    // One action serves every level; refreshNavigationBar only changes its text. It belongs to the
    // controller, so it outlives the buttons the bar makes for it.
    m_back = new QAction(tr("Back"), this);
    connect(m_back, &QAction::triggered, this, [this] { popViewController(true); });
    setView(root);
}

void NavigationController::viewDidLoad() { showTop(); }

NavigationBar *NavigationController::navigationBar()
{
    // Asking for the view first has it built, since m_bar is null until loadView has run.
    view();
    return m_bar;
}

QToolBar *NavigationController::toolbar()
{
    view();
    return m_toolbar;
}

void NavigationController::setToolbarHidden(bool hidden)
{
    m_toolbarHidden = hidden;
    if (m_toolbar)
        m_toolbar->setVisible(!hidden);
}

QList<ViewController *> NavigationController::viewControllers() const
{
    QList<ViewController *> out;
    for (const auto &vc : m_stack)
        if (vc)
            out.append(vc);
    return out;
}

ViewController *NavigationController::topViewController() const
{
    // Entries whose controller was deleted elsewhere read as null and are passed over, so the top
    // is the last one still alive.
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

void NavigationController::pushViewController(ViewController *controller, bool animated)
{
    // A controller already in the stack is refused, so each one has a single place and a single
    // title connection.
    if (!controller || m_stack.contains(controller))
        return;
    addChildViewController(controller);
    m_stack.append(controller);
    followTitle(controller);
    controller->didMoveToParentViewController(this);
    if (isViewLoaded())
        showTop();
}

ViewController *NavigationController::popViewController(bool animated)
{
    if (viewControllers().size() < 2)
        return nullptr;
    ViewController *top = topViewController();
    // Must come before showTop, which would otherwise find the popped controller still on top.
    m_stack.removeAll(top);
    top->willMoveToParentViewController(nullptr);
    // A view that was never built is not built just to be taken away. Clearing the parent takes a
    // built one out of the content widget.
    if (top->isViewLoaded()) {
        top->view()->hide();
        top->view()->setParent(nullptr);
    }
    top->removeFromParentViewController();
    // Deferred so that the pointer answered below is still valid for the caller; it must not be
    // kept past the return to the event loop.
    top->deleteLater();
    if (isViewLoaded())
        showTop();
    return top;
}

void NavigationController::showTop()
{
    ViewController *top = topViewController();
    if (!m_content || !top)
        return;
    auto *stack = static_cast<QStackedLayout *>(m_content->layout());
    QWidget *v = top->view();
    // A view is added the first time it is shown; when a pop uncovers it again it is already in
    // the layout and is only made current.
    if (stack->indexOf(v) < 0)
        stack->addWidget(v);
    stack->setCurrentWidget(v);
    refreshNavigationBar();
    emit topViewControllerChanged(top);
}

void NavigationController::refreshNavigationBar()
{
    ViewController *top = topViewController();
    if (!m_bar || !top)
        return;
    const NavigationItem &item = top->navigationItem();
    m_bar->setTitle(item.title);
    QList<QAction *> left = item.leftBarItems;
    const QList<ViewController *> stack = viewControllers();
    if (left.isEmpty() && stack.size() > 1) {
        // The controller directly below the top: with three in the stack, index 1. Its back title
        // is preferred, then its title, then the plain word.
        const NavigationItem &below = stack.at(stack.size() - 2)->navigationItem();
        const QString title = !below.backButtonTitle.isEmpty() ? below.backButtonTitle
                              : !below.title.isEmpty()         ? below.title
                                                               : tr("Back");
        m_back->setText(title);
        // Added to the local copy, so the controller's own navigation item still has no left items
        // at the next refresh.
        left.append(m_back);
    }
    m_bar->setLeftItems(left);
    m_bar->setRightItems(item.rightBarItems);
}
