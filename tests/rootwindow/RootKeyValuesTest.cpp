// SPDX-License-Identifier: AGPL-3.0-or-later
// The root window's handling of the account's synchronised keys changed on another device:
// which keys reach the defaults, and when the tag tree is told to read its root order again.
#include "RootFixture.h"

#include <platform/cloud/CloudKeyValueStore.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <rootwindow/RootKeyValues.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using cloud::CloudKeyValueStore;

namespace {

class RootKeyValuesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        target.defaults = defaults.get();
        target.timers = &timers;
        target.root = &root;
        target.appStarted = [this] { return started; };
        target.libraryShowing = [this] { return libraryShowing; };
        NotificationCenter::defaultCenter()->addObserver(&root, QStringLiteral("UpdateTagRootLinks"), &root,
                                                         [this](const Notification &) { ++updates; });
    }
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(&root); }

    void changed(int reason, const QStringList &keys)
    {
        Notification n{CloudKeyValueStore::DidChangeExternally, &store,
                       {{CloudKeyValueStore::ReasonKey, reason}, {CloudKeyValueStore::ChangedKeysKey, keys}}};
        RootKeyValues::updateKVStoreItems(n, store, target);
    }
    QString order(int i) const { return defaults->stringForKey(RootKeyValues::RootLinksPrefix + QString::number(i)); }

    QTemporaryDir dir;
    CloudKeyValueStore store{QString()};
    std::unique_ptr<UserDefaults> defaults;
    RootManualTimers timers;
    QObject root;
    RootKeyValues::Target target;
    bool started = true;
    bool libraryShowing = true;
    int updates = 0;
};

} // namespace

// The first read copies the three root orders the store has (an empty one leaves the local
// order) and the hidden documents, and tells the tree at once once the program has started.
TEST_F(RootKeyValuesTest, TheInitialSyncCopiesTheRootOrdersAndHiddenDocuments)
{
    for (bool appStarted : {true, false}) {
        SCOPED_TRACE(appStarted ? "started" : "starting");
        started = appStarted;
        updates = 0;
        defaults->setStringForKey(QStringLiteral("L1|L2"), RootKeyValues::RootLinksPrefix + QStringLiteral("2"));
        store.setString(QStringLiteral("A|B"), RootKeyValues::RootLinksPrefix + QStringLiteral("1"));
        store.setString(QStringLiteral("C"), RootKeyValues::RootLinksPrefix + QStringLiteral("3"));
        store.setData(QByteArray("md5s"), RootKeyValues::HiddenBooksKey);
        changed(CloudKeyValueStore::InitialSyncChange, {});
        EXPECT_EQ(order(1), QStringLiteral("A|B"));
        EXPECT_EQ(order(2), QStringLiteral("L1|L2"));
        EXPECT_EQ(order(3), QStringLiteral("C"));
        EXPECT_EQ(defaults->dataForKey(RootKeyValues::HiddenBooksKey), QByteArray("md5s"));
        EXPECT_EQ(updates, appStarted ? 1 : 0);
    }
}

// A change copies only the root orders and the hidden documents (a removed key goes from the
// defaults too); the tree is told 0.2 s later, once the program has started, only while the
// library shows, and once for a burst.
TEST_F(RootKeyValuesTest, AChangeCopiesItsKeysAndTellsTheTreeLater)
{
    const QString roots2 = RootKeyValues::RootLinksPrefix + QStringLiteral("2");
    defaults->setStringForKey(QStringLiteral("gone"), roots2);
    store.setString(QStringLiteral("x"), roots2);
    store.removeObjectForKey(roots2);
    store.setString(QStringLiteral("X|Y"), RootKeyValues::RootLinksPrefix + QStringLiteral("1"));
    store.setString(QStringLiteral("not ours"), QStringLiteral("other"));
    started = false;
    changed(CloudKeyValueStore::ServerChange, {roots2, RootKeyValues::RootLinksPrefix + QStringLiteral("1"), QStringLiteral("other")});
    changed(CloudKeyValueStore::ServerChange, {RootKeyValues::RootLinksPrefix + QStringLiteral("1")});
    EXPECT_FALSE(defaults->objectForKey(roots2).isValid());
    EXPECT_EQ(order(1), QStringLiteral("X|Y"));
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("other")).isValid());
    timers.advance(1.0);
    EXPECT_EQ(updates, 0) << "not before the program has started";
    started = true;
    timers.advance(0.1);
    EXPECT_EQ(updates, 0);
    timers.advance(0.15);
    EXPECT_EQ(updates, 1);

    libraryShowing = false;
    changed(CloudKeyValueStore::ServerChange, {RootKeyValues::RootLinksPrefix + QStringLiteral("1")});
    timers.advance(1.0);
    EXPECT_EQ(updates, 1) << "the study board shows: the tree reads it when the library shows again";

    Notification noReason{CloudKeyValueStore::DidChangeExternally, &store, {}};
    defaults->removeObjectForKey(RootKeyValues::RootLinksPrefix + QStringLiteral("1"));
    RootKeyValues::updateKVStoreItems(noReason, store, target);
    EXPECT_FALSE(defaults->objectForKey(RootKeyValues::RootLinksPrefix + QStringLiteral("1")).isValid());
}
