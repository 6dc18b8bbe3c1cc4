// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlWindow.h"

#include "AppDelegate.h"

#include <QApplication>
#include <QCloseEvent>

QlWindow::QlWindow(QWidget *parent)
    : QMainWindow(parent)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    m_lastTouchDate = app ? app->now() : QDateTime::currentDateTimeUtc();
    qApp->installEventFilter(this);
}

QlWindow::~QlWindow()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool QlWindow::ownsReceiver(QObject *watched) const
{
    if (!watched->isWidgetType())
        return false;
    return static_cast<QWidget *>(watched)->window() == this;
}

bool QlWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        if (ownsReceiver(watched)) {
            AppDelegate *app = AppDelegate::sharedInstance();
            if (app)
                app->activateWindow(this);
            m_lastTouchDate = app ? app->now() : QDateTime::currentDateTimeUtc();
        }
        break;
    case QEvent::KeyPress:
        if (ownsReceiver(watched)) {
            AppDelegate *app = AppDelegate::sharedInstance();
            m_lastTouchDate = app ? app->now() : QDateTime::currentDateTimeUtc();
        }
        break;
    case QEvent::WindowActivate:
        // Keyboard focus moved here (a click in the title bar, a window switcher): menu
        // commands and shortcuts now belong to this window.
        if (watched == this) {
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->activateWindow(this);
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void QlWindow::closeEvent(QCloseEvent *event)
{
    // The shell closes the window itself once it has saved the window's state.
    event->ignore();
    emit closeRequested();
}
