// SPDX-License-Identifier: AGPL-3.0-or-later
// Scenes of the root window for a person to look at: the stand-in library, a message and a
// wait display over it. Offscreen; writes PNG files into the folder given.
#include <app/AppDelegate.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <rootwindow/QlUIRootViewController.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace {

void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    UserDefaults defaults(home.path() + QStringLiteral("/shots.defaults"));
    AppEnvironment env;
    env.defaults = &defaults;
    env.dbFolder = home.path() + QStringLiteral("/db");
    env.documentPath = home.path() + QStringLiteral("/Documents");
    env.firstWindowDelayMs = 0;
    QDir().mkpath(env.documentPath + QStringLiteral("/Physics"));
    for (const char *name : {"Linear Algebra.pdf", "Physics/Mechanics.pdf", "Reading.epub"}) {
        QFile f(env.documentPath + QLatin1Char('/') + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray("%PDF-1.4\n") + name);
    }
    installStudyBoardMakers();
    installRootWindowMakers();
    AppDelegate delegate(env);
    delegate.applicationWillFinishLaunching();
    if (!delegate.applicationDidFinishLaunching())
        return 1;
    settle(300);
    UIKitBridgeAppDelegate *scene = delegate.uikitBridgeApp();
    if (!scene || !scene->window())
        return 1;
    auto *root = dynamic_cast<QlUIRootViewController *>(scene->rootViewController());
    scene->window()->resize(1000, 700);
    scene->window()->show();
    root->populate(false);
    settle(300);
    scene->window()->grab().save(out + QStringLiteral("/library.png"));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShowHUD"), root,
        {{QStringLiteral("message"), QStringLiteral("<b>Shared notebook</b> was updated")},
         {QStringLiteral("detail"), QStringLiteral("3 notes added")},
         {QStringLiteral("duration"), 5}});
    settle(400);
    scene->window()->grab().save(out + QStringLiteral("/message.png"));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WaitHUD"), root, {{QStringLiteral("text"), QStringLiteral("Loading")}});
    settle(400);
    scene->window()->grab().save(out + QStringLiteral("/wait.png"));
    delegate.applicationWillTerminate();
    return 0;
}
