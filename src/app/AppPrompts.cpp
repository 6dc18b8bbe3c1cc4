// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppPrompts.h"

#include <platform/ui/FilePanelFolder.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

AppPrompts::~AppPrompts() = default;

QStringList runFilePanel(QWidget *asking, const std::function<void(QFileDialog &)> &setUp)
{
    QWidget *owner = asking ? asking->window() : QApplication::activeWindow();
    // On the heap and watched: closing the owner while the panel waits deletes the panel.
    QPointer<QFileDialog> dialog = new QFileDialog(owner);
    dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    FilePanelFolder::prepare(*dialog);
    if (setUp)
        setUp(*dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return {};
    const QStringList chosen = accepted ? dialog->selectedFiles() : QStringList();
    delete dialog;
    FilePanelFolder::remember(chosen);
    return chosen;
}

QString AppPrompts::runSavePanel(const SavePanelRequest &)
{
    return {};
}

void AppPrompts::showNotice(const AlertRequest &request)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QString key = request.message + QChar(0) + request.informative;
    static QHash<QString, QPointer<QMessageBox>> shown;
    if (QPointer<QMessageBox> box = shown.value(key); box && box->isVisible())
        return;
    auto *box = new QMessageBox(QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(request.title.isEmpty() ? QApplication::applicationDisplayName() : request.title);
    box->setText(request.message);
    box->setInformativeText(request.informative);
    box->addButton(request.buttons.value(0, QObject::tr("OK")), QMessageBox::AcceptRole);
    shown.removeIf([](const auto &entry) { return entry.value().isNull(); });
    shown.insert(key, box);
    box->show();
}

void AppPrompts::showInFileManager(const QString &path)
{
    openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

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

    QString runSavePanel(const SavePanelRequest &request) override
    {
        const QStringList chosen = runFilePanel(request.asking, [&request](QFileDialog &dialog) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setDirectory(FilePanelFolder::start(request.folder));
            if (!request.extension.isEmpty()) {
                dialog.setNameFilter(QStringLiteral("*.%1").arg(request.extension));
                dialog.setDefaultSuffix(request.extension);
            }
            dialog.selectFile(request.proposedName);
        });
        return chosen.isEmpty() ? QString() : chosen.constFirst();
    }

    void showInFileManager(const QString &path) override
    {
        // The file manager selects the file; without that service the folder opens.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }
};

} // namespace

std::shared_ptr<AppPrompts> AppPrompts::desktop()
{
    return std::make_shared<DesktopPrompts>();
}
