// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlWindow.h"

#include "ActivityContinuation.h"
#include "AppDelegate.h"
#include "QlPanes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

namespace {

bool isInside(const QWidget *widget, const QWidget *container)
{
    return widget && container && (widget == container || container->isAncestorOf(widget));
}

} // namespace

QlWindow::QlWindow(QWidget *parent)
    : QMainWindow(parent)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    m_lastTouchDate = app ? app->now() : QDateTime::currentDateTimeUtc();
    qApp->installEventFilter(this);
    // F10 opens the menu bar's first menu, as it does across the Linux desktops; the arrows
    // then move through the menus.
    auto *menus = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menus->setContext(Qt::WindowShortcut);
    connect(menus, &QShortcut::activated, this, [this] {
        QMenuBar *bar = menuBar();
        for (QAction *action : bar->actions()) {
            if (action->isVisible() && action->isEnabled() && action->menu()) {
                bar->setActiveAction(action);
                return;
            }
        }
    });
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

bool QlWindow::event(QEvent *event)
{
    // While a modal window stands over this one its menus take no click: they are drawn
    // disabled for that time rather than left looking live.
    if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) {
        m_blocked = event->type() == QEvent::WindowBlocked;
        if (auto *bar = qobject_cast<QMenuBar *>(menuWidget()))
            bar->setEnabled(!m_blocked);
    }
    // A click on this window while a modal one stands over it hands the keyboard to this one
    // where no window manager keeps it on the modal window, and keys to a blocked window go
    // nowhere: the keyboard goes back to the modal window.
    if (event->type() == QEvent::WindowActivate && m_blocked) {
        QTimer::singleShot(0, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (m_blocked && isActiveWindow() && modal && modal != this && modal->isVisible())
                modal->activateWindow();
        });
    }
    return QMainWindow::event(event);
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
            m_lastPointerPressDate = m_lastTouchDate;
            // A press that no widget accepts passes up to each parent in turn (as a copy of
            // the event with the same time); the overlays are judged once, by the widget the
            // press began in.
            const auto *input = static_cast<const QInputEvent *>(event);
            if (input->timestamp() != m_lastPressTime || m_lastPressTime == 0) {
                m_lastPressTime = input->timestamp();
                closeOverlaysAfterPress(static_cast<QWidget *>(watched));
            }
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

void QlWindow::setUserActivity(std::unique_ptr<QlUserActivity> activity)
{
    m_userActivity = std::move(activity);
}

void QlWindow::closeOverlaysAfterPress(QWidget *pressed)
{
    // The popup action menu closes itself on an outside press; the study board's overlays are
    // noted as they are before the press and closed once it has been delivered.
    AppDelegate *app = AppDelegate::sharedInstance();
    QlStudyBoard *board = app ? app->zizidozevuController(this) : nullptr;
    if (!board)
        return;
    QPointer<QWidget> tip = board->bookToolTip();
    QWidget *content = board->floatingPopoverContent();
    QPointer<QWidget> popover = content && content->window() ? content : nullptr;
    if (!tip && !popover)
        return;
    QPointer<QlStudyBoard> guard = board;
    QPointer<QWidget> target = pressed;
    const bool hadTip = tip;
    const bool hadPopover = popover;
    QTimer::singleShot(0, this, [guard, target, tip, popover, hadTip, hadPopover] {
        if (!guard)
            return;
        if (hadTip && !isInside(target, tip))
            guard->dismissBookTips();
        if (hadPopover && !isInside(target, popover))
            guard->dismissFloatPopover();
    });
}

void QlWindow::closeEvent(QCloseEvent *event)
{
    // The shell closes the window itself once it has saved the window's state.
    event->ignore();
    emit closeRequested();
}
