// SPDX-License-Identifier: AGPL-3.0-or-later
// Sharing web pages into the program: the address rewrite and escaping, the compose sheet's
// refusals, the hand-over list kept whole under concurrent appends and takes, and the shared
// page reaching the library with and without a running instance.
#include "ShellFixture.h"

#include <app/AppDelegate.h>
#include <app/ShareViewController.h>
#include <app/SharedWebPages.h>
#include <app/SingleInstance.h>

#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An occurrence counts when no word character touches it on either side. So "?dl=0&raw=1" changes,
// while "xdl=0" and "_dl=0" fail on the left and "dl=01" on the right. Occurrences in the path
// count as well as those in the query, and two in one address are both replaced.
TEST(WebShare, RewriteTurnsEveryStandaloneDlZeroIntoDlOne)
{
    const struct { const char *in; const char *out; } cases[] = {
        {"https://x.org/f?dl=0", "https://x.org/f?dl=1"},
        {"https://x.org/f?dl=0&raw=1", "https://x.org/f?dl=1&raw=1"},
        {"https://x.org/f?a=b&dl=0", "https://x.org/f?a=b&dl=1"},
        {"https://x.org/dl=0/dl=0", "https://x.org/dl=1/dl=1"},
        {"https://x.org/f?xdl=0", "https://x.org/f?xdl=0"},
        {"https://x.org/f?dl=01", "https://x.org/f?dl=01"},
        {"https://x.org/f?_dl=0", "https://x.org/f?_dl=0"},
        {"https://x.org/f?édl=0", "https://x.org/f?édl=0"}, // a letter beyond ASCII is a word character
    };
    for (const auto &c : cases)
        EXPECT_EQ(WebShare::rewrite(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// A percent sign followed by two hex digits is taken as already escaped and kept, so escaping
// twice does no harm; otherwise it becomes %25, as in "%zz" or a percent sign at the end.
// Characters beyond ASCII are escaped byte by byte in UTF-8: é gives two escapes and the emoji
// four, which needs its surrogate pair joined first.
TEST(WebShare, EscapingKeepsUrlCharactersAndEscapesTheRest)
{
    const struct { const char *in; const char *out; } cases[] = {
        {"https://x.org/a b", "https://x.org/a%20b"},
        {"https://x.org/é", "https://x.org/%C3%A9"},
        {"https://x.org/%41", "https://x.org/%41"},
        {"https://x.org/%zz", "https://x.org/%25zz"},
        {"https://x.org/100%", "https://x.org/100%25"},
        {"https://x.org/%4", "https://x.org/%254"},
        {"https://x.org/p?q=1&r=[2]#f~-._!$'()*+,;=@:",
         "https://x.org/p?q=1&r=[2]#f~-._!$'()*+,;=@:"},
        {"https://x.org/\"<>\\^`{|}", "https://x.org/%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"https://x.org/😀", "https://x.org/%F0%9F%98%80"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WebShare::escape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(WebShare, OnlyWebAddressesMayBePosted)
{
    const struct { const char *text; bool postable; } cases[] = {
        {"https://example.org/page", true},
        {"HTTP://example.org", true},
        {"", false},
        {"   ", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"corvanelle3app://note/ABC", false},
        {"https://", false},
        {"example.org", false},
    };
    for (const auto &c : cases) {
        QString why;
        EXPECT_EQ(WebShare::isPostable(QString::fromUtf8(c.text), &why), c.postable) << c.text;
        // The reason is filled exactly when the address is refused, so a caller may use it both as
        // the message and as the sign of refusal. It starts empty for each case, and an earlier
        // reason cannot leak into the check.
        EXPECT_EQ(why.isEmpty(), c.postable) << c.text;
    }
}

// Gives each test a directory of its own, removed again with the fixture, so that several
// UserDefaults instances can be opened on one file as separate processes would.
class HandOverList : public ::testing::Test
{
protected:
    // Names the file without creating it. Tests rely on that: the first append meets a missing
    // list, and the cancel test checks that the file still does not exist.
    QString file() const { return dir.filePath(QStringLiteral("group.defaults")); }
    QTemporaryDir dir;
};

TEST_F(HandOverList, AppendsToAMissingAnUndecodableAndAPresentList)
{
    {
        UserDefaults suite(file());
        ASSERT_TRUE(SharedWebPages::append(&suite, QStringLiteral("https://a.org/")));
        EXPECT_EQ(SharedWebPages::list(&suite), QStringList{QStringLiteral("https://a.org/")});
    }
    {
        UserDefaults suite(file());
        // A value that is no archive is written out before the append, so the append meets it in
        // the file too. It has to count as an empty list: the result holds just the new address,
        // and the earlier a.org entry is gone with the overwritten value.
        suite.setObjectForKey(QByteArray("not an archive"), SharedWebPages::kKey);
        ASSERT_TRUE(suite.synchronize());
        ASSERT_TRUE(SharedWebPages::append(&suite, QStringLiteral("https://b.org/")));
        EXPECT_EQ(SharedWebPages::list(&suite), QStringList{QStringLiteral("https://b.org/")});
        // A root that is not a list counts as empty too.
        suite.setObjectForKey(Archive::encode(QVariant(QStringLiteral("x"))), SharedWebPages::kKey);
        ASSERT_TRUE(suite.synchronize());
        ASSERT_TRUE(SharedWebPages::append(&suite, QStringLiteral("https://c.org/")));
        EXPECT_EQ(SharedWebPages::list(&suite), QStringList{QStringLiteral("https://c.org/")});
    }
    // Three runs, each its own instance: the entries keep run order.
    for (const char *address : {"https://d.org/", "https://e.org/"}) {
        UserDefaults run(file());
        ASSERT_TRUE(SharedWebPages::append(&run, QString::fromLatin1(address)));
    }
    UserDefaults reader(file());
    EXPECT_EQ(SharedWebPages::list(&reader),
              (QStringList{QStringLiteral("https://c.org/"), QStringLiteral("https://d.org/"),
                           QStringLiteral("https://e.org/")}));
}

// Two instances on one file play the running program and a share entry. Taking an entry has to
// work on what the file holds at that moment: if it wrote back the list read earlier, [a], less
// its first entry, the result would be empty and b.org would be lost.
TEST_F(HandOverList, ATakeSeesWhatAnotherInstanceAppendedMeanwhile)
{
    UserDefaults program(file());
    UserDefaults entry(file());
    ASSERT_TRUE(SharedWebPages::append(&entry, QStringLiteral("https://a.org/")));
    const QStringList seen = SharedWebPages::list(&program);
    ASSERT_EQ(seen, QStringList{QStringLiteral("https://a.org/")});
    // Appended after the program read the list, before it takes the first entry.
    ASSERT_TRUE(SharedWebPages::append(&entry, QStringLiteral("https://b.org/")));
    ASSERT_TRUE(SharedWebPages::forget(&program, seen.first()));
    EXPECT_EQ(SharedWebPages::list(&entry), QStringList{QStringLiteral("https://b.org/")});
}

TEST_F(HandOverList, TheSheetRefusesWhatIsNotAWebPageAndCancelWritesNothing)
{
    UserDefaults suite(file());
    ShareViewController sheet(&suite);
    // Loading the sheet applies both steps to the page's address: the space becomes %20 and dl=0
    // becomes dl=1. The result is also the text offered for editing.
    sheet.loadView(QStringLiteral("https://example.org/a b?dl=0"), QStringLiteral("A page"));
    EXPECT_EQ(sheet.url(), QStringLiteral("https://example.org/a%20b?dl=1"));
    EXPECT_EQ(sheet.contentText(), sheet.url());
    // The button is found by its accessible name, which therefore has to stay "Post" for this test
    // as well as for screen readers.
    QPushButton *postButton = nullptr;
    for (QPushButton *b : sheet.findChildren<QPushButton *>())
        if (b->accessibleName() == QStringLiteral("Post"))
            postButton = b;
    ASSERT_TRUE(postButton);
    EXPECT_TRUE(postButton->isEnabled());
    // Pictures of the sheet are saved only when the variable names a directory; the checks do not
    // depend on it.
    if (const QString shots = qEnvironmentVariable("CORVANELLE_SHOTS"); !shots.isEmpty())
        sheet.grab().save(shots + QStringLiteral("/share-sheet.png"));
    // The button state and the method are checked separately, since didSelectPost can be called
    // without the button and must refuse by itself.
    for (const char *text : {"", "file:///etc/passwd", "javascript:alert(1)"}) {
        sheet.setContentText(QString::fromLatin1(text));
        EXPECT_FALSE(postButton->isEnabled()) << text;
        EXPECT_FALSE(sheet.didSelectPost()) << text;
    }
    if (const QString shots = qEnvironmentVariable("CORVANELLE_SHOTS"); !shots.isEmpty())
        sheet.grab().save(shots + QStringLiteral("/share-sheet-refused.png"));
    // The text is a valid address before cancelling, so the missing file shows that cancelling
    // writes nothing, and not merely that a refused text does. It also covers the three refused
    // posts before it, which would have created the file.
    sheet.setContentText(QStringLiteral("https://example.org/"));
    sheet.didSelectCancel();
    EXPECT_EQ(sheet.status(), WebShare::Cancelled);
    EXPECT_FALSE(QFile::exists(file()));
    // The edited text is what is posted.
    sheet.setContentText(QStringLiteral("https://example.org/edited"));
    ASSERT_TRUE(sheet.didSelectPost());
    EXPECT_EQ(sheet.status(), WebShare::Posted);
    EXPECT_EQ(SharedWebPages::list(&suite), QStringList{QStringLiteral("https://example.org/edited")});
}

// The program's share entry in a home of its own.
QProcessEnvironment shareEnvironment(const QString &home)
{
    // Starting from this process's environment passes the session bus address on to the entry,
    // which the test with a running program needs. The offscreen platform lets it start without a
    // display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    // The XDG directories are set as well as HOME, because inherited values would take precedence
    // over the defaults below HOME and lead the entry to the user's real files.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    return env;
}

// The path has to match the one the started program derives from XDG_CONFIG_HOME; the tests read
// there what the entry wrote.
QString groupFile(const QString &home)
{
    return home + QStringLiteral("/config/TQ7WX4N2KD.ambrel.corvanelle.defaults");
}

// Runs one share entry to its end and returns its exit code, or -1 when it does not finish within
// 60 s or crashes. This process runs no event loop while it waits, so it suits entries that need
// no answer from here.
int share(const QString &home, const QStringList &arguments)
{
    QProcess entry;
    entry.setProcessEnvironment(shareEnvironment(home));
    entry.start(QStringLiteral(CORVANELLE_APP), QStringList{QStringLiteral("--share")} + arguments);
    if (!entry.waitForFinished(60000))
        return -1;
    return entry.exitStatus() == QProcess::NormalExit ? entry.exitCode() : -1;
}

// The accepted post comes first and the two refusals after it, so the final list shows both that
// the rewritten address arrived and that the refused runs left it alone. A call without an address
// is refused too, and the title is not stored.
TEST(WebShareEntry, PostsFromTheCommandLineAndRefusesOtherSchemes)
{
    QTemporaryDir home;
    EXPECT_EQ(share(home.path(), {QStringLiteral("https://example.org/f?dl=0"),
                                  QStringLiteral("Example"), QStringLiteral("--no-dialog")}),
              WebShare::Posted);
    EXPECT_EQ(share(home.path(), {QStringLiteral("file:///etc/passwd"), QStringLiteral("--no-dialog")}),
              WebShare::Refused);
    EXPECT_EQ(share(home.path(), {QStringLiteral("--no-dialog")}), WebShare::Refused);
    UserDefaults suite(groupFile(home.path()));
    EXPECT_EQ(SharedWebPages::list(&suite), QStringList{QStringLiteral("https://example.org/f?dl=1")});
}

// Two share entries append 200 addresses each while this process takes entries off the front:
// every address arrives exactly once, each entry's in its own order.
TEST(WebShareEntry, ConcurrentAppendsAndTakesLoseNothing)
{
    constexpr int kEach = 200;
    QTemporaryDir home;
    auto appender = [&](char name) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(shareEnvironment(home.path()));
        // One shell loop per appender, so the two run side by side with the taker.
        p->start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("i=0; while [ $i -lt %1 ]; do \"%2\" --share https://%3.org/$i "
                                 "--no-dialog || exit 1; i=$((i+1)); done")
                      .arg(kEach)
                      .arg(QStringLiteral(CORVANELLE_APP))
                      .arg(QLatin1Char(name))});
        return p;
    };
    std::unique_ptr<QProcess> a = appender('a');
    std::unique_ptr<QProcess> b = appender('b');
    UserDefaults taker(groupFile(home.path()));
    QStringList taken;
    // Removes the entries of one reading of the list one by one; addresses appended meanwhile wait
    // for the next call. A failing ASSERT leaves just this lambda, not the test, which is why the
    // totals are checked again below.
    auto takeAll = [&] {
        for (const QString &entry : SharedWebPages::list(&taker)) {
            ASSERT_TRUE(SharedWebPages::forget(&taker, entry));
            taken << entry;
        }
    };
    // QProcess learns of its child's end through the event loop, so the wait also keeps the two
    // states up to date; a plain sleep here would leave the loop running for good.
    while (a->state() != QProcess::NotRunning || b->state() != QProcess::NotRunning) {
        takeAll();
        QTest::qWait(5);
    }
    // Addresses posted after the last round but before the second appender ended are still in the
    // list, so one more take is needed before counting.
    takeAll();
    ASSERT_EQ(a->exitCode(), 0);
    ASSERT_EQ(b->exitCode(), 0);
    for (char name : {'a', 'b'}) {
        QStringList mine;
        for (const QString &entry : std::as_const(taken))
            if (entry.startsWith(QStringLiteral("https://%1.org/").arg(QLatin1Char(name))))
                mine << entry;
        ASSERT_EQ(mine.size(), kEach) << name;
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(mine.at(i), QStringLiteral("https://%1.org/%2").arg(QLatin1Char(name)).arg(i));
    }
}

// With the program running, a posted page wakes it over the session bus: it looks at the list
// as at an activation. The call carries nothing; the address travels in the list only.
// (Runs under a private session bus, with the other SingleInstance tests.)
TEST(SingleInstance, APostedPageWakesTheRunningProgram)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    QTemporaryDir home;
    ShellFixture shell;
    // The shell is given the very file the entry will write to, and before the launch, so that the
    // program and the entry share one list.
    shell.groupDefaults = std::make_unique<UserDefaults>(groupFile(home.path()));
    ASSERT_TRUE(shell.launch());
    SingleInstance running;
    // The primary role has to be held before the entry starts, or the entry would find nobody to
    // wake.
    ASSERT_EQ(running.claimOrHandOver({}), SingleInstance::Role::Primary);
    QObject observer;
    int looked = 0;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("WebBookFromExtension"), nullptr,
        [&](const Notification &) { ++looked; });

    QProcess entry;
    entry.setProcessEnvironment(shareEnvironment(home.path()));
    entry.start(QStringLiteral(CORVANELLE_APP),
                {QStringLiteral("--share"), QStringLiteral("https://example.org/shared"),
                 QStringLiteral("--no-dialog")});
    // Waiting with the event loop running, so this process can answer the entry's call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(entry.exitCode(), WebShare::Posted);
    // The notification may still be on its way when the entry has exited, so it gets a wait of its
    // own. More than one look is accepted; what matters is that there is one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked > 0; }, 20000));
    // The observer merely counts and takes nothing, so the address must still be in the list, as
    // it would be for a program that looks later.
    EXPECT_EQ(SharedWebPages::list(shell.groupDefaults.get()),
              QStringList{QStringLiteral("https://example.org/shared")});
}

} // namespace
