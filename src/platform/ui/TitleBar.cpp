// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TitleBar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

const char *const kProperty = "_GTK_THEME_VARIANT";
const char *const kWanted = "corvanelleFrameDark";
const char *const kWatcherName = "corvanelleFrameWatcher";

xcb_connection_t *x11Connection()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                        : nullptr;
    return app ? app->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// The native window of a top-level widget, or 0 while it has none.
xcb_window_t nativeWindow(QWidget *w)
{
    QWindow *handle = w ? w->window()->windowHandle() : nullptr;
    return handle && handle->handle() ? xcb_window_t(handle->winId()) : 0;
}

// The two atoms, asked of the server once per connection: each ask is a round trip, and the
// hint is set again on every Show.
struct Atoms
{
    xcb_connection_t *connection = nullptr;
    xcb_atom_t name = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
};

const Atoms &atomsOf(xcb_connection_t *c)
{
    static Atoms atoms;
    if (atoms.connection != c)
        atoms = {c, atom(c, kProperty), atom(c, "UTF8_STRING")};
    return atoms;
}

void apply(QWidget *w)
{
    xcb_connection_t *c = x11Connection();
    const xcb_window_t id = nativeWindow(w);
    const QVariant wanted = w->window()->property(kWanted);
    if (!c || !id || !wanted.isValid())
        return;
    const Atoms &atoms = atomsOf(c);
    const xcb_atom_t name = atoms.name;
    const xcb_atom_t type = atoms.type;
    if (name == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
        return;
    const char *value = wanted.toBool() ? "dark" : "light";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, name, type, 8,
                        uint32_t(std::strlen(value)), value);
    xcb_flush(c);
}

// Sets the hint again once the window exists (or is made anew).
class FrameWatcher final : public QObject
{
public:
    explicit FrameWatcher(QWidget *window) : QObject(window)
    {
        setObjectName(QLatin1String(kWatcherName));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
            apply(static_cast<QWidget *>(watched));
        return false;
    }
};

} // namespace

void TitleBar::setDark(QWidget *window, bool dark)
{
    if (!window)
        return;
    QWidget *top = window->window();
    const QVariant before = top->property(kWanted);
    // Found by its name: the watcher has no meta-object of its own, so a search by its type
    // would take any child of the window for it.
    if (!top->findChild<QObject *>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly))
        new FrameWatcher(top);
    top->setProperty(kWanted, dark);
    if (!before.isValid() || before.toBool() != dark)
        apply(top);
}
