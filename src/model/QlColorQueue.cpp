// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlColorQueue.h"

#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <QVariantList>

namespace {
const QString kQueue = QStringLiteral("quillon_colorqueue0");
const QString kLock = QStringLiteral("quillon_colorqueue_lock");
} // namespace

namespace QlColorQueue {

QList<int> read(UserDefaults *defaults)
{
    QList<int> queue;
    if (defaults) {
        const QByteArray bytes = defaults->dataForKey(kQueue);
        if (!bytes.isEmpty()) {
            if (Result<QVariant> value = Archive::decode(bytes)) {
                // An entry that is no number becomes 0 through toInt() and still counts towards
                // the length.
                for (const QVariant &v : value->toList())
                    queue.append(v.toInt());
            }
        }
    }
    // Null defaults, a missing archive and one that cannot be decoded all leave the list empty and
    // end here as well.
    if (queue.size() < 4)
        queue = {0, 1, 2, 3};
    return queue;
}

void write(UserDefaults *defaults, const QList<int> &queue)
{
    if (!defaults)
        return;
    QVariantList list;
    for (int c : queue)
        list.append(c);
    defaults->setObjectForKey(Archive::encode(list), kQueue);
    defaults->synchronize();
}

bool repair(UserDefaults *defaults)
{
    if (!defaults)
        return false;
    // The count stays 0 when the archive is missing or cannot be decoded, so both cases are
    // replaced. read() hides such a state from its callers but does not store the replacement;
    // this function does.
    int entries = 0;
    const QByteArray bytes = defaults->dataForKey(kQueue);
    if (!bytes.isEmpty()) {
        if (Result<QVariant> value = Archive::decode(bytes))
            entries = int(value->toList().size());
    }
    if (entries >= 4)
        return false;
    write(defaults, {0, 1, 2, 3});
    return true;
}

bool locked(UserDefaults *defaults)
{
    return defaults && defaults->boolForKey(kLock);
}

bool useColor(UserDefaults *defaults, int colorIndex)
{
    if (!defaults || locked(defaults))
        return false;
    QList<int> queue = read(defaults);
    if (queue.contains(colorIndex))
        return false;
    // read() returns at least four entries, so there is one to remove. Choosing 7 with 0, 1, 2, 3
    // stored gives 7, 0, 1, 2, while choosing 2 would have returned above and left the order
    // alone.
    queue.removeLast();
    queue.prepend(colorIndex);
    write(defaults, queue);
    return true;
}

} // namespace QlColorQueue
