// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SharedWebPages.h"

#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <QVariant>

namespace SharedWebPages {

// Stores the hand-over list as one archived value and reads it back. append() and forget() decode,
// change and encode inside the suite's update callback, so they work on the value handed to them
// there and not on an earlier copy from list(). Without a suite they return false.
QStringList decode(const QVariant &stored)
{
    const QByteArray bytes = stored.toByteArray();
    if (bytes.isEmpty())
        return {};
    Result<QVariant> value = Archive::decode(bytes);
    if (!value || value->typeId() != QMetaType::QVariantList)
        return {};
    QStringList out;
    for (const QVariant &entry : value->toList())
        out << entry.toString();
    return out;
}

QByteArray encode(const QStringList &list)
{
    // The entries go into a QVariantList because decode() rejects other types, a QStringList among
    // them.
    QVariantList values;
    values.reserve(list.size());
    for (const QString &entry : list)
        values << entry;
    return Archive::encode(QVariant(values));
}

QStringList list(UserDefaults *suite)
{
    if (!suite)
        return {};
    suite->synchronize(); // takes in what the other side wrote
    return decode(suite->objectForKey(kKey));
}

bool append(UserDefaults *suite, const QString &text)
{
    return suite && suite->updateObjectForKey(kKey, [&](const QVariant &stored) {
        QStringList entries = decode(stored);
        entries << text;
        return QVariant(encode(entries));
    });
}

bool forget(UserDefaults *suite, const QString &address)
{
    return suite && suite->updateObjectForKey(kKey, [&](const QVariant &stored) {
        QStringList entries = decode(stored);
        // Only one of several equal entries goes: taking "a" from a, b, a leaves b, a.
        entries.removeOne(address);
        return QVariant(encode(entries));
    });
}

} // namespace SharedWebPages
