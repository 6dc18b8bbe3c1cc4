// SPDX-License-Identifier: AGPL-3.0-or-later
// The sync manager against the fake note store: the OAuth sign-in (signatures checked by the
// fake, the token in the keyring only, waiting exports queued or dropped), the check timer
// (interval table, the idle wait), the rate-limit pause and the sign-out that waits for the
// queue to drain.
#include "NoteSyncFixture.h"

#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <app/NoteServiceSettings.h>
#include <notesync/EverNoteSyncManager.h>
#include <notesync/EvernoteSession.h>
#include <notesync/NoteServiceQueue.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <atomic>

using namespace notesynctest;

namespace {

// Each test builds a manager whose environment is replaced by lambdas, hands it operations that
// only count their runs, and turns the event loop until a counter, a prompt, a notification or the
// queue's length changes. The fixture plays the browser itself and collects the opened addresses,
// notification names and analytics events for the assertions. Operations run on the queue's thread
// while the test reads their results, so counters and hold flags are atomics, shared by pointer.
// Operation factories are registered for the whole process, so tear-down takes them out again.
class RecordingOperation final : public NoteServiceOperation
{
public:
    // Without a hold flag the operation runs straight through; with one it blocks until the test
    // stores false.
    RecordingOperation(QString name, std::shared_ptr<std::atomic<int>> ran,
                       std::shared_ptr<std::atomic<bool>> hold = {})
        : NoteServiceOperation(std::move(name)), m_ran(std::move(ran)), m_hold(std::move(hold))
    {
    }
    void main() override
    {
        started = true;
        // A held operation keeps the queue's one thread busy, so those added after it stay queued.
        // It looks at nothing but the flag: cancelling does not end it.
        while (m_hold && m_hold->load())
            QThread::msleep(5);
        // Counted after the hold, so the number is of finished runs, not of started ones.
        ++*m_ran;
    }

    // Set before the hold is looked at, so a test can tell a running operation from a queued one.
    std::atomic<bool> started{false};

private:
    std::shared_ptr<std::atomic<int>> m_ran;
    std::shared_ptr<std::atomic<bool>> m_hold;
};

class ManagerTest : public NoteSyncFixture
{
protected:
    void SetUp() override
    {
        NoteSyncFixture::SetUp();
        // A skip or a fatal assertion in the base set-up returns only from that function; without
        // this test the code would go on with no fake store.
        if (IsSkipped() || HasFatalFailure())
            return;
        // An interval stored by an earlier test would otherwise be read by the next manager, and
        // the 300 s default could not be seen.
        UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_syncinterval"));
        // The browser: follow the authorisation page's redirect to our loopback callback.
        EvernoteSession::setBrowserOpener([this](const QUrl &url) {
            opened << url;
            QNetworkRequest request(url);
            // The callback is reached only through the redirect, so the request has to follow it.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::NoLessSafeRedirectPolicy);
            QNetworkReply *reply = browser.get(request);
            // Nobody reads the reply; it deletes itself once the redirect has been followed to its
            // end.
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            return true;
        });
        EvernoteSession::shared().setSignInTimeout(20);
        // With an empty name and no sender the observer is not tied to one notification, so the
        // list gathers names as different as EvernoteAuthenticated and StopWaitHUD.
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QString(), nullptr, [this](const Notification &n) { posted << n.name; });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        // A factory registered by a test captures that test's locals by reference, so it must not
        // stay registered for the next one.
        for (const char *kind : {"check", "binding", "sync", "import", "export"})
            EverNoteSyncManager::registerOperation(QString::fromLatin1(kind), nullptr);
        NoteSyncFixture::TearDown();
    }
    // The base set-up asks this when it prepares the fake. Tests that need an account call
    // prepare(true, ...) themselves, before they make a manager.
    bool signedInAtStart() const override { return false; }

    // The defaults describe a user idle for long enough, auto-sync on and real time. The lambdas
    // capture the fixture, so the manager has to go first; as a local of the test body it does.
    std::unique_ptr<EverNoteSyncManager> makeManager(double idle = 100, bool autoSync = true,
                                                     double timeScale = 1.0)
    {
        EverNoteSyncManager::Environment env;
        env.prompts = prompts;
        env.idleSeconds = [idle] { return idle; };
        env.autoSync = [autoSync] { return autoSync; };
        env.countSignIn = [this] { ++signIns; };
        env.analytics = [this](const QString &name, const QVariantMap &p) {
            // An event without a seconds value keeps the trailing space: "EvernoteAuthenticated "
            // against "EvernoteRateLimitReached 30".
            events << name + QLatin1Char(' ') + p.value(QStringLiteral("seconds")).toString();
        };
        env.timeScale = timeScale;
        return std::make_unique<EverNoteSyncManager>(std::move(env));
    }

    QNetworkAccessManager browser;
    QObject observer;
    QList<QUrl> opened;
    QStringList posted, events;
    int signIns = 0;
};

TEST_F(ManagerTest, SignInKeepsTheTokenInTheKeyringAndRunsTheWaitingExport)
{
    auto manager = makeManager();
    auto ran = std::make_shared<std::atomic<int>>(0);
    // Nothing here asks for a sign-in: queueing an export while signed out starts it, and the
    // export waits until it is done.
    manager->queueOrWait(std::make_shared<RecordingOperation>(QStringLiteral("export"), ran));
    EXPECT_EQ(manager->waitingOperationCount(), 1);
    ASSERT_TRUE(waitFor([&] { return ran->load() == 1; }, 20000))
        << qPrintable(prompts->asked.join(QLatin1Char('\n')));

    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path(), QStringLiteral("/OAuth.action"));
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_EQ(manager->waitingOperationCount(), 0);
    EXPECT_EQ(manager->userInfo().value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(manager->userInfo().value(QStringLiteral("userid")).toInt(), 7);
    EXPECT_TRUE(posted.contains(QStringLiteral("EvernoteAuthenticated")));
    EXPECT_EQ(signIns, 1);
    EXPECT_TRUE(events.contains(QStringLiteral("EvernoteAuthenticated ")));
    EXPECT_EQ(fake->control(QStringLiteral("state")).value("signatureFailures").toInt(), 0);

    // The token lives in the keyring only: not in the settings, not in the stored user info.
    const QString token = keyring.value(QStringLiteral("notesync:token"));
    // The searches below prove something only for a real token, so its form is settled first.
    ASSERT_TRUE(token.startsWith(QStringLiteral("S=s1:"))) << qPrintable(token);
    EXPECT_EQ(EvernoteSession::shared().authToken(), token);
    // The file is read raw below, so pending settings must be written out before.
    UserDefaults::standardUserDefaults()->synchronize();
    QFile settings(UserDefaults::standardUserDefaults()->filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(token.toUtf8()));
    EXPECT_FALSE(QlModelTool::getUiStatus().value(QStringLiteral("evernoteUserInfo")).toMap().isEmpty());
    EXPECT_EQ(manager->nextCheckIn() > 0, true) << "signing in arms the check timer";
}

struct RefusedCase
{
    const char *name;
    const char *consumerKey;
    const char *consumerSecret;
    // Whether the fake must have counted at least one bad signature by the time the sign-in is
    // refused.
    bool signatureFailure;
};

class RefusedSignIn : public ManagerTest, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedSignIn, DropsTheWaitingExportAndSaysSo)
{
    const RefusedCase &c = GetParam();
    UserDefaults *d = UserDefaults::standardUserDefaults();
    // Both values are stored before the manager is made and the export starts the sign-in.
    d->setStringForKey(QString::fromLatin1(c.consumerKey), NoteServiceSettings::ConsumerKeyKey);
    d->setStringForKey(QString::fromLatin1(c.consumerSecret), NoteServiceSettings::ConsumerSecretKey);
    auto manager = makeManager();
    auto ran = std::make_shared<std::atomic<int>>(0);
    manager->queueOrWait(std::make_shared<RecordingOperation>(QStringLiteral("export"), ran));
    ASSERT_TRUE(waitFor([&] { return !prompts->asked.isEmpty(); }, 20000));
    EXPECT_TRUE(prompts->asked.first().contains(QStringLiteral("Signing in to the note service failed")));
    // Why, shown under it, is a sentence as every text the program shows.
    const QString why = prompts->informed.value(0);
    ASSERT_FALSE(why.isEmpty());
    EXPECT_TRUE(why.at(0).isUpper()) << why.toStdString();
    EXPECT_TRUE(why.endsWith(QLatin1Char('.'))) << why.toStdString();
    EXPECT_EQ(manager->waitingOperationCount(), 0);
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_TRUE(keyring.isEmpty());
    EXPECT_TRUE(posted.contains(QStringLiteral("StopWaitHUD")));
    EXPECT_EQ(fake->control(QStringLiteral("state")).value("signatureFailures").toInt() > 0,
              c.signatureFailure);
    waitFor([] { return false; }, 50); // the wait is the check: the dropped export never runs
    EXPECT_EQ(ran->load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Manager, RefusedSignIn,
    testing::Values(RefusedCase{"wrongSecret", "fake-consumer-1", "ffffffffffffffff", true},
                    RefusedCase{"notSetUp", "", "", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ManagerTest, IntervalTableAndTheIdleWait)
{
    fake->prepare(true, &keyring);
    {
        auto manager = makeManager();
        EXPECT_FLOAT_EQ(manager->syncInterval(), 300.f) << "no stored interval reads as 300 s";
    }
    struct Row { float given; float stored; };
    // Zero and negative intervals are stored as 31536000 s, which is 365 days; positive ones are
    // kept as given.
    for (const Row &row : {Row{0, 31536000}, Row{-5, 31536000}, Row{120, 120}, Row{300, 300},
                           Row{600, 600}}) {
        auto manager = makeManager();
        manager->setSyncInterval(row.given);
        EXPECT_FLOAT_EQ(manager->syncInterval(), row.stored) << row.given;
        EXPECT_FLOAT_EQ(float(UserDefaults::standardUserDefaults()->doubleForKey(
                            QStringLiteral("quillon_syncinterval"))), row.stored);
        // A second manager shows that the value comes from the settings and not from the first
        // one's memory.
        auto reread = makeManager();
        EXPECT_FLOAT_EQ(reread->syncInterval(), row.stored);
    }

    // Idle for 3 s: the check waits 7 s more. Idle long enough: the check is queued.
    auto checks = std::make_shared<std::atomic<int>>(0);
    QVariantMap lastInfo;
    EverNoteSyncManager::registerOperation(
        QStringLiteral("check"), [&](const QVariantMap &info, EverNoteSyncManager *) {
            lastInfo = info;
            return std::make_shared<RecordingOperation>(QStringLiteral("check"), checks);
        });
    {
        auto manager = makeManager(3);
        manager->preCheckSync();
        // Milliseconds: 10 s less the 3 s idle gives 7000, and the lower bound leaves half a
        // second for the time since the timer was armed.
        EXPECT_GT(manager->nextCheckIn(), 6500);
        EXPECT_LE(manager->nextCheckIn(), 7000);
        EXPECT_EQ(manager->queue().operationCount(), 0);
    }
    {
        // 12 s idle is past the 10 s needed, so only auto-sync being off can hold this check back.
        auto manager = makeManager(12, false);
        manager->preCheckSync();
        EXPECT_GT(manager->nextCheckIn(), 9500) << "auto-sync off: look again in 10 s";
        EXPECT_EQ(manager->queue().operationCount(), 0);
    }
    {
        auto manager = makeManager(12);
        manager->preCheckSync();
        ASSERT_TRUE(waitFor([&] { return checks->load() >= 1; }));
        EXPECT_TRUE(lastInfo.contains(QStringLiteral("requestUserInfo")));
        EXPECT_TRUE(lastInfo.contains(QStringLiteral("lastsyncusn")));
    }
}

TEST_F(ManagerTest, RateLimitPausesEverythingForTheGivenTime)
{
    fake->prepare(true, &keyring);
    auto checks = std::make_shared<std::atomic<int>>(0);
    EverNoteSyncManager::registerOperation(
        QStringLiteral("check"), [&](const QVariantMap &, EverNoteSyncManager *) {
            return std::make_shared<RecordingOperation>(QStringLiteral("check"), checks);
        });
    auto manager = makeManager(100, true, 0.01); // one second of the pause is 10 ms here
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto hold = std::make_shared<std::atomic<bool>>(true);
    for (int i = 0; i < 3; ++i)
        manager->queue().addOperation(std::make_shared<RecordingOperation>(QStringLiteral("sync"), ran, hold));
    // Called while the hold is closed, so none of the three can have finished. 30 s at a scale of
    // 0.01 is a pause of about 300 ms, during which the paused state is looked at.
    manager->rateLimitReached(30);
    EXPECT_TRUE(manager->currentSyncCanceled());
    EXPECT_TRUE(manager->resumePending());
    EXPECT_TRUE(events.contains(QStringLiteral("EvernoteRateLimitReached 30")));
    hold->store(false);
    ASSERT_TRUE(waitFor([&] { return manager->queue().operationCount() == 0; }));
    // One if the thread had already taken the first operation, which then runs to its end; none if
    // the pause came before that.
    EXPECT_LE(ran->load(), 1) << "queued operations are dropped";

    // While paused: results are ignored and signing out does nothing.
    auto topic = addTopic(QStringLiteral("T1"), QStringLiteral("Bound"),
                          {{QStringLiteral("evernoteid"), QStringLiteral("nb-1")}});
    // The result names the notebook this topic is bound to, so a flag that stays unset shows the
    // result was ignored.
    manager->checkSyncResult({{QStringLiteral("usn"), 9}, {QStringLiteral("notebooks"), QStringList{"nb-1"}}});
    EXPECT_FALSE(topic->evernotedirty().toBool());
    manager->logout();
    EXPECT_TRUE(manager->isAuthenticated());

    ASSERT_TRUE(waitFor([&] { return !manager->currentSyncCanceled(); }));
    ASSERT_TRUE(waitFor([&] { return checks->load() >= 1; })) << "resuming checks again";
}

TEST_F(ManagerTest, SignOutWaitsForTheQueueToDrain)
{
    fake->prepare(true, &keyring);
    keyring.insert(QStringLiteral("notesync:token"), FakeNoteStore::validToken());
    auto manager = makeManager();
    tool()->getSetting()->setValueForKey(QStringLiteral("lastsyncusn"), 12);
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto hold = std::make_shared<std::atomic<bool>>(true);
    auto running = std::make_shared<RecordingOperation>(QStringLiteral("sync"), ran, hold);
    manager->queue().addOperation(running);
    // Signing out must meet an operation that is running, not one still queued that could be
    // dropped; the final count of 1 depends on it.
    ASSERT_TRUE(waitFor([&] { return running->started.load(); }));
    manager->logout();
    // The wait is the check: three turns of the sign-out's 50 ms look at the queue.
    waitFor([] { return false; }, 150);
    EXPECT_FALSE(posted.contains(QStringLiteral("EvernoteLogout"))) << "the running operation first";
    EXPECT_TRUE(manager->currentSyncCanceled());
    // The sync position is cleared at once, while the running operation still holds up the rest of
    // the sign-out.
    EXPECT_FALSE(tool()->getSetting()->valueForKey(QStringLiteral("lastsyncusn")).isValid());
    hold->store(false);
    ASSERT_TRUE(waitFor([&] { return posted.contains(QStringLiteral("EvernoteLogout")); }));
    EXPECT_EQ(ran->load(), 1);
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_FALSE(manager->currentSyncCanceled());
    EXPECT_TRUE(manager->userInfo().isEmpty());
    EXPECT_FALSE(keyring.contains(QStringLiteral("notesync:token")));
}

// The queue's one thread lives on between operations; what an operation read must not stay
// with it until the next operation happens to reset its context.
TEST_F(ManagerTest, TheQueuesThreadHoldsNoRecordsAfterAnOperation)
{
    for (int n = 0; n < 5; ++n)
        addTopic(QStringLiteral("HELD-%1").arg(n), QStringLiteral("Notebook %1").arg(n));
    class Reading final : public NoteServiceOperation
    {
    public:
        explicit Reading(std::atomic<long long> &read) : NoteServiceOperation(QStringLiteral("read")), m_read(read) {}
        void main() override
        {
            // Asked for inside main, so that the fetch goes through the context used on the
            // queue's thread.
            auto tool = QlModelTool::globalInstance();
            m_read = tool->fetchRecords(store::FetchRequest(QStringLiteral("Topic"))).size();
        }

    private:
        std::atomic<long long> &m_read;
    };
    class Counting final : public NoteServiceOperation
    {
    public:
        explicit Counting(std::atomic<long long> &held) : NoteServiceOperation(QStringLiteral("count")), m_held(held) {}
        void main() override
        {
            store::Context *own = QlModelTool::globalInstance()->managedObjectContext();
            // -2 means there was no context, kept apart from -1, which means the operation has not
            // run yet.
            m_held = own ? (long long)own->registeredObjectCount() : -2;
        }

    private:
        std::atomic<long long> &m_held;
    };
    std::atomic<long long> read{-1}, held{-1};
    // Declared after the two atomics, so it is destroyed before them; the operations hold
    // references to both.
    NoteServiceQueue queue;
    // Reading goes in first, and Counting then looks at what is left on the same thread.
    queue.addOperation(std::make_shared<Reading>(read));
    queue.addOperation(std::make_shared<Counting>(held));
    ASSERT_TRUE(waitFor([&] { return queue.operationCount() == 0 && held.load() != -1; }));
    // Without this, a count of 0 would also pass if nothing had been read.
    EXPECT_GE(read.load(), 5);
    EXPECT_EQ(held.load(), 0);
}

} // namespace
