// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "StripTabBar.h"

#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class StripTabViewController;

// What the container reports; all optional.
class StripTabViewControllerDelegate
{
public:
    virtual ~StripTabViewControllerDelegate() = default;
    // Null: the default appearance.
    virtual std::shared_ptr<StripTabsAppearance> tabViewControllerNeedsAppearance(StripTabViewController *)
    {
        return nullptr;
    }
    virtual void tabViewControllerWillAddViewController(StripTabViewController *, ViewController *) {}
    virtual void tabViewControllerDidAddViewController(StripTabViewController *, ViewController *) {}
    virtual bool tabViewControllerShouldSelectViewController(StripTabViewController *, ViewController *)
    {
        return true;
    }
    virtual void tabViewControllerDidSelectViewController(StripTabViewController *, ViewController *) {}
    virtual void tabViewControllerWillRemoveViewController(StripTabViewController *, ViewController *) {}
    virtual void tabViewControllerDidRemoveViewController(StripTabViewController *, ViewController *) {}
};

// A container that pairs child controllers with the tabs of a strip: one tab per child, the
// selected child's view shown below the strip. Children are owned (QObject children) while
// they are in the container. Children are added once the view has loaded.
class StripTabViewController : public ViewController, public StripTabBarDelegate
{
    Q_OBJECT
public:
    explicit StripTabViewController(QObject *parent = nullptr);

    QList<ViewController *> viewControllers() const;
    ViewController *selectedViewController() const { return m_selected; }
    StripTabBar *tabBar() const { return m_tabBar; }
    std::shared_ptr<StripTabsAppearance> appearance() const { return m_appearance; }
    float tabBarTopOffset() const { return m_topOffset.load(); }
    void setTabBarTopOffset(float offset) { m_topOffset.store(offset); }
    StripTabViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(StripTabViewControllerDelegate *d) { m_delegate = d; }
    QWidget *contentView() const { return m_contentView; }

    static std::shared_ptr<StripTabsAppearance> getDefaultAppearance();

    void addViewController(ViewController *controller,
                           const std::function<void(StripTab *)> &configure = {});
    void removeViewController(ViewController *controller);
    void selectViewController(ViewController *controller);
    qsizetype indexForViewController(ViewController *controller) const;

    // The nearest tab container above a controller, or null.
    static StripTabViewController *tabViewControllerOf(const ViewController *controller);

    // StripTabBarDelegate
    void tabBarDidChangeTabItem(StripTabBar *bar, StripTab *tab) override;
    void tabBarWillRemoveTabItem(StripTabBar *bar, StripTab *tab) override;
    void tabBarDidRemoveTabItem(StripTabBar *bar, StripTab *tab) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void setup();

    QList<QPointer<ViewController>> m_children;
    QPointer<ViewController> m_selected;
    QPointer<StripTabBar> m_tabBar;
    std::shared_ptr<StripTabsAppearance> m_appearance;
    std::atomic<float> m_topOffset{0.0f};
    StripTabViewControllerDelegate *m_delegate = nullptr;
    QPointer<QWidget> m_contentView;
    bool m_loaded = false;
};
