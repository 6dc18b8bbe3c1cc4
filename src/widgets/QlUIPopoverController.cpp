// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIPopoverController.h"

#include "QlWidgetHost.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/WidgetAnchor.h>

#include <QWidget>

// Wraps one PopoverWindow and gives panes a single way to create, show, resize and close it. The
// factories settle the kind, and the constructor creates the window, colours it and makes this
// object its delegate. Showing takes one of three routes: as a dialog, in the host window, or
// pointing at a rectangle. Events from the window come back through the private delegate methods
// and are passed on to the owner's delegate with this object as argument.
QlUIPopoverController *QlUIPopoverController::initWithContentViewController(ViewController *content,
                                                                            QObject *parent)
{
    QlWidgetHost *host = QlWidgetHost::shared();
    QWidget *window = host->window();
    const int width = window ? window->width() : 0;
    // Without a host window the width counts as 0, which selects the arrow kind. On a tablet, 639
    // gives arrow and 640 gives system.
    const bool arrow = width < 640 || !host->isTabletIdiom();
    return initWithContentViewControllerWyMode(content, arrow, parent);
}

QlUIPopoverController *
QlUIPopoverController::initWithContentViewControllerWyMode(ViewController *content, bool wyMode,
                                                           QObject *parent)
{
    return new QlUIPopoverController(content, wyMode ? 1 : 0, parent);
}

QlUIPopoverController *QlUIPopoverController::initForScript(ViewController *content,
                                                            QObject *parent)
{
    return new QlUIPopoverController(content, 2, parent);
}

QlUIPopoverController::QlUIPopoverController(ViewController *content, qint64 exWyMode,
                                             QObject *parent)
    : QObject(parent), m_arrowMode(exWyMode >= 1)
{
    // A child of this object, so it is deleted along with it. It must exist before applyTheme,
    // which colours it.
    m_popover = new PopoverWindow(content, this);
    applyTheme();
    // The delegate base is inherited privately, so only code inside this class can hand itself
    // over like this.
    m_popover->setDelegate(this);
    // A popover left open while the colours change takes the new ones at once.
    NotificationCenter::defaultCenter()->addObserver(this, kRefreshThemeNotification, nullptr,
                                                     [this](const Notification &) { applyTheme(); });
}

void QlUIPopoverController::applyTheme()
{
    if (!m_popover)
        return;
    QlWidgetHost *host = QlWidgetHost::shared();
    // Only navigation content has a bar to colour; with other content just the popover's
    // background changes.
    if (auto *nav = qobject_cast<NavigationController *>(m_popover->contentViewController())) {
        NavigationBar *bar = nav->navigationBar();
        bar->setBarTintColor(host->defaultBookHeaderColor());
        bar->setTintColor(host->defaultTintColor());
        bar->setTitleTextColor(host->defaultTextColor());
    }
    m_popover->setBackgroundColor(host->defaultBackgroundColor());
}

QlUIPopoverController::~QlUIPopoverController()
{
    // Children are deleted by the QObject destructor, after this body has run. Clearing the
    // delegate first keeps the window from calling back into an object that is already partly
    // destroyed.
    if (m_popover)
        m_popover->setDelegate(nullptr);
}

ViewController *QlUIPopoverController::contentViewController() const
{
    return m_popover ? m_popover->contentViewController() : nullptr;
}

QSize QlUIPopoverController::popoverContentSize() const
{
    return m_popover ? m_popover->contentSize() : QSize();
}

void QlUIPopoverController::setPopoverContentSize(QSize size)
{
    if (m_popover)
        m_popover->setContentSize(size);
}

QList<QWidget *> QlUIPopoverController::passthroughViews() const
{
    return m_popover ? m_popover->passthroughViews() : QList<QWidget *>{};
}

void QlUIPopoverController::setPassthroughViews(const QList<QWidget *> &views)
{
    if (m_popover)
        m_popover->setPassthroughViews(views);
}

bool QlUIPopoverController::isPopoverVisible() const
{
    return m_popover && m_popover->isVisible();
}

void QlUIPopoverController::presentPopoverFromRect(const QRect &rect, QWidget *view,
                                                   PopoverArrows directions, bool animated)
{
    if (!m_popover)
        return;
    QWidget *host = isLiveWidget(view) ? view : QlWidgetHost::shared()->window();
    // Checked before the rectangle is looked at, so a dialog appears even when the view it was
    // meant to point from is gone.
    if (m_arrowMode && m_preferDialog) {
        m_popover->presentAsDialog(host, true);
        return;
    }
    if (host != view) {
        // The rectangle was in the coordinates of a view that is gone.
        m_popover->presentInWindow(host, animated);
        return;
    }
    m_popover->presentFromRect(rect, view, directions, animated);
}

void QlUIPopoverController::presentPopoverFromAnchor(const QObject *anchor, QWidget *view,
                                                     PopoverArrows directions, bool animated)
{
    if (!m_popover)
        return;
    QWidget *host = isLiveWidget(view) ? view : QlWidgetHost::shared()->window();
    const QRect rect = anchorRectIn(anchor, host);
    // A null rectangle means there is nothing to point at. The dialog case is let through because
    // it needs no rectangle, and presentPopoverFromRect then handles it.
    if (rect.isNull() && !(m_arrowMode && m_preferDialog)) {
        m_popover->presentInWindow(host, animated);
        return;
    }
    // Passes host rather than view, because the rectangle was computed in host's coordinates and
    // view may be dead.
    presentPopoverFromRect(rect, host, directions, animated);
}

void QlUIPopoverController::presentPopoverFromBarButtonItem(QWidget *item,
                                                            PopoverArrows directions,
                                                            bool animated)
{
    // A dead item shows nothing here; there is no fallback to the host window as in the two
    // methods above, and the dialog preference is not consulted.
    if (!m_popover || !isLiveWidget(item))
        return;
    // QWidget::rect is in the item's own coordinates, so the item itself is passed as the view.
    m_popover->presentFromRect(item->rect(), item, directions, animated);
}

QRect QlUIPopoverController::anchorRect(const QObject *anchor, const QWidget *view)
{
    return anchorRectIn(anchor, view);
}

void QlUIPopoverController::dismissPopoverAnimated(bool animated)
{
    if (m_popover)
        m_popover->dismiss(animated);
}

void QlUIPopoverController::dismissAndRelease(QlUIPopoverController *popover, bool animated)
{
    if (!popover)
        return;
    // Must come before the dismissal, or the owner would still be asked or told about a popover it
    // has dropped.
    popover->setDelegate(nullptr);
    popover->dismissPopoverAnimated(animated);
    // Deletion waits for the event loop, so this can be called from inside one of the popover's
    // own callbacks without destroying the object under it.
    popover->deleteLater();
}

void QlUIPopoverController::configureFlatPopoverWithBackgroundColor(const QColor &, double) {}

void QlUIPopoverController::setPopoverPreferContentSize(QSize size)
{
    // The size goes to both the content controller and the popover, so that
    // popoverPreferContentSize, which asks the content first, agrees with what is shown.
    if (ViewController *content = contentViewController())
        content->setPreferredContentSize(size);
    setPopoverContentSize(size);
}

QSize QlUIPopoverController::popoverPreferContentSize() const
{
    if (ViewController *content = contentViewController())
        if (!content->preferredContentSize().isEmpty())
            return content->preferredContentSize();
    return popoverContentSize();
}

bool QlUIPopoverController::popoverShouldDismiss(PopoverWindow *)
{
    // With no delegate set, a press outside is allowed to close the popover.
    return m_delegate ? m_delegate->popoverControllerShouldDismissPopover(this) : true;
}

void QlUIPopoverController::popoverDidPresent(PopoverWindow *)
{
    if (m_delegate)
        m_delegate->popoverControllerDidPresentPopover(this);
}

void QlUIPopoverController::popoverDidDismiss(PopoverWindow *)
{
    // The delegate is a plain pointer, so an owner that dies before this object must first call
    // setDelegate(nullptr).
    if (m_delegate)
        m_delegate->popoverControllerDidDismissPopover(this);
}
