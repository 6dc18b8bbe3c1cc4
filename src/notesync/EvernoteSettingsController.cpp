// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EvernoteSettingsController.h"
#include "EverNoteSyncManager.h"
#include "NoteSyncTexts.h"
#include "NotebookChooserViewController.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationController.h>

#include <QAction>
#include <QListWidget>
#include <QVBoxLayout>

EvernoteSettingsController::EvernoteSettingsController(QObject *parent) : ViewController(parent)
{
    setTitle(noteSyncText("Account"));
}

EvernoteSettingsController::~EvernoteSettingsController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void EvernoteSettingsController::loadView()
{
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(12, 12, 12, 12);
    m_list = new QListWidget(root);
    m_list->setAccessibleName(noteSyncText("Account"));
    m_list->setFrameShape(QFrame::NoFrame);
    QFont font = m_list->font();
    font.setPointSize(15);
    m_list->setFont(font);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { activateRow(m_list->row(item)); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { activateRow(m_list->row(item)); });
    setView(root);
}

void EvernoteSettingsController::viewDidLoad()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("EvernoteAuthenticated"), nullptr, [this](const Notification &) {
        reload();
        loadChooser();
    });
    center->addObserver(this, QStringLiteral("EvernoteLogout"), nullptr, [this](const Notification &) {
        reload();
        if (NavigationController *nav = navigationController())
            while (nav->viewControllers().size() > 1 && nav->topViewController() != this)
                nav->popViewController(true);
    });
    if (navigationItem().leftBarItems.isEmpty()) {
        m_close = new QAction(noteSyncText("Close"), this);
        connect(m_close, &QAction::triggered, this, [this] { dismiss(); });
        navigationItem().leftBarItems << m_close;
    }
    reload();
}

void EvernoteSettingsController::viewWillAppear(bool)
{
    setPreferredContentSize(QSize(500, 600));
    reload();
}

EvernoteSettingsController::RowType EvernoteSettingsController::rowTypeForRow(int row) const
{
    auto *m = EverNoteSyncManager::sharedInstance();
    if (!m || !m->isAuthenticated())
        return RowType::SignIn;
    return row == 0 ? RowType::Account : RowType::SignOut;
}

QStringList EvernoteSettingsController::rowTexts() const
{
    QStringList rows;
    auto *m = EverNoteSyncManager::sharedInstance();
    if (!m || !m->isAuthenticated())
        return {noteSyncText("EvernoteLogin")};
    const QString user = m->userInfo().value(QStringLiteral("username")).toString();
    rows << (user.isEmpty() ? QStringLiteral("Evernote") : user) << noteSyncText("EvernoteLogout");
    return rows;
}

void EvernoteSettingsController::reload()
{
    if (!m_list)
        return;
    m_list->clear();
    const QStringList rows = rowTexts();
    for (int i = 0; i < rows.size(); ++i) {
        auto *item = new QListWidgetItem(rows.at(i), m_list);
        const RowType type = rowTypeForRow(i);
        if (type == RowType::Account) {
            item->setText(rows.at(i) + QStringLiteral("  ›"));
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            item->setTextAlignment(Qt::AlignCenter);
        }
        item->setData(Qt::AccessibleTextRole, rows.at(i));
        item->setSizeHint(QSize(200, 44));
    }
}

void EvernoteSettingsController::activateRow(int row)
{
    auto *m = EverNoteSyncManager::sharedInstance();
    if (!m)
        return;
    const QVariantMap hud{{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}};
    switch (rowTypeForRow(row)) {
    case RowType::SignIn:
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("WaitHUD"), this, hud);
        m->authenticate();
        break;
    case RowType::SignOut:
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("WaitHUD"), this, hud);
        m->logout();
        break;
    case RowType::Account:
        loadChooser();
        break;
    }
}

void EvernoteSettingsController::loadChooser()
{
    NavigationController *nav = navigationController();
    if (!nav)
        return;
    auto *chooser = new NotebookChooserViewController;
    chooser->setNotesMode(m_notesMode);
    chooser->setImportBookMode(m_importBookMode);
    chooser->setConfig(m_config);
    m_chooser = chooser;
    nav->pushViewController(chooser, true);
}

void EvernoteSettingsController::dismiss()
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DismissPopover"), this);
}
