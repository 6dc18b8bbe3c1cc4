// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnkiOptionsPresenter.h"

#include "ExportAnkiViewController.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <platform/ui/NavigationController.h>
#include <widgets/QlUIPopoverController.h>

#include <QAction>
#include <QWidget>

// Shows the flashcard export options in a popover and reports the outcome through two callbacks.
// The controller, navigation and actions are built and wired once, while each showing replaces the
// callbacks, the configuration and the popover. Export runs through the controller, whose handler
// passes the options to the confirmed callback; Cancel calls its callback directly.
AnkiOptionsPanel::AnkiOptionsPanel(UserDefaults *settings, QObject *parent)
    : QObject(parent)
{
    m_controller = new ExportAnkiViewController(settings);
    // The navigation controller takes the panel as its child and the popover borrows it: both
    // outlive every showing.
    m_navigation = new NavigationController(m_controller, this);
    m_export = new QAction(tr("Export"), m_controller);
    m_export->setObjectName(QStringLiteral("ankiExport"));
    m_cancel = new QAction(tr("Cancel"), m_controller);
    m_cancel->setObjectName(QStringLiteral("ankiCancel"));
    // The panel enables and disables its Export button itself (a custom template needs a
    // package first).
    m_controller->setExportAction(m_export);
    m_controller->navigationItem().leftBarItems = {m_cancel};
    m_controller->setTitle(tr("Export Flashcards"));
    // Reads m_confirmed when it runs, so the callback of the latest showing is used; an empty one
    // is skipped.
    m_controller->setExportHandler([this](const QVariantMap &options) {
        if (m_confirmed)
            m_confirmed(options);
    });
    connect(m_export, &QAction::triggered, m_controller, [this] { m_controller->exportAnki(); });
    connect(m_cancel, &QAction::triggered, this, [this] {
        if (m_cancelled)
            m_cancelled();
    });
}

// This body runs before QObject deletes the children, so the navigation controller still exists
// while the popover is dismissed.
AnkiOptionsPanel::~AnkiOptionsPanel()
{
    // A popover still showing would point at the navigation view about to go.
    QlUIPopoverController::dismissAndRelease(m_popover, false);
}

// The host width counts only off a tablet: 390 gives 390 by 360, while a tablet gets 340 by 480
// whatever the host.
QSize AnkiOptionsPanel::preferredSize(bool tablet, int hostWidth)
{
    return tablet ? QSize(340, 480) : QSize(hostWidth, 360);
}

QlUIPopoverController *AnkiOptionsPanel::present(QWidget *host, const QVariantMap &config,
                                                 QSize size, QObject *owner,
                                                 std::function<void(const QVariantMap &)> confirmed,
                                                 std::function<void()> cancelled)
{
    // The previous popover goes first, since it borrows the same navigation controller and belongs
    // to the callbacks replaced next.
    QlUIPopoverController::dismissAndRelease(m_popover, false);
    m_confirmed = std::move(confirmed);
    m_cancelled = std::move(cancelled);
    m_controller->setUserInfo(config);
    QWidget *panelView = m_controller->view();
    panelView->setAccessibleName(tr("Flashcard export options"));
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        QPalette pal = panelView->palette();
        pal.setColor(QPalette::Window, app->color(QlTheme::Role::BookPage));
        panelView->setPalette(pal);
        // Qt paints a child widget's Window colour only with this set; without it the palette
        // change would not show.
        panelView->setAutoFillBackground(true);
    }
    m_navigation->view();
    m_navigation->refreshNavigationBar();
    m_controller->setPreferredContentSize(size);
    m_navigation->setPreferredContentSize(size);
    auto *popover = new QlUIPopoverController(m_navigation, 2, owner);
    popover->setPreferDialogPresent(true);
    popover->setPopoverContentSize(size);
    // Kept so that the next showing or the destructor can dismiss it.
    m_popover = popover;
    popover->presentPopoverFromRect(QRect(), host, PopoverArrows(PopoverArrow::Up) | PopoverArrow::Down, true);
    return popover;
}
