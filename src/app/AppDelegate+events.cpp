// SPDX-License-Identifier: AGPL-3.0-or-later
// Events the application delegate answers for the whole process: failures the database
// reports, the start of a scroll-wheel gesture, network reachability, and the menu titles
// that carry the product name.
#include "AppDelegate.h"
#include "Reachability.h"

#include "ActivityContinuation.h"
#include "AppLog.h"
#include "AppPrompts.h"
#include "QlWindow.h"
#include "UIKitBridgeAppDelegate.h"
#include "WindowStartup.h"

#include <platform/foundation/NotificationCenter.h>
#include <widgets/PopupActionMenu.h>

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkInformation>
#include <QUrl>

void AppDelegate::databaseSaveFailed(const Notification &notification)
{
    // While quitting the quit dialog speaks for the failure; one alert at a time otherwise, so a
    // series of failed autosaves does not stack dialogs.
    if (m_terminating || m_showingSaveAlert)
        return;
    m_showingSaveAlert = true;
    AlertRequest request;
    request.message = tr("Your changes could not be saved.");
    request.informative = notification.userInfo.value(QStringLiteral("message")).toString();
    const QVariantMap &info = notification.userInfo;
    const int notes = info.value(QStringLiteral("unsavedNotes")).toInt();
    const int notebooks = info.value(QStringLiteral("unsavedNotebooks")).toInt();
    const int other = info.value(QStringLiteral("unsavedOther")).toInt();
    if (notes + notebooks + other > 0) {
        QStringList parts;
        if (notes > 0)
            parts << (notes == 1 ? tr("1 note") : tr("%1 notes").arg(notes));
        if (notebooks > 0)
            parts << (notebooks == 1 ? tr("1 notebook") : tr("%1 notebooks").arg(notebooks));
        if (other > 0)
            parts << (other == 1 ? tr("1 other change") : tr("%1 other changes").arg(other));
        request.informative +=
            QStringLiteral("\n\n")
            + tr("Not saved: %1. These changes are kept and saved as soon as the database can be "
                 "written again; quitting before then loses them.")
                  .arg(QLocale().createSeparatedList(parts));
    }
    request.buttons = {tr("OK")};
    // Shown once the caller has returned: a save fails inside an edit or a scripted call, which
    // must answer at once rather than wait for the user to close the alert.
    QTimer::singleShot(0, this, [this, request] {
        if (!m_terminating)
            m_prompts->runAlert(request);
        m_showingSaveAlert = false;
    });
}

void AppDelegate::fileDeletionFailed(const Notification &notification)
{
    const QString path = notification.userInfo.value(QStringLiteral("path")).toString();
    QString name = notification.userInfo.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        name = QFileInfo(path).fileName();
    AlertRequest request;
    request.message = tr("The file “%1” could not be deleted.").arg(name);
    request.buttons = {tr("OK")};
    m_prompts->runAlert(request);
    // Show the file where it lies so the user can remove it by hand.
    if (!path.isEmpty() && QFileInfo::exists(path))
        m_prompts->openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void AppDelegate::startScrollWheel()
{
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
}

void AppDelegate::setReachability(std::unique_ptr<Reachability> notifier)
{
    m_reachability = std::move(notifier);
}

bool AppDelegate::internetReachable() const
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return true;
    const QNetworkInformation::Reachability r = info->reachability();
    return r == QNetworkInformation::Reachability::Online ||
           r == QNetworkInformation::Reachability::Unknown;
}

void AppDelegate::translateMenu(QMenu *menu)
{
    if (!menu)
        return;
    for (QAction *item : menu->actions()) {
        if (item->property("AutoTranslate").toBool()) {
            const QByteArray key = item->text().toUtf8();
            item->setText(QCoreApplication::translate("MainMenu", key.constData()));
            if (QMenu *sub = item->menu()) {
                const QByteArray subKey = sub->title().toUtf8();
                sub->setTitle(QCoreApplication::translate("MainMenu", subKey.constData()));
            }
        }
        if (item->menu())
            translateMenu(item->menu());
    }
}

void AppDelegate::updateProductNames()
{
    const QString name = bundleName();
    m_aboutItemTitle = tr("About %1").arg(name);
    m_hideItemTitle = tr("Hide %1").arg(name);
    m_quitItemTitle = tr("Quit %1").arg(name);
    for (UIKitBridgeAppDelegate *d : m_delegates) {
        if (!d->window())
            continue;
        const QList<QAction *> actions = d->window()->menuBar()->findChildren<QAction *>();
        for (QAction *action : actions) {
            if (action->objectName() == QLatin1String("quitItem"))
                action->setText(m_quitItemTitle);
            else if (action->objectName() == QLatin1String("aboutItem"))
                action->setText(m_aboutItemTitle);
            else if (action->objectName() == QLatin1String("hideItem"))
                action->setText(m_hideItemTitle);
        }
    }
}

QlUserActivity AppDelegate::userActivityForWindow(QlWindow *window) const
{
    QlWindow *target = window ? window : this->window();
    const QlUserActivity *activity = target ? target->userActivity() : nullptr;
    return activity ? *activity : QlUserActivity{};
}

void AppDelegate::setUserActivityForWindow(const QlUserActivity &activity, QlWindow *window)
{
    QlWindow *target = window ? window : this->window();
    if (target)
        target->setUserActivity(std::make_unique<QlUserActivity>(activity));
}

void AppDelegate::importQuickGuide()
{
    // The quick guide ships inside the sample notebooks; there is nothing of its own to import.
}

void AppDelegate::importSampleNotebooks()
{
    if (m_mainDelegate)
        WindowStartup::of(m_mainDelegate)->importSampleNotebooks();
}
