// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SingleInstance.h"

#include "AppDelegate.h"
#include "AppLink.h"
#include "AppLog.h"

#include <platform/foundation/NotificationCenter.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {
// The interface name below must equal the "D-Bus Interface" class info in the header, since a
// later start addresses its Open call with these three strings.
const QString kInstanceService = QStringLiteral("com.ambrex.Corvanelle");
const QString kInstancePath = QStringLiteral("/Application");
const QString kInstanceInterface = QStringLiteral("com.ambrex.Corvanelle.Application");

// Only the prefix is tested, in any letter case, so a malformed link still counts as a link and is
// never taken for a file path.
bool isAppLink(const QString &arg)
{
    return arg.startsWith(QLatin1String("corvanelle3app:"), Qt::CaseInsensitive);
}
} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{}

SingleInstance::~SingleInstance()
{
    // Only the instance that registered itself gives up the object and name; one that handed over
    // or runs alone must not touch them.
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kInstancePath);
        bus.unregisterService(kInstanceService);
    }
}

// Must run in the process that was started, because relative paths resolve against its current
// folder: "b.pdf" started in /tmp/a becomes "/tmp/a/b.pdf". Empty arguments and those starting
// with "-" are dropped, so a file named "-x.pdf" has to be given as "./-x.pdf".
QStringList SingleInstance::normalizedArguments(const QStringList &arguments)
{
    QStringList out;
    for (const QString &arg : arguments) {
        if (arg.isEmpty())
            continue;
        if (isAppLink(arg)) {
            out << arg;
        } else if (arg.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(arg);
            if (url.isLocalFile())
                out << QFileInfo(url.toLocalFile()).absoluteFilePath();
        } else if (!arg.startsWith(QLatin1Char('-'))) {
            out << QFileInfo(arg).absoluteFilePath();
        }
    }
    return out;
}

// Any entry that is not an app link counts as a file, whether or not it exists; a link counts only
// if its parsed action is Note or Notebook.
bool SingleInstance::opensSomething(const QStringList &normalized)
{
    for (const QString &arg : normalized) {
        if (!isAppLink(arg))
            return true;
        const AppLink::Action action = AppLink::parse(arg).action;
        if (action == AppLink::Action::Note || action == AppLink::Action::Notebook)
            return true;
    }
    return false;
}

SingleInstance::Role SingleInstance::claimOrHandOver(const QStringList &arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Role::Alone;
    if (bus.registerService(kInstanceService)) {
        // Only slots marked Q_SCRIPTABLE become callable from the bus, so a new slot stays private
        // unless it is marked too.
        m_registered = bus.registerObject(kInstancePath, this, QDBusConnection::ExportScriptableSlots);
        return Role::Primary;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kInstanceService, kInstancePath, kInstanceInterface, QStringLiteral("Open"));
    // An empty list is sent as well; the receiver then posts nothing, and this start still ends as
    // HandedOver.
    call << normalizedArguments(arguments);
    // Blocks for at most 10000 ms. An error reply, a timeout included, makes this start run alone
    // rather than lose its arguments.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcApp) << "the running instance did not take the arguments:"
                         << reply.errorMessage();
        return Role::Alone;
    }
    return Role::HandedOver;
}

void SingleInstance::Open(const QStringList &arguments)
{
    // Paths from another process are taken as they are; they were made absolute by the sender.
    QStringList checked;
    for (const QString &arg : arguments) {
        // A relative path would resolve against this process's folder instead of the sender's, so
        // it is dropped.
        if (isAppLink(arg) || QFileInfo(arg).isAbsolute())
            checked << arg;
    }
    dispatch(checked);
}

void SingleInstance::WebPagesShared()
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->lookForSharedWebPages();
}

void SingleInstance::dispatch(const QStringList &arguments)
{
    QStringList files;
    // Each link gets a notification of its own, while the files are gathered and posted together
    // once after the loop, and not at all when there are none.
    for (const QString &arg : arguments) {
        if (isAppLink(arg)) {
            // A link that strict parsing rejects is read from its UTF-8 bytes as an encoded URL
            // instead.
            NotificationCenter::defaultCenter()->postNotificationOnMainThread(
                QStringLiteral("appCallFromUrl"), nullptr,
                {{QStringLiteral("url"), QUrl(arg, QUrl::StrictMode).isValid()
                                             ? QUrl(arg)
                                             : QUrl::fromEncoded(arg.toUtf8())},
                 {QStringLiteral("external"), true}});
        } else {
            files << arg;
        }
    }
    if (!files.isEmpty())
        NotificationCenter::defaultCenter()->postNotificationOnMainThread(
            QStringLiteral("OpenMultipleFiles"), nullptr, {{QStringLiteral("files"), files}});
}
