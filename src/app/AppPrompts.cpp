// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppPrompts.h"
#include "AppDelegate.h"

#include <platform/ui/FilePanelFolder.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

AppPrompts::~AppPrompts() = default;

namespace {

// A dialog's window title is often not drawn by the window manager over its parent, so a
// titled alert also shows its title in bold above the message. The title gets a label of its
// own: the message and the informative text keep theirs, with the names screen readers and
// scripts find them by, and the alert's own accessible name stays the window title.
void fillAlert(QMessageBox &box, const AlertRequest &request)
{
    box.setWindowTitle(request.title.isEmpty() ? QApplication::applicationDisplayName()
                                               : request.title);
    box.setText(request.message);
    box.setInformativeText(request.informative);
    if (request.title.isEmpty() || request.title == request.message)
        return;
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    auto *message = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    const int messageAt = grid && message ? grid->indexOf(message) : -1;
    if (messageAt < 0)
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(messageAt, &row, &column, &rows, &columns);
    // The grid has no row insertion: every item moves one row down, keeping its span.
    struct Placed
    {
        QLayoutItem *item;
        int row, column, rows, columns;
    };
    QList<Placed> placed;
    while (grid->count() > 0) {
        Placed p{nullptr, 0, 0, 0, 0};
        grid->getItemPosition(0, &p.row, &p.column, &p.rows, &p.columns);
        p.item = grid->takeAt(0);
        placed << p;
    }
    for (const Placed &p : placed)
        grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns, p.item->alignment());
    auto *title = new QLabel(&box);
    title->setObjectName(QStringLiteral("alert_title"));
    title->setTextFormat(Qt::PlainText);
    title->setText(request.title);
    title->setWordWrap(true);
    title->setContentsMargins(0, 0, 0, 4);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    grid->addWidget(title, row, column, 1, columns);
    // First among the box's children, so a screen reader reads the title before the message.
    title->lower();
}

} // namespace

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
    fillAlert(*box, request);
    QPushButton *ok = box->addButton(request.buttons.value(0, QObject::tr("OK")), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    shown.removeIf([](const auto &entry) { return entry.value().isNull(); });
    shown.insert(key, box);
    box->show();
    // Not modal, so the desktop is not asked to give it the keyboard as it is for a modal
    // alert (and without a window manager nobody would): it asks for it itself, its button
    // holding the keys, so Return or Escape answers it as any alert.
    box->raise();
    box->activateWindow();
    ok->setFocus(Qt::ActiveWindowFocusReason);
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
        fillAlert(box, request);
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
            dialog.setDirectory(FilePanelFolder::savingStart(request.folder));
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

int AppPrompts::runAlertWith(AppPrompts *preferred, const AlertRequest &request)
{
    if (preferred)
        return preferred->runAlert(request);
    if (AppDelegate *app = AppDelegate::sharedInstance(); app && app->prompts())
        return app->prompts()->runAlert(request);
    return DesktopPrompts().runAlert(request);
}
