// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppDelegate.h"
#include "Composition.h"
#include "CrashReport.h"
#include "DataFolderLock.h"
#include "DocumentImport.h"
#include "QlWindow.h"
#include "QuitSignals.h"
#include "ShareViewController.h"
#include "SingleInstance.h"
#include "WebViewsModule.h"
#include "QlPanes.h"
#include "UIKitBridgeAppDelegate.h"
#include "scripting/ScriptingService.h"

#include <cloudsync/CloudSyncStartup.h>
#include <library/QlUIBookShelfViewController.h>
#include <media/MediaBackend.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/ProcessMemory.h>
#include <platform/foundation/QtPoolThreads.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/XmlLibrary.h>
#include <platform/ui/ScrollAreaAccessible.h>
#include <platform/foundation/Modules.h>
#include <platform/web/WebEngineStart.h>

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Work the first window would otherwise do itself, run on a thread of its own from the moment
// the application object exists. Let go before the application object: the handle waits for the
// thread.
class WorkAside final
{
public:
    explicit WorkAside(void (*work)())
    {
        try {
            m_thread = std::thread(work);
        } catch (const std::system_error &) {
            // No thread: the work is done where it is first needed, as without this.
        }
    }
    ~WorkAside()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    WorkAside(const WorkAside &) = delete;
    WorkAside &operator=(const WorkAside &) = delete;

private:
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    CrashReport::install();
    ProcessMemory::limitHeaps();
    // Before any thread parses XML: the library's own set-up is not for several threads at once.
    XmlLibrary::prepareForThreads();
    // The interface language follows the preference read here, so a change applies at the next
    // start.
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Ambrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Corvanelle"));
        if (UserDefaults::standardUserDefaults()->boolForKey(
                QStringLiteral("quillon_forceenglish")))
            QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The share entry only hands an address over: no bus name, no window, no web engine.
    if (argc > 1 && qstrcmp(argv[1], "--share") == 0) {
        QApplication app(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Corvanelle"));
        QGuiApplication::setDesktopFileName(QStringLiteral("corvanelle"));
        ScrollAreaAccessible::install();
        return WebShare::run(app.arguments().mid(2));
    }
    // The playback back end is chosen before anything touches QtMultimedia.
    media::pinMediaBackend();
    // Web views need shared GL contexts before the application exists, and the engine's
    // sandbox off when running as root (it refuses to start there). The engine itself and our
    // pages' scheme come with the web views' module, loaded the first time a view is asked for.
    WebEngineStart::prepare();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Reading the system's fonts (a few milliseconds at the first text) and drawing the library's
    // home glyphs run beside the start; text that needs the fonts sooner waits for them. Not
    // before this point: fontconfig reads the environment, which the start changes until here.
    const WorkAside fonts([] {
        QFontDatabase::families();
        QlUIBookShelfViewController::prepareHomeIcons();
    });
    // Qt loads every image format plug-in at the first picture a pane reads (a millisecond or
    // two); loaded beside the start, they are in place by then.
    const WorkAside imageFormats([] { QImageReader::supportedImageFormats(); });
    QApplication::setOrganizationName(QStringLiteral("Ambrel"));
    QApplication::setApplicationName(QStringLiteral("Corvanelle"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvanelle"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvanelle"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("corvanelle")));
    QApplication::setQuitOnLastWindowClosed(false);
    // Before the first window, so that the panes' own interfaces, installed later, come first.
    ScrollAreaAccessible::install();
    // Qt's pool for image work gets its threads while they can be had, on a thread of their
    // own: the first window does not wait for their starts.
    const QtPoolThreads::StartAside poolThreads;

    QStringList arguments = app.arguments().mid(1);
    // Declared before the instance, so that at the end the bus name goes first and the
    // notebooks are let go of last: a start waiting for them then finds the name free.
    DataFolderLock dataLock;
    // A restart (after add-ons changed) first waits for the program it replaces to end;
    // handing its arguments to that program would only have them dropped.
    // Otherwise the lock is taken beside the instance claim and the composition, which touch
    // none of the notebooks' files: its disk sync costs the start nothing of its own.
    if (arguments.removeAll(QStringLiteral("--restarted")) > 0)
        dataLock.acquire(AppFolders::supportFolder(), 30000);
    else
        dataLock.startAcquiring(AppFolders::supportFolder());
    SingleInstance instance;
    if (instance.claimOrHandOver(arguments) == SingleInstance::Role::HandedOver)
        return 0;

    // What this start was asked to open is handed over once the main window shows: that
    // window must not then bring back the last document or window over it.
    if (SingleInstance::opensSomething(SingleInstance::normalizedArguments(arguments)))
        DocumentImport::setOpeningAtLaunch();
    // The web views' makers are installed from their module the first time one is asked for.
    WebViewsModule::setLoader(&loadWebViewsModule);
    composeBeforeLaunch();
    // No running program of this session took the arguments: one may still be running with
    // these notebooks (no session bus, one too busy to answer, another login). Nothing from
    // here on may touch them before this answer.
    if (dataLock.acquire(AppFolders::supportFolder(), 2000) == DataFolderLock::Outcome::Busy) {
        const QString message =
            dataLock.otherHost().isEmpty()
                ? QCoreApplication::translate(
                      "main", "Corvanelle is already running with your notebooks and did not "
                              "answer. Nothing was opened; try again once it responds.")
                : QCoreApplication::translate(
                      "main", "Corvanelle is running with your notebooks on %1. Nothing was "
                              "opened. If it no longer runs there, remove the file %2 and start "
                              "again.")
                      .arg(dataLock.otherHost(),
                           DataFolderLock::pathFor(AppFolders::supportFolder()));
        qWarning("%s", qPrintable(message));
        QMessageBox::warning(nullptr, QStringLiteral("Corvanelle"), message);
        return 1;
    }
    AppDelegate delegate;
    // A kill, Ctrl+C or the terminal going away ends the application as Quit does, once the
    // event loop reads it.
    QuitSignals quitSignals([&delegate](int) { delegate.quitFromOutside(); });
    delegate.applicationWillFinishLaunching();
    if (!delegate.applicationDidFinishLaunching())
        return 1;
    ScriptingService::registerOnSessionBus(&delegate); // scripts reach the primary instance only
    composeAfterLaunch(delegate);

    // Benchmarks and screenshots: stop once the first window is on screen, optionally saving
    // a picture of it.
    const bool exitWhenShown = qEnvironmentVariableIsSet("CORVANELLE_EXIT_WHEN_SHOWN");
    const QString grabPath = qEnvironmentVariable("CORVANELLE_GRAB");
    QObject::connect(&delegate, &AppDelegate::sceneStarted, &delegate,
                     [&](UIKitBridgeAppDelegate *scene) {
                         if (scene != delegate.uikitBridgeApp() || !scene->window())
                             return;
                         scene->window()->show();
                         delegate.applicationDidBecomeActive();
                         SingleInstance::dispatch(SingleInstance::normalizedArguments(arguments));
                         if (!exitWhenShown && grabPath.isEmpty()) {
                             // The main window's add-ons are loaded by now: look for updates once.
                             static bool askedForUpdates = false;
                             if (!std::exchange(askedForUpdates, true))
                                 cloudsync::queryAddonUpdates(delegate);
                             return;
                         }
                         const int settle = grabPath.isEmpty() ? 0 : 300;
                         QTimer::singleShot(settle, scene->window(), [&delegate, scene, grabPath] {
                             // The start-up benchmark times the start to this line; the
                             // ending that follows is not part of it.
                             std::fputs("shown\n", stdout);
                             std::fflush(stdout);
                             if (!grabPath.isEmpty())
                                 scene->window()->grab().save(grabPath);
                             delegate.applicationWillTerminate();
                             QCoreApplication::quit();
                         });
                     });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState s) {
                         if (s == Qt::ApplicationActive)
                             delegate.applicationDidBecomeActive();
                         else if (s == Qt::ApplicationInactive)
                             delegate.applicationWillResignActive();
                     });
    const int code = app.exec();
    decomposeAtExit();
    return code;
}
