// SPDX-License-Identifier: AGPL-3.0-or-later
// Menu commands: dispatch to the active window's root controller, validation, edit actions,
// the preferences window and closing windows.
#include "AppDelegate.h"

#include "ActivityContinuation.h"
#include "AppPrompts.h"
#include "MainMenu.h"
#include "QlCoachTaskManager.h"
#include "QlPanes.h"
#include "QlWindow.h"
#include "ShellServices.h"
#include "UIKitBridgeAppDelegate.h"
#include "UserGuideWindow.h"
#include "ui/QlPreferencesWindow.h"

#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <platform/ui/ModifierKeys.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QMenuBar>
#include <QUrl>
#include <QWidget>

namespace {

bool responds(QWidget *w, const char *signature)
{
    return w && w->metaObject()->indexOfMethod(signature) >= 0;
}

// The widget with keyboard focus in the key window, when it can perform the edit action; while
// the menu bar holds the keyboard (opened by Alt), the widget that had it before.
QWidget *firstResponderFor(const char *signature, QWidget *beforeMenuBar)
{
    QWidget *focus = QApplication::focusWidget();
    if (qobject_cast<QMenuBar *>(focus))
        focus = beforeMenuBar;
    if (responds(focus, signature))
        return focus;
    // A view whose keys go to a child of its own (a web page's view) answers for that child.
    QWidget *owner = focus ? focus->parentWidget() : nullptr;
    return owner && owner->focusProxy() == focus && responds(owner, signature) ? owner : nullptr;
}

// "CoachTour0" to "CoachTour4": the guided tour of that number; -1 for any other command.
int coachTourOf(const QString &command)
{
    if (!command.startsWith(QLatin1String("CoachTour")) || command.size() != 10)
        return -1;
    const int n = command.at(9).digitValue();
    return n >= 0 && n < QlCoachTours::tourCount ? n : -1;
}

QWidget *activeWindowWidget()
{
    QWidget *w = QApplication::activeWindow();
    return w ? w->window() : nullptr;
}

const char *signatureOf(const QString &command)
{
    if (command == QLatin1String("EditCopy"))
        return "copy()";
    if (command == QLatin1String("EditPaste"))
        return "paste()";
    if (command == QLatin1String("EditCut"))
        return "cut()";
    if (command == QLatin1String("EditSelAll"))
        return "selectAll()";
    return nullptr;
}

} // namespace

void AppDelegate::doCommand(const QString &command)
{
    if (command == QLatin1String("SendFeedback")) {
        showFeedbackDialog();
    } else if (command == QLatin1String("UserGuide")) {
        // The guide installed with the program; without it, the library's guide notebook
        // (which says so when even that is missing).
        if (!UserGuideWindow::showGuide(activeWindowWidget())) {
            QlRootController *root = rootViewController(nullptr);
            if (root && root->hasUserManual())
                root->userManual(nullptr);
        }
    } else if (const int tour = coachTourOf(command); tour >= 0) {
        QlCoachTaskManager::sharedInstance()->startTour(QlCoachTours::Tour(tour));
    } else if (command == QLatin1String("Tutorial")) {
        QlCoachTaskManager::sharedInstance()->tours().showTutorial(activeWindowWidget());
    } else if (command == QLatin1String("VideoGuide")) {
        QlRootController *root = rootViewController(nullptr);
        if (!root || !root->videoUserGuide())
            QlCoachTaskManager::sharedInstance()->tours().showVideoGuide(activeWindowWidget());
    } else if (command == QLatin1String("ManualHelp")) {
        if (const QUrl manual = helpAddress(QStringLiteral("manual")); !manual.isEmpty())
            m_prompts->openUrl(manual);
    } else if (QlRootController *root = rootViewController(nullptr)) {
        root->keyDown(command, 0);
    }
}

void AppDelegate::processCommand(const QString &command, int flags, QlWindow *w)
{
    QlRootController *root = rootViewController(w);
    bool checked = false;
    if (root && root->canProcessKeyDown(command, flags, &checked))
        root->keyDown(command, flags);
}

QVariantMap AppDelegate::queryCommandStatus(const QString &command, int flags, QlWindow *w)
{
    QlRootController *root = rootViewController(w);
    bool checked = false;
    const bool can = root && root->canProcessKeyDown(command, flags, &checked);
    return {{QStringLiteral("checked"), can && checked}, {QStringLiteral("disabled"), !can}};
}

void AppDelegate::validateMenuItem(QAction *action)
{
    const QString role = action->property("Role").toString();
    QlRootController *root = rootViewController(nullptr);
    bool checked = false;
    if (role == QLatin1String("undo") || role == QLatin1String("redo")) {
        const bool isUndo = role == QLatin1String("undo");
        if (firstResponderFor(isUndo ? "undo()" : "redo()", m_focusBeforeMenuBar)) {
            action->setEnabled(true);
            return;
        }
        const int flags = isUndo ? 0x100000 : 0x120000;
        if (!root || !root->canProcessKeyDown(QStringLiteral("z"), flags, &checked)) {
            action->setEnabled(false);
            return;
        }
    }
    const QString command = action->property("Command").toString();
    if (command.isEmpty()) {
        action->setEnabled(true);
        return;
    }
    // The window's keys for the command, shown beside the item so they can be learnt there.
    // The window takes them itself; bound to the menu alone, they run nothing twice.
    if (root && action->shortcut().isEmpty()) {
        if (const QKeySequence keys = root->keysOfCommand(command); !keys.isEmpty()) {
            action->setShortcutContext(Qt::WidgetShortcut);
            action->setShortcut(keys);
        }
    }
    // What is not available yet is disabled, never a silent no-op.
    if (command == QLatin1String("UserGuide")) {
        const bool installed = !UserGuideWindow::guidePath().isEmpty();
        action->setEnabled(installed || (root && root->hasUserManual()));
        action->setToolTip(action->isEnabled() ? QString()
                                     : QObject::tr("The user guide is not installed with this copy "
                                                   "of Corvanelle."));
        return;
    }
    // The guidance: disabled until it is installed; one tour at a time.
    if (coachTourOf(command) >= 0 || command == QLatin1String("Tutorial")
        || command == QLatin1String("VideoGuide")) {
        const QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
        action->setEnabled(coach->tours().isAvailable()
                           && (coachTourOf(command) < 0 || (!coach->isPlaying() && !coach->isStaging())));
        return;
    }
    if (command == QLatin1String("SendFeedback") || command == QLatin1String("ManualHelp")) {
        const QString page = command == QLatin1String("SendFeedback") ? QStringLiteral("forum")
                                                                      : QStringLiteral("manual");
        action->setEnabled(!helpAddress(page).isEmpty());
        return;
    }
    if (const char *sig = signatureOf(command); sig && firstResponderFor(sig, m_focusBeforeMenuBar)) {
        action->setEnabled(true);
        return;
    }
    checked = false;
    if (root && root->canProcessKeyDown(command, 0, &checked)) {
        action->setEnabled(true);
        if (action->isCheckable())
            action->setChecked(checked);
    } else {
        // A state nobody can report is not on.
        action->setEnabled(false);
        if (action->isCheckable())
            action->setChecked(false);
    }
}

void AppDelegate::editAction(const QString &command)
{
    const char *sig = signatureOf(command);
    if (QWidget *target = sig ? firstResponderFor(sig, m_focusBeforeMenuBar) : nullptr) {
        QByteArray name(sig);
        name.chop(2);
        QMetaObject::invokeMethod(target, name.constData());
        return;
    }
    if (QlRootController *root = rootViewController(nullptr))
        root->keyDown(command, 0);
}

void AppDelegate::undo()
{
    if (QWidget *target = firstResponderFor("undo()", m_focusBeforeMenuBar)) {
        QMetaObject::invokeMethod(target, "undo");
        return;
    }
    if (QlStudyBoard *board = zizidozevuController(nullptr))
        board->undo(nullptr);
}

void AppDelegate::redo()
{
    if (QWidget *target = firstResponderFor("redo()", m_focusBeforeMenuBar)) {
        QMetaObject::invokeMethod(target, "redo");
        return;
    }
    if (QlStudyBoard *board = zizidozevuController(nullptr))
        board->redo(nullptr);
}

void AppDelegate::openPreferences(const QString &page)
{
    if (!m_preferences) {
        auto *dialog = new QlPreferencesWindow;
        connect(dialog, &QObject::destroyed, this, [this] { m_preferences = nullptr; });
        m_preferences = dialog;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog, &QObject::deleteLater);
    }
    m_preferences->show();
    m_preferences->raise();
    // A window of its own, not modal: it asks for the keyboard itself, as the desktop gives
    // it only to modal ones (and without a window manager to none).
    m_preferences->activateWindow();
    if (!page.isEmpty())
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshQuickDialog"), this, {{QStringLiteral("index"), page}});
}

QUrl AppDelegate::helpAddress(const QString &page) const
{
    QString key = QStringLiteral("quillon_") + page + QStringLiteral("url");
    if (page == QLatin1String("forum")) {
        const QStringList languages = QLocale::system().uiLanguages();
        if (!languages.isEmpty() && languages.first().startsWith(QLatin1String("zh")))
            key += QStringLiteral("_cn");
    }
    // Only web pages: a help item never opens a local file or another program's scheme.
    const auto web = [](const QUrl &url) {
        return url.isValid() && !url.host().isEmpty() &&
               (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    };
    const QUrl own = QUrl::fromUserInput(m_defaults->stringForKey(key));
    if (web(own))
        return own;
    QString site = m_defaults->stringForKey(QStringLiteral("quillon_helpsite"));
    if (site.isEmpty())
        return {};
    if (!site.endsWith(QLatin1Char('/')))
        site += QLatin1Char('/');
    const QUrl url = QUrl::fromUserInput(site).resolved(QUrl(page));
    return web(url) ? url : QUrl();
}

void AppDelegate::showFeedbackDialog()
{
    if (const QUrl forum = helpAddress(QStringLiteral("forum")); !forum.isEmpty())
        m_prompts->openUrl(forum);
}

void AppDelegate::windowWillClose(UIKitBridgeAppDelegate *delegate)
{
    if (delegate == m_mainDelegate) {
        // The main window's activity is restored at the next start; without one the library.
        // The board writes the page and modes shown now into it first: the activity is only
        // refreshed when the system asks, and a close would otherwise keep the opening page.
        QlUserActivity activity = userActivityForWindow(delegate->window());
        if (!activity.type.isEmpty()) {
            if (QlStudyBoard *board = delegate->zizidozevuController()) {
                board->updateUserActivityState(activity);
                setUserActivityForWindow(activity, delegate->window());
            }
        }
        setArchivedDefault(QStringLiteral("quillon_mainsaveuseractivity"),
                           (activity.type.isEmpty() ? QlUserActivity::homeLibrary() : activity)
                               .dictionary());
        m_defaults->synchronize();
    }
    const bool lastWindow = m_delegates.size() <= 1 && m_delegates.contains(delegate);
    emit delegate->sceneWillClose(lastWindow);
    if (lastWindow) {
        // The last window: closing it quits, unless quitting is cancelled.
        requestQuit();
        return;
    }
    delegate->sceneWillTerminate();
    if (delegate != m_mainDelegate)
        delegate->deleteLater();
}

void AppDelegate::refreshMenuItems()
{
    for (QlWindow *w : windowsInActive())
        MainMenu::validateAll(w, this);
}

bool AppDelegate::shiftPressed()
{
    return ModifierKeys::of(QApplication::keyboardModifiers()).shift;
}

bool AppDelegate::ctrlPressed()
{
    return ModifierKeys::of(QApplication::keyboardModifiers()).control;
}

bool AppDelegate::optionPressed()
{
    return ModifierKeys::of(QApplication::keyboardModifiers()).option;
}

bool AppDelegate::cmdPressed()
{
    return ModifierKeys::of(QApplication::keyboardModifiers()).command;
}
