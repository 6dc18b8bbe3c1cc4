// SPDX-License-Identifier: AGPL-3.0-or-later
// One process at a time opens a user's notebooks, whether or not a session bus brings the
// starts together: the running program holds the lock beside its data folder until it ends,
// a holder that was killed gives it up, a start waiting for a program that is ending gets it,
// and a holder on another machine is named. A start takes it on a thread of its own beside its
// instance claim, with the same answers, and lets go of it when it hands its arguments over.
#include <app/DataFolderLock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

using Outcome = DataFolderLock::Outcome;

TEST(DataFolderLock, TheRunningProgramHoldsItAndAKilledOneGivesItUp)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString support = home.filePath(QStringLiteral("data/Ambrel.CorvanelleMac"));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    // No session bus: nothing but the lock keeps a second start off these notebooks.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(CORVANELLE_APP), {});
    ASSERT_TRUE(program.waitForStarted(20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(DataFolderLock::pathFor(support)); }, 60000));

    DataFolderLock second;
    EXPECT_EQ(second.acquire(support, 200), Outcome::Busy);
    // Backups copy the data folder: the lock is not in it.
    EXPECT_FALSE(QDir(support).entryList(QDir::Files | QDir::Hidden).contains(
        QFileInfo(DataFolderLock::pathFor(support)).fileName()));

    program.kill();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(second.acquire(support, 0), Outcome::Held);
}

TEST(DataFolderLock, AStartWaitsForAHolderThatEnds)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString support = home.filePath(QStringLiteral("Ambrel.CorvanelleMac"));
    DataFolderLock first;
    ASSERT_EQ(first.acquire(support, 0), Outcome::Held);
    DataFolderLock second;
    EXPECT_EQ(second.acquire(support, 100), Outcome::Busy);

    std::thread ending([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.release();
    });
    EXPECT_EQ(second.acquire(support, 20000), Outcome::Held);
    ending.join();
    EXPECT_EQ(first.acquire(support, 0), Outcome::Busy);
}

// A home folder shared between machines: whether the holder on the other one still runs
// cannot be told from here, so its lock stays, and the refusal can name that machine.
TEST(DataFolderLock, AHolderOnAnotherMachineKeepsItAndIsNamed)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString support = home.filePath(QStringLiteral("Ambrel.CorvanelleMac"));
    QFile left(DataFolderLock::pathFor(support));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("4242\ncorvanelle\nelsewhere.example\n");   // pid, program, machine
    left.close();
    DataFolderLock lock;
    EXPECT_EQ(lock.acquire(support, 0), Outcome::Busy);
    EXPECT_EQ(lock.otherHost(), QStringLiteral("elsewhere.example"));
    EXPECT_TRUE(QFileInfo::exists(DataFolderLock::pathFor(support)));
}

// A lock taken beside the start answers as one taken in place: the attempt's lock is this
// start's own (not a holder it must wait for), a holder alive keeps it, one on another machine
// is named, and a start that ends before asking (it handed its arguments over) leaves none.
TEST(DataFolderLock, ALockTakenBesideTheStartAnswersAsOneTakenInPlace)
{
    enum class Before { Nothing, HeldHere, OtherMachine };
    const struct
    {
        const char *what;
        Before before;
        bool ask; // false: the start ends without asking
        Outcome expected;
        const char *otherHost;
    } cases[] = {
        {"a free folder", Before::Nothing, true, Outcome::Held, ""},
        {"a holder that runs", Before::HeldHere, true, Outcome::Busy, ""},
        {"a holder on another machine", Before::OtherMachine, true, Outcome::Busy, "elsewhere.example"},
        {"a start that hands over", Before::Nothing, false, Outcome::Held, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString support = home.filePath(QStringLiteral("Ambrel.CorvanelleMac"));
        DataFolderLock holder;
        if (c.before == Before::HeldHere) {
            ASSERT_EQ(holder.acquire(support, 0), Outcome::Held);
        }
        if (c.before == Before::OtherMachine) {
            QFile left(DataFolderLock::pathFor(support));
            ASSERT_TRUE(left.open(QIODevice::WriteOnly));
            left.write("4242\ncorvanelle\nelsewhere.example\n");
        }
        {
            DataFolderLock start;
            start.startAcquiring(support);
            // The instance claim takes longer than the lock: the attempt has its answer by then.
            if (c.before == Before::Nothing) {
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return QFileInfo::exists(DataFolderLock::pathFor(support)); }, 5000));
            }
            if (c.ask) {
                EXPECT_EQ(start.acquire(support, 100), c.expected);
                EXPECT_EQ(start.otherHost(), QString::fromLatin1(c.otherHost));
                // Asked again, the answer stands: the start does not wait for itself.
                EXPECT_EQ(start.acquire(support, 0), c.expected);
            }
            if (c.expected == Outcome::Held && c.ask) {
                DataFolderLock second;
                EXPECT_EQ(second.acquire(support, 0), Outcome::Busy);
            }
        }
        // Once the start is gone, its lock is too; a holder's or another machine's stays.
        EXPECT_EQ(QFileInfo::exists(DataFolderLock::pathFor(support)), c.before != Before::Nothing);
        if (c.before == Before::Nothing) {
            DataFolderLock next;
            EXPECT_EQ(next.acquire(support, 0), Outcome::Held);
        }
    }
}

} // namespace
