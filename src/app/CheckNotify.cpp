// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CheckNotify.h"

#include "AppDelegate.h"
#include "QlPanes.h"
#include "QlWindow.h"
#include "UIKitBridgeAppDelegate.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ViewController.h>

#include <QWidget>

namespace CheckNotify {

namespace {

// Decides whether a notification concerns a given view, controller or window. The windowOf
// functions climb from an object to its window, and targetWindow() applies them to the
// notification's object, falling back to the application's current window. The check functions
// then compare that target with the receiver's own window.
QlWindow *defaultWindow()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->window() : nullptr;
}

} // namespace

QlWindow *windowOfView(const QWidget *view)
{
    return view ? qobject_cast<QlWindow *>(view->window()) : nullptr;
}

QlWindow *windowOfController(const QlUIViewController *controller)
{
    if (!controller)
        return nullptr;
    if (QlWindow *w = windowOfView(controller->view()))
        return w;
    // The view may be outside any window, so the containers are tried from the inside out; `top`
    // ends as the outermost one, whose parent is examined after the loop.
    const QlUIViewController *top = controller;
    for (const QlUIViewController *c = controller; c; c = c->parentContainer()) {
        if (QlWindow *w = windowOfView(c->view()))
            return w;
        // A root controller is looked up through the application, which ends the climb even when
        // the answer is null.
        if (c->isRootViewController()) {
            AppDelegate *app = AppDelegate::sharedInstance();
            return app ? app->windowFromRootViewController(static_cast<const QlRootController *>(c))
                       : nullptr;
        }
        top = c;
    }
    // The panes of a window belong to its delegate while their views are elsewhere.
    if (auto *d = qobject_cast<const UIKitBridgeAppDelegate *>(top->parent()))
        return d->window();
    return nullptr;
}

QlWindow *windowOfObject(const QObject *object)
{
    // Widgets, pane controllers and window delegates answer at once; a plain ViewController moves
    // the search on to its parent, or to its presenter when it has none. Any other kind of object,
    // or the end of the chain, gives null.
    const QObject *o = object;
    while (o) {
        if (o->isWidgetType())
            return windowOfView(static_cast<const QWidget *>(o));
        if (auto *c = qobject_cast<const QlUIViewController *>(o))
            return windowOfController(c);
        if (auto *d = qobject_cast<const UIKitBridgeAppDelegate *>(o))
            return d->window();
        auto *c = qobject_cast<const ViewController *>(o);
        if (!c)
            return nullptr;
        // view() would load a view that is not there yet; only a loaded one can be in a window.
        if (c->isViewLoaded()) {
            if (QlWindow *w = windowOfView(const_cast<ViewController *>(c)->view()))
                return w;
        }
        if (c->parent())
            o = c->parent();
        else
            o = c->presentingViewController();
    }
    return nullptr;
}

namespace {

// The window a notification belongs to: its object's, else the active one.
QlWindow *targetWindow(const Notification *n)
{
    if (QlWindow *w = n ? windowOfObject(n->object) : nullptr)
        return w;
    return defaultWindow();
}

} // namespace

bool checkNotifyObject(const QWidget *view, const Notification *n)
{
    // Two nulls compare equal: a view outside any window matches when there is no target window
    // either.
    return windowOfView(view) == targetWindow(n);
}

bool checkNotifyPane(const QWidget *pane, const Notification *n)
{
    if (!checkNotifyObject(pane, n))
        return false;
    // Within the right window, an object that is a widget must be the pane itself or lie inside
    // it. A null object or one that is no widget concerns every pane of that window.
    auto *view = n ? qobject_cast<QWidget *>(n->object) : nullptr;
    return !view || view == pane || pane->isAncestorOf(view);
}

bool checkNotifyObject(const QlUIViewController *controller, const Notification *n)
{
    QlWindow *target = targetWindow(n);
    AppDelegate *app = AppDelegate::sharedInstance();
    // A root controller is matched by the application's own record of the target window first,
    // which works while its view is not in that window; otherwise the climb below decides.
    if (app && target && controller->isRootViewController() &&
        app->rootViewController(target) == controller &&
        app->sceneDelegateFromWindow(target)->window() == target)
        return true;
    return windowOfController(controller) == target;
}

bool checkNotifyObject(const ViewController *controller, const Notification *n)
{
    return windowOfObject(controller) == targetWindow(n);
}

bool checkNotifyObjectForDelegate(const QlWindow *own, const Notification *n)
{
    return targetWindow(n) == own;
}

bool checkObjectInWindow(const Notification *n, const QlWindow *window)
{
    // No fallback to the active window here: a missing notification, a null window or an object
    // without a window answers false.
    return n && window && windowOfObject(n->object) == window;
}

} // namespace CheckNotify
