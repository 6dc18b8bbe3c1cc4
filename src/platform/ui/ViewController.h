// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class QAction;
class QWidget;
class NavigationController;

// Title and bar items a view controller shows when a navigation bar hosts it. The actions are
// borrowed: their owner is whoever made them (usually the view controller).
struct NavigationItem
{
    QString title;
    // The title of the back button that leads back to this controller from the one above it
    // (empty: this controller's title, else "Back").
    QString backButtonTitle;
    QList<QAction *> leftBarItems;
    QList<QAction *> rightBarItems;
};

// A controller that owns one root widget and the usual lifecycle around it.
//
// The root widget is made on first use of view() (loadView(), then viewDidLoad()). The
// controller owns it: destroying the controller destroys the widget, unless a widget parent
// destroyed it first. Appearance hooks run when the root widget is shown or hidden, or
// explicitly through begin/endAppearanceTransition() when a container drives them.
// Children are QObject children, so a parent controller owns its children.
// Main thread only.
class ViewController : public QObject
{
    Q_OBJECT
public:
    explicit ViewController(QObject *parent = nullptr);
    ~ViewController() override;

    QWidget *view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    QString title() const { return m_navigationItem.title; }
    void setTitle(const QString &title);
    NavigationItem &navigationItem() { return m_navigationItem; }

    // The size a container (popover, modal sheet) should give the root widget; empty: none.
    QSize preferredContentSize() const { return m_preferredContentSize; }
    void setPreferredContentSize(QSize size);

    ViewController *parentViewController() const;
    QList<ViewController *> childViewControllers() const;
    // Adds without touching the views; the caller places the child's view and then calls
    // child->didMoveToParentViewController(this), as containers do.
    void addChildViewController(ViewController *child);
    // Calls nothing on the child; a container calls willMoveToParentViewController(nullptr) first.
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController *parent);
    virtual void didMoveToParentViewController(ViewController *parent);
    // The nearest navigation controller up the parent chain, or null.
    NavigationController *navigationController() const;

    // Shows the controller over this one's window as a centred modal sheet with a dimmed
    // backdrop. The presented controller is borrowed and stays alive while presented.
    void presentViewController(ViewController *controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses the controller this one presented, or, when it presents none, the one that
    // presents this one.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController *presentedViewController() const { return m_presented; }
    ViewController *presentingViewController() const { return m_presenting; }

    // Containers call these around showing or hiding a child's view.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isAppearing() const { return m_appeared; }

    // Swaps two children's views in the from-view's parent widget; duration 0 swaps at once.
    void transitionFromViewController(ViewController *from, ViewController *to, int durationMs,
                                      std::function<void(bool)> completion);

signals:
    void preferredContentSizeChanged(QSize size);
    void titleChanged(const QString &title);

protected:
    // Makes the root widget; the default is a plain widget. Call setView() from an override.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    void setView(QWidget *view);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
    NavigationItem m_navigationItem;
    QSize m_preferredContentSize;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_presenting;
    QPointer<QWidget> m_modalBackdrop;
    bool m_loading = false;
    bool m_appeared = false;
    int m_transition = 0; // 0 none, 1 appearing, -1 disappearing (driven by a container)
};
