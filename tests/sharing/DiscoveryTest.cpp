// SPDX-License-Identifier: AGPL-3.0-or-later
// Finding nearby devices: the list kept over a browser's reports (a fake browser), and two
// advertisers finding each other through a real Avahi daemon on a private system bus (skipped
// when the daemon or a usable network interface is missing).
#include "SharingTestSupport.h"

#include <sharing/AvahiDiscovery.h>
#include <sharing/SharingSession.h>

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using sharingtest::waitFor;

namespace {

// Checks peer discovery in two layers. A fake browser feeds found and removed reports straight
// into the PeerDiscovery base, so the kept list, its update signal and the restart after a new own
// name are tested without a network. The later tests run AvahiDiscovery objects against a bus and
// daemon started in a temporary directory by PrivateAvahi, which must exist before they connect
// because it sets the bus address in this process's environment. If that setup fails, skipReason
// holds the cause and those tests are skipped. The process-wide PeerDiscovery instance is shared
// state, so a test that installs its own puts nullptr back at the end.
class FakeBrowser final : public PeerDiscovery
{
public:
    bool isAvailable() const override { return true; }
    bool advertise(const QString &, const QHostAddress &, quint16, quint16) override { return true; }
    void withdraw() override {}
    // Address and ports are the same for every name, so reports differ only in name, burst flag
    // and network. A true `more` announces further reports, and the base holds its update back
    // until one arrives with false.
    void found(const QString &name, bool more, int where = 0)
    {
        serviceFound({name, QHostAddress(QStringLiteral("192.0.2.9")), 8080, 8081}, more, where);
    }
    void removed(const QString &name, bool more, int where = 0) { serviceRemoved(name, more, where); }
    void setLocal(const QString &name) { setLocalServiceName(name); }
    // Counts the searches the base really began; a startBrowsing call that it ignores leaves the
    // number alone.
    int searches = 0;

protected:
    void beginBrowse() override { ++searches; }
    void endBrowse() override {}
};

// Keeps the list's order, so comparing the result checks the sorting as well as the members.
QStringList namesOf(const QList<FoundPeer> &peers)
{
    QStringList names;
    for (const FoundPeer &p : peers)
        names << p.name;
    return names;
}

} // namespace

TEST(PeerDiscoveryList, KeepsOthersSortedAndUpdatesOncePerBurst)
{
    struct Step
    {
        enum { Found, Removed } kind;
        const char *name;
        bool more;
        int where = 0; // the network the report comes from
    };
    // One script of reports with the list that must remain after the last step and the number of
    // servicesUpdated signals the whole script may cause.
    struct Case
    {
        const char *title;
        QList<Step> steps;
        QStringList expected;
        int updates;
    };
    // The last row traced: desk on network 1 is held back by `more`, desk on network 2 ends the
    // burst (update 1), the removal from 2 is held back again, and the removal of "DESK" from 1
    // ends it (update 2) with nothing left. It also shows that names match without regard to case.
    // The rows about the own advertisement count 2 updates although one of the reports changes
    // nothing in the list.
    const QList<Case> cases = {
        {"a burst gives one update, sorted without regard to case",
         {{Step::Found, "tablet", true}, {Step::Found, "Desk", true}, {Step::Found, "attic", false}},
         {"attic", "Desk", "tablet"}, 1},
        {"the own advertisement is never listed", {{Step::Found, "Mine", false}, {Step::Found, "desk", false}},
         {"desk"}, 2},
        {"removing the own advertisement is ignored",
         {{Step::Found, "desk", false}, {Step::Removed, "mine", false}}, {"desk"}, 2},
        {"a device seen again replaces its row", {{Step::Found, "desk", true}, {Step::Found, "DESK", false}},
         {"DESK"}, 1},
        {"removals", {{Step::Found, "desk", true}, {Step::Found, "tablet", false}, {Step::Removed, "desk", false}},
         {"tablet"}, 2},
        {"a device gone from one network but seen on another stays",
         {{Step::Found, "desk", true, 1}, {Step::Found, "desk", false, 2}, {Step::Removed, "desk", false, 1}},
         {"desk"}, 2},
        {"a device gone from every network it was seen on leaves",
         {{Step::Found, "desk", true, 1}, {Step::Found, "desk", false, 2}, {Step::Removed, "desk", true, 2},
          {Step::Removed, "DESK", false, 1}},
         {}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        FakeBrowser browser;
        // Set before browsing starts, because a new own name during browsing begins another search
        // and empties the list.
        browser.setLocal(QStringLiteral("mine"));
        // Listening starts before startBrowsing, so the expected counts also prove that neither
        // the start nor the early report below sends an update.
        QSignalSpy updates(&browser, &PeerDiscovery::servicesUpdated);
        // A report that comes while nobody browses has to be dropped: this name is in none of the
        // expected lists.
        browser.found(QStringLiteral("before browsing"), false);
        browser.startBrowsing();
        for (const Step &s : c.steps) {
            if (s.kind == Step::Found)
                browser.found(QString::fromLatin1(s.name), s.more, s.where);
            else
                browser.removed(QString::fromLatin1(s.name), s.more, s.where);
        }
        EXPECT_EQ(namesOf(browser.services()), c.expected);
        EXPECT_EQ(updates.size(), c.updates);
        // Receivers work from the list carried by the signal, so the last one sent must agree with
        // what services() answers.
        EXPECT_EQ(namesOf(updates.last().at(0).value<QList<FoundPeer>>()), c.expected);
    }
}

TEST(PeerDiscoveryList, StoppingEmptiesAndANewOwnNameSearchesAgain)
{
    FakeBrowser browser;
    browser.startBrowsing();
    browser.startBrowsing(); // a second start keeps the first search
    EXPECT_EQ(browser.searches, 1);
    browser.found(QStringLiteral("desk"), false);
    // A new own name makes the old list unreliable, since it was filtered by the former name. The
    // list is emptied, the search count goes from 1 to 2, and desk has to be reported again.
    browser.setLocal(QStringLiteral("laptop"));
    EXPECT_EQ(browser.searches, 2);
    EXPECT_TRUE(browser.services().isEmpty());
    browser.found(QStringLiteral("desk"), false);
    // Created only now, so the single update counted below belongs to stopBrowsing alone.
    QSignalSpy updates(&browser, &PeerDiscovery::servicesUpdated);
    browser.stopBrowsing();
    EXPECT_TRUE(browser.services().isEmpty());
    ASSERT_EQ(updates.size(), 1);
    EXPECT_TRUE(updates.at(0).at(0).value<QList<FoundPeer>>().isEmpty());
    browser.setLocal(QStringLiteral("other")); // not browsing: nothing starts
    EXPECT_EQ(browser.searches, 2);
    // The address ends in an empty "t=" to which the pairing code is appended, and it uses the
    // HTTP port 8090, not the peer port 1. The extra parentheses keep the commas inside the braces
    // from splitting the macro's arguments.
    EXPECT_EQ((FoundPeer{QStringLiteral("x"), QHostAddress(QStringLiteral("192.0.2.9")), 8090, 1}).pairingAddress(),
              QStringLiteral("http://192.0.2.9:8090/?t="));
}

TEST(PeerDiscoveryList, TheStandInSaysItIsNotAvailable)
{
    // With no instance set, instance() still returns an object that can be called, one that
    // refuses to advertise and lists nothing.
    PeerDiscovery::setInstance(nullptr);
    PeerDiscovery *none = PeerDiscovery::instance();
    EXPECT_FALSE(none->isAvailable());
    EXPECT_FALSE(none->advertise(QStringLiteral("desk"), QHostAddress(QHostAddress::LocalHost), 1, 2));
    none->startBrowsing();
    EXPECT_TRUE(none->services().isEmpty());
    none->stopBrowsing();
}

namespace {

// A D-Bus system bus and an Avahi daemon of the test's own.
class PrivateAvahi
{
public:
    // Empty when the daemon is up; otherwise the text shown with each skipped test.
    QString skipReason;

    // Works in stages: find the programs, check the network, start the bus, start the daemon. A
    // stage that cannot go on records its reason and returns, so the destructor has to cope with
    // processes that were never started.
    PrivateAvahi()
    {
        // The sbin directories are named outright because an ordinary user's PATH often lacks
        // them.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"),
                                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                               QStringLiteral("/usr/bin")});
        const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || bus.isEmpty()) {
            skipReason = QStringLiteral("avahi-daemon or dbus-daemon is not installed");
            return;
        }
        // Multicast DNS needs an interface that is up and can multicast; loopback does not count
        // here.
        bool usable = false;
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
            usable |= (iface.flags() & QNetworkInterface::IsUp) && (iface.flags() & QNetworkInterface::CanMulticast) &&
                      !(iface.flags() & QNetworkInterface::IsLoopBack);
        if (!usable) {
            skipReason = QStringLiteral("no multicast network interface");
            return;
        }
        const QString socket = m_dir.filePath(QStringLiteral("system_bus"));
        QFile busConf(m_dir.filePath(QStringLiteral("bus.conf")));
        busConf.open(QIODevice::WriteOnly);
        busConf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>system</type>"
                      "<listen>unix:path=" + socket.toUtf8() + "</listen><auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                      "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
        busConf.close();
        QFile avahiConf(m_dir.filePath(QStringLiteral("avahi.conf")));
        avahiConf.open(QIODevice::WriteOnly);
        // Raises the rate limit to 1000 packets per 1000000 microseconds so that quick
        // announcements are not held back, and lets the daemon run beside another mDNS stack on
        // the same machine.
        avahiConf.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\ndisallow-other-stacks=no\n"
                        "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n[wide-area]\nenable-wide-area=no\n"
                        "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        avahiConf.close();
        // Without forking, the bus stays the direct child of m_bus, which the destructor can then
        // terminate.
        m_bus.start(bus, {QStringLiteral("--config-file=") + busConf.fileName(), QStringLiteral("--nofork")});
        // A started process may not be listening yet; the socket file shows that the bus has bound
        // its address.
        if (!m_bus.waitForStarted(5000) || !waitFor([&] { return QFile::exists(socket); }, 5000)) {
            skipReason = QStringLiteral("the private bus did not start");
            return;
        }
        m_address = QStringLiteral("unix:path=") + socket;
        // The AvahiDiscovery objects live in this process and find the private bus through this
        // variable; the daemon gets the same address in its own environment.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_avahi.setProcessEnvironment(env);
        // readAll takes standard output by default; merging the channels lets the loop below see
        // log lines written to either one.
        m_avahi.setProcessChannelMode(QProcess::MergedChannels);
        m_avahi.start(daemon, {QStringLiteral("-f"), avahiConf.fileName(), QStringLiteral("--no-drop-root"),
                               QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"),
                               QStringLiteral("--no-proc-title")});
        QByteArray log;
        // Also ends when the daemon exits, so a failed start is noticed at once instead of after
        // 15 seconds. The log then tells the two outcomes apart.
        const bool up = m_avahi.waitForStarted(5000) && waitFor([&] {
            log += m_avahi.readAll();
            return log.contains("Server startup complete") || m_avahi.state() == QProcess::NotRunning;
        }, 15000);
        // A completed startup is not enough: without a relevant interface the daemon has no
        // network to announce on, and the tests would only time out.
        if (!up || !log.contains("Server startup complete") || !log.contains("New relevant interface")) {
            skipReason = QStringLiteral("avahi-daemon cannot run here: ") + QString::fromUtf8(log.right(300));
            return;
        }
    }
    ~PrivateAvahi()
    {
        // The daemon goes first because it is a client of the bus.
        for (QProcess *p : {&m_avahi, &m_bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            // After a kill this collects the ended process; after a normal exit it returns at
            // once.
            p->waitForFinished(2000);
        }
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

private:
    // Declared before the processes and so destroyed after them: the socket and configuration
    // files outlast their users.
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_avahi;
    QString m_address;
};

// A null address means that only loopback is on offer; the callers assert against that.
QHostAddress firstLanAddress()
{
    for (const QHostAddress &a : SharingSession::candidateAddresses())
        if (!a.isLoopback())
            return a;
    return {};
}

} // namespace

// One daemon for the suite: the D-Bus library keeps the first system bus address it was given.
class AvahiDiscoveryDaemon : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_avahi = new PrivateAvahi; }
    static void TearDownTestSuite()
    {
        delete s_avahi;
        s_avahi = nullptr;
    }
    void SetUp() override
    {
        if (!s_avahi->skipReason.isEmpty())
            GTEST_SKIP() << s_avahi->skipReason.toStdString();
    }
    static PrivateAvahi *s_avahi;
};

PrivateAvahi *AvahiDiscoveryDaemon::s_avahi = nullptr;

TEST_F(AvahiDiscoveryDaemon, TwoAdvertisersFindEachOtherButNotThemselves)
{
    const QHostAddress lan = firstLanAddress();
    ASSERT_FALSE(lan.isNull());

    AvahiDiscovery desk;
    AvahiDiscovery tablet;
    ASSERT_TRUE(waitFor([&] { return desk.isAvailable() && tablet.isAvailable(); }));
    ASSERT_TRUE(desk.advertise(QStringLiteral("Desk test"), lan, 18080, 18081));
    ASSERT_TRUE(tablet.advertise(QStringLiteral("Tablet test"), lan, 18090, 18091));
    // The registered name is what hides a device's own advertisement, so it is awaited before
    // browsing begins.
    ASSERT_TRUE(waitFor([&] { return !desk.localServiceName().isEmpty() && !tablet.localServiceName().isEmpty(); }));
    desk.startBrowsing();
    tablet.startBrowsing();
    // Two advertisements are on the network, so a list of exactly one shows that each side left
    // out its own.
    ASSERT_TRUE(waitFor([&] { return desk.services().size() == 1 && tablet.services().size() == 1; }));
    EXPECT_EQ(desk.services().at(0),
              (FoundPeer{QStringLiteral("Tablet test"), lan, 18090, 18091}));
    EXPECT_EQ(tablet.services().at(0).name, QStringLiteral("Desk test"));
    EXPECT_EQ(tablet.services().at(0).pairingAddress(), QStringLiteral("http://%1:18080/?t=").arg(lan.toString()));

    // A clash of names: the second advertiser takes another one and is still found.
    AvahiDiscovery twin;
    ASSERT_TRUE(waitFor([&] { return twin.isAvailable(); }));
    ASSERT_TRUE(twin.advertise(QStringLiteral("Desk test"), lan, 18100, 18101));
    ASSERT_TRUE(waitFor([&] { return !twin.localServiceName().isEmpty(); }));
    // Which replacement name is chosen does not matter here, only that it differs from the taken
    // one.
    EXPECT_NE(twin.localServiceName(), QStringLiteral("Desk test"));
    ASSERT_TRUE(waitFor([&] { return tablet.services().size() == 2; }));

    // Withdrawn advertisements leave the other lists.
    twin.withdraw();
    desk.withdraw();
    ASSERT_TRUE(waitFor([&] { return tablet.services().isEmpty(); }));
    // Withdrawing ends desk's advertisement but not its browsing, so it still lists the tablet.
    EXPECT_EQ(desk.services().size(), 1);
}

TEST_F(AvahiDiscoveryDaemon, SharingOnAdvertisesAndOffWithdraws)
{
    const QHostAddress lan = firstLanAddress();
    ASSERT_FALSE(lan.isNull());
    // Installed before turnOn, because the session advertises and browses through the shared
    // instance.
    PeerDiscovery::setInstance(std::make_unique<AvahiDiscovery>());
    AvahiDiscovery watcher;
    ASSERT_TRUE(waitFor([&] { return PeerDiscovery::instance()->isAvailable() && watcher.isAvailable(); }));
    watcher.startBrowsing();

    SharingSession session;
    session.setPorts(0, 0);
    session.setGraceMs(0);
    session.setDeviceName(QStringLiteral("Sharing test"));
    ASSERT_TRUE(session.turnOn(lan));
    EXPECT_TRUE(PeerDiscovery::instance()->isBrowsing());
    // Answers an empty FoundPeer while the session is not listed, so an empty name stands for
    // "absent" in both waits.
    const auto ours = [&] {
        for (const FoundPeer &p : watcher.services())
            if (p.name == QStringLiteral("Sharing test"))
                return p;
        return FoundPeer{};
    };
    ASSERT_TRUE(waitFor([&] { return !ours().name.isEmpty(); }));
    const FoundPeer found = ours();
    // The session was given port 0 and so has no fixed number; the advertisement must carry the
    // ports it really got.
    EXPECT_EQ(found.httpPort, session.httpPort());
    EXPECT_EQ(found.peerPort, session.peerPort());
    // The found address plus the code is the pairing address the session shows.
    EXPECT_EQ(found.pairingAddress() + session.token(), session.pairingUrl());

    session.turnOff();
    EXPECT_FALSE(PeerDiscovery::instance()->isBrowsing());
    // Browsing stops at once, but the withdrawal has to travel through the daemon to the watcher
    // and is waited for.
    ASSERT_TRUE(waitFor([&] { return ours().name.isEmpty(); }));
    PeerDiscovery::setInstance(nullptr);
}
