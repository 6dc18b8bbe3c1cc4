// SPDX-License-Identifier: AGPL-3.0-or-later
// The account's synchronised keys with two devices (two stores, two engines, one account) on
// the real server behind the fault proxy: a root tag order written by one device's tag tree
// reaches the other's defaults and tag tree; keys written on both at once are all kept, the
// later write of a key wins, a removal travels; a write made while the server cannot be reached
// stands and is sent later, even after the program ended meanwhile.
#include "CloudDevices.h"

#include <db/QlModelTool.h>
#include <library/BookTagTree.h>
#include <model/QlBookTag.h>
#include <platform/cloud/CloudKeyValueStore.h>
#include <platform/foundation/NotificationCenter.h>
#include <rootwindow/RootKeyValues.h>
#include <rootwindow/RootTimers.h>

#include <QTest>

#include <gtest/gtest.h>

using namespace clouddevices;
using cloud::CloudKeyValueStore;

namespace {

const QString kOrder1 = BookTagTree::rootLinksKey(1);
const QString kOrder2 = BookTagTree::rootLinksKey(2);
const QString kOrder3 = BookTagTree::rootLinksKey(3);

// What a device's root window and library home do with the keys.
struct Side
{
    QObject root; // stands for the window's root controller
    std::shared_ptr<QlModelTool> tool;
    BookTagTree tree;
    QStringList shown; // the root order the tree showed at each "UpdateTagRootLinks"
};

class KeyValueMirrorTest : public CloudDevicesTest
{
protected:
    void TearDown() override
    {
        for (Side *s : {&sa, &sb})
            NotificationCenter::defaultCenter()->removeObserver(&s->root);
        CloudDevicesTest::TearDown();
    }

    static QString statePath(Device &d) { return d.dir.filePath(QStringLiteral("Private Documents/CloudKeyValues.json")); }

    // The device's store, its tags T1 to T3 of the first category, its tag tree and the root
    // window's handler of the store's changes; the engine is started apart.
    void prepare(Device &d, Side &s)
    {
        QDir().mkpath(d.dir.filePath(QStringLiteral("Private Documents")));
        d.keyValues = std::make_unique<CloudKeyValueStore>(statePath(d));
        auto opened = store::Store::open(d.dir.filePath(QStringLiteral("Corvanelles.sqlite")), QlDataModel::managedObjectModel());
        ASSERT_TRUE(opened);
        d.notebooks = opened.value();
        auto context = store::Context::create(d.notebooks);
        ASSERT_TRUE(context);
        d.main = std::move(context.value());
        for (const char *id : {"T1", "T2", "T3"}) {
            store::Record *t = d.main->insertNewObject(QlBookTag::entityName());
            t->setValueForKey(QStringLiteral("tagid"), QString::fromLatin1(id));
            t->setValueForKey(QStringLiteral("tagname"), BookTagTree::categoryPrefix(1) + QLatin1String(id));
            t->setValueForKey(QStringLiteral("taglinks"), QString());
        }
        ASSERT_TRUE(d.main->save().ok());
        s.tool = QlModelTool::sharedInstanceWith(d.main.get());
        s.tree.setTool(s.tool.get());
        s.tree.setPoster([](const QString &) {});
        s.tree.setKeyValueStore(d.keyValues.get());
        NotificationCenter *center = NotificationCenter::defaultCenter();
        center->addObserver(&s.root, CloudKeyValueStore::DidChangeExternally, d.keyValues.get(), [&d, &s](const Notification &n) {
            RootKeyValues::Target t;
            t.defaults = d.defaults.get(); // the running engine's
            t.timers = &RootTimers::eventLoop();
            t.root = &s.root;
            RootKeyValues::updateKVStoreItems(n, *d.keyValues, t);
        });
        center->addObserver(&s.root, QStringLiteral("UpdateTagRootLinks"), &s.root, [&d, &s](const Notification &) {
            s.tree.setDefaults(d.defaults.get());
            s.tree.load(1);
            s.shown << roots(s.tree);
        });
    }
    // The engine over the prepared device; the tree writes into the defaults it reads.
    void startPrepared(Device &d, Side &s)
    {
        start(d);
        s.tree.setDefaults(d.defaults.get());
    }
    static QString roots(const BookTagTree &tree)
    {
        QStringList out;
        for (const BookTagEntry *e : tree.infoLst())
            if (e->level == 0)
                out << e->tagid;
        return out.join(QLatin1Char('|'));
    }
    // The tree writes the root order as it shows it after loading `order`.
    void writeOrder(Device &d, Side &s, const QString &order)
    {
        d.defaults->setStringForKey(order, kOrder1);
        s.tree.load(1);
        s.tree.setRootTagDirty();
        s.tree.updateDirty();
    }
    bool sent(Device &d)
    {
        return waitFor([&] { return !d.keyValues->hasUnsentChanges(); }, 30000);
    }

    Side sa;
    Side sb;
};

} // namespace

// Written by A's tree; B, started later, takes it at its first read; B's tree writes another
// order, which A takes from its change feed.
TEST_F(KeyValueMirrorTest, ARootOrderWrittenOnOneDeviceReachesTheOthersDefaultsAndTagTree)
{
    prepare(a, sa);
    prepare(b, sb);
    startPrepared(a, sa);
    writeOrder(a, sa, QStringLiteral("T3|T1|T2"));
    EXPECT_EQ(a.keyValues->stringForKey(kOrder1), QStringLiteral("T3|T1|T2"));
    ASSERT_TRUE(sent(a));

    startPrepared(b, sb);
    ASSERT_TRUE(waitFor([&] { return !sb.shown.isEmpty(); }, 30000)) << "the first read announces what the server holds";
    EXPECT_EQ(b.defaults->stringForKey(kOrder1), QStringLiteral("T3|T1|T2"));
    EXPECT_EQ(sb.shown.last(), QStringLiteral("T3|T1|T2"));

    writeOrder(b, sb, QStringLiteral("T2|T3|T1"));
    ASSERT_TRUE(sent(b));
    fetch(a);
    ASSERT_TRUE(waitFor([&] { return sa.shown.contains(QStringLiteral("T2|T3|T1")); }, 10000));
    EXPECT_EQ(a.defaults->stringForKey(kOrder1), QStringLiteral("T2|T3|T1"));
    bool cached = true;
    a.engine->performBlockAndWait([&] { cached = a.engine->cache()->recordForKey(CloudKeyValueStore::DocumentId).has_value(); });
    EXPECT_FALSE(cached) << "the document is not taken for a record";
}

// Both devices write at once, one of them held up so its write meets a changed document: the
// later write of the shared key wins on both, every other key of both is kept; then a removal
// reaches the other device's defaults.
TEST_F(KeyValueMirrorTest, KeysWrittenOnBothDevicesAtOnceAreAllKeptAndARemovalTravels)
{
    prepare(a, sa);
    prepare(b, sb);
    startPrepared(a, sa);
    startPrepared(b, sb);
    // A's write waits at the proxy until B's, made after it, is on the server.
    proxy->setFault(FaultProxy::Fault::Delay, 1500, 1, "A-order");
    proxy->watchedText = "A-order";
    a.keyValues->setString(QStringLiteral("T1|T2"), kOrder1);
    a.keyValues->setString(QStringLiteral("A-order"), kOrder2);
    a.keyValues->synchronize();
    ASSERT_TRUE(waitFor([&] { return proxy->watchedRequests > 0; }, 10000)) << "A's write reached the proxy";
    proxy->watchedText.clear();
    b.keyValues->setString(QStringLiteral("T2|T1"), kOrder1);
    b.keyValues->setString(QStringLiteral("B-order"), kOrder3);
    b.keyValues->synchronize();
    ASSERT_TRUE(sent(a));
    ASSERT_TRUE(sent(b));
    int writes = 0;
    for (const QByteArray &line : std::as_const(proxy->seen))
        writes += line.startsWith("PUT ") && line.contains(CloudKeyValueStore::DocumentId.toUtf8()) ? 1 : 0;
    EXPECT_EQ(writes, 3) << "B's write, A's refused one, A's again over B's";
    fetch(a);
    fetch(b);
    for (Device *d : {&a, &b}) {
        ASSERT_TRUE(waitFor([&] { return d->keyValues->stringForKey(kOrder3) == QLatin1String("B-order")
                                         && d->keyValues->stringForKey(kOrder2) == QLatin1String("A-order"); }, 10000));
        EXPECT_EQ(d->keyValues->stringForKey(kOrder1), QStringLiteral("T2|T1")) << "the later write wins";
    }
    // The changed keys reach the defaults with the store's announcement.
    ASSERT_TRUE(waitFor([&] { return a.defaults->stringForKey(kOrder3) == QLatin1String("B-order")
                                     && b.defaults->stringForKey(kOrder2) == QLatin1String("A-order"); }, 10000));
    EXPECT_EQ(a.defaults->stringForKey(kOrder1), QStringLiteral("T2|T1"));

    a.keyValues->removeObjectForKey(kOrder2);
    a.keyValues->synchronize();
    ASSERT_TRUE(sent(a));
    fetch(b);
    ASSERT_TRUE(waitFor([&] { return !b.defaults->objectForKey(kOrder2).isValid(); }, 10000));
    EXPECT_FALSE(b.keyValues->contains(kOrder2));
    EXPECT_EQ(b.keyValues->stringForKey(kOrder3), QStringLiteral("B-order")) << "the other keys stay";
}

// While the document cannot be reached the tree's write stands locally and is sent once the
// server answers again; a write left unsent when the program ends is sent at the next start.
TEST_F(KeyValueMirrorTest, AWriteWhileTheServerIsUnreachableStandsAndIsSentLater)
{
    prepare(a, sa);
    prepare(b, sb);
    startPrepared(a, sa);
    startPrepared(b, sb);
    const QByteArray doc = CloudKeyValueStore::DocumentId.toUtf8();

    proxy->setFault(FaultProxy::Fault::Drop, 0, -1, doc);
    writeOrder(a, sa, QStringLiteral("T2|T1|T3"));
    QTest::qWait(500);
    EXPECT_TRUE(a.keyValues->hasUnsentChanges());
    EXPECT_EQ(a.defaults->stringForKey(kOrder1), QStringLiteral("T2|T1|T3")) << "the local write stands";
    proxy->clearFault();
    ASSERT_TRUE(sent(a)) << "tried again once the server answers";
    fetch(b);
    ASSERT_TRUE(waitFor([&] { return sb.shown.contains(QStringLiteral("T2|T1|T3")); }, 10000));

    proxy->setFault(FaultProxy::Fault::Drop, 0, -1, doc);
    writeOrder(a, sa, QStringLiteral("T3|T2|T1"));
    QTest::qWait(300);
    ASSERT_TRUE(a.keyValues->hasUnsentChanges());
    // The program ends before the server is back.
    a.engine.reset();
    a.keyValues = std::make_unique<CloudKeyValueStore>(statePath(a));
    sa.tree.setKeyValueStore(a.keyValues.get());
    EXPECT_EQ(a.keyValues->stringForKey(kOrder1), QStringLiteral("T3|T2|T1"));
    EXPECT_TRUE(a.keyValues->hasUnsentChanges()) << "kept in the store's file";
    proxy->clearFault();
    startPrepared(a, sa);
    ASSERT_TRUE(sent(a));
    fetch(b);
    ASSERT_TRUE(waitFor([&] { return b.defaults->stringForKey(kOrder1) == QLatin1String("T3|T2|T1"); }, 10000));
    ASSERT_TRUE(waitFor([&] { return sb.shown.contains(QStringLiteral("T3|T2|T1")); }, 10000));
}
