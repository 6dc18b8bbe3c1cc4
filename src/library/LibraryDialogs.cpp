// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibraryDialogs.h"

#include <platform/ui/ViewController.h>
#include <widgets/QlWidgetHost.h>

#include <QDialog>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace librarydialogs {

QDialog *makeDialog(QWidget *parent, const QString &objectName, QSize size)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->resize(size);
    return dialog;
}

void open(QDialog *dialog, ViewController *screen)
{
    dialog->setWindowTitle(screen->title());
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen->view());
    dialog->open();
}

void close(ViewController *screen)
{
    QWidget *view = screen->view();
    if (auto *dialog = qobject_cast<QDialog *>(view->window()); dialog && dialog != view)
        dialog->close();
}

QWidget *notebookView(const QString &objectName)
{
    auto *view = new QWidget;
    view->setObjectName(objectName);
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QlWidgetHost::shared()->defaultNotebookColor());
    view->setPalette(palette);
    return view;
}

} // namespace librarydialogs
