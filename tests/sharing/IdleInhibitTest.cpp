// SPDX-License-Identifier: AGPL-3.0-or-later
// Sharing keeps the machine from idling: an "org.freedesktop.ScreenSaver" stand-in on the
// session bus (run under dbus-run-session) sees Inhibit when sharing goes on and UnInhibit with
// the same cookie when it goes off.
#include "SharingTestSupport.h"

#include <sharing/SharingSession.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>

#include <gtest/gtest.h>

namespace {

class FakeScreenSaver final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QList<quint32> inhibited;
    QList<quint32> released;
    QString lastApplication;

public Q_SLOTS:
    quint32 Inhibit(const QString &application, const QString &reason)
    {
        Q_UNUSED(reason);
        lastApplication = application;
        inhibited << quint32(4711 + inhibited.size());
        return inhibited.last();
    }
    void UnInhibit(quint32 cookie) { released << cookie; }
};

} // namespace

TEST(SharingIdleInhibit, OnInhibitsAndOffReleasesTheSameCookie)
{
    if (qEnvironmentVariableIsEmpty("CORVANELLE_PRIVATE_BUS"))
        GTEST_SKIP() << "only on a private session bus";
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    FakeScreenSaver saver;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                   QDBusConnection::ExportAllSlots));
    if (!bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")))
        GTEST_SKIP() << "the screen saver name is taken on this bus";

    SharingSession session;
    session.setPorts(0, 0);
    session.setGraceMs(0);
    ASSERT_TRUE(session.turnOn(QHostAddress(QHostAddress::LocalHost)));
    EXPECT_TRUE(session.idleInhibited());
    ASSERT_TRUE(sharingtest::waitFor([&] { return saver.inhibited.size() == 1; }));
    EXPECT_EQ(saver.lastApplication, QStringLiteral("Corvanelle"));
    session.turnOff();
    EXPECT_FALSE(session.idleInhibited());
    ASSERT_TRUE(sharingtest::waitFor([&] { return saver.released.size() == 1; }));
    EXPECT_EQ(saver.released, saver.inhibited);

    // Off before the screen saver answered: the cookie is still given back.
    ASSERT_TRUE(session.turnOn(QHostAddress(QHostAddress::LocalHost)));
    session.turnOff();
    ASSERT_TRUE(sharingtest::waitFor([&] { return saver.released.size() == 2; }));
    EXPECT_EQ(saver.released, saver.inhibited);
    bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
}

#include "IdleInhibitTest.moc"
