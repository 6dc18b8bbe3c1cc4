// SPDX-License-Identifier: AGPL-3.0-or-later
// Notification centre: who receives a post and in which order, removal (explicit, by death,
// during a post), and posting from other threads.
#include <platform/foundation/NotificationCenter.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// One row of the routing table. The digits in expected are the marks that the five registrations
// in the test below write to its log.
struct RouteCase
{
    const char *name;
    const char *postName;
    int sender;           // 0: none, 1: first sender, 2: second sender
    const char *expected; // observers called, in order
};

class NotificationRouting : public testing::TestWithParam<RouteCase>
{
};

// The five registrations differ in name and sender filter, where an empty name or a null sender
// matches anything. Posting A from sender1 passes 1 by name, 2 by name and sender, and 3 by its
// empty name, giving "123"; from sender2 the second drops out, giving "13".
TEST_P(NotificationRouting, ReachesMatchingObserversInOrderOfRegistration)
{
    const RouteCase &c = GetParam();
    // Declared before the objects, so it is destroyed after them: observers and senders die while
    // the centre still exists.
    NotificationCenter center;
    QObject sender1, sender2;
    QObject o1, o2, o3, o4;
    QString log;
    center.addObserver(&o1, "A", nullptr, [&](const Notification &) { log += '1'; });
    center.addObserver(&o2, "A", &sender1, [&](const Notification &) { log += '2'; });
    center.addObserver(&o3, QString(), nullptr, [&](const Notification &) { log += '3'; });
    center.addObserver(&o4, "B", nullptr, [&](const Notification &) { log += '4'; });
    // The same object registers a second time. Its place follows this registration and not its
    // first one, so 5 is logged after 4.
    center.addObserver(&o1, "B", &sender2, [&](const Notification &) { log += '5'; });
    QObject *senders[] = {nullptr, &sender1, &sender2};
    center.postNotificationName(QString::fromLatin1(c.postName), senders[c.sender]);
    EXPECT_EQ(log, QString::fromLatin1(c.expected));
}

// The last argument turns each row's name into the test's suffix, so names must be unique and hold
// only characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Routes, NotificationRouting,
                         testing::Values(RouteCase{"nameFromFilteredSender", "A", 1, "123"},
                                         RouteCase{"nameFromOtherSender", "A", 2, "13"},
                                         RouteCase{"nameWithoutSender", "A", 0, "13"},
                                         RouteCase{"otherName", "B", 0, "34"},
                                         RouteCase{"otherNameFromSender", "B", 2, "345"},
                                         RouteCase{"unknownName", "C", 1, "3"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Delivery is synchronous: the copy in seen is read straight after the post, with no event loop
// run between.
TEST(NotificationCenter, CarriesNameSenderAndUserInfo)
{
    NotificationCenter center;
    QObject observer, sender;
    Notification seen;
    center.addObserver(&observer, "RefreshNoteList", nullptr,
                       [&](const Notification &n) { seen = n; });
    center.postNotificationName("RefreshNoteList", &sender, {{"topicid", "t1"}});
    EXPECT_EQ(seen.name, QStringLiteral("RefreshNoteList"));
    EXPECT_EQ(seen.object, &sender);
    EXPECT_EQ(seen.userInfo.value("topicid").toString(), QStringLiteral("t1"));
}

// One observer holds three registrations, and the removals go from narrow to wide. Each step also
// checks that registrations outside its scope still answer.
TEST(NotificationCenter, RemovalByNameBySenderAndEntirely)
{
    NotificationCenter center;
    QObject observer, sender;
    int a = 0, b = 0, bFromSender = 0;
    center.addObserver(&observer, "A", nullptr, [&](const Notification &) { ++a; });
    center.addObserver(&observer, "B", nullptr, [&](const Notification &) { ++b; });
    center.addObserver(&observer, "B", &sender, [&](const Notification &) { ++bFromSender; });

    // Takes only the registration made with this sender. The one for B without a sender still
    // hears the sender's post, so b becomes 1.
    center.removeObserver(&observer, "B", &sender);
    center.postNotificationName("B", &sender);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(bFromSender, 0);

    center.removeObserver(&observer, "B");
    center.postNotificationName("B", &sender);
    // Shows that removing B left A in place; b stays at 1 while a rises to 1.
    center.postNotificationName("A");
    EXPECT_EQ(b, 1);
    EXPECT_EQ(a, 1);

    center.removeObserver(&observer);
    center.postNotificationName("A");
    EXPECT_EQ(a, 1);
}

TEST(NotificationCenter, DestroyedObserverIsNeverCalled)
{
    NotificationCenter center;
    int calls = 0;
    auto observer = std::make_unique<QObject>();
    center.addObserver(observer.get(), "A", nullptr, [&](const Notification &) { ++calls; });
    // No removeObserver call comes first, so the centre has to notice the destruction by itself.
    observer.reset();
    center.postNotificationName("A");
    EXPECT_EQ(calls, 0);
}

// The first callback changes the list while the centre is going through it. The two observers it
// takes away stand after it and have not had their turn, so the log holds only f.
TEST(NotificationCenter, ChangesDuringAPostTakeEffectSafely)
{
    NotificationCenter center;
    QObject first, removed, late;
    auto doomed = std::make_unique<QObject>();
    QString log;
    center.addObserver(&first, "A", nullptr, [&](const Notification &) {
        log += 'f';
        center.removeObserver(&removed);
        doomed.reset(); // destroyed mid-post: must not be called
        center.addObserver(&late, "A", nullptr, [&](const Notification &) { log += 'l'; });
    });
    center.addObserver(&removed, "A", nullptr, [&](const Notification &) { log += 'r'; });
    center.addObserver(doomed.get(), "A", nullptr, [&](const Notification &) { log += 'd'; });
    center.postNotificationName("A");
    EXPECT_EQ(log, QStringLiteral("f")); // the late observer joins from the next post on
    log.clear();
    // Without this the next post would run the first callback again, logging another f and
    // registering late a second time.
    center.removeObserver(&first);
    center.postNotificationName("A");
    EXPECT_EQ(log, QStringLiteral("l"));
}

// The inner post is delivered before the outer call returns, so the centre must not hold anything
// during a callback that a nested post would wait for.
TEST(NotificationCenter, ObserverMayPostFromItsCallback)
{
    NotificationCenter center;
    QObject observer;
    QString log;
    center.addObserver(&observer, "outer", nullptr, [&](const Notification &) {
        log += 'o';
        center.postNotificationName("inner");
    });
    center.addObserver(&observer, "inner", nullptr, [&](const Notification &) { log += 'i'; });
    center.postNotificationName("outer");
    EXPECT_EQ(log, QStringLiteral("oi"));
}

// A builder stands for observers made on first use: the first post it wants makes them, and
// they hear that post where the builder stood, as if made when it was added.
struct BuildCase
{
    const char *name;
    const char *posts;    // names posted in turn, one letter each
    bool removeFirst;     // the builder is removed before the posts
    const char *expected; // observers called across the posts, in order
};

class NotificationBuilding : public testing::TestWithParam<BuildCase>
{
};

// Building happens before the wanted post reaches anyone. For W, the builder first runs and posts
// inner, heard as b, minner, a; then W itself is heard as b, mW, a. The made observer speaks
// between before and after although it was registered last, because it takes the builder's place.
TEST_P(NotificationBuilding, MakesObserversOnTheFirstWantedPostInTheBuildersPlace)
{
    const BuildCase &c = GetParam();
    NotificationCenter center;
    QObject before, owner, after, made;
    QString log;
    int builds = 0;
    center.addObserver(&before, QString(), nullptr, [&](const Notification &) { log += 'b'; });
    center.addBuilder(
        &owner, [](const QString &name) { return name != QLatin1String("N"); },
        [&] {
            ++builds;
            // What the panes' own making does: the builder goes as they are made.
            center.removeBuilder(&owner);
            // Logs the post's name after its m, unlike its neighbours, so that the log tells the
            // inner post from the wanted one.
            center.addObserver(&made, QString(), nullptr, [&](const Notification &n) {
                log += QLatin1Char('m') + n.name;
            });
            center.postNotificationName("inner"); // a post while building builds nothing more
        });
    center.addObserver(&after, QString(), nullptr, [&](const Notification &) { log += 'a'; });
    if (c.removeFirst)
        center.removeBuilder(&owner);
    // Each character up to the terminating null is posted as a name of its own.
    for (const char *p = c.posts; *p; ++p)
        center.postNotificationName(QString(QLatin1Char(*p)));
    EXPECT_EQ(log, QString::fromLatin1(c.expected));
    // Only the made observer writes an m, so an m in the expected log means exactly one build, and
    // none means the builder never ran.
    EXPECT_EQ(builds, QString::fromLatin1(c.expected).contains(QLatin1Char('m')) ? 1 : 0);
}

// NWW in pieces: N gives "ba", the first W gives "bminnerabmWa", and the second W, with the
// observer already made, gives "bmWa".
INSTANTIATE_TEST_SUITE_P(
    Builders, NotificationBuilding,
    // The post made while building reaches what is made so far ("minner"), then the wanted one
    // reaches everyone in order.
    testing::Values(BuildCase{"wantedPostBuildsAndIsHeard", "W", false, "bminnerabmWa"},
                    BuildCase{"unwantedPostBuildsNothing", "NN", false, "baba"},
                    BuildCase{"buildsOnceOnly", "NWW", false, "babminnerabmWabmWa"},
                    BuildCase{"removedBuilderNeverBuilds", "W", true, "ba"}),
    [](const auto &info) { return std::string(info.param.name); });

// These builders do not remove themselves, unlike the one above. The keeper's is still not run
// again by the last post, so builds stays at 1 unless the destroyed owner's builder were called.
TEST(NotificationCenter, BuilderGoesWithItsOwnerAndOtherThreadsNeverBuild)
{
    NotificationCenter center;
    int builds = 0;
    QObject keeper;
    center.addBuilder(
        &keeper, [](const QString &) { return true; }, [&] { ++builds; });
    QThread *worker = QThread::create([&] { center.postNotificationName("W"); });
    worker->start();
    // Waiting for the thread makes the plain int readable here without a race.
    worker->wait();
    delete worker;
    EXPECT_EQ(builds, 0); // widgets are made on the owner's thread only
    center.postNotificationName("W");
    EXPECT_EQ(builds, 1);

    auto owner = std::make_unique<QObject>();
    center.addBuilder(
        owner.get(), [](const QString &) { return true; }, [&] { ++builds; });
    owner.reset();
    center.postNotificationName("W");
    EXPECT_EQ(builds, 1);
}

// Four threads post 400 times each, so both counters must reach 1600: no post is lost while the
// list changes, and each callback runs on its poster's thread and not on that of the observer.
TEST(NotificationCenter, PostsFromManyThreadsAreDeliveredOnThePostingThread)
{
    NotificationCenter center;
    QObject steady;
    // Atomic because the callback runs on several posting threads at once.
    std::atomic<int> delivered{0};
    std::atomic<int> offThread{0};
    center.addObserver(&steady, "tick", nullptr, [&](const Notification &) {
        ++delivered;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offThread;
    });
    constexpr int threads = 4, posts = 400;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&center] {
            for (int i = 0; i < posts; ++i)
                center.postNotificationName("tick");
        }));
        workers.back()->start();
    }
    // Meanwhile observers come and go on this thread.
    for (int i = 0; i < 200; ++i) {
        // Odd rounds remove the observer explicitly; even rounds leave it to the destructor at the
        // end of the round, so both ways of leaving meet the running posts.
        QObject passing;
        center.addObserver(&passing, "tick", nullptr, [](const Notification &) {});
        if (i % 2)
            center.removeObserver(&passing);
    }
    // The workers hold a reference to the centre, so they must finish before the counts are read
    // and before it goes out of scope.
    for (auto &w : workers)
        ASSERT_TRUE(w->wait());
    EXPECT_EQ(delivered.load(), threads * posts);
    EXPECT_EQ(offThread.load(), threads * posts);
}

// The loader thread only queues its posts; they are delivered once this thread runs its event
// loop.
TEST(NotificationCenter, MainThreadPostsArriveOnTheMainThread)
{
    NotificationCenter center;
    QObject observer, sender;
    auto doomedSender = std::make_unique<QObject>();
    QThread *deliveredOn = nullptr;
    int fromDoomed = 0;
    center.addObserver(&observer, "loaded", nullptr,
                       [&](const Notification &) { deliveredOn = QThread::currentThread(); });
    center.addObserver(&observer, "gone", nullptr, [&](const Notification &) { ++fromDoomed; });
    std::unique_ptr<QThread> loader(QThread::create([&] {
        center.postNotificationOnMainThread("gone", doomedSender.get());
        center.postNotificationOnMainThread("loaded", &sender, {{"count", 3}});
    }));
    loader->start();
    ASSERT_TRUE(loader->wait());
    doomedSender.reset(); // before the main thread runs the queued posts
    // The loader has already finished, so a null here shows that nothing was delivered on its
    // thread.
    EXPECT_EQ(deliveredOn, nullptr);
    // Runs the event loop until the callback has set the pointer, or fails at the timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveredOn != nullptr; }));
    EXPECT_EQ(deliveredOn, QThread::currentThread());
    // A queued post whose sender has died is dropped, so no observer is handed a dangling sender.
    EXPECT_EQ(fromDoomed, 0);
}

} // namespace
