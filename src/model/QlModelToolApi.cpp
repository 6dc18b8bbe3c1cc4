// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlModelToolApi.h"

#include "QlBookNote.h"

#include <QMutex>

namespace {
QMutex &implLock()
{
    // Both registry statics are built on first use, which C++ makes thread-safe, so registration
    // also works during static initialisation of other units.
    static QMutex lock;
    return lock;
}
QlModelToolApi::Implementation &impl()
{
    static QlModelToolApi::Implementation implementation;
    return implementation;
}
} // namespace

QlModelToolApi::~QlModelToolApi() = default;

void QlModelToolApi::deleteTemporaryNote(QlBookNote *note)
{
    if (note)
        deleteBookNote(note->noteid());
}

void QlModelToolApi::registerImplementation(Implementation implementation)
{
    QMutexLocker locker(&implLock());
    impl() = std::move(implementation);
}

std::shared_ptr<QlModelToolApi> QlModelToolApi::forContext(store::Context *context)
{
    std::function<std::shared_ptr<QlModelToolApi>(store::Context *)> make;
    {
        // Only the copy is made under the lock. The factory runs after the release, so it may
        // itself call into this registry without deadlocking on the non-recursive mutex.
        QMutexLocker locker(&implLock());
        make = impl().forContext;
    }
    return make ? make(context) : nullptr;
}

std::shared_ptr<QlModelToolApi> QlModelToolApi::globalTool()
{
    std::function<std::shared_ptr<QlModelToolApi>()> make;
    {
        QMutexLocker locker(&implLock());
        make = impl().global;
    }
    return make ? make() : nullptr;
}
