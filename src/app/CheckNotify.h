// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

struct Notification;
class QObject;
class QWidget;
class QlUIViewController;
class QlWindow;
class ViewController;

// Routing of window notifications. Several windows share the one notification centre; a pane
// posts with a view or controller of its own window as the object, and every observer first
// asks checkNotifyObject() and ignores what belongs to another window. A notification with no
// such object (or nullptr instead of a notification) belongs to the active window.
// Controllers come in two kinds, the shell's panes (QlUIViewController) and the platform's
// view controllers (ViewController); windowOfObject() is the one place that finds the window
// of either, and every rule below goes through it. Main thread only.
namespace CheckNotify {

// The window a widget is in: its top-level widget when that is a QlWindow, else nullptr.
QlWindow *windowOfView(const QWidget *view);
// A controller's window: its view's window; else, up through the parent or container
// controllers, the first whose view is in a window, or the registry's window of a root
// controller; else nullptr.
QlWindow *windowOfController(const QlUIViewController *controller);

// The window of a notification's object: a view's window; a controller's window (either kind:
// its view's window, else up its parent, container or presenting controllers); a window
// delegate's window. nullptr for anything else (a string, a model tool) and for objects in no
// window.
QlWindow *windowOfObject(const QObject *object);

// The rule views use.
bool checkNotifyObject(const QWidget *view, const Notification *notification);
// The rule of a pane that several of its kind may share a window with (lists, maps, each
// with a clip player): the view rule, and a notification from a view only when that view is
// the pane or inside it.
bool checkNotifyPane(const QWidget *pane, const Notification *notification);
// The rule controllers use: a window's root controller takes every notification of its window.
bool checkNotifyObject(const QlUIViewController *controller, const Notification *notification);
// The rule platform view controllers use.
bool checkNotifyObject(const ViewController *controller, const Notification *notification);
// The rule a window's interface delegate uses, for window `own`.
bool checkNotifyObjectForDelegate(const QlWindow *own, const Notification *notification);

// Whether the notification's object is a view or controller of `window`; any other object
// (a string, a model tool, none) answers false.
bool checkObjectInWindow(const Notification *notification, const QlWindow *window);

} // namespace CheckNotify
