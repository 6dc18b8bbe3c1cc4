// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RootKeyValues.h"

#include "RootTimers.h"

#include <platform/cloud/CloudKeyValueStore.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

namespace RootKeyValues {

namespace {

// Copies changed keys from the cloud store into the user defaults, then asks for the tag links to
// be refreshed. An initial sync posts that request at once if the program has started, while
// changed root-link keys take the delayed route through scheduleUpdate and
// delayUpdateTagRootLinks. No state is kept between calls: the delayed call carries its own copy
// of Target, so the pointers in it must still be valid when it fires.
const QString kDelayUpdate = QStringLiteral("delayUpdateTagRootLinks");
constexpr double kDelaySeconds = 0.2;

bool started(const Target &t)
{
    return !t.appStarted || t.appStarted();
}

void postUpdate(const Target &t)
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateTagRootLinks"), t.root);
}

void scheduleUpdate(const Target &t)
{
    if (t.timers)
        t.timers->perform(t.root, kDelayUpdate, kDelaySeconds, [t] { delayUpdateTagRootLinks(t); });
}

} // namespace

void updateKVStoreItems(const Notification &n, const cloud::CloudKeyValueStore &store, const Target &t)
{
    if (!t.defaults || !n.userInfo.contains(cloud::CloudKeyValueStore::ReasonKey))
        return;
    UserDefaults *d = t.defaults;
    if (n.userInfo.value(cloud::CloudKeyValueStore::ReasonKey).toInt() == cloud::CloudKeyValueStore::InitialSyncChange) {
        for (int i = 1; i <= 3; ++i) {
            const QString key = RootLinksPrefix + QString::number(i);
            const QString value = store.stringForKey(key);
            // An empty value is skipped, so this loop leaves the local order alone; removals
            // happen only in the changed-keys loop below.
            if (!value.isEmpty())
                d->setStringForKey(value, key);
        }
        d->synchronize();
        if (started(t))
            postUpdate(t);
        const QByteArray hidden = store.dataForKey(HiddenBooksKey);
        if (!hidden.isEmpty()) {
            d->setObjectForKey(hidden, HiddenBooksKey);
            d->synchronize();
        }
    }
    // Runs for an initial sync too; with no key list it does nothing.
    for (const QString &key : n.userInfo.value(cloud::CloudKeyValueStore::ChangedKeysKey).toStringList()) {
        if (key.startsWith(RootLinksPrefix)) {
            // A key removed on the other device goes here too.
            if (store.contains(key))
                d->setStringForKey(store.stringForKey(key), key);
            else
                d->removeObjectForKey(key);
            d->synchronize();
            scheduleUpdate(t);
        } else if (key == HiddenBooksKey) {
            if (store.contains(key))
                d->setObjectForKey(store.dataForKey(key), key);
            else
                d->removeObjectForKey(key);
            d->synchronize();
        }
    }
}

void delayUpdateTagRootLinks(const Target &t)
{
    // Until start-up is done, each firing only arms the next one 0.2 seconds later; without timers
    // the chain ends here.
    if (!started(t)) {
        scheduleUpdate(t);
        return;
    }
    if (!t.libraryShowing || t.libraryShowing())
        postUpdate(t);
}

} // namespace RootKeyValues
