// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnkiOptionsPresenter.h"

#include "ExportAnkiViewController.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

void showAnkiExportOptions(QWidget *parent, const QVariantMap &config,
                           std::function<void(const QVariantMap &options)> confirmed)
{
    auto *window = new QDialog(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QObject::tr("Export Flashcards"));
    window->setAccessibleName(QObject::tr("Export Flashcards"));
    auto *controller = new ExportAnkiViewController(nullptr, window);
    controller->setUserInfo(config);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 8);
    controller->view()->setMinimumSize(300, 420);
    layout->addWidget(controller->view());
    auto *buttons = new QDialogButtonBox(window);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setAccessibleName(QObject::tr("Cancel"));
    QPushButton *go = buttons->addButton(QObject::tr("Export"), QDialogButtonBox::AcceptRole);
    go->setAccessibleName(QObject::tr("Export"));
    layout->addWidget(buttons);
    // The dialog enables and disables its Export action; the button follows it.
    auto *action = new QAction(QObject::tr("Export"), controller);
    QObject::connect(action, &QAction::changed, go, [go, action] { go->setEnabled(action->isEnabled()); });
    controller->setExportAction(action);
    go->setEnabled(action->isEnabled());
    controller->setExportHandler([window, confirmed = std::move(confirmed)](const QVariantMap &options) {
        window->close();
        if (confirmed)
            confirmed(options);
    });
    QObject::connect(go, &QPushButton::clicked, controller, [controller] { controller->exportAnki(); });
    QObject::connect(cancel, &QPushButton::clicked, window, &QDialog::close);
    window->show();
}
