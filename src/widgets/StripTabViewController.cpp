// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StripTabViewController.h"

#include "StripTabsAppearance.h"

#include <platform/ui/Autoresize.h>

#include <QPainter>
#include <QWidget>

namespace {

// Pairs child controllers with the tabs of a strip and swaps the children's views in a content
// area below it. Children and tabs are matched by index, so the two lists have to change together.
// A tap reported by the strip passes the delegate's veto and reaches selectViewController(), which
// then moves the strip's own selection. Removal starts in the strip, and its report lets go of the
// child while the tab still has an index. A small fill widget paints the background behind the
// strip.
class Band final : public QWidget
{
public:
    Band(QColor color, QWidget *parent) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

} // namespace

StripTabViewController::StripTabViewController(QObject *parent) : ViewController(parent)
{
    setup();
}

std::shared_ptr<StripTabsAppearance> StripTabViewController::getDefaultAppearance()
{
    return std::make_shared<StripTabsAppearance>();
}

void StripTabViewController::setup()
{
    std::shared_ptr<StripTabsAppearance> appearance;
    if (m_delegate)
        appearance = m_delegate->tabViewControllerNeedsAppearance(this);
    m_appearance = appearance ? appearance : getDefaultAppearance();
    // No view exists yet, so the strip starts without a parent; viewDidLoad() moves it into the
    // band.
    auto *bar = new StripTabBar;
    bar->setTabBarDelegeate(this);
    bar->setAppearance(m_appearance);
    m_tabBar = bar;
}

void StripTabViewController::loadView()
{
    // This size gives viewDidLoad() a real width and height to lay out against; the autoresize
    // masks follow later changes.
    auto *root = new QWidget;
    root->resize(768, 600);
    setView(root);
}

void StripTabViewController::viewDidLoad()
{
    m_children.clear();
    QWidget *root = view();
    const float W = float(root->width());
    const float H = float(root->height());
    // An offset of 0 counts as not set and becomes 20. With 20 the band is 64 high, the strip sits
    // at y 20 and the content starts at y 64. The offset is read here, so a later
    // setTabBarTopOffset() does not move these widgets.
    if (m_topOffset.load() == 0.0f)
        m_topOffset.store(20.0f);
    const float top = m_topOffset.load();
    auto *band = new Band(m_appearance->tabBarBackgroundColor, root);
    band->setGeometry(QRectF(0, 0, W, top + 44).toRect());
    Autoresize::setMask(band, Autoresize::Flag::FlexibleWidth);
    m_tabBar->setParent(band);
    m_tabBar->setGeometry(QRectF(0, top, W, 44).toRect());
    Autoresize::setMask(m_tabBar, Autoresize::Flag::FlexibleWidth);
    m_tabBar->show();
    auto *content = new QWidget(root);
    content->setGeometry(QRectF(0, top + 44, W, H - 44).toRect());
    Autoresize::setMask(content, Autoresize::Flag::FlexibleWidth | Autoresize::Flag::FlexibleHeight);
    m_contentView = content;
    m_loaded = true;
}

QList<ViewController *> StripTabViewController::viewControllers() const
{
    QList<ViewController *> out;
    for (const auto &c : m_children)
        if (c)
            out.append(c);
    return out;
}

qsizetype StripTabViewController::indexForViewController(ViewController *controller) const
{
    for (qsizetype i = 0; i < m_children.size(); ++i)
        if (m_children.at(i) == controller)
            return i;
    return -1;
}

void StripTabViewController::addViewController(ViewController *controller,
                                               const std::function<void(StripTab *)> &configure)
{
    // Loading has to come first, because viewDidLoad() clears m_children and creates the content
    // view.
    view(); // children live in the loaded view
    if (!controller || indexForViewController(controller) >= 0)
        return;
    if (m_delegate)
        m_delegate->tabViewControllerWillAddViewController(this, controller);
    addChildViewController(controller);
    // The child is listed and its tab made before the first child is selected, since
    // selectViewController() looks up the child's index and then the tab at that index.
    m_children.append(controller);
    m_tabBar->addTabItemWithCompletition(configure);
    if (m_children.size() == 1)
        selectViewController(controller);
    controller->didMoveToParentViewController(this);
    if (m_delegate)
        m_delegate->tabViewControllerDidAddViewController(this, controller);
}

void StripTabViewController::removeViewController(ViewController *controller)
{
    const qsizetype index = indexForViewController(controller);
    if (index < 0)
        return;
    // The child is not touched here: the strip reports the removal back and
    // tabBarWillRemoveTabItem() does the rest, so closing a tab and calling this method share one
    // path.
    m_tabBar->removeTabItem(m_tabBar->tabItemForIndex(index));
}

void StripTabViewController::selectViewController(ViewController *controller)
{
    if (!controller || controller == m_selected)
        return;
    QWidget *childView = controller->view();
    const QRect frame(0, 0, m_contentView ? m_contentView->width() : 0,
                      m_contentView ? m_contentView->height() : 0);
    childView->setGeometry(frame);
    // m_selected is set before the strip is told, so a report coming back for the same child would
    // stop at the check at the top.
    auto finish = [this, controller] {
        m_selected = controller;
        m_tabBar->selectTab(m_tabBar->tabItemForIndex(indexForViewController(controller)));
        if (m_delegate)
            m_delegate->tabViewControllerDidSelectViewController(this, controller);
    };
    // A view that already has a parent has been shown before, so it is exchanged with the selected
    // one by a transition of zero duration. A view selected for the first time is put into the
    // content view and raised above its siblings instead.
    if (childView->parentWidget() && m_selected) {
        transitionFromViewController(m_selected, controller, 0, [finish](bool) { finish(); });
        return;
    }
    childView->setParent(m_contentView);
    Autoresize::setMask(childView,
                        Autoresize::Flag::FlexibleWidth | Autoresize::Flag::FlexibleHeight);
    childView->show();
    childView->raise();
    finish();
}

void StripTabViewController::tabBarDidChangeTabItem(StripTabBar *bar, StripTab *tab)
{
    // value() gives null for an index out of range, which ends the call. The delegate is asked
    // here and not in selectViewController(), so selection from code is not subject to its veto.
    ViewController *child = viewControllers().value(bar->indexForTabItem(tab));
    if (!child)
        return;
    if (m_delegate && !m_delegate->tabViewControllerShouldSelectViewController(this, child))
        return;
    selectViewController(child);
}

void StripTabViewController::tabBarWillRemoveTabItem(StripTabBar *bar, StripTab *tab)
{
    const qsizetype index = bar->indexForTabItem(tab);
    ViewController *child = viewControllers().value(index);
    if (!child)
        return;
    if (m_delegate)
        m_delegate->tabViewControllerWillRemoveViewController(this, child);
    // A neighbour is selected while the leaving child is still listed, because selection depends
    // on matching indexes. Of three children, removing 0 selects 1, and removing 2 selects 1.
    // Removing the last one left clears the selection.
    if (child == m_selected) {
        const QList<ViewController *> all = viewControllers();
        if (index + 1 < all.size())
            selectViewController(all.at(index + 1));
        else if (index > 0)
            selectViewController(all.at(index - 1));
        else
            m_selected = nullptr;
    }
    child->willMoveToParentViewController(nullptr);
    // Asking first avoids loading a view just to hide it. Unparenting takes the view out of the
    // content view, which would otherwise destroy it along with itself.
    if (child->isViewLoaded()) {
        child->view()->hide();
        child->view()->setParent(nullptr);
    }
    m_children.removeAt(index);
    child->removeFromParentViewController();
    if (m_delegate)
        m_delegate->tabViewControllerDidRemoveViewController(this, child);
}

// Nothing is left to do: the child was let go in tabBarWillRemoveTabItem().
void StripTabViewController::tabBarDidRemoveTabItem(StripTabBar *, StripTab *) {}

StripTabViewController *StripTabViewController::tabViewControllerOf(const ViewController *controller)
{
    // The search starts at the parent, so a tab container passed in yields the one enclosing it,
    // not itself.
    for (ViewController *p = controller ? controller->parentViewController() : nullptr; p;
         p = p->parentViewController())
        if (auto *tabs = qobject_cast<StripTabViewController *>(p))
            return tabs;
    return nullptr;
}
