// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CheckNotify.h"

#include "AppDelegate.h"
#include "QlPanes.h"
#include "QlWindow.h"

#include <platform/foundation/NotificationCenter.h>

#include <QWidget>

namespace CheckNotify {

namespace {

QlWindow *defaultWindow()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->window() : nullptr;
}

QWidget *asView(QObject *object)
{
    return object && object->isWidgetType() ? static_cast<QWidget *>(object) : nullptr;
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
    for (const QlUIViewController *c = controller; c; c = c->parentContainer()) {
        if (QlWindow *w = windowOfView(c->view()))
            return w;
        if (c->isRootViewController()) {
            AppDelegate *app = AppDelegate::sharedInstance();
            return app ? app->windowFromRootViewController(static_cast<const QlRootController *>(c))
                       : nullptr;
        }
    }
    return nullptr;
}

bool checkNotifyObject(const QWidget *view, const Notification *n)
{
    QlWindow *target = defaultWindow();
    if (n) {
        if (QWidget *v = asView(n->object)) {
            if (QlWindow *w = windowOfView(v))
                target = w;
        } else if (auto *c = qobject_cast<QlUIViewController *>(n->object)) {
            // Embedded controllers are routed by the controller whose view hosts them.
            while (c->containerController())
                c = c->containerController();
            if (QlWindow *w = windowOfView(c->view()))
                target = w;
        }
    }
    QlWindow *own = windowOfView(view);
    return own == target;
}

bool checkNotifyObject(const QlUIViewController *controller, const Notification *n)
{
    QlWindow *target = defaultWindow();
    if (n) {
        if (QWidget *v = asView(n->object)) {
            if (QlWindow *w = windowOfView(v))
                target = w;
        } else if (auto *c = qobject_cast<QlUIViewController *>(n->object)) {
            if (QlWindow *w = windowOfController(c))
                target = w;
        }
    }
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && target && controller->isRootViewController() &&
        app->rootViewController(target) == controller &&
        app->sceneDelegateFromWindow(target)->window() == target)
        return true;
    return windowOfController(controller) == target;
}

bool checkNotifyObjectForDelegate(const QlWindow *own, const Notification *n)
{
    QlWindow *target = defaultWindow();
    if (n) {
        if (QWidget *v = asView(n->object)) {
            if (QlWindow *w = windowOfView(v))
                target = w;
        } else if (auto *c = qobject_cast<QlUIViewController *>(n->object)) {
            if (QlWindow *w = windowOfView(c->view()))
                target = w;
        }
    }
    return target == own;
}

bool checkObjectInWindow(const Notification *n, const QlWindow *window)
{
    if (!n)
        return false;
    if (QWidget *v = asView(n->object))
        return windowOfView(v) == window;
    if (auto *c = qobject_cast<QlUIViewController *>(n->object))
        return windowOfController(c) == window;
    return false;
}

} // namespace CheckNotify
