// SPDX-License-Identifier: AGPL-3.0-or-later
// Ending from outside: a kill, an interrupt or a hang-up is a normal quit — the running flag is
// cleared and the next start is not taken for a crash — both in-process (the signal reaches the
// main thread) and for the real program.
#include <app/QuitSignals.h>

#include <platform/foundation/UserDefaults.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

struct SignalCase
{
    const char *name;
    int number;
};

class QuitSignal : public testing::TestWithParam<SignalCase>
{};

TEST_P(QuitSignal, ReachesTheMainThreadAsACall)
{
    const int number = GetParam().number;
    QList<int> received;
    std::thread::id where;
    {
        QuitSignals handlers([&](int n) {
            received << n;
            where = std::this_thread::get_id();
        });
        ASSERT_TRUE(handlers.isInstalled());
        // From another thread, as a kill may arrive while any thread runs.
        std::thread([number] { ::kill(::getpid(), number); }).join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 20000));
        EXPECT_EQ(received, QList<int>{number});
        EXPECT_EQ(where, std::this_thread::get_id());
    }
}

TEST_P(QuitSignal, EndsTheProgramAsQuitDoes)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char *key : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(QLatin1String(key), home.path() + QLatin1Char('/') + QLatin1String(key));
    // Alone, whatever else runs on the session bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(CORVANELLE_APP), {});
    ASSERT_TRUE(app.waitForStarted(30000));
    const QString defaultsFile =
        home.path() + QStringLiteral("/XDG_CONFIG_HOME/Ambrel/Corvanelle.defaults");
    const auto running = [&] {
        UserDefaults defaults(defaultsFile);
        return defaults.boolForKey(QStringLiteral("quillon_apprunning"));
    };
    // Launched once the last of the first start's defaults is written.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return UserDefaults(defaultsFile).boolForKey(QStringLiteral("quillon_handoff"));
    }, 60000));
    ASSERT_TRUE(running());
    ::kill(pid_t(app.processId()), GetParam().number);
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "the signal ended the process";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(running()) << "the next start would be taken for a crash";
}

INSTANTIATE_TEST_SUITE_P(Quit, QuitSignal,
                         testing::Values(SignalCase{"terminate", SIGTERM},
                                         SignalCase{"interrupt", SIGINT},
                                         SignalCase{"hangUp", SIGHUP}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
