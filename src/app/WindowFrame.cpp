// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WindowFrame.h"

#include "GeometryStrings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowFrame {

namespace {
// Turns a window's place into a value to keep and back into a geometry that fits the screens
// present now. saved() and restore() share the two keys below, so renaming one loses the places
// already kept. fillScreen() is the alternative for a window with nothing to restore.
const QString kFrame = QStringLiteral("frame");
const QString kMaximized = QStringLiteral("maximized");
} // namespace

QVariant saved(const QWidget *window)
{
    const bool maximized = window->isMaximized() || window->isFullScreen();
    // A maximised window's present geometry is the screen's; the normal one is what it returns to.
    const QRect area = maximized ? window->normalGeometry() : window->geometry();
    return QVariantMap{{kFrame, NSStringFromCGRect(QRectF(area))}, {kMaximized, maximized}};
}

bool restore(QWidget *window, const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return window->restoreGeometry(value.toByteArray());
    const QVariantMap kept = value.toMap();
    QRect area = CGRectFromString(kept.value(kFrame).toString()).toRect();
    // Also catches missing or unreadable text, which gives an area too small to use.
    if (area.width() < 100 || area.height() < 100)
        return false;
    // Kept on a screen that still exists: the one under its centre, else the window's own.
    QScreen *screen = QGuiApplication::screenAt(area.center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        area.setSize(area.size().boundedTo(room.size()));
        // The size was cut to the room first, so the upper bound cannot fall below the lower. In a
        // room from 0 to 1919, a window 800 wide kept at 1500 moves to 1120.
        area.moveLeft(qBound(room.left(), area.left(), room.right() + 1 - area.width()));
        area.moveTop(qBound(room.top(), area.top(), room.bottom() + 1 - area.height()));
    }
    window->setGeometry(area);
    if (kept.value(kMaximized).toBool())
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return true;
}

void fillScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Only ever larger: on a screen smaller than the window the window manager places it.
    const QRect room = screen->availableGeometry();
    if (room.width() >= window->width() && room.height() >= window->height())
        window->setGeometry(room);
}

} // namespace WindowFrame
