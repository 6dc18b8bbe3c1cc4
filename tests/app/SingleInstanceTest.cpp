// SPDX-License-Identifier: AGPL-3.0-or-later
// A second start hands its app link to the running instance over the session bus and ends.
// Runs only where a session bus exists (ctest runs it under dbus-run-session).
#include <app/SingleInstance.h>

#include <platform/foundation/NotificationCenter.h>

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

TEST(SingleInstance, SecondStartHandsItsLinkToTheFirst)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    SingleInstance first;
    ASSERT_EQ(first.claimOrHandOver({}), SingleInstance::Role::Primary);

    QObject observer;
    QList<QVariantMap> links;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("appCallFromUrl"), nullptr,
        [&](const Notification &n) { links << n.userInfo; });
    QTemporaryDir home;
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(CORVANELLE_APP),
                 {QStringLiteral("corvanelle3app://note/ABC/summary/0")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !links.isEmpty(); }, 20000));
    EXPECT_EQ(links.first().value(QStringLiteral("url")).toUrl().toString(),
              QStringLiteral("corvanelle3app://note/ABC/summary/0"));
    EXPECT_TRUE(links.first().value(QStringLiteral("external")).toBool());
}

TEST(SingleInstance, FilesBecomeAbsoluteAndOptionsAreDropped)
{
    const QStringList got = SingleInstance::normalizedArguments(
        {QStringLiteral("--reverse"), QStringLiteral("corvanelle3app://notebook/T"),
         QStringLiteral("/tmp/a.pdf"), QStringLiteral("file:///tmp/b%20c.epub")});
    EXPECT_EQ(got, (QStringList{QStringLiteral("corvanelle3app://notebook/T"),
                                QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/b c.epub")}));
}

// A start asked to show a file, a note or a notebook keeps the main window from reopening its
// last document over it; links that only run something do not.
TEST(SingleInstance, OnlyFilesAndNoteOrNotebookLinksOpenSomething)
{
    const struct
    {
        QStringList arguments;
        bool opens;
    } cases[] = {
        {{}, false},
        {{QStringLiteral("/tmp/a.pdf")}, true},
        {{QStringLiteral("/tmp/Notes/")}, true},
        {{QStringLiteral("corvanelle3app://note/ABC")}, true},
        {{QStringLiteral("CORVANELLE3APP://NoteBook/T/")}, true},
        {{QStringLiteral("corvanelle3app://note")}, false},
        {{QStringLiteral("corvanelle3app://command/Undo")}, false},
        {{QStringLiteral("corvanelle3app://recoverlostnotebooks/")}, false},
        {{QStringLiteral("corvanelle3app://command/Undo"), QStringLiteral("/tmp/a.pdf")}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SingleInstance::opensSomething(c.arguments), c.opens)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
}

} // namespace
