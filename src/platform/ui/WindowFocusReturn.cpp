// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WindowFocusReturn.h"

#include "ApplicationFilter.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {

bool ordinaryWindow(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    // A sheet too (the deck chooser, a document list over the window): it is a dialog that
    // stands over its window.
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

} // namespace

void WindowFocusReturn::install() { installApplicationFilter<WindowFocusReturn>(); }

bool WindowFocusReturn::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    if (!ordinaryWindow(w))
        return false;
    if (type == QEvent::Show) {
        // Shown by the program (not brought back from the task bar): opened from the window
        // with the keys.
        QWidget *active = QApplication::activeWindow();
        if (event->spontaneous() || !active || active == w)
            return false;
        m_openers.insert(w, active);
        if (!m_watched.contains(w)) {
            m_watched.insert(w);
            connect(w, &QObject::destroyed, this, [this, w] {
                m_openers.remove(w);
                m_watched.remove(w);
            });
        }
    } else if (w->isHidden()) {
        // A window only minimised keeps the keys where the desktop puts them. One closed or
        // hidden hands them back while the program is the one in use: it had them, or the
        // program had them and the window system has not told yet that they moved to it (a
        // click that closes it activates it first). One closing while the user is in another
        // program takes nothing.
        QWidget *active = QApplication::activeWindow();
        if (active == w || QGuiApplication::applicationState() == Qt::ApplicationActive)
            closed(w);
    }
    return false;
}

void WindowFocusReturn::closed(QWidget *window)
{
    // A chain of windows each closed in turn: the first still showing is the one to go back to.
    QPointer<QWidget> opener = m_openers.value(window);
    for (int hops = 0; opener && opener->isHidden() && hops < 16; ++hops)
        opener = m_openers.value(opener);
    if (!opener || opener->isHidden())
        return;
    // Once the close has run its course, and again once the window system has told where the
    // keys went: another window of the program showing with them keeps them.
    const auto handBack = [opener] {
        if (!opener || opener->isHidden() || opener->isMinimized())
            return;
        QWidget *active = QApplication::activeWindow();
        if (active && active->isVisible())
            return;
        opener->activateWindow();
    };
    QTimer::singleShot(0, opener, handBack);
    QTimer::singleShot(300, opener, handBack);
}
