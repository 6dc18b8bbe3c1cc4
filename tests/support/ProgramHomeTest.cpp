// SPDX-License-Identifier: AGPL-3.0-or-later
// A test program with a main of its own keeps its files in a private home removed at exit,
// whatever the caller's environment lacks.
#include "PrivateHome.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ProgramHome, AProgramWithItsOwnMainLeavesNothingBehind)
{
    // The caller's temporary folder and home, with no runtime folder and no test home above.
    QTemporaryDir caller;
    ASSERT_TRUE(caller.isValid());
    const QString temp = caller.filePath(QStringLiteral("tmp"));
    const QString user = caller.filePath(QStringLiteral("user"));
    ASSERT_TRUE(QDir().mkpath(temp) && QDir().mkpath(user));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             testsupport::kParentHomeVariable})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("TMPDIR"), temp);
    env.insert(QStringLiteral("HOME"), user);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(CORVANELLE_PROGRAM_HOME_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QStringList said = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
    ASSERT_GE(said.size(), 2);
    const QString home = said[0];
    EXPECT_NE(home, user);
    EXPECT_TRUE(home.startsWith(temp + QLatin1Char('/'))) << home.toStdString();
    EXPECT_TRUE(said[1].startsWith(home + QLatin1Char('/'))) << said[1].toStdString();
    EXPECT_TRUE(QDir(temp).isEmpty()) << QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
    EXPECT_TRUE(QDir(user).isEmpty());
}
