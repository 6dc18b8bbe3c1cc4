// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

AppPrompts::~AppPrompts() = default;

namespace {

class DesktopPrompts final : public AppPrompts
{
public:
    int runAlert(const AlertRequest &request) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(request.title.isEmpty() ? QApplication::applicationDisplayName()
                                                   : request.title);
        box.setText(request.message);
        box.setInformativeText(request.informative);
        QList<QAbstractButton *> buttons;
        const QStringList labels =
            request.buttons.isEmpty() ? QStringList{QObject::tr("OK")} : request.buttons;
        for (int i = 0; i < labels.size(); ++i)
            buttons << box.addButton(labels[i],
                                     i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
        box.exec();
        const int index = int(buttons.indexOf(box.clickedButton()));
        return index < 0 ? int(labels.size()) - 1 : index;
    }

    void openUrl(const QUrl &url) override { QDesktopServices::openUrl(url); }
};

} // namespace

std::shared_ptr<AppPrompts> AppPrompts::desktop()
{
    return std::make_shared<DesktopPrompts>();
}
