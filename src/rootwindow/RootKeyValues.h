// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the root window takes from the account's synchronised keys when another device changed
// them: the root tag orders ("quillon_roottaglinks1" to 3) and the hidden documents
// ("quillon_hiddenbookmd5s") go into the user defaults, and the library's tag tree is told to
// read its root order again ("UpdateTagRootLinks", object: the root) once the program has
// started and the library shows.

#include <QString>

#include <functional>

class QObject;
class RootTimers;
class UserDefaults;
struct Notification;

namespace cloud {
class CloudKeyValueStore;
}

namespace RootKeyValues {

inline const QString RootLinksPrefix = QStringLiteral("quillon_roottaglinks");
inline const QString HiddenBooksKey = QStringLiteral("quillon_hiddenbookmd5s");

struct Target
{
    UserDefaults *defaults = nullptr;
    RootTimers *timers = nullptr;
    QObject *root = nullptr;                 // owner of the delayed call and object of the post
    std::function<bool()> appStarted;        // null: started
    std::function<bool()> libraryShowing;    // the study board hidden; null: showing
};

// The handler of the store's changed-externally notification.
void updateKVStoreItems(const Notification &n, const cloud::CloudKeyValueStore &store, const Target &target);
// Posts "UpdateTagRootLinks" once the program has started, when the library shows.
void delayUpdateTagRootLinks(const Target &target);

} // namespace RootKeyValues
