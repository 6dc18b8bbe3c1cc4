// SPDX-License-Identifier: AGPL-3.0-or-later
// The window's progress displays: timed messages (throttled by name) and the wait display with
// its lock.
#include "QlUIRootViewController.h"

#include "ProgressHud.h"
#include "RootTimers.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/QlPanes.h>
#include <app/QlWindow.h>
#include <db/QlModelTool.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Record.h>
#include <platform/ui/ViewController.h>
#include <sharing/SharingSession.h>

#include <QWidget>

namespace {

QWidget *widgetIn(const QVariantMap &info, const char *key)
{
    return qobject_cast<QWidget *>(info.value(QLatin1String(key)).value<QObject *>());
}

// The top-level widget a notification's poster is drawn in, when it has one on screen.
QWidget *posterTopLevel(const QObject *object)
{
    const QWidget *view = nullptr;
    if (object && object->isWidgetType())
        view = static_cast<const QWidget *>(object);
    else if (auto *pane = qobject_cast<const QlUIViewController *>(object))
        view = pane->view();
    else if (auto *controller = qobject_cast<const ViewController *>(object);
             controller && controller->isViewLoaded())
        view = const_cast<ViewController *>(controller)->view();
    QWidget *top = view ? view->window() : nullptr;
    return top && top->isVisible() ? top : nullptr;
}

// Whether a message of this name may show now; counts it when it does.
bool passesThrottle(const QVariantMap &info, const QDateTime &now)
{
    const QString name = info.value(QStringLiteral("prompt_name")).toString();
    if (name.isEmpty())
        return true;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Record *setting = tool ? tool->getSetting() : nullptr;
    if (!setting)
        return true;
    QVariantMap prompts = setting->valueForKey(QStringLiteral("lastpromptinfo")).toMap();
    const QVariantMap record = prompts.value(name).toMap();
    const QDateTime last = record.value(QStringLiteral("last_date")).toDateTime();
    const qint64 count = record.value(QStringLiteral("prompt_count")).toLongLong();
    if (last.isValid() && count >= 1) {
        const double since = last.msecsTo(now) / 1000.0;
        const double timeout0 = info.value(QStringLiteral("prompt_timeout0")).toDouble();
        const double timeout1 = info.value(QStringLiteral("prompt_timeout1")).toDouble();
        if (count <= 2 && timeout0 != 0 && since < timeout0)
            return false;
        if (count >= 3 && timeout1 != 0 && since < timeout1)
            return false;
    }
    prompts.insert(name, QVariantMap{{QStringLiteral("last_date"), now},
                                     {QStringLiteral("prompt_count"), count + 1}});
    setting->setValueForKey(QStringLiteral("lastpromptinfo"), prompts);
    return true;
}

} // namespace

void QlUIRootViewController::onShowHUD(const Notification &n)
{
    if (!ownWindow(n))
        return;
    const QVariantMap &info = n.userInfo;
    AppDelegate *app = AppDelegate::sharedInstance();
    // While hints are asked for on purpose, a named prompt shows whatever its record says.
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    if (!coach->tempShowCoachMark()
        && !passesThrottle(info, app ? app->now() : QDateTime::currentDateTimeUtc()))
        return;
    if (coach->isPlaying())
        return;
    const QVariant fontValue = info.value(QStringLiteral("font"));
    const QFont font = fontValue.value<QFont>();
    showHUD(info.value(QStringLiteral("message")).toString(),
            info.value(QStringLiteral("detail")).toString(),
            info.value(QStringLiteral("image")).value<QImage>(),
            info.value(QStringLiteral("frame")).toRectF().toRect(),
            info.value(QStringLiteral("duration")).toDouble(),
            info.contains(QStringLiteral("opacity"))
                ? info.value(QStringLiteral("opacity")).toDouble()
                : 0.9,
            fontValue.isValid() ? &font : nullptr, messageHost(n.object, widgetIn(info, "view")));
    // A detail that names an app link is an offer: a click on its words follows the link in
    // this window, as a menu command with the same link does.
    const QString link = info.value(QStringLiteral("detailLink")).toString();
    if (!link.isEmpty() && m_lastShown && !m_lastShown->detailsText().isEmpty()) {
        QPointer<QObject> self = this;
        m_lastShown->setDetailsAction([self, link] {
            if (self)
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("appCallFromUrl"), self, {{QStringLiteral("url"), link}});
        });
    }
}

QWidget *QlUIRootViewController::defaultHudView() const
{
    return view();
}

QWidget *QlUIRootViewController::messageHost(const QObject *poster, QWidget *host) const
{
    if (host)
        return host;
    // A message shows over the whole window, an open sheet included, and its frame comes in
    // window coordinates; the root view lies under the menu bar and under every sheet.
    QWidget *root = view();
    QWidget *window = root ? root->window() : nullptr;
    // A panel of its own on top of the window (the trash, a popover) gives its frame in its
    // own coordinates, and the message about it belongs over it.
    QWidget *top = posterTopLevel(poster);
    if (top && top != window && !qobject_cast<QlWindow *>(top))
        return top;
    return window;
}

void QlUIRootViewController::showHUD(const QString &message, const QString &detail,
                                     const QImage &image, const QRect &frame, double duration,
                                     double opacity, const QFont *font, QWidget *host)
{
    host = messageHost(nullptr, host);
    if (!host)
        return;
    if (m_hud)
        m_hud->hideAnimated();
    m_hud.clear();
    // A message still on screen in the same window gives way, so two texts never overlap.
    if (m_lastShown && m_lastShown->window() == host->window() && !m_lastShown->isHiding())
        m_lastShown->hideAnimated();
    auto *hud = new ProgressHud(host, frame);
    hud->setPanelOpacity(opacity);
    if (font)
        hud->setLabelFont(*font);
    hud->setMode(ProgressHud::Mode::Custom);
    hud->setImage(image);
    hud->setLabelText(message);
    if (!detail.isEmpty())
        hud->setDetailsText(detail);
    hud->hideAfter(duration);
    m_lastShown = hud;
}

void QlUIRootViewController::onWaitHUD(const Notification &n)
{
    if (!ownWindow(n))
        return;
    if (n.userInfo.value(QStringLiteral("lock")).toBool())
        m_lockWaitHUD = true;
    else if (m_lockWaitHUD)
        return;
    waitHUD(widgetIn(n.userInfo, "view"),
            n.userInfo.value(QStringLiteral("userInteractionEnabled")).toBool(),
            n.userInfo.value(QStringLiteral("text")).toString());
}

void QlUIRootViewController::onStopWaitHUD(const Notification &n)
{
    if (!ownWindow(n))
        return;
    if (n.userInfo.value(QStringLiteral("unlock")).toBool())
        m_lockWaitHUD = false;
    else if (m_lockWaitHUD)
        return;
    stopWaitHUD();
}

bool QlUIRootViewController::transferringSharedNotebooks() const
{
    // Only a session that exists can be fetching; none is made for the question.
    const SharingSession *session = view() ? SharingSession::existingForWindow(view()) : nullptr;
    return session && session->transfer()->isTransferringNotebooks();
}

void QlUIRootViewController::waitHUD(QWidget *host, bool userInteractionEnabled,
                                     const QString &text)
{
    if (m_disableWaitHUD || transferringSharedNotebooks())
        return;
    if (m_hud)
        m_hud->hideAnimated();
    m_hud.clear();
    if (!host)
        host = defaultHudView();
    if (!host)
        return;
    // A message still on screen in the same window gives way to the wait display.
    if (m_lastShown && m_lastShown->window() == host->window() && !m_lastShown->isHiding())
        m_lastShown->hideAnimated();
    auto *hud = new ProgressHud(host, QRect());
    hud->setMode(ProgressHud::Mode::Spinner);
    hud->setLabelText(text);
    hud->setTakesInput(userInteractionEnabled);
    m_hud = hud;
    m_lastShown = hud;
}

void QlUIRootViewController::stopWaitHUD()
{
    if (m_hud)
        m_hud->hideAnimated();
    m_hud.clear();
}

void QlUIRootViewController::savedb()
{
    if (std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance())
        tool->savedb();
}

void QlUIRootViewController::savedb_waiting()
{
    savedb();
    if (!m_lockWaitHUD)
        stopWaitHUD();
}
