// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ViewController.h"

#include <QList>
#include <QPointer>

class NavigationBar;
class QToolBar;

// A stack of view controllers under a navigation bar, with an optional toolbar below the
// content. The top controller's navigation item fills the bar; below the root a "Back" item
// is shown when the top controller has no left items of its own. Pushed controllers become
// children (owned by this controller); popped ones are deleted later.
class NavigationController : public ViewController
{
    Q_OBJECT
public:
    explicit NavigationController(ViewController *root = nullptr, QObject *parent = nullptr);

    void pushViewController(ViewController *controller, bool animated);
    // Pops the top controller unless it is the root; answers it (deleted later) or null.
    ViewController *popViewController(bool animated);
    QList<ViewController *> viewControllers() const;
    ViewController *topViewController() const;

    NavigationBar *navigationBar();
    QToolBar *toolbar();
    void setToolbarHidden(bool hidden);
    bool isToolbarHidden() const { return m_toolbarHidden; }
    // Re-reads the top controller's navigation item (after the caller changed it).
    void refreshNavigationBar();

signals:
    // Another controller came on top (pushed, or the one below a popped one), once shown.
    void topViewControllerChanged(ViewController *top);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void showTop();
    // The bar shows a controller's title as it changes while that controller is on top.
    void followTitle(ViewController *controller);

    QList<QPointer<ViewController>> m_stack;
    NavigationBar *m_bar = nullptr;
    QToolBar *m_toolbar = nullptr;
    QWidget *m_content = nullptr;
    QAction *m_back = nullptr;
    bool m_toolbarHidden = true;
};
